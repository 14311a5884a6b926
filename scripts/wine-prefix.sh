#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Makes the 64-bit Wine prefix of a build tree once, with the settings headless tests need, and
# brings an older prefix's settings up to date (the stamp names the settings it has).
# Usage: scripts/wine-prefix.sh PREFIX
set -euo pipefail
mkdir -p "$1"
prefix=$(cd "$1" && pwd)
stamp="$prefix/.tidecall-ready"
settings_version="settings 4: fonts, Marlett, MS PGothic"
[ -f "$stamp" ] && [ "$(cat "$stamp")" = "$settings_version" ] && exit 0
source "$(dirname "$0")/lib/wine-env.sh"
wine_env "$prefix"
mkdir -p "$prefix"
if [ ! -f "$prefix/system.reg" ]; then
  wineboot -i >/dev/null 2>&1 || true
  # wineboot may return before the server has written the registry; wait for it (bounded, since a
  # developer may keep a persistent wineserver for this prefix).
  timeout 60 wineserver -w >/dev/null 2>&1 || true
  for _ in $(seq 1 100); do [ -f "$prefix/system.reg" ] && break; sleep 0.2; done
  [ -f "$prefix/system.reg" ] || { echo "wine-prefix: wineboot did not create $prefix" >&2; exit 1; }
fi
# Windows close at once without a window manager.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
# Fonts as a streamer's Windows draws them: Japanese text in IPAPGothic, proportional like the
# dialog's "Yu Gothic UI" (IPAGothic is fixed-pitch); caption buttons from Marlett (package
# fonts-wine; without it they draw as letters); smoothed edges (ClearType).
# Debian's Wine does not find its own font folder (/usr/share/wine/fonts), so Marlett is copied
# into the prefix's Fonts folder, which Wine always reads.
marlett=/usr/share/wine/fonts/marlett.ttf
[ -f "$marlett" ] || { echo "wine-prefix: $marlett is missing (package fonts-wine, scripts/setup.sh)" >&2; exit 1; }
mkdir -p "$prefix/drive_c/windows/Fonts"
cp "$marlett" "$prefix/drive_c/windows/Fonts/marlett.ttf"
wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Yu Gothic UI' /t REG_SZ /d IPAPGothic /f >/dev/null 2>&1
# The Japanese installer's font (NSIS's Japanese language file names it), also proportional.
wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'ＭＳ Ｐゴシック' /t REG_SZ /d IPAPGothic /f >/dev/null 2>&1
wine reg add 'HKCU\Control Panel\Desktop' /v FontSmoothing /t REG_SZ /d 2 /f >/dev/null 2>&1
wine reg add 'HKCU\Control Panel\Desktop' /v FontSmoothingType /t REG_DWORD /d 2 /f >/dev/null 2>&1
wine reg add 'HKCU\Control Panel\Desktop' /v FontSmoothingOrientation /t REG_DWORD /d 1 /f >/dev/null 2>&1
echo "$settings_version" >"$stamp"
