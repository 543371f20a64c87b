"""moxzel-server on loopback: the mirror serves pictures/ and nothing outside it, no more
than the file for any Range header, and slow peers do not hold up the others."""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import unittest

import e2e_cli

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "server"))
import http.client  # noqa: E402

from server_e2e import Server, make_world, ppm, server_binary, wait_for  # noqa: E402

ARGS = None


class MirrorTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="moxzel-server-mirror-")
        self.world = os.path.join(self.tmp, "plaza")
        make_world(self.world, ARGS.tool, accounts=[("ann", "secret-pw")])
        os.symlink(os.path.join(self.world, "accounts"),
                   os.path.join(self.world, "pictures", "leak.ppm"))
        self.server = Server(server_binary(ARGS.tool), self.world)

    def tearDown(self):
        status = self.server.stop()
        shutil.rmtree(self.tmp, ignore_errors=True)
        # A clean shutdown on SIGTERM, also under the sanitizers.
        self.assertEqual(status, 0, self.server.log())

    def get(self, path, headers=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.server.http_port, timeout=30)
        conn.request("GET", path, headers=headers or {})  # sent as written: no clean-up of ".."
        response = conn.getresponse()
        body = response.read()
        conn.close()
        return response.status, body

    def slow_peer(self, source="127.0.0.2"):
        """A connection from another loopback address that will send its request slowly."""
        peer = socket.create_connection(("127.0.0.1", self.server.http_port), timeout=30,
                                        source_address=(source, 0))
        peer.setblocking(False)
        return peer

    def test_serves_a_picture(self):
        self.assertEqual(self.server.world_name, "plaza")
        status, body = self.get("/plaza/stone.ppm")
        self.assertEqual(status, 200)
        self.assertEqual(body, ppm(120, 120, 120))

    def test_refuses_paths_outside_pictures(self):
        for path in ("/plaza/../accounts", "/plaza/%2e%2e/accounts", "/plaza/..%2faccounts",
                     "/plaza/leak.ppm", "/plaza//etc/passwd", "/plaza/%2fetc%2fpasswd",
                     "/accounts", "/plaza/", "/plaza/missing.ppm", "/../../etc/passwd"):
            status, body = self.get(path)
            self.assertEqual(status, 404, path)
            self.assertNotIn(b"$y$", body, path)

    def test_many_ranges_get_the_file_once(self):
        status, body = self.get("/plaza/stone.ppm", {"Range": "bytes=" + ",".join(["0-0"] * 2000)})
        self.assertEqual(status, 200)
        self.assertEqual(body, ppm(120, 120, 120))

    def test_slow_peers_do_not_hold_up_a_fetch(self):
        # Slow peers at 127.0.0.2 send a request head a byte every tenth of a second, which
        # never ends; a fetch from 127.0.0.1 is answered all the same, with the defaults.
        head = b"GET /plaza/stone.ppm HTTP/1.1\r\nX-Pad: " + b"a" * 100000
        for count in (15, 40):
            peers = [self.slow_peer() for _ in range(count)]
            done = threading.Event()

            def trickle():
                for i in range(len(head)):
                    for peer in peers:
                        try:
                            peer.send(head[i:i + 1])
                        except OSError:
                            pass  # the mirror closed it
                    if done.wait(0.1):
                        return
            sender = threading.Thread(target=trickle)
            sender.start()
            try:
                status, body = self.get("/plaza/stone.ppm")
            finally:
                done.set()
                sender.join()
                for peer in peers:
                    peer.close()
            self.assertEqual((status, body), (200, ppm(120, 120, 120)), count)

    def test_mirror_options(self):
        # A header deadline of its own: a request trickled a byte at a time is cut.
        self.server.stop()
        self.server = Server(server_binary(ARGS.tool), self.world,
                             args=["--mirror-header-timeout", "0.3", "--mirror-workers", "4",
                                   "--mirror-per-address", "2"])
        peer = self.slow_peer()

        def cut():
            try:
                peer.send(b"G")
                return peer.recv(100) == b""
            except BlockingIOError:
                return False
            except OSError:
                return True
        self.assertTrue(wait_for(cut, 30, interval=0.05), self.server.log())
        peer.close()
        self.assertEqual(self.get("/plaza/stone.ppm"), (200, ppm(120, 120, 120)))
        for bad in (["--mirror-workers", "0"], ["--mirror-per-address", "x"],
                    ["--mirror-header-timeout", "0"], ["--mirror-header-timeout", "-1"],
                    ["--mirror-workers"]):
            run = subprocess.run([server_binary(ARGS.tool), self.world, *bad],
                                 capture_output=True, text=True, timeout=30)
            self.assertEqual(run.returncode, 2, bad)
            self.assertIn("--mirror-header-timeout S", run.stderr, bad)


if __name__ == "__main__":
    e2e_cli.run(sys.modules[__name__])
