#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Packs a built tree into the files of a release.

    make_release.py [--allow-dirty] [--url URL] BUILD_DIR OUT_DIR

BUILD_DIR is a build tree made by scripts/build.sh (tidecall.dll, the version file, the LAME
build with its Debian source package). OUT_DIR receives:

    Tidecall-<version>-windows-x64.zip        the plug-in folder for %ProgramData%\obs-studio\plugins
    Tidecall-<version>-windows-x64-setup.exe  the installer (NSIS) that puts the same folder there
    Tidecall-<version>-windows-x64-debug.zip  the debugging information of both DLLs, one file each
    Tidecall-<version>-lame-source.zip        LAME's corresponding source and our build script
    Tidecall-<version>-source.zip             the plug-in's own source (git archive of HEAD)
    SHA256SUMS                                checksums of the five

and nothing else. The zip holds the folder OBS searches for a user-installed plug-in:

    tidecall/bin/64bit/tidecall.dll, libmp3lame.dll    the module and the encoder it loads
    tidecall/data/...                                  data/ of the source tree, and manifest.json
                                                       (what OBS's plug-in manager shows)
    tidecall/licenses/...                              licences and notices
    README-ja.txt, dialog-screenshot.png               the guide and the picture it shows, beside it

The DLLs ship without their debugging information; each names its debug file
(tidecall.dll.debug, libmp3lame.dll.debug in the debug zip) in a .gnu_debuglink section, so that
a crash dump from a streamer can be read with them.

The same commit packs to the same bytes: every time stamp (zip entries, the installer's files,
the DLLs' headers) is the commit's, and every list is sorted. Outside a git checkout (an
unpacked source zip) the commit time comes from packaging/SOURCE_DATE_EPOCH, which git archive
fills in, and the source zip is packed from the tree's own files.

The binaries come from BUILD_DIR. The source zip is HEAD, so a tree that differs from HEAD is
refused (--allow-dirty is for the tests, which pack whatever tree they run in). URL is where the
release files are published; it goes into the guide, the licence file, the manifest and the
installer's Apps & Features entry. Exits non-zero with one line on stderr when something the
release needs is missing.
"""

import argparse
import hashlib
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PACKAGING = os.path.join(ROOT, "packaging")
# The dialog as a streamer first sees it, made by a test (tests/ui/release_picture_test.cpp;
# scripts/release-picture.sh takes it again).
SCREENSHOT = os.path.join(PACKAGING, "dialog-screenshot.png")
# The plug-in's data folder (locale files and the like); manifest.json is added to it.
DATA = os.path.join(ROOT, "data")
# The commit time, filled in by git archive (export-subst in .gitattributes).
SOURCE_DATE_FILE = os.path.join(PACKAGING, "SOURCE_DATE_EPOCH")
INSTALLER_SCRIPT = os.path.join(PACKAGING, "installer", "tidecall.nsi")
# The MinGW-w64 runtime's own notices (gdtoa, the printf core and others that are linked into
# tidecall.dll ask for theirs to ship), from the package the compiler took them from.
MINGW_NOTICE = "/usr/share/doc/mingw-w64-x86-64-dev/copyright"
MODULE = "tidecall"
LICENSES = ("TIDECALL-LICENSE.txt", "GPL-2.0.txt", "LAME-LGPL-2.0.txt", "THIRD-PARTY-NOTICES.txt")


class ReleaseError(Exception):
    pass


def read(path, mode="r"):
    with open(path, mode) as f:
        return f.read()


def project_version(build):
    path = os.path.join(build, "tidecall-version.txt")
    if not os.path.isfile(path):
        raise ReleaseError(f"{path} is missing: configure and build {build} first (scripts/build.sh)")
    version = read(path).strip()
    if not re.fullmatch(r"\d+\.\d+\.\d+", version):
        raise ReleaseError(f"{path} holds no x.y.z version: {version!r}")
    return version


def lame_dir(build):
    """TIDECALL_LAME_DIR of the build's cache, as scripts/build.sh sets it."""
    cache = os.path.join(build, "CMakeCache.txt")
    if os.path.isfile(cache):
        m = re.search(r"^TIDECALL_LAME_DIR:PATH=(.*)$", read(cache), re.M)
        if m and m.group(1):
            return m.group(1)
    return os.path.join(build, "lame")


def require_file(path, hint):
    if not os.path.isfile(path):
        raise ReleaseError(f"{path} is missing: {hint}")
    return path


def lame_sources(lame):
    """The Debian source package that scripts/build-lame.sh built the shipped DLL from."""
    stamp = os.path.join(lame, ".build-lame.stamp")
    script = os.path.join(ROOT, "scripts", "build-lame.sh")
    script_hash = hashlib.sha256(read(script, "rb")).hexdigest()
    if not os.path.isfile(stamp) or read(stamp).strip() != script_hash:
        raise ReleaseError(f"{lame}/libmp3lame.dll was not built by this scripts/build-lame.sh; "
                           f"run scripts/build-lame.sh {lame}")
    src = os.path.join(lame, "work", "src")
    dscs = sorted(f for f in os.listdir(src) if f.endswith(".dsc")) if os.path.isdir(src) else []
    if len(dscs) != 1:
        raise ReleaseError(f"no single LAME source package (.dsc) in {src}; "
                           f"remove {stamp} and run scripts/build-lame.sh {lame} again")
    dsc = read(os.path.join(src, dscs[0]), "rb").decode("utf-8", "replace")
    # The "Files:" field lists every file of the source package: " md5 size name".
    files = re.search(r"^Files:\n((?:[ \t].*\n?)+)", dsc, re.M)
    if not files:
        raise ReleaseError(f"{dscs[0]} lists no files")
    names = [line.split()[2] for line in files.group(1).splitlines() if line.strip()]
    paths = [os.path.join(src, n) for n in [dscs[0]] + names]
    for p in paths:
        require_file(p, f"remove {stamp} and run scripts/build-lame.sh {lame} again")
    version = re.search(r"^Version:\s*(\S+)", dsc, re.M)
    return paths, version.group(1) if version else "unknown"


def configure_line(lame):
    """The configure command line of the LAME build, from its config.log, with the build's own
    folder (a cache of the packer's) written as $LAME_DIR: the same on every machine."""
    log = os.path.join(lame, "work", "build", "config.log")
    if os.path.isfile(log):
        for line in read(log, "rb").decode("utf-8", "replace").splitlines():
            if line.startswith("  $ "):
                line = line[4:]
                for folder in sorted({os.path.realpath(lame), os.path.abspath(lame)}, key=len, reverse=True):
                    line = line.replace(folder, "$LAME_DIR")
                return line
    return "(config.log not found; see build-lame.sh)"


def in_git_checkout():
    run = subprocess.run(["git", "-C", ROOT, "rev-parse", "--show-toplevel"], capture_output=True, text=True)
    return run.returncode == 0 and os.path.realpath(run.stdout.strip()) == os.path.realpath(ROOT)


def source_epoch():
    """Seconds since 1970 of the commit packed: git's in a checkout, else the one git archive wrote
    into packaging/SOURCE_DATE_EPOCH, else $SOURCE_DATE_EPOCH."""
    if in_git_checkout():
        out = subprocess.run(["git", "-C", ROOT, "log", "-1", "--format=%ct"], capture_output=True, text=True)
        if out.returncode == 0 and out.stdout.strip().isdigit():
            return int(out.stdout.strip())
    if os.path.isfile(SOURCE_DATE_FILE) and read(SOURCE_DATE_FILE).strip().isdigit():
        return int(read(SOURCE_DATE_FILE).strip())
    if os.environ.get("SOURCE_DATE_EPOCH", "").isdigit():
        return int(os.environ["SOURCE_DATE_EPOCH"])
    raise ReleaseError(f"no commit time: not a git checkout, {SOURCE_DATE_FILE} holds no number, "
                       "and SOURCE_DATE_EPOCH is not set")


def zip_date(epoch):
    """A zip entry's date and time (UTC) for `epoch`; zip has none before 1980."""
    return max(time.gmtime(epoch)[:6], (1980, 1, 1, 0, 0, 0))


def windows_text(text):
    """UTF-8 with a byte-order mark and CR LF line ends, so that Notepad shows it right."""
    return b"\xef\xbb\xbf" + text.replace("\r\n", "\n").replace("\n", "\r\n").encode("utf-8")


class Zip:
    def __init__(self, path, date):
        self.path = path
        self.date = date
        self.zip = zipfile.ZipFile(path + ".tmp", "w", zipfile.ZIP_DEFLATED, compresslevel=9)
        self.names = []

    def add(self, name, data, mode=0o644):
        info = zipfile.ZipInfo(name, self.date)
        info.compress_type = zipfile.ZIP_DEFLATED
        info.create_system = 3
        info.external_attr = (0o100000 | mode) << 16
        self.zip.writestr(info, data)
        self.names.append(name)

    def add_file(self, name, path):
        self.add(name, read(path, "rb"), 0o755 if os.access(path, os.X_OK) else 0o644)

    def close(self):
        self.zip.close()
        os.replace(self.path + ".tmp", self.path)


def coff_time_stamp(path):
    """TimeDateStamp of a PE file's COFF header (the link time)."""
    data = read(path, "rb")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ReleaseError(f"{path} is not a PE file")
    return struct.unpack_from("<I", data, pe + 8)[0]


def split_debug(dll, name, work):
    """The DLL `dll` as it ships under `name`, without its debugging information and symbols, and
    its debug file `name`.debug, which the shipped DLL names in a .gnu_debuglink section (with the
    file's CRC). Every section that Windows loads stays byte for byte; the link time stays in the
    header. Returns (shipped DLL, debug file) as paths in `work`."""
    folder = os.path.join(work, "debug-split")
    os.makedirs(folder, exist_ok=True)
    debug = os.path.join(folder, name + ".debug")
    shipped = os.path.join(folder, name)
    env = dict(os.environ, SOURCE_DATE_EPOCH=str(coff_time_stamp(dll)))
    objcopy = "x86_64-w64-mingw32-objcopy"
    subprocess.run([objcopy, "--only-keep-debug", dll, debug], check=True, env=env)
    # The link holds the debug file's name only; objcopy reads the file from the working folder.
    subprocess.run([objcopy, "--strip-unneeded", "--add-gnu-debuglink=" + os.path.basename(debug), dll, shipped],
                   check=True, env=env, cwd=folder)
    return shipped, debug


def fill(text, values):
    for key, value in values.items():
        text = text.replace("@" + key + "@", value)
    left = re.findall(r"@[A-Z_]+@", text)
    if left:
        raise ReleaseError(f"unfilled placeholders {sorted(set(left))}")
    return text


def package_version(package):
    out = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], capture_output=True, text=True)
    return out.stdout.strip() if out.returncode == 0 and out.stdout.strip() else "unknown"


