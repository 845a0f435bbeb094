#!/usr/bin/env bash
# Builds with a sanitizer (address: AddressSanitizer and UBSan; thread: ThreadSanitizer) into
# build-<kind> and runs every test there.
set -euo pipefail
cd "$(dirname "$0")/.."
kind="${1:?usage: scripts/sanitize.sh address|thread}"
export TORVEL_BUILD_DIR="build-$kind"
bash scripts/build.sh -DTORVEL_SANITIZE="$kind" -DTORVEL_BUILD_BENCHMARKS=OFF
ctest --test-dir "$TORVEL_BUILD_DIR" --output-on-failure -j"$(nproc)"
