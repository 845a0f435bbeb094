// The vector forms of the rows of simdkernels.h, written once over a vector type V (W floats: F, with its
// loads, stores and operations). Included inside a namespace of simdkernels.cpp once per instruction set,
// with SIMD_TARGET the target attribute of that set, which every function here carries; it includes
// nothing itself.

constexpr int W = V::W;
using F = V::F;

// Overloading these on the pointer type lets the row templates be written once: a half lane is
// widened to float as it is loaded and rounded back as it is stored, so all arithmetic between is
// on floats. Each full load or store touches W elements, which is why row ends go through buffers.
SIMD_TARGET inline F ld(const float* p) { return V::load(p); }
SIMD_TARGET inline F ld(const uint16_t* p) { return V::loadHalf(p); }
SIMD_TARGET inline void st(float* p, F v) { V::store(p, v); }
SIMD_TARGET inline void st(uint16_t* p, F v) { V::storeHalf(p, v); }
SIMD_TARGET inline F splat(float x) { return V::set1(x); }
SIMD_TARGET inline F splat(uint16_t h) { return V::set1(CpuLayerHalf::halfBitsToFloat(h)); }

// Copies the last n < W elements into a zero-padded vector buffer.
template <typename T>
SIMD_TARGET inline void padded(T* buf, const T* src, int64_t n) {
  // The zeros give the lanes past n a defined value. Loading straight from src would read beyond
  // the end of the row.
  std::memset(buf, 0, sizeof(T) * W);
  std::memcpy(buf, src, sizeof(T) * n);
}

// The half fused multiply-add a*b + c, rounded once to half by the store that follows: the product of two
// halves is exact in float, the error of the sum is recovered exactly (two-sum), and an inexact sum is
// rounded to odd, so that rounding its 24 bits to the 11 of a half rounds the exact value.
SIMD_TARGET inline F halfFma(F a, F b, F c) {
  const F p = V::mul(a, b);
  // The order of these steps matters: algebraically err is zero, so regrouping them would lose it.
  // Take a = 3, b = 683/2048, c = 2^-24: p is 1 + 2^-11, s rounds back to the same value, bb is 0
  // and err is 2^-24. Stored as it is, s would be a tie and give 1; made odd, it lies above the
  // tie and gives 1 + 2^-10, as the exact sum does.
  const F s = V::add(p, c);
  const F bb = V::sub(s, p);
  const F err = V::add(V::sub(p, V::sub(s, bb)), V::sub(c, bb));
  return V::oddIfInexact(s, err);
}

// The unnamed last parameter only selects the overload by element type: float here, half below.
// RELU and MASK are compile-time constants, so the vector loops carry no tests for them.
template <bool RELU, bool MASK>
SIMD_TARGET inline F scaleBiasOf(F x, F s, F b, F m, float) {
  F v = V::fma(x, s, b);
  if(RELU) v = V::relu(v);
  if(MASK) v = V::mul(v, m);
  return v;
}
template <bool RELU, bool MASK>
SIMD_TARGET inline F scaleBiasOf(F x, F s, F b, F m, uint16_t) {
  F v = halfFma(x, s, b);
  // The mask must multiply the rounded half. The product of two halves is then exact in float, and
  // the store's rounding is its only one.
  if(MASK) v = V::mul(V::roundToHalf(v), m);
  // Rounding to half keeps signs and zeros, so the ReLU may come before the store's rounding.
  if(RELU) v = V::relu(v);
  return v;
}

template <bool RELU, bool MASK, typename T>
SIMD_TARGET void scaleBiasRowT(const T* in, T* out, int64_t count, F s, F b, const T* mask) {
  int64_t i = 0;
  // Without a mask the pointer is null and must not be loaded, so s fills the unused argument.
  // Each vector is read before it is written, so out may be the same buffer as in.
  for(; i + W <= count; i += W)
    st(out + i, scaleBiasOf<RELU, MASK>(ld(in + i), s, b, MASK ? ld(mask + i) : s, T()));
  // With W = 8 and count = 19, the loop above handles 16 elements and the last 3 pass through the
  // buffers. The padded lanes are computed too, but only count - i results are copied out.
  if(i < count) {
    T bi[W], bm[W], bo[W];
    padded(bi, in + i, count - i);
    if(MASK) padded(bm, mask + i, count - i);
    st(bo, scaleBiasOf<RELU, MASK>(ld(bi), s, b, MASK ? ld(bm) : s, T()));
    std::memcpy(out + i, bo, sizeof(T) * (count - i));
  }
}

