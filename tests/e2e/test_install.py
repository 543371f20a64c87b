"""`cmake --install` into a private prefix, then the installed client under Xvfb: it makes the
user's own installation directory from the shipped one and never writes into the prefix."""
import os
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


def tree(root):
    """Every file and folder under root with its size and modification time."""
    found = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            found[os.path.relpath(path, root)] = (st.st_size, st.st_mtime_ns)
    return found


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="moxzel-install-")
        cls.prefix = os.path.join(cls.tmp, "prefix")
        build = os.path.dirname(os.path.abspath(ARGS.moxzel))
        r = subprocess.run(["cmake", "--install", build, "--prefix", cls.prefix],
                           capture_output=True, text=True, timeout=300)
        if r.returncode != 0:
            raise RuntimeError("cmake --install failed:\n" + r.stdout + r.stderr)
        cls.x = Xvfb().start()

    @classmethod
    def tearDownClass(cls):
        cls.x.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.prefix, *parts)

    def test_the_layout_of_the_prefix(self):
        for program in ("moxzel", "moxzel-tool", "moxzel-server"):
            self.assertTrue(os.access(self.path("bin", program), os.X_OK), program)
        shipped = self.path("share", "moxzel")
        for name in (".moxzelrc", "home/home", "home/default_avatar", "worlds/example"):
            self.assertTrue(os.path.exists(os.path.join(shipped, name)), name)
        # What clients run on data/ leave there is not shipped.
        self.assertFalse([n for n in os.listdir(os.path.join(shipped, "home"))
                          if n == "wwwlib.log" or re.match(r".+_\d+$", n)])
        with open(self.path("share", "applications", "moxzel.desktop")) as f:
            entry = f.read()
        self.assertIn("[Desktop Entry]", entry)
        self.assertIn("Exec=moxzel\n", entry)
        self.assertIn("Icon=moxzel\n", entry)
        icon = self.path("share", "icons", "hicolor", "128x128", "apps", "moxzel.png")
        size = subprocess.run(["identify", "-format", "%m %w %h", icon], capture_output=True,
                              text=True, timeout=60)
        self.assertEqual(size.stdout, "PNG 128 128", size.stderr)

    def run_installed(self, env, user_dir):
        before = tree(self.path("share"))
        with Client(self.path("bin", "moxzel"), [], env) as moxzel:
            window = self.x.find_window("^moxzel$", timeout=60)
            self.assertIsNotNone(window, moxzel.stderr())
            self.assertTrue(wait_for(lambda: "fps = " in moxzel.stderr(), 60),
                            moxzel.stderr()[-3000:])
            self.x.press(window, "F12")
            self.assertTrue(wait_for(lambda: "Screenshot written to " + user_dir
                                     in moxzel.stderr(), 60), moxzel.stderr()[-3000:])
            self.x.press(window, "q")
            self.assertEqual(moxzel.wait(60), 0, moxzel.stderr()[-3000:])
            self.assertIn("Made your installation directory " + user_dir, moxzel.stderr())
        self.assertEqual(tree(self.path("share")), before, "the client wrote into share/")
        for name in (".moxzelrc", "home/home", "worlds/example/links"):
            self.assertTrue(os.path.exists(os.path.join(user_dir, name)), name)
        self.assertTrue(os.listdir(os.path.join(user_dir, "home", "screenshots")))

    def env(self, home, **extra):
        env = self.x.env(HOME=home, MOXZEL_TRACE="stderr", **extra)
        for name in ("MOXZEL_DIR", "XDG_DATA_HOME"):
            if name not in extra:
                env.pop(name, None)
        return env

    def test_the_installed_client_copies_into_the_users_data_home(self):
        home = os.path.join(self.tmp, "home-default")
        os.makedirs(home)
        self.run_installed(self.env(home), os.path.join(home, ".local", "share", "moxzel"))

    def test_xdg_data_home_is_honoured(self):
        home = os.path.join(self.tmp, "home-xdg")
        xdg = os.path.join(self.tmp, "xdg-data")
        os.makedirs(home)
        self.run_installed(self.env(home, XDG_DATA_HOME=xdg), os.path.join(xdg, "moxzel"))
        self.assertFalse(os.path.exists(os.path.join(home, ".local")))


if __name__ == "__main__":
    e2e_cli.run(sys.modules[__name__])
