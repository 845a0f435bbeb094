/*
 * Tests the CPU layer's version of the CUDA runtime: launch limits, the last error of each thread,
 * device properties, device memory, and the generation number that changes when an allocation is
 * written. The tests reconfigure devices that the layer keeps outside the fixture, so the fixture
 * resets them around each test. Many checks depend on order, because reading the last error clears
 * it and a later failure replaces an earlier one.
 */
#include <cuda_runtime.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "neuralnet/cudabackend/cpulayer/cpulayer.h"
#include "neuralnet/cudabackend/cudahelpers.h"
#include "neuralnet/cudabackend/launchlimits.h"

namespace {

// Gives each test default devices, device 0 as the current one and no pending error. The same
// steps run again afterwards, since a test may stop at a failed ASSERT with its own device
// settings still in place.
class CpuLayerRuntime : public ::testing::Test {
 protected:
  void SetUp() override {
    CpuLayer::resetDevices();
    cudaSetDevice(0);
    // Clearing comes last so that an error from the steps above, or from an earlier test on this
    // thread, cannot be taken for one of this test's.
    cudaGetLastError();
  }
  void TearDown() override {
    CpuLayer::resetDevices();
    cudaSetDevice(0);
    cudaGetLastError();
  }
};

TEST_F(CpuLayerRuntime, LaunchShapesRejectedExactlyAtTheDeviceLimits) {
  struct Case {
    dim3 grid, block;
    size_t shared;
    bool ok;
  };
  // Limits are tried at the last accepted value and one past it, such as 65535 and 65536 blocks in
  // y. The product of the block's sides is limited as well: 32x32x2 is 2048 threads and fails
  // although each side is allowed. The largest accepted launch has nearly 2^73 threads, so a total
  // kept in 64 bits would overflow.
  const Case cases[] = {
      {dim3(1, 1, 1), dim3(1, 1, 1), 0, true},
      {dim3(2147483647u, 65535, 65535), dim3(1024, 1, 1), 49152, true},
      {dim3(1, 65536, 1), dim3(32, 1, 1), 0, false},
      {dim3(1, 1, 65536), dim3(32, 1, 1), 0, false},
      {dim3(2147483648u, 1, 1), dim3(32, 1, 1), 0, false},
      {dim3(1, 1, 1), dim3(1025, 1, 1), 0, false},
      {dim3(1, 1, 1), dim3(1, 1024, 1), 0, true},
      {dim3(1, 1, 1), dim3(1, 1025, 1), 0, false},
      {dim3(1, 1, 1), dim3(1, 1, 64), 0, true},
      {dim3(1, 1, 1), dim3(1, 1, 65), 0, false},
      {dim3(1, 1, 1), dim3(32, 32, 1), 0, true},
      {dim3(1, 1, 1), dim3(32, 32, 2), 0, false},
      {dim3(1, 1, 1), dim3(256, 2, 1), 49153, false},
      {dim3(0, 1, 1), dim3(32, 1, 1), 0, false},
      {dim3(1, 1, 1), dim3(0, 1, 1), 0, false},
  };
  for(const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.grid.x) + "x" + std::to_string(c.grid.y) + "x" + std::to_string(c.grid.z) +
                 " blocks of " + std::to_string(c.block.x) + "x" + std::to_string(c.block.y) + "x" +
                 std::to_string(c.block.z) + ", " + std::to_string(c.shared) + " shared bytes");
    EXPECT_EQ(LaunchLimits::checkLaunch(c.grid, c.block, c.shared), c.ok);
    // Peeking must come before getting, because getting clears the error. The third check confirms
    // that, and lets the next case start without one.
    EXPECT_EQ(cudaPeekAtLastError(), c.ok ? cudaSuccess : cudaErrorInvalidConfiguration);
    EXPECT_EQ(cudaGetLastError(), c.ok ? cudaSuccess : cudaErrorInvalidConfiguration);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  }
}

