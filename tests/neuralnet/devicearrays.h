#ifndef TESTS_NEURALNET_DEVICEARRAYS_H_
#define TESTS_NEURALNET_DEVICEARRAYS_H_

// Device arrays and test data for the kernel and layer tests: upload, download, random values and the
// half conversions of whole arrays.

#include <cuda_fp16.h>
#include <cuda_runtime.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace TestDevice {

template <typename T>
struct DeviceArray {
  T* ptr = nullptr;
  size_t count = 0;

  explicit DeviceArray(size_t n) : count(n) {
    EXPECT_EQ(cudaMalloc(reinterpret_cast<void**>(&ptr), sizeof(T) * (n == 0 ? 1 : n)), cudaSuccess);
  }
  explicit DeviceArray(const std::vector<T>& values) : DeviceArray(values.size()) { upload(values); }
  ~DeviceArray() { cudaFree(ptr); }
  DeviceArray(const DeviceArray&) = delete;
  DeviceArray& operator=(const DeviceArray&) = delete;

  void upload(const std::vector<T>& values) {
    EXPECT_EQ(cudaMemcpy(ptr, values.data(), sizeof(T) * values.size(), cudaMemcpyHostToDevice), cudaSuccess);
  }
  std::vector<T> download() const {
    std::vector<T> values(count);
    EXPECT_EQ(cudaMemcpy(values.data(), ptr, sizeof(T) * count, cudaMemcpyDeviceToHost), cudaSuccess);
    return values;
  }
};

inline std::vector<float> randomFloats(size_t n, uint32_t seed, float lo = -2.0f, float hi = 2.0f) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(lo, hi);
  std::vector<float> v(n);
  for(float& x : v)
    x = dist(gen);
  return v;
}

// A mask of nSize planes: 1 on the points of a boardX x boardY board in the corner of an xSize-wide
// plane, 0 elsewhere.
inline std::vector<float> boardMask(int nSize, int xSize, int ySize, int boardX, int boardY) {
  std::vector<float> m((size_t)nSize * xSize * ySize, 0.0f);
  for(int n = 0; n < nSize; n++)
    for(int y = 0; y < boardY; y++)
      for(int x = 0; x < boardX; x++)
        m[((size_t)n * ySize + y) * xSize + x] = 1.0f;
  return m;
}

inline std::vector<half> toHalf(const std::vector<float>& v) {
  std::vector<half> h(v.size());
  for(size_t i = 0; i < v.size(); i++)
    h[i] = __float2half(v[i]);
  return h;
}
inline std::vector<float> fromHalf(const std::vector<half>& h) {
  std::vector<float> v(h.size());
  for(size_t i = 0; i < h.size(); i++)
    v[i] = __half2float(h[i]);
  return v;
}
// The values as the half inputs hold them: what a reference must start from.
inline std::vector<float> roundedToHalf(const std::vector<float>& v) { return fromHalf(toHalf(v)); }

// Float results differ from a double reference by their own rounding only; half results by half a unit in
// the last place of a half (2^-11 relative) per rounding step.
inline double floatTolerance(double ref) { return 1e-6 * std::fabs(ref) + 1e-6; }
inline double halfTolerance(double ref) { return std::fabs(ref) / 1024.0 + 1e-4; }

// Reads and clears the calling thread's last runtime error.
inline cudaError_t takeLastError() { return cudaGetLastError(); }

}  // namespace TestDevice

#endif  // TESTS_NEURALNET_DEVICEARRAYS_H_
