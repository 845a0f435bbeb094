#!/usr/bin/env bash
# Configures and builds Torvel into build/ (or $TORVEL_BUILD_DIR); extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${TORVEL_BUILD_DIR:-build}"
cmake -S . -B "$build_dir" "$@"
cmake --build "$build_dir" -j"$(nproc)"