TEST_F(CpuLayerRuntime, FailedCallsBecomeTheThreadsLastError) {
  // The two failures have different codes, so the checks below can tell that the later one
  // replaced the earlier.
  EXPECT_EQ(cudaSetDevice(3), cudaErrorInvalidDevice);
  EXPECT_EQ(cudaMalloc(static_cast<void**>(nullptr), 16), cudaErrorInvalidValue);
  // The latest failure is kept; a successful call leaves it alone; peeking keeps it; getting clears it.
  void* p = nullptr;
  EXPECT_EQ(cudaMalloc(&p, 16), cudaSuccess);
  EXPECT_EQ(cudaPeekAtLastError(), cudaErrorInvalidValue);
  EXPECT_EQ(cudaPeekAtLastError(), cudaErrorInvalidValue);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  EXPECT_EQ(cudaPeekAtLastError(), cudaSuccess);
  EXPECT_EQ(cudaFree(p), cudaSuccess);

  // Another thread's errors are its own.
  EXPECT_EQ(cudaSetDevice(7), cudaErrorInvalidDevice);
  // Starts as a value other than success, so the check passes only if the thread really stored its
  // own result.
  cudaError_t seenThere = cudaErrorUnknown;
  std::thread other([&] { seenThere = cudaPeekAtLastError(); });
  other.join();
  EXPECT_EQ(seenThere, cudaSuccess);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevice);

  EXPECT_STREQ(cudaGetErrorString(cudaSuccess), "no error");
  EXPECT_STREQ(cudaGetErrorString(cudaErrorInvalidConfiguration), "invalid configuration argument");
  EXPECT_STREQ(cudaGetErrorString(cudaErrorMemoryAllocation), "out of memory");
  EXPECT_STREQ(cudaGetErrorString(static_cast<cudaError_t>(12345)), "unrecognized error code");
}

TEST_F(CpuLayerRuntime, DevicePropertiesWithATestSetComputeCapability) {
  cudaDeviceProp prop;
  ASSERT_EQ(cudaGetDeviceProperties(&prop, 0), cudaSuccess);
  EXPECT_GT(std::strlen(prop.name), 0u);
  EXPECT_GT(prop.totalGlobalMem, 0u);
  // These limits are the same numbers that the launch test above probes from both sides.
  EXPECT_EQ(prop.maxThreadsPerBlock, 1024);
  EXPECT_EQ(prop.maxThreadsDim[0], 1024);
  EXPECT_EQ(prop.maxThreadsDim[1], 1024);
  EXPECT_EQ(prop.maxThreadsDim[2], 64);
  EXPECT_EQ(prop.maxGridSize[0], 2147483647);
  EXPECT_EQ(prop.maxGridSize[1], 65535);
  EXPECT_EQ(prop.maxGridSize[2], 65535);
  EXPECT_EQ(prop.sharedMemPerBlock, 49152u);

  // The count is raised first so that index 1 names a device when its compute capability is set.
  CpuLayer::setDeviceCount(2);
  CpuLayer::setComputeCapability(1, 5, 2);
  // The cast is needed because 4 << 30 does not fit in an int.
  CpuLayer::setDeviceSpec(0, CpuLayer::DeviceSpec{"Test GPU", size_t(4) << 30, 7, 5});
  int count = 0;
  ASSERT_EQ(cudaGetDeviceCount(&count), cudaSuccess);
  EXPECT_EQ(count, 2);
  ASSERT_EQ(cudaGetDeviceProperties(&prop, 1), cudaSuccess);
  EXPECT_EQ(prop.major, 5);
  EXPECT_EQ(prop.minor, 2);
  ASSERT_EQ(cudaGetDeviceProperties(&prop, 0), cudaSuccess);
  EXPECT_STREQ(prop.name, "Test GPU");
  EXPECT_EQ(prop.totalGlobalMem, size_t(4) << 30);
  EXPECT_EQ(prop.major, 7);
  EXPECT_EQ(prop.minor, 5);
  // Two devices have indices 0 and 1, so 2 is the first invalid one.
  EXPECT_EQ(cudaGetDeviceProperties(&prop, 2), cudaErrorInvalidDevice);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevice);

  // The current device belongs to the thread that set it.
  ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
  // The new thread should report device 0 although this thread has chosen 1; -1 would mean that
  // nothing was stored.
  int device = -1;
  std::thread other([&] { cudaGetDevice(&device); });
  other.join();
  EXPECT_EQ(device, 0);
  cudaGetDevice(&device);
  EXPECT_EQ(device, 1);
}

