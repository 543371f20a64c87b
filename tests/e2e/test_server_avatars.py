"""moxzel-server on loopback: two protocol clients see each other's avatars come, move and go."""
import os
import shutil
import sys
import tempfile
import unittest

import e2e_cli

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "server"))
from server_e2e import Protocol, Server, make_world, server_binary  # noqa: E402

ARGS = None


class AvatarsTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="moxzel-server-avatars-")
        self.avatars = make_world(self.tmp, ARGS.tool, accounts=[("ann", "a"), ("bob", "b")])
        self.server = Server(server_binary(ARGS.tool), self.tmp)

    def tearDown(self):
        status = self.server.stop()
        shutil.rmtree(self.tmp, ignore_errors=True)
        # A clean shutdown on SIGTERM, also under the sanitizers.
        self.assertEqual(status, 0, self.server.log())

    def test_created_moved_and_deleted(self):
        ann_id, bob_id = self.avatars["ann"], self.avatars["bob"]
        ann, bob = Protocol(self.server.port), Protocol(self.server.port)
        self.assertTrue(ann.login("ann", "a"))
        self.assertTrue(ann.wait_line(lambda l: l == "oku 1 0"))
        # Ann answers the position query as the client does, all twelve values, and asks
        # for the room she stands in.
        ann.send("oku 1 0 131072 -65536 0 205887 0 0 0 0 0 0", "os 1 0")
        self.assertTrue(bob.login("bob", "b"))
        bob.send("os 1 0")

        # Each sees the other's avatar made; bob, coming later, learns where ann stands.
        self.assertTrue(ann.wait_line(lambda l: l == f"oc {bob_id} 0 0 1 avatar"), ann.lines)
        self.assertTrue(bob.wait_line(lambda l: l == f"oc {ann_id} 0 0 1 avatar"), bob.lines)
        self.assertTrue(bob.wait_line(
            lambda l: l == f"oku {ann_id} 0 131072 -65536 0 205887 0 0"), bob.lines)

        # Ann walks: her pushes reach bob under her avatar's number, and she is asked
        # where she got to.
        count = len(ann.lines)
        ann.send("oi 1 0 6553 0 0", "ot 1 0 -3276 0 0")
        self.assertTrue(bob.wait_line(lambda l: l == f"oi {ann_id} 0 6553 0 0"), bob.lines)
        self.assertTrue(bob.wait_line(lambda l: l == f"ot {ann_id} 0 -3276 0 0"), bob.lines)
        self.assertTrue(ann.wait_line(lambda l: l == "oku 1 0", start=count), ann.lines)
        ann.send("oku 1 0 196608 -65536 0 0 0 0 0 0 0 0")
        self.assertTrue(bob.wait_line(lambda l: l == f"oku {ann_id} 0 196608 -65536 0 0 0 0"),
                        bob.lines)
        # Bob's own lines never come back to him as another avatar's.
        bob.send("oi 1 0 1 1 1")
        self.assertTrue(ann.wait_line(lambda l: l == f"oi {bob_id} 0 1 1 1"), ann.lines)
        self.assertFalse([l for l in bob.lines if l.startswith(f"oi {bob_id} ")])

        # Ann quits as the client does: final report, "st", and her end closed.
        ann.send("oku 1 0 196608 0 0 0 0 0 0 0 0 0", "st")
        ann.close()
        self.assertTrue(bob.wait_line(lambda l: l == f"od {ann_id}"), bob.lines)
        self.assertEqual([l for l in bob.lines if l.startswith("od ")], [f"od {ann_id}"])
        bob.close()


if __name__ == "__main__":
    e2e_cli.run(sys.modules[__name__])
