"""The real moxzel -c NAME under Xvfb tells its user how the world is being reached.

Scripted world servers on 127.0.0.1 refuse the login, are not there (and then come), or drop
the connection and take it again; each state is read from the 3D window's title and the
trace, and screenshots of the status line are taken (kept in $MOXZEL_E2E_KEEP when set).
"""
import http.server
import os
import re
import shutil
import socket
import sys
import tempfile
import threading
import unittest

import e2e_cli

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from world_server import WorldServer  # noqa: E402
from xvfb import Client, Xvfb, wait_for  # noqa: E402

ARGS = None

# Room 1: a square of side 64 around the origin (region 1) in solid rock (region 0), its
# line breaks written as '|' as the server sends description files.
ROOM_1 = "|".join([
    "texture floor default_floor_texture",
    "texture ceiling default_ceiling_texture",
    "texture wall default_wall_texture",
    "vertex -32 -32", "vertex 32 -32", "vertex 32 32", "vertex -32 32",
    "region 0 0 floor ceiling", "region 0 10 floor ceiling",
    "wall 0 1 wall 1 0 1 1 0 0", "wall 1 2 wall 1 0 1 1 0 0",
    "wall 2 3 wall 1 0 1 1 0 0", "wall 3 0 wall 1 0 1 1 0 0",
])


class StallingMirror:
    """A mirror whose one picture, stone.ppm, comes in two parts: the first at once, the rest
    when the test releases it."""

    def __init__(self, body, first):
        self.release = threading.Event()
        mirror = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                if self.path != "/mirror/stone.ppm":
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body[:first])
                self.wfile.flush()
                mirror.release.wait(120)
                self.wfile.write(body[first:])

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.release.set()
        self.httpd.shutdown()
        self.httpd.server_close()


