// The CUDA runtime subset on the host: simulated devices, device memory as tracked host allocations, and
// the per-thread current device and last error.

#include <cuda_runtime.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#include "neuralnet/cudabackend/cpulayer/cpulayer.h"
#include "neuralnet/cudabackend/launchlimits.h"

namespace {

// Device memory is handed out with this alignment, as cudaMalloc guarantees at least 256 bytes.
constexpr size_t DEVICE_ALIGNMENT = 256;

// The device is recorded at allocation, so that freeing from a thread with another current device
// still credits the right one.
struct Allocation {
  size_t size;
  int device;
  uint64_t generation;
};

// State shared by all threads, with mutex guarding every other field. specs and allocatedBytes are
// parallel, indexed by device. allocations is keyed by start address, and its ordering is what
// lets a pointer into the middle of a block be found. lastGeneration is one counter for all blocks
// and is incremented before use, so live blocks start at 1 or above and 0 is left to mean no
// device memory.
struct DeviceState {
  std::mutex mutex;
  std::vector<CpuLayer::DeviceSpec> specs{CpuLayer::defaultDeviceSpec()};
  std::vector<size_t> allocatedBytes{0};
  std::map<uintptr_t, Allocation> allocations;
  uint64_t lastGeneration = 0;
};

// Returns the state unlocked: each caller takes the mutex itself, and must not call another
// function that takes it while holding it, as std::mutex is not recursive.
DeviceState& state() {
  static DeviceState* s = new DeviceState();  // never destroyed: threads may free memory during exit
  return *s;
}

// A new thread starts on device 0 with no error, whatever other threads have selected.
thread_local int currentDevice = 0;
thread_local cudaError_t lastError = cudaSuccess;

// Records and returns the error in one step. A later successful call does not erase it; it stays
// until it is replaced, read by cudaGetLastError or cleared by cudaDeviceReset.
cudaError_t fail(cudaError_t error) {
  lastError = error;
  return error;
}

// The alignment must be the one cudaMalloc passed to operator new, since aligned blocks need the
// matching aligned delete.
void freeBlock(uintptr_t p) {
  ::operator delete(reinterpret_cast<void*>(p), std::align_val_t(DEVICE_ALIGNMENT));
}

// The live allocation that holds [p, p+count), or nullptr. Caller holds the mutex.
Allocation* allocationOf(DeviceState& s, const void* p, size_t count) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(p);
  // upper_bound finds the first block starting after a, so the one before it is the only block
  // that can hold a. With blocks at 0x1000 and 0x2000, the address 0x1010 finds 0x2000 and steps
  // back to 0x1000.
  auto it = s.allocations.upper_bound(a);
  if(it == s.allocations.begin()) return nullptr;
  --it;
  const uintptr_t start = it->first;
  // Compares sizes instead of end addresses, which could wrap. count <= size comes first so that
  // size - count cannot go below zero. At offset 16 in a block of 256 bytes, a count of 240 fits
  // (16 <= 16) and 241 does not (16 > 15).
  const bool inside = a >= start && count <= it->second.size && a - start <= it->second.size - count;
  return inside ? &it->second : nullptr;
}

bool isDeviceRange(DeviceState& s, const void* p, size_t count) { return allocationOf(s, p, count) != nullptr; }

// Just the built-in stream handles are accepted; work is done inside the call, so they all behave
// alike.
bool validStream(cudaStream_t stream) {
  return stream == nullptr || stream == cudaStreamLegacy || stream == cudaStreamPerThread;
}

// Validates a copy before any byte moves, and leaves recording the error to cudaMemcpy. A bad
// direction is refused even for an empty copy, while an empty copy may have null pointers. Device
// ranges are checked only on the sides that the direction names as device memory;
// cudaMemcpyDefault names none, so it gets just the null checks.
cudaError_t checkCopy(void* dst, const void* src, size_t count, cudaMemcpyKind kind) {
  if(kind < cudaMemcpyHostToHost || kind > cudaMemcpyDefault) return cudaErrorInvalidMemcpyDirection;
  if(count == 0) return cudaSuccess;
  if(dst == nullptr || src == nullptr) return cudaErrorInvalidValue;
  DeviceState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  const bool dstDevice = kind == cudaMemcpyHostToDevice || kind == cudaMemcpyDeviceToDevice;
  const bool srcDevice = kind == cudaMemcpyDeviceToHost || kind == cudaMemcpyDeviceToDevice;
  if(dstDevice && !isDeviceRange(s, dst, count)) return cudaErrorInvalidValue;
  if(srcDevice && !isDeviceRange(s, src, count)) return cudaErrorInvalidValue;
  return cudaSuccess;
}

