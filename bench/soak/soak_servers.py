# SPDX-License-Identifier: GPL-2.0-or-later
"""The two servers of a soak run, each in a folder of its own, started by the test fixtures and
restarted here on the same ports: Icecast is killed by the pid the fixture recorded and started
again from the configuration the fixture wrote; the Now Playing stand-in is stopped by its
fixture and started again with its ports held (fixed_ports.js)."""
import json
import os
import shutil
import signal
import subprocess
import sys
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
ICECAST_FIXTURE = os.path.join(ROOT, "tests", "fixtures", "icecast.sh")
STANDIN_FIXTURE = os.path.join(ROOT, "tests", "fixtures", "now_playing_standin.sh")
FIXED_PORTS = os.path.join(HERE, "fixed_ports.js")

sys.path.insert(0, os.path.join(ROOT, "tests", "fixtures", "lib"))
from listening_ports import listening_ports  # noqa: E402


def read_env(path):
    values = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition("=")
            if key:
                values[key] = value
    return values


def _gone(pid):
    """True when pid has ended (no process, or a zombie)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(") ", 1)[1][0] == "Z"
    except OSError:
        return True


def _serves_status(host, port):
    try:
        with urllib.request.urlopen("http://%s:%d/status-json.xsl" % (host, port), timeout=1) as r:
            return r.status == 200
    except OSError:
        return False


class Icecast:
    def __init__(self, folder, start=True):
        """start=False: the Icecast that icecast.sh already runs in FOLDER (a test's fixture)."""
        self.folder = folder
        self.child = None  # the Popen of a restart, reaped at the next kill
        if start:
            subprocess.run([ICECAST_FIXTURE, "start", folder], check=True, stdout=subprocess.DEVNULL,
                           start_new_session=True)
        self.env = read_env(os.path.join(folder, "icecast.env"))
        self.host = self.env["ICECAST_HOST"]
        self.port = int(self.env["ICECAST_PORT"])
        self.mount = self.env["ICECAST_MOUNT"]
        with open(os.path.join(folder, "icecast.run")) as f:
            self.run_dir = f.read().strip()

    def pid(self):
        with open(os.path.join(self.folder, "icecast.pid")) as f:
            return int(f.read().strip())

    def signal(self, sig):
        """Sends SIG to the recorded pid while it still names a running icecast2, and returns the
        pid; raises RuntimeError when it does not (ended by itself, and the system may have given
        its number to another process by now)."""
        pid = self.pid()
        try:
            with open("/proc/%d/comm" % pid) as f:
                ours = f.read().strip() == "icecast2" and not _gone(pid)
        except OSError:
            ours = False
        if not ours:
            raise RuntimeError("the recorded icecast2 (pid %d) is no longer running" % pid)
        os.kill(pid, sig)
        return pid

    def kill(self):
        """SIGKILL to the recorded pid; returns once it has ended."""
        pid = self.signal(signal.SIGKILL)
        if self.child is not None and self.child.pid == pid:
            self.child.wait()
            self.child = None
        deadline = time.monotonic() + 10
        while not _gone(pid) and time.monotonic() < deadline:
            time.sleep(0.01)
        return pid

    def start_again(self, limit=15.0):
        """Starts icecast2 on the same configuration (same ports); returns once that process
        listens on both ports and serves its status page. Raises RuntimeError when it does not."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            with open(os.path.join(self.run_dir, "log", "icecast.out"), "ab") as out:
                child = subprocess.Popen(["icecast2", "-c", os.path.join(self.run_dir, "icecast.xml")],
                                         stdin=subprocess.DEVNULL, stdout=out, stderr=out, start_new_session=True)
            with open(os.path.join(self.folder, "icecast.pid"), "w") as f:
                f.write("%d\n" % child.pid)
            while time.monotonic() < deadline and child.poll() is None:
                if {self.port, self.port + 1} <= listening_ports(child.pid) and \
                        _serves_status(self.host, self.port):
                    self.child = child
                    return child.pid
                time.sleep(0.02)
            if child.poll() is None:
                child.kill()
            child.wait()
            time.sleep(0.2)  # a port still held: try again
        raise RuntimeError("icecast2 did not serve again on ports %d/%d" % (self.port, self.port + 1))

    def running(self):
        """False once the Icecast of the pid recorded last has ended (killed here or by itself)."""
        return not _gone(self.pid())

    def keep_logs(self, out):
        """Copies Icecast's error log and its output (every start of the run appends to both) to
        OUT before the fixture removes its runtime folder."""
        for name in ("error.log", "icecast.out"):
            try:
                shutil.copyfile(os.path.join(self.run_dir, "log", name), os.path.join(out, "icecast-" + name))
            except OSError:
                pass

    def stop(self):
        subprocess.run([ICECAST_FIXTURE, "stop", self.folder], stdout=subprocess.DEVNULL)
        if self.child is not None:
            self.child.wait()
            self.child = None


class Standin:
    def __init__(self, folder, track_update_delay):
        self.folder = folder
        self.delay = track_update_delay
        self._start({})
        self.host = self.env["NOW_PLAYING_HOST"]
        self.port = int(self.env["NOW_PLAYING_PORT"])
        self.ports = [self.env["NOW_PLAYING_PORT"], self.env["NOW_PLAYING_REMOTE_PORT"],
                      self.env["NOW_PLAYING_CONTROL_PORT"]]

    def _start(self, extra_env):
        env = dict(os.environ, **extra_env)
        subprocess.run([STANDIN_FIXTURE, "start", self.folder], check=True, stdout=subprocess.DEVNULL, env=env,
                       start_new_session=True)
        self.env = read_env(os.path.join(self.folder, "now_playing.env"))

    def control(self, path, body=None):
        data = json.dumps(body if body is not None else {}).encode()
        request = urllib.request.Request("http://%s:%s%s" % (self.env["NOW_PLAYING_HOST"],
                                                             self.env["NOW_PLAYING_CONTROL_PORT"], path),
                                         data=data, method="POST", headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=5) as r:
            return json.loads(r.read().decode("utf-8"))

    def reset(self, track):
        self.control("/reset", {"config": {"themeSettings": {"trackUpdateDelay": self.delay}}, "track": track})

    def set_track(self, track):
        self.control("/track", {"track": track})

    def connections(self):
        return int(self.control("/stats").get("connections", 0))

    def stop(self):
        subprocess.run([STANDIN_FIXTURE, "stop", self.folder], stdout=subprocess.DEVNULL)

    def start_again(self):
        """Starts the stand-in on the ports of its first run; raises RuntimeError otherwise."""
        self._start({"NODE_OPTIONS": "--require " + FIXED_PORTS, "TIDECALL_FIXED_PORTS": " ".join(self.ports)})
        now = [self.env["NOW_PLAYING_PORT"], self.env["NOW_PLAYING_REMOTE_PORT"],
               self.env["NOW_PLAYING_CONTROL_PORT"]]
        if now != self.ports:
            raise RuntimeError("the stand-in came back on ports %s, not %s" % (now, self.ports))
