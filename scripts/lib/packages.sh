# SPDX-License-Identifier: GPL-2.0-or-later
# Sourced by the set-up scripts. ensure_packages TAG PACKAGE...: installs the Debian packages
# that are not installed yet (nothing when all are), announcing them under TAG.
ensure_packages() {
  local tag=$1
  shift
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q '^install ok installed$'; then
      missing+=("$pkg")
    fi
  done
  if ((${#missing[@]})); then
    echo "$tag: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}
