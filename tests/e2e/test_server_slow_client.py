"""moxzel-server on loopback: a client that never reads is dropped, the others go on."""
import os
import shutil
import sys
import tempfile
import unittest

import e2e_cli

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "server"))
from server_e2e import Protocol, Server, make_world, server_binary, wait_for  # noqa: E402

ARGS = None


class SlowClientTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="moxzel-server-slow-")
        self.avatars = make_world(self.tmp, ARGS.tool, accounts=[("ann", "a"), ("sid", "s")],
                                  robots=["500 1 0 0 4 2"])
        self.server = Server(server_binary(ARGS.tool), self.tmp)

    def tearDown(self):
        status = self.server.stop()
        shutil.rmtree(self.tmp, ignore_errors=True)
        # A clean shutdown on SIGTERM, also under the sanitizers.
        self.assertEqual(status, 0, self.server.log())

    def test_a_client_that_never_reads_is_dropped(self):
        ann, sid = Protocol(self.server.port), Protocol(self.server.port)
        self.assertTrue(ann.login("ann", "a"))
        ann.send("os 1 0")
        self.assertTrue(ann.wait_line(lambda l: l.startswith("oku 500 ")), ann.lines)
        self.assertTrue(sid.login("sid", "s"))
        sid.send("os 1 0")
        self.assertTrue(ann.wait_line(lambda l: l == f"oc {self.avatars['sid']} 0 0 1 avatar"))

        # Sid asks for room 1 over and over and never reads a byte of the answers: the
        # socket buffers fill, then the server's queue for sid, and sid is dropped.
        request = b"os 1 0\n" * 2000
        sent = 0
        sid.sock.setblocking(False)

        def flood():
            nonlocal sent
            try:
                sent += sid.sock.send(request)
            except (BlockingIOError, ConnectionResetError, BrokenPipeError):
                pass
            return f"od {self.avatars['sid']}" in (ann.pump() or ann.lines)
        self.assertTrue(wait_for(flood, 120), self.server.log())
        self.assertTrue(wait_for(lambda: "output queue is full" in self.server.log(), 30),
                        self.server.log())

        # Ann still hears of the robot and is answered.
        count = len(ann.lines)
        self.assertTrue(ann.wait_line(lambda l: l.startswith("oku 500 "), 30, start=count),
                        ann.lines[-5:])
        ann.send("os 2 0")
        self.assertTrue(ann.wait_line(lambda l: l.startswith("oc 2 0 0 1 room"), 30,
                                      start=count))
        ann.close()
        sid.close()


if __name__ == "__main__":
    e2e_cli.run(sys.modules[__name__])
