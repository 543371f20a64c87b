#!/usr/bin/env python3
"""Soak: the real moxzel client stays connected to a moxzel-server with robots and other users
for minutes, walking on a script, while its memory, frame rate and view of the world are
sampled.

The measured client reaches the server through a tap on loopback that relays every byte and
watches the lines go by. At each minute the tap asks the client, in the server's own words
("oku N 0"), where every robot and every other avatar is; the client answers only for objects
it holds, so the answers show what it still sees. The answers are not passed on.

Python standard library only. Every process is started here and ended here by its own pid.
"""
import argparse
import math
import os
import re
import select
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from xvfb import Xvfb, end_process, wait_for  # noqa: E402

FIRST_ROBOT = 500
POSITION = re.compile(r"avatar position \(x,y,z\) = \(\s*(-?[\d.]+),\s*(-?[\d.]+),\s*(-?[\d.]+)\)")
FACING = re.compile(r"avatar facing = (-?[\d.]+)")
FPS = re.compile(r"^fps = ([\d.]+)$", re.M)
# Lines that mean something went wrong, in any client's trace or the server's output.
FAULTS = re.compile(
    r"AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|ThreadSanitizer|runtime error:"
    r"|[Ll]ost the connection|Warning in file|There is a problem|Couldn't locate|Couldn't load"
    r"|Couldn't create|Couldn't write|Can't |Line too long|not enough memory|[Ff]atal"
    r"|dropped:|warning:|Segmentation|Aborted|status:(?!200\b)\d+")
# The client's own avatar (object 1) never has a description in the cache: it is drawn with
# the default looks, and says so.
OWN_AVATAR = re.compile(r"Couldn't load object \S*/obj/1\.$")


def is_fault(line):
    return bool(FAULTS.search(line)) and not OWN_AVATAR.search(line.strip())


def log(text):
    print(text, flush=True)


# Processes -----------------------------------------------------------------------------------

class Tail:
    """Reads a growing file from where the previous read stopped, whole lines only."""

    def __init__(self, path):
        self.path, self.offset = path, 0

    def read(self):
        with open(self.path, "rb") as f:
            f.seek(self.offset)
            data = f.read()
        cut = data.rfind(b"\n") + 1
        self.offset += cut
        return data[:cut].decode(errors="replace")


class Logged:
    """A process whose standard error (and output) goes to a file that can be read while it
    runs."""

    def __init__(self, name, argv, env, path):
        self.name, self.path = name, path
        self.file = open(path, "wb")
        self.proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=self.file,
                                     stderr=subprocess.STDOUT)
        self.tail = Tail(path)

    @property
    def pid(self):
        return self.proc.pid

    def text(self):
        with open(self.path, "rb") as f:
            return f.read().decode(errors="replace")

    def new_text(self):
        """The whole lines it wrote since the last call."""
        return self.tail.read()

    def wait(self, timeout):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        end_process(self.proc, grace=10)
        self.file.close()


