#ifndef NEURALNET_CUDABACKEND_CPULAYER_CPULAYER_H_
#define NEURALNET_CUDABACKEND_CPULAYER_CPULAYER_H_

// Controls of the CPU layer that have no CUDA counterpart: the simulated devices that tests describe, and
// the entry by which the CPU twins of kernel launches report a launch that the runtime would reject.
// Exists only in the CPU build.

#include <cuda_runtime.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace CpuLayer {

// What a simulated device reports through cudaGetDeviceProperties; totalGlobalMem also bounds what
// cudaMalloc hands out on that device.
struct DeviceSpec {
  std::string name;
  size_t totalGlobalMem;
  int major;
  int minor;
};

// The settings every device has until a test changes them: compute capability 8.0, the host's memory.
DeviceSpec defaultDeviceSpec();

// Sets the number of simulated devices (at least 1) and gives each the default settings.
void setDeviceCount(int count);
void setDeviceSpec(int device, const DeviceSpec& spec);
void setComputeCapability(int device, int major, int minor);
// Back to one device with the default settings. Allocations stay valid.
void resetDevices();

// Bytes currently allocated by cudaMalloc on a device, for leak checks.
size_t allocatedBytes(int device);

// Records an error as the calling thread's last error, as a failed launch does on a GPU.
void setLastError(cudaError_t error);

// Whether [p, p+bytes) lies inside one live cudaMalloc allocation. The library calls refuse other
// pointers, where a GPU would fault on them.
bool isDeviceMemory(const void* p, size_t bytes);

// Every call of the layer that writes device memory (copies, sets, library outputs, kernel twins) notes the
// write, which gives the allocation holding p a new generation. Data derived from an allocation's contents,
// such as filters in a convolution's own layout, stays valid while its generation is unchanged. Generations
// are unique across allocations, so an allocation freed and handed out again at the same address never
// shows an old one. Memory that is not device memory is ignored and has generation 0.
void noteDeviceWrite(const void* p);
uint64_t deviceWriteGeneration(const void* p);

}  // namespace CpuLayer

#endif  // NEURALNET_CUDABACKEND_CPULAYER_CPULAYER_H_