def check_clean_tree(allow_dirty):
    """The source zip is HEAD: a tree that differs from it (tracked changes or new files) would
    ship binaries whose source is not in the zip. Outside a checkout the tree is the source."""
    if not in_git_checkout():
        return
    status = subprocess.run(["git", "-C", ROOT, "status", "--porcelain"], capture_output=True, text=True)
    if status.returncode != 0:
        raise ReleaseError(f"git status failed in {ROOT}: {status.stderr.strip()}")
    dirty = status.stdout.strip()
    if dirty and not allow_dirty:
        first = dirty.splitlines()[0]
        raise ReleaseError(f"the working tree differs from HEAD ({first} ...): commit or stash first, "
                           "since the source zip holds HEAD")


def manifest(version, url):
    """data/manifest.json as OBS 32.2 reads it for its plug-in manager (libobs/obs-module.c:
    obs_module_load_metadata); every key it reads is present."""
    return json.dumps({
        "display_name": "Tidecall",
        "id": MODULE,
        "version": version,
        "os_arch": "windows-x64",
        "name": "Tidecall",
        "description": "OBS の音声ミックスを MP3 で SHOUTcast DNAS 2 サーバーへ配信します。",
        "long_description": "OBS Studio の音声トラック 1〜6 のどれか一つを LAME で MP3（128〜320 kbps）に変換し、"
                            "SHOUTcast DNAS 2 の互換接続ポートへ送ります。自動再接続と、Now Playing の曲名送信に対応します。"
                            "メニュー「ツール」→「SHOUTcast 配信」で設定画面を開きます。",
        "urls": {"repository": url, "website": url, "support": url},
        "has_banner": False,
        "has_icon": False,
    }, ensure_ascii=False, indent=2).encode("utf-8") + b"\n"


