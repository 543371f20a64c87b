"""The real moxzel under Xvfb as a desktop program: help, the frame cap, F12 screenshots,
fullscreen and a window of any size."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import e2e_cli

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb import Client, Xvfb, wait_for  # noqa: E402

ARGS = None
SCREEN = (1024, 768)
FPS_LINE = re.compile(r"^fps = ", re.M)


class DesktopTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = Xvfb(*SCREEN).start()
        cls.tmp = tempfile.mkdtemp(prefix="moxzel-desktop-")
        cls.data = os.path.join(cls.tmp, "data")
        shutil.copytree(os.path.join(ARGS.source, "data"), cls.data)

    @classmethod
    def tearDownClass(cls):
        cls.x.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def client(self, *args, **env):
        env.setdefault("MOXZEL_DIR", self.data)
        env.setdefault("MOXZEL_TRACE", "stderr")
        return Client(ARGS.moxzel, args, self.x.env(**env))

    def window(self, client):
        window = self.x.find_window("^moxzel$", timeout=60)
        self.assertIsNotNone(window, "no moxzel window appeared\n" + client.stderr())
        return window

    def quit(self, moxzel, window):
        self.x.press(window, "q")
        self.assertEqual(moxzel.wait(60), 0, moxzel.stderr()[-3000:])

    def test_help_goes_to_standard_output(self):
        for flag in ("--help", "-?"):
            with self.subTest(flag=flag):
                env = dict(os.environ)
                env.pop("DISPLAY", None)  # help needs no display
                r = subprocess.run([ARGS.moxzel, flag], capture_output=True, text=True,
                                   env=env, timeout=60)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stderr, "")
                self.assertTrue(r.stdout.startswith("Usage: " + ARGS.moxzel + " [-b]"), r.stdout)
                for option in ("-b", "-c world", "-w width", "-h height", "-i config",
                               "-s samples", "-f fps"):
                    self.assertIn("  " + option, r.stdout)

    def test_the_frame_cap_holds_the_rate(self):
        # Every 100th frame writes an fps line; at 30 frames a second they come 3.3 s apart.
        with self.client("-f", "30") as moxzel:
            window = self.window(moxzel)
            times = []

            def lines_seen(count):
                n = len(FPS_LINE.findall(moxzel.stderr()))
                if not times or n > times[-1][1]:
                    times.append((time.monotonic(), n))
                return n >= count

            self.assertTrue(wait_for(lambda: lines_seen(1), 60), moxzel.stderr()[-3000:])
            first = times[-1]
            self.assertTrue(wait_for(lambda: lines_seen(first[1] + 2), 60),
                            moxzel.stderr()[-3000:])
            last = times[-1]
            rate = (last[1] - first[1]) * 100 / (last[0] - first[0])
            self.assertGreater(rate, 15, "frames a second with -f 30")
            self.assertLess(rate, 36, "frames a second with -f 30")
            self.quit(moxzel, window)

    def test_f12_writes_the_view_as_a_png(self):
        shots = os.path.join(self.data, "home", "screenshots")
        shutil.rmtree(shots, ignore_errors=True)
        with self.client() as moxzel:
            window = self.window(moxzel)
            self.assertTrue(wait_for(lambda: FPS_LINE.search(moxzel.stderr()), 60))
            self.x.press(window, "F12")
            written = wait_for(lambda: re.search(r"^Screenshot written to (.*)$",
                                                 moxzel.stderr(), re.M), 60)
            self.assertTrue(written, moxzel.stderr()[-3000:])
            path = written.group(1)
            self.assertEqual(os.path.dirname(path), shots)
            self.assertRegex(os.path.basename(path), r"^moxzel-\d{8}-\d{6}\.png$")
            size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True,
                                  text=True, timeout=60)
            self.assertEqual(size.stdout, "320 200", size.stderr)
            # A rendered view, not a blank picture.
            colours = Xvfb.colours(path, 0, 0, 320, 200)
            self.assertGreaterEqual(len(colours), 16)
            self.x.press(window, "F12")
            self.assertTrue(wait_for(lambda: len(os.listdir(shots)) == 2, 60),
                            moxzel.stderr()[-3000:])
            self.quit(moxzel, window)

    def frame_box(self, window):
        """The bounding box of the non-black pixels of the window, in window coordinates."""
        x, y, w, h = self.x.geometry(window)
        shot = self.x.screenshot(os.path.join(self.tmp, "scaled.png"))
        out = subprocess.run(["convert", shot, "-crop", f"{w}x{h}+{x}+{y}", "+repage",
                              "-fuzz", "0%", "-format", "%@", "info:"],
                             capture_output=True, text=True, timeout=60).stdout
        m = re.match(r"(\d+)x(\d+)\+(\d+)\+(\d+)", out)
        return (w, h, *map(int, m.groups())) if m else None

    def assert_scaled(self, window, scale):
        # The home world's view fills the frame, so the non-black box is the frame itself.
        def shown():
            box = self.frame_box(window)
            return box if box and box[2:4] == (320 * scale, 200 * scale) else None
        box = wait_for(shown, 30, interval=0.5)
        self.assertIsNotNone(box, f"not shown at {scale}x: {self.frame_box(window)}")
        w, h, fw, fh, left, top = box
        self.assertLessEqual(abs(left - (w - fw) // 2), scale)
        self.assertLessEqual(abs(top - (h - fh) // 2), scale)

    def test_the_window_scales_and_goes_fullscreen(self):
        with self.client() as moxzel:
            window = self.window(moxzel)
            self.assertTrue(wait_for(lambda: FPS_LINE.search(moxzel.stderr()), 60))
            self.x.xdotool("windowsize", str(window), "700", "450")
            self.assertTrue(wait_for(lambda: self.x.geometry(window)[2:] == (700, 450), 30))
            self.assert_scaled(window, 2)
            # Without a window manager Xvfb leaves the window's size alone, so what is seen
            # here is the switch itself; the unit tests follow it to the desktop's size.
            self.x.press(window, "F11")
            self.assertTrue(wait_for(lambda: "3D window: fullscreen" in moxzel.stderr(), 30),
                            moxzel.stderr()[-3000:])
            self.x.press(window, "alt+Return")
            self.assertTrue(wait_for(lambda: "3D window: in a window" in moxzel.stderr(), 30),
                            moxzel.stderr()[-3000:])
            self.x.press(window, "Return")  # Enter alone is no switch
            self.x.press(window, "F11")
            self.assertTrue(wait_for(lambda: moxzel.stderr().count("fullscreen") == 2, 30))
            self.assertEqual(moxzel.stderr().count("3D window: in a window"), 1)
            self.quit(moxzel, window)


if __name__ == "__main__":
    e2e_cli.run(sys.modules[__name__])
