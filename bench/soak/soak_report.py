# SPDX-License-Identifier: GPL-2.0-or-later
"""The soak run's figures and goals, from the three logs in its output folder:
  soak.csv         soak_host's samples (memory, handles, threads, counters, status texts)
  host_events.csv  soak_host's status changes (broadcast line, dropped frames, metadata box)
  events.csv       the script's actions and what the server showed (soak_run.py, soak_observer.py)
Writes summary.md (tables, goals checked) and soak.png (gnuplot). report() returns True when
every goal held."""
import csv
import os
import re
import subprocess
import time

MB = 1024 * 1024
GROWTH_PER_HOUR = 4 * MB        # memory goal after warm-up
JUDGED_WINDOW_MIN = 10          # the resource goals are judged over at least this many minutes
MEMORY_FLOOR = MB // 2          # measurement noise allowed on a short run
RECOVERY_MARGIN = 1.0           # s, after the reconnect wait in force
TITLE_MARGIN = 1.0              # s, after the reconnect or the title's due time
DELAY_RE = re.compile(r"(\d+)秒後に再接続")
ICECAST_STAMP_RE = re.compile(r"\[(\d{4}-\d\d-\d\d) +(\d\d:\d\d:\d\d)\]")
ICECAST_LOG_LINES = 30          # of Icecast's log shown for a restart that missed its goals


def _rows(path):
    if not os.path.exists(path):
        return []
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f))


def _slope(xs, ys):
    n = len(xs)
    if n < 2:
        return 0.0
    mx, my = sum(xs) / n, sum(ys) / n
    den = sum((x - mx) ** 2 for x in xs)
    return sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / den if den else 0.0


def _first(events, kind, after, detail=None, before=None):
    for e in events:
        if e["kind"] == kind and e["t"] >= after and (detail is None or e["detail"] == detail) and \
                (before is None or e["t"] <= before):
            return e
    return None


def _last(events, kind, before):
    found = None
    for e in events:
        if e["kind"] == kind and e["t"] <= before:
            found = e
    return found


def _delay_before(host_events, t_from, t_to):
    """The reconnect wait (s) of the last "N秒後に再接続" status shown between the two times."""
    delay = None
    for e in host_events:
        if e["source"] == "stream" and t_from <= e["t"] <= t_to:
            m = DELAY_RE.search(e["text"])
            if m:
                delay = int(m.group(1))
    return delay


def _status_texts(host_events, source, t_from, t_to):
    """(time, text) of each status text of SOURCE shown between the two times, in order."""
    return [(e["t"], e["text"]) for e in host_events if e["source"] == source and t_from <= e["t"] <= t_to]


def _icecast_log(out):
    """(time, line) of each line of Icecast's error log kept in OUT, in order."""
    found = []
    try:
        with open(os.path.join(out, "icecast-error.log"), encoding="utf-8", errors="replace") as f:
            for line in f:
                m = ICECAST_STAMP_RE.match(line)
                if m:
                    found.append((time.mktime(time.strptime(m.group(1) + " " + m.group(2), "%Y-%m-%d %H:%M:%S")), line.rstrip()))
    except OSError:
        pass
    return found


def _least_between(samples, restarts, key):
    """The least value of KEY in each stretch of SAMPLES between two restart times."""
    stretches = [[]]
    bounds = iter(restarts)
    bound = next(bounds, None)
    for s in samples:
        while bound is not None and s["t"] >= bound:
            stretches.append([])
            bound = next(bounds, None)
        stretches[-1].append(float(s[key]))
    return [int(min(ys)) for ys in stretches if ys]