SIMD_TARGET inline void toFloats(float* out, const float* in, int64_t count) {
  std::memcpy(out, in, sizeof(float) * count);
}
// Declared ahead because toFloats needs it before its definition below.
SIMD_TARGET void halfToFloatOf(const uint16_t* in, float* out, int64_t count);
SIMD_TARGET inline void toFloats(float* out, const uint16_t* in, int64_t count) {
  halfToFloatOf(in, out, count);
}

// Scale and bias are read as floats, padded to whole vectors, once for all points.
template <bool RELU, bool MASK, typename T>
SIMD_TARGET void scaleBiasPointsT(const T* in, T* out, int64_t points, int64_t cSize, const T* scale,
                                  const T* bias, const T* mask) {
  // With W = 8 and cSize = 20, full is 16, each array takes 24 floats and b starts at offset 24.
  // The spare vector lets the last channels load W floats from s + full without leaving the array.
  const int64_t full = cSize / W * W;
  std::vector<float> scaleAndBias(2 * (full + W), 0.0f);
  float* s = scaleAndBias.data();
  float* b = s + full + W;
  toFloats(s, scale, cSize);
  toFloats(b, bias, cSize);
  for(int64_t p = 0; p < points; p++) {
    const T* x = in + p * cSize;
    T* y = out + p * cSize;
    const F m = MASK ? splat(mask[p]) : V::set1(0.0f);
    for(int64_t c = 0; c < full; c += W)
      st(y + c, scaleBiasOf<RELU, MASK>(ld(x + c), V::load(s + c), V::load(b + c), m, T()));
    if(full < cSize) {
      T bi[W], bo[W];
      padded(bi, x + full, cSize - full);
      st(bo, scaleBiasOf<RELU, MASK>(ld(bi), V::load(s + full), V::load(b + full), m, T()));
      std::memcpy(y + full, bo, sizeof(T) * (cSize - full));
    }
  }
}

template <typename T>
SIMD_TARGET void scaleBiasRowOf(const T* in, T* out, int64_t count, T scale, T bias, const T* mask,
                                bool relu) {
  const F s = splat(scale), b = splat(bias);
  // The run-time choices are made once per row here, and each becomes a separate instantiation.
  if(relu)
    mask != nullptr ? scaleBiasRowT<true, true>(in, out, count, s, b, mask)
                    : scaleBiasRowT<true, false>(in, out, count, s, b, mask);
  else
    mask != nullptr ? scaleBiasRowT<false, true>(in, out, count, s, b, mask)
                    : scaleBiasRowT<false, false>(in, out, count, s, b, mask);
}
template <typename T>
SIMD_TARGET void scaleBiasPointsOf(const T* in, T* out, int64_t points, int64_t cSize, const T* scale,
                                   const T* bias, const T* mask, bool relu) {
  if(relu)
    mask != nullptr ? scaleBiasPointsT<true, true>(in, out, points, cSize, scale, bias, mask)
                    : scaleBiasPointsT<true, false>(in, out, points, cSize, scale, bias, mask);
  else
    mask != nullptr ? scaleBiasPointsT<false, true>(in, out, points, cSize, scale, bias, mask)
                    : scaleBiasPointsT<false, false>(in, out, points, cSize, scale, bias, mask);
}

// buf += bias, elementwise (VECTOR) or one value for all.
template <bool VECTOR, typename T>
SIMD_TARGET void addInPlaceT(T* buf, const T* bias, F b, int64_t count) {
  // For halves the float sum may itself be inexact, as for 65504 + 2^-24. Rounding it again to
  // half still gives the correctly rounded sum, because 24 bits are at least twice 11 plus 2.
  int64_t i = 0;
  for(; i + W <= count; i += W)
    st(buf + i, V::add(ld(buf + i), VECTOR ? ld(bias + i) : b));
  if(i < count) {
    T bb[W], bv[W];
    padded(bb, buf + i, count - i);
    if(VECTOR) padded(bv, bias + i, count - i);
    st(bb, V::add(ld(bb), VECTOR ? ld(bv) : b));
    std::memcpy(buf + i, bb, sizeof(T) * (count - i));
  }
}