TEST_F(CpuLayerRuntime, DeviceMemoryAllocationsAndCopies) {
  // A device of 1 MiB lets the 2 MiB request below fail without asking the host for much memory.
  CpuLayer::setDeviceSpec(0, CpuLayer::DeviceSpec{"Small GPU", 1 << 20, 8, 0});
  const size_t before = CpuLayer::allocatedBytes(0);
  float* a = nullptr;
  float* b = nullptr;
  ASSERT_EQ(cudaMalloc(&a, 64 * sizeof(float)), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&b, 64 * sizeof(float)), cudaSuccess);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 256, 0u);
  // 64 floats are 256 bytes, so the two allocations add 512 to whatever was in use before.
  EXPECT_EQ(CpuLayer::allocatedBytes(0), before + 512);

  std::vector<float> host(64), back(64);
  for(int i = 0; i < 64; i++)
    host[i] = i * 0.5f;
  EXPECT_EQ(cudaMemcpy(a, host.data(), 256, cudaMemcpyHostToDevice), cudaSuccess);
  // The data goes from host to a, to b and back, so a matching result needs all three directions
  // to work.
  EXPECT_EQ(cudaMemcpyAsync(b, a, 256, cudaMemcpyDeviceToDevice, 0), cudaSuccess);
  EXPECT_EQ(cudaMemcpy(back.data(), b, 256, cudaMemcpyDeviceToHost), cudaSuccess);
  EXPECT_EQ(back, host);
  EXPECT_EQ(cudaMemset(b, 0, 256), cudaSuccess);
  EXPECT_EQ(cudaMemcpy(back.data(), b, 256, cudaMemcpyDeviceToHost), cudaSuccess);
  EXPECT_EQ(back, std::vector<float>(64, 0.0f));

  // Copies that leave their allocation, name the wrong side as device memory, or have no direction fail.
  EXPECT_EQ(cudaMemcpy(a + 1, host.data(), 256, cudaMemcpyHostToDevice), cudaErrorInvalidValue);
  // The source is claimed to be device memory but is a host vector, so the copy is refused.
  EXPECT_EQ(cudaMemcpy(back.data(), host.data(), 4, cudaMemcpyDeviceToHost), cudaErrorInvalidValue);
  EXPECT_EQ(cudaMemcpy(a, host.data(), 4, static_cast<cudaMemcpyKind>(9)), cudaErrorInvalidMemcpyDirection);
  // From element 60 only 4 floats, 16 bytes, remain in the allocation, and 32 are asked for.
  EXPECT_EQ(cudaMemset(a + 60, 0, 32), cudaErrorInvalidValue);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);

  // The device's memory is bounded; an allocation that does not fit fails without a crash.
  void* big = nullptr;
  EXPECT_EQ(cudaMalloc(&big, 2 << 20), cudaErrorMemoryAllocation);
  EXPECT_EQ(big, nullptr);
  EXPECT_EQ(cudaGetLastError(), cudaErrorMemoryAllocation);
  // Starts non-null so that the check below proves that an allocation of size zero stores a null
  // pointer.
  void* none = &big;
  EXPECT_EQ(cudaMalloc(&none, 0), cudaSuccess);
  EXPECT_EQ(none, nullptr);

  EXPECT_EQ(cudaFree(a), cudaSuccess);
  // The address stopped being an allocation with the first free, so a second one is reported as an
  // error, as is freeing host memory. Freeing null succeeds.
  EXPECT_EQ(cudaFree(a), cudaErrorInvalidValue);
  EXPECT_EQ(cudaFree(host.data()), cudaErrorInvalidValue);
  EXPECT_EQ(cudaFree(nullptr), cudaSuccess);
  // Only the 256 bytes of a have gone; the refused frees leave the count alone.
  EXPECT_EQ(CpuLayer::allocatedBytes(0), before + 256);
  cudaGetLastError();

  // A reset frees what is left on the device.
  EXPECT_EQ(cudaDeviceReset(), cudaSuccess);
  EXPECT_EQ(CpuLayer::allocatedBytes(0), 0u);
  // The reset already released b, so its old pointer is no longer accepted.
  EXPECT_EQ(cudaFree(b), cudaErrorInvalidValue);
  EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
}

}  // namespace

