#!/usr/bin/env bash
# Compiles everything (engine, tests, benchmarks) with clang into build-clang/, failing on any warning.
# Installs clang first, with libomp-dev for the omp.h it compiles against (the build links libgomp).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh clang libomp-dev
TORVEL_BUILD_DIR=build-clang bash scripts/build.sh -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=-Werror