def data_files():
    """Every file of the source tree's data/ folder, as (name inside the plug-in folder, path),
    sorted; none when the tree has no such folder."""
    found = []
    for folder, dirs, names in os.walk(DATA):
        dirs.sort()
        for name in sorted(names):
            path = os.path.join(folder, name)
            found.append(("data/" + os.path.relpath(path, DATA).replace(os.sep, "/"), path))
    if any(name == "data/manifest.json" for name, _ in found):
        raise ReleaseError(f"{DATA}/manifest.json would be replaced by the generated one: remove it")
    return found


def plugin_folder(binaries, names, url):
    """The files of the plug-in folder (tidecall/...), as (name inside the folder, bytes), sorted.
    `binaries` maps a DLL's file name to the path of its shipped form."""
    files = [("bin/64bit/" + name, read(path, "rb")) for name, path in sorted(binaries.items())]
    files += [(name, read(path, "rb")) for name, path in data_files()]
    files.append(("data/manifest.json", manifest(names["VERSION"], url)))
    for name in LICENSES:
        text = read(os.path.join(PACKAGING, "licenses", name), "rb").decode("utf-8")
        files.append(("licenses/" + name, windows_text(fill(text, names))))
    notice = require_file(MINGW_NOTICE, "install mingw-w64-x86-64-dev (scripts/setup.sh)")
    header = (f"The MinGW-w64 runtime (mingw-w64 {names['MINGW_VERSION']}), parts of which are linked\n"
              "into tidecall.dll and into libmp3lame.dll: the licences and notices of its files,\n"
              "as Debian's package mingw-w64-x86-64-dev lists them (THIRD-PARTY-NOTICES.txt says\n"
              "which parts).\n\n")
    files.append(("licenses/MinGW-w64-runtime.txt", windows_text(header + read(notice, "rb").decode("utf-8"))))
    return sorted(files)