template <typename T>
SIMD_TARGET void addInPlaceOf(T* buf, const T* bias, int64_t count) {
  addInPlaceT<true>(buf, bias, V::set1(0.0f), count);
}
template <typename T>
SIMD_TARGET void addInPlaceOf(T* buf, T bias, int64_t count) {
  // T is named because nullptr gives nothing to deduce it from. With VECTOR false the pointer is
  // never read.
  addInPlaceT<false, T>(buf, nullptr, splat(bias), count);
}

template <bool NAN_KEPT, bool BLEND>
SIMD_TARGET inline F reluOf(F v, F a, F b, F y) {
  F r = V::relu(v);
  // The ReLU has turned a NaN into 0, so it is put back from the input before the scaling, and it
  // then carries through the product and the blend.
  if(NAN_KEPT) r = V::nanFrom(r, v);
  F o = V::mul(a, r);
  if(BLEND) o = V::add(o, V::mul(b, y));
  return o;
}
template <bool NAN_KEPT, bool BLEND, typename T>
SIMD_TARGET void reluRowT(const T* x, T* y, int64_t count, F a, F b) {
  int64_t i = 0;
  for(; i + W <= count; i += W)
    st(y + i, reluOf<NAN_KEPT, BLEND>(ld(x + i), a, b, BLEND ? ld(y + i) : a));
  if(i < count) {
    T bx[W], by[W];
    padded(bx, x + i, count - i);
    // by first holds the old y and then the result. Without BLEND it needs no filling, as it is
    // written before it is read.
    if(BLEND) padded(by, y + i, count - i);
    st(by, reluOf<NAN_KEPT, BLEND>(ld(bx), a, b, BLEND ? ld(by) : a));
    std::memcpy(y + i, by, sizeof(T) * (count - i));
  }
}
template <typename T>
SIMD_TARGET void reluRowOf(const T* x, T* y, int64_t count, float alpha, float beta, bool propagateNan) {
  const F a = V::set1(alpha), b = V::set1(beta);
  // A zero beta selects the form that never reads y, so a NaN or unset value there cannot reach
  // the result through 0 * y.
  if(propagateNan)
    beta != 0.0f ? reluRowT<true, true>(x, y, count, a, b) : reluRowT<true, false>(x, y, count, a, b);
  else
    beta != 0.0f ? reluRowT<false, true>(x, y, count, a, b) : reluRowT<false, false>(x, y, count, a, b);
}

template <typename T>
SIMD_TARGET void accumulateSumOf(float* sums, const T* x, int64_t count);
// With float input both rows have one type, so the in-place addition serves. This specialization
// must stand before poolPlanesOf, whose use would otherwise instantiate the general form first.
template <>
SIMD_TARGET void accumulateSumOf(float* sums, const float* x, int64_t count) {
  addInPlaceT<true>(sums, x, V::set1(0.0f), count);
}
template <typename T>
SIMD_TARGET void accumulateSumOf(float* sums, const T* x, int64_t count) {
  int64_t i = 0;
  // The running sums stay in float: a half x is widened exactly and nothing is rounded to half.
  for(; i + W <= count; i += W)
    V::store(sums + i, V::add(V::load(sums + i), ld(x + i)));
  if(i < count) {
    T bx[W];
    float bs[W];
    padded(bx, x + i, count - i);
    padded(bs, sums + i, count - i);
    V::store(bs, V::add(V::load(bs), ld(bx)));
    std::memcpy(sums + i, bs, sizeof(float) * (count - i));
  }
}
template <typename T>
SIMD_TARGET void accumulateMaxOf(float* maxs, const T* x, int64_t count) {
  int64_t i = 0;
  for(; i + W <= count; i += W)
    V::store(maxs + i, V::maxKeep(V::load(maxs + i), ld(x + i)));
  if(i < count) {
    T bx[W];
    float bm[W];
    padded(bx, x + i, count - i);
    padded(bm, maxs + i, count - i);
    V::store(bm, V::maxKeep(V::load(bm), ld(bx)));
    std::memcpy(maxs + i, bm, sizeof(float) * (count - i));
  }
}

