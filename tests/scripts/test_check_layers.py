#!/usr/bin/env python3
"""scripts/check_layers.py passes the tree as it stands and names a planted upward include."""
import argparse
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = None


def run_check(src):
    script = SOURCE / "scripts" / "check_layers.py"
    return subprocess.run([sys.executable, str(script), str(src)], capture_output=True, text=True)


class CheckLayers(unittest.TestCase):
    def test_the_tree_runs_one_way(self):
        result = run_check(SOURCE / "src")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_upward_includes_are_named_with_file_and_line(self):
        cases = [
            ("base/table.h", '#include "shell/memory.h"', "base/ may not include shell/memory.h"),
            ("render/view.cpp", '#include "display/display.h"', "render/ may not include display/display.h"),
            ("display/events.cpp", '#include "rooms/rooms.h"', "display/ may not include rooms/rooms.h"),
            ("net/moxgp.cpp", '  #  include "render/view.h"', "net/ may not include render/view.h"),
        ]
        for relative, line, message in cases:
            with self.subTest(relative=relative), tempfile.TemporaryDirectory() as tmp:
                src = pathlib.Path(tmp) / "src"
                shutil.copytree(SOURCE / "src", src)
                target = src / relative
                lines = target.read_text().splitlines()
                lines.insert(2, line)
                target.write_text("\n".join(lines) + "\n")
                result = run_check(src)
                self.assertEqual(result.returncode, 1)
                self.assertIn(f"{target}:3: {message}", result.stdout)
                self.assertEqual(len(result.stdout.splitlines()), 1, result.stdout)

    def test_downward_and_own_folder_includes_pass(self):
        with tempfile.TemporaryDirectory() as tmp:
            src = pathlib.Path(tmp) / "src"
            shutil.copytree(SOURCE / "src", src)
            target = src / "shell" / "client.cpp"
            target.write_text('#include "render/view.h"\n#include "shell/options.h"\n' + target.read_text())
            self.assertEqual(run_check(src).returncode, 0)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    args, rest = parser.parse_known_args()
    SOURCE = pathlib.Path(args.source)
    unittest.main(argv=[sys.argv[0]] + rest)
