#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Decodes what the listeners of the real-core tests captured (NAME.mp3, each with NAME.expect:
"HZ RMS_DB [MAX_GAP_MS]", or "0 ..." for digital silence) with Debian's ffmpeg, and checks each:
44.1 kHz stereo MP3 holding a sine at HZ (+-2 Hz: a wrong sample rate anywhere on the way shifts it)
at RMS_DB (+-1 dB), or nothing but zero samples; with MAX_GAP_MS above 0, the sine never drops out
(below a tenth of its peak) for longer than that.

usage: check_realcore_capture.py CAPTURE_DIR
"""
import glob
import math
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from mp3_decode import decode_int16, probe, zero_crossing_frequency  # noqa: E402

RATE = 44100
FREQUENCY_TOLERANCE_HZ = 2.0
LEVEL_TOLERANCE_DB = 1.0
SKIP_SECONDS = 0.5   # the encoder's start
WINDOW_SECONDS = 0.25
GAP_WINDOW_SECONDS = 0.005  # five periods of a 1 kHz tone


def frequency(x):
    """Median of the windows' frequencies: one short gap in the mix spoils a window, not the figure."""
    n = int(WINDOW_SECONDS * RATE)
    found = [zero_crossing_frequency(x[i:i + n], RATE) for i in range(0, len(x) - n + 1, n)]
    return statistics.median(found) if found else 0.0


def level_db(x):
    rms = math.sqrt(sum(v * v for v in x) / len(x)) / 32768.0 if len(x) else 0.0
    return 20 * math.log10(rms) if rms > 0 else -math.inf


def longest_gap_ms(left, right, rms_db):
    """The longest run of short windows in which neither channel reaches a tenth of the sine's peak."""
    floor = 0.1 * math.sqrt(2) * 10 ** (rms_db / 20) * 32768
    n = int(GAP_WINDOW_SECONDS * RATE)
    longest = run = 0
    for i in range(0, len(left) - n + 1, n):
        if max(max(map(abs, left[i:i + n])), max(map(abs, right[i:i + n]))) < floor:
            run += 1
            longest = max(longest, run)
        else:
            run = 0
    return longest * GAP_WINDOW_SECONDS * 1000


def check(base):
    fields = [float(v) for v in open(base + ".expect").read().split()]
    hz, rms_db = fields[0], fields[1]
    max_gap_ms = fields[2] if len(fields) > 2 else 0
    path = base + ".mp3"
    problems = []
    info = probe(path)
    if info.get("codec_name") != "mp3" or int(info.get("sample_rate", 0)) != RATE or int(info.get("channels", 0)) != 2:
        problems.append(f"stream is {info}")
    left, right = decode_int16(path)
    skip = int(SKIP_SECONDS * RATE)
    left, right = left[skip:], right[skip:]
    seconds = len(left) / RATE
    if seconds < 2:
        problems.append(f"only {seconds:.2f} s of audio")
        return problems, f"{seconds:.2f} s"
    if hz == 0:
        peak = max(max(abs(v) for v in left), max(abs(v) for v in right))
        if peak != 0:
            problems.append(f"expected digital silence, peak sample {peak}")
        return problems, f"{seconds:.1f} s, peak {peak}"
    figures = []
    for channel, x in (("left", left), ("right", right)):
        f, db = frequency(x), level_db(x)
        figures.append(f"{channel} {f:.2f} Hz {db:.2f} dBFS")
        if abs(f - hz) > FREQUENCY_TOLERANCE_HZ:
            problems.append(f"{channel}: {f:.2f} Hz, expected {hz:.2f} +- {FREQUENCY_TOLERANCE_HZ}")
        if abs(db - rms_db) > LEVEL_TOLERANCE_DB:
            problems.append(f"{channel}: {db:.2f} dBFS, expected {rms_db:.2f} +- {LEVEL_TOLERANCE_DB}")
    if max_gap_ms > 0:
        gap = longest_gap_ms(left, right, rms_db)
        figures.append(f"longest gap {gap:.0f} ms")
        if gap > max_gap_ms:
            problems.append(f"the tone drops out for {gap:.0f} ms, at most {max_gap_ms:.0f} ms allowed")
    return problems, f"{seconds:.1f} s, " + ", ".join(figures)


def main():
    bases = sorted(p[:-len(".expect")] for p in glob.glob(os.path.join(sys.argv[1], "*.expect")))
    if not bases:
        print("no captures of the real-core tests")
        return 1
    failed = 0
    for base in bases:
        problems, figures = check(base)
        name = os.path.basename(base)
        print(f"{name}: {figures}")
        for p in problems:
            print(f"  FAIL {p}")
        failed += bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
