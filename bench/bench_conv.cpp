// 3x3 convolutions of the network's trunk through cuDNN's interface (the CPU layer in the default build),
// with the achieved rate beside the machine's fused multiply-add peak measured in the same run on the same
// number of threads.

#include <benchmark/benchmark.h>
#include <cuda_runtime.h>
#include <cudnn.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#ifdef TORVEL_USE_CPU_LAYER
#include <omp.h>
#endif

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TORVEL_BENCH_X86 1
#endif

namespace {

// Each kernel runs 12 independent chains of fused multiply-adds, enough to keep every FMA unit busy
// through its latency; it returns the number of floating-point operations done.
#ifdef TORVEL_BENCH_X86
// The chains are named variables rather than an array, so that they stay in registers.
#define TORVEL_FMA_CHAINS(FMA) \
  FMA(a0);                     \
  FMA(a1);                     \
  FMA(a2);                     \
  FMA(a3);                     \
  FMA(a4);                     \
  FMA(a5);                     \
  FMA(a6);                     \
  FMA(a7);                     \
  FMA(a8);                     \
  FMA(a9);                     \
  FMA(a10);                    \
  FMA(a11)

__attribute__((target("avx512f"))) double fmaLoopAvx512(long iters, float* sink) {
  // Distinct starting values, so that the compiler cannot fold the chains into one.
  __m512 a0 = _mm512_set1_ps(1.00f), a1 = _mm512_set1_ps(1.01f), a2 = _mm512_set1_ps(1.02f),
         a3 = _mm512_set1_ps(1.03f), a4 = _mm512_set1_ps(1.04f), a5 = _mm512_set1_ps(1.05f),
         a6 = _mm512_set1_ps(1.06f), a7 = _mm512_set1_ps(1.07f), a8 = _mm512_set1_ps(1.08f),
         a9 = _mm512_set1_ps(1.09f), a10 = _mm512_set1_ps(1.10f), a11 = _mm512_set1_ps(1.11f);
  const __m512 m = _mm512_set1_ps(0.999999f), c = _mm512_set1_ps(1e-7f);
#define TORVEL_FMA512(v) v = _mm512_fmadd_ps(v, m, c)
  for(long i = 0; i < iters; i++) {
    TORVEL_FMA_CHAINS(TORVEL_FMA512);
  }
  const __m512 s = _mm512_add_ps(_mm512_add_ps(_mm512_add_ps(_mm512_add_ps(a0, a1), _mm512_add_ps(a2, a3)),
                                               _mm512_add_ps(_mm512_add_ps(a4, a5), _mm512_add_ps(a6, a7))),
                                 _mm512_add_ps(_mm512_add_ps(a8, a9), _mm512_add_ps(a10, a11)));
  float out[16];
  _mm512_storeu_ps(out, s);
  *sink = out[0];
  return 12.0 * 16 * 2 * iters;
}

__attribute__((target("avx2,fma"))) double fmaLoopAvx2(long iters, float* sink) {
  __m256 a0 = _mm256_set1_ps(1.00f), a1 = _mm256_set1_ps(1.01f), a2 = _mm256_set1_ps(1.02f),
         a3 = _mm256_set1_ps(1.03f), a4 = _mm256_set1_ps(1.04f), a5 = _mm256_set1_ps(1.05f),
         a6 = _mm256_set1_ps(1.06f), a7 = _mm256_set1_ps(1.07f), a8 = _mm256_set1_ps(1.08f),
         a9 = _mm256_set1_ps(1.09f), a10 = _mm256_set1_ps(1.10f), a11 = _mm256_set1_ps(1.11f);
  const __m256 m = _mm256_set1_ps(0.999999f), c = _mm256_set1_ps(1e-7f);
#define TORVEL_FMA256(v) v = _mm256_fmadd_ps(v, m, c)
  for(long i = 0; i < iters; i++) {
    TORVEL_FMA_CHAINS(TORVEL_FMA256);
  }
  const __m256 s = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_add_ps(a0, a1), _mm256_add_ps(a2, a3)),
                                               _mm256_add_ps(_mm256_add_ps(a4, a5), _mm256_add_ps(a6, a7))),
                                 _mm256_add_ps(_mm256_add_ps(a8, a9), _mm256_add_ps(a10, a11)));
  float out[8];
  _mm256_storeu_ps(out, s);
  *sink = out[0];
  return 12.0 * 8 * 2 * iters;
}
#endif

double fmaLoopScalar(long iters, float* sink) {
  float a[12];
  for(int j = 0; j < 12; j++)
    a[j] = 1.0f + 0.01f * j;
  for(long i = 0; i < iters; i++)
    for(float& v : a)
      v = v * 0.999999f + 1e-7f;
  *sink = a[0];
  return 12.0 * 2 * iters;
}

