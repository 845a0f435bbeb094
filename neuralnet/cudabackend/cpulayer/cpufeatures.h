#ifndef NEURALNET_CUDABACKEND_CPULAYER_CPUFEATURES_H_
#define NEURALNET_CUDABACKEND_CPULAYER_CPUFEATURES_H_

// The instruction-set extensions that the CPU layer chooses its vector kernels by at run time, read from
// the processor once. Each is set only where the operating system also saves the registers it uses.

namespace CpuLayer {

struct CpuFeatures {
  bool fma = false;
  bool f16c = false;
  bool avx2 = false;
  bool avx512f = false;
  bool avx512bw = false;
  bool avx512vl = false;

  // What every AVX2 kernel (and so every wider one) is compiled for.
  bool avx2FmaF16c() const { return avx2 && fma && f16c; }
};

const CpuFeatures& cpuFeatures();

}  // namespace CpuLayer

#endif  // NEURALNET_CUDABACKEND_CPULAYER_CPUFEATURES_H_
