"""Two real moxzel clients under Xvfb logged into one moxzel-server see each other.

A scripted protocol client watches beside them: it sees what the server relays of each.
"""
import os
import shutil
import sys
import tempfile
import time
import unittest

import e2e_cli

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "server"))
from server_e2e import Protocol, Server, make_world, ppm, server_binary  # noqa: E402
from xvfb import Client, Xvfb, wait_for  # noqa: E402

ARGS = None
USERS = [("ann", "ann%25pw"), ("bob", "b:o@b"), ("eve", "watch")]


def client_dir(root, name, password, server):
    """An installation directory for one user: home with its defaults, and the world."""
    home = os.path.join(root, "home")
    os.makedirs(home)
    for picture, colour in [("default_floor_texture", (0, 200, 0)),
                            ("default_ceiling_texture", (0, 0, 200)),
                            ("default_wall_texture", (200, 0, 0))]:
        with open(os.path.join(home, picture), "wb") as f:
            f.write(ppm(*colour))
    for default in ("default_object", "default_avatar"):
        open(os.path.join(home, default), "w").close()
    with open(os.path.join(root, ".moxzelrc"), "w") as f:
        f.write(f"moxzel_home {home}\naddworld shared\n")
    with open(os.path.join(root, "shared"), "w") as f:
        f.write(f"host 127.0.0.1\nport {server.port}\ncharacter {name}\npassword {password}\n"
                f"url_base_a http://127.0.0.1:{server.http_port}/{server.world_name}\n")
    return root


class RealClientsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = Xvfb().start()

    @classmethod
    def tearDownClass(cls):
        cls.x.stop()

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="moxzel-server-clients-")
        self.world = os.path.join(self.tmp, "shared")
        self.avatars = make_world(self.world, ARGS.tool, accounts=USERS)
        self.server = Server(server_binary(ARGS.tool), self.world)

    def tearDown(self):
        status = self.server.stop()
        shutil.rmtree(self.tmp, ignore_errors=True)
        self.assertEqual(status, 0, self.server.log())

    def start_client(self, name, password):
        root = client_dir(os.path.join(self.tmp, name), name, password, self.server)
        env = self.x.env(MOXZEL_DIR=root, MOXZEL_TRACE="stderr")
        return Client(ARGS.moxzel, ["-c", "shared"], env)

    def test_two_clients_see_each_other(self):
        ann_id, bob_id = self.avatars["ann"], self.avatars["bob"]
        eve = Protocol(self.server.port)
        self.assertTrue(eve.login("eve", "watch"))
        eve.send("os 1 0")  # she watches from room 1, where the clients start
        with self.start_client("ann", "ann%25pw") as ann, \
                self.start_client("bob", "b:o@b") as bob:
            for me, other, other_id in ((ann, bob, bob_id), (bob, ann, ann_id)):
                self.assertTrue(wait_for(lambda: f"avatar {other_id}" in me.stderr(), 60),
                                f"avatar {other_id} was not made\n" + me.stderr()[-3000:]
                                + self.server.log())
            self.assertTrue(eve.wait_line(lambda l: l == f"oc {ann_id} 0 0 1 avatar", 60))
            self.assertTrue(eve.wait_line(lambda l: l == f"oc {bob_id} 0 0 1 avatar", 60))
            # Both hold room 1 in their caches, and fetched its texture from the mirror.
            for name in ("ann", "bob"):
                cache = os.path.join(self.tmp, name, "home",
                                     f"127.0.0.1_{self.server.port}")
                for path in (("room", "1"), ("di", "stone.ppm")):
                    self.assertTrue(wait_for(lambda: os.path.exists(
                        os.path.join(cache, *path)), 60), f"{name}: {path}")

            # Ann walks: her pushes reach the others under her avatar's number, and her
            # client's answers to the server's queries place her for them.
            window = self.x.find_view_window(timeout=60)
            self.assertIsNotNone(window)
            windows = self.x.xdotool("search", "--name", self.x.VIEW_WINDOW).stdout.split()
            self.assertEqual(len(windows), 2, windows)
            pid_of = {w: self.x.xdotool("getwindowpid", w).stdout.strip() for w in windows}
            ann_window = next(w for w, pid in pid_of.items() if pid == str(ann.proc.pid))
            count = len(eve.lines)
            self.x.xdotool("windowfocus", "--sync", ann_window)
            self.x.xdotool("keydown", "Up")
            time.sleep(1.5)
            self.x.xdotool("keyup", "Up")
            self.assertTrue(eve.wait_line(lambda l: l.startswith(f"oi {ann_id} 0 "), 60,
                                          start=count), eve.lines[-10:])
            moved = eve.wait_line(lambda l: l.startswith(f"oku {ann_id} 0 "), 60, start=count)
            self.assertTrue(moved, eve.lines[-10:])

            # Ann quits with 'q': the others are told her avatar is gone.
            self.x.press(ann_window, "q")
            self.assertEqual(ann.wait(60), 0, ann.stderr()[-3000:])
            self.assertTrue(eve.wait_line(lambda l: l == f"od {ann_id}", 60), eve.lines[-10:])
            self.assertIsNone(bob.proc.poll(), bob.stderr()[-3000:])
            for me in (ann, bob):
                self.assertNotIn("ann%25pw", me.stderr())
        eve.close()


if __name__ == "__main__":
    e2e_cli.run(sys.modules[__name__])
