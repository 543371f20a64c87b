"""`moxzel-tool check` on the room and exit files of the world servers' folders.

Every fragment shipped under data/worlds/ is read with its textures looked up in its world's
picture folder, as the server's mirror serves them; other places for the pictures are given
with --textures. The installation directory is a copy of data/, so nothing lands in the tree.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import e2e_cli

ARGS = None
NUMBER = re.compile(r"^\d+$")


def shipped_fragments(worlds):
    """(world, kind, path) of every room and exit file under worlds/."""
    found = []
    for world in sorted(os.listdir(worlds)):
        for kind in ("room", "exit"):
            folder = os.path.join(worlds, world, kind)
            if os.path.isdir(folder):
                found += [(world, kind, os.path.join(folder, name))
                          for name in sorted(os.listdir(folder)) if NUMBER.match(name)]
    return found


class CheckWorldsTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="moxzel-check-")
        self.data = os.path.join(self.tmp, "data")
        shutil.copytree(os.path.join(ARGS.source, "data"), self.data, symlinks=True)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def check(self, *args):
        env = dict(os.environ, MOXZEL_DIR=self.data)
        return subprocess.run([ARGS.tool, "check", *args], env=env, capture_output=True,
                              text=True, timeout=120)

    def assert_accepted(self, result, path):
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertTrue(result.stdout.endswith(f"{path}: accepted\n"), result.stdout)
        for fault in ("Warning in file", "Could not open texture"):
            self.assertNotIn(fault, result.stdout)

    def test_every_shipped_fragment_is_accepted(self):
        fragments = shipped_fragments(os.path.join(ARGS.source, "data", "worlds"))
        worlds = {world for world, _, _ in fragments}
        kinds = {kind for _, kind, _ in fragments}
        self.assertEqual((worlds, kinds), ({"example", "annex"}, {"room", "exit"}))
        for world, kind, path in fragments:
            with self.subTest(path=path):
                self.assert_accepted(self.check(path), path)

    def test_a_fragment_elsewhere_takes_its_pictures_from_textures(self):
        source = os.path.join(self.data, "worlds", "example")
        loose = os.path.join(self.tmp, "loose")
        os.makedirs(loose)
        path = os.path.join(loose, "3")
        shutil.copy(os.path.join(source, "room", "3"), path)
        # Beside the file there is no picture: a local world cannot do without it.
        alone = self.check(path)
        self.assertEqual(alone.returncode, 1)
        self.assertIn(f"{loose}/stone.ppm: Could not open texture", alone.stdout)
        self.assert_accepted(self.check(path, "--textures", os.path.join(source, "di")), path)
        self.assert_accepted(self.check("--textures", os.path.join(source, "di"), path), path)

    def test_a_server_folder_with_pictures_is_read_from_there(self):
        world = os.path.join(self.tmp, "served")
        source = os.path.join(self.data, "worlds", "annex")
        os.makedirs(os.path.join(world, "rooms"))
        shutil.copytree(os.path.join(source, "di"), os.path.join(world, "pictures"))
        path = os.path.join(world, "rooms", "1")
        shutil.copy(os.path.join(source, "room", "1"), path)
        self.assert_accepted(self.check(path), path)

    def test_a_picture_folder_that_is_not_there_is_named(self):
        path = os.path.join(self.data, "worlds", "example", "room", "1")
        missing = os.path.join(self.tmp, "nowhere")
        result = self.check(path, "--textures", missing)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, f"moxzel-tool check: no picture folder {missing}\n")
        for args in ([path, "--textures"], [], [path, path], ["--textures", missing]):
            with self.subTest(args=args):
                result = self.check(*args)
                self.assertEqual(result.returncode, 1)
                self.assertIn("Usage: moxzel-tool check FILE [--textures DIR]", result.stderr)


if __name__ == "__main__":
    e2e_cli.run(sys.modules[__name__])
