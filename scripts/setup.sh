#!/usr/bin/env bash
# Installs the Debian packages that building and testing Torvel needs, and any further packages named as
# arguments. Safe to run again.
set -euo pipefail
packages=(
  g++ cmake make pkg-config
  zlib1g-dev libzip-dev libboost-filesystem-dev libboost-system-dev libtclap-dev
  libgtest-dev libgmock-dev libbenchmark-dev libdnnl-dev
  python3 python3-numpy gnugo
  "$@"
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
