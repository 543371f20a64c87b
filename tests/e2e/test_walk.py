"""The real moxzel under Xvfb walks its avatar through the shipped home world.

The x command writes the avatar's position to the trace, which MOXZEL_TRACE=stderr copies to
standard error; the script reads it before and after holding the Up arrow for a second.
"""
import math
import os
import re
import sys
import time
import unittest

import e2e_cli

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb import Client, Xvfb, wait_for  # noqa: E402

ARGS = None
POSITION = re.compile(
    r"avatar position \(x,y,z\) = \(\s*(-?[\d.]+),\s*(-?[\d.]+),\s*(-?[\d.]+)\)")


def home_world_path():
    return os.path.join(ARGS.source, "data", "home", "home")


def floor_heights(path):
    """The floor heights of the home world's regions, as the x command prints them."""
    floors = set()
    with open(path) as world:
        for line in world:
            words = line.split(";", 1)[0].split()
            if words[:1] == ["region"] and len(words) > 1:
                floors.add(f"{float(words[1]):.2f}")
            elif words[:1] == ["namedregion"] and len(words) > 2:
                floors.add(f"{float(words[2]):.2f}")
    return floors


class WalkTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = Xvfb().start()

    @classmethod
    def tearDownClass(cls):
        cls.x.stop()

    def position(self, moxzel, window):
        """Types x and returns the position the newest trace line reports, as text."""
        before = len(POSITION.findall(moxzel.stderr()))
        self.x.press(window, "x")
        found = wait_for(lambda: len(POSITION.findall(moxzel.stderr())) > before, 60)
        self.assertTrue(found, "no position line after x\n" + moxzel.stderr()[-2000:])
        return POSITION.findall(moxzel.stderr())[-1]

    def settled(self, moxzel, window):
        """The position once two readings half a second apart agree: the avatar is at rest."""
        last = self.position(moxzel, window)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            time.sleep(0.5)
            now = self.position(moxzel, window)
            if now == last:
                return now
            last = now
        self.fail("the avatar never came to rest: " + str(last))

    def test_up_arrow_walks_the_avatar_on_the_floor(self):
        if not os.path.exists(home_world_path()):
            self.skipTest("no home world shipped under data/home")
        floors = floor_heights(home_world_path())
        env = self.x.env(MOXZEL_DIR=os.path.join(ARGS.source, "data"), MOXZEL_TRACE="stderr")
        with Client(ARGS.moxzel, [], env) as moxzel:
            window = self.x.find_view_window(timeout=60)
            self.assertIsNotNone(window, "no moxzel window appeared\n" + moxzel.stderr())
            start = self.settled(moxzel, window)
            self.assertIn(start[2], floors, "the avatar does not stand on a floor")

            self.x.hold(window, "Up", 1.0)
            end = self.settled(moxzel, window)
            walked = math.hypot(float(end[0]) - float(start[0]),
                                float(end[1]) - float(start[1]))
            self.assertGreater(walked, 1.0, f"from {start} to {end}")
            self.assertIn(end[2], floors, "after walking the avatar does not stand on a floor")

            self.x.press(window, "q")
            self.assertEqual(moxzel.wait(60), 0, moxzel.stderr()[-2000:])


if __name__ == "__main__":
    e2e_cli.run(sys.modules[__name__])
