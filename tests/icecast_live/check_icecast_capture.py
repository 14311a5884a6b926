#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Decodes what the listener captured from the Icecast-kind source, plain and over TLS, with
Debian's ffmpeg, and checks each is 44.1 kHz stereo MP3 holding the 1 kHz sine at its level
(the checks of tests/live/check_capture.py).

usage: check_icecast_capture.py CAPTURE_DIR
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "live"))
import check_capture  # noqa: E402


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    failed = 0
    for kind in ("plain", "tls"):
        with tempfile.TemporaryDirectory() as folder:
            source = os.path.join(sys.argv[1], f"{kind}-capture-128.mp3")
            print(f"{kind}: ", end="")
            if not os.path.exists(source):
                print("FAIL no capture")
                failed += 1
                continue
            shutil.copy(source, os.path.join(folder, "capture-128.mp3"))
            failed += not check_capture.check(folder, 128)
    print("all decoded" if not failed else f"{failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