def resident_kib(pid):
    """VmRSS of a process in KiB, or None once it is gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        return None
    return None


class WorldServer:
    """moxzel-server on free loopback ports, its output kept with the time of each line."""

    def __init__(self, binary, world, timeout=60):
        self.proc = subprocess.Popen([binary, world, "--port", "0", "--http-port", "0"],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True)
        self.lines = []  # (monotonic time, line)
        self.drain = threading.Thread(target=self._drain, daemon=True)
        self.drain.start()
        found = wait_for(self._ports, timeout)
        if not found:
            self.stop()
            raise RuntimeError("moxzel-server did not start:\n" + self.log())
        self.port, self.http_port, self.world_name = found

    def _drain(self):
        for line in self.proc.stdout:
            self.lines.append((time.monotonic(), line.rstrip("\n")))

    def _ports(self):
        text = self.log()
        proto = re.search(r"graphics protocol on [0-9.]+:(\d+)", text)
        mirror = re.search(r"mirror on http://[0-9.]+:(\d+)/(\S+)", text)
        if proto and mirror:
            return int(proto.group(1)), int(mirror.group(1)), mirror.group(2)
        return None

    def log(self):
        return "\n".join(line for _, line in list(self.lines))

    def stop(self):
        end_process(self.proc, grace=30)
        self.drain.join(30)
        self.proc.stdout.close()
        return self.proc.returncode


# The tap between the measured client and the server ------------------------------------------

class Tap(threading.Thread):
    """Relays one client connection to the server line by line and watches both directions."""

    def __init__(self, server_port):
        super().__init__(daemon=True)
        self.server_port = server_port
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.lock = threading.Lock()
        self.wake_r, self.wake_w = socket.socketpair()
        self.stopping = False
        self.connections = 0
        self.closed = None  # who closed the relayed connection first, and when
        self.introduced = {}  # object -> times the server made it ("oc N ... robot|avatar")
        self.deleted = {}  # object -> times the server deleted it ("od N")
        self.updates = {}  # object -> position lines ("oku N ...") from the server
        self.lines_in = 0
        self.bytes_in = 0
        self.inject = []
        self.answers = {}  # object -> the client's answer to the latest probe

    def probe(self, numbers, timeout=20):
        """Asks the client where each object is; the set of objects it answered for."""
        numbers = set(numbers)
        with self.lock:
            for n in numbers:
                self.answers.pop(n, None)
            self.inject += [f"oku {n} 0\n".encode() for n in sorted(numbers)]
        self.wake_w.send(b"!")
        wait_for(lambda: numbers <= set(self.answers), timeout, interval=0.05)
        with self.lock:
            return numbers & set(self.answers)

    def stop(self):
        self.stopping = True
        self.wake_w.send(b"!")
        self.join(30)

    def _watch_server_line(self, line):
        words = line.split()
        if len(words) < 2 or not words[1].isdigit():
            return
        n = int(words[1])
        if words[0] == "oc" and len(words) >= 6 and words[5] in ("robot", "avatar"):
            self.introduced[n] = self.introduced.get(n, 0) + 1
        elif words[0] == "od":
            self.deleted[n] = self.deleted.get(n, 0) + 1
        elif words[0] == "oku" and len(words) > 3:
            self.updates[n] = self.updates.get(n, 0) + 1

    def _probe_answer(self, line):
        words = line.split()
        if len(words) > 3 and words[0] == "oku" and words[1].isdigit() and words[1] != "1":
            self.answers[int(words[1])] = words[2:]
            return True
        return False

    def run(self):
        while not self.stopping:
            ready, _, _ = select.select([self.listener, self.wake_r], [], [], 1)
            if self.wake_r in ready:
                self.wake_r.recv(64)
            if self.listener in ready:
                client, _ = self.listener.accept()
                self.connections += 1
                try:
                    self._relay(client)
                finally:
                    client.close()
        self.listener.close()

    def _relay(self, client):
        server = socket.create_connection(("127.0.0.1", self.server_port), timeout=30)
        for s in (client, server):
            s.setblocking(False)
        from_client, from_server = b"", b""
        to_client, to_server = b"", b""
        try:
            while not self.stopping:
                with self.lock:
                    for line in self.inject:
                        to_client += line
                    self.inject = []
                wants_write = [s for s, out in ((client, to_client), (server, to_server)) if out]
                readable, writable, _ = select.select([client, server, self.wake_r],
                                                      wants_write, [], 1)
                if self.wake_r in readable:
                    self.wake_r.recv(64)
                for s in readable:
                    if s is self.wake_r:
                        continue
                    try:
                        data = s.recv(1 << 16)
                    except (BlockingIOError, InterruptedError):
                        continue
                    except OSError:
                        data = b""
                    if not data:
                        self.closed = ("client" if s is client else "server", time.monotonic())
                        if s is client and to_server:
                            # The client's last lines (its goodbye) often come just before
                            # its close: they still go to the server.
                            server.settimeout(30)
                            try:
                                server.sendall(to_server)
                            except OSError:
                                pass
                        return
                    if s is server:
                        self.bytes_in += len(data)
                        from_server += data
                        *lines, from_server = from_server.split(b"\n")
                        with self.lock:
                            for raw in lines:
                                self.lines_in += 1
                                self._watch_server_line(raw.decode("latin-1"))
                                to_client += raw + b"\n"
                    else:
                        from_client += data
                        *lines, from_client = from_client.split(b"\n")
                        with self.lock:
                            for raw in lines:
                                if not self._probe_answer(raw.decode("latin-1")):
                                    to_server += raw + b"\n"
                for s in writable:
                    out = to_client if s is client else to_server
                    try:
                        sent = s.send(out)
                    except (BlockingIOError, InterruptedError):
                        continue
                    except OSError:
                        self.closed = ("client" if s is client else "server", time.monotonic())
                        return
                    if s is client:
                        to_client = to_client[sent:]
                    else:
                        to_server = to_server[sent:]
        finally:
            server.close()


# Users that speak the protocol themselves ----------------------------------------------------

class Walkers(threading.Thread):
    """Protocol clients that log in, take room 1 and walk circles: they push their avatars and
    answer the server's position queries with a point moving round a circle."""

    def __init__(self, port, accounts, centre=(-4.5, 0.0), radius=1.5):
        super().__init__(daemon=True)
        self.port, self.accounts = port, accounts
        self.centre, self.radius = centre, radius
        self.stopping = False
        self.error = None
        self.queries = 0
        self.logged_in = 0

    @staticmethod
    def fixed(v):
        return int(round(v * 65536))

    def where(self, i, now):
        angle = now * 0.5 + i * 2 * math.pi / max(1, len(self.accounts))
        x = self.centre[0] + self.radius * math.cos(angle)
        y = self.centre[1] + self.radius * math.sin(angle)
        return x, y, (angle + math.pi / 2) % (2 * math.pi)

    def run(self):
        socks = []
        try:
            for name, password in self.accounts:
                s = socket.create_connection(("127.0.0.1", self.port), timeout=30)
                s.sendall(f"connect {name} {password}\n".encode())
                socks.append(s)
            pending = [b""] * len(socks)
            agreed = [False] * len(socks)
            next_push = time.monotonic()
            while not self.stopping:
                readable, _, _ = select.select(socks, [], [], 0.1)
                for s in readable:
                    i = socks.index(s)
                    data = s.recv(1 << 16)
                    if not data:
                        raise RuntimeError(f"walker {self.accounts[i][0]}: the server closed")
                    pending[i] += data
                    *lines, pending[i] = pending[i].split(b"\n")
                    for line in lines:
                        words = line.decode("latin-1").split()
                        if words == ["pn", "1", "4"] and not agreed[i]:
                            agreed[i] = True
                            self.logged_in += 1
                            s.sendall(b"pn 1 4\nos 1 0\n")
                        elif words == ["oku", "1", "0"]:
                            self.queries += 1
                            x, y, f = self.where(i, time.monotonic())
                            s.sendall(f"oku 1 0 {self.fixed(x)} {self.fixed(y)} 0 {self.fixed(f)}"
                                      f" 0 0 0 0 0 0\n".encode())
                now = time.monotonic()
                if now >= next_push:
                    next_push = now + 0.25
                    for i, s in enumerate(socks):
                        if agreed[i]:
                            _, _, f = self.where(i, now)
                            fx, fy = 0.1 * math.cos(f), 0.1 * math.sin(f)
                            s.sendall(f"oi 1 0 {self.fixed(fx)} {self.fixed(fy)} 0\n".encode())
            # Leave as the client does, and read to the end so that nothing is reset.
            for s in socks:
                s.sendall(b"st\n")
                s.shutdown(socket.SHUT_WR)
            for s in socks:
                s.settimeout(30)
                while s.recv(1 << 16):
                    pass
        except Exception as e:  # reported by the soak, which fails on it
            self.error = repr(e)
        finally:
            for s in socks:
                s.close()


