#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The soak run: the plug-in streams through Icecast from soak_host.exe (the stand-in host under
Wine), with metadata on and the Now Playing stand-in as its title source, while this script
kills Icecast and starts it again on the same ports every --icecast-every seconds, changes the
stand-in's track every --track-every seconds and restarts the stand-in on its ports every
--standin-every seconds. soak_host records the process's figures from inside; the observer
records what the server shows. soak_report.py then writes the summary and the plot and checks
the goals. Run through scripts/soak.sh, which provides Wine, its server and a display.

Exit status: 0 when every goal held, 1 when one was missed or the run failed."""
import argparse
import array
import csv
import math
import os
import signal
import subprocess
import sys
import threading
import time
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import soak_report  # noqa: E402
from soak_observer import Observer  # noqa: E402
from soak_servers import Icecast, Standin  # noqa: E402

TRACK_UPDATE_DELAY = 1.0  # seconds, the Now Playing application's announcement delay
QUIET_BEFORE, QUIET_AFTER = 2.0, 8.0  # no track change this close to a restart


class EventLog:
    """events.csv: t_unix, kind, detail. Any thread."""

    def __init__(self, path):
        self._file = open(path, "w", newline="", encoding="utf-8")
        self._csv = csv.writer(self._file)
        self._csv.writerow(["t_unix", "kind", "detail"])
        self._lock = threading.Lock()

    def write(self, kind, detail=""):
        with self._lock:
            if self._file.closed:
                return  # a late waiter after the end of the run
            self._csv.writerow(["%.3f" % time.time(), kind, detail])
            self._file.flush()

    def close(self):
        with self._lock:
            self._file.close()


def track(n):
    return {"artist": "Soak Artist %d" % n, "title": "潮の歌 %d" % n}


def track_text(t):
    return "%s - %s" % (t["artist"], t["title"])


def schedule(seconds, icecast_every, standin_every, track_every):
    """(offset, action) pairs, in order. Restarts of the two servers never fall within 15 s of
    each other (a stand-in restart moves later), and track changes keep clear of restarts."""
    icecast = [k * icecast_every for k in range(1, int(seconds // icecast_every) + 1) if k * icecast_every < seconds]
    standin = []
    for k in range(1, int(seconds // standin_every) + 1):
        t = k * standin_every
        while any(abs(t - r) < 15 for r in icecast):
            t += 5
        if t < seconds - 10:
            standin.append(t)
    restarts = icecast + standin
    tracks = [k * track_every for k in range(1, int(seconds // track_every) + 1)
              if k * track_every < seconds and not any(r - QUIET_BEFORE <= k * track_every <= r + QUIET_AFTER
                                                       for r in restarts)]
    events = [(t, "icecast") for t in icecast] + [(t, "standin") for t in standin] + [(t, "track") for t in tracks]
    return sorted(events)


def wait_for_session(standin, log, limit=60.0):
    """Records when the restarted stand-in sees the plug-in's Socket.IO connection again."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        try:
            if standin.connections() >= 1:
                log.write("standin_session", "")
                return
        except OSError:
            pass
        time.sleep(0.05)
    log.write("standin_session_missing", "")


def watch_icecast(icecast, log, seen):
    """Logs once per start when Icecast has ended although we did not kill it; SEEN holds the
    pids already logged."""
    pid = icecast.pid()
    if pid not in seen and not icecast.running():
        seen.add(pid)
        log.write("icecast_ended", str(pid))


def write_tone_wav(path, hz, amplitude, rate, seconds):
    """A stereo 16-bit WAV of a sine holding a whole number of periods, so that it loops seamlessly."""
    frames = round(round(hz * seconds) * rate / hz)
    one = [int(round(amplitude * 32767 * math.sin(2 * math.pi * hz * i / rate))) for i in range(frames)]
    data = array.array("h", [v for v in one for _ in (0, 1)])
    if sys.byteorder != "little":
        data.byteswap()
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(data.tobytes())


