// The CPU forms of the kernels that run on every evaluation: the batch-norm scale and bias and the global
// pooling of one 19x19 batch of 16 positions with 128 channels. Each reports its bytes moved per second
// beside a plain copy of the same bytes in the same run, the bound such passes approach.
#include <benchmark/benchmark.h>
#include <cuda_runtime.h>

#include <cstring>
#include <vector>

#include "neuralnet/cudabackend/cudahelpers.h"

// Host arrays stand for device memory only on the CPU layer.
#ifdef TORVEL_USE_CPU_LAYER
namespace {

constexpr int N = 16, C = 128, XY = 361;

struct Tensors {
  std::vector<float> in = std::vector<float>((size_t)N * C * XY, 0.5f);
  std::vector<float> out = std::vector<float>(in.size());
  std::vector<float> scale = std::vector<float>(C, 1.25f);
  std::vector<float> bias = std::vector<float>(C, -0.25f);
  std::vector<float> mask = std::vector<float>((size_t)N * XY, 1.0f);
  std::vector<float> maskSum = std::vector<float>(N, (float)XY);
};

void reportBytes(benchmark::State& state, size_t bytesPerIteration) {
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytesPerIteration);
}

void BM_CopyBaseline(benchmark::State& state) {
  Tensors t;
  for(auto _ : state) {
    std::memcpy(t.out.data(), t.in.data(), t.in.size() * sizeof(float));
    benchmark::ClobberMemory();
  }
  reportBytes(state, 2 * t.in.size() * sizeof(float));
}
BENCHMARK(BM_CopyBaseline);

void BM_ScaleBiasReluMaskNCHW(benchmark::State& state) {
  Tensors t;
  for(auto _ : state) {
    customCudaApplyCScaleBiasNCHW(t.in.data(), t.out.data(), t.scale.data(), t.bias.data(), t.mask.data(), N, C, XY,
                                  true);
    benchmark::ClobberMemory();
  }
  reportBytes(state, 2 * t.in.size() * sizeof(float));
}
BENCHMARK(BM_ScaleBiasReluMaskNCHW);

void BM_ScaleBiasReluMaskNHWC(benchmark::State& state) {
  Tensors t;
  for(auto _ : state) {
    customCudaApplyCScaleBiasNHWC(t.in.data(), t.out.data(), t.scale.data(), t.bias.data(), t.mask.data(), N, XY, C,
                                  true);
    benchmark::ClobberMemory();
  }
  reportBytes(state, 2 * t.in.size() * sizeof(float));
}
BENCHMARK(BM_ScaleBiasReluMaskNHWC);

void BM_GPoolNCHW(benchmark::State& state) {
  Tensors t;
  for(auto _ : state) {
    customCudaPoolRowsGPoolNCHW(t.in.data(), t.out.data(), N, C, XY, t.maskSum.data());
    benchmark::ClobberMemory();
  }
  reportBytes(state, t.in.size() * sizeof(float));
}
BENCHMARK(BM_GPoolNCHW);

void BM_GPoolNHWC(benchmark::State& state) {
  Tensors t;
  for(auto _ : state) {
    customCudaPoolRowsGPoolNHWC(t.in.data(), t.out.data(), N, XY, C, t.maskSum.data());
    benchmark::ClobberMemory();
  }
  reportBytes(state, t.in.size() * sizeof(float));
}
BENCHMARK(BM_GPoolNHWC);

}  // namespace
#endif  // TORVEL_USE_CPU_LAYER
