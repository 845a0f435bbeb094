#!/usr/bin/env bash
# Leela Zero 0.17's playouts per second for one `genmove` on an empty 19x19 board, with a network of zero
# weights of the given size: the anchor that scripts/cpu-speed.sh compares Torvel's network speed with.
# By default it is Debian's leela-zero package, fetched with `apt-get download` and unpacked into the work
# folder; nothing is installed system-wide. That package is built for baseline x86-64 (Eigen on SSE2, no
# BLAS); Leela Zero built from its source for the machine runs about twice as fast. Give such a build with
# --leelaz.
#
# Usage: scripts/leela-zero-speed.sh [--leelaz PATH] [--work DIR] [--prepare] [--threads N] [--playouts N]
#                                    [--blocks N] [--channels N]
#   --leelaz    a Leela Zero 0.17 binary to measure in place of Debian's package; --cpu-only is passed
#               only if its --help lists it (a CPU-only build refuses the flag)
#   --work      keep the unpacked package and the network here and reuse them (default: a scratch folder)
#   --prepare   get the binary and write the network, then stop without measuring
#   --threads   search threads, default the cores this process may run on
#   --playouts  playouts of the measured move, default 400
#   --blocks, --channels  the network's residual blocks and channels, default 15 and 192
# Prints one line that starts with the playouts per second. Exits 1, naming what is missing, when the
# binary cannot be had or does not run.
set -euo pipefail
leelaz=""
work=""
prepare=0
threads=$(nproc)
playouts=400
blocks=15
channels=192
while [ $# -gt 0 ]; do
  case "$1" in
    --leelaz) leelaz=$2; shift ;;
    --work) work=$2; shift ;;
    --prepare) prepare=1 ;;
    --threads) threads=$2; shift ;;
    --playouts) playouts=$2; shift ;;
    --blocks) blocks=$2; shift ;;
    --channels) channels=$2; shift ;;
    *) echo "leela-zero-speed.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
for n in "$threads" "$playouts" "$blocks" "$channels"; do
  [[ $n =~ ^[1-9][0-9]*$ ]] || { echo "leela-zero-speed.sh: '$n' is not a positive whole number" >&2; exit 2; }
done

fail() {
  echo "leela-zero-speed.sh: $*" >&2
  exit 1
}

if [ -z "$work" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"
work=$(cd "$work" && pwd)
lib_path=""

# Unpacks Debian's leela-zero into $work/root, with those of its dependencies the machine lacks when the
# binary needs them, and sets leelaz and lib_path.
unpack_debian_package() {
  local root="$work/root" debs="$work/debs" missing deps dep
  leelaz="$root/usr/lib/leelaz/bin/leelaz"
  lib_path="$root/usr/lib/x86_64-linux-gnu:$root/lib/x86_64-linux-gnu"
  if [ ! -x "$leelaz" ]; then
    command -v apt-get >/dev/null || fail "Debian's leela-zero package is needed, and apt-get is missing; give a Leela Zero 0.17 binary with --leelaz PATH"
    mkdir -p "$debs" "$root"
    (cd "$debs" && apt-get download leela-zero >"$debs/apt.log" 2>&1) ||
      fail "cannot get Debian's leela-zero package (apt-get download leela-zero: $(grep -E '^(E|W):' "$debs/apt.log" | head -1)); run apt-get update, or give a Leela Zero 0.17 binary with --leelaz PATH"
    dpkg-deb -x "$debs"/leela-zero_*.deb "$root"
    [ -x "$leelaz" ] || fail "Debian's leela-zero package holds no usr/lib/leelaz/bin/leelaz"
  fi
  missing=$(LD_LIBRARY_PATH=$lib_path ldd "$leelaz" | awk '/not found/ { print $1 }')
  [ -z "$missing" ] && return
  # The first alternative of each dependency the machine does not have.
  deps=$(dpkg-deb -f "$debs"/leela-zero_*.deb Depends | tr ',' '\n' | sed 's/|.*//; s/(.*)//; s/ //g')
  for dep in $deps; do
    dpkg-query -W -f='${Status}' "$dep" 2>/dev/null | grep -q "install ok installed" && continue
    mkdir -p "$debs/$dep"
    (cd "$debs/$dep" && apt-get download "$dep" >>"$debs/apt.log" 2>&1) || continue
    dpkg-deb -x "$debs/$dep"/*.deb "$root"
  done
  missing=$(LD_LIBRARY_PATH=$lib_path ldd "$leelaz" | awk '/not found/ { print $1 }')
  [ -z "$missing" ] || fail "Leela Zero needs ${missing//$'\n'/, }, which neither the machine nor Debian's packages here provide"
}

if [ -n "$leelaz" ]; then
  if [ ! -f "$leelaz" ] || [ ! -x "$leelaz" ]; then fail "--leelaz $leelaz is not an executable file"; fi
else
  unpack_debian_package
fi

help=$(LD_LIBRARY_PATH=$lib_path "$leelaz" --help 2>&1) || true
version=$(echo "$help" | grep -oE 'Leela Zero [0-9][0-9.]*' | head -1) ||
  fail "$leelaz is not Leela Zero: its --help names no Leela Zero version"
cpu_only=()
if echo "$help" | grep -q -- '--cpu-only'; then cpu_only=(--cpu-only); fi

# Leela Zero's text weights, version 1: the input convolution from 18 planes, two convolutions per
# residual block, then the policy head (2 filters, 362 outputs) and the value head (1 filter, 256 hidden,
# 1 output). Every convolution is followed by its biases, batch-norm means and variances; the variances
# are 1 so that nothing divides by zero.
network="$work/zero-${blocks}x${channels}.txt"
if [ ! -s "$network" ]; then
  awk -v blocks="$blocks" -v c="$channels" '
    # Builds the row by doubling: appending one value at a time is quadratic in awk.
    function row(n, value,   s, piece) {
      s = ""
      piece = " " value
      for (; n > 0; n = int(n / 2)) {
        if (n % 2) s = s piece
        piece = piece piece
      }
      print substr(s, 2)
    }
    function conv(inputs, outputs, size) {
      row(outputs * inputs * size * size, 0); row(outputs, 0); row(outputs, 0); row(outputs, 1)
    }
    BEGIN {
      print 1
      conv(18, c, 3)
      for (b = 0; b < 2 * blocks; b++) conv(c, c, 3)
      conv(c, 2, 1); row(362 * 2 * 361, 0); row(362, 0)
      conv(c, 1, 1); row(256 * 361, 0); row(256, 0); row(256, 0); row(1, 0)
    }' >"$network.tmp"
  mv "$network.tmp" "$network"
fi
[ $prepare = 1 ] && exit 0

# The search's statistics go to standard error; the last line with "n/s" gives its playouts per second.
log="$work/leelaz.log"
if ! printf 'genmove b\nquit\n' | LD_LIBRARY_PATH=$lib_path "$leelaz" --gtp --noponder --timemanage off \
    "${cpu_only[@]}" --threads "$threads" --playouts "$playouts" --weights "$network" >"$log" 2>&1; then
  tail -5 "$log" >&2
  fail "$leelaz failed"
fi
speed=$(grep -oE '[0-9]+ n/s' "$log" | tail -1 | grep -oE '^[0-9]+') || {
  tail -5 "$log" >&2
  fail "$leelaz printed no playouts per second"
}
echo "$speed playouts/s: $version ($leelaz), $threads threads, ${blocks}x$channels, $playouts playouts"
