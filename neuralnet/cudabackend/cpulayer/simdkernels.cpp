/*
 * Runs the element-wise arithmetic on rows of float and half: scale and bias with mask and ReLU,
 * in-place sums, maxima, pooling and conversion. The vector forms come from one body file included
 * in two namespaces, where V and SIMD_TARGET stand for that namespace's registers and instruction
 * set; the scalar forms are written out here. A public function passes its arguments to
 * SIMD_DISPATCH, which asks simdLevel() for the lower of the processor's level and the
 * process-wide limit and calls the form of the same name. Halves travel as uint16_t bit patterns,
 * so they must be converted before any arithmetic.
 */
#include "neuralnet/cudabackend/cpulayer/simdkernels.h"

#include <cuda_fp16.h>
#include <immintrin.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "neuralnet/cudabackend/cpulayer/cpufeatures.h"
#include "neuralnet/cudabackend/cpulayer/halfconversion.h"

namespace CpuLayer {

// The vector forms are compiled for their instruction sets function by function (each carries its set's
// target attribute, SIMD_TARGET), so that nothing else in the program, not even the inline library code
// they use, is built for them.
#define SIMD_TARGET __attribute__((target("avx2,fma,f16c")))
namespace {
namespace avx2 {

// Eight float lanes in a 256-bit register. Loads and stores need no alignment, but they touch all
// W elements, so a shorter remainder cannot go through them directly.
struct V {
  static constexpr int W = 8;
  using F = __m256;
  SIMD_TARGET static F load(const float* p) { return _mm256_loadu_ps(p); }
  SIMD_TARGET static void store(float* p, F v) { _mm256_storeu_ps(p, v); }
  SIMD_TARGET static F loadHalf(const uint16_t* p) {
    return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  SIMD_TARGET static void storeHalf(uint16_t* p, F v) {
    // The conversion would keep a NaN's sign and upper payload bits. Putting in one fixed pattern
    // first makes the stored half the same whichever NaN came in, as floatToHalfBits() does in the
    // scalar forms.
    const F nan = _mm256_castsi256_ps(_mm256_set1_epi32(CANONICAL_NAN_FLOAT));
    v = _mm256_blendv_ps(v, nan, _mm256_cmp_ps(v, v, _CMP_UNORD_Q));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_cvtps_ph(v, _MM_FROUND_TO_NEAREST_INT));
  }
  // Rounds to half precision but keeps the float format, so a following step sees what a half
  // would hold: 1 + 2^-12 becomes 1. NaN payloads are not unified here; storeHalf() does that.
  SIMD_TARGET static F roundToHalf(F v) {
    return _mm256_cvtph_ps(_mm256_cvtps_ph(v, _MM_FROUND_TO_NEAREST_INT));
  }
  SIMD_TARGET static F set1(float x) { return _mm256_set1_ps(x); }
  SIMD_TARGET static F add(F a, F b) { return _mm256_add_ps(a, b); }
  SIMD_TARGET static F sub(F a, F b) { return _mm256_sub_ps(a, b); }
  SIMD_TARGET static F mul(F a, F b) { return _mm256_mul_ps(a, b); }
  SIMD_TARGET static F fma(F a, F b, F c) { return _mm256_fmadd_ps(a, b, c); }
  // maxps gives its second operand when either is NaN and for two zeros: v > 0 ? v : +0.
  SIMD_TARGET static F relu(F v) { return _mm256_max_ps(v, _mm256_setzero_ps()); }
  // x > m ? x : m.
  SIMD_TARGET static F maxKeep(F m, F x) { return _mm256_max_ps(x, m); }
  // Puts the NaN lanes of v back into r, for a result whose max has replaced them.
  SIMD_TARGET static F nanFrom(F r, F v) { return _mm256_blendv_ps(r, v, _mm256_cmp_ps(v, v, _CMP_UNORD_Q)); }
  // s where err is 0 (or NaN, for infinite or NaN s); else s truncated towards zero with its last bit set.
  SIMD_TARGET static F oddIfInexact(F s, F err) {
    const __m256i sb = _mm256_castps_si256(s), eb = _mm256_castps_si256(err);
    // The signs of s and err differ when the exact value lies nearer zero than s. The arithmetic
    // shift turns that sign bit into -1 or 0, and adding -1 to a float's bits lowers its magnitude
    // by one step.
    const __m256i towardZero = _mm256_srai_epi32(_mm256_xor_si256(sb, eb), 31);
    // The odd last bit records that something was lost, so a later rounding to half sees no false
    // tie. For s = 1 + 2^-11 (0x3f801000) and a small positive err the result is 0x3f801001, which
    // rounds up to 1 + 2^-10; s alone would tie to even and give 1.
    const __m256i odd = _mm256_or_si256(_mm256_add_epi32(sb, towardZero), _mm256_set1_epi32(1));
    return _mm256_blendv_ps(s, _mm256_castsi256_ps(odd),
                            _mm256_cmp_ps(err, _mm256_setzero_ps(), _CMP_NEQ_OQ));
  }
};

#include "neuralnet/cudabackend/cpulayer/simdkernelsbody.h"

}  // namespace avx2
}  // namespace
#undef SIMD_TARGET

// Each set named here has to be checked in detectSimdLevel(), or a processor without it would meet
// an illegal instruction.
#define SIMD_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,avx2,fma,f16c")))
namespace {
namespace avx512 {

// Sixteen lanes. The members keep the names and meanings of the AVX2 struct, since the same body
// is compiled against both.
struct V {
  static constexpr int W = 16;
  using F = __m512;
  // The masked forms with every lane on: the plain ones start from an undefined vector, which GCC 12
  // reports as uninitialised.
  static constexpr __mmask16 ALL = 0xffff;
  SIMD_TARGET static F load(const float* p) { return _mm512_loadu_ps(p); }
  SIMD_TARGET static void store(float* p, F v) { _mm512_storeu_ps(p, v); }
  SIMD_TARGET static F loadHalf(const uint16_t* p) {
    return _mm512_maskz_cvtph_ps(ALL, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
  }
  SIMD_TARGET static void storeHalf(uint16_t* p, F v) {
    const F nan = _mm512_castsi512_ps(_mm512_set1_epi32(CANONICAL_NAN_FLOAT));
    // The mask blend takes its last operand where the bit is set, hence v before nan.
    v = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(v, v, _CMP_UNORD_Q), v, nan);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p),
                        _mm512_maskz_cvtps_ph(ALL, v, _MM_FROUND_TO_NEAREST_INT));
  }
  SIMD_TARGET static F roundToHalf(F v) {
    return _mm512_maskz_cvtph_ps(ALL, _mm512_maskz_cvtps_ph(ALL, v, _MM_FROUND_TO_NEAREST_INT));
  }
  SIMD_TARGET static F set1(float x) { return _mm512_set1_ps(x); }
  SIMD_TARGET static F add(F a, F b) { return _mm512_add_ps(a, b); }
  SIMD_TARGET static F sub(F a, F b) { return _mm512_sub_ps(a, b); }
  SIMD_TARGET static F mul(F a, F b) { return _mm512_mul_ps(a, b); }
  SIMD_TARGET static F fma(F a, F b, F c) { return _mm512_fmadd_ps(a, b, c); }
  // The operand order matters: with zero first, a NaN in v would come out instead of 0.
  SIMD_TARGET static F relu(F v) { return _mm512_maskz_max_ps(ALL, v, _mm512_setzero_ps()); }
  SIMD_TARGET static F maxKeep(F m, F x) { return _mm512_maskz_max_ps(ALL, x, m); }
  SIMD_TARGET static F nanFrom(F r, F v) {
    return _mm512_mask_blend_ps(_mm512_cmp_ps_mask(v, v, _CMP_UNORD_Q), r, v);
  }
  SIMD_TARGET static F oddIfInexact(F s, F err) {
    const __m512i sb = _mm512_castps_si512(s), eb = _mm512_castps_si512(err);
    const __m512i towardZero = _mm512_maskz_srai_epi32(ALL, _mm512_xor_si512(sb, eb), 31);
    const __m512i odd = _mm512_or_si512(_mm512_add_epi32(sb, towardZero), _mm512_set1_epi32(1));
    // The ordered comparison is false for a NaN err, so an infinite s, whose err is NaN, passes
    // through unchanged.
    return _mm512_mask_blend_ps(_mm512_cmp_ps_mask(err, _mm512_setzero_ps(), _CMP_NEQ_OQ), s,
                                _mm512_castsi512_ps(odd));
  }
};

#include "neuralnet/cudabackend/cpulayer/simdkernelsbody.h"

}  // namespace avx512
}  // namespace
#undef SIMD_TARGET

