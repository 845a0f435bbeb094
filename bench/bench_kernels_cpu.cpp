// The CPU forms of the kernels that run on every evaluation: the batch-norm scale and bias, the global
// pooling, the ReLU activation and the half conversions of one 19x19 batch of 16 positions with 128
// channels. Each reports its bytes moved per second beside a plain copy of the same bytes in the same run,
// the bound such passes approach. The element-wise ones run at every vector form the processor has
// (argument: 0 scalar, 1 AVX2, 2 AVX-512), so that one run gives the ratios to the scalar form.
#include <benchmark/benchmark.h>
#include <cuda_fp16.h>
#include <cuda_runtime.h>
#include <cudnn.h>

#include <cstring>
#include <vector>

#include "neuralnet/cudabackend/cudahelpers.h"
#ifdef TORVEL_USE_CPU_LAYER
#include "neuralnet/cudabackend/cpulayer/simdkernels.h"
#endif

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

// Runs at the vector form of the benchmark's argument, or skips it where the processor lacks it.
class AtLevel {
 public:
  explicit AtLevel(benchmark::State& state) {
    const int level = (int)state.range(0);
    supported = level <= (int)CpuLayer::supportedSimdLevel();
    if(!supported) state.SkipWithError("form not supported here");
    CpuLayer::limitSimdLevel((CpuLayer::SimdLevel)level);
    state.SetLabel(level == 0 ? "scalar" : level == 1 ? "AVX2" : "AVX-512");
  }
  ~AtLevel() { CpuLayer::limitSimdLevel(CpuLayer::SimdLevel::AVX512); }
  bool supported;
};
#define EVERY_FORM DenseRange(0, 2)

std::vector<half> halves(size_t n, float value) { return std::vector<half>(n, __float2half_rn(value)); }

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
  AtLevel level(state);
  if(!level.supported) return;
  Tensors t;
  for(auto _ : state) {
    customCudaApplyCScaleBiasNCHW(t.in.data(), t.out.data(), t.scale.data(), t.bias.data(), t.mask.data(), N,
                                  C, XY, true);
    benchmark::ClobberMemory();
  }
  reportBytes(state, 2 * t.in.size() * sizeof(float));
}
BENCHMARK(BM_ScaleBiasReluMaskNCHW)->EVERY_FORM;

void BM_ScaleBiasReluMaskNHWC(benchmark::State& state) {
  AtLevel level(state);
  if(!level.supported) return;
  Tensors t;
  for(auto _ : state) {
    customCudaApplyCScaleBiasNHWC(t.in.data(), t.out.data(), t.scale.data(), t.bias.data(), t.mask.data(), N,
                                  XY, C, true);
    benchmark::ClobberMemory();
  }
  reportBytes(state, 2 * t.in.size() * sizeof(float));
}
BENCHMARK(BM_ScaleBiasReluMaskNHWC)->EVERY_FORM;

void BM_GPoolNCHW(benchmark::State& state) {
  AtLevel level(state);
  if(!level.supported) return;
  Tensors t;
  for(auto _ : state) {
    customCudaPoolRowsGPoolNCHW(t.in.data(), t.out.data(), N, C, XY, t.maskSum.data());
    benchmark::ClobberMemory();
  }
  reportBytes(state, t.in.size() * sizeof(float));
}
BENCHMARK(BM_GPoolNCHW)->EVERY_FORM;

void BM_GPoolNHWC(benchmark::State& state) {
  AtLevel level(state);
  if(!level.supported) return;
  Tensors t;
  for(auto _ : state) {
    customCudaPoolRowsGPoolNHWC(t.in.data(), t.out.data(), N, XY, C, t.maskSum.data());
    benchmark::ClobberMemory();
  }
  reportBytes(state, t.in.size() * sizeof(float));
}
BENCHMARK(BM_GPoolNHWC)->EVERY_FORM;