def copyright_line(epoch):
    return f"Copyright (C) {time.gmtime(epoch).tm_year} Tidecall contributors"


def make_installer(stage, version, out_path, epoch, url=""):
    """Builds the NSIS installer of the staged plug-in folder (`stage`: tidecall/, README-ja.txt,
    dialog-screenshot.png, license-page.txt). The installer stores each file's time: every file
    of `stage` gets the commit's, `epoch`, first."""
    if not shutil.which("makensis"):
        raise ReleaseError("makensis is missing: install nsis (scripts/setup.sh)")
    for folder, _, names in os.walk(stage):
        for name in names + ["."]:
            os.utime(os.path.join(folder, name), (epoch, epoch))
    parts = version.split(".")
    cmd = ["makensis", "-V2", "-INPUTCHARSET", "UTF8", f"-DVERSION={version}",
           f"-DVERSION4={'.'.join(parts + ['0'] * (4 - len(parts)))}", f"-DSTAGE={stage}",
           f"-DCOPYRIGHT={copyright_line(epoch)}", f"-DOUTFILE={os.path.abspath(out_path)}.tmp"]
    if url:
        cmd.append(f"-DURL={url}")
    cmd.append(INSTALLER_SCRIPT)
    run = subprocess.run(cmd, capture_output=True, text=True, env=dict(os.environ, SOURCE_DATE_EPOCH=str(epoch)))
    if run.returncode != 0:
        raise ReleaseError("makensis failed:\n" + run.stdout + run.stderr)
    os.replace(out_path + ".tmp", out_path)
    return out_path


def license_page(files):
    """The text of the installer's licence page: our notice, then the GPL."""
    texts = dict(files)
    notice = texts["licenses/TIDECALL-LICENSE.txt"].decode("utf-8-sig")
    gpl = texts["licenses/GPL-2.0.txt"].decode("utf-8-sig")
    return windows_text(notice.rstrip() + "\n\n\n" + gpl)


def stage_folder(files, readme, stage):
    """Writes the plug-in folder, the guide, its picture and the licence page under `stage`, for
    the installer."""
    shutil.rmtree(stage, ignore_errors=True)
    beside = [("../README-ja.txt", readme), ("../dialog-screenshot.png", read(SCREENSHOT, "rb")),
              ("../license-page.txt", license_page(files))]
    for name, data in files + beside:
        path = os.path.normpath(os.path.join(stage, MODULE, name))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


RELEASE_KEYS = ("RELEASE_ZIP", "INSTALLER", "DEBUG_ZIP", "LAME_SOURCE_ZIP", "SOURCE_ZIP")


