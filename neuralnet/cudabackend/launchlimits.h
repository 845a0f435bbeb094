#ifndef NEURALNET_CUDABACKEND_LAUNCHLIMITS_H_
#define NEURALNET_CUDABACKEND_LAUNCHLIMITS_H_

// The launch limits of every CUDA device the backend supports, in one place for the kernel wrappers of both
// builds: the .cu wrappers test their sizes against them, and the CPU twins of the kernels call checkLaunch
// before they run, so that a shape the runtime rejects fails the same way in the CPU build.

#include <cuda_runtime.h>

#include <cstddef>

#ifdef TORVEL_USE_CPU_LAYER
#include "neuralnet/cudabackend/cpulayer/cpulayer.h"
#endif

namespace LaunchLimits {

constexpr unsigned int MAX_THREADS_PER_BLOCK = 1024;
constexpr unsigned int MAX_BLOCK_DIM_X = 1024;
constexpr unsigned int MAX_BLOCK_DIM_Y = 1024;
constexpr unsigned int MAX_BLOCK_DIM_Z = 64;
constexpr unsigned int MAX_GRID_DIM_X = 2147483647u;
constexpr unsigned int MAX_GRID_DIM_Y = 65535;
constexpr unsigned int MAX_GRID_DIM_Z = 65535;
constexpr size_t MAX_SHARED_BYTES_PER_BLOCK = 48 * 1024;

// The error that the runtime reports for a launch of this shape (shared memory counts static and dynamic
// bytes together), cudaSuccess when the shape is within every limit. Empty grids and blocks are invalid.
inline cudaError_t launchError(dim3 grid, dim3 block, size_t sharedBytes) {
  if(grid.x == 0 || grid.y == 0 || grid.z == 0 || block.x == 0 || block.y == 0 || block.z == 0)
    return cudaErrorInvalidConfiguration;
  if(grid.x > MAX_GRID_DIM_X || grid.y > MAX_GRID_DIM_Y || grid.z > MAX_GRID_DIM_Z)
    return cudaErrorInvalidConfiguration;
  if(block.x > MAX_BLOCK_DIM_X || block.y > MAX_BLOCK_DIM_Y || block.z > MAX_BLOCK_DIM_Z)
    return cudaErrorInvalidConfiguration;
  if(static_cast<unsigned long long>(block.x) * block.y * block.z > MAX_THREADS_PER_BLOCK)
    return cudaErrorInvalidConfiguration;
  if(sharedBytes > MAX_SHARED_BYTES_PER_BLOCK) return cudaErrorInvalidConfiguration;
  return cudaSuccess;
}

// Whether a launch of this shape may run. In the CPU build a rejected shape also becomes the calling
// thread's last error, which cudaGetLastError and cudaPeekAtLastError then report, exactly as after a
// rejected launch on a GPU; the twin must then not run the kernel. In the CUDA build the launch itself
// records the error, so this only answers.
inline bool checkLaunch(dim3 grid, dim3 block, size_t sharedBytes = 0) {
  const cudaError_t error = launchError(grid, block, sharedBytes);
  if(error == cudaSuccess) return true;
#ifdef TORVEL_USE_CPU_LAYER
  CpuLayer::setLastError(error);
#endif
  return false;
}

}  // namespace LaunchLimits

#endif  // NEURALNET_CUDABACKEND_LAUNCHLIMITS_H_
