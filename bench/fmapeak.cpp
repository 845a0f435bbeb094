// The fused multiply-add peak that the benchmarks print their rates against.
#include "bench/fmapeak.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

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

}  // namespace

// GFLOP/s of the FMA kernel on this many threads at once, measured beside every convolution so that both
// see the same machine.
double fmaPeakGflops(int threads) {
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
  return best;
}