# The world and the users' installations ------------------------------------------------------

def robot_lines(count):
    """Robots in two bands along the plaza's north and south walls (room 1, walls at +-8),
    each wandering a disc of radius 1 inside it. The middle is left to the users: the client
    stops an avatar 2 units short of any object in its way."""
    lines = []
    north = (count + 1) // 2
    for i in range(count):
        band, k = (0, i) if i < north else (1, i - north)
        n = north if band == 0 else count - north
        x = -6.5 + 13 * (k + 0.5) / n
        y = 5.75 if band == 0 else -5.75
        lines.append(f"{FIRST_ROBOT + i} 1 {x:.2f} {y:.2f} 1 {1 + (i % 3) * 0.5}")
    return lines


def make_world(source, root, tool, robots, accounts):
    """The example world copied to root, with robots and the soak's accounts added."""
    shutil.copytree(os.path.join(source, "data", "worlds", "example"), root)
    objects = os.path.join(root, "obj")
    os.makedirs(objects, exist_ok=True)
    # The example world's pictures, so that the client fetches them from the mirror.
    looks = ["gate.ppm", "hedge.ppm", "portal.ppm", "stone.ppm"]
    for i in range(robots):
        with open(os.path.join(objects, str(FIRST_ROBOT + i)), "w") as f:
            for face in range(8):
                f.write(f"{face} {looks[(i + face // 2) % len(looks)]}\n")
    with open(os.path.join(root, "robots"), "w") as f:
        f.write("# NUMBER ROOM X Y RADIUS SPEED\n")
        f.writelines(line + "\n" for line in robot_lines(robots))
    for face in range(8):
        shutil.copy(os.path.join(source, "data", "home", f"avatar_{face}.ppm"),
                    os.path.join(root, "di"))
    avatars = {}
    for name, password in accounts:
        out = subprocess.run([tool, "add-account", root, name], input=password + "\n",
                             capture_output=True, text=True, timeout=120, check=True).stdout
        avatars[name] = int(out.split()[-1])
        with open(os.path.join(objects, str(avatars[name])), "w") as f:
            f.writelines(f"{face} avatar_{face}.ppm\n" for face in range(8))
    return avatars


