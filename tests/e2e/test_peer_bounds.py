"""The real moxzel -c NAME under Xvfb meeting hostile peers on 127.0.0.1: a mirror of picture
bombs (small GIFs of 16384 x 16384 pixels), a mirror that streams zeros for ever, a room that
names 900 pictures under a limit of 1,024 open files; and the client's ends: its X server
going away, SIGTERM. The client stays within its bounds and keeps running its frames, or
ends as it should.
"""
import http.server
import os
import re
import shutil
import signal
import struct
import sys
import tempfile
import threading
import time
import unittest

import e2e_cli

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from scripted_home import GOOD, POSITION, SANITIZER, make_scripted_home, ppm  # noqa: E402
from world_server import WorldServer  # noqa: E402
from xvfb import Client, Xvfb, wait_for  # noqa: E402

ARGS = None



def lzw_pack(min_code_size, codes):
    """LZW codes packed least significant bit first at the width a decoder reads them."""
    clear = 1 << min_code_size
    width, next_free, have_prev = min_code_size + 1, clear + 2, False
    out, bits, have = bytearray(), 0, 0
    for code in codes:
        bits |= code << have
        have += width
        while have >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            have -= 8
        if code == clear:
            width, next_free, have_prev = min_code_size + 1, clear + 2, False
        elif code != clear + 1:
            if have_prev and next_free < 4096:
                next_free += 1
                if next_free == 1 << width and width < 12:
                    width += 1
            have_prev = True
    if have:
        out.append(bits & 0xFF)
    return bytes(out)


def bomb_gif(side=16384, rounds=33):
    """A valid GIF of side x side pixels in about 190 KB: after each clear every code names
    the entry being defined, so the runs grow by one pixel a code."""
    codes = []
    for _ in range(rounds):
        codes += [4, 0, *range(6, 4096)]
    data = lzw_pack(2, codes + [5])
    blocks = b"".join(bytes([len(data[i:i + 255])]) + data[i:i + 255]
                      for i in range(0, len(data), 255))
    return (b"GIF89a" + struct.pack("<HHBBB", side, side, 0x81, 0, 0) + bytes(range(12))
            + b"," + struct.pack("<HHHHB", 0, 0, side, side, 0) + bytes([2]) + blocks
            + b"\0;")