void BM_ScaleBiasReluMaskHalfNHWC(benchmark::State& state) {
  AtLevel level(state);
  if(!level.supported) return;
  const size_t count = (size_t)N * C * XY;
  std::vector<half> in = halves(count, 0.5f), out(count), scale = halves(C, 1.25f), bias = halves(C, -0.25f);
  std::vector<half> mask = halves((size_t)N * XY, 1.0f);
  for(auto _ : state) {
    customCudaApplyCScaleBiasNHWC(in.data(), out.data(), scale.data(), bias.data(), mask.data(), N, XY, C,
                                  true);
    benchmark::ClobberMemory();
  }
  reportBytes(state, 2 * count * sizeof(half));
}
BENCHMARK(BM_ScaleBiasReluMaskHalfNHWC)->EVERY_FORM;

void BM_CopyToHalf(benchmark::State& state) {
  AtLevel level(state);
  if(!level.supported) return;
  Tensors t;
  std::vector<half> out(t.in.size());
  for(auto _ : state) {
    customCudaCopyToHalf(t.in.data(), out.data(), (int)t.in.size());
    benchmark::ClobberMemory();
  }
  reportBytes(state, t.in.size() * (sizeof(float) + sizeof(half)));
}
BENCHMARK(BM_CopyToHalf)->EVERY_FORM;

void BM_CopyFromHalf(benchmark::State& state) {
  AtLevel level(state);
  if(!level.supported) return;
  Tensors t;
  std::vector<half> in = halves(t.in.size(), 0.75f);
  for(auto _ : state) {
    customCudaCopyFromHalf(in.data(), t.out.data(), (int)t.in.size());
    benchmark::ClobberMemory();
  }
  reportBytes(state, t.in.size() * (sizeof(float) + sizeof(half)));
}
BENCHMARK(BM_CopyFromHalf)->EVERY_FORM;

// cudnnActivationForward, float (second argument 0) or half (1), on device memory, in one layout (third
// argument 0) or from NCHW to NHWC (1), the element-by-element path that every call took before.
void BM_ReluActivation(benchmark::State& state) {
  AtLevel level(state);
  if(!level.supported) return;
  const bool isHalf = state.range(1) != 0;
  const size_t count = (size_t)N * C * XY, bytes = count * (isHalf ? sizeof(half) : sizeof(float));
  cudnnHandle_t handle;
  cudnnCreate(&handle);
  cudnnTensorDescriptor_t desc, yDesc;
  cudnnCreateTensorDescriptor(&desc);
  cudnnCreateTensorDescriptor(&yDesc);
  const cudnnDataType_t type = isHalf ? CUDNN_DATA_HALF : CUDNN_DATA_FLOAT;
  cudnnSetTensor4dDescriptor(desc, CUDNN_TENSOR_NCHW, type, N, C, 19, 19);
  cudnnSetTensor4dDescriptor(yDesc, state.range(2) != 0 ? CUDNN_TENSOR_NHWC : CUDNN_TENSOR_NCHW, type, N, C,
                             19, 19);
  cudnnActivationDescriptor_t act;
  cudnnCreateActivationDescriptor(&act);
  cudnnSetActivationDescriptor(act, CUDNN_ACTIVATION_RELU, CUDNN_PROPAGATE_NAN, 0.0);
  void* x = nullptr;
  void* y = nullptr;
  cudaMalloc(&x, bytes);
  cudaMalloc(&y, bytes);
  cudaMemset(x, 0x3c, bytes);
  const float one = 1.0f, zero = 0.0f;
  for(auto _ : state) {
    if(cudnnActivationForward(handle, act, &one, desc, x, &zero, yDesc, y) != CUDNN_STATUS_SUCCESS) {
      state.SkipWithError("activation failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  reportBytes(state, 2 * bytes);
  cudaFree(x);
  cudaFree(y);
  cudnnDestroyActivationDescriptor(act);
  cudnnDestroyTensorDescriptor(desc);
  cudnnDestroyTensorDescriptor(yDesc);
  cudnnDestroy(handle);
}
BENCHMARK(BM_ReluActivation)->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 1}});

}  // namespace
#endif  // TORVEL_USE_CPU_LAYER
