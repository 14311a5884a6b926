# SPDX-License-Identifier: GPL-2.0-or-later
# Sourced by every script that runs Wine. wine_env PREFIX exports the environment of a Wine prefix
# of ours: 64-bit, no debug output, no Mono or Gecko installers, no menu builder.
wine_env() {
  export WINEPREFIX=$1 WINEARCH=win64 WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
}
