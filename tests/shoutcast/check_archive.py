#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Decodes the MP3 archive that test_shoutcast left (Archive.AcrossAReconnectItIsWhatTheServerReceived)
with Debian's ffmpeg: the archive is a playable MP3, across the reconnect.

The archive holds two streams, one per connection, and the first one ends where its connection
was cut, mostly inside a frame. Each stream on its own must play for as long as its size says at
128 kbit/s and hold the stand-in host's sine at its level; the whole file must decode past the
cut. How much of the second stream a decoder loses while it resyncs after the cut frame depends
on the bytes that follow it (ffmpeg and mpg123 have lost up to half a second), so the whole file's
length is not held to its size.

usage: check_archive.py CAPTURE_DIR
"""
import math
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from mp3_decode import decode_int16  # noqa: E402

RATE = 44100
BITRATE = 128000
EXPECTED_DB = 20 * math.log10(0.5 / math.sqrt(2))  # RMS of the 0.5 sine: -9.03 dBFS
LEVEL_TOLERANCE_DB = 1.5
SKIP_SECONDS = 0.3  # each stream's encoder start


def decode(data):
    """The left channel of DATA decoded, in floats."""
    with tempfile.NamedTemporaryFile(suffix=".mp3") as f:
        f.write(data)
        f.flush()
        left, _ = decode_int16(f.name)
    return [x / 32768.0 for x in left]


def level_db(x):
    x = x[int(SKIP_SECONDS * RATE):]
    return 10 * math.log10(sum(v * v for v in x) / max(len(x), 1) + 1e-20)


def main(argv):
    base = os.path.join(argv[1], "archive-reconnect")
    if not os.path.exists(base + ".mp3") or not os.path.exists(base + ".first"):
        print(f"{base}.mp3 or .first is missing: did test_shoutcast run?")
        return 1
    with open(base + ".mp3", "rb") as f:
        data = f.read()
    with open(base + ".first") as f:
        first = int(f.read().strip())
    problems = []
    streams = (("first connection", data[:first]), ("second connection", data[first:]))
    seconds_before_cut = 0.0
    for name, part in streams:
        samples = decode(part)
        seconds = len(samples) / RATE
        expected = len(part) * 8 / BITRATE
        level = level_db(samples)
        print(f"{name}: {len(part)} bytes, {seconds:.2f} s decoded ({expected:.2f} s expected at 128 kbit/s), "
              f"level {level:.2f} dBFS (expected {EXPECTED_DB:.2f})")
        if abs(seconds - expected) > 0.1 * expected + 0.1:
            problems.append(f"{name}: the decoded length does not match the size")
        if abs(level - EXPECTED_DB) > LEVEL_TOLERANCE_DB:
            problems.append(f"{name}: the decoded level is not the sine's")
        if not seconds_before_cut:
            seconds_before_cut = seconds
    whole = len(decode(data)) / RATE
    print(f"{base}.mp3: {len(data)} bytes, {whole:.2f} s decoded as one file")
    if whole <= seconds_before_cut + 0.1:
        problems.append("the whole file does not decode past the cut at the reconnect")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