def installation(source, root, name, password, server):
    """A copy of data/ for one user, whose configuration names the served world only."""
    shutil.copytree(os.path.join(source, "data"), root,
                    ignore=shutil.ignore_patterns("worlds", "127.0.0.1_*", "wwwlib.log"))
    with open(os.path.join(root, ".moxzelrc"), "w") as f:
        f.write("addworld soak\n")
    port = server[0]
    with open(os.path.join(root, "soak"), "w") as f:
        f.write(f"host 127.0.0.1\nport {port}\ncharacter {name}\npassword {password}\n"
                f"url_base_a http://127.0.0.1:{server[1]}/{server[2]}\n")
    return root


# The walk ------------------------------------------------------------------------------------

class Walk(threading.Thread):
    """Walks the measured client on a script: short legs of Up with turns Left and Right
    between, from a repeating pattern. The x command reads the avatar's place before each leg;
    once it has strayed from the east of the plaza's middle the next turn faces it back, so
    that it never reaches the door home in the west alcove. A held Up covers some 17 units a
    second, the whole plaza in one, hence the short legs."""

    LEG = 0.15
    PATTERN = [("Up", LEG), ("Left", 0.4), ("Up", LEG), ("Right", 0.7), ("Up", LEG),
               ("Left", 0.25)]
    CENTRE = (2.5, 0.0)
    SAFE = 2.0  # distance from the centre beyond which it turns back

    def __init__(self, x, window, client):
        super().__init__(daemon=True)
        self.x, self.window, self.client = x, window, client
        self.stopping = False
        self.positions = []  # (time, x, y, z, facing)
        self.legs = 0
        self.turn_rate = None  # radians per second of a held turn key, learnt while walking
        self.error = None
        self.trace = Tail(client.path)

    def position(self):
        """Types x and reads the position lines it brings."""
        self.trace.read()
        self.x.xdotool("key", "x")
        text = ""

        def facing_line():
            nonlocal text
            text += self.trace.read()
            return FACING.search(text)
        facing = wait_for(facing_line, 30, 0.05)
        p = POSITION.findall(text)
        if not facing or not p:
            raise RuntimeError("no position lines after x")
        entry = (time.monotonic(), float(p[-1][0]), float(p[-1][1]), float(p[-1][2]),
                 float(facing.group(1)))
        self.positions.append(entry)
        return entry

    def hold(self, key, seconds):
        self.x.xdotool("keydown", key)
        time.sleep(seconds)
        self.x.xdotool("keyup", key)

    def run(self):
        try:
            self.x.xdotool("windowfocus", "--sync", str(self.window))
            step = 0
            while not self.stopping:
                _, px, py, _, facing = self.position()
                key, seconds = self.PATTERN[step % len(self.PATTERN)]
                step += 1
                dx, dy = self.CENTRE[0] - px, self.CENTRE[1] - py
                if math.hypot(dx, dy) > self.SAFE and self.turn_rate:
                    error = math.atan2(dy, dx) - facing
                    error = (error + math.pi) % (2 * math.pi) - math.pi
                    key, seconds = ("Left" if error > 0 else "Right"), abs(error) / self.turn_rate
                    if seconds > 0.05:
                        self.hold(key, seconds)
                    key, seconds = "Up", self.LEG
                elif key != "Up":
                    self.hold(key, seconds)
                    _, _, _, _, after = self.position()
                    turned = abs((after - facing + math.pi) % (2 * math.pi) - math.pi)
                    if turned > 0.05:
                        rate = turned / seconds
                        self.turn_rate = rate if self.turn_rate is None else \
                            0.7 * self.turn_rate + 0.3 * rate
                    continue
                self.hold(key, seconds)
                self.legs += 1
        except Exception as e:  # reported by the soak, which fails on it
            self.error = repr(e)


