#!/usr/bin/env bash
# Compiles everything (engine, tests, benchmarks) with clang into build-clang/, failing on any warning.
# Installs clang first, with libomp-dev for the omp.h it compiles against (the build links libgomp).
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang++ >/dev/null 2>&1 ||
  ! dpkg-query -W -f='${Status}' libomp-dev 2>/dev/null | grep -q "install ok installed"; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends clang libomp-dev
fi
TORVEL_BUILD_DIR=build-clang bash scripts/build.sh -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=-Werror