namespace {

SimdLevel detectSimdLevel() {
  const CpuFeatures& cpu = cpuFeatures();
  // Tested first because the AVX-512 forms also use these three sets.
  if(!cpu.avx2FmaF16c()) return SimdLevel::SCALAR;
  if(cpu.avx512f && cpu.avx512bw && cpu.avx512vl) return SimdLevel::AVX512;
  return SimdLevel::AVX2;
}

// A function-local static is built on first use, so the limit is valid even when a static
// initialiser in another file asks for it. Starting at the highest level means no restriction.
std::atomic<int>& levelLimit() {
  static std::atomic<int> limit{static_cast<int>(SimdLevel::AVX512)};
  return limit;
}

// The scalar forms: the arithmetic of the device kernels, element by element.
inline half asHalf(uint16_t h) { return __ushort_as_half(h); }
inline uint16_t bitsOf(half h) { return __half_as_ushort(h); }

namespace scalar {

// Built with and without the FMA instructions, the processor's support choosing, so that processors with
// FMA but without the vector forms still multiply and add in one instruction; a fused multiply-add rounds
// once either way.
struct FloatScaleBias {
  static void row(const float* in, float* out, int64_t count, float scale, float bias, const float* mask,
                  bool relu) {
    for(int64_t i = 0; i < count; i++) {
      float v = std::fma(in[i], scale, bias);
      // The comparison is false for NaN and for -0, so both become +0 before the mask is applied.
      // With in 2, scale 3, bias -1 and mask 0.5, v goes from 5 to 2.5.
      if(relu) v = v > 0.0f ? v : 0.0f;
      if(mask != nullptr) v = v * mask[i];
      out[i] = v;
    }
  }
  // Channels lie next to each other within a point: with cSize 3, channel 1 of point 2 is element
  // 7. Scale and bias are indexed by channel and the mask by point.
  static void points(const float* in, float* out, int64_t points, int64_t cSize, const float* scale,
                     const float* bias, const float* mask, bool relu) {
    for(int64_t p = 0; p < points; p++) {
      const float m = mask != nullptr ? mask[p] : 1.0f;
      for(int64_t c = 0; c < cSize; c++) {
        float v = std::fma(in[p * cSize + c], scale[c], bias[c]);
        if(relu) v = v > 0.0f ? v : 0.0f;
        if(mask != nullptr) v = v * m;
        out[p * cSize + c] = v;
      }
    }
  }
};
__attribute__((target("fma"))) void scaleBiasRowFma(const float* in, float* out, int64_t count, float scale,
                                                    float bias, const float* mask, bool relu) {
  FloatScaleBias::row(in, out, count, scale, bias, mask, relu);
}
__attribute__((target("fma"))) void scaleBiasPointsFma(const float* in, float* out, int64_t points,
                                                       int64_t cSize, const float* scale, const float* bias,
                                                       const float* mask, bool relu) {
  FloatScaleBias::points(in, out, points, cSize, scale, bias, mask, relu);
}
// Independent of the SIMD level: a limit of SCALAR still leaves the FMA build of the scalar float
// code in use where the processor has it.
bool hasFma() { return cpuFeatures().fma; }

void scaleBiasRowOf(const float* in, float* out, int64_t count, float scale, float bias, const float* mask,
                    bool relu) {
  (hasFma() ? scaleBiasRowFma : FloatScaleBias::row)(in, out, count, scale, bias, mask, relu);
}
// Fused multiply-add and mask in half, then the ReLU. Negatives and NaN become 0; for masks of 0 and 1 the
// order against the float form's does not matter.
inline uint16_t scaleBiasHalf(uint16_t in, uint16_t scale, uint16_t bias, const uint16_t* mask, bool relu) {
  // Rounds to half once here and again in the mask product, with no wider value carried between
  // the steps.
  half v = __hfma(asHalf(in), asHalf(scale), asHalf(bias));
  if(mask != nullptr) v = __hmul(v, asHalf(*mask));
  const half zero = __float2half_rn(0.0f);
  // Written as "not greater" so that NaN is caught; a test for v <= zero would let it through.
  if(relu && !__hgt(v, zero)) v = zero;
  return bitsOf(v);
}
void scaleBiasRowOf(const uint16_t* in, uint16_t* out, int64_t count, uint16_t scale, uint16_t bias,
                    const uint16_t* mask, bool relu) {
  for(int64_t i = 0; i < count; i++)
    out[i] = scaleBiasHalf(in[i], scale, bias, mask == nullptr ? nullptr : mask + i, relu);
}
void scaleBiasPointsOf(const float* in, float* out, int64_t points, int64_t cSize, const float* scale,
                       const float* bias, const float* mask, bool relu) {
  (hasFma() ? scaleBiasPointsFma : FloatScaleBias::points)(in, out, points, cSize, scale, bias, mask, relu);
}
void scaleBiasPointsOf(const uint16_t* in, uint16_t* out, int64_t points, int64_t cSize,
                       const uint16_t* scale, const uint16_t* bias, const uint16_t* mask, bool relu) {
  // The mask advances with p, so all channels of a point share one value.
  for(int64_t p = 0; p < points; p++)
    for(int64_t c = 0; c < cSize; c++)
      out[p * cSize + c] =
          scaleBiasHalf(in[p * cSize + c], scale[c], bias[c], mask == nullptr ? nullptr : mask + p, relu);
}

// B is either a pointer, one bias per element, or a single value for the whole row. The split on T
// is needed because adding raw half bits gives nonsense: 0x3c00 + 0x3c00 is 0x7800, or 32768,
// while 1 + 1 in half is 0x4000.
template <typename T, typename B>
void addInPlaceOf(T* buf, B bias, int64_t count) {
  for(int64_t i = 0; i < count; i++) {
    if constexpr(std::is_same<T, float>::value) {
      if constexpr(std::is_pointer<B>::value)
        buf[i] = buf[i] + bias[i];
      else
        buf[i] = buf[i] + bias;
    } else {
      if constexpr(std::is_pointer<B>::value)
        buf[i] = bitsOf(__hadd(asHalf(buf[i]), asHalf(bias[i])));
      else
        buf[i] = bitsOf(__hadd(asHalf(buf[i]), asHalf(bias)));
    }
  }
}

// These overloads let one template serve both types: the work is done in float, and a half result
// is rounded when it is stored.
inline float toFloat(float x) { return x; }
inline float toFloat(uint16_t h) { return CpuLayerHalf::halfBitsToFloat(h); }
inline void storeTo(float* p, float v) { *p = v; }
inline void storeTo(uint16_t* p, float v) { *p = CpuLayerHalf::floatToHalfBits(v); }

template <typename T>
void reluRowOf(const T* x, T* y, int64_t count, float alpha, float beta, bool propagateNan) {
  for(int64_t i = 0; i < count; i++) {
    const float v = toFloat(x[i]);
    float r = v > 0.0f ? v : 0.0f;
    // The comparison above has already turned NaN into 0, so propagation has to restore it from v.
    if(std::isnan(v)) r = propagateNan ? v : 0.0f;
    float out = alpha * r;
    // With beta 0 the old y is never read, so it may be uninitialised, and a NaN in it cannot leak
    // through 0 * NaN.
    if(beta != 0.0f) out += beta * toFloat(y[i]);
    storeTo(y + i, out);
  }
}

// Adds onto what sums already holds, so the caller sets the starting values. Keeping the totals in
// float avoids half's range limit: 65504 + 65504 would be infinite in half.
void accumulateSumOf(float* sums, const uint16_t* x, int64_t count) {
  for(int64_t i = 0; i < count; i++)
    sums[i] = sums[i] + toFloat(x[i]);
}
template <typename T>
void accumulateMaxOf(float* maxs, const T* x, int64_t count) {
  for(int64_t i = 0; i < count; i++) {
    const float v = toFloat(x[i]);
    // A NaN in x fails the comparison and leaves the running maximum as it was.
    maxs[i] = v > maxs[i] ? v : maxs[i];
  }
}

// Gives one sum and, if maxOut is not null, one maximum per plane. xThreads must be a power of two
// from 1 to 512: the arrays hold 512 slots, and the halving below would miss slots for other
// counts.
template <typename T>
void poolPlanesOf(const T* in, int64_t planes, int64_t xySize, int xThreads, float* sumOut, float* maxOut) {
  float sums[512];
  float maxs[512];
  for(int64_t p = 0; p < planes; p++) {
    const T* plane = in + p * xySize;
    // Maxima start at 0, so a plane without positive values yields 0.
    for(int t = 0; t < xThreads; t++)
      sums[t] = maxs[t] = 0.0f;
    for(int64_t i = 0; i < xySize; i++) {
      const float v = toFloat(plane[i]);
      // Element i goes to slot i % xThreads, so with 4 slots elements 1, 5 and 9 share slot 1.
      // Float addition is not associative, so this grouping affects the last bits of the sum.
      float& s = sums[i % xThreads];
      float& m = maxs[i % xThreads];
      s = s + v;
      m = v > m ? v : m;
    }
    // Folds the upper half of the slots onto the lower until slot 0 holds everything. With 4
    // slots, step 2 adds slot 2 to 0 and 3 to 1, then step 1 adds slot 1 to 0.
    for(int step = xThreads / 2; step > 0; step >>= 1) {
      for(int t = 0; t < step; t++) {
        sums[t] = sums[t] + sums[t + step];
        maxs[t] = maxs[t + step] > maxs[t] ? maxs[t + step] : maxs[t];
      }
    }
    sumOut[p] = sums[0];
    if(maxOut != nullptr) maxOut[p] = maxs[0];
  }
}

void halfToFloatOf(const uint16_t* in, float* out, int64_t count) {
  for(int64_t i = 0; i < count; i++)
    out[i] = CpuLayerHalf::halfBitsToFloat(in[i]);
}
// Ties go to even, magnitudes from 65520 up become infinity and NaN becomes 0x7fff.
void floatToHalfOf(const float* in, uint16_t* out, int64_t count) {
  for(int64_t i = 0; i < count; i++)
    out[i] = CpuLayerHalf::floatToHalfBits(in[i]);
}

}  // namespace scalar

}  // namespace