namespace {

TEST_F(CpuLayerRuntime, EveryWriteGivesTheAllocationANewGeneration) {
  float* a = nullptr;
  float* b = nullptr;
  ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&a), 64 * sizeof(float)), cudaSuccess);
  ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&b), 64 * sizeof(float)), cudaSuccess);
  std::vector<float> host(64, 1.5f);
  // Both starting generations are recorded, so a later write to a may not reuse b's number either.
  // Zero is kept for addresses outside device memory.
  std::vector<uint64_t> seen = {CpuLayer::deviceWriteGeneration(a), CpuLayer::deviceWriteGeneration(b)};
  EXPECT_NE(seen[0], 0u);
  EXPECT_NE(seen[0], seen[1]);
  // Compares with all the generations recorded so far, not just the latest, so a number that comes
  // back after several writes is caught too. It then records the new one, which expectSame uses as
  // the current generation of a.
  auto expectNew = [&](const char* what) {
    const uint64_t g = CpuLayer::deviceWriteGeneration(a);
    for(uint64_t old : seen)
      EXPECT_NE(g, old) << what;
    seen.push_back(g);
  };
  auto expectSame = [&](const char* what) { EXPECT_EQ(CpuLayer::deviceWriteGeneration(a), seen.back()) << what; };

  ASSERT_EQ(cudaMemcpy(a, host.data(), 64 * sizeof(float), cudaMemcpyHostToDevice), cudaSuccess);
  expectNew("host to device copy");
  // Any address inside the allocation names it.
  EXPECT_EQ(CpuLayer::deviceWriteGeneration(a + 63), seen.back());
  ASSERT_EQ(cudaMemcpy(host.data(), a, 64 * sizeof(float), cudaMemcpyDeviceToHost), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(b, a, 64 * sizeof(float), cudaMemcpyDeviceToDevice), cudaSuccess);
  expectSame("reads leave the source alone");
  // Writing 4 floats at element 8 renews the generation of the whole allocation, which is tracked
  // as one unit.
  ASSERT_EQ(cudaMemcpy(a + 8, b, 4 * sizeof(float), cudaMemcpyDefault), cudaSuccess);
  expectNew("a copy into the middle");
  ASSERT_EQ(cudaMemset(a, 0, 64 * sizeof(float)), cudaSuccess);
  expectNew("memset");
  ASSERT_EQ(cudaMemcpy(a, a, 64 * sizeof(float), cudaMemcpyDeviceToDevice), cudaSuccess);
  expectNew("a copy onto itself still counts as a write");
  // Here b is the input and a the output; the second call swaps them, so a is only read and must
  // keep its generation.
  customCudaMirror(b, a, 1, 64, 1);
  expectNew("a kernel's output");
  customCudaMirror(a, b, 1, 64, 1);
  expectSame("a kernel's input");

  // A failed copy writes nothing.
  EXPECT_NE(cudaMemcpy(a, host.data(), 65 * sizeof(float), cudaMemcpyHostToDevice), cudaSuccess);
  // The refused copy of 65 floats, one more than a holds, left an error that is dropped here.
  cudaGetLastError();
  expectSame("a refused copy");

  // Host memory has no generation, and noting a write to it is harmless.
  CpuLayer::noteDeviceWrite(host.data());
  EXPECT_EQ(CpuLayer::deviceWriteGeneration(host.data()), 0u);

  // Memory handed out again, even at the same address, never shows an old generation.
  ASSERT_EQ(cudaFree(a), cudaSuccess);
  EXPECT_EQ(CpuLayer::deviceWriteGeneration(a), 0u);
  // Freeing and allocating the same size makes it likely that an address is handed out again. Code
  // that remembers an address with its generation would mistake the new memory for the old if a
  // number were repeated.
  for(int i = 0; i < 4; i++) {
    float* c = nullptr;
    ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&c), 64 * sizeof(float)), cudaSuccess);
    const uint64_t g = CpuLayer::deviceWriteGeneration(c);
    for(uint64_t old : seen)
      EXPECT_NE(g, old);
    seen.push_back(g);
    ASSERT_EQ(cudaFree(c), cudaSuccess);
  }
  ASSERT_EQ(cudaFree(b), cudaSuccess);
}

}  // namespace
