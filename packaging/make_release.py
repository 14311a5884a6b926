#!/usr/bin/env python3
"""Packs a built tree into the files of a release.

    make_release.py BUILD_DIR OUT_DIR

BUILD_DIR is a build tree made by scripts/build.sh (tidecall.dll, the version file, the LAME
build with its Debian source package). OUT_DIR receives:

    Tidecall-<version>-windows-x64.zip   what a streamer unpacks into OBS's install folder
    Tidecall-<version>-lame-source.zip   LAME's corresponding source and our build script
    Tidecall-<version>-source.zip        the plug-in's own source (git archive of HEAD)
    SHA256SUMS                           checksums of the three

The binaries come from BUILD_DIR, never from dist/obs-plugins (which holds whatever build ran
last). Exits non-zero with one line on stderr when something the release needs is missing.
"""

import hashlib
import os
import re
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PACKAGING = os.path.join(ROOT, "packaging")
SCREENSHOT = os.path.join(ROOT, "docs", "dialog-96dpi-idle.png")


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


def make_release(build, out):
    build = os.path.abspath(build)
    version = project_version(build)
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
        "LAME_SOURCE_ZIP": f"{base}-lame-source.zip",
        "SOURCE_ZIP": f"{base}-source.zip",
        "LAME_VERSION": lame_version,
    }

    # What a streamer gets. The plug-in layout matches OBS's install folder.
    release = Zip(os.path.join(out, names["RELEASE_ZIP"]), date)
    with tempfile.TemporaryDirectory() as work:
        release.add_file("obs-plugins/64bit/tidecall.dll", stripped(plugin_dll, work))
    release.add_file("obs-plugins/64bit/libmp3lame.dll", lame_dll)
    release.add("README-ja.txt", windows_text(fill(read(os.path.join(PACKAGING, "README-ja.txt"), "rb").decode("utf-8"), names)))
    for name in ("TIDECALL-LICENSE.txt", "GPL-2.0.txt", "LAME-LGPL-2.0.txt", "THIRD-PARTY-NOTICES.txt"):
        text = read(os.path.join(PACKAGING, "licenses", name), "rb").decode("utf-8")
        release.add("licenses/" + name, windows_text(fill(text, names)))
    if os.path.isfile(SCREENSHOT):
        release.add_file("dialog-screenshot.png", SCREENSHOT)
    else:
        print("release: " + "!" * 60, file=sys.stderr)
        print(f"release: WARNING: {SCREENSHOT} is missing: the zip has NO dialog screenshot", file=sys.stderr)
        print("release: " + "!" * 60, file=sys.stderr)
    release.close()

    # LAME's corresponding source, as its licence asks of the shipped libmp3lame.dll.
    lame_zip = Zip(os.path.join(out, names["LAME_SOURCE_ZIP"]), date)
    for path in lame_files:
        lame_zip.add_file("lame-source/" + os.path.basename(path), path)
    lame_zip.add_file("lame-source/build-lame.sh", os.path.join(ROOT, "scripts", "build-lame.sh"))
    notes = fill(read(os.path.join(PACKAGING, "LAME-BUILD.txt"), "rb").decode("utf-8"), names)
    lame_zip.add("lame-source/LAME-BUILD.txt", windows_text(notes + "\nconfigure was run as:\n  " + configure_line(lame) + "\n"))
    lame_zip.add_file("lame-source/COPYING", os.path.join(PACKAGING, "licenses", "LAME-LGPL-2.0.txt"))
    lame_zip.close()

    # The plug-in's own source, as the GPL asks of tidecall.dll.
    source_zip = os.path.join(out, names["SOURCE_ZIP"])
    dirty = subprocess.run(["git", "-C", ROOT, "status", "--porcelain", "--", "src", "host", "cmake", "CMakeLists.txt"],
                           capture_output=True, text=True).stdout.strip()
    if dirty:
        print("release: WARNING: the working tree differs from HEAD in the plug-in's sources; "
              f"{names['SOURCE_ZIP']} holds HEAD, the DLL was built from the working tree", file=sys.stderr)
    subprocess.run(["git", "-C", ROOT, "archive", "--format=zip", f"--prefix={base}/", "-o", source_zip + ".tmp", "HEAD"],
                   check=True)
    os.replace(source_zip + ".tmp", source_zip)

    outputs = [os.path.join(out, names[k]) for k in ("RELEASE_ZIP", "LAME_SOURCE_ZIP", "SOURCE_ZIP")]
    with open(os.path.join(out, "SHA256SUMS"), "w") as sums:
        for path in outputs:
            sums.write(f"{hashlib.sha256(read(path, 'rb')).hexdigest()}  {os.path.basename(path)}\n")

    for path in outputs:
        with zipfile.ZipFile(path) as z:
            entries = z.infolist()
        print(f"release: {path} ({os.path.getsize(path)} bytes, {len(entries)} entries)")
        if path == outputs[0]:
            for e in entries:
                print(f"release:   {e.file_size:>9}  {e.filename}")
    return outputs[0]


def main(argv):
    if len(argv) != 3:
        print("usage: make_release.py BUILD_DIR OUT_DIR", file=sys.stderr)
        return 2
    try:
        make_release(argv[1], argv[2])
    except ReleaseError as e:
        print(f"release: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
