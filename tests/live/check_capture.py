#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Decodes the MP3 captures of the live streaming test with Debian's ffmpeg and checks that
each is 44.1 kHz stereo MP3 holding the 1 kHz sine at the level it was sent with.

usage: check_capture.py CAPTURE_DIR
"""
import math
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from mp3_decode import decode_int16, probe, zero_crossing_frequency  # noqa: E402

BITRATES = (128, 192, 256, 320)
RATE = 44100
FREQUENCY = 1000.0
AMPLITUDE = 0.5                                         # what the host stand-in plays
EXPECTED_DB = 20 * math.log10(AMPLITUDE / math.sqrt(2))  # RMS of the sine: -9.03 dBFS
LEVEL_TOLERANCE_DB = 1.0                                 # LAME at 128 kbps gives about -0.45 dB on this tone
FREQUENCY_TOLERANCE_HZ = 2.0
MIN_TONE_SHARE = 0.98                                   # energy in the 1 kHz bin / all energy
SKIP_SECONDS = 0.5                                      # encoder start-up


def decode(path):
    left, right = decode_int16(path)
    return [x / 32768.0 for x in left], [x / 32768.0 for x in right]


def tone_share(x):
    """Share of the energy of one-second windows that lies in the 1 kHz DFT bin (exactly on a bin)."""
    shares = []
    for start in range(0, len(x) - RATE + 1, RATE):
        window = x[start:start + RATE]
        re = im = 0.0
        step = 2 * math.pi * FREQUENCY / RATE
        for n, v in enumerate(window):
            re += v * math.cos(step * n)
            im -= v * math.sin(step * n)
        energy = sum(v * v for v in window)
        shares.append(2 * (re * re + im * im) / (RATE * energy) if energy else 0.0)
    return min(shares) if shares else 0.0


def level_db(x):
    rms = math.sqrt(sum(v * v for v in x) / len(x)) if x else 0.0
    return 20 * math.log10(rms) if rms > 0 else -math.inf


def check(directory, bitrate):
    path = f"{directory}/capture-{bitrate}.mp3"
    problems = []
    info = probe(path)
    if info.get("codec_name") != "mp3" or int(info.get("sample_rate", 0)) != RATE or int(info.get("channels", 0)) != 2:
        problems.append(f"stream is {info}")
    left, right = decode(path)
    skip = int(SKIP_SECONDS * RATE)
    seconds = (len(left) - skip) / RATE
    if seconds < 3:
        problems.append(f"only {seconds:.2f} s decoded")
    report = [f"{bitrate} kbps: {seconds:.2f} s"]
    for name, x in (("left", left[skip:]), ("right", right[skip:])):
        f = zero_crossing_frequency(x, RATE)
        share = tone_share(x[: 3 * RATE])
        db = level_db(x)
        report.append(f"{name} {f:.2f} Hz, 1 kHz share {share:.4f}, {db:.2f} dBFS")
        if abs(f - FREQUENCY) > FREQUENCY_TOLERANCE_HZ:
            problems.append(f"{name}: frequency {f:.2f} Hz")
        if share < MIN_TONE_SHARE:
            problems.append(f"{name}: only {share:.4f} of the energy at 1 kHz")
        if abs(db - EXPECTED_DB) > LEVEL_TOLERANCE_DB:
            problems.append(f"{name}: level {db:.2f} dBFS, expected {EXPECTED_DB:.2f}")
    print("; ".join(report))
    for p in problems:
        print(f"  FAIL {p}")
    return not problems


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    passed = failed = 0
    for bitrate in BITRATES:
        try:
            ok = check(sys.argv[1], bitrate)
        except (OSError, subprocess.CalledProcessError, KeyError, IndexError, ValueError) as e:
            print(f"{bitrate} kbps: FAIL {e}")
            ok = False
        passed += ok
        failed += not ok
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
