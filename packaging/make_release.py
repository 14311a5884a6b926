#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Packs a built tree into the files of a release.

    make_release.py [--allow-dirty] [--url URL] BUILD_DIR OUT_DIR

BUILD_DIR is a build tree made by scripts/build.sh (tidecall.dll, the version file, the LAME
build with its Debian source package). OUT_DIR receives:

    Tidecall-<version>-windows-x64.zip        the plug-in folder for %ProgramData%\obs-studio\plugins
    Tidecall-<version>-windows-x64-setup.exe  the installer (NSIS) that puts the same folder there
    Tidecall-<version>-lame-source.zip        LAME's corresponding source and our build script
    Tidecall-<version>-source.zip             the plug-in's own source (git archive of HEAD)
    SHA256SUMS                                checksums of the four

The zip holds the folder OBS searches for a user-installed plug-in:

    tidecall/bin/64bit/tidecall.dll, libmp3lame.dll    the module and the encoder it loads
    tidecall/data/manifest.json                        what OBS's plug-in manager shows
    tidecall/licenses/...                              licences and notices
    README-ja.txt, dialog-screenshot.png               the guide, beside the folder

The binaries come from BUILD_DIR, never from dist/obs-plugins (which holds whatever build ran
last). The source zip is HEAD, so a tree that differs from HEAD is refused (--allow-dirty is for
the tests, which pack whatever tree they run in). URL is where the release files are published;
it goes into the guide, the licence file and the manifest. Exits non-zero with one line on stderr
when something the release needs is missing.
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
SCREENSHOT = os.path.join(ROOT, "docs", "dialog-96dpi-idle.png")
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
    """The configure command line of the LAME build, from its config.log."""
    log = os.path.join(lame, "work", "build", "config.log")
    if os.path.isfile(log):
        for line in read(log, "rb").decode("utf-8", "replace").splitlines():
            if line.startswith("  $ "):
                return line[4:]
    return "(config.log not found; see build-lame.sh)"


def source_date(root):
    """Time stamp for every zip entry: the last commit's, so that the same tree packs the same."""
    try:
        out = subprocess.run(["git", "-C", root, "log", "-1", "--format=%ct"], capture_output=True,
                             text=True, check=True).stdout.strip()
        stamp = int(out)
    except (OSError, subprocess.CalledProcessError, ValueError):
        stamp = int(time.time())
    return max(time.gmtime(stamp)[:6], (1980, 1, 1, 0, 0, 0))


def windows_text(text):
    """UTF-8 with a byte-order mark and CR LF line ends, so that Notepad shows it right."""
    return b"\xef\xbb\xbf" + text.replace("\r\n", "\n").replace("\n", "\r\n").encode("utf-8")


class Zip:
    def __init__(self, path, date):
        self.path = path
        self.date = date
        self.zip = zipfile.ZipFile(path + ".tmp", "w", zipfile.ZIP_DEFLATED, compresslevel=9)
        self.names = []

    def add(self, name, data):
        info = zipfile.ZipInfo(name, self.date)
        info.compress_type = zipfile.ZIP_DEFLATED
        info.external_attr = 0o644 << 16
        self.zip.writestr(info, data)
        self.names.append(name)

    def add_file(self, name, path):
        self.add(name, read(path, "rb"))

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


