#!/usr/bin/env bash
# The network's speed on the CPU against Leela Zero's, measured in one run on the same cores: network rows
# per second of `torvel evalsgf` with configs/gtp_example.cfg as shipped, on a 15-block 192-channel
# network at move 80 of a 19x19 game, beside Leela Zero 0.17's playouts per second with a 15x192 network
# (scripts/leela-zero-speed.sh).
# The ratio is against Debian's leela-zero package, built for baseline x86-64; Leela Zero built from its
# source for the machine runs about twice the package's speed (give it with --leelaz).
# Loading is left out by subtracting a 1-visit run of the same command.
#
# Usage: scripts/cpu-speed.sh [--busy] [--cores LIST] [--visits N] [--config FILE] [--repeat N] [--leelaz PATH]
#   --busy      run one busy loop per core of LIST beside both programs
#   --cores     the cores both programs are pinned to (taskset -c), default 0-7
#   --visits    visits of the measured evalsgf run, default 1600 (the config's maxTime still applies)
#   --config    the configuration, default configs/gtp_example.cfg
#   --repeat    measure both this many times, alternating, and print every pair
#   --leelaz    compare with this Leela Zero 0.17 binary in place of Debian's package
# Needs a build in build/ (or $TORVEL_BUILD_DIR).
set -euo pipefail
caller_dir=$(pwd)
cd "$(dirname "$0")/.."
root=$(pwd)
build_dir="${TORVEL_BUILD_DIR:-build}"
busy=0
cores=0-7
visits=1600
config=configs/gtp_example.cfg
repeat=1
leelaz_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --busy) busy=1 ;;
    --cores) cores=$2; shift ;;
    --visits) visits=$2; shift ;;
    --config) config=$2; shift ;;
    --repeat) repeat=$2; shift ;;
    --leelaz) leelaz_args=(--leelaz "$(cd "$caller_dir" && realpath -m -s -- "$2")"); shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

# The cores of LIST (ranges and single cores, comma-separated), one per line.
expand_cores() {
  local part
  for part in ${1//,/ }; do
    if [[ $part == *-* ]]; then seq "${part%-*}" "${part#*-}"; else echo "$part"; fi
  done
}
core_list=$(expand_cores "$cores")
num_cores=$(echo "$core_list" | wc -l)

scratch=$(mktemp -d)
busy_pids=()
cleanup() {
  for pid in "${busy_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT

# Leela Zero first, so that a missing package stops the run before anything is measured.
lz_speed=(bash "$root/scripts/leela-zero-speed.sh" "${leelaz_args[@]}" --work "$scratch/leela-zero" --blocks 15 --channels 192)
"${lz_speed[@]}" --prepare || exit 1

# The network of the bench's forward-pass benchmark: every fifth block pools globally.
model="$scratch/net15x192.txt.gz"
"$build_dir/torvel_genmodel" -output "$model" -gzip -seed cpu-speed -modelVersion 6 -blocks oogoooogoooogoo \
  -trunkChannels 192 -regularChannels 144 -dilatedChannels 48 -gpoolChannels 48 -p1Channels 32 -g1Channels 32 \
  -v1Channels 32 -v2Channels 64 -initialConvSize 5 >/dev/null

# A real 19x19 game with at least 80 moves.
sgf=""
for f in tests/data/searchgames/*.sgf; do
  if grep -q 'SZ\[19\]' "$f" && [ "$(grep -o ';[BW]\[' "$f" | wc -l)" -ge 81 ]; then sgf=$f; break; fi
done
[ -n "$sgf" ] || { echo "no 19x19 record with 80 moves in tests/data/searchgames" >&2; exit 1; }

# Prints "rows seconds" of one evalsgf run: the rows it evaluated and its wall-clock time.
evalsgf_run() {
  local v=$1 start end out rows
  start=$(date +%s.%N)
  out=$(taskset -c "$cores" "$build_dir/torvel" evalsgf -config "$config" -model "$model" -m 80 -v "$v" "$sgf" 2>&1)
  end=$(date +%s.%N)
  rows=$(echo "$out" | grep -oE 'NN rows: [0-9]+' | grep -oE '[0-9]+' | tail -1)
  [ -n "$rows" ] || { echo "$out" >&2; echo "evalsgf printed no NN rows" >&2; exit 1; }
  echo "$rows $start $end" | awk '{ printf "%d %.3f\n", $1, $3 - $2 }'
}

torvel_rows_per_second() {
  local one many
  one=$(evalsgf_run 1)
  many=$(evalsgf_run "$visits")
  echo "$one $many" | awk '{ printf "%.1f", ($3 - $1) / ($4 - $2) }'
}

lz_playouts_per_second() {
  local out
  out=$(taskset -c "$cores" "${lz_speed[@]}" --threads "$num_cores" --playouts 400) || exit 1
  echo "$out" | grep -oE '^[0-9]+'
}

if [ $busy = 1 ]; then
  for c in $core_list; do
    taskset -c "$c" bash -c 'while :; do :; done' &
    busy_pids+=($!)
  done
fi

if [ ${#leelaz_args[@]} -gt 0 ]; then lz_name=${leelaz_args[1]}; else lz_name="Debian's leela-zero package"; fi
# The widest vector extension, since both programs' speeds depend on it.
cpu_flags=" $(grep -m1 '^flags' /proc/cpuinfo) "
vector=unknown
for v in avx512f avx2 avx sse2; do
  if [[ $cpu_flags == *" $v "* ]]; then vector=$v; break; fi
done
echo "cores $cores ($num_cores, $vector), busy loops: $([ $busy = 1 ] && echo "one per core" || echo none), config $config, $sgf move 80"
echo "Leela Zero: $lz_name"
for ((r = 0; r < repeat; r++)); do
  echo "load before:$(uptime | sed 's/.*load average://')"
  torvel=$(torvel_rows_per_second)
  lz=$(lz_playouts_per_second)
  echo "load after:$(uptime | sed 's/.*load average://')"
  echo "Torvel $torvel rows/s, Leela Zero $lz playouts/s, ratio $(echo "$torvel $lz" | awk '{ printf "%.2f", $1 / $2 }')"
done