SIMD_TARGET void halfToFloatOf(const uint16_t* in, float* out, int64_t count) {
  int64_t i = 0;
  // With W = 8 and count = 45, this loop converts 32 elements, the single-vector loop 8 and the
  // buffers the last 5.
  for(; i + 2 * W <= count; i += 2 * W) {
    V::store(out + i, V::loadHalf(in + i));
    V::store(out + i + W, V::loadHalf(in + i + W));
  }
  for(; i + W <= count; i += W)
    V::store(out + i, V::loadHalf(in + i));
  if(i < count) {
    uint16_t bi[W];
    float bo[W];
    padded(bi, in + i, count - i);
    V::store(bo, V::loadHalf(bi));
    std::memcpy(out + i, bo, sizeof(float) * (count - i));
  }
}
SIMD_TARGET void floatToHalfOf(const float* in, uint16_t* out, int64_t count) {
  int64_t i = 0;
  for(; i + 2 * W <= count; i += 2 * W) {
    V::storeHalf(out + i, V::load(in + i));
    V::storeHalf(out + i + W, V::load(in + i + W));
  }
  for(; i + W <= count; i += W)
    V::storeHalf(out + i, V::load(in + i));
  if(i < count) {
    float bi[W];
    uint16_t bo[W];
    padded(bi, in + i, count - i);
    V::storeHalf(bo, V::load(bi));
    std::memcpy(out + i, bo, sizeof(uint16_t) * (count - i));
  }
}

// The NCHW pooling of whole planes, as a block of xThreads threads adds them: partial sums (and maxima) of
// the points t, t + xThreads, ..., then the halving steps.
template <typename T>
SIMD_TARGET void poolPlanesOf(const T* in, int64_t planes, int64_t xySize, int xThreads, float* sumOut,
                              float* maxOut) {
  // The arrays hold one slot per thread, so xThreads must not exceed 512.
  alignas(64) float sums[512];
  alignas(64) float maxs[512];
  for(int64_t p = 0; p < planes; p++) {
    const T* plane = in + p * xySize;
    std::memset(sums, 0, sizeof(float) * xThreads);
    // Maxima start at 0, so a plane with only negative values, such as -3 and -1, gives 0.
    std::memset(maxs, 0, sizeof(float) * xThreads);
    for(int64_t base = 0; base < xySize; base += xThreads) {
      // With xySize = 361 and xThreads = 256, the second pass adds 105 points, and slots 105 to
      // 255 keep one point each.
      const int64_t count = xySize - base < xThreads ? xySize - base : xThreads;
      accumulateSumOf(sums, plane + base, count);
      if(maxOut != nullptr) accumulateMaxOf(maxs, plane + base, count);
    }
    // For 8 threads the steps are 4, 2 and 1: slots 0 to 3 take in 4 to 7, then 0 and 1 take in 2
    // and 3, then 0 takes in 1. The order fixes the rounding of the float sums. A count that is
    // not a power of two would lose slots: with 6, the steps 3 and 1 leave out slot 2.
    int step = xThreads / 2;
    for(; step >= W; step >>= 1) {
      for(int t = 0; t < step; t += W) {
        V::store(sums + t, V::add(V::load(sums + t), V::load(sums + t + step)));
        if(maxOut != nullptr) V::store(maxs + t, V::maxKeep(V::load(maxs + t), V::load(maxs + t + step)));
      }
    }
    // Steps narrower than a vector finish one slot at a time, with the comparison written to keep
    // the old maximum just as the vector form does. With one thread neither loop runs and slot 0
    // already holds the result.
    for(; step > 0; step >>= 1) {
      for(int t = 0; t < step; t++) {
        sums[t] = sums[t] + sums[t + step];
        if(maxOut != nullptr) maxs[t] = maxs[t + step] > maxs[t] ? maxs[t + step] : maxs[t];
      }
    }
    sumOut[p] = sums[0];
    if(maxOut != nullptr) maxOut[p] = maxs[0];
  }
}
