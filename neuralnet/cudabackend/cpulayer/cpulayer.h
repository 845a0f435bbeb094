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

// Thread policy ---------------------------------------------------------------------------------------
//
// How many threads each computation of the layer may use.
//
// Every server thread of an evaluator owns one cuDNN handle and computes its batches on its own. The
// policy shares the cores the process may run on among the handles that exist, so that several servers
// with small teams fill the machine without fighting over it, and one server alone gets every core:
// - the usable cores are those of the process's affinity mask (taskset), and no more than OMP_NUM_THREADS
//   or the calling thread's omp_set_num_threads when either is lower (for the layer's own teams, no more
//   than the developer setting TORVEL_CPULAYER_TEAM_THREADS in their place when it is given, see
//   dnnlengine.cpp);
// - with H live handles, handle slot s (0 .. H-1) may use cores / H threads, one more when s < cores % H,
//   and at least 1 (more handles than cores all run one thread each);
// - a call gets as many of those as its work keeps busy (threadsForWork).
// A handle's team size changes only when handles are created or destroyed, that is when models are
// loaded or freed, so the oneDNN primitives prepared at load (planned for a thread count) are the ones a
// search uses.
//
// One-thread teams never start a team and so never wait at a barrier: they are what keeps a server's
// speed when other processes take cores. The layer's own kernels run larger teams on threads of their
// own (workteam.h), which stay awake through a pass and sleep between passes. oneDNN's OpenMP teams spin
// only briefly before they sleep (see throttleSpinning in dnnlengine.cpp): libgomp's default spins for
// milliseconds after every region, which takes the cores other servers and processes need.

// Cores the process may run on: its affinity mask, read once.
int usableCores();

// A cuDNN handle registers when it is created and takes the lowest free slot; the creating thread is then
// that handle's thread (server threads create their own handles), which is how calls that get no handle,
// such as the kernel twins, find their team. Unregistering frees the slot.
int registerHandle();
void unregisterHandle(int slot);
int liveHandles();

// The most threads a computation of this slot may use. Slot -1 (a thread that owns no handle) gets the
// usable cores divided by the live handles, every usable core when no handle exists.
int teamLimit(int slot);

// THE team size of every parallel computation of the CPU layer: how many threads a call doing this many
// floating-point operations gets on the calling thread, between 1 and teamLimit() of the thread's handle.
// Each thread gets at least WORK_PER_THREAD operations, so that waking it pays; a memory-bound pass counts
// each element it reads or writes as about 50 operations (the time a core takes to stream a float).
// Run oneDNN inside ScopedThreads(threadsForWork(flops)), which it reads when it creates and runs a
// primitive.
constexpr double WORK_PER_THREAD = 2e7;
constexpr double OPERATIONS_PER_ELEMENT_STREAMED = 50;
int threadsForWork(double flops);
// The same for a given handle slot, for calls that know their handle.
int threadsForWork(double flops, int slot);
// The same for the layer's own teams (runTeam), whose threads are most often awake when a call comes
// (workteam.h): handing them work costs microseconds where waking oneDNN's costs tens, so each needs
// only TEAM_WORK_PER_THREAD.
constexpr double TEAM_WORK_PER_THREAD = 2e6;
int threadsForTeamWork(double flops);

}  // namespace CpuLayer

#endif  // NEURALNET_CUDABACKEND_CPULAYER_CPULAYER_H_
