#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""CTest fixture of the release tests: packs the release of a build tree and installs the zip as
a streamer would, by copying its plug-in folder into a folder in the layout of OBS's folder for
user-installed plug-ins (%ProgramData%\\obs-studio\\plugins) inside the tree's Wine prefix.

    install_release.py BUILD_DIR

Writes BUILD_DIR/release/ (the release files as scripts/release.sh makes them, with the URL
below), or, when TIDECALL_RELEASE_FROM names a folder of packed release files (scripts/release.sh
sets it to dist/), takes those. Then makes an installer of an older version of the same files
(BUILD_DIR/release/older/, for the upgrade test), unpacks the zip whole into
C:\\tidecall-release\\zip (what the tests compare installed files with) and the debug zip into
C:\\tidecall-release\\debug, and copies the zip's plug-in folder in the ProgramData layout under C:\\tidecall-release\\programdata (where
the test on the real OBS core searches, in place of the prefix's own %ProgramData%, which is the
installer tests'), and then BUILD_DIR/release/release.env for the Windows test
programs:

    RELEASE_ZIP=Tidecall-<version>-windows-x64.zip
    RELEASE_VERSION=<version>
    PLUGINS_DIR=C:\\ProgramData\\obs-studio\\plugins
    UNPACKED_DIR=C:\\tidecall-release\\zip
    ZIP_PROGRAMDATA=C:\\tidecall-release\\programdata
    INSTALLER=<Windows path of Tidecall-<version>-windows-x64-setup.exe>
    OLDER_INSTALLER=<Windows path of the older version's installer>
    OLDER_VERSION=<its version>
    ENTRIES=<every entry of the zip, separated by |>
    DATA_ENTRIES=<every file of the source tree's data/ folder, as zip entries, separated by |>
    DEBUG_DIR=C:\\tidecall-release\\debug
    RELEASE_URL=<the URL the release was packed with, or empty>
"""

import glob
import json
import os
import shutil
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "packaging"))
import make_release  # noqa: E402

OLDER_VERSION = "0.0.1"
# Where the tests' release says it is published.
TEST_URL = "https://example.com/tidecall/releases/"


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def unpack(zip_path, folder):
    """Unpacks the whole zip into a fresh `folder`, refusing entries that point outside it."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    with zipfile.ZipFile(zip_path) as z:
        entries = z.namelist()
        for name in entries:
            target = os.path.realpath(os.path.join(folder, name))
            if not target.startswith(os.path.realpath(folder) + os.sep):
                raise make_release.ReleaseError(f"entry {name!r} points outside the folder")
        z.extractall(folder)
    return entries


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
        packed = os.environ.get("TIDECALL_RELEASE_FROM", "")
        if packed:
            version = make_release.project_version(build)
            names = make_release.release_names(version, "")
            zip_path, installer, debug_zip = (os.path.join(packed, names[k])
                                              for k in ("RELEASE_ZIP", "INSTALLER", "DEBUG_ZIP"))
            for path in (zip_path, installer, debug_zip):
                make_release.require_file(path, f"pack {packed} first (scripts/release.sh)")
        else:
            # The tests pack whatever tree they run in; a release refuses a tree that differs from HEAD.
            shutil.rmtree(out, ignore_errors=True)
            zip_path, installer = make_release.make_release(build, out, allow_dirty=True, url=TEST_URL)
            debug_zip = glob.glob(os.path.join(out, "*-debug.zip"))[0]
        unpacked = os.path.join(drive_c, "tidecall-release", "zip")
        entries = unpack(zip_path, unpacked)
        unpack(debug_zip, os.path.join(drive_c, "tidecall-release", "debug"))
        with open(os.path.join(unpacked, make_release.MODULE, "data", "manifest.json"), encoding="utf-8") as f:
            url = json.load(f)["urls"]["website"]
        # An older release of the same files: what the upgrade test installs first.
        older = os.path.join(out, "older")
        older_stage = os.path.join(older, "stage")
        shutil.rmtree(older, ignore_errors=True)
        shutil.copytree(unpacked, older_stage)
        with open(os.path.join(older_stage, "license-page.txt"), "wb") as f:
            f.write(make_release.windows_text("Tidecall " + OLDER_VERSION + "\n"))
        older_installer = make_release.make_installer(
            older_stage, OLDER_VERSION, os.path.join(older, f"Tidecall-{OLDER_VERSION}-windows-x64-setup.exe"),
            make_release.source_epoch(), url)
    except make_release.ReleaseError as e:
        print(f"install_release: {e}", file=sys.stderr)
        return 1

    # Installed as the guide says: the zip's tidecall folder copied into a plug-in folder in the
    # ProgramData layout. A fresh copy each time, so that nothing from an earlier run can stand in
    # for a file the zip lacks. The prefix's own %ProgramData% is the installer tests'.
    programdata_plugins = os.path.join(drive_c, "tidecall-release", "programdata", "obs-studio", "plugins")
    shutil.rmtree(os.path.dirname(os.path.dirname(programdata_plugins)), ignore_errors=True)
    os.makedirs(programdata_plugins)
    shutil.copytree(os.path.join(unpacked, make_release.MODULE), os.path.join(programdata_plugins, make_release.MODULE))

    with open(env_file + ".tmp", "w") as f:
        f.write(f"RELEASE_ZIP={os.path.basename(zip_path)}\n")
        f.write(f"RELEASE_VERSION={make_release.project_version(build)}\n")
        f.write("PLUGINS_DIR=C:\\ProgramData\\obs-studio\\plugins\n")
        f.write("UNPACKED_DIR=C:\\tidecall-release\\zip\n")
        f.write("ZIP_PROGRAMDATA=C:\\tidecall-release\\programdata\n")
        f.write(f"INSTALLER={windows_path(installer)}\n")
        f.write(f"OLDER_INSTALLER={windows_path(older_installer)}\n")
        f.write(f"OLDER_VERSION={OLDER_VERSION}\n")
        f.write("ENTRIES=" + "|".join(entries) + "\n")
        data = [f"{make_release.MODULE}/{name}" for name, _ in make_release.data_files()]
        f.write("DATA_ENTRIES=" + "|".join(data) + "\n")
        f.write("DEBUG_DIR=C:\\tidecall-release\\debug\n")
        f.write(f"RELEASE_URL={url}\n")
    os.replace(env_file + ".tmp", env_file)
    print(f"install_release: copied {make_release.MODULE}/ of {os.path.basename(zip_path)} into {programdata_plugins}; "
          f"installers {os.path.basename(installer)} and {os.path.basename(older_installer)}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
