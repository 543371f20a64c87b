"""moxzel-server on loopback: the mirror serves pictures/ and nothing outside it."""
import os
import shutil
import sys
import tempfile
import unittest

import e2e_cli

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "server"))
import http.client  # noqa: E402

from server_e2e import Server, make_world, ppm, server_binary  # noqa: E402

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

    def get(self, path):
        conn = http.client.HTTPConnection("127.0.0.1", self.server.http_port, timeout=30)
        conn.request("GET", path)  # sent as written: no client-side clean-up of ".."
        response = conn.getresponse()
        body = response.read()
        conn.close()
        return response.status, body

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


if __name__ == "__main__":
    e2e_cli.run(sys.modules[__name__])
