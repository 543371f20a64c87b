"""A scriptable world server on 127.0.0.1 for tests (Python standard library only).

It accepts one client at a time, records every line the client sends, and writes whatever
the test gives it. Used as a module (WorldServer) or run alone, printing its port:

    python3 world_server.py            # then type lines to send; received lines go to stdout
"""
import socket
import sys
import threading
import time


class WorldServer:
    def __init__(self, receive_buffer=None, port=0):
        """receive_buffer: a small SO_RCVBUF for the client's connection, so that a client
        writing to a server that has stopped reading (pause_reading) fills it soon. port: the
        port to listen on (0: a free one), so that a server can come back where one was."""
        self._listen = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listen.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        if receive_buffer is not None:
            self._listen.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self._listen.bind(("127.0.0.1", port))
        self._listen.listen(4)
        self.port = self._listen.getsockname()[1]
        self._lock = threading.Lock()
        self._client = None
        self._received = b""
        self._connections = 0
        self._closed_by_client = False
        self._stop = False
        self._reading = threading.Event()
        self._reading.set()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        self._listen.settimeout(0.2)
        while not self._stop:
            try:
                client, _ = self._listen.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            with self._lock:
                self._client = client
                self._connections += 1
                self._closed_by_client = False
            client.settimeout(0.2)
            while not self._stop:
                if not self._reading.wait(0.2):
                    continue
                try:
                    data = client.recv(65536)
                except socket.timeout:
                    continue
                except OSError:
                    data = b""
                if not data:
                    with self._lock:
                        self._closed_by_client = True
                    break
                with self._lock:
                    self._received += data
            with self._lock:
                self._client = None
            client.close()

    def connections(self):
        with self._lock:
            return self._connections

    def client_closed(self):
        with self._lock:
            return self._closed_by_client

    def send(self, text):
        """Writes text (str or bytes) to the connected client; False when there is none."""
        data = text.encode() if isinstance(text, str) else text
        with self._lock:
            client = self._client
        if client is None:
            return False
        # The socket's short time-out serves the reading loop; a slow client only makes the
        # writing take longer (a minute at most).
        view = memoryview(data)
        deadline = time.monotonic() + 60
        while view:
            try:
                view = view[client.send(view):]
            except socket.timeout:
                if time.monotonic() >= deadline:
                    raise
        return True

    def drop(self):
        """Closes the connection to the client."""
        with self._lock:
            client = self._client
        if client is not None:
            client.shutdown(socket.SHUT_RDWR)

    def pause_reading(self):
        """Stops reading from the client (the connection stays open) until resume_reading."""
        self._reading.clear()

    def resume_reading(self):
        self._reading.set()

    def lines(self):
        """The lines received so far, without their line feeds."""
        with self._lock:
            data = self._received
        return [line.decode(errors="replace") for line in data.split(b"\n")[:-1]]

    def received(self):
        with self._lock:
            return self._received

    def wait_line(self, predicate, timeout=10, start=0):
        """The first received line from index start on for which predicate holds, or None."""
        deadline = time.monotonic() + timeout
        while True:
            for line in self.lines()[start:]:
                if predicate(line):
                    return line
            if time.monotonic() >= deadline:
                return None
            time.sleep(0.02)

    def close(self):
        self._stop = True
        self._listen.close()
        self._thread.join(timeout=5)


def main():
    server = WorldServer()
    print(server.port, flush=True)
    seen = 0
    try:
        for line in sys.stdin:
            server.send(line.rstrip("\n") + "\n")
            lines = server.lines()
            for received in lines[seen:]:
                print(received, flush=True)
            seen = len(lines)
    finally:
        server.close()


if __name__ == "__main__":
    main()
