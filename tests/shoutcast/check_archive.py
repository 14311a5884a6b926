#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Decodes the MP3 archive that test_shoutcast left (Archive.AcrossAReconnectItIsWhatTheServerReceived)
with Debian's ffmpeg and checks that it plays for as long as its size says at 128 kbit/s and
holds the stand-in host's sine at its level: the archive is a playable MP3, across the reconnect.
At the reconnect a frame may be cut where the first connection ended; ffmpeg resyncs at the next
frame, where mpg123 dropped up to half a second of the stream after it.

usage: check_archive.py CAPTURE_DIR
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from mp3_decode import decode_int16  # noqa: E402

RATE = 44100
BITRATE = 128000
EXPECTED_DB = 20 * math.log10(0.5 / math.sqrt(2))  # RMS of the 0.5 sine: -9.03 dBFS
LEVEL_TOLERANCE_DB = 1.5


def main(argv):
    path = os.path.join(argv[1], "archive-reconnect.mp3")
    if not os.path.exists(path):
        print(f"{path} is missing: did test_shoutcast run?")
        return 1
    left, _ = decode_int16(path)
    seconds = len(left) / RATE
    expected = os.path.getsize(path) * 8 / BITRATE
    left = [x / 32768.0 for x in left[int(0.5 * RATE) :]]
    level = 10 * math.log10(sum(x * x for x in left) / max(len(left), 1) + 1e-20)
    print(f"{path}: {os.path.getsize(path)} bytes, {seconds:.2f} s decoded ({expected:.2f} s expected at 128 kbit/s), "
          f"level {level:.2f} dBFS (expected {EXPECTED_DB:.2f})")
    problems = []
    if abs(seconds - expected) > 0.1 * expected + 0.1:
        problems.append("the decoded length does not match the file's size")
    if abs(level - EXPECTED_DB) > LEVEL_TOLERANCE_DB:
        problems.append("the decoded level is not the sine's")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
