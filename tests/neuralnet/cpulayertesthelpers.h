#ifndef TESTS_NEURALNET_CPULAYERTESTHELPERS_H_
#define TESTS_NEURALNET_CPULAYERTESTHELPERS_H_

// Device buffers and value generators shared by the CPU layer's tests.

#include <cuda_fp16.h>
#include <cuda_runtime.h>

#include <cstddef>
#include <cstring>
#include <random>
#include <vector>

namespace CpuLayerTest {

// A cudaMalloc buffer of n elements of T, freed with the object.
template <class T>
class DeviceArray {
 public:
  explicit DeviceArray(size_t n) : count(n) {
    if(cudaMalloc(&ptr, n * sizeof(T)) != cudaSuccess) ptr = nullptr;
  }
  ~DeviceArray() { cudaFree(ptr); }
  DeviceArray(const DeviceArray&) = delete;
  DeviceArray& operator=(const DeviceArray&) = delete;

  T* get() const { return ptr; }
  void upload(const std::vector<T>& v) {
    cudaMemcpy(ptr, v.data(), v.size() * sizeof(T), cudaMemcpyHostToDevice);
  }
  std::vector<T> download() const {
    std::vector<T> v(count);
    cudaMemcpy(v.data(), ptr, count * sizeof(T), cudaMemcpyDeviceToHost);
    return v;
  }

 private:
  T* ptr = nullptr;
  size_t count;
};

// k / denominator for random integers k with |k| <= maxNumerator.
inline std::vector<double> randomMultiples(size_t n, std::mt19937& rng, int maxNumerator,
                                           double denominator) {
  std::uniform_int_distribution<int> dist(-maxNumerator, maxNumerator);
  std::vector<double> v(n);
  for(double& x : v)
    x = dist(rng) / denominator;
  return v;
}

// Values in [-1, 1] with few significant bits, so that they are exact in half precision too.
inline std::vector<double> randomValues(size_t n, std::mt19937& rng) {
  return randomMultiples(n, rng, 256, 256.0);
}

template <class T>
std::vector<T> toElements(const std::vector<double>& v) {
  std::vector<T> r(v.size());
  for(size_t i = 0; i < v.size(); i++)
    r[i] = T(static_cast<float>(v[i]));
  return r;
}

template <class T>
std::vector<double> toDoubles(const std::vector<T>& v) {
  std::vector<double> r(v.size());
  for(size_t i = 0; i < v.size(); i++)
    r[i] = static_cast<float>(v[i]);
  return r;
}

}  // namespace CpuLayerTest

#endif  // TESTS_NEURALNET_CPULAYERTESTHELPERS_H_
