"""The real moxzel under Xvfb: its window, the loading text, and the ways it ends."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import e2e_cli

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb import Client, Xvfb, end_process, wait_for  # noqa: E402

ARGS = None
USAGE_OPTIONS = (" [-b] [-w width] [-h height] [-c world] [-i config] [-s samples] [-f fps]"
                 " [--help]")


class WindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = Xvfb().start()
        cls.tmp = tempfile.mkdtemp(prefix="moxzel-e2e-")
        # A copy of the shipped installation, so that what the client writes (its request
        # log, caches) never lands in the source tree.
        cls.data = os.path.join(cls.tmp, "data")
        shutil.copytree(os.path.join(ARGS.source, "data"), cls.data)

    @classmethod
    def tearDownClass(cls):
        cls.x.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def client(self, *args, **env):
        env.setdefault("MOXZEL_DIR", self.data)
        return Client(ARGS.moxzel, args, self.x.env(**env))

    def window(self, client):
        window = self.x.find_view_window(timeout=60)
        self.assertIsNotNone(window, "no moxzel window appeared\n" + client.stderr())
        return window

    def keep(self, path):
        keep_dir = os.environ.get("MOXZEL_E2E_KEEP")
        if keep_dir:
            shutil.copy(path, keep_dir)

    def test_q_ends_with_status_0(self):
        with self.client() as moxzel:
            window = self.window(moxzel)
            self.assertEqual(self.x.geometry(window)[2:], (320, 200))
            self.x.press(window, "q")
            self.assertEqual(moxzel.wait(60), 0, moxzel.stderr())

    def test_closing_the_window_ends_with_status_0(self):
        with self.client() as moxzel:
            window = self.window(moxzel)
            self.x.close(window)
            self.assertEqual(moxzel.wait(60), 0, moxzel.stderr())

    def test_a_window_destroyed_by_another_client_ends_with_status_1(self):
        # The requests on the destroyed window fail with X errors; the client must end on the
        # first of them, not spin for ever in the exit that Xlib's own error handler calls
        # (which it did about every other time, hence the rounds).
        for name in (Xvfb.VIEW_WINDOW, "^moxzel trace$"):
            for turn in range(4):
                with self.subTest(window=name, turn=turn), self.client() as moxzel:
                    self.window(moxzel)
                    window = self.x.find_window(name)
                    self.assertIsNotNone(window, moxzel.stderr())
                    self.x.xdotool("windowclose", str(window))
                    self.assertEqual(moxzel.wait(30), 1, moxzel.stderr())
                    self.assertIn("moxzel: X error: ", moxzel.stderr())

    def test_frames_replace_the_loading_picture(self):
        # The loading text shows until the first frame; the home world loads so fast that
        # the screenshot sees the rendered view: many colours over the whole window.
        with self.client() as moxzel:
            window = self.window(moxzel)
            x, y, w, h = self.x.geometry(window)
            shot = os.path.join(self.tmp, "frame.png")
            found = wait_for(lambda: len(self.x.colours(self.x.screenshot(shot), x, y, w, h)) >= 16,
                             timeout=30, interval=0.5)
            self.keep(shot)
            self.assertTrue(found, "the window does not show a rendered view")
            self.x.press(window, "q")
            self.assertEqual(moxzel.wait(60), 0, moxzel.stderr())

    def test_double_size_window(self):
        with self.client("-b") as moxzel:
            window = self.window(moxzel)
            self.assertEqual(self.x.geometry(window)[2:], (640, 400))
            self.x.press(window, "q")
            self.assertEqual(moxzel.wait(60), 0, moxzel.stderr())

    def test_frame_rate_line_reaches_stderr(self):
        with self.client(MOXZEL_TRACE="stderr") as moxzel:
            window = self.window(moxzel)
            self.assertTrue(wait_for(lambda: "fps = " in moxzel.stderr(), 60),
                            "no frame-rate line\n" + moxzel.stderr())
            self.x.press(window, "q")
            self.assertEqual(moxzel.wait(60), 0, moxzel.stderr())

    def test_a_closed_reader_of_standard_error_does_not_end_the_client(self):
        # moxzel 2>&1 | head: once the reader has gone, the trace lines go nowhere.
        proc = subprocess.Popen([ARGS.moxzel], env=self.x.env(MOXZEL_DIR=self.data,
                                                               MOXZEL_TRACE="stderr"),
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        try:
            window = self.x.find_view_window(timeout=60)
            self.assertIsNotNone(window, "no moxzel window appeared")
            proc.stderr.close()
            # Lines into the closed pipe: the position, and an fps line within five seconds.
            self.x.press(window, "x")
            wait_for(lambda: proc.poll() is not None, 10)
            self.assertIsNone(proc.poll(), "the client ended with status %s" % proc.poll())
            self.x.press(window, "q")
            self.assertEqual(proc.wait(timeout=60), 0)
        finally:
            end_process(proc)

    def test_f5_in_the_trace_window_switches_tracing(self):
        # Uncapped, so that fps lines come many times a second.
        with self.client("-f", "0", MOXZEL_TRACE="stderr") as moxzel:
            window = self.window(moxzel)
            positions = lambda: moxzel.stderr().count("avatar position")
            self.x.press(window, "x")
            self.assertTrue(wait_for(lambda: positions() == 1, 60), moxzel.stderr())
            trace = self.x.find_window("^moxzel trace$", timeout=30)
            self.assertIsNotNone(trace, "no trace window titled 'moxzel trace'")
            self.assertNotEqual(trace, window)
            shot = self.x.screenshot(os.path.join(self.tmp, "trace.png"))
            self.keep(shot)
            self.x.press(trace, "F5")
            # With tracing off the x command's lines go nowhere: a second after it was typed
            # (ten input samples) none has come.
            def x_is_silent():
                before = positions()
                self.x.press(window, "x")
                time.sleep(1.0)
                return positions() == before
            self.assertTrue(wait_for(x_is_silent, 30), "tracing went on after F5")
            off = positions()
            self.x.press(trace, "Prior", "Prior")  # Page Up: scrolled back, still running
            self.x.press(trace, "F5")
            self.x.press(window, "x")
            self.assertTrue(wait_for(lambda: positions() > off, 30), "tracing did not resume")
            self.keep(self.x.screenshot(os.path.join(self.tmp, "trace-scrolled.png")))
            self.x.press(window, "q")
            self.assertEqual(moxzel.wait(60), 0, moxzel.stderr())

    def test_fps_lines_are_five_seconds_apart(self):
        with self.client(MOXZEL_TRACE="stderr") as moxzel:
            window = self.window(moxzel)
            fps_lines = lambda: moxzel.stderr().count("fps = ")
            started = time.monotonic()
            self.assertTrue(wait_for(lambda: fps_lines() >= 2, 60), moxzel.stderr())
            # Two lines take two spans of five seconds: thousands of frames a second must
            # not flood the trace window.
            self.assertGreaterEqual(time.monotonic() - started, 9.0)
            self.x.press(window, "q")
            self.assertEqual(moxzel.wait(60), 0, moxzel.stderr())

    def test_bad_command_lines_end_through_usage(self):
        for args, reason in [(("-w",), "needs a value"), (("-z",), "unknown option"),
                             (("-w", "0"), "not between 1 and 4096"),
                             (("-h", "5000"), "not between 1 and 4096")]:
            with self.subTest(args=args), self.client(*args) as moxzel:
                self.assertEqual(moxzel.wait(60), 1)
                err = moxzel.stderr()
                self.assertIn(reason, err)
                self.assertIn("Usage: " + ARGS.moxzel + USAGE_OPTIONS, err)

    def test_missing_installation_directory_is_named(self):
        missing = os.path.join(self.tmp, "no-such-dir")
        with self.client(MOXZEL_DIR=missing) as moxzel:
            self.assertEqual(moxzel.wait(60), 1)
            self.assertIn(missing, moxzel.stderr())

    def test_without_a_display_the_failure_is_fatal(self):
        env = self.x.env(MOXZEL_DIR=self.data)
        del env["DISPLAY"]
        env.pop("WAYLAND_DISPLAY", None)
        with Client(ARGS.moxzel, (), env) as moxzel:
            self.assertEqual(moxzel.wait(60), 1)
            self.assertIn("Fatal Error: Can't create moxzel window", moxzel.stderr())


if __name__ == "__main__":
    e2e_cli.run(sys.modules[__name__])