size_t hostMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  // Falls back to 8 GiB when the system does not report its memory.
  if(pages <= 0 || pageSize <= 0) return size_t(8) << 30;
  return static_cast<size_t>(pages) * static_cast<size_t>(pageSize);
}

}  // namespace

namespace CpuLayer {

DeviceSpec defaultDeviceSpec() { return DeviceSpec{"Torvel CPU layer", hostMemoryBytes(), 8, 0}; }

void setDeviceCount(int count) {
  DeviceState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  count = std::max(count, 1);
  // Settings made earlier are discarded for every device, while the byte counts of devices that
  // remain are kept, because their allocations stay live.
  s.specs.assign(count, defaultDeviceSpec());
  s.allocatedBytes.resize(count, 0);
}

void setDeviceSpec(int device, const DeviceSpec& spec) {
  DeviceState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // A device number out of range is ignored without an error, here and in setComputeCapability.
  if(device >= 0 && device < static_cast<int>(s.specs.size())) s.specs[device] = spec;
}

void setComputeCapability(int device, int major, int minor) {
  DeviceState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if(device >= 0 && device < static_cast<int>(s.specs.size())) {
    s.specs[device].major = major;
    s.specs[device].minor = minor;
  }
}

void resetDevices() { setDeviceCount(1); }

size_t allocatedBytes(int device) {
  DeviceState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if(device < 0 || device >= static_cast<int>(s.allocatedBytes.size())) return 0;
  return s.allocatedBytes[device];
}

void setLastError(cudaError_t error) { lastError = error; }

// Takes the state's mutex itself, so code that already holds it uses isDeviceRange instead.
bool isDeviceMemory(const void* p, size_t bytes) {
  if(p == nullptr) return false;
  DeviceState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return isDeviceRange(s, p, bytes);
}

void noteDeviceWrite(const void* p) {
  if(p == nullptr) return;
  DeviceState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Looking up one byte is enough, as the generation belongs to the whole block: a write anywhere
  // in it makes everything derived from that block stale.
  Allocation* a = allocationOf(s, p, 1);
  if(a != nullptr) a->generation = ++s.lastGeneration;
}

uint64_t deviceWriteGeneration(const void* p) {
  if(p == nullptr) return 0;
  DeviceState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  const Allocation* a = allocationOf(s, p, 1);
  return a != nullptr ? a->generation : 0;
}

}  // namespace CpuLayer