# The soak ------------------------------------------------------------------------------------

def median(values):
    return statistics.median(values) if values else None


def fmt(value, form):
    return form.format(value) if value is not None else "-"


def window_of(x, pid, timeout=60):
    """The moxzel window of one process."""
    def look():
        out = x.xdotool("search", "--name", r"^moxzel( - .*)?$").stdout.split()
        for w in out:
            if x.xdotool("getwindowpid", w).stdout.strip() == str(pid):
                return int(w)
        return None
    return wait_for(look, timeout, 0.2)


def run(args):
    duration = args.seconds if args.seconds else args.minutes * 60
    sample_every = args.sample
    tmp = tempfile.mkdtemp(prefix="moxzel-soak-")
    log(f"soak: {duration:.0f} s, {args.robots} robots, {args.clients} other moxzel clients, "
        f"{args.walkers} protocol walkers; files in {tmp}")
    procs, threads, others = [], [], []
    samples = []  # (seconds, VmRSS KiB, fps values read since the previous sample)
    server = x = tap = walkers = walk = measured = None
    failures, notes = [], []
    rows = []
    try:
        accounts = [("soak", "soak-pw")]
        accounts += [(f"other{i}", f"other{i}-pw") for i in range(1, args.clients + 1)]
        accounts += [(f"walker{i}", f"walker{i}-pw") for i in range(1, args.walkers + 1)]
        world = os.path.join(tmp, "world")
        avatars = make_world(args.source, world, args.tool, args.robots, accounts)
        server_binary = os.path.join(os.path.dirname(os.path.abspath(args.tool)), "server",
                                     "moxzel-server")
        server = WorldServer(server_binary, world)
        log(f"soak: moxzel-server on 127.0.0.1:{server.port}, mirror on {server.http_port}")
        tap = Tap(server.port)
        tap.start()
        x = Xvfb().start()

        def client(name, password, port, extra=()):
            root = installation(args.source, os.path.join(tmp, name), name, password,
                                (port, server.http_port, server.world_name))
            env = x.env(MOXZEL_DIR=root, MOXZEL_TRACE="stderr")
            # Uncapped (-f 0): the soak watches the frame rate the loop can reach.
            return Logged(name, [args.moxzel, "-c", "soak", "-f", "0", *extra], env,
                          os.path.join(tmp, name + ".log"))

        measured = client("soak", "soak-pw", tap.port)
        procs.append(measured)
        start = time.monotonic()
        window = window_of(x, measured.pid)
        if window is None:
            raise RuntimeError("the measured client's window did not appear\n" +
                               measured.text()[-3000:])
        for name, password in accounts[1:1 + args.clients]:
            # Small windows at low priority: they are company, not measured.
            others.append(client(name, password, server.port, ["-w", "160", "-h", "120"]))
        procs += others
        for o in others:
            os.setpriority(os.PRIO_PROCESS, o.pid, 10)
        if args.walkers:
            walkers = Walkers(server.port, accounts[1 + args.clients:])
            walkers.start()
            threads.append(walkers)

        robots = set(range(FIRST_ROBOT, FIRST_ROBOT + args.robots))
        company = {avatars[name] for name, _ in accounts[1:]}
        expected = robots | company
        if not wait_for(lambda: "entering world soak" in measured.text(), 120, 0.2):
            raise RuntimeError("the measured client never entered the world\n" +
                               measured.text()[-3000:])
        # Everybody introduced to the measured client before the walk starts.
        if not wait_for(lambda: expected <= set(tap.introduced), 120, 0.2):
            missing = sorted(expected - set(tap.introduced))
            raise RuntimeError(f"never introduced to the measured client: {missing}")
        log(f"soak: measured client in the world after {time.monotonic() - start:.1f} s")
        walk = Walk(x, window, measured)
        walk.start()
        threads.append(walk)

        row_every = 60 if duration >= 120 else sample_every
        next_sample = start + sample_every
        next_row = start + row_every
        end = start + duration
        fps_since_row, company_fps = [], []
        lines_at_row = 0
        while True:
            now = time.monotonic()
            wake = min(next_sample, end)
            if now < wake:
                time.sleep(wake - now)
                continue
            t = time.monotonic() - start
            rss = resident_kib(measured.pid)
            fps = [float(v) for v in FPS.findall(measured.new_text())]
            fps_since_row += fps
            # The other clients' frame rates tell a slower client from a busier machine.
            for o in others:
                company_fps += [float(v) for v in FPS.findall(o.new_text())]
            samples.append((t, rss, fps))
            if rss is None or measured.proc.poll() is not None:
                failures.append(f"the measured client ended at {t:.0f} s")
                break
            for thread, what in ((walk, "walk"), (walkers, "walkers")):
                if thread is not None and thread.error:
                    failures.append(f"{what}: {thread.error}")
            if failures:
                break
            last = time.monotonic() >= end
            if time.monotonic() >= next_row or last:
                seen = tap.probe(expected)
                with tap.lock:
                    moving = sum(1 for r in robots if tap.updates.get(r, 0) > 0)
                    tap.updates.clear()
                    lines = tap.lines_in - lines_at_row
                    lines_at_row = tap.lines_in
                pos = walk.positions[-1] if walk.positions else None
                rows.append({
                    "t": t, "rss": rss, "fps": median(fps_since_row),
                    "company_fps": median(company_fps),
                    "fps_n": len(fps_since_row), "robots": len(seen & robots),
                    "avatars": len(seen & company), "moving": moving, "lines": lines,
                    "where": f"({pos[1]:.1f}, {pos[2]:.1f})" if pos else "-"})
                log(row_text(rows[-1], args.robots, len(company)))
                fps_since_row, company_fps = [], []
                next_row += row_every
            if last:
                break
            next_sample += sample_every

        # Judgements ------------------------------------------------------------------------
        if not rows:
            failures.append("no measurements")
        for row in rows:
            at = f"at {row['t'] / 60:.2f} min"
            if row["robots"] != len(robots):
                failures.append(f"{at} the client answered for {row['robots']} of "
                                f"{len(robots)} robots")
            if row["avatars"] != len(company):
                failures.append(f"{at} the client answered for {row['avatars']} of "
                                f"{len(company)} other avatars")
            if row["moving"] != len(robots):
                failures.append(f"{at} only {row['moving']} robots had moved for the client")
        if not [s for s in samples if s[1] is not None]:
            failures.append("no resident memory samples")
        if not [f for s in samples for f in s[2]]:
            failures.append("no fps lines from the measured client")
        gone = sorted(n for n in expected if tap.deleted.get(n))
        if gone:
            failures.append(f"the server deleted {gone} for the measured client")
        twice = sorted(n for n in expected if tap.introduced.get(n, 0) > 1)
        if twice:
            failures.append(f"introduced more than once: {twice}")
        if tap.closed:
            failures.append(f"the measured connection was closed by the {tap.closed[0]}")
        if tap.connections != 1:
            failures.append(f"the measured client connected {tap.connections} times")
        if walk is not None and walk.legs == 0:
            failures.append("the measured client never walked")
        for o in others:
            if o.proc.poll() is not None:
                failures.append(f"{o.name} ended early")
        if walkers is not None and walkers.logged_in != args.walkers:
            failures.append(f"{walkers.logged_in} of {args.walkers} walkers logged in")
        server_log = server.log()
        for name, _ in accounts:
            if server_log.count(f"{name} logged in") != 1:
                failures.append(f"{name} logged in {server_log.count(name + ' logged in')} "
                                f"times")
            if f"{name} left" in server_log:
                failures.append(f"the server logged {name} out during the soak")

        timing = not args.no_thresholds and duration >= 180
        memory_note = fps_note = "not judged"
        warm = [s for s in samples if s[0] >= 120 and s[1] is not None]
        if timing and warm:
            growth = (warm[-1][1] - warm[0][1]) / 1024
            peak = (max(s[1] for s in warm) - warm[0][1]) / 1024
            memory_note = (f"{growth:+.2f} MiB from minute 2 to the end ({warm[0][1]} KiB to "
                           f"{warm[-1][1]} KiB, highest {peak:+.2f} MiB), bound "
                           f"{args.rss_growth_mb:.1f} MiB")
            if growth > args.rss_growth_mb:
                failures.append("memory grew: " + memory_note)
        first = [f for s in samples if s[0] <= 60 for f in s[2]]
        tail = [f for s in samples if s[0] > duration - 60 for f in s[2]]
        if timing and first and tail:
            a, b = median(first), median(tail)
            fps_note = (f"last minute median {b:.1f} vs minute 1 median {a:.1f} "
                        f"({(b - a) / a * 100:+.1f} %), bound {args.fps_change * 100:.0f} %")
            if abs(b - a) > args.fps_change * a:
                failures.append("frame rate changed: " + fps_note)

        # Leave: every real client quits with q, the walkers stop, the server ends last.
        walk.stopping = True
        walk.join(60)
        leaving = time.monotonic()
        statuses = {}
        for p in procs:
            if p.proc.poll() is None:
                w = window_of(x, p.pid, 30)
                if w is not None:
                    x.press(w, "q")
            statuses[p.name] = p.wait(60)
        for name, status in statuses.items():
            if status != 0:
                failures.append(f"{name} ended with status {status}")
        if walkers is not None:
            walkers.stopping = True
            walkers.join(60)
            if walkers.error:
                failures.append(f"walkers: {walkers.error}")
        tap.stop()
        for p in procs:
            for line in p.text().splitlines():
                if is_fault(line):
                    failures.append(f"{p.name}: {line.strip()}")
        status = server.stop()
        with open(os.path.join(tmp, "moxzel-server.log"), "w") as f:
            f.write(server.log() + "\n")
        if status != 0:
            failures.append(f"moxzel-server ended with status {status}")
        for when, line in server.lines:
            # Users quitting at the end close their connections: no fault then. A client that
            # closes with robot lines still unread makes its socket send a reset, which the
            # server reports as a failed read; its goodbye lines are read before that (below).
            if is_fault(line) and (when < leaving or "dropped:" not in line):
                failures.append(f"moxzel-server: {line}")
        for name, _ in accounts:
            if f"{name} stopped" not in server.log():
                # What the server said of that client, for whoever looks into it.
                said = [line for _, line in server.lines if name in line][-5:]
                failures.append(f"the server never read {name}'s goodbye (\"st\"); of {name} "
                                f"it said last: {said}")
        server = None
        notes += [f"memory: {memory_note}", f"frame rate: {fps_note}"]
        if walk is not None and walk.positions:
            xs = [p[1] for p in walk.positions]
            ys = [p[2] for p in walk.positions]
            notes.append(f"walk: {walk.legs} legs of Up; {len(walk.positions)} positions read, "
                         f"x from {min(xs):.1f} to {max(xs):.1f}, y from {min(ys):.1f} to "
                         f"{max(ys):.1f}")
    except Exception as e:
        failures.append(f"soak could not run: {e}")
    finally:
        for t in threads:
            t.stopping = True
        for p in procs:
            p.stop()
        if tap is not None and tap.is_alive():
            tap.stop()
        if server is not None:
            server.stop()
        if x is not None:
            x.stop()
    report = results_text(args, duration, rows, notes, failures)
    log(report)
    with open(args.results, "w") as f:
        f.write(results_text(args, duration, rows, notes, failures, samples) + "\n")
    if args.keep:
        log(f"soak: files kept in {tmp}")
    else:
        shutil.rmtree(tmp, ignore_errors=True)
    return 1 if failures else 0


