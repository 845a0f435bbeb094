// 3x3 convolutions of the network's trunk through cuDNN's interface (the CPU layer in the default build),
// with the achieved rate beside the machine's fused multiply-add peak measured in the same run on the same
// number of threads.

#include <benchmark/benchmark.h>
#include <cuda_fp16.h>
#include <cuda_runtime.h>
#include <cudnn.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "bench/fmapeak.h"

#ifdef TORVEL_USE_CPU_LAYER
#include <omp.h>
#endif

namespace {

// A 3x3 convolution of channels to channels on a batch of 19x19 boards with its tensors filled, the CPU
// layer set to the given number of threads until it is destroyed.
class Conv3x3 {
 public:
  Conv3x3(int channels, int batch, int threads, cudnnTensorFormat_t format, cudnnDataType_t type) {
#ifdef TORVEL_USE_CPU_LAYER
    omp_set_num_threads(threads);
#else
    (void)threads;
#endif
    const bool half = type == CUDNN_DATA_HALF;
    const size_t eltBytes = half ? sizeof(__half) : sizeof(float);
    cudnnCreate(&handle);
    cudnnCreateTensorDescriptor(&xd);
    cudnnCreateTensorDescriptor(&yd);
    cudnnCreateFilterDescriptor(&wd);
    cudnnCreateConvolutionDescriptor(&cd);
    cudnnSetTensor4dDescriptor(xd, format, type, batch, channels, 19, 19);
    cudnnSetTensor4dDescriptor(yd, format, type, batch, channels, 19, 19);
    cudnnSetFilter4dDescriptor(wd, type, format, channels, channels, 3, 3);
    cudnnSetConvolution2dDescriptor(cd, 1, 1, 1, 1, 1, 1, CUDNN_CROSS_CORRELATION, CUDNN_DATA_FLOAT);
    if(half) cudnnSetConvolutionMathType(cd, CUDNN_TENSOR_OP_MATH);
    const size_t actElts = size_t(batch) * channels * 361, wElts = size_t(channels) * channels * 9;
    cudaMalloc(&x, actElts * eltBytes);
    cudaMalloc(&w, wElts * eltBytes);
    cudaMalloc(&y, actElts * eltBytes);
    std::vector<float> host(std::max(actElts, wElts));
    for(size_t i = 0; i < host.size(); i++)
      host[i] = static_cast<float>(i % 13) * 0.01f - 0.06f;
    std::vector<__half> hostHalf;
    if(half) hostHalf.assign(host.begin(), host.end());
    const void* source = half ? static_cast<const void*>(hostHalf.data()) : host.data();
    cudaMemcpy(x, source, actElts * eltBytes, cudaMemcpyHostToDevice);
    cudaMemcpy(w, source, wElts * eltBytes, cudaMemcpyHostToDevice);
  }
  ~Conv3x3() {
    cudaFree(x);
    cudaFree(w);
    cudaFree(y);
    cudnnDestroyTensorDescriptor(xd);
    cudnnDestroyTensorDescriptor(yd);
    cudnnDestroyFilterDescriptor(wd);
    cudnnDestroyConvolutionDescriptor(cd);
    cudnnDestroy(handle);
#ifdef TORVEL_USE_CPU_LAYER
    omp_set_num_threads(omp_get_num_procs());
#endif
  }
  Conv3x3(const Conv3x3&) = delete;
  Conv3x3& operator=(const Conv3x3&) = delete;

  cudnnStatus_t forward(cudnnConvolutionFwdAlgo_t algo) {
    const float alpha = 1, beta = 0;
    return cudnnConvolutionForward(handle, &alpha, xd, x, wd, w, cd, algo, nullptr, 0, &beta, yd, y);
  }

