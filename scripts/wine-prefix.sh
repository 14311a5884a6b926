#!/usr/bin/env bash
# Makes the 64-bit Wine prefix of a build tree once, with the settings headless tests need.
# Usage: scripts/wine-prefix.sh PREFIX
set -euo pipefail
mkdir -p "$1"
prefix=$(cd "$1" && pwd)
stamp="$prefix/.tidecall-ready"
[ -f "$stamp" ] && exit 0
source "$(dirname "$0")/lib/wine-env.sh"
wine_env "$prefix"
mkdir -p "$prefix"
wineboot -i >/dev/null 2>&1 || true
# wineboot may return before the server has written the registry; wait for it (bounded, since a
# developer may keep a persistent wineserver for this prefix).
timeout 60 wineserver -w >/dev/null 2>&1 || true
for _ in $(seq 1 100); do [ -f "$prefix/system.reg" ] && break; sleep 0.2; done
[ -f "$prefix/system.reg" ] || { echo "wine-prefix: wineboot did not create $prefix" >&2; exit 1; }
# Windows close at once without a window manager; Japanese glyphs come from IPAGothic.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Yu Gothic UI' /t REG_SZ /d IPAGothic /f >/dev/null 2>&1
touch "$stamp"
