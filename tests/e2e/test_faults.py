"""The real moxzel under Xvfb on damaged installations: every damaged file either leaves the
client running its frames (it answers the x command and ends with q) or ends it with the one
fatal message that names the file, never with a signal or a sanitizer report.

The client reaches no server or mirror yet from its frames, so the faults of peers are
covered over loopback by the gtests in tests/faults/.
"""
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import e2e_cli

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb import Client, Xvfb, wait_for  # noqa: E402

ARGS = None
POSITION = re.compile(r"avatar position \(x,y,z\) =")
SANITIZER = re.compile(r"Sanitizer|runtime error:")


class FaultsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = Xvfb().start()

    @classmethod
    def tearDownClass(cls):
        cls.x.stop()

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="moxzel-faults-")
        self.data = os.path.join(self.tmp, "data")
        shutil.copytree(os.path.join(ARGS.source, "data"), self.data)
        self.home = os.path.join(self.data, "home")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def home_texture(self):
        """The file of the first texture statement of the home world."""
        with open(os.path.join(self.home, "home")) as world:
            for line in world:
                words = line.split(";", 1)[0].split()
                if len(words) == 3 and words[0].endswith("texture"):
                    return words[2]
        self.skipTest("the home world names no texture")

    def fatal_box(self):
        """The id of the "Fatal Error" message box, or None. xdotool's name search does not
        see it (SDL sets no WM_NAME on it before mapping), the window tree does."""
        tree = subprocess.run(["xwininfo", "-root", "-tree"], env=self.x.env(),
                              capture_output=True, text=True, timeout=30).stdout
        found = re.search(r'(0x[0-9a-f]+) "Fatal Error"', tree)
        return int(found.group(1), 16) if found else None

    def run_client(self):
        """Runs the client until it shows its window and answers x, or ends on its own.

        Returns (status, stderr): status None when it was running and q ended it with 0.
        """
        env = self.x.env(MOXZEL_DIR=self.data, MOXZEL_TRACE="stderr")
        with Client(ARGS.moxzel, [], env) as moxzel:
            def unless_ended(condition):
                def check():
                    if moxzel.proc.poll() is not None:
                        return "ended"
                    # The fatal message box waits for the user: close it as one would.
                    box = self.fatal_box()
                    if box:
                        self.x.close(box)
                        return None
                    return condition()
                return check

            def main_window():
                ids = self.x.xdotool("search", "--name", self.x.VIEW_WINDOW).stdout.split()
                return int(ids[0]) if ids else None

            window = wait_for(unless_ended(main_window), 60, interval=0.2)
            self.assertIsNotNone(window, "no moxzel window appeared\n" + moxzel.stderr())
            if window != "ended":
                # The home world loads after the window opens: x answers once it runs.
                def answered():
                    if POSITION.search(moxzel.stderr()):
                        return True
                    self.x.press(window, "x")
                    return None
                state = wait_for(unless_ended(answered), 60, interval=0.5)
                self.assertIsNotNone(state, "the client stopped answering\n" +
                                     moxzel.stderr()[-2000:])
                if state != "ended":
                    self.x.press(window, "q")
                    self.assertEqual(moxzel.wait(60), 0, moxzel.stderr()[-2000:])
                    return None, moxzel.stderr()
            self.assertIsNotNone(moxzel.wait(60))
            return moxzel.proc.returncode, moxzel.stderr()

    def assert_runs_or_ends_cleanly(self, fatal_pattern):
        status, err = self.run_client()
        self.assertIsNone(SANITIZER.search(err), err[-3000:])
        if status is not None:
            self.assertEqual(status, 1, err[-2000:])
            self.assertRegex(err, fatal_pattern)
            self.assertEqual(err.count("Fatal Error:"), 1, err[-2000:])
        return status, err

    def test_a_home_world_cut_in_mid_statement(self):
        path = os.path.join(self.home, "home")
        with open(path, "rb") as f:
            text = f.read()
        # Five bytes into the first statement of the second half.
        cut = text.index(b"\n", len(text) // 2) + 6
        with open(path, "wb") as f:
            f.write(text[:cut])
        self.assert_runs_or_ends_cleanly(r"Fatal Error: Couldn't load .*home\.  Exiting\.")

    def test_a_home_world_of_random_bytes(self):
        rng = random.Random(20261220)
        with open(os.path.join(self.home, "home"), "wb") as f:
            f.write(bytes(rng.randrange(256) for _ in range(4096)))
        self.assert_runs_or_ends_cleanly(r"Fatal Error: Couldn't load .*home\.  Exiting\.")

    def test_a_texture_picture_of_random_bytes(self):
        name = self.home_texture()
        rng = random.Random(7)
        with open(os.path.join(self.home, name), "wb") as f:
            f.write(b"P6\n64 64\n255\n" + bytes(rng.randrange(256) for _ in range(100)))
        status, err = self.assert_runs_or_ends_cleanly(
            r"Fatal Error: Can't continue without texture .*" + re.escape(name))
        self.assertEqual(status, 1, "a damaged texture of the user's own world is fatal")
        self.assertIn("Incomplete ppm data", err)

    def test_a_texture_picture_that_is_a_truncated_gif(self):
        name = self.home_texture()
        with open(os.path.join(self.home, name), "wb") as f:
            f.write(b"GIF89a\x10\x00\x10\x00\x80\x00\x00\xff\x00\x00\x00\x00\xff,\x00\x00")
        status, _ = self.assert_runs_or_ends_cleanly(
            r"Fatal Error: Can't continue without texture .*" + re.escape(name))
        self.assertEqual(status, 1)

    def test_default_object_files_of_random_bytes(self):
        rng = random.Random(11)
        for name in ("default_object", "default_avatar"):
            with open(os.path.join(self.home, name), "wb") as f:
                f.write(bytes(rng.randrange(256) for _ in range(2048)))
        self.assert_runs_or_ends_cleanly(r"Fatal Error: .*")

    def test_a_request_log_that_cannot_be_written(self):
        log = os.path.join(self.home, "wwwlib.log")
        if os.path.exists(log):
            os.remove(log)
        os.mkdir(log)  # a directory where the log file goes: not even root can open it
        status, err = self.assert_runs_or_ends_cleanly(r"Fatal Error: .*")
        self.assertIsNone(status, "the client must run without its request log\n" + err[-2000:])


if __name__ == "__main__":
    e2e_cli.run(sys.modules[__name__])