SimdLevel supportedSimdLevel() {
  // Detection runs once, and the language makes this initialisation safe when several threads
  // arrive together.
  static const SimdLevel level = detectSimdLevel();
  return level;
}

SimdLevel simdLevel() {
  const int limit = levelLimit().load(std::memory_order_relaxed);
  const int supported = static_cast<int>(supportedSimdLevel());
  // Compares the enum's numbers, so a wider level needs a larger value. A limit above the
  // processor's support has no effect.
  return static_cast<SimdLevel>(limit < supported ? limit : supported);
}

// Applies to the whole process. Relaxed order is enough because no other data is published with
// the limit; a kernel call already past its dispatch finishes at the level it read.
void limitSimdLevel(SimdLevel level) {
  levelLimit().store(static_cast<int>(level), std::memory_order_relaxed);
}

// The level is read once per use. FUNCTION must exist in all three namespaces and accept the same
// arguments; overload resolution then picks the float or half form. The do-while makes the
// expansion a single statement.
#define SIMD_DISPATCH(FUNCTION, ...)   \
  do {                                 \
    switch(simdLevel()) {              \
      case SimdLevel::AVX512:          \
        avx512::FUNCTION(__VA_ARGS__); \
        break;                         \
      case SimdLevel::AVX2:            \
        avx2::FUNCTION(__VA_ARGS__);   \
        break;                         \
      default:                         \
        scalar::FUNCTION(__VA_ARGS__); \
    }                                  \
  } while(0)

