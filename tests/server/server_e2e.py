"""moxzel-server for the end-to-end tests: a small world in a temporary directory, the server
on free loopback ports, and scripted protocol clients on plain sockets.

Every process is started here and ended here by its own pid; nothing is looked up by name.
"""
import os
import re
import resource
import signal
import socket
import subprocess
import threading
import time


def wait_for(condition, timeout, interval=0.02):
    """Polls condition() until it returns something true; returns it, or None on timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            return None
        time.sleep(interval)


# Two rooms side by side joined by exit 1; line breaks as in any world file.
ROOM_1 = """texture stone stone.ppm
; room 1: a square west of x = 8
vertex -8 -8
vertex 8 -8
namedvertex r1_e1 8 8
vertex -8 8
namedregion one 0 10 stone stone
exitwall 1 2 stone [0] [1:hall] 1 1 0 0
wall 2 3 stone 0 0 1 1 0 0
wall 3 0 stone 0 0 1 1 0 0
wall 0 1 stone 0 0 1 1 0 0
"""
EXIT_1 = """texture stone stone.ppm
vertex 8 -8
namedregion hall 0 10 stone stone 2
exit [1:r1_e1] [0] stone 0 0 1 1 0 0
"""
ROOM_2 = """texture stone stone.ppm
vertex 8 -8
vertex 24 -8
vertex 24 8
vertex 8 8
region 0 10 stone stone
wall 0 1 stone 0 0 1 1 0 0
"""


def ppm(r, g, b):
    """A 4 x 4 one-colour PPM picture."""
    return b"P6\n4 4\n255\n" + bytes([r, g, b]) * 16


def encoded(text):
    """A file as the server sends it in an "oc" line."""
    return text.lstrip("\n").replace("\\", "\\\\").replace("\n", "|")


def make_world(root, tool, accounts=(), robots=()):
    """World files under root; accounts as (name, password), robots as robots-file lines."""
    for sub in ("rooms", "exits", "objects", "pictures"):
        os.makedirs(os.path.join(root, sub), exist_ok=True)
    for path, text in (("rooms/1", ROOM_1), ("rooms/2", ROOM_2), ("exits/1", EXIT_1),
                       ("objects/500", "0 robot.ppm\n")):
        with open(os.path.join(root, path), "w") as f:
            f.write(text)
    with open(os.path.join(root, "pictures", "stone.ppm"), "wb") as f:
        f.write(ppm(120, 120, 120))
    with open(os.path.join(root, "robots"), "w") as f:
        f.write("# NUMBER ROOM X Y RADIUS SPEED\n")
        for line in robots:
            f.write(line + "\n")
    avatars = {}
    for name, password in accounts:
        out = subprocess.run([tool, "add-account", root, name], input=password + "\n",
                             capture_output=True, text=True, timeout=60, check=True).stdout
        avatars[name] = int(out.split()[-1])
    return avatars


def server_binary(tool):
    """moxzel-server, built beside the tool: TOOL_DIR/server/moxzel-server."""
    return os.path.join(os.path.dirname(os.path.abspath(tool)), "server", "moxzel-server")


class Server:
    """moxzel-server WORLD --port 0 --http-port 0 [ARGS], its chosen ports read from its
    output; files, when given, is the most descriptors it may hold."""

    def __init__(self, binary, world, timeout=30, args=(), files=None):
        def limit_files():
            resource.setrlimit(resource.RLIMIT_NOFILE, (files, files))
        self.proc = subprocess.Popen([binary, world, "--port", "0", "--http-port", "0", *args],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                     preexec_fn=limit_files if files else None)
        self.out, self.err = [], []
        self.drains = [threading.Thread(target=self._drain, args=(stream, lines), daemon=True)
                       for stream, lines in ((self.proc.stdout, self.out),
                                             (self.proc.stderr, self.err))]
        for t in self.drains:
            t.start()
        found = wait_for(lambda: self._ports(), timeout)
        if not found:
            self.stop()
            raise RuntimeError("moxzel-server did not start:\n" + self.log())
        self.port, self.http_port, self.world_name = found

    @staticmethod
    def _drain(stream, lines):
        for line in stream:
            lines.append(line.rstrip("\n"))

    def _ports(self):
        text = "\n".join(self.out)
        proto = re.search(r"graphics protocol on [0-9.]+:(\d+)", text)
        mirror = re.search(r"mirror on http://[0-9.]+:(\d+)/(\S+)", text)
        if proto and mirror:
            return int(proto.group(1)), int(mirror.group(1)), mirror.group(2)
        return None

    def log(self):
        return "\n".join(self.out + self.err)

    def memory_kib(self, field="VmRSS"):
        """A size from /proc/PID/status in KiB: VmRSS now, VmHWM the peak."""
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
        return 0

    def stop(self, timeout=30):
        """SIGTERM and the exit status; SIGKILL only if it does not end."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(timeout=timeout)
        for t in self.drains:
            t.join(timeout)
        for stream in (self.proc.stdout, self.proc.stderr):
            if not stream.closed:
                stream.close()
        return self.proc.returncode


def connect_from(source, port, timeout=30):
    """A blocking socket to the server from loopback address source."""
    return socket.create_connection(("127.0.0.1", port), timeout=timeout,
                                    source_address=(source, 0))


class Protocol:
    """A scripted client of the graphics protocol: sends lines, collects what comes back."""

    def __init__(self, port, source="127.0.0.1"):
        self.sock = connect_from(source, port)
        self.sock.setblocking(False)
        self.lines = []
        self.partial = b""
        self.eof = False

    def send(self, *lines):
        self.send_raw("".join(line + "\n" for line in lines).encode())

    def send_raw(self, data):
        self.sock.setblocking(True)
        self.sock.sendall(data)
        self.sock.setblocking(False)

    def pump(self):
        """Takes what has arrived, without waiting."""
        while not self.eof:
            try:
                data = self.sock.recv(1 << 16)
            except BlockingIOError:
                return
            except (ConnectionResetError, BrokenPipeError):
                data = b""
            if not data:
                self.eof = True
                return
            self.partial += data
            *complete, self.partial = self.partial.split(b"\n")
            self.lines += [c.decode("latin-1").rstrip("\r") for c in complete]

    def wait_line(self, predicate, timeout=30, start=0):
        """The first line from index start on that satisfies predicate, waiting for it."""
        def look():
            self.pump()
            for line in self.lines[start:]:
                if predicate(line):
                    return line
            return None
        return wait_for(look, timeout)

    def closed(self, timeout=30):
        return wait_for(lambda: (self.pump(), self.eof)[1], timeout)

    def login(self, name, password, timeout=30):
        """Logs in and agrees on the protocol as the client does; True when agreed."""
        self.send(f"connect {name} {password}")
        if not self.wait_line(lambda l: l == "pn 1 4", timeout):
            return False
        self.send("pn 1 4")
        return True

    def close(self):
        self.sock.close()
