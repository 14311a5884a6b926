#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The release's packing gives the same bytes on every packer's machine (packaging/make_release.py):
the source zip whatever the packer's time zone, the LAME build notes without the packer's cache
folder, and an unpacked source tree packs again without the test run's logs.

    check_packing.py

Prints what differs and exits 1; exits 0 when all three hold.
"""
import hashlib
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging"))
import make_release  # noqa: E402


def source_zip_digest(tz, out):
    saved = os.environ.get("TZ")
    os.environ["TZ"] = tz
    try:
        path = os.path.join(out, f"source-{tz.replace('/', '-')}.zip")
        make_release.make_source_zip(path, "tidecall-source", 0, [])
        with open(path, "rb") as f:
            return hashlib.sha256(f.read()).hexdigest()
    finally:
        if saved is None:
            del os.environ["TZ"]
        else:
            os.environ["TZ"] = saved


def main():
    problems = []
    with tempfile.TemporaryDirectory() as out:
        if make_release.in_git_checkout():
            digests = {tz: source_zip_digest(tz, out) for tz in ("UTC", "Asia/Tokyo", "America/New_York")}
            if len(set(digests.values())) != 1:
                problems.append(f"the source zip depends on the time zone: {digests}")

        # Two packers' caches: the same configure line, naming neither.
        lines = []
        for cache in ("home-a/.cache/lame-1", "home-b/xdg/lame-1"):
            lame = os.path.join(out, cache)
            os.makedirs(os.path.join(lame, "work", "build"))
            with open(os.path.join(lame, "work", "build", "config.log"), "w") as f:
                f.write(f"  $ {lame}/work/src/lame-3.100/configure --host=x86_64-w64-mingw32 "
                        f"CFLAGS=-O2 -ffile-prefix-map={lame}/work=. LDFLAGS=-Wl,{lame}/libcrt-math.a\n")
            lines.append(make_release.configure_line(lame))
        if lines[0] != lines[1] or out in lines[0]:
            problems.append(f"the LAME build notes name the packer's folder: {lines}")

        # An unpacked source tree with the test run's leftovers beside it.
        tree = os.path.join(out, "tree")
        for name in ("src/a.cpp", "build-native.log", "build.log", "dist/x.zip", "build/y.obj", "buildnotes.txt"):
            os.makedirs(os.path.dirname(os.path.join(tree, name)), exist_ok=True)
            with open(os.path.join(tree, name), "w") as f:
                f.write("x")
        names = [name for name, _ in make_release.tree_files(tree, [])]
        if names != ["buildnotes.txt", "src/a.cpp"]:
            problems.append(f"an unpacked tree packs {names}")

    for problem in problems:
        print(problem)
    if not problems:
        print("packing: the same source zip in three time zones, no packer's folder in the LAME notes, "
              "no test logs from an unpacked tree")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