 private:
  cudnnHandle_t handle;
  cudnnTensorDescriptor_t xd, yd;
  cudnnFilterDescriptor_t wd;
  cudnnConvolutionDescriptor_t cd;
  void *x, *w, *y;
};

// One 3x3 convolution of channels to channels on a batch of 19x19 boards, channel-last floats.
void BM_Conv3x3(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  const int batch = static_cast<int>(state.range(1));
  const int threads = static_cast<int>(state.range(2));
  const double peak = fmaPeakGflops(threads);
  Conv3x3 conv(channels, batch, threads, CUDNN_TENSOR_NHWC, CUDNN_DATA_FLOAT);
  const cudnnConvolutionFwdAlgo_t algo = CUDNN_CONVOLUTION_FWD_ALGO_IMPLICIT_PRECOMP_GEMM;
  cudnnStatus_t status = conv.forward(algo);
  if(status != CUDNN_STATUS_SUCCESS) state.SkipWithError(cudnnGetErrorString(status));
  const auto start = std::chrono::steady_clock::now();
  for(auto _ : state) {
    conv.forward(algo);
    cudaDeviceSynchronize();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double flopsPerConv = 2.0 * batch * 361 * channels * channels * 9;
  const double gflops = flopsPerConv * static_cast<double>(state.iterations()) / seconds / 1e9;
  state.counters["GFLOPs"] = gflops;
  state.counters["peakGFLOPs"] = peak;
  state.counters["ofPeak"] = gflops / peak;
}
BENCHMARK(BM_Conv3x3)
    ->ArgNames({"channels", "batch", "threads"})
    ->ArgsProduct({{64, 128, 192, 256}, {1, 8, 32}, {1, 8}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The Winograd algorithm against the direct one on the same tensors, the two timed alternately within
// one run so that a busy machine slows both alike; rates count the direct convolution's operations, so
// that Winograd may pass the peak. In half precision the layers' own call (implicit GEMM with tensor-op
// math, which the CPU layer runs as Winograd where single precision would) against the direct one.
void BM_Conv3x3Winograd(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  const int batch = static_cast<int>(state.range(1));
  const int threads = static_cast<int>(state.range(2));
  const bool nhwc = state.range(3) != 0;
  const bool half = state.range(4) != 0;
  const double peak = fmaPeakGflops(threads);
  Conv3x3 conv(channels, batch, threads, nhwc ? CUDNN_TENSOR_NHWC : CUDNN_TENSOR_NCHW,
               half ? CUDNN_DATA_HALF : CUDNN_DATA_FLOAT);
  const cudnnConvolutionFwdAlgo_t direct =
      half ? CUDNN_CONVOLUTION_FWD_ALGO_IMPLICIT_GEMM : CUDNN_CONVOLUTION_FWD_ALGO_IMPLICIT_PRECOMP_GEMM;
  const cudnnConvolutionFwdAlgo_t winograd =
      half ? CUDNN_CONVOLUTION_FWD_ALGO_IMPLICIT_PRECOMP_GEMM : CUDNN_CONVOLUTION_FWD_ALGO_WINOGRAD;
  for(cudnnConvolutionFwdAlgo_t algo : {direct, winograd}) {
    const cudnnStatus_t status = conv.forward(algo);
    if(status != CUDNN_STATUS_SUCCESS) state.SkipWithError(cudnnGetErrorString(status));
  }
  double directSeconds = 0, winogradSeconds = 0;
  for(auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    conv.forward(winograd);
    cudaDeviceSynchronize();
    auto t1 = std::chrono::steady_clock::now();
    conv.forward(direct);
    cudaDeviceSynchronize();
    auto t2 = std::chrono::steady_clock::now();
    winogradSeconds += std::chrono::duration<double>(t1 - t0).count();
    directSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const double flops = 2.0 * batch * 361 * channels * channels * 9 * static_cast<double>(state.iterations());
  state.counters["GFLOPs"] = flops / winogradSeconds / 1e9;
  state.counters["directGFLOPs"] = flops / directSeconds / 1e9;
  state.counters["peakGFLOPs"] = peak;
  state.counters["ofPeak"] = flops / winogradSeconds / 1e9 / peak;
  state.counters["vsDirect"] = directSeconds / winogradSeconds;
}
BENCHMARK(BM_Conv3x3Winograd)
    ->ArgNames({"channels", "batch", "threads", "nhwc", "half"})
    ->ArgsProduct({{192}, {1, 4, 8, 16}, {1, 8}, {1}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// Where the algorithm query's choice changes: fewer channels, and the channel-first layout.
BENCHMARK(BM_Conv3x3Winograd)
    ->ArgNames({"channels", "batch", "threads", "nhwc", "half"})
    ->ArgsProduct({{16, 32, 48, 64, 96, 128}, {1, 8}, {1, 8}, {1}, {0}})
    ->ArgsProduct({{192}, {1, 8}, {1, 8}, {0}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