def release_names(version, url):
    base = f"Tidecall-{version}"
    return {
        "VERSION": version,
        "RELEASE_ZIP": f"{base}-windows-x64.zip",
        "INSTALLER": f"{base}-windows-x64-setup.exe",
        "DEBUG_ZIP": f"{base}-windows-x64-debug.zip",
        "LAME_SOURCE_ZIP": f"{base}-lame-source.zip",
        "SOURCE_ZIP": f"{base}-source.zip",
        "PUBLISHED_AT": url or UNPUBLISHED_JA,
        "PUBLISHED_AT_EN": url or UNPUBLISHED_EN,
    }


# What the guide and the licence file say when no URL is given.
UNPUBLISHED_JA = "このリリースの zip と同じ公開場所（同じページ・フォルダー）"
UNPUBLISHED_EN = "the place this release was published (the same page or folder as this zip)"


def tree_files(root, leave_out):
    """Every file under `root` but version control, build output and the folders in `leave_out`,
    as (path relative to root with /, full path), sorted: the source tree outside a checkout."""
    skip = {os.path.realpath(p) for p in leave_out}
    found = []
    for folder, dirs, names in os.walk(root):
        dirs[:] = sorted(d for d in dirs
                         if not (d in (".git", "node_modules", "__pycache__", "dist") or d.startswith("build"))
                         and os.path.realpath(os.path.join(folder, d)) not in skip)
        for name in sorted(names):
            # The test run's logs beside the tree (build-native.log), as the checkout ignores them.
            if folder == root and name.startswith("build") and name.endswith(".log"):
                continue
            path = os.path.join(folder, name)
            found.append((os.path.relpath(path, root).replace(os.sep, "/"), path))
    return found


def make_source_zip(path, prefix, epoch, leave_out):
    """The plug-in's own source: git archive of HEAD in a checkout (which fills in
    packaging/SOURCE_DATE_EPOCH), else the tree's own files (an unpacked source zip packs again)."""
    if in_git_checkout():
        # git writes the entries' times in local time: UTC, so that every packer gets the same bytes.
        subprocess.run(["git", "-C", ROOT, "archive", "--format=zip", f"--prefix={prefix}/", "-o", path + ".tmp",
                        "HEAD"], check=True, env=dict(os.environ, TZ="UTC"))
        os.replace(path + ".tmp", path)
        return
    source = Zip(path, zip_date(epoch))
    for name, full in tree_files(ROOT, leave_out):
        source.add_file(f"{prefix}/{name}", full)
    source.close()


