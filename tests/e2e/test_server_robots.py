"""moxzel-server on loopback: robots wander their rooms on timed motion."""
import os
import shutil
import sys
import tempfile
import unittest

import e2e_cli

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "server"))
from server_e2e import Protocol, Server, make_world, server_binary  # noqa: E402

ARGS = None


def values(line):
    return [int(w) for w in line.split()[1:]]


class RobotsTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="moxzel-server-robots-")
        make_world(self.tmp, ARGS.tool, accounts=[("ann", "a")],
                   robots=["500 1 -2 0 4 2", "501 2 16 0 3 1"])
        self.server = Server(server_binary(ARGS.tool), self.tmp)

    def tearDown(self):
        status = self.server.stop()
        shutil.rmtree(self.tmp, ignore_errors=True)
        # A clean shutdown on SIGTERM, also under the sanitizers.
        self.assertEqual(status, 0, self.server.log())

    def test_robots_move(self):
        ann = Protocol(self.server.port)
        self.assertTrue(ann.login("ann", "a"))
        ann.send("os 1 0")
        # Robot 500 comes with room 1, its drawing info with it; robot 501 is in room 2.
        self.assertTrue(ann.wait_line(lambda l: l == "oc 500 0 0 1 robot 0 robot.ppm|"),
                        ann.lines)
        legs = []
        for _ in range(3):
            line = ann.wait_line(lambda l: l.startswith("oku 500 ") and l not in legs, 30)
            self.assertTrue(line, ann.lines)
            legs.append(line)
        for line in legs:
            v = values(line)
            if len(v) == 8:
                continue  # standing when it was introduced
            self.assertEqual(len(v), 12, line)
            obj, time, x, y, z, facing, _, _, vx, vy, vz, seconds = v
            self.assertEqual((obj, time, z, vz), (500, 0, 0, 0))
            self.assertLessEqual(((x / 65536 + 2) ** 2 + (y / 65536) ** 2) ** 0.5, 4.01, line)
            self.assertGreaterEqual(seconds, 1)
        starts = {tuple(values(l)[2:4]) for l in legs}
        self.assertGreater(len(starts), 1, "the robot never moved: " + repr(legs))
        self.assertFalse([l for l in ann.lines if " 501 " in l])
        ann.send("os 2 0")
        self.assertTrue(ann.wait_line(lambda l: l.startswith("oku 501 "), 30))
        ann.close()


if __name__ == "__main__":
    e2e_cli.run(sys.modules[__name__])
