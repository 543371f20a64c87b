"""moxzel-server on loopback: logins are checked, the room of a subscription is answered."""
import os
import shutil
import sys
import tempfile
import unittest

import e2e_cli

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "server"))
from server_e2e import (EXIT_1, ROOM_1, Protocol, Server, encoded, make_world,  # noqa: E402
                        server_binary, wait_for)

ARGS = None
PASSWORD = "pass word:@%"  # a space and URL characters: the password is the rest of the line


class LoginTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="moxzel-server-login-")
        self.avatars = make_world(self.tmp, ARGS.tool, accounts=[("alice", PASSWORD)])
        self.server = Server(server_binary(ARGS.tool), self.tmp)

    def tearDown(self):
        status = self.server.stop()
        shutil.rmtree(self.tmp, ignore_errors=True)
        # A clean shutdown on SIGTERM, also under the sanitizers.
        self.assertEqual(status, 0, self.server.log())

    def test_wrong_password_is_refused(self):
        for login in ("connect alice pass", "connect alice " + PASSWORD + "x",
                      "connect mallory " + PASSWORD, "pn 1 4"):
            client = Protocol(self.server.port)
            client.send(login)
            self.assertTrue(client.closed(30), f"{login!r} was not refused")
            self.assertNotIn("pn 1 4", client.lines)
            client.close()
        self.assertNotIn(PASSWORD, self.server.log())

    def test_login_negotiation_and_subscription(self):
        client = Protocol(self.server.port)
        self.assertTrue(client.login("alice", PASSWORD), self.server.log())
        self.assertTrue(client.wait_line(lambda l: l == "oku 1 0"), "no position query")
        client.send("os 1 0")
        room = client.wait_line(lambda l: l.startswith("oc 1 0 0 1 room"))
        self.assertEqual(room, "oc 1 0 0 1 room " + encoded(ROOM_1))
        start = client.lines.index(room)
        exit_line = client.wait_line(lambda l: l.startswith("oc 1 0 0 1 exit"), start=start)
        self.assertEqual(exit_line, "oc 1 0 0 1 exit " + encoded(EXIT_1))
        # Once the client reports the files cached, it is sent the numbers only.
        client.send("or 1", "or 1", "os 1 0")
        count = len(client.lines)
        self.assertTrue(client.wait_line(lambda l: l == "oc 1 0 0 1 room", start=count))
        self.assertTrue(client.wait_line(lambda l: l == "oc 1 0 0 1 exit", start=count))
        client.close()

        self.assertEqual(self.server.stop(), 0, self.server.log())
        self.assertIn("moxzel-server: stopped", self.server.out)
        self.assertNotIn(PASSWORD, self.server.log())


    def test_the_log_tells_a_client_that_left_from_one_that_was_dropped(self):
        client = Protocol(self.server.port)
        self.assertTrue(client.login("alice", PASSWORD), self.server.log())
        client.send("st")
        client.close()
        self.assertTrue(wait_for(lambda: "alice left" in self.server.log(), 30),
                        self.server.log())
        # A line longer than any line may be is a fault of the client's.
        client = Protocol(self.server.port)
        self.assertTrue(client.login("alice", PASSWORD), self.server.log())
        client.send_raw(b"x" * 70000)
        self.assertTrue(client.closed(30))
        client.close()
        self.assertTrue(wait_for(lambda: "alice dropped: it sent a line that is too long"
                                 in self.server.log(), 30), self.server.log())
        self.assertEqual(self.server.log().count("dropped"), 1, self.server.log())


if __name__ == "__main__":
    e2e_cli.run(sys.modules[__name__])