extern "C" {

const char* cudaGetErrorName(cudaError_t error) {
  switch(error) {
    case cudaSuccess:
      return "cudaSuccess";
    case cudaErrorInvalidValue:
      return "cudaErrorInvalidValue";
    case cudaErrorMemoryAllocation:
      return "cudaErrorMemoryAllocation";
    case cudaErrorInitializationError:
      return "cudaErrorInitializationError";
    case cudaErrorInvalidConfiguration:
      return "cudaErrorInvalidConfiguration";
    case cudaErrorInvalidDevicePointer:
      return "cudaErrorInvalidDevicePointer";
    case cudaErrorInvalidMemcpyDirection:
      return "cudaErrorInvalidMemcpyDirection";
    case cudaErrorNoDevice:
      return "cudaErrorNoDevice";
    case cudaErrorInvalidDevice:
      return "cudaErrorInvalidDevice";
    case cudaErrorInvalidResourceHandle:
      return "cudaErrorInvalidResourceHandle";
    case cudaErrorLaunchFailure:
      return "cudaErrorLaunchFailure";
    case cudaErrorUnknown:
      return "cudaErrorUnknown";
  }
  // Reached by values that match no case, such as an integer cast to cudaError_t.
  return "cudaErrorUnknown";
}

const char* cudaGetErrorString(cudaError_t error) {
  switch(error) {
    case cudaSuccess:
      return "no error";
    case cudaErrorInvalidValue:
      return "invalid argument";
    case cudaErrorMemoryAllocation:
      return "out of memory";
    case cudaErrorInitializationError:
      return "initialization error";
    case cudaErrorInvalidConfiguration:
      return "invalid configuration argument";
    case cudaErrorInvalidDevicePointer:
      return "invalid device pointer";
    case cudaErrorInvalidMemcpyDirection:
      return "invalid copy direction for memcpy";
    case cudaErrorNoDevice:
      return "no CUDA-capable device is detected";
    case cudaErrorInvalidDevice:
      return "invalid device ordinal";
    case cudaErrorInvalidResourceHandle:
      return "invalid resource handle";
    case cudaErrorLaunchFailure:
      return "unspecified launch failure";
    case cudaErrorUnknown:
      return "unknown error";
  }
  return "unrecognized error code";
}

// Reading clears the calling thread's error, so a second call returns cudaSuccess;
// cudaPeekAtLastError leaves it in place.
cudaError_t cudaGetLastError(void) {
  const cudaError_t e = lastError;
  lastError = cudaSuccess;
  return e;
}

cudaError_t cudaPeekAtLastError(void) { return lastError; }

cudaError_t cudaGetDeviceCount(int* count) {
  if(count == nullptr) return fail(cudaErrorInvalidValue);
  DeviceState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  *count = static_cast<int>(s.specs.size());
  return cudaSuccess;
}

cudaError_t cudaSetDevice(int device) {
  DeviceState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // On failure the thread keeps the device it had.
  if(device < 0 || device >= static_cast<int>(s.specs.size())) return fail(cudaErrorInvalidDevice);
  currentDevice = device;
  return cudaSuccess;
}

cudaError_t cudaGetDevice(int* device) {
  if(device == nullptr) return fail(cudaErrorInvalidValue);
  *device = currentDevice;
  return cudaSuccess;
}

cudaError_t cudaGetDeviceProperties(cudaDeviceProp* prop, int device) {
  if(prop == nullptr) return fail(cudaErrorInvalidValue);
  DeviceState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if(device < 0 || device >= static_cast<int>(s.specs.size())) return fail(cudaErrorInvalidDevice);
  const CpuLayer::DeviceSpec& spec = s.specs[device];
  // Zeroing first makes the fields not set below read as 0, and also ends the name: strncpy copies
  // at most one byte less than the array holds, so a longer name is cut and still terminated.
  std::memset(prop, 0, sizeof(*prop));
  std::strncpy(prop->name, spec.name.c_str(), sizeof(prop->name) - 1);
  prop->totalGlobalMem = spec.totalGlobalMem;
  prop->sharedMemPerBlock = LaunchLimits::MAX_SHARED_BYTES_PER_BLOCK;
  prop->regsPerBlock = 65536;
  prop->warpSize = 32;
  prop->maxThreadsPerBlock = static_cast<int>(LaunchLimits::MAX_THREADS_PER_BLOCK);
  prop->maxThreadsDim[0] = static_cast<int>(LaunchLimits::MAX_BLOCK_DIM_X);
  prop->maxThreadsDim[1] = static_cast<int>(LaunchLimits::MAX_BLOCK_DIM_Y);
  prop->maxThreadsDim[2] = static_cast<int>(LaunchLimits::MAX_BLOCK_DIM_Z);
  prop->maxGridSize[0] = static_cast<int>(LaunchLimits::MAX_GRID_DIM_X);
  prop->maxGridSize[1] = static_cast<int>(LaunchLimits::MAX_GRID_DIM_Y);
  prop->maxGridSize[2] = static_cast<int>(LaunchLimits::MAX_GRID_DIM_Z);
  prop->major = spec.major;
  prop->minor = spec.minor;
  prop->multiProcessorCount = 1;
  return cudaSuccess;
}

// Nothing is ever pending, since copies and sets finish before they return.
cudaError_t cudaDeviceSynchronize(void) { return cudaSuccess; }

cudaError_t cudaStreamSynchronize(cudaStream_t stream) {
  return validStream(stream) ? cudaSuccess : fail(cudaErrorInvalidResourceHandle);
}

cudaError_t cudaDeviceReset(void) {
  DeviceState& s = state();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // Frees only the blocks of the calling thread's current device. The block is released before
    // erase, which destroys the entry holding its address and returns the next one to visit.
    for(auto it = s.allocations.begin(); it != s.allocations.end();) {
      if(it->second.device == currentDevice) {
        s.allocatedBytes[currentDevice] -= it->second.size;
        freeBlock(it->first);
        it = s.allocations.erase(it);
      } else {
        ++it;
      }
    }
  }
  lastError = cudaSuccess;
  return cudaSuccess;
}

