"""A short soak: the real moxzel under Xvfb, connected to moxzel-server with robots and company
while it walks, runs to its end without a fault and yields its measurements.

The full soak (scripts/soak.sh) judges memory growth and frame rate over ten minutes; timings
are not judged here.
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

import e2e_cli

ARGS = None
ROBOTS = 10
# One row of the soak's table: minutes, RSS MiB, fps median, fps lines, the other clients'
# fps, robots seen/expected, robots moving, users seen/expected...
ROW = re.compile(r"^\s*([\d.]+)\s+([\d.]+)\s+([\d.]+|-)\s+(\d+)\s+(?:[\d.]+|-)"
                 r"\s+(\d+)/(\d+)\s+(\d+)\s+(\d+)/(\d+)\s", re.M)


class SoakTest(unittest.TestCase):
    def test_short_soak(self):
        soak = os.path.join(ARGS.source, "tools", "soak", "soak.py")
        with tempfile.TemporaryDirectory(prefix="moxzel-test-soak-") as tmp:
            results = os.path.join(tmp, "results.txt")
            run = subprocess.run(
                [sys.executable, soak, "--seconds", "25", "--sample", "5",
                 "--robots", str(ROBOTS), "--clients", "1", "--walkers", "1",
                 "--no-thresholds", "--results", results, "--moxzel", ARGS.moxzel,
                 "--tool", ARGS.tool, "--source", ARGS.source],
                capture_output=True, text=True, timeout=280)
            self.assertEqual(run.returncode, 0, run.stdout[-4000:] + run.stderr[-4000:])
            with open(results) as f:
                text = f.read()
        rows = ROW.findall(text)
        self.assertGreaterEqual(len(rows), 3, text)
        for row in rows:
            self.assertGreater(float(row[1]), 0, row)  # resident memory sampled
        self.assertTrue([r for r in rows if r[2] != "-"], "no frame rate measured\n" + text)
        last = rows[-1]
        # At the end the client still holds every robot and both other users.
        self.assertEqual((last[4], last[5]), (str(ROBOTS), str(ROBOTS)), text)
        self.assertEqual((last[7], last[8]), ("2", "2"), text)
        self.assertIn("PASS", text)


if __name__ == "__main__":
    e2e_cli.run(sys.modules[__name__])
