"""The real moxzel -c NAME under Xvfb meeting faulty peers on 127.0.0.1: a scripted world
server that closes in mid-line, sends a megabyte line or random bytes, or stops reading; a
mirror that answers 404 or 500, closes in mid-body or stalls; a picture cache that cannot be
written, and one on a full disk. In each case the client keeps running its frames (it
answers x with the avatar's position), the fault reaches the trace once, and the cache holds
no part of a file.
"""
import http.server
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

import e2e_cli

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from scripted_home import GOOD, POSITION, SANITIZER, make_scripted_home, ppm  # noqa: E402
from world_server import WorldServer  # noqa: E402
from xvfb import Client, Xvfb, wait_for  # noqa: E402

ARGS = None
LOST = "lost the connection to scripted (closed by the server)"

BIG = ppm(160, 160)  # 76 KB: more than the full disk below holds


class Mirror:
    """A loopback HTTP mirror under /mirror/: good.ppm, wall.ppm and big.ppm are served; missing.ppm
    answers 404, broken.ppm 500; cut.ppm closes after part of its body; stall.ppm sends part
    of its body and then nothing until the mirror is closed."""

    def __init__(self):
        self.requests = []
        self.release = threading.Event()
        mirror = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                name = self.path.rsplit("/", 1)[-1]
                mirror.requests.append(name)
                if name in ("good.ppm", "wall.ppm", "big.ppm"):
                    self.answer(200, BIG if name == "big.ppm" else GOOD)
                elif name == "broken.ppm":
                    self.answer(500, b"oops")
                elif name in ("cut.ppm", "stall.ppm"):
                    self.send_response(200)
                    self.send_header("Content-Length", str(len(GOOD)))
                    self.end_headers()
                    self.wfile.write(GOOD[:100])
                    self.wfile.flush()
                    if name == "stall.ppm":
                        mirror.release.wait(120)
                    self.close_connection = True
                else:
                    self.answer(404, b"not here")

            def answer(self, status, body):
                self.send_response(status)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.release.set()
        self.httpd.shutdown()
        self.httpd.server_close()
        self.thread.join(timeout=10)


def mount_style():
    """How a test can mount a small file system over a cache directory: "unshare" (a mount
    namespace of the client's own, which vanishes with it), "plain" (mount and umount here,
    as root), or None."""
    probe = tempfile.mkdtemp(prefix="moxzel-mount-")
    try:
        mount = f"mount -t tmpfs -o size=64k tmpfs {probe}"
        for style, command in (("unshare", ["unshare", "-rm", "sh", "-c", mount]),
                               ("plain", ["sh", "-c", f"{mount} && umount {probe}"])):
            try:
                if subprocess.run(command, capture_output=True, timeout=30).returncode == 0:
                    return style
            except (OSError, subprocess.TimeoutExpired):
                pass
        return None
    finally:
        os.rmdir(probe)


class PeerFaultsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = Xvfb().start()
        cls.mount_style = mount_style()

    @classmethod
    def tearDownClass(cls):
        cls.x.stop()

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="moxzel-peer-faults-")
        self.server = None
        self.mirror = Mirror()
        self.addCleanup(self.mirror.close)
        self.home = make_scripted_home(self.tmp)
        self.client = None
        self.root = ""  # where the client's files are seen from here (its mount namespace)

    def tearDown(self):
        if self.client is not None:
            self.client.stop()
            self.client._stderr.close()
        if self.server is not None:
            self.server.close()
        shutil.rmtree(self.tmp, ignore_errors=True)

    # The client -------------------------------------------------------------------------------

    def start(self, server=None, wrapper=()):
        """Starts moxzel -c scripted against server (a fresh WorldServer by default)."""
        self.server = server or WorldServer()
        with open(os.path.join(self.tmp, "scripted"), "w") as f:
            f.write(f"host 127.0.0.1\nport {self.server.port}\ncharacter alice\npassword pw\n"
                    f"url_base_a http://127.0.0.1:{self.mirror.port}/mirror\n")
        env = self.x.env(MOXZEL_DIR=self.tmp, MOXZEL_TRACE="stderr")
        command = [*wrapper, ARGS.moxzel, "-c", "scripted"]
        self.client = Client(command[0], command[1:], env).start()
        return self.client

    def cache(self, *path):
        return os.path.join(self.home, f"127.0.0.1_{self.server.port}", *path)

    def trace(self):
        return self.client.stderr()

    def enter(self, floor="good.ppm"):
        """Logs in, negotiates and sends room 1 with the given floor picture; returns the
        client's window once the world is entered."""
        self.line(lambda l: l.startswith("connect alice "), "login line")
        self.server.send("pn 1 4\n")
        self.line(lambda l: l == "os 1 0", "subscription of the login room")
        room = "|".join([
            f"texture floor {floor}", "texture wall wall.ppm",
            "vertex -32 -32", "vertex 32 -32", "vertex 32 32", "vertex -32 32",
            "region 0 10 floor floor",
            "wall 0 1 wall 0 0 1 1 0 0", "wall 1 2 wall 0 0 1 1 0 0",
            "wall 2 3 wall 0 0 1 1 0 0", "wall 3 0 wall 0 0 1 1 0 0"])
        self.server.send(f"oc 1 0 0 1 room {room}\n")
        self.line(lambda l: l == "or 1", "report of the cached room")
        self.window = self.x.find_view_window(timeout=60)
        self.assertIsNotNone(self.window, self.trace()[-3000:])
        self.alive()
        return self.window

    def line(self, predicate, what, start=0, timeout=60):
        found = self.server.wait_line(predicate, timeout=timeout, start=start)
        self.assertIsNotNone(found, f"no {what}; received {self.server.lines()[-10:]}\n"
                             + self.trace()[-3000:])
        return found

    def alive(self):
        """The client still runs its frames: it answers x with the position line."""
        before = len(POSITION.findall(self.trace()))
        self.assertIsNone(self.client.proc.poll(), self.trace()[-3000:])
        self.x.press(self.window, "x")
        self.assertTrue(wait_for(lambda: len(POSITION.findall(self.trace())) > before, 60),
                        "no position line after x\n" + self.trace()[-3000:])

    def traced_once(self, text):
        """Waits for text on the trace, then sees that it is there once."""
        self.assertTrue(wait_for(lambda: text in self.trace(), 60),
                        f"never traced: {text!r}\n" + self.trace()[-3000:])
        self.alive()  # frames later, still once
        self.assertEqual(self.trace().count(text), 1, self.trace()[-3000:])

    def no_partial_files(self):
        """No file of the world's cache is a part of one: every picture is whole, and no
        ".part" file stays (one whose fetch is still running goes when the fetch ends)."""
        top = self.root + self.cache()

        def files():
            return [os.path.join(d, n) for d, _, names in os.walk(top) for n in names]

        wait_for(lambda: not any(p.endswith(".part") for p in files()), 30)
        for path in files():
            self.assertFalse(path.endswith(".part"), path)
            if path.endswith(".ppm"):
                with open(path, "rb") as f:
                    self.assertIn(f.read(), (GOOD, BIG), path)

    def clean_end(self):
        """q ends the client normally, with no sanitizer report."""
        self.x.press(self.window, "q")
        self.assertEqual(self.client.wait(60), 0, self.trace()[-3000:])
        self.assertIsNone(SANITIZER.search(self.trace()), self.trace()[-3000:])

    # World servers ----------------------------------------------------------------------------

    def test_server_closes_in_mid_line(self):
        self.start()
        self.enter()
        self.server.send("oc 5 0 0 1 room vertex 0 0|vertex 8 0|vert")
        self.server.drop()
        self.traced_once(LOST)
        self.assertFalse(os.path.exists(self.cache("room", "5")))
        self.no_partial_files()
        self.clean_end()

    def test_server_sends_a_megabyte_line(self):
        self.start()
        self.enter()
        count = len(self.server.lines())
        self.server.send("oc 5 0 0 1 room " + "x" * (1 << 20) + "\noku 1 0\n")
        # The lines after the long one are read: the query is answered.
        self.line(lambda l: l.startswith("oku 1 "), "answer to the query", start=count)
        self.traced_once(f"Dropped a line of more than 65534 bytes from 127.0.0.1:"
                         f"{self.server.port}\n")
        self.assertFalse(os.path.exists(self.cache("room", "5")))
        self.assertNotIn(LOST, self.trace())
        self.no_partial_files()
        self.clean_end()

    def test_server_sends_random_bytes(self):
        self.start()
        self.enter()
        noise = random.Random(20261221).randbytes(256 * 1024)
        count = len(self.server.lines())
        self.server.send(noise + b"\noku 1 0\n")
        self.line(lambda l: l.startswith("oku 1 ") and len(l.split()) == 13,
                  "answer to the query after the noise", start=count)
        self.traced_once("World scripted sent a line that is no command")
        self.assertNotIn(LOST, self.trace())
        self.no_partial_files()
        self.clean_end()

    def test_server_stops_reading(self):
        # A small receive buffer on the server's side, so that the client's socket fills.
        self.start(WorldServer(receive_buffer=4096))
        self.enter()
        self.server.pause_reading()
        said = f"The connection to 127.0.0.1:{self.server.port} is not taking lines"
        # Every query asks for an answer of some 60 bytes: batches of them until the client's
        # socket buffer and its queue are full.
        for batch in range(100):
            self.server.send("oku 1 0\n" * 40000)
            if wait_for(lambda: said in self.trace(), 0.5):
                break
        print(f"{batch + 1} batches of 40000 queries", file=sys.stderr)
        self.traced_once(said)
        # Reading again, the server gets whole lines only, and answers to new queries.
        self.server.resume_reading()
        self.server.send("oku 1 0\n")
        self.alive()
        count = len(self.server.lines())
        self.server.send("oku 1 0\n")
        self.line(lambda l: l.startswith("oku 1 "), "answer after the queue drained",
                  start=count)
        # Lines were dropped whole: every line the server got is a command, every report
        # has all its words.
        for l in self.server.lines():
            self.assertIn(l.split(" ", 1)[0], ("connect", "pn", "os", "or", "oku", "oi", "ot"),
                          l[:200])
            if l.startswith("oku "):
                self.assertEqual(len(l.split()), 13, l[:200])
        self.assertEqual(self.trace().count(said), 1)
        self.no_partial_files()
        self.clean_end()

    # Mirrors ----------------------------------------------------------------------------------

    def mirror_fails(self, picture, reason):
        self.start()
        self.enter(floor=picture)
        url = f"http://127.0.0.1:{self.mirror.port}/mirror/{picture}"
        self.traced_once(f"Couldn't load {url}: {reason}")
        self.assertFalse(os.path.exists(self.cache("di", picture)))
        self.no_partial_files()
        # The picture is not asked for again.
        self.assertEqual(self.mirror.requests.count(picture), 1)
        self.clean_end()

    def test_mirror_answers_404(self):
        self.mirror_fails("missing.ppm", "HTTP status 404")

    def test_mirror_answers_500(self):
        self.mirror_fails("broken.ppm", "HTTP status 500")

    def test_mirror_closes_in_mid_body(self):
        self.mirror_fails("cut.ppm", "")

    def test_mirror_stalls(self):
        # The fetch waits far longer than this test runs (the stall limit is a minute): the
        # frames go on meanwhile, and ending the client leaves no part of the picture.
        self.start()
        self.enter(floor="stall.ppm")
        self.assertTrue(wait_for(lambda: "stall.ppm" in self.mirror.requests, 60))
        self.alive()
        self.alive()
        self.assertFalse(os.path.exists(self.cache("di", "stall.ppm")))
        self.clean_end()
        self.assertEqual([n for n in os.listdir(self.cache("di")) if n.startswith("stall")], [])
        self.no_partial_files()

    # The cache --------------------------------------------------------------------------------

    def mounts(self, *wanted):
        """Mounts (directory, "full" | "read-only") over each directory: in the client's own
        mount namespace (the wrapper returned goes before its command), or here, undone at
        the end. Skips the test when this machine allows neither."""
        if self.mount_style is None:
            self.skipTest("no mount here: neither mount nor unshare -rm is allowed")
        steps = []
        for directory, how in wanted:
            os.makedirs(directory, exist_ok=True)
            if how == "full":
                steps.append(f"mount -t tmpfs -o size=64k tmpfs '{directory}'")
            else:
                steps.append(f"mount --bind '{directory}' '{directory}' && "
                             f"mount -o remount,bind,ro '{directory}'")
        script = " && ".join(steps)
        if self.mount_style == "plain":
            subprocess.run(["sh", "-c", script], check=True, timeout=30)
            for directory, _ in wanted:
                self.addCleanup(subprocess.run, ["umount", directory], timeout=30)
            return ()
        return ("unshare", "-rm", "sh", "-c", script + ' && exec "$@"', "sh")

    def start_in(self, wrapper):
        """Starts the client, with its files seen through its own root when it has a mount
        namespace of its own."""
        self.start(self.server, wrapper)
        if wrapper:
            self.root = f"/proc/{self.client.proc.pid}/root"

    def test_cache_cannot_be_written(self):
        # The world server comes first: the cache's name holds its port.
        self.server = WorldServer()
        di, obj = self.cache("di"), self.cache("obj")
        if os.geteuid() != 0:
            for d in (di, obj):
                os.makedirs(d)
                os.chmod(d, 0o555)
            wrapper = ()
        else:
            # Root writes through any mode bits: a read-only mount stops it.
            wrapper = self.mounts((di, "read-only"), (obj, "read-only"))
        self.start_in(wrapper)
        self.enter()
        self.traced_once(f"Can't open `{di}/good.ppm'")
        self.assertEqual(self.mirror.requests.count("good.ppm"), 0)
        self.server.send("oc 12 0 0 1 thing 0 good.ppm\n")
        self.traced_once(f"Couldn't create object {obj}/12.")
        # The server is not told the description is cached, so it sends it again next time.
        for l in self.server.lines():
            if l.startswith("or "):
                self.assertNotIn("12", l.split()[1:], l)
        self.assertEqual(os.listdir(di), [])
        self.assertEqual(os.listdir(obj), [])
        self.no_partial_files()
        self.clean_end()

    def test_cache_on_a_full_disk(self):
        self.server = WorldServer()
        di = self.cache("di")
        self.start_in(self.mounts((di, "full")))
        self.enter(floor="big.ppm")
        url = f"http://127.0.0.1:{self.mirror.port}/mirror/big.ppm"
        self.traced_once(f"Couldn't load {url}: ")
        self.assertEqual([n for n in os.listdir(self.root + di) if n.startswith("big")], [])
        self.no_partial_files()
        self.clean_end()


if __name__ == "__main__":
    e2e_cli.run(sys.modules[__name__])