void scaleBiasRow(const float* in, float* out, int64_t count, float scale, float bias, const float* mask,
                  bool relu) {
  SIMD_DISPATCH(scaleBiasRowOf, in, out, count, scale, bias, mask, relu);
}
void scaleBiasRow(const uint16_t* in, uint16_t* out, int64_t count, uint16_t scale, uint16_t bias,
                  const uint16_t* mask, bool relu) {
  SIMD_DISPATCH(scaleBiasRowOf, in, out, count, scale, bias, mask, relu);
}
void scaleBiasPoints(const float* in, float* out, int64_t points, int64_t cSize, const float* scale,
                     const float* bias, const float* mask, bool relu) {
  SIMD_DISPATCH(scaleBiasPointsOf, in, out, points, cSize, scale, bias, mask, relu);
}
void scaleBiasPoints(const uint16_t* in, uint16_t* out, int64_t points, int64_t cSize, const uint16_t* scale,
                     const uint16_t* bias, const uint16_t* mask, bool relu) {
  SIMD_DISPATCH(scaleBiasPointsOf, in, out, points, cSize, scale, bias, mask, relu);
}

// The type of bias selects the behaviour: a pointer reaches the per-element branch of
// addInPlaceOf, a plain value the constant one.
void addInPlace(float* buf, const float* bias, int64_t count) {
  SIMD_DISPATCH(addInPlaceOf, buf, bias, count);
}
void addInPlace(uint16_t* buf, const uint16_t* bias, int64_t count) {
  SIMD_DISPATCH(addInPlaceOf, buf, bias, count);
}
void addInPlace(float* buf, float bias, int64_t count) { SIMD_DISPATCH(addInPlaceOf, buf, bias, count); }
void addInPlace(uint16_t* buf, uint16_t bias, int64_t count) {
  SIMD_DISPATCH(addInPlaceOf, buf, bias, count);
}

