#include "neuralnet/cudabackend/cpulayer/cpufeatures.h"

#include <cpuid.h>

namespace CpuLayer {

namespace {

CpuFeatures readCpuFeatures() {
  CpuFeatures f;
  f.fma = __builtin_cpu_supports("fma");
  f.avx2 = __builtin_cpu_supports("avx2");
  f.avx512f = __builtin_cpu_supports("avx512f");
  f.avx512bw = __builtin_cpu_supports("avx512bw");
  f.avx512vl = __builtin_cpu_supports("avx512vl");
  // Clang's __builtin_cpu_supports does not know F16C: its bit comes from CPUID leaf 1. Its conversions
  // use the AVX registers, so it counts only where AVX (and so the operating system's saving of them) does.
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  f.f16c =
      __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_F16C) != 0 && __builtin_cpu_supports("avx");
  return f;
}

}  // namespace

const CpuFeatures& cpuFeatures() {
  static const CpuFeatures features = readCpuFeatures();
  return features;
}

}  // namespace CpuLayer
