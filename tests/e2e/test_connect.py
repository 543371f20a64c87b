"""The real moxzel -c NAME under Xvfb against a scripted world server on 127.0.0.1."""
import os
import shutil
import sys
import tempfile
import unittest

import e2e_cli

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from world_server import WorldServer  # noqa: E402
from xvfb import Client, Xvfb, wait_for  # noqa: E402

ARGS = None
PASSWORD = "p@ss:w%rd"

# Room 1 of the scripted world, a square of side 64 around the origin, its line breaks
# written as '|' as the server sends description files.
ROOM_1 = "|".join([
    "texture floor default_floor_texture",
    "texture ceiling default_ceiling_texture",
    "texture wall default_wall_texture",
    "vertex -32 -32", "vertex 32 -32", "vertex 32 32", "vertex -32 32",
    "region 0 10 floor ceiling",
    "wall 0 1 wall 0 0 1 1 0", "wall 1 2 wall 0 0 1 1 0",
    "wall 2 3 wall 0 0 1 1 0", "wall 3 0 wall 0 0 1 1 0",
])


def ppm(path, r, g, b):
    """A 16 x 16 one-colour PPM picture."""
    with open(path, "wb") as f:
        f.write(b"P6\n16 16\n255\n" + bytes([r, g, b]) * 256)


class ConnectTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = Xvfb().start()

    @classmethod
    def tearDownClass(cls):
        cls.x.stop()

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="moxzel-connect-")
        self.server = WorldServer()
        home = os.path.join(self.tmp, "home")
        os.makedirs(home)
        for name, colour in [("default_floor_texture", (0, 200, 0)),
                             ("default_ceiling_texture", (0, 0, 200)),
                             ("default_wall_texture", (200, 0, 0))]:
            ppm(os.path.join(home, name), *colour)
        for name in ("default_object", "default_avatar"):
            open(os.path.join(home, name), "w").close()
        with open(os.path.join(self.tmp, ".moxzelrc"), "w") as f:
            f.write(f"moxzel_home {home}\naddworld scripted\n")
        with open(os.path.join(self.tmp, "scripted"), "w") as f:
            f.write(f"host 127.0.0.1\nport {self.server.port}\ncharacter alice\n"
                    f"password {PASSWORD}\nurl_base_a http://127.0.0.1:1/mirror\n")

    def tearDown(self):
        self.server.close()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def line(self, predicate, what, client, start=0):
        found = self.server.wait_line(predicate, timeout=60, start=start)
        self.assertIsNotNone(found, f"no {what}; received {self.server.lines()}\n"
                             + client.stderr()[-3000:])
        return found

    def test_login_negotiation_objects_and_quit(self):
        env = self.x.env(MOXZEL_DIR=self.tmp, MOXZEL_TRACE="stderr")
        with Client(ARGS.moxzel, ["-c", "scripted"], env) as moxzel:
            login = self.line(lambda l: l.startswith("connect "), "login line", moxzel)
            self.assertEqual(login, "connect alice " + PASSWORD)

            self.server.send("pn 1 4\r\n")
            self.line(lambda l: l == "pn 1 4", "negotiation answer", moxzel)
            self.line(lambda l: l == "os 1 0", "subscription of the login room", moxzel)

            self.server.send("oc 1 0 0 1 room " + ROOM_1 + "\n")
            self.line(lambda l: l == "or 1", "report of the cached room file", moxzel)
            self.assertTrue(os.path.exists(
                os.path.join(self.tmp, "home", f"127.0.0.1_{self.server.port}", "room", "1")))

            count = len(self.server.lines())
            self.server.send("oku 1 0\n")
            answer = self.line(lambda l: l.startswith("oku 1 "), "answer to the query", moxzel,
                               start=count)
            self.assertEqual(len(answer.split()), 13, answer)
            self.assertEqual(answer.split()[2], "0")

            self.server.send("oc 12 0 0 1 avatar\n")
            self.assertTrue(wait_for(lambda: "avatar 12" in moxzel.stderr(), 60),
                            "avatar 12 was not made\n" + moxzel.stderr()[-3000:])

            window = self.x.find_view_window(timeout=60)
            self.assertIsNotNone(window, moxzel.stderr())
            count = len(self.server.lines())
            self.x.press(window, "q")
            self.assertEqual(moxzel.wait(60), 0, moxzel.stderr()[-3000:])
            final = self.line(lambda l: l.startswith("oku 1 "), "final report", moxzel,
                              start=count)
            self.assertEqual(len(final.split()), 13, final)
            self.line(lambda l: l == "st", "closing st", moxzel, start=count)
            self.assertTrue(wait_for(self.server.client_closed, 30), "the client stayed")
            self.assertNotIn(PASSWORD, moxzel.stderr())
            log = os.path.join(self.tmp, "home", "wwwlib.log")
            if os.path.exists(log):
                with open(log) as f:
                    self.assertNotIn(PASSWORD, f.read())


if __name__ == "__main__":
    e2e_cli.run(sys.modules[__name__])