def ppm(path, r, g, b):
    with open(path, "wb") as f:
        f.write(b"P6\n16 16\n255\n" + bytes([r, g, b]) * 256)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class StatusTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = Xvfb().start()

    @classmethod
    def tearDownClass(cls):
        cls.x.stop()

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="moxzel-status-")
        self.servers = []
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

    def tearDown(self):
        for server in self.servers:
            server.close()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def define(self, port, mirror="http://127.0.0.1:1/mirror"):
        with open(os.path.join(self.tmp, "scripted"), "w") as f:
            f.write(f"host 127.0.0.1\nport {port}\ncharacter alice\npassword secret\n"
                    f"url_base_a {mirror}\n")

    def server(self, port=0):
        server = WorldServer(port=port)
        self.servers.append(server)
        return server

    def client(self, *args):
        env = self.x.env(MOXZEL_DIR=self.tmp, MOXZEL_TRACE="stderr")
        return Client(ARGS.moxzel, ["-c", "scripted", *args], env)

    def title(self, window, pattern, client, timeout=60):
        """Waits for the window's title to match; returns it."""
        found = wait_for(lambda: (lambda t: t if re.fullmatch(pattern, t) else None)(
            self.x.window_name(window)), timeout, interval=0.02)
        self.assertIsNotNone(found, f"title never matched {pattern!r}; last "
                             f"{self.x.window_name(window)!r}\n" + client.stderr()[-3000:])
        return found

    def shot(self, window, name):
        path = self.x.screenshot_window(window, os.path.join(self.tmp, name))
        keep = os.environ.get("MOXZEL_E2E_KEEP")
        if keep:
            shutil.copy(path, keep)
        # The band of words along the bottom: black with white letters.
        x, y, w, h = self.x.geometry(window)
        colours = self.x.colours(path, 0, h - 8, w, 8)
        self.assertIn("#000000", colours, name)
        self.assertIn("#FFFFFF", colours, name)
        return path

    def log_in_to_room_1(self, server, client, room=ROOM_1):
        """Answers the client's login and subscription as the server does, sending `room`."""
        self.line(server, lambda l: l == "connect alice secret", "login line", client)
        server.send("pn 1 4\n")
        self.line(server, lambda l: l == "os 1 0", "subscription", client)
        server.send("oc 1 0 0 1 room " + room + "\n")

    def line(self, server, predicate, what, client, start=0):
        found = server.wait_line(predicate, timeout=60, start=start)
        self.assertIsNotNone(found, f"no {what}; received {server.lines()}\n"
                             + client.stderr()[-3000:])
        return found

    def test_a_refused_login_is_named(self):
        server = self.server()
        self.define(server.port)
        with self.client("-b") as moxzel:
            window = self.x.find_view_window(timeout=60)
            self.assertIsNotNone(window, moxzel.stderr())
            self.line(server, lambda l: l == "connect alice secret", "login line", moxzel)
            self.title(window, r"moxzel - scripted: logging in as alice", moxzel)
            server.drop()  # what the server does with a wrong password
            refused = ("scripted: the server closed the connection during login: "
                       "wrong name or password?")
            self.title(window, re.escape("moxzel - " + refused), moxzel)
            self.shot(window, "status-refused-b.png")
            err = moxzel.stderr()
            self.assertEqual(err.count(refused + "\n"), 1, err)
            self.assertEqual(err.count(f"scripted: connecting to 127.0.0.1:{server.port}\n"), 1)
            self.assertEqual(err.count("scripted: logging in as alice\n"), 1, err)
            self.x.press(window, "q")
            self.assertEqual(moxzel.wait(60), 0, moxzel.stderr()[-3000:])

    def test_a_server_that_is_not_there_is_tried_until_it_comes(self):
        port = free_port()
        self.define(port)
        with self.client() as moxzel:
            window = self.x.find_view_window(timeout=60)
            self.assertIsNotNone(window, moxzel.stderr())
            self.title(window, re.escape(f"moxzel - scripted: could not reach 127.0.0.1:{port} "
                                         "(connection refused); trying again in ") + r"\d+ s",
                       moxzel)
            self.shot(window, "status-unreachable.png")
            # The second try comes after two seconds: the waits grow.
            self.assertTrue(wait_for(lambda: "trying again in 2 s" in moxzel.stderr(), 60),
                            moxzel.stderr())
            server = self.server(port)
            self.line(server, lambda l: l == "connect alice secret", "login line", moxzel)
            self.title(window, r"moxzel - scripted: logging in as alice", moxzel)
            server.send("pn 1 4\n")
            self.title(window, r"moxzel - scripted: waiting for room 1", moxzel)
            self.shot(window, "status-waiting.png")
            server.send("oc 1 0 0 1 room " + ROOM_1 + "\n")
            self.title(window, r"moxzel", moxzel)
            err = moxzel.stderr()
            self.assertIn("entering world scripted", err)
            self.assertEqual(err.count("scripted: waiting for room 1\n"), 1, err)
            self.x.press(window, "q")
            self.assertEqual(moxzel.wait(60), 0, moxzel.stderr()[-3000:])

    def test_a_dropped_connection_is_won_back(self):
        server = self.server()
        self.define(server.port)
        with self.client() as moxzel:
            window = self.x.find_view_window(timeout=60)
            self.assertIsNotNone(window, moxzel.stderr())
            self.log_in_to_room_1(server, moxzel)
            server.send("oc 12 0 0 1 avatar\n")
            made = "Using default pixmaps for avatar 12"
            self.assertTrue(wait_for(lambda: made in moxzel.stderr(), 60), moxzel.stderr())
            self.title(window, r"moxzel", moxzel)

            seen = len(server.lines())
            server.drop()
            lost = "lost the connection to scripted (closed by the server); trying again in 1 s"
            self.title(window, r"moxzel - lost the connection to scripted.*", moxzel)
            self.shot(window, "status-lost.png")
            # A second later the client logs in again by itself, as a fresh login does.
            self.line(server, lambda l: l == "connect alice secret", "second login", moxzel,
                      start=seen)
            self.title(window, r"moxzel - scripted: logging in as alice", moxzel)
            server.send("pn 1 4\n")
            self.line(server, lambda l: l == "os 1 0", "subscription again", moxzel, start=seen)
            self.line(server, lambda l: l.startswith("oku 1 0 "), "the avatar's place", moxzel,
                      start=seen)
            self.title(window, r"moxzel", moxzel)
            # The other user was no frozen ghost: it went with the connection, and the new
            # login makes it anew.
            server.send("oc 12 0 0 1 avatar\n")
            self.assertTrue(wait_for(lambda: moxzel.stderr().count(made) == 2, 60),
                            moxzel.stderr())
            err = moxzel.stderr()
            self.assertEqual(err.count(lost + "\n"), 1, err)
            self.assertEqual(err.count("scripted: the connection is back\n"), 1, err)
            self.x.press(window, "q")
            self.assertEqual(moxzel.wait(60), 0, moxzel.stderr()[-3000:])

    def test_closing_the_window_says_goodbye_as_q_does(self):
        server = self.server()
        self.define(server.port)
        with self.client() as moxzel:
            window = self.x.find_view_window(timeout=60)
            self.assertIsNotNone(window, moxzel.stderr())
            self.log_in_to_room_1(server, moxzel)
            self.title(window, r"moxzel", moxzel)
            self.x.close(window)
            self.assertEqual(moxzel.wait(60), 0, moxzel.stderr()[-3000:])
            self.line(server, lambda l: l == "st", "goodbye", moxzel)

    def test_pictures_being_fetched_are_counted_in_the_corner(self):
        picture = b"P6\n64 64\n255\n" + bytes([200, 200, 200]) * (64 * 64)
        mirror = StallingMirror(picture, 5000)
        self.addCleanup(mirror.close)
        server = self.server()
        self.define(server.port, f"http://127.0.0.1:{mirror.port}/mirror")
        with self.client() as moxzel:
            window = self.x.find_view_window(timeout=60)
            self.assertIsNotNone(window, moxzel.stderr())
            self.log_in_to_room_1(server, moxzel, ROOM_1.replace(
                "texture wall default_wall_texture", "texture wall stone.ppm"))
            self.title(window, r"moxzel", moxzel)
            x, y, w, h = self.x.geometry(window)
            corner = lambda path: self.x.colours(path, w // 2, 0, w - w // 2, 16)
            path = os.path.join(self.tmp, "status-fetching.png")
            # The first part has arrived and the rest is held back: the corner says so.
            self.assertTrue(wait_for(lambda: "#FFFF00" in corner(
                self.x.screenshot_window(window, path)), 60, interval=0.2), moxzel.stderr())
            keep = os.environ.get("MOXZEL_E2E_KEEP")
            if keep:
                shutil.copy(path, keep)
            mirror.release.set()
            self.assertTrue(wait_for(lambda: "stone.ppm status:200" in moxzel.stderr(), 60),
                            moxzel.stderr())
            done = os.path.join(self.tmp, "status-fetched.png")
            self.assertTrue(wait_for(lambda: "#FFFF00" not in corner(
                self.x.screenshot_window(window, done)), 60, interval=0.2))
            self.x.press(window, "q")
            self.assertEqual(moxzel.wait(60), 0, moxzel.stderr()[-3000:])


if __name__ == "__main__":
    e2e_cli.run(sys.modules[__name__])
