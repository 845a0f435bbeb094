#!/usr/bin/env bash
# Installs what is missing, builds from the current tree and runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh "$@"
ctest --test-dir "${TORVEL_BUILD_DIR:-build}" --output-on-failure -j"$(nproc)"