double fmaLoop(long iters, float* sink) {
#ifdef TORVEL_BENCH_X86
  if(__builtin_cpu_supports("avx512f")) return fmaLoopAvx512(iters, sink);
  if(__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return fmaLoopAvx2(iters, sink);
#endif
  return fmaLoopScalar(iters, sink);
}

// GFLOP/s of the FMA kernel on this many threads at once, measured once per thread count.
double fmaPeakGflops(int threads) {
  static std::mutex mutex;
  static std::map<int, double> measured;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = measured.find(threads);
  if(it != measured.end()) return it->second;
  // The best of a few short trials: a peak is what the machine can do, not what a busy moment allowed.
  const long iters = 5000000;
  double best = 0;
  for(int trial = 0; trial < 5; trial++) {
    std::vector<double> flops(threads);
    std::vector<float> sinks(threads);
    std::vector<std::thread> pool;
    const auto start = std::chrono::steady_clock::now();
    for(int t = 0; t < threads; t++)
      pool.emplace_back([&, t] { flops[t] = fmaLoop(iters, &sinks[t]); });
    for(std::thread& t : pool)
      t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double total = 0;
    for(double f : flops)
      total += f;
    benchmark::DoNotOptimize(sinks.data());
    best = std::max(best, total / seconds / 1e9);
  }
  measured[threads] = best;
  return best;
}

// One 3x3 convolution of channels to channels on a batch of 19x19 boards, channel-last floats.
void BM_Conv3x3(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  const int batch = static_cast<int>(state.range(1));
  const int threads = static_cast<int>(state.range(2));
  const double peak = fmaPeakGflops(threads);
#ifdef TORVEL_USE_CPU_LAYER
  omp_set_num_threads(threads);
#endif
  cudnnHandle_t handle;
  cudnnTensorDescriptor_t xd, yd;
  cudnnFilterDescriptor_t wd;
  cudnnConvolutionDescriptor_t cd;
  cudnnCreate(&handle);
  cudnnCreateTensorDescriptor(&xd);
  cudnnCreateTensorDescriptor(&yd);
  cudnnCreateFilterDescriptor(&wd);
  cudnnCreateConvolutionDescriptor(&cd);
  cudnnSetTensor4dDescriptor(xd, CUDNN_TENSOR_NHWC, CUDNN_DATA_FLOAT, batch, channels, 19, 19);
  cudnnSetTensor4dDescriptor(yd, CUDNN_TENSOR_NHWC, CUDNN_DATA_FLOAT, batch, channels, 19, 19);
  cudnnSetFilter4dDescriptor(wd, CUDNN_DATA_FLOAT, CUDNN_TENSOR_NHWC, channels, channels, 3, 3);
  cudnnSetConvolution2dDescriptor(cd, 1, 1, 1, 1, 1, 1, CUDNN_CROSS_CORRELATION, CUDNN_DATA_FLOAT);
  const size_t actElts = size_t(batch) * channels * 361, wElts = size_t(channels) * channels * 9;
  float *x, *w, *y;
  cudaMalloc(&x, actElts * sizeof(float));
  cudaMalloc(&w, wElts * sizeof(float));
  cudaMalloc(&y, actElts * sizeof(float));
  std::vector<float> host(std::max(actElts, wElts));
  for(size_t i = 0; i < host.size(); i++)
    host[i] = static_cast<float>(i % 13) * 0.01f - 0.06f;
  cudaMemcpy(x, host.data(), actElts * sizeof(float), cudaMemcpyHostToDevice);
  cudaMemcpy(w, host.data(), wElts * sizeof(float), cudaMemcpyHostToDevice);
  const float alpha = 1, beta = 0;
  const cudnnConvolutionFwdAlgo_t algo = CUDNN_CONVOLUTION_FWD_ALGO_IMPLICIT_PRECOMP_GEMM;
  cudnnStatus_t status =
      cudnnConvolutionForward(handle, &alpha, xd, x, wd, w, cd, algo, nullptr, 0, &beta, yd, y);
  if(status != CUDNN_STATUS_SUCCESS) state.SkipWithError(cudnnGetErrorString(status));
  const auto start = std::chrono::steady_clock::now();
  for(auto _ : state) {
    cudnnConvolutionForward(handle, &alpha, xd, x, wd, w, cd, algo, nullptr, 0, &beta, yd, y);
    cudaDeviceSynchronize();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double flopsPerConv = 2.0 * batch * 361 * channels * channels * 9;
  const double gflops = flopsPerConv * static_cast<double>(state.iterations()) / seconds / 1e9;
  state.counters["GFLOPs"] = gflops;
  state.counters["peakGFLOPs"] = peak;
  state.counters["ofPeak"] = gflops / peak;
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
BENCHMARK(BM_Conv3x3)
    ->ArgNames({"channels", "batch", "threads"})
    ->ArgsProduct({{64, 128, 192, 256}, {1, 8, 32}, {1, 8}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