def row_text(row, robots, company):
    return (f"{row['t'] / 60:6.2f}  {fmt(row['rss'] / 1024 if row['rss'] else None, '{:8.2f}')}"
            f"  {fmt(row['fps'], '{:8.1f}')}  {row['fps_n']:5d}  {fmt(row['company_fps'], '{:8.1f}')}  "
            f"{row['robots']:3d}/{robots:<3d}  {row['moving']:3d}  "
            f"{row['avatars']:2d}/{company:<2d}  {row['lines']:7d}  {row['where']}")


HEADER = ("   min   RSS MiB  fps(med)  lines    others  robots  mov  users  srv→cl  avatar at\n"
          "------  --------  --------  -----  --------  -------  ---  -----  -------  ---------")


def results_text(args, duration, rows, notes, failures, samples=()):
    company = args.clients + args.walkers
    out = [f"moxzel soak: {duration / 60:.2f} min, {args.robots} robots, {args.clients} other "
           f"moxzel clients, {args.walkers} protocol walkers",
           "(fps(med): median of the client's fps lines in the period, lines: how many; "
           "others: the other clients' median, for the machine's load; robots/users: objects "
           "the client answered for; mov: robots whose legs it received in the period; "
           "srv→cl: lines the server sent it in the period)",
           HEADER]
    out += [row_text(r, args.robots, company) for r in rows]
    out += notes
    out += [f"FAIL: {f}" for f in failures] or ["PASS"]
    if samples:
        out += ["", "samples: seconds, VmRSS KiB, fps lines since the last sample"]
        out += [f"{t:7.1f}  {rss if rss is not None else '-':>8}  {len(fps):4d}"
                for t, rss, fps in samples]
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--minutes", type=float, default=10)
    parser.add_argument("--seconds", type=float, help="the duration in seconds, for short runs")
    parser.add_argument("--robots", type=int, default=50)
    parser.add_argument("--clients", type=int, default=3, help="other real moxzel clients")
    parser.add_argument("--walkers", type=int, default=2, help="protocol clients that walk")
    parser.add_argument("--sample", type=float, default=10, help="seconds between samples")
    parser.add_argument("--rss-growth-mb", type=float, default=2.0)
    parser.add_argument("--fps-change", type=float, default=0.25)
    parser.add_argument("--no-thresholds", action="store_true",
                        help="judge no memory or frame-rate figures (short runs in CI)")
    parser.add_argument("--results", default="soak-results.txt")
    parser.add_argument("--keep", action="store_true", help="keep the run's files (logs, world, installations)")
    parser.add_argument("--moxzel", default=os.path.join(ROOT, "build", "moxzel"))
    parser.add_argument("--tool", default=os.path.join(ROOT, "build", "moxzel-tool"))
    parser.add_argument("--source", default=ROOT)
    args = parser.parse_args()
    return run(args)


if __name__ == "__main__":
    sys.exit(main())