def report(out, failure=""):
    samples = _rows(os.path.join(out, "soak.csv"))
    host_events = _rows(os.path.join(out, "host_events.csv"))
    events = _rows(os.path.join(out, "events.csv"))
    for e in samples + host_events + events:
        e["t"] = float(e["t_unix"])
    start = _first(events, "soak_start", 0)
    end = _first(events, "soak_end", 0)
    t0 = start["t"] if start else (events[0]["t"] if events else 0.0)
    t1 = end["t"] if end else (events[-1]["t"] if events else t0)
    lines = ["# Soak run", ""]
    config = _first(events, "config", 0)
    if config:
        lines += ["Set-up: " + config["detail"], ""]
    goals = []  # (name, ok, figure)
    if failure:
        goals.append(("the run completed", False, failure))

    # --- resources: flat after warm-up ---
    run = [s for s in samples if s["phase"] == "run" and s["t"] >= t0]
    # Warm-up: the first 5 minutes (a quarter of a short run), and at least until 20 s after the
    # first restart of each server, whose failure paths run then for the first time.
    duration = max(t1 - t0, 1.0)
    warmup_end = t0 + min(300.0, duration / 4)
    for kind in ("icecast_ready", "standin_ready"):
        first = _first(events, kind, t0)
        if first:
            warmup_end = max(warmup_end, first["t"] + 20)
    steady = [s for s in run if s["t"] >= warmup_end]
    restarts = sorted(e["t"] for e in events if e["kind"] in ("icecast_kill", "standin_stop"))
    lines += ["## Process figures (soak_host, samples after the warm-up of %.0f s)" % (warmup_end - t0), "",
              "| | first after warm-up | last | min | max | trend per hour |", "|---|---|---|---|---|---|"]
    if len(steady) >= 3:
        hours = [(s["t"] - t0) / 3600 for s in steady]
        window_h = hours[-1] - hours[0]
        # A trend over less than JUDGED_WINDOW_MIN minutes after the warm-up is mostly the last
        # reconnect's allocations and threads: shown, but not judged (None), in the short runs.
        judged = window_h * 60 >= JUDGED_WINDOW_MIN
        for key, unit, scale in (("working_set", "MB", MB), ("private_bytes", "MB", MB), ("handles", "", 1),
                                 ("threads", "", 1)):
            ys = [float(s[key]) for s in steady]
            slope = _slope(hours, ys)
            fmt = (lambda v: "%.2f MB" % (v / MB)) if unit else (lambda v: "%d" % v)
            lines.append("| %s | %s | %s | %s | %s | %s%s |" % (key, fmt(ys[0]), fmt(ys[-1]), fmt(min(ys)),
                                                                fmt(max(ys)), "%+.2f" % (slope / scale),
                                                                " MB" if unit else ""))
            if unit:
                allowed = max(GROWTH_PER_HOUR * window_h, MEMORY_FLOOR)
                growth = slope * window_h
                goals.append(("%s flat after warm-up (trend over %.1f min ≤ %.2f MB)" % (key, window_h * 60,
                                                                                       allowed / MB),
                              (growth <= allowed) if judged else None, "%+.2f MB" % (growth / MB)))
            else:
                # A leak grows with the restarts that run the failure paths; a thread or handle made
                # once, late (a pool's thread, say), is a single step. So the least count of each
                # stretch between two restarts may rise above all earlier ones at most once.
                least = _least_between(steady, restarts, key)
                rises = sum(1 for i in range(1, len(least)) if least[i] > max(least[:i]))
                goals.append(("%s flat after warm-up (least count between restarts rises at most once)" % key,
                              (rises <= 1) if judged else None,
                              "%d → %d over %d stretches, %d rise%s" % (least[0], least[-1], len(least), rises,
                                                                       "" if rises == 1 else "s")))
    else:
        goals.append(("enough samples after warm-up", None if duration < JUDGED_WINDOW_MIN * 60 else False,
                      "%d samples" % len(steady)))
    lines.append("")

    # --- restarts ---
    kills = [e for e in events if e["kind"] == "icecast_kill"]
    readies = [e for e in events if e["kind"] == "icecast_ready"]
    lines += ["## Icecast restarts", "",
              "| at (s) | down (s) | reconnect wait | audio back after ready (s) | bound (s) | "
              "source listed (s) | title back after source (s) | bound (s) |",
              "|---|---|---|---|---|---|---|---|"]
    outages = []
    for kill, ready in zip(kills, readies):
        flow = _first(events, "listener_audio", ready["t"], "flowing")
        source = _first(events, "server_source", ready["t"], "up")
        nxt = _first(events, "icecast_kill", kill["t"] + 0.001)
        horizon = nxt["t"] if nxt else t1 + 60
        delay = _delay_before(host_events, kill["t"], flow["t"] if flow else horizon)
        audio_after = flow["t"] - ready["t"] if flow and flow["t"] < horizon else None
        bound = (delay if delay is not None else 2) + RECOVERY_MARGIN
        outages.append((kill["t"], (flow["t"] if audio_after is not None else horizon) + 2))
        title_after = title_bound = None
        if source:
            current = _last(events, "track_set", source["t"])
            due = current["t"] + 1.0 if current else source["t"]  # the stand-in's announcement delay
            shown = _first(events, "server_title", source["t"], current["detail"] if current else None, horizon)
            if shown:
                title_after = shown["t"] - source["t"]
                title_bound = max(0.0, due - source["t"]) + TITLE_MARGIN
        lines.append("| %.1f | %.2f | %s | %s | %.1f | %s | %s | %s |" % (
            kill["t"] - t0, ready["t"] - kill["t"], "%d s" % delay if delay is not None else "none shown",
            "%.2f" % audio_after if audio_after is not None else "never", bound,
            "%.2f" % (source["t"] - ready["t"]) if source else "never",
            "%.2f" % title_after if title_after is not None else "never",
            "%.2f" % title_bound if title_bound is not None else "-"))
        goals.append(("Icecast restart at %.0f s: audio back within its reconnect wait + 1 s" % (kill["t"] - t0),
                      audio_after is not None and audio_after <= bound,
                      "%.2f s (bound %.1f s)" % (audio_after, bound) if audio_after is not None else "never"))
        goals.append(("Icecast restart at %.0f s: title back within 1 s of the reconnect (plus its due time)" %
                      (kill["t"] - t0), title_after is not None and title_after <= title_bound,
                      "%.2f s (bound %.2f s)" % (title_after, title_bound) if title_after is not None else "never"))
    for ended in (e for e in events if e["kind"] == "icecast_ended"):
        goals.append(("Icecast ran until we stopped it", False, "pid %s ended by itself at %.1f s" %
                      (ended["detail"], ended["t"] - t0)))
    if len(kills) != len(readies):
        goals.append(("every Icecast restart came back", False, "%d kills, %d starts" % (len(kills), len(readies))))
    lines.append("")
    # What the broadcast line said from each kill until audio was back: the reason of a slow
    # recovery is there (a refusal, a time-out), not in the figures above.
    icecast_log = _icecast_log(out)
    for kill, (_, back) in zip(kills, outages):
        said = _status_texts(host_events, "stream", kill["t"], back)
        lines += ["After the restart at %.1f s the broadcast line showed: %s" %
                  (kill["t"] - t0, " → ".join("%s (%+.1f s)" % (text, t - kill["t"]) for t, text in said)
                   if said else "nothing new"), ""]
        missed = [ok for name, ok, _ in goals if name.startswith("Icecast restart at %.0f s:" % (kill["t"] - t0))]
        if False in missed:
            logged = [text for t, text in icecast_log if kill["t"] - 1 <= t <= back][:ICECAST_LOG_LINES]
            lines += ["Icecast's log meanwhile:", ""] + ["    " + text for text in logged] + [""]

    stops = [e for e in events if e["kind"] == "standin_stop"]
    lines += ["## Now Playing stand-in restarts", "",
              "| at (s) | receiver back after ready (s) | audio | title back after receiver (s) | bound (s) |",
              "|---|---|---|---|---|"]
    for stop in stops:
        ready = _first(events, "standin_ready", stop["t"])
        session = _first(events, "standin_session", stop["t"])
        # The title due when the receiver's new session opened: tracks may change while the
        # stand-in restarts and the receiver waits to reconnect.
        current = _last(events, "track_set", session["t"]) if session else None
        stopped = _first(events, "listener_audio", stop["t"], None, session["t"] + 5 if session else stop["t"] + 30)
        audio_ok = stopped is None or stopped["detail"] == "flowing"
        title_after = None
        bound = 1.0 + TITLE_MARGIN
        if session and current:
            shown = _first(events, "server_title", stop["t"], current["detail"])
            if shown:
                title_after = shown["t"] - session["t"]
        lines.append("| %.1f | %s | %s | %s | %.2f |" % (
            stop["t"] - t0, "%.2f" % (session["t"] - ready["t"]) if session and ready else "never",
            "uninterrupted" if audio_ok else "interrupted", "%.2f" % title_after if title_after is not None else "never",
            bound))
        goals.append(("stand-in restart at %.0f s: audio uninterrupted" % (stop["t"] - t0), audio_ok,
                      "" if audio_ok else stopped["detail"]))
        goals.append(("stand-in restart at %.0f s: title back within 1 s of the reconnect (plus its due time)" %
                      (stop["t"] - t0), title_after is not None and title_after <= bound,
                      "%.2f s (bound %.2f s)" % (title_after, bound) if title_after is not None else "never"))
    lines.append("")

    # --- track changes while everything runs (figures only) ---
    latencies = []
    restarted = [e["t"] for e in events if e["kind"] == "standin_ready"]
    for change in [e for e in events if e["kind"] == "track_set" and e["t"] >= t0]:
        if any(0 <= change["t"] - r < 0.5 for r in restarted):
            continue  # the track of a restart waits for the receiver's reconnect: see above
        shown = _first(events, "server_title", change["t"], change["detail"], change["t"] + 30)
        if shown:
            latencies.append(shown["t"] - change["t"])
    if latencies:
        lines += ["Track change → title on the server (announcement delay 1.0 s): %d changes, %.2f–%.2f s" %
                  (len(latencies), min(latencies), max(latencies)), ""]

    # --- dropped frames while the server runs ---
    bad_drops = []
    previous = 0
    for e in host_events:
        if e["source"] != "stream" or not e["dropped_frames"]:
            continue
        dropped = int(e["dropped_frames"])
        if dropped > previous and not any(a <= e["t"] <= b for a, b in outages):
            bad_drops.append("%d at %.1f s" % (dropped - previous, e["t"] - t0))
        previous = dropped
    goals.append(("zero dropped frames while the server runs", not bad_drops,
                  ", ".join(bad_drops) if bad_drops else "%d in total" % previous))

    before = [s for s in samples if s["phase"] == "before_load"]
    unloaded = [s for s in samples if s["phase"] == "unloaded"]
    if before and unloaded:
        b, u = before[0], unloaded[0]
        lines += ["Before the host started / after 配信停止 and unload (the real core: the exit event and "
                  "obs_shutdown; the stand-in's UI and audio threads run on): working set %.2f / %.2f MB, private bytes "
                  "%.2f / %.2f MB, handles %s / %s, threads %s / %s." %
                  (float(b["working_set"]) / MB, float(u["working_set"]) / MB, float(b["private_bytes"]) / MB,
                   float(u["private_bytes"]) / MB, b["handles"], u["handles"], b["threads"], u["threads"]), ""]
    last = run[-1] if run else None
    if last:
        lines += ["Counters at the end: %s bytes sent (KB resolution), %s connection attempts, %s dropped frames." %
                  (last["bytes_sent"], last["attempts"], last["dropped_frames"]), ""]
    lines += ["## Goals", "", "| goal | result | figure |", "|---|---|---|"]
    for name, ok, figure in goals:
        result = "PASS" if ok else ("not judged (run too short)" if ok is None else "**MISSED**")
        lines.append("| %s | %s | %s |" % (name, result, figure))
    every = all(ok is not False for _, ok, _ in goals)
    lines += ["", "All goals held." if every else "Goals missed: %d." % sum(1 for _, ok, _ in goals if ok is False), ""]
    with open(os.path.join(out, "summary.md"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
    plot(out, run, t0, kills, stops)
    print("\n".join(lines))
    return every


def plot(out, run, t0, kills, stops):
    if not run:
        return
    data = os.path.join(out, "soak.dat")
    with open(data, "w") as f:
        for s in run:
            f.write("%.3f %.3f %.3f %s %s %.3f\n" % ((s["t"] - t0) / 60, float(s["working_set"]) / MB,
                                                    float(s["private_bytes"]) / MB, s["handles"], s["threads"],
                                                    float(s["bytes_sent"] or 0) / MB))
    marks = "".join("set arrow from %.3f, graph 0 to %.3f, graph 1 nohead lc rgb '#cc0000' dt 2\n" %
                    ((k["t"] - t0) / 60, (k["t"] - t0) / 60) for k in kills)
    marks += "".join("set arrow from %.3f, graph 0 to %.3f, graph 1 nohead lc rgb '#0066cc' dt 3\n" %
                     ((s["t"] - t0) / 60, (s["t"] - t0) / 60) for s in stops)
    script = """set terminal pngcairo size 1200,900 font ',10'
set output '%s'
set multiplot layout 3,1 title 'Tidecall soak (red: Icecast restarts, blue: Now Playing restarts)'
set xlabel 'minutes'
set grid
%s
set ylabel 'working set, MB'
set y2label 'private bytes, MB'
set ytics nomirror
set y2tics
plot '%s' using 1:2 with linespoints title 'working set', '' using 1:3 axes x1y2 with linespoints title 'private bytes'
unset y2label
unset y2tics
set ytics mirror
set ylabel 'count'
plot '%s' using 1:4 with linespoints title 'handles', '' using 1:5 with linespoints title 'threads'
set ylabel 'MB sent'
plot '%s' using 1:6 with linespoints title 'bytes sent'
unset multiplot
""" % (os.path.join(out, "soak.png"), marks, data, data, data)
    try:
        subprocess.run(["gnuplot"], input=script.encode(), check=True)
    except (OSError, subprocess.CalledProcessError) as e:
        print("soak: no plot (%s)" % e)


if __name__ == "__main__":
    import sys
    sys.exit(0 if report(sys.argv[1]) else 1)
