#!/usr/bin/env bash
# Configures and builds Torvel with the CUDA backend into build-cuda/ (or $TORVEL_BUILD_DIR), with nvcc and
# the toolkit in /usr/local/cuda (or $CUDA_HOME). Building needs no GPU; extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
cuda_home="${CUDA_HOME:-/usr/local/cuda}"
build_dir="${TORVEL_BUILD_DIR:-build-cuda}"
cmake -S . -B "$build_dir" -DTORVEL_CUDA=ON -DCMAKE_CUDA_COMPILER="$cuda_home/bin/nvcc" \
  -DCUDAToolkit_ROOT="$cuda_home" -DTORVEL_BUILD_TESTS=OFF -DTORVEL_BUILD_BENCHMARKS=OFF "$@"
cmake --build "$build_dir" -j"$(nproc)"
