# SPDX-License-Identifier: GPL-2.0-or-later
"""What the server side shows during a soak run, looked at every 100 ms on a thread of its own:
whether Icecast lists the source on our mount and which title it shows (its status JSON), and
whether a plain HTTP listener of the mount gets audio bytes. Every change goes to the event log.

Threads: start() and stop() on the caller's thread; the looking runs on the observer's thread,
which writes only through EventLog (thread-safe)."""
import json
import socket
import threading
import time
import urllib.request

TICK = 0.1
STALL_SECONDS = 3.0


class Listener:
    """A plain HTTP/1.0 listener of one mount, read without blocking on every tick. It is made
    again whenever its connection ends, is refused (no source yet) or stalls."""

    def __init__(self, host, port, mount, log):
        self.host, self.port, self.mount, self.log = host, port, mount, log
        self.sock = None
        self.head = b""
        self.flowing = False
        self.last_bytes_at = 0.0

    def _close(self, why):
        if self.sock is not None:
            self.sock.close()
            self.sock = None
        if self.flowing:
            self.flowing = False
            self.log.write("listener_audio", "stopped (%s)" % why)

    def tick(self):
        now = time.monotonic()
        if self.sock is None:
            try:
                self.sock = socket.create_connection((self.host, self.port), timeout=0.5)
                self.sock.sendall(("GET %s HTTP/1.0\r\nHost: %s\r\n\r\n" % (self.mount, self.host)).encode())
                self.sock.setblocking(False)
                self.head = b""
                self.last_bytes_at = now
            except OSError:
                self._close("no connection")
                return
        got = 0
        while True:
            try:
                chunk = self.sock.recv(65536)
            except BlockingIOError:
                break
            except OSError:
                self._close("connection error")
                return
            if not chunk:
                self._close("closed by the server")
                return
            if b"\r\n\r\n" not in self.head:
                self.head += chunk
                if b"\r\n\r\n" not in self.head:
                    continue
                head, _, body = self.head.partition(b"\r\n\r\n")
                if not head.split(b"\r\n", 1)[0].split(b" ")[1:2] == [b"200"]:
                    self._close("refused")
                    return
                got += len(body)
            else:
                got += len(chunk)
        if got:
            self.last_bytes_at = now
            if not self.flowing:
                self.flowing = True
                self.log.write("listener_audio", "flowing")
        elif now - self.last_bytes_at > STALL_SECONDS:
            self._close("stalled")

    def close(self):
        self._close("observer stopped")


class Observer:
    def __init__(self, icecast, log):
        self.icecast, self.log = icecast, log
        self.listener = Listener(icecast.host, icecast.port, icecast.mount, log)
        self.source_up = None
        self.title = None
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, name="observer")

    def start(self):
        self._thread.start()

    def stop(self):
        self._stop.set()
        self._thread.join()
        self.listener.close()

    def _status(self):
        """(source listed, title) from Icecast's status JSON; None when it does not answer."""
        url = "http://%s:%d/status-json.xsl" % (self.icecast.host, self.icecast.port)
        try:
            with urllib.request.urlopen(url, timeout=0.5) as r:
                doc = json.loads(r.read().decode("utf-8", "replace"))
        except (OSError, ValueError):
            return None
        sources = doc.get("icestats", {}).get("source", [])
        if isinstance(sources, dict):
            sources = [sources]
        for source in sources:
            if str(source.get("listenurl", "")).endswith(self.icecast.mount):
                return True, str(source.get("title", ""))
        return False, ""

    def _run(self):
        next_tick = time.monotonic()
        while not self._stop.is_set():
            status = self._status()
            up, title = status if status is not None else (False, "")
            if up != self.source_up:
                self.source_up = up
                self.log.write("server_source", "up" if up else "down")
            if up and title != self.title:
                self.title = title
                self.log.write("server_title", title)
            if not up:
                self.title = None
            self.listener.tick()
            next_tick += TICK
            self._stop.wait(max(0.0, next_tick - time.monotonic()))
