"""The real moxzel under Xvfb travels through the example worlds served by two moxzel-servers.

The client starts in the plaza of "example" (moxzel -c example), fetches the textures its
cache lacks from the server's mirror, walks east into the hall, whose west half asks for the
gallery (room 2), on through the gallery into the portal alcove, whose door leads to room 1
of "annex", served by a second server. From there it walks on east through the annex's door
back into the gallery, and on east through the portal into the annex again: each time it
lands beyond the arrival wall, facing the next portal, and never needs to step aside.

Everything runs on a copy of data/ in a temporary directory, with the two world definitions
and the address in the annex's door back rewritten to the ports the servers picked, so
nothing lands in the tree.
"""
import os
import re
import shutil
import sys
import tempfile
import time
import unittest

import e2e_cli

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "server"))
from server_e2e import Server, server_binary  # noqa: E402
from xvfb import Client, Xvfb, wait_for  # noqa: E402

ARGS = None
POSITION = re.compile(
    r"avatar position \(x,y,z\) = \(\s*(-?[\d.]+),\s*(-?[\d.]+),\s*(-?[\d.]+)\)")
FACING = re.compile(r"avatar facing = (-?[\d.]+)")

# From tools/make_example_world.py: the plaza spans x -8..8 around the origin, the west half
# of the hall (asking for room 2) x 8..12, its east half x 12..16, the gallery x 16..32 and
# the portal alcove (the door "away" into the annex) x 32..35, all across y -3..3.
HALL_WEST = (8.0, 12.0)
PORTAL = 32.0
# Where the journeys land: 2 units east of the annex's west wall (x = -8), and 2 units east of
# the gallery's wall "fromannex", a wall of no length at (19, 0).
ANNEX_ARRIVAL = (-6.0, 0.0)
GALLERY_ARRIVAL = (21.0, 0.0)


def rewrite_definition(path, port, http_port, world):
    """Points a world definition at the given server ports."""
    with open(path) as f:
        text = f.read()
    text, ports = re.subn(r"(?m)^port \d+$", f"port {port}", text)
    text, mirrors = re.subn(r"(?m)^url_base_a \S+$",
                            f"url_base_a http://127.0.0.1:{http_port}/{world}", text)
    if (ports, mirrors) != (1, 1):
        raise RuntimeError(f"{path}: expected one port and one url_base_a line")
    with open(path, "w") as f:
        f.write(text)


class TravelTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = Xvfb().start()

    @classmethod
    def tearDownClass(cls):
        cls.x.stop()

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="moxzel-travel-")
        self.data = os.path.join(self.tmp, "data")
        shutil.copytree(os.path.join(ARGS.source, "data"), self.data, symlinks=True)
        self.servers = {}

    def tearDown(self):
        statuses = {name: server.stop() for name, server in self.servers.items()}
        logs = {name: server.log() for name, server in self.servers.items()}
        shutil.rmtree(self.tmp, ignore_errors=True)
        for name, status in statuses.items():
            self.assertEqual(status, 0, logs[name])

    def start_server(self, name, door_back_port=None):
        if door_back_port is not None:
            room = os.path.join(self.data, "worlds", name, "room", "1")
            with open(room) as f:
                text = f.read()
            text, doors = re.subn(r"\[127\.0\.0\.1:11111:", f"[127.0.0.1:{door_back_port}:", text)
            self.assertEqual(doors, 2, "the door back names the example server twice")
            with open(room, "w") as f:
                f.write(text)
        server = Server(server_binary(ARGS.tool), os.path.join(self.data, "worlds", name))
        self.servers[name] = server
        self.assertEqual(server.world_name, name)
        rewrite_definition(os.path.join(self.data, name), server.port, server.http_port, name)
        return server

    def cache(self, server, *path):
        return os.path.join(self.data, "home", f"127.0.0.1_{server.port}", *path)

    # The avatar ---------------------------------------------------------------------------

    def reading(self, moxzel, window):
        """Types x and returns ((x, y, z), facing) from the newest trace lines."""
        before = len(FACING.findall(moxzel.stderr()))
        self.x.press(window, "x")
        found = wait_for(lambda: len(FACING.findall(moxzel.stderr())) > before, 60)
        self.assertTrue(found, "no position line after x\n" + moxzel.stderr()[-2000:])
        text = moxzel.stderr()
        position = tuple(float(v) for v in POSITION.findall(text)[-1])
        return position, float(FACING.findall(text)[-1])

    def settled(self, moxzel, window):
        """The reading once two of them half a second apart agree: the avatar is at rest."""
        last = self.reading(moxzel, window)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            time.sleep(0.5)
            now = self.reading(moxzel, window)
            if now == last:
                return now
            last = now
        self.fail("the avatar never came to rest: " + str(last))

    def walk_east_to(self, moxzel, window, low, high=None, arrived=lambda: False):
        """Taps Up until the avatar rests with x in [low, high], or until arrived() is true.

        A tap this short gives at most a push or two (about 1.7 units each) between two
        readings, so a region a few units deep is not stepped over.
        """
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            if arrived():
                return None
            (x, y, _), facing = self.settled(moxzel, window)
            print(f"at {x:.2f}, {y:.2f} facing {facing:.2f}", file=sys.stderr)
            if arrived():
                return None
            if x >= low:
                if high is not None:
                    self.assertLessEqual(x, high, f"overshot to {x}, {y}")
                return x, y
            self.x.hold(window, "Up", 0.05)
        self.fail(f"the avatar did not get past x = {low}: at {x}, {y} facing {facing}\n"
                  + moxzel.stderr()[-2000:])

    def screenshot(self, name):
        path = os.path.join(tempfile.gettempdir(), f"moxzel-travel-{os.getpid()}-{name}.png")
        self.x.screenshot(path)
        print(f"screenshot: {path}", file=sys.stderr)
        return path

    def landed(self, moxzel, window, world, count, spot):
        """Waits for the count-th entry into world, then for the avatar to rest at spot."""
        entries = lambda: moxzel.stderr().count(f"entering world {world}")  # noqa: E731
        self.assertTrue(wait_for(lambda: entries() >= count, 60),
                        f"{world} was not entered {count} times\n" + moxzel.stderr()[-2000:])
        (x, y, _), facing = self.settled(moxzel, window)
        self.assertLess(abs(x - spot[0]) + abs(y - spot[1]), 0.5,
                        f"in {world} the avatar rests at {x}, {y}, not at {spot}")
        self.assertLess(min(facing, 6.2832 - facing), 0.01, "the avatar does not face east")

    def round_trips(self, moxzel, window, log):
        """Walks east through the annex's door back and the gallery's portal, twice each."""
        self.landed(moxzel, window, "annex", 1, ANNEX_ARRIVAL)
        for trip in (2, 3):
            back = lambda: moxzel.stderr().count("entering world example") >= trip  # noqa
            self.walk_east_to(moxzel, window, 1000, arrived=back)
            self.landed(moxzel, window, "example", trip, GALLERY_ARRIVAL)
            self.screenshot(f"gallery-{trip}")
            away = lambda: moxzel.stderr().count("entering world annex") >= trip  # noqa
            self.walk_east_to(moxzel, window, 1000, arrived=away)
            self.landed(moxzel, window, "annex", trip, ANNEX_ARRIVAL)
            self.screenshot(f"annex-{trip}")

    # The journey --------------------------------------------------------------------------

    def test_plaza_to_gallery_to_annex(self):
        example = self.start_server("example")
        annex = self.start_server("annex", door_back_port=example.port)
        env = self.x.env(MOXZEL_DIR=self.data, MOXZEL_TRACE="stderr")
        with Client(ARGS.moxzel, ["-c", "example"], env) as moxzel:
            log = lambda: (moxzel.stderr()[-3000:] + "\n--- example\n" + example.log()  # noqa
                           + "\n--- annex\n" + annex.log())
            self.assertTrue(wait_for(lambda: "entering world example" in moxzel.stderr(), 60),
                            "the example world was not entered\n" + log())

            # A texture the fresh cache lacks comes from the mirror, whole.
            fetched = re.compile(rf"terminate:http://127\.0\.0\.1:{example.http_port}"
                                 rf"/example/(\S+) status:200")
            self.assertTrue(wait_for(lambda: fetched.search(moxzel.stderr()), 60),
                            "no picture fetched from the mirror\n" + log())
            name = fetched.search(moxzel.stderr()).group(1)
            di = self.cache(example, "di")
            self.assertTrue(wait_for(lambda: os.path.isfile(os.path.join(di, name)), 60),
                            f"{name} not in {di}: {os.listdir(di)}")
            self.assertFalse(os.path.exists(os.path.join(di, name + ".part")))
            # Other pictures may still be on their way; once they are in, no part is left.
            parts = lambda: [f for f in os.listdir(di) if f.endswith(".part")]  # noqa: E731
            self.assertTrue(wait_for(lambda: not parts(), 60), parts())
            self.assertTrue(os.path.isfile(self.cache(example, "room", "1")))
            self.assertFalse(os.path.exists(self.cache(example, "room", "2")),
                             "the gallery was asked for before the avatar left the plaza")

            window = self.x.find_view_window(timeout=60)
            self.assertIsNotNone(window, "no moxzel window appeared\n" + log())
            (x, y, _), facing = self.settled(moxzel, window)
            # Started by name, the avatar is put on the plaza's first start spot.
            self.assertLess(abs(x) + abs(y - 2.0), 1.0, "the avatar is not on the start spot")
            self.assertLess(min(facing, 6.2832 - facing), 0.01, "the avatar does not face east")
            self.screenshot("plaza")

            # Into the west half of the hall: the client asks for the gallery.
            self.walk_east_to(moxzel, window, *HALL_WEST)
            self.assertTrue(wait_for(lambda: os.path.isfile(self.cache(example, "room", "2")),
                                     60), "the gallery did not arrive\n" + log())

            # Through the gallery into the portal alcove: the door leads into the annex.
            entered = lambda: "entering world annex" in moxzel.stderr()  # noqa: E731
            self.walk_east_to(moxzel, window, PORTAL, arrived=entered)
            self.assertTrue(wait_for(entered, 60),
                            "the annex was not entered\n" + log())
            self.assertTrue(wait_for(lambda: os.path.isfile(self.cache(annex, "room", "1")),
                                     60), "the annex's landing is not cached\n" + log())
            self.screenshot("annex")
            self.round_trips(moxzel, window, log)

            self.x.press(window, "q")
            self.assertEqual(moxzel.wait(60), 0, log())
            self.assertEqual(parts(), [])


if __name__ == "__main__":
    e2e_cli.run(sys.modules[__name__])
