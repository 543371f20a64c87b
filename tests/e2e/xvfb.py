"""Xvfb, xdotool and screenshots for the end-to-end tests (Python standard library only).

Every process is started here and ended here by its own pid; nothing is looked up by name.
"""
import ctypes
import ctypes.util
import os
import select
import signal
import subprocess
import tempfile
import time


def wait_for(condition, timeout, interval=0.05):
    """Polls condition() until it returns something true; returns it, or None on timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            return None
        time.sleep(interval)


def end_process(proc, grace=5):
    """Ends a process this module started: SIGTERM, then SIGKILL after the grace time."""
    if proc is None or proc.poll() is not None:
        return
    try:
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait(timeout=grace)


class Xvfb:
    """A private X server on the first free display number from 70 on."""

    def __init__(self, width=1024, height=768, depth=24):
        self.screen = f"{width}x{height}x{depth}"
        self.proc = None
        self.number = None

    @property
    def display(self):
        return f":{self.number}"

    def env(self, **extra):
        """The environment for a client of this server: DISPLAY set, no SDL driver forced."""
        env = dict(os.environ)
        env.pop("SDL_VIDEODRIVER", None)
        env["DISPLAY"] = self.display
        env.update(extra)
        return env

    def start(self, timeout=30):
        """Starts the server on a display number it chooses itself (-displayfd).

        The X server takes a number only by binding its socket, so servers started at once by
        parallel tests never share one; numbers picked by looking for free ones can clash.
        Without -noreset the server starts over whenever its last client leaves, and drops a
        client that connects meanwhile: a probe ending just as moxzel connects would fail it.
        """
        read_end, write_end = os.pipe()
        try:
            proc = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.screen,
                 "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(write_end)
            write_end = None
            text = b""
            deadline = time.monotonic() + timeout
            while not text.endswith(b"\n") and time.monotonic() < deadline:
                ready, _, _ = select.select([read_end], [], [], 1)
                if ready:
                    chunk = os.read(read_end, 64)
                    if not chunk:
                        break
                    text += chunk
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)
        if not text.strip().isdigit() or proc.poll() is not None:
            end_process(proc)
            raise RuntimeError("Xvfb did not report its display")
        self.proc, self.number = proc, int(text)
        # The first client of a new server waits for its keymap to be compiled; on a loaded
        # machine a client that came first could be turned away. One probe takes that wait.
        if not wait_for(self._answers, timeout):
            self.stop()
            raise RuntimeError(f"Xvfb on {self.display} does not answer")
        return self

    def _answers(self):
        probe = subprocess.run(["xdpyinfo", "-display", self.display], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, timeout=30)
        return probe.returncode == 0

    def stop(self):
        end_process(self.proc)
        self.proc = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    # xdotool and ImageMagick -----------------------------------------------------------------

    def xdotool(self, *args, timeout=30):
        return subprocess.run(["xdotool", *args], env=self.env(), capture_output=True,
                              text=True, timeout=timeout)

    def find_window(self, name_regex, timeout=60):
        """The id of the first window whose name matches, waiting for it to appear."""
        try:
            out = self.xdotool("search", "--sync", "--name", name_regex, timeout=timeout)
        except subprocess.TimeoutExpired:
            return None
        ids = out.stdout.split()
        return int(ids[0]) if ids else None

    # The 3D window: "moxzel", or "moxzel - " and the status while a world is being reached.
    VIEW_WINDOW = r"^moxzel( - .*)?$"

    def find_view_window(self, timeout=60):
        return self.find_window(self.VIEW_WINDOW, timeout)

    def windows_of_class(self, class_regex):
        out = self.xdotool("search", "--class", class_regex)
        return [int(w) for w in out.stdout.split()]

    def window_name(self, window):
        return self.xdotool("getwindowname", str(window)).stdout.rstrip("\n")

    def window_exists(self, window):
        return self.xdotool("getwindowname", str(window)).returncode == 0

    def geometry(self, window):
        """(x, y, width, height) of a window."""
        out = self.xdotool("getwindowgeometry", "--shell", str(window)).stdout
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def press(self, window, *keys):
        """Gives the window the keyboard focus, then types the keys through XTEST."""
        self.xdotool("windowfocus", "--sync", str(window))
        self.xdotool("key", "--delay", "50", *keys)

    def hold(self, window, key, seconds):
        """Holds a key down in the window for a while (the client samples held keys)."""
        self.xdotool("windowfocus", "--sync", str(window))
        self.xdotool("keydown", key)
        time.sleep(seconds)
        self.xdotool("keyup", key)

    def close(self, window):
        """Asks the window to close as a window manager would: WM_DELETE_WINDOW."""
        send_wm_delete(self.display, window)

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.env(), check=True,
                       timeout=60)
        return path

    def screenshot_window(self, window, path):
        subprocess.run(["import", "-window", str(window), path], env=self.env(), check=True,
                       timeout=60)
        return path

    @staticmethod
    def colours(path, x, y, width, height):
        """The distinct colours of a region of a picture, as '#RRGGBB' strings."""
        out = subprocess.run(
            ["convert", path, "-crop", f"{width}x{height}+{x}+{y}", "+repage", "-depth", "8",
             "-format", "%c", "histogram:info:-"],
            capture_output=True, text=True, check=True, timeout=60).stdout
        return {word[:7] for word in out.split() if word.startswith("#")}


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def send_wm_delete(display_name, window):
    """Sends the WM_DELETE_WINDOW client message, the close request of the window's title bar.

    xdotool's windowclose destroys the window outright, which is not what a user does.
    """
    x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(display_name.encode())
    if not dpy:
        raise RuntimeError(f"cannot open display {display_name}")
    try:
        event = _XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        x11.XSendEvent(dpy, window, 0, 0, ctypes.byref(event))
        x11.XFlush(dpy)
    finally:
        x11.XCloseDisplay(dpy)


class Client:
    """The real moxzel binary, its standard error kept in a file that can be read at any time."""

    def __init__(self, binary, args=(), env=None):
        self.binary, self.args, self.env = binary, list(args), env
        self.proc = None
        self._stderr = tempfile.TemporaryFile(mode="w+b")

    def start(self):
        self.proc = subprocess.Popen([self.binary, *self.args], env=self.env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=self._stderr)
        return self

    def stderr(self):
        self._stderr.seek(0)
        return self._stderr.read().decode(errors="replace")

    def wait(self, timeout=60):
        """The exit status, or None if the process is still running after the timeout."""
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        end_process(self.proc)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        self._stderr.close()