cudaError_t cudaMalloc(void** devPtr, size_t size) {
  if(devPtr == nullptr) return fail(cudaErrorInvalidValue);
  *devPtr = nullptr;
  // An empty request succeeds with a null pointer, which cudaFree accepts.
  if(size == 0) return cudaSuccess;
  DeviceState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // The thread's device may no longer exist after setDeviceCount has lowered the count; device 0
  // then serves the request and is charged for it.
  const int device = currentDevice < static_cast<int>(s.specs.size()) ? currentDevice : 0;
  const size_t limit = s.specs[device].totalGlobalMem;
  // Testing size > limit first keeps limit - size from wrapping. With a limit of 1000 and 900
  // bytes in use, a request for 100 passes (900 > 900 is false) and one for 200 fails (900 > 800).
  if(size > limit || s.allocatedBytes[device] > limit - size) return fail(cudaErrorMemoryAllocation);
  void* p = ::operator new(size, std::align_val_t(DEVICE_ALIGNMENT), std::nothrow);
  if(p == nullptr) return fail(cudaErrorMemoryAllocation);
  // Device memory starts with arbitrary contents; all-ones bytes are NaN in float and half, so that
  // reading memory that was never written shows in the results.
  std::memset(p, 0xff, size);
  // The generation is set directly because noteDeviceWrite would lock the mutex already held here.
  // A fresh number also sets this block apart from a freed one at the same address.
  s.allocations[reinterpret_cast<uintptr_t>(p)] = Allocation{size, device, ++s.lastGeneration};
  s.allocatedBytes[device] += size;
  *devPtr = p;
  return cudaSuccess;
}

cudaError_t cudaFree(void* devPtr) {
  if(devPtr == nullptr) return cudaSuccess;
  DeviceState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Only the exact address cudaMalloc returned is accepted; a pointer into the middle of a block,
  // or one already freed, is an error.
  auto it = s.allocations.find(reinterpret_cast<uintptr_t>(devPtr));
  if(it == s.allocations.end()) return fail(cudaErrorInvalidValue);
  s.allocatedBytes[it->second.device] -= it->second.size;
  freeBlock(it->first);
  s.allocations.erase(it);
  return cudaSuccess;
}

cudaError_t cudaMemcpy(void* dst, const void* src, size_t count, cudaMemcpyKind kind) {
  const cudaError_t e = checkCopy(dst, src, count, kind);
  if(e != cudaSuccess) return fail(e);
  // memmove, because source and destination may overlap within one block.
  if(count > 0 && dst != src) std::memmove(dst, src, count);
  // Runs after checkCopy has released the mutex that this call takes again. A host destination is
  // ignored, so the direction need not be tested.
  if(count > 0) CpuLayer::noteDeviceWrite(dst);
  return cudaSuccess;
}

// The copy is complete on return, so the host buffer can be reused at once; the stream is only
// validated.
cudaError_t cudaMemcpyAsync(void* dst, const void* src, size_t count, cudaMemcpyKind kind,
                            cudaStream_t stream) {
  if(!validStream(stream)) return fail(cudaErrorInvalidResourceHandle);
  return cudaMemcpy(dst, src, count, kind);
}

cudaError_t cudaMemset(void* devPtr, int value, size_t count) {
  if(count == 0) return cudaSuccess;
  {
    // This scope ends the lock before noteDeviceWrite below takes the same mutex; holding it
    // across that call would deadlock.
    DeviceState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if(devPtr == nullptr || !isDeviceRange(s, devPtr, count)) return fail(cudaErrorInvalidValue);
  }
  // As with the C function, only the low byte of value is used: 0x101 fills with 0x01, and a value
  // of 1 turns each 4-byte integer into 0x01010101.
  std::memset(devPtr, value, count);
  CpuLayer::noteDeviceWrite(devPtr);
  return cudaSuccess;
}

cudaError_t cudaMemsetAsync(void* devPtr, int value, size_t count, cudaStream_t stream) {
  if(!validStream(stream)) return fail(cudaErrorInvalidResourceHandle);
  return cudaMemset(devPtr, value, count);
}

}  // extern "C"