def windows_path(path):
    return "Z:" + os.path.abspath(path)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--minutes", type=float, default=60)
    p.add_argument("--out", required=True)
    p.add_argument("--build", required=True)
    p.add_argument("--icecast-every", type=float, default=300)
    p.add_argument("--standin-every", type=float, default=420)
    p.add_argument("--track-every", type=float, default=20)
    p.add_argument("--sample-every", type=float, default=10)
    p.add_argument("--bitrate", type=int, default=192)
    p.add_argument("--host", choices=("obs", "standin"), default="obs",
                   help="the real OBS core (default) or the stand-in host")
    a = p.parse_args()
    # Ended from outside (Ctrl-C, scripts/soak.sh, a CTest time-out): the first signal ends the run,
    # and the clean-up below (host, then servers) runs to its end; a second signal only hurries it.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    seconds = a.minutes * 60
    out = os.path.abspath(a.out)
    os.makedirs(out, exist_ok=True)
    for name in ("soak.csv", "host_events.csv", "events.csv", "summary.md", "soak.png", "stop"):
        if os.path.exists(os.path.join(out, name)):
            os.remove(os.path.join(out, name))
    stop_file = os.path.join(out, "stop")
    log = EventLog(os.path.join(out, "events.csv"))

    icecast = Icecast(os.path.join(out, "icecast"))
    standin = None
    observer = None
    host = None
    host_log = None
    failure = ""
    began = None
    try:
        standin = Standin(os.path.join(out, "now_playing"), TRACK_UPDATE_DELAY)
        number = 1
        standin.reset(track(number))
        log.write("track_set", track_text(track(number)))
        log.write("config", "%s; icecast %s:%d%s pid %d; stand-in %s:%s; track update delay %.1f s; %.1f min; "
                  "Icecast restart every %.0f s, stand-in restart every %.0f s, track every %.0f s" %
                  ("host: OBS 31.1.1 core (libobs under Wine), OBS's media source looping a 440 Hz tone"
                   if a.host == "obs" else "host: the stand-in host, its 440 Hz sine",
                   icecast.host, icecast.port, icecast.mount, icecast.pid(), standin.host, standin.ports,
                   TRACK_UPDATE_DELAY, a.minutes, a.icecast_every, a.standin_every, a.track_every))
        observer = Observer(icecast, log)
        observer.start()

        host_log = open(os.path.join(out, "soak_host.log"), "w")
        if a.host == "obs":
            # In OBS's install tree, with the plug-in in the build's ProgramData layout, and OBS's
            # media source looping a 440 Hz tone at -13.5 dBFS RMS.
            media = os.path.join(out, "tone-440.wav")
            write_tone_wav(media, 440.0, 0.3, 48000, 10.0)
            exe = os.path.join(a.build, "obs-studio", "bin", "64bit", "soak_host.exe")
            extra = ["--program-data", windows_path(os.path.join(a.build, "obs-programdata")),
                     "--media", windows_path(media)]
        else:
            exe, extra = os.path.join(a.build, "bin", "soak_host.exe"), []
        host = subprocess.Popen(
            [os.path.join(a.build, "wine-run.sh"), exe,
             "--host", icecast.host, "--port", str(icecast.port), "--sid", icecast.env["ICECAST_SID"],
             "--password", icecast.env["ICECAST_PASSWORD"], "--bitrate", str(a.bitrate),
             "--now-playing-host", standin.host, "--now-playing-port", str(standin.port),
             "--config-dir", windows_path(os.path.join(out, "config")), "--stop-file", windows_path(stop_file),
             "--samples", windows_path(os.path.join(out, "soak.csv")),
             "--events", windows_path(os.path.join(out, "host_events.csv")),
             "--sample-every", str(a.sample_every), "--seconds", str(seconds + 300)] + extra,
            stdin=subprocess.DEVNULL, stdout=host_log, stderr=subprocess.STDOUT, start_new_session=True)

        # The run's clock starts once audio reaches a listener of the server.
        deadline = time.monotonic() + 90
        while not observer.listener.flowing:
            if host.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("no audio reached the server (soak_host %s)" %
                                   ("ended" if host.poll() is not None else "still silent after 90 s"))
            time.sleep(0.05)
        began = time.monotonic()
        ended_pids = set()
        log.write("soak_start", "")
        print("soak: audio flows; running %.1f min" % a.minutes, flush=True)

        for offset, action in schedule(seconds, a.icecast_every, a.standin_every, a.track_every):
            while time.monotonic() < began + offset:
                if host.poll() is not None:
                    raise RuntimeError("soak_host ended early (exit %d)" % host.returncode)
                watch_icecast(icecast, log, ended_pids)
                time.sleep(min(0.05, max(0.0, began + offset - time.monotonic())))
            if action == "track":
                number += 1
                standin.set_track(track(number))
                log.write("track_set", track_text(track(number)))
            elif action == "icecast":
                log.write("icecast_kill", str(icecast.kill()))
                log.write("icecast_ready", str(icecast.start_again()))
                print("soak: %5.0f s  Icecast killed and started again" % offset, flush=True)
            else:
                log.write("standin_stop", "")
                standin.stop()
                standin.start_again()
                number += 1
                standin.reset(track(number))
                log.write("standin_ready", "")
                log.write("track_set", track_text(track(number)))
                threading.Thread(target=wait_for_session, args=(standin, log), daemon=True).start()
                print("soak: %5.0f s  Now Playing stand-in restarted" % offset, flush=True)
        while time.monotonic() < began + seconds:
            if host.poll() is not None:
                raise RuntimeError("soak_host ended early (exit %d)" % host.returncode)
            watch_icecast(icecast, log, ended_pids)
            time.sleep(0.1)
        log.write("soak_end", "")
    except Exception as e:  # the run failed: still stop everything and report what there is
        failure = str(e) or e.__class__.__name__
        print("soak: %s" % failure, file=sys.stderr, flush=True)
    finally:
        # A signal during the clean-up ends the host at once instead of waiting up to 90 s for it;
        # the servers are still stopped below.
        def end_host_now(*_):
            if host is not None and host.poll() is None:
                host.kill()

        signal.signal(signal.SIGINT, end_host_now)
        signal.signal(signal.SIGTERM, end_host_now)
        if host is not None:
            open(stop_file, "w").close()
            try:
                host.wait(timeout=90)
            except subprocess.TimeoutExpired:
                host.kill()
                host.wait()
                failure = failure or "soak_host did not end within 90 s of the stop file"
            if host.returncode != 0:
                failure = failure or "soak_host exited with %d" % host.returncode
        if host_log is not None:
            host_log.close()
        if observer is not None:
            observer.stop()
        if standin is not None:
            standin.stop()
        icecast.keep_logs(out)
        icecast.stop()
        log.close()

    ok = soak_report.report(out, failure)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
