#!/usr/bin/env bash
# The speed comparison's scripts, run against stand-ins for Leela Zero and apt-get: which flags reach the
# binary, the network they write, and that a missing Leela Zero stops them without a ratio. No figure is
# checked. Usage: speed_scripts_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir=$1
build_dir=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
passed=0
failed=0

# Runs a command with its output in $scratch/out and its exit status in $status.
run() {
  "$@" >"$scratch/out" 2>&1
  status=$?
}

check() {
  local name=$1 condition=$2
  if eval "$condition"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $name ($condition)"
    echo "--- output:"
    cat "$scratch/out"
  fi
}

# A Leela Zero stand-in. It checks the network file against the size it is given, as Leela Zero does, and
# prints the statistics line of a search. KIND is "cpu" (a CPU-only build: refuses --cpu-only and does
# not list it) or "opencl" (lists --cpu-only and, having no device, fails without it).
write_leelaz() {
  local path=$1 kind=$2
  cat >"$path" <<EOF
#!/usr/bin/env bash
kind=$kind
EOF
  cat >>"$path" <<'EOF'
cpu_only=0 weights="" threads="" playouts=""
while [ $# -gt 0 ]; do
  case "$1" in
    --help)
      echo "Leela Zero 0.17  Copyright (C) 2017-2019"
      [ $kind = opencl ] && echo "  --cpu-only   Use CPU-only implementation"
      exit 0 ;;
    --cpu-only) [ $kind = cpu ] && { echo "unrecognised option '--cpu-only'" >&2; exit 1; }; cpu_only=1 ;;
    --weights) weights=$2; shift ;;
    --threads) threads=$2; shift ;;
    --playouts) playouts=$2; shift ;;
  esac
  shift
done
[ $kind = opencl ] && [ $cpu_only = 0 ] && { echo "No OpenCL device found" >&2; exit 1; }
lines=$(wc -l <"$weights")
channels=$(sed -n 3p "$weights" | wc -w)
blocks=$(( (lines - 19) / 8 ))
[ "$(head -1 "$weights")" = 1 ] || { echo "not a version 1 network" >&2; exit 1; }
[ $(( (lines - 19) % 8 )) = 0 ] || { echo "$lines lines: not whole residual blocks" >&2; exit 1; }
[ "$(sed -n 2p "$weights" | wc -w)" = $((18 * 9 * channels)) ] || { echo "bad input layer" >&2; exit 1; }
[ "$(sed -n 6p "$weights" | wc -w)" = $((channels * channels * 9)) ] || { echo "bad residual layer" >&2; exit 1; }
[ "$(tail -1 "$weights" | wc -w)" = 1 ] || { echo "bad value head" >&2; exit 1; }
read -r command
[ "$command" = "genmove b" ] || exit 1
echo "= D4"
echo "Detecting residual layers...v1...$channels channels...$blocks blocks." >&2
echo "$playouts visits, 9000 nodes, $playouts playouts, 77 n/s" >&2
echo "threads $threads" >&2
EOF
  chmod +x "$path"
}
write_leelaz "$scratch/leelaz-cpu" cpu
write_leelaz "$scratch/leelaz-opencl" opencl
mkdir "$scratch/no-package"
printf '#!/bin/sh\necho "E: Unable to locate package $2" >&2\nexit 100\n' >"$scratch/no-package/apt-get"
chmod +x "$scratch/no-package/apt-get"
lz_speed="$source_dir/scripts/leela-zero-speed.sh"

# Both kinds of build run, each with the flags it accepts and a network of the size asked for.
for kind in cpu opencl; do
  run bash "$lz_speed" --leelaz "$scratch/leelaz-$kind" --work "$scratch/work-$kind" --threads 3 \
    --playouts 50 --blocks 2 --channels 8
  check "$kind build runs" '[ $status = 0 ]'
  check "$kind build: the playouts per second come first" 'grep -q "^77 playouts/s: Leela Zero 0.17" "$scratch/out"'
  check "$kind build: network of 2 blocks" 'grep -q "8 channels...2 blocks" "$scratch/work-$kind/leelaz.log"'
  check "$kind build: threads" 'grep -q "threads 3" "$scratch/work-$kind/leelaz.log"'
done

run bash "$lz_speed" --leelaz /bin/true
check "a binary that is not Leela Zero is refused" '[ $status = 1 ] && grep -q "/bin/true is not Leela Zero" "$scratch/out"'
run bash "$lz_speed" --leelaz "$scratch/missing"
check "a missing binary is named" '[ $status = 1 ] && grep -q "missing is not an executable file" "$scratch/out"'

# Without the package there is no speed and no ratio, and the message says what to do.
run env PATH="$scratch/no-package:$PATH" bash "$lz_speed"
check "no package: Leela Zero's script stops" '[ $status = 1 ] && grep -q "cannot get Debian.s leela-zero package" "$scratch/out" && grep -q -- "--leelaz PATH" "$scratch/out"'
run env PATH="$scratch/no-package:$PATH" TORVEL_BUILD_DIR="$build_dir" bash "$source_dir/scripts/cpu-speed.sh"
check "no package: cpu-speed.sh stops" '[ $status = 1 ] && grep -q "leela-zero package" "$scratch/out" && ! grep -q ratio "$scratch/out"'

# cpu-speed.sh takes a relative --leelaz from where it is started, and prints its ratio line. One core of
# those this test may run on, and a few visits: no figure is read.
core=$(taskset -pc $$ | sed 's/.*: //; s/[,-].*//')
cd "$scratch"
run env TORVEL_BUILD_DIR="$build_dir" bash "$source_dir/scripts/cpu-speed.sh" --leelaz leelaz-cpu --visits 2 \
  --cores "$core"
check "cpu-speed.sh with --leelaz runs" '[ $status = 0 ]'
check "cpu-speed.sh names the binary" 'grep -q "^Leela Zero: $scratch/leelaz-cpu$" "$scratch/out"'
check "cpu-speed.sh prints the ratio" 'grep -qE "^Torvel [0-9.]+ rows/s, Leela Zero 77 playouts/s, ratio [0-9.]+$" "$scratch/out"'

echo "$passed passed, $failed failed"
[ $failed = 0 ]
