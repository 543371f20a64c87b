"""moxzel-server serves the example remote world of data/worlds/example as it stands."""
import os
import shutil
import sys
import tempfile
import unittest

import e2e_cli

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "server"))
from server_e2e import Protocol, Server, encoded, server_binary  # noqa: E402

ARGS = None


def read(path, mode="r"):
    with open(path, mode) as f:
        return f.read()


class ExampleWorldTest(unittest.TestCase):
    def setUp(self):
        self.source = os.path.join(ARGS.source, "data", "worlds", "example")
        if not os.path.isdir(self.source):
            self.skipTest("no example world in this tree")
        # A copy, so that the account stays out of the source tree.
        self.tmp = tempfile.mkdtemp(prefix="moxzel-server-example-")
        self.world = os.path.join(self.tmp, "example")
        shutil.copytree(self.source, self.world, symlinks=True)
        definition = read(os.path.join(ARGS.source, "data", "example"))
        self.login = {k: v for k, v in (line.split(None, 1) for line in definition.splitlines()
                                        if line and not line.startswith(";") and " " in line)}
        self.login = {k: v.strip() for k, v in self.login.items()}
        make_world_accounts(self.world, ARGS.tool, self.login["character"],
                            self.login["password"])
        self.server = Server(server_binary(ARGS.tool), self.world)

    def tearDown(self):
        status = self.server.stop()
        shutil.rmtree(self.tmp, ignore_errors=True)
        self.assertEqual(status, 0, self.server.log())

    def test_rooms_come_with_the_exits_of_links(self):
        links = {}
        for line in read(os.path.join(self.source, "links")).splitlines():
            if line and not line.startswith(";"):
                numbers = [int(w) for w in line.split()]
                links[numbers[0]] = numbers[1:]
        client = Protocol(self.server.port)
        self.assertTrue(client.login(self.login["character"], self.login["password"]),
                        self.server.log())
        confirmed = set()

        def description(kind, number):
            line = f"oc {number} 0 0 1 {kind}"
            if (kind, number) in confirmed:
                return line  # the client holds it: the number only
            return line + " " + encoded(read(os.path.join(self.source, kind, str(number))))
        for room, exits in sorted(links.items()):
            start = len(client.lines)
            client.send(f"os {room} 0")
            expected = [description("room", room)] + [description("exit", e) for e in exits]
            confirmed |= {("room", room)} | {("exit", e) for e in exits}
            self.assertTrue(client.wait_line(lambda l: l == expected[-1], start=start),
                            client.lines[start:])
            got = [l for l in client.lines[start:] if l.startswith("oc ")]
            self.assertEqual(got[:len(expected)], expected)
            # Confirmed as the client does, so that later rounds send numbers only.
            client.send(*[f"or {l.split()[1]}" for l in expected])
        client.close()

    def test_the_mirror_serves_the_definitions_base(self):
        import http.client
        base = self.login["url_base_a"]
        self.assertTrue(base.endswith("/" + self.server.world_name), base)
        picture = sorted(os.listdir(os.path.join(self.source, "di")))[0]
        conn = http.client.HTTPConnection("127.0.0.1", self.server.http_port, timeout=30)
        conn.request("GET", f"/{self.server.world_name}/{picture}")
        response = conn.getresponse()
        self.assertEqual(response.status, 200)
        self.assertEqual(response.read(), read(os.path.join(self.source, "di", picture), "rb"))
        conn.close()


def make_world_accounts(world, tool, name, password):
    import subprocess
    subprocess.run([tool, "add-account", world, name], input=password + "\n", text=True,
                   capture_output=True, timeout=60, check=True)


if __name__ == "__main__":
    e2e_cli.run(sys.modules[__name__])