void reluRow(const float* x, float* y, int64_t count, float alpha, float beta, bool propagateNan) {
  SIMD_DISPATCH(reluRowOf, x, y, count, alpha, beta, propagateNan);
}
void reluRow(const uint16_t* x, uint16_t* y, int64_t count, float alpha, float beta, bool propagateNan) {
  SIMD_DISPATCH(reluRowOf, x, y, count, alpha, beta, propagateNan);
}

void accumulateSum(float* sums, const uint16_t* x, int64_t count) {
  SIMD_DISPATCH(accumulateSumOf, sums, x, count);
}
void accumulateMax(float* maxs, const float* x, int64_t count) {
  SIMD_DISPATCH(accumulateMaxOf, maxs, x, count);
}
void accumulateMax(float* maxs, const uint16_t* x, int64_t count) {
  SIMD_DISPATCH(accumulateMaxOf, maxs, x, count);
}

void poolPlanes(const float* in, int64_t planes, int64_t xySize, int xThreads, float* sumOut, float* maxOut) {
  SIMD_DISPATCH(poolPlanesOf, in, planes, xySize, xThreads, sumOut, maxOut);
}
void poolPlanes(const uint16_t* in, int64_t planes, int64_t xySize, int xThreads, float* sumOut,
                float* maxOut) {
  SIMD_DISPATCH(poolPlanesOf, in, planes, xySize, xThreads, sumOut, maxOut);
}

// The kernels count in int64_t, hence the cast from size_t.
void halfToFloat(const uint16_t* in, float* out, size_t count) {
  SIMD_DISPATCH(halfToFloatOf, in, out, static_cast<int64_t>(count));
}
void floatToHalf(const float* in, uint16_t* out, size_t count) {
  SIMD_DISPATCH(floatToHalfOf, in, out, static_cast<int64_t>(count));
}

}  // namespace CpuLayer