def make_release(build, out, allow_dirty=False, url="", version=None):
    """Packs the release of `build` into `out`; returns the paths of the zip and the installer. `version` overrides the
    build's (the tests make an older installer of the same files)."""
    build = os.path.abspath(build)
    out = os.path.abspath(out)
    check_clean_tree(allow_dirty)
    version = version or project_version(build)
    lame = lame_dir(build)
    plugin_dll = require_file(os.path.join(build, "bin", "tidecall.dll"), f"build {build} first")
    lame_dll = require_file(os.path.join(lame, "libmp3lame.dll"), f"run scripts/build-lame.sh {lame}")
    # LAME's own build strips its DLL; the linked one keeps the symbols for the debug file.
    lame_linked = require_file(os.path.join(lame, "work", "build", "libmp3lame", ".libs", "libmp3lame-0.dll"),
                               f"run scripts/build-lame.sh {lame}")
    require_file(SCREENSHOT, "take it with scripts/release-picture.sh")
    lame_files, lame_version = lame_sources(lame)
    epoch = source_epoch()
    date = zip_date(epoch)

    names = release_names(version, url)
    names.update({
        "LAME_VERSION": lame_version,
        "MINGW_VERSION": package_version("mingw-w64-x86-64-dev"),
        "COPYRIGHT": copyright_line(epoch),
    })
    readme = windows_text(fill(read(os.path.join(PACKAGING, "README-ja.txt"), "rb").decode("utf-8"), names))
    outputs = [os.path.join(out, names[k]) for k in RELEASE_KEYS]

    os.makedirs(out, exist_ok=True)

    with tempfile.TemporaryDirectory() as work:
        plugin_shipped, plugin_debug = split_debug(plugin_dll, "tidecall.dll", work)
        # LAME as its build made it, with the link to its debug file added.
        lame_shipped, lame_debug = split_debug(lame_linked, "libmp3lame.dll", work)
        files = plugin_folder({"tidecall.dll": plugin_shipped, "libmp3lame.dll": lame_shipped}, names, url)

        # What a streamer gets: the plug-in folder OBS searches, and the guide beside it.
        release = Zip(outputs[0], date)
        for name, data in files:
            release.add(f"{MODULE}/{name}", data)
        release.add("README-ja.txt", readme)
        release.add_file("dialog-screenshot.png", SCREENSHOT)
        release.close()

        # The installer puts the same folder in place, with the guide and an uninstaller.
        stage = os.path.join(work, "stage")
        stage_folder(files, readme, stage)
        make_installer(stage, version, outputs[1], epoch, url)

        # The debugging information, for reading a streamer's crash dump.
        debug_zip = Zip(outputs[2], date)
        for path in (lame_debug, plugin_debug):
            debug_zip.add_file(os.path.basename(path), path)
        debug_zip.close()

    # LAME's corresponding source, as its licence asks of the shipped libmp3lame.dll. The build
    # script needs its package helper and, with the source package beside it, nothing else.
    lame_zip = Zip(outputs[3], date)
    for path in lame_files:
        lame_zip.add_file("lame-source/" + os.path.basename(path), path)
    lame_zip.add_file("lame-source/build-lame.sh", os.path.join(ROOT, "scripts", "build-lame.sh"))
    lame_zip.add_file("lame-source/lib/packages.sh", os.path.join(ROOT, "scripts", "lib", "packages.sh"))
    notes = fill(read(os.path.join(PACKAGING, "LAME-BUILD.txt"), "rb").decode("utf-8"), names)
    lame_zip.add("lame-source/LAME-BUILD.txt", windows_text(
        notes + "\nconfigure was run as ($LAME_DIR: the folder scripts/build-lame.sh builds in):\n  "
        + configure_line(lame) + "\n"))
    lame_zip.add_file("lame-source/COPYING", os.path.join(PACKAGING, "licenses", "LAME-LGPL-2.0.txt"))
    lame_zip.close()

    # The plug-in's own source, as the GPL asks of tidecall.dll.
    make_source_zip(outputs[4], f"Tidecall-{version}", epoch, [build, out])

    with open(os.path.join(out, "SHA256SUMS"), "w") as sums:
        for path in outputs:
            sums.write(f"{hashlib.sha256(read(path, 'rb')).hexdigest()}  {os.path.basename(path)}\n")

    for path in outputs:
        if not path.endswith(".zip"):
            print(f"release: {path} ({os.path.getsize(path)} bytes)")
            continue
        with zipfile.ZipFile(path) as z:
            entries = z.infolist()
        print(f"release: {path} ({os.path.getsize(path)} bytes, {len(entries)} entries)")
        if path in outputs[:3:2]:
            for e in entries:
                print(f"release:   {e.file_size:>9}  {e.filename}")
    return outputs[0], outputs[1]


def main(argv):
    parser = argparse.ArgumentParser(description="Packs a built tree into the files of a release.")
    parser.add_argument("--allow-dirty", action="store_true", help="pack a tree that differs from HEAD (tests)")
    parser.add_argument("--url", default="", help="where the release files are published")
    parser.add_argument("build")
    parser.add_argument("out")
    args = parser.parse_args(argv[1:])
    if not args.url:
        bar = "release: " + "!" * 72
        print(bar, file=sys.stderr)
        print("release: WARNING: no --url given. The guide (README-ja.txt, chapters 13 and 14) will then say the\n"
              f"release:   source zips are published at 「{UNPUBLISHED_JA}」,\n"
              "release:   the licence file (TIDECALL-LICENSE.txt) will say they are published at\n"
              f"release:   \"{UNPUBLISHED_EN}\",\n"
              "release:   the manifest's urls stay empty, and the installer's Apps & Features entry has no\n"
              "release:   URLInfoAbout or HelpLink. Give --url URL of the release page to name it.", file=sys.stderr)
        print(bar, file=sys.stderr)
    try:
        make_release(args.build, args.out, allow_dirty=args.allow_dirty, url=args.url)
    except ReleaseError as e:
        print(f"release: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