class Mirror:
    """A loopback HTTP mirror under /mirror/: pN.ppm are small pictures, bombN.gif picture
    bombs, bigN.gif pictures of 4096 x 4096, zeros.ppm announces 2 GiB and zeros-unsized.ppm no length, both streaming zeros
    until the client hangs up (or 256 MiB have gone); stall.ppm sends part of its body and
    then nothing until the mirror closes."""

    ENDLESS = 256 << 20

    def __init__(self):
        self.requests = []
        self.zeros_sent = 0
        self.release = threading.Event()
        self.bomb = bomb_gif()
        self.big = bomb_gif(4096, 2)  # the largest picture allowed
        mirror = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                name = self.path.rsplit("/", 1)[-1]
                mirror.requests.append(name)
                if re.fullmatch(r"p\d+\.ppm", name):
                    self.answer(GOOD)
                elif re.fullmatch(r"bomb\d+\.gif", name):
                    self.answer(mirror.bomb)
                elif re.fullmatch(r"big\d+\.gif", name):
                    self.answer(mirror.big)
                elif name in ("zeros.ppm", "zeros-unsized.ppm"):
                    self.send_response(200)
                    if name == "zeros.ppm":
                        self.send_header("Content-Length", str(2 << 30))
                    self.send_header("Connection", "close")
                    self.end_headers()
                    self.endless()
                    self.close_connection = True
                elif name == "stall.ppm":
                    self.send_response(200)
                    self.send_header("Content-Length", str(len(GOOD)))
                    self.end_headers()
                    self.wfile.write(GOOD[:100])
                    self.wfile.flush()
                    mirror.release.wait(120)
                    self.close_connection = True
                else:
                    self.send_response(404)
                    self.send_header("Content-Length", "0")
                    self.end_headers()

            def answer(self, body):
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def endless(self):
                chunk = bytes(1 << 16)
                try:
                    for _ in range(Mirror.ENDLESS // len(chunk)):
                        self.wfile.write(chunk)
                        mirror.zeros_sent += len(chunk)
                except OSError:
                    pass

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


def status_kib(pid, field):
    """A VmRSS-style field of /proc/PID/status in KiB, or None once the process is gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        return None
    return None


class PeerBoundsTest(unittest.TestCase):
    def setUp(self):
        self.x = Xvfb().start()
        self.addCleanup(self.x.stop)
        self.tmp = tempfile.mkdtemp(prefix="moxzel-peer-bounds-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.mirror = Mirror()
        self.addCleanup(self.mirror.close)
        self.server = WorldServer()
        self.addCleanup(self.server.close)
        self.home = make_scripted_home(self.tmp)
        with open(os.path.join(self.tmp, "scripted"), "w") as f:
            f.write(f"host 127.0.0.1\nport {self.server.port}\ncharacter alice\npassword pw\n"
                    f"url_base_a http://127.0.0.1:{self.mirror.port}/mirror\n")
        self.client = None

    def tearDown(self):
        if self.client is not None:
            self.client.stop()
            self.client._stderr.close()

    def start(self, wrapper=()):
        env = self.x.env(MOXZEL_DIR=self.tmp, MOXZEL_TRACE="stderr")
        command = [*wrapper, ARGS.moxzel, "-c", "scripted"]
        self.client = Client(command[0], command[1:], env).start()
        return self.client

    def cache(self, *path):
        return os.path.join(self.home, f"127.0.0.1_{self.server.port}", *path)

    def trace(self):
        return self.client.stderr()

    def enter(self, pictures=()):
        """Logs in and sends room 1 with a floor, a wall and a texture statement for each
        picture named; returns once the world is entered."""
        self.line(lambda l: l.startswith("connect alice "), "login line")
        self.server.send("pn 1 4\n")
        self.line(lambda l: l == "os 1 0", "subscription of the login room")
        room = "|".join([
            *(f"texture t{i} {name}" for i, name in enumerate(pictures)),
            "texture floor p0.ppm", "texture wall p0.ppm",
            "vertex -32 -32", "vertex 32 -32", "vertex 32 32", "vertex -32 32",
            "region 0 10 floor floor",
            "wall 0 1 wall 0 0 1 1 0 0", "wall 1 2 wall 0 0 1 1 0 0",
            "wall 2 3 wall 0 0 1 1 0 0", "wall 3 0 wall 0 0 1 1 0 0"])
        self.server.send(f"oc 1 0 0 1 room {room}\n")
        self.line(lambda l: l == "or 1", "report of the cached room")
        self.window = self.x.find_window("^moxzel$", timeout=60)
        self.assertIsNotNone(self.window, self.trace()[-3000:])

    def line(self, predicate, what, start=0, timeout=60):
        found = self.server.wait_line(predicate, timeout=timeout, start=start)
        self.assertIsNotNone(found, f"no {what}; received {self.server.lines()[-10:]}\n"
                             + self.trace()[-3000:])
        return found

    def alive(self, timeout=60):
        """The client still runs its frames: it answers x with the position line."""
        before = len(POSITION.findall(self.trace()))
        self.assertIsNone(self.client.proc.poll(), self.trace()[-3000:])
        self.x.press(self.window, "x")
        self.assertTrue(wait_for(lambda: len(POSITION.findall(self.trace())) > before, timeout),
                        "no position line after x\n" + self.trace()[-3000:])

    def partial_files(self):
        return [os.path.join(d, n) for d, _, names in os.walk(self.cache())
                for n in names if n.endswith(".part")]

    def clean_end(self):
        self.x.press(self.window, "q")
        self.assertEqual(self.client.wait(60), 0, self.trace()[-3000:])
        self.assertIsNone(SANITIZER.search(self.trace()), self.trace()[-3000:])

    # Pictures and fetches ---------------------------------------------------------------------

    def test_picture_bombs_are_refused_from_their_header(self):
        bombs = [f"bomb{i}.gif" for i in range(4)]
        self.start()
        self.enter(bombs)
        refused = [f"{self.cache('di', name)}: Picture too large\n" for name in bombs]
        self.assertTrue(wait_for(lambda: all(r in self.trace() for r in refused), 120),
                        self.trace()[-3000:])
        self.alive(timeout=30)
        for text in refused:
            self.assertEqual(self.trace().count(text), 1, text)
        # A decoded bomb alone takes 270 MB.
        peak = status_kib(self.client.proc.pid, "VmHWM")
        self.assertLess(peak, 200 * 1024, f"peak resident memory {peak} KiB")
        self.clean_end()

    def test_the_largest_pictures_allowed_arrive(self):
        big = ["big0.gif", "big1.gif"]
        self.start()
        self.enter(big)
        decoded = "Reading a 4096 by 4096 non-interlaced image...done.\n"
        self.assertTrue(wait_for(lambda: self.trace().count(decoded) == len(big), 120),
                        self.trace()[-3000:])
        self.alive(timeout=30)
        for name in big:
            self.assertNotIn(f"{self.cache('di', name)}: Picture too large", self.trace())
        self.clean_end()

    def test_an_endless_mirror_fills_no_disk(self):
        self.start()
        self.enter(["zeros.ppm", "zeros-unsized.ppm"])
        for name in ("zeros.ppm", "zeros-unsized.ppm"):
            url = f"http://127.0.0.1:{self.mirror.port}/mirror/{name}"
            self.assertTrue(wait_for(
                lambda: f"Couldn't load {url}: Maximum file size exceeded\n" in self.trace(), 120),
                self.trace()[-3000:])
        self.alive()
        self.assertLessEqual(self.mirror.zeros_sent, 2 * (64 + 8) << 20)
        self.assertEqual(self.partial_files(), [])
        self.assertFalse(os.path.exists(self.cache("di", "zeros.ppm")))
        self.clean_end()

    def test_nine_hundred_pictures_under_a_limit_of_1024_files(self):
        pictures = [f"p{i}.ppm" for i in range(1, 901)]
        self.start(wrapper=("sh", "-c", 'ulimit -n 1024 && exec "$@"', "sh"))
        self.enter(pictures)

        def fetched():
            return sum(os.path.exists(self.cache("di", name)) for name in pictures)

        self.assertTrue(wait_for(lambda: fetched() == len(pictures), 120),
                        f"{fetched()} of {len(pictures)} fetched\n" + self.trace()[-3000:])
        self.assertNotIn("Couldn't load http", self.trace())
        self.alive()
        self.clean_end()

    # Ends -------------------------------------------------------------------------------------

    def start_with_a_stalled_fetch(self):
        self.start()
        self.enter(["stall.ppm"])
        part = self.cache("di", "stall.ppm.part")
        self.assertTrue(wait_for(lambda: os.path.exists(part), 60), self.trace()[-3000:])
        self.alive()

    def test_a_lost_display_ends_the_client(self):
        self.start_with_a_stalled_fetch()
        self.x.stop()
        status = self.client.wait(30)
        self.assertEqual(status, 1, self.trace()[-3000:])
        self.assertIn("moxzel: lost the connection to the display\n", self.trace())
        self.assertEqual(self.partial_files(), [])

    def test_sigterm_ends_the_client_as_q_does(self):
        self.start_with_a_stalled_fetch()
        count = len(self.server.lines())
        self.client.proc.send_signal(signal.SIGTERM)
        self.assertEqual(self.client.wait(30), 0, self.trace()[-3000:])
        self.line(lambda l: l == "st", "closing st", start=count, timeout=30)
        self.assertEqual(self.partial_files(), [])
        self.assertIsNone(SANITIZER.search(self.trace()), self.trace()[-3000:])


if __name__ == "__main__":
    e2e_cli.run(sys.modules[__name__])
