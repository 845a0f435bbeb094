#include <cuda_runtime.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "neuralnet/cudabackend/cpulayer/cpulayer.h"
#include "neuralnet/cudabackend/launchlimits.h"

namespace {

class CpuLayerRuntime : public ::testing::Test {
 protected:
  void SetUp() override {
    CpuLayer::resetDevices();
    cudaSetDevice(0);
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
    EXPECT_EQ(cudaPeekAtLastError(), c.ok ? cudaSuccess : cudaErrorInvalidConfiguration);
    EXPECT_EQ(cudaGetLastError(), c.ok ? cudaSuccess : cudaErrorInvalidConfiguration);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  }
}

}  // namespace
