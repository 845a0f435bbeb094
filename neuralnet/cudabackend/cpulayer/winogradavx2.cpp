// The Winograd kernels for AVX2 with FMA and F16C; compiled for them alone (see CMakeLists.txt) and called
// only where the processor has them.

#include <immintrin.h>

#include "neuralnet/cudabackend/cpulayer/halfconversion.h"
#include "neuralnet/cudabackend/cpulayer/winogradkernels.h"

namespace CpuLayer {
namespace Winograd {
namespace {

struct Vec {
  using V = __m256;
  static constexpr int L = 8;
  // 6 tiles by 16 output channels: 12 accumulators, two filter rows and a broadcast of the 16 registers.
  static constexpr int GEMM_ROWS = 6;
  static constexpr int GEMM_WIDTH = 16;
  static V zero() { return _mm256_setzero_ps(); }
  static V set1(float f) { return _mm256_set1_ps(f); }
  static V load(const float* p) { return _mm256_loadu_ps(p); }
  static void store(float* p, V v) { _mm256_storeu_ps(p, v); }
  static V add(V a, V b) { return _mm256_add_ps(a, b); }
  static V sub(V a, V b) { return _mm256_sub_ps(a, b); }
  static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
  static V fmadd(V a, V b, V c) { return _mm256_fmadd_ps(a, b, c); }
  static V fnmadd(V a, V b, V c) { return _mm256_fnmadd_ps(a, b, c); }
  static float toFloat(uint16_t h) { return _cvtsh_ss(h); }
  static uint16_t toHalf(float f) {
    if(__builtin_isnan(f)) return CANONICAL_HALF_NAN;
    return static_cast<uint16_t>(_cvtss_sh(f, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
  }
  static void toFloats(const uint16_t* in, float* out, int n) {
    int i = 0;
    for(; i + 8 <= n; i += 8)
      _mm256_storeu_ps(out + i, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i))));
    for(; i < n; i++)
      out[i] = toFloat(in[i]);
  }
  static void toHalves(const float* in, uint16_t* out, int n) {
    int i = 0;
    const V nan = _mm256_castsi256_ps(_mm256_set1_epi32(CANONICAL_NAN_FLOAT));
    for(; i + 8 <= n; i += 8) {
      const V v = _mm256_loadu_ps(in + i);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                       _mm256_cvtps_ph(_mm256_blendv_ps(v, nan, _mm256_cmp_ps(v, v, _CMP_UNORD_Q)),
                                       _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    }
    for(; i < n; i++)
      out[i] = toHalf(in[i]);
  }
};

#include "neuralnet/cudabackend/cpulayer/winogradkernelsimpl.h"

}  // namespace

const Kernels& avx2Kernels() { return KERNELS; }

}  // namespace Winograd
}  // namespace CpuLayer