def stripped(dll, work):
    """The DLL without its debugging information (what the build keeps for itself). Every section
    that Windows loads stays byte for byte; the link time stays in the header."""
    out = os.path.join(work, os.path.basename(dll))
    env = dict(os.environ, SOURCE_DATE_EPOCH=str(coff_time_stamp(dll)))
    subprocess.run(["x86_64-w64-mingw32-strip", "--strip-unneeded", "-o", out, dll], check=True, env=env)
    return out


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
    ship binaries whose source is not in the zip."""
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


def plugin_folder(plugin_dll, lame_dll, names, url, work):
    """The files of the plug-in folder (tidecall/...), as (name inside the folder, bytes)."""
    files = [
        ("bin/64bit/tidecall.dll", read(stripped(plugin_dll, work), "rb")),
        ("bin/64bit/libmp3lame.dll", read(lame_dll, "rb")),
        ("data/manifest.json", manifest(names["VERSION"], url)),
    ]
    for name in LICENSES:
        text = read(os.path.join(PACKAGING, "licenses", name), "rb").decode("utf-8")
        files.append(("licenses/" + name, windows_text(fill(text, names))))
    notice = require_file(MINGW_NOTICE, "install mingw-w64-x86-64-dev (scripts/setup.sh)")
    header = (f"The MinGW-w64 runtime (mingw-w64 {names['MINGW_VERSION']}), parts of which are linked\n"
              "into tidecall.dll: the licences and notices of its files, as Debian's package\n"
              "mingw-w64-x86-64-dev lists them (THIRD-PARTY-NOTICES.txt says which parts).\n\n")
    files.append(("licenses/MinGW-w64-runtime.txt", windows_text(header + read(notice, "rb").decode("utf-8"))))
    return files


def make_installer(stage, version, out_path):
    """Builds the NSIS installer of the staged plug-in folder (`stage`/tidecall, README-ja.txt)."""
    if not shutil.which("makensis"):
        raise ReleaseError("makensis is missing: install nsis (scripts/setup.sh)")
    parts = version.split(".")
    cmd = ["makensis", "-V2", "-INPUTCHARSET", "UTF8", f"-DVERSION={version}",
           f"-DVERSION4={'.'.join(parts + ['0'] * (4 - len(parts)))}", f"-DSTAGE={stage}",
           f"-DOUTFILE={os.path.abspath(out_path)}.tmp", INSTALLER_SCRIPT]
    run = subprocess.run(cmd, capture_output=True, text=True)
    if run.returncode != 0:
        raise ReleaseError("makensis failed:\n" + run.stdout + run.stderr)
    os.replace(out_path + ".tmp", out_path)
    return out_path


def stage_folder(files, readme, stage):
    """Writes the plug-in folder and the guide under `stage`, for the installer."""
    shutil.rmtree(stage, ignore_errors=True)
    for name, data in files + [("../README-ja.txt", readme)]:
        path = os.path.normpath(os.path.join(stage, MODULE, name))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def make_release(build, out, allow_dirty=False, url="", version=None):
    """Packs the release of `build` into `out`; returns the paths of the zip and the installer.
    `version` overrides the build's (the tests make an older installer of the same files)."""
    build = os.path.abspath(build)
    check_clean_tree(allow_dirty)
    version = version or project_version(build)
    lame = lame_dir(build)
    plugin_dll = require_file(os.path.join(build, "bin", "tidecall.dll"), f"build {build} first")
    lame_dll = require_file(os.path.join(lame, "libmp3lame.dll"), f"run scripts/build-lame.sh {lame}")
    lame_files, lame_version = lame_sources(lame)
    os.makedirs(out, exist_ok=True)
    date = source_date(ROOT)

    base = f"Tidecall-{version}"
    names = {
        "VERSION": version,
        "RELEASE_ZIP": f"{base}-windows-x64.zip",
        "INSTALLER": f"{base}-windows-x64-setup.exe",
        "LAME_SOURCE_ZIP": f"{base}-lame-source.zip",
        "SOURCE_ZIP": f"{base}-source.zip",
        "LAME_VERSION": lame_version,
        "MINGW_VERSION": package_version("mingw-w64-x86-64-dev"),
        "PUBLISHED_AT": url or "このリリースの zip と同じ公開場所（同じページ・フォルダー）",
        "PUBLISHED_AT_EN": url or "the place this release was published (the same page or folder as this zip)",
    }
    readme = windows_text(fill(read(os.path.join(PACKAGING, "README-ja.txt"), "rb").decode("utf-8"), names))

    with tempfile.TemporaryDirectory() as work:
        files = plugin_folder(plugin_dll, lame_dll, names, url, work)

        # What a streamer gets: the plug-in folder OBS searches, and the guide beside it.
        release = Zip(os.path.join(out, names["RELEASE_ZIP"]), date)
        for name, data in files:
            release.add(f"{MODULE}/{name}", data)
        release.add("README-ja.txt", readme)
        if os.path.isfile(SCREENSHOT):
            release.add_file("dialog-screenshot.png", SCREENSHOT)
        else:
            print("release: " + "!" * 60, file=sys.stderr)
            print(f"release: WARNING: {SCREENSHOT} is missing: the zip has NO dialog screenshot", file=sys.stderr)
            print("release: " + "!" * 60, file=sys.stderr)
        release.close()

        # The installer puts the same folder in place, with the guide and an uninstaller.
        stage = os.path.join(work, "stage")
        stage_folder(files, readme, stage)
        make_installer(stage, version, os.path.join(out, names["INSTALLER"]))

    # LAME's corresponding source, as its licence asks of the shipped libmp3lame.dll. The build
    # script needs its package helper and, with the source package beside it, nothing else.
    lame_zip = Zip(os.path.join(out, names["LAME_SOURCE_ZIP"]), date)
    for path in lame_files:
        lame_zip.add_file("lame-source/" + os.path.basename(path), path)
    lame_zip.add_file("lame-source/build-lame.sh", os.path.join(ROOT, "scripts", "build-lame.sh"))
    lame_zip.add_file("lame-source/lib/packages.sh", os.path.join(ROOT, "scripts", "lib", "packages.sh"))
    notes = fill(read(os.path.join(PACKAGING, "LAME-BUILD.txt"), "rb").decode("utf-8"), names)
    lame_zip.add("lame-source/LAME-BUILD.txt", windows_text(notes + "\nconfigure was run as:\n  " + configure_line(lame) + "\n"))
    lame_zip.add_file("lame-source/COPYING", os.path.join(PACKAGING, "licenses", "LAME-LGPL-2.0.txt"))
    lame_zip.close()

    # The plug-in's own source, as the GPL asks of tidecall.dll.
    source_zip = os.path.join(out, names["SOURCE_ZIP"])
    subprocess.run(["git", "-C", ROOT, "archive", "--format=zip", f"--prefix={base}/", "-o", source_zip + ".tmp", "HEAD"],
                   check=True)
    os.replace(source_zip + ".tmp", source_zip)

    outputs = [os.path.join(out, names[k]) for k in ("RELEASE_ZIP", "INSTALLER", "LAME_SOURCE_ZIP", "SOURCE_ZIP")]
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
        if path == outputs[0]:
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
    try:
        make_release(args.build, args.out, allow_dirty=args.allow_dirty, url=args.url)
    except ReleaseError as e:
        print(f"release: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
