// The Winograd kernels for AVX-512F; compiled for it alone (see CMakeLists.txt) and called only where
// the processor has it.

#include <immintrin.h>

#include "neuralnet/cudabackend/cpulayer/halfconversion.h"
#include "neuralnet/cudabackend/cpulayer/winogradkernels.h"

namespace CpuLayer {
namespace Winograd {
namespace {

struct Vec {
  using V = __m512;
  static constexpr int L = 16;
  // 6 tiles by 64 output channels: 24 accumulators of the 32 registers.
  static constexpr int GEMM_ROWS = 6;
  static constexpr int GEMM_WIDTH = 64;
  static V zero() { return _mm512_setzero_ps(); }
  static V set1(float f) { return _mm512_set1_ps(f); }
  static V load(const float* p) { return _mm512_loadu_ps(p); }
  static void store(float* p, V v) { _mm512_storeu_ps(p, v); }
  static V add(V a, V b) { return _mm512_add_ps(a, b); }
  static V sub(V a, V b) { return _mm512_sub_ps(a, b); }
  static V mul(V a, V b) { return _mm512_mul_ps(a, b); }
  static V fmadd(V a, V b, V c) { return _mm512_fmadd_ps(a, b, c); }
  static V fnmadd(V a, V b, V c) { return _mm512_fnmadd_ps(a, b, c); }
  static float toFloat(uint16_t h) { return _cvtsh_ss(h); }
  static uint16_t toHalf(float f) {
    if(__builtin_isnan(f)) return CANONICAL_HALF_NAN;
    return static_cast<uint16_t>(_cvtss_sh(f, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
  }
  static void toFloats(const uint16_t* in, float* out, int n) {
    if(n == 16) {
      // The zero-masked forms: GCC 12 warns about the undefined source register of the plain ones.
      _mm512_storeu_ps(
          out, _mm512_maskz_cvtph_ps(0xffff, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in))));
      return;
    }
    for(int i = 0; i < n; i++)
      out[i] = toFloat(in[i]);
  }
  static void toHalves(const float* in, uint16_t* out, int n) {
    if(n == 16) {
      const V v = _mm512_loadu_ps(in);
      const V canonical = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(v, v, _CMP_UNORD_Q), v,
                                               _mm512_castsi512_ps(_mm512_set1_epi32(CANONICAL_NAN_FLOAT)));
      _mm256_storeu_si256(
          reinterpret_cast<__m256i*>(out),
          _mm512_maskz_cvtps_ph(0xffff, canonical, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
      return;
    }
    for(int i = 0; i < n; i++)
      out[i] = toHalf(in[i]);
  }
};

#include "neuralnet/cudabackend/cpulayer/winogradkernelsimpl.h"

}  // namespace

const Kernels& avx512Kernels() { return KERNELS; }

}  // namespace Winograd
}  // namespace CpuLayer
