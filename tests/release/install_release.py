#!/usr/bin/env python3
"""CTest fixture of the release tests: packs the release of a build tree and installs it as a
streamer would, by unpacking the zip into an OBS install folder inside the tree's Wine prefix.

    install_release.py BUILD_DIR

Writes BUILD_DIR/release/ (the zips, as scripts/release.sh makes them) and then
BUILD_DIR/release/release.env for the Windows test program:

    RELEASE_ZIP=Tidecall-<version>-windows-x64.zip
    RELEASE_VERSION=<version>
    OBS_DIR=C:\\Program Files\\obs-studio
    ENTRIES=<every entry of the zip, separated by |>
"""

import os
import shutil
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "packaging"))
import make_release  # noqa: E402


def main(argv):
    if len(argv) != 2:
        print("usage: install_release.py BUILD_DIR", file=sys.stderr)
        return 2
    build = os.path.abspath(argv[1])
    drive_c = os.path.join(build, "wineprefix", "drive_c")
    if not os.path.isdir(drive_c):
        print(f"install_release: no Wine prefix at {drive_c} (scripts/build.sh makes it)", file=sys.stderr)
        return 1
    out = os.path.join(build, "release")
    env_file = os.path.join(out, "release.env")
    if os.path.exists(env_file):
        os.remove(env_file)
    try:
        zip_path = make_release.make_release(build, out)
    except make_release.ReleaseError as e:
        print(f"install_release: {e}", file=sys.stderr)
        return 1

    # A fresh install folder each time, so that nothing from an earlier run can stand in for a
    # file the zip lacks.
    obs = os.path.join(drive_c, "Program Files", "obs-studio")
    shutil.rmtree(obs, ignore_errors=True)
    os.makedirs(obs)
    with zipfile.ZipFile(zip_path) as z:
        entries = z.namelist()
        for name in entries:
            target = os.path.realpath(os.path.join(obs, name))
            if not target.startswith(os.path.realpath(obs) + os.sep):
                print(f"install_release: entry {name!r} points outside the install folder", file=sys.stderr)
                return 1
        z.extractall(obs)

    with open(env_file + ".tmp", "w") as f:
        f.write(f"RELEASE_ZIP={os.path.basename(zip_path)}\n")
        f.write(f"RELEASE_VERSION={make_release.project_version(build)}\n")
        f.write("OBS_DIR=C:\\Program Files\\obs-studio\n")
        f.write("ENTRIES=" + "|".join(entries) + "\n")
    os.replace(env_file + ".tmp", env_file)
    print(f"install_release: unpacked {os.path.basename(zip_path)} into {obs}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
