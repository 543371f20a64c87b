"""moxzel-server on loopback under floods from hostile peers: logins from elsewhere still get
in, and what the server holds for connections that have not logged in stays small.

The floods come from 127.0.0.2 and up, the real logins from 127.0.0.1.
"""
import os
import shutil
import sys
import tempfile
import threading
import time
import unittest

import e2e_cli

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "server"))
from server_e2e import (Protocol, Server, connect_from, make_world, server_binary,  # noqa: E402
                        wait_for)

ARGS = None


def close_quietly(sock):
    try:
        sock.close()
    except OSError:
        pass


class FloodTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="moxzel-server-floods-")
        make_world(self.tmp, ARGS.tool, accounts=[("visitor", "visitor")])
        self.server = None

    def tearDown(self):
        if self.server:
            self.assertEqual(self.server.stop(), 0, self.server.log())
        shutil.rmtree(self.tmp, ignore_errors=True)

    def start(self):
        if self.server:
            self.assertEqual(self.server.stop(), 0, self.server.log())
        self.server = Server(server_binary(ARGS.tool), self.tmp)

    def login_from_elsewhere(self):
        """Seconds a right login from 127.0.0.1 took, or None when it was not let in."""
        began = time.monotonic()
        client = Protocol(self.server.port)
        try:
            if not client.login("visitor", "visitor", timeout=60):
                return None
            return time.monotonic() - began
        finally:
            client.close()

    def test_a_login_flood_from_one_address_leaves_the_others_logging_in(self):
        # Wrong logins, each on a connection closed at once: checks of connections that
        # are gone must not hold up a right login from another address.
        for count in (1500, 3000):
            with self.subTest(count=count):
                self.start()
                sent = []

                def flood():
                    for i in range(count):
                        try:
                            sock = connect_from("127.0.0.2", self.server.port)
                            sock.sendall(f"connect visitor wrong{i}\n".encode())
                            close_quietly(sock)
                        except OSError:
                            pass
                        sent.append(i)
                flooder = threading.Thread(target=flood)
                flooder.start()
                self.assertTrue(wait_for(lambda: len(sent) >= count // 3, 60))
                took = self.login_from_elsewhere()
                flooder.join(120)
                self.assertIsNotNone(took, self.server.log()[-2000:])
                print(f"flood of {count}: a login from elsewhere took {took:.2f} s",
                      file=sys.stderr)

    def test_connections_that_have_not_logged_in_hold_little_memory(self):
        # Each connection sends a wrong login line, then 63 lines of 65,000 bytes while its
        # check waits; four connections to each address, as from a crowd of peers.
        junk = (b"x" * 65000 + b"\n") * 63
        for count in (60, 200):
            with self.subTest(count=count):
                self.start()
                base = self.server.memory_kib()
                socks = []
                for i in range(count):
                    try:
                        sock = connect_from(f"127.0.0.{2 + i // 4}", self.server.port)
                        socks.append(sock)
                        sock.sendall(f"connect visitor wrong{i}\n".encode())
                        sock.settimeout(10)
                        sock.sendall(junk)
                    except OSError:
                        pass  # the server gave up on it
                peak = self.server.memory_kib("VmHWM")
                for sock in socks:
                    close_quietly(sock)
                print(f"{count} connections: {base} KiB before, {peak} KiB at the peak",
                      file=sys.stderr)
                self.assertLess(peak - base, 200 * 1024, self.server.log()[-2000:])
                # What they held goes back once they are gone.
                self.assertTrue(wait_for(lambda: self.server.memory_kib() < base + 32 * 1024,
                                         60), self.server.memory_kib())

    def test_silent_connections_leave_room_for_a_login(self):
        # 1,000 connections that send nothing, from one address or spread over forty.
        for addresses in (1, 40):
            with self.subTest(addresses=addresses):
                self.start()
                socks = []
                for i in range(1000):
                    try:
                        socks.append(connect_from(f"127.0.0.{2 + i % addresses}",
                                                  self.server.port))
                    except OSError:
                        pass
                try:
                    self.assertIsNotNone(self.login_from_elsewhere(),
                                         self.server.log()[-2000:])
                finally:
                    for sock in socks:
                        close_quietly(sock)

    def test_a_connection_that_sends_nothing_goes_before_one_that_is_typing(self):
        self.start()
        silent = Protocol(self.server.port, source="127.0.0.2")
        typing = Protocol(self.server.port, source="127.0.0.3")
        typing.send_raw(b"conn")
        self.assertTrue(silent.closed(60), "a silent connection was kept")
        typing.pump()
        self.assertFalse(typing.eof, "a connection that sent a byte went as early")
        typing.send("ect visitor visitor")
        self.assertTrue(typing.wait_line(lambda l: l == "pn 1 4"), self.server.log())
        silent.close()
        typing.close()

    def test_a_server_out_of_descriptors_turns_further_connections_away(self):
        # With 64 descriptors the server holds some fifty connections; the ones beyond are
        # closed, not left waiting unanswered while the loop spins on them.
        self.server = Server(server_binary(ARGS.tool), self.tmp, files=64,
                             args=("--login-seconds", "600"))
        socks = []
        for i in range(80):
            sock = connect_from(f"127.0.0.{2 + i // 20}", self.server.port)
            sock.sendall(b"c")  # a byte, so that none goes as silent
            sock.setblocking(False)
            socks.append(sock)

        def gone(sock):
            try:
                return sock.recv(1) == b""
            except BlockingIOError:
                return False
            except OSError:
                return True
        try:
            self.assertTrue(wait_for(lambda: sum(gone(s) for s in socks) >= 10, 60),
                            self.server.log()[-2000:])
        finally:
            for sock in socks:
                close_quietly(sock)

        # Once they are gone, a login gets in; one that comes before the server has seen
        # them go is turned away too, and tries again.
        def logged_in():
            client = Protocol(self.server.port)
            try:
                return client.login("visitor", "visitor", timeout=10)
            finally:
                client.close()
        self.assertTrue(wait_for(logged_in, 120), self.server.log()[-2000:])


if __name__ == "__main__":
    e2e_cli.run(sys.modules[__name__])
