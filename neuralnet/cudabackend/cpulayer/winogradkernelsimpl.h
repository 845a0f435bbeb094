// The Winograd kernels written once over a vector type; each instruction-set file defines Vec and includes
// this inside its own anonymous namespace, so that nothing compiled for one instruction set is ever linked
// in place of another's.
//
// Vec provides: L (lanes), GEMM_ROWS and GEMM_WIDTH (the register block of the channel sums: tiles by
// output channels), type V, zero, set1, load, store, add, sub, fmadd(a, b, c) = a * b + c,
// fnmadd(a, b, c) = c - a * b, and the half conversions toFloat/toHalf of one value and
// toFloats/toHalves of up to CHANNEL_BLOCK contiguous values (every NaN to CANONICAL_HALF_NAN, as the
// element-wise kernels store it).
//
// Points of the transforms: 0, 1, -1, 2, -2 and infinity.
//   Bt = [4  0 -5  0 1 0]   G = [ 1/4     0     0]   At = [1 1  1 1  1 0]
//        [0 -4 -4  1 1 0]       [-1/6  -1/6  -1/6]        [0 1 -1 2 -2 0]
//        [0  4 -4 -1 1 0]       [-1/6   1/6  -1/6]        [0 1  1 4  4 0]
//        [0 -2 -1  2 1 0]       [1/24  1/12   1/6]        [0 1 -1 8 -8 1]
//        [0  2 -1 -2 1 0]       [1/24 -1/12   1/6]
//        [0  4  0 -5 0 1]       [   0     0     1]

using V = Vec::V;
constexpr int L = Vec::L;
constexpr int VECS_PER_BLOCK = CHANNEL_BLOCK / L;

inline int64_t minInt(int64_t a, int64_t b) { return a < b ? a : b; }

// Bt applied to one column of six vectors, in place.
inline void inputColumn(V& d0, V& d1, V& d2, V& d3, V& d4, V& d5) {
  const V four = Vec::set1(4.0f), five = Vec::set1(5.0f), two = Vec::set1(2.0f);
  const V a = Vec::fnmadd(four, d2, d4);  // d4 - 4 d2
  const V b = Vec::fnmadd(four, d1, d3);  // d3 - 4 d1
  const V c = Vec::sub(d4, d2);
  const V e = Vec::mul(two, Vec::sub(d3, d1));
  const V r0 = Vec::fmadd(four, d0, Vec::fnmadd(five, d2, d4));
  const V r5 = Vec::fmadd(four, d1, Vec::fnmadd(five, d3, d5));
  d0 = r0;
  d1 = Vec::add(a, b);
  d2 = Vec::sub(a, b);
  d3 = Vec::add(c, e);
  d4 = Vec::sub(c, e);
  d5 = r5;
}

// At applied to six vectors: four results.
inline void outputColumn(const V& m0, const V& m1, const V& m2, const V& m3, const V& m4, const V& m5, V& o0,
                         V& o1, V& o2, V& o3) {
  const V s12 = Vec::add(m1, m2), d12 = Vec::sub(m1, m2);
  const V s34 = Vec::add(m3, m4), d34 = Vec::sub(m3, m4);
  o0 = Vec::add(Vec::add(m0, s12), s34);
  o1 = Vec::fmadd(Vec::set1(2.0f), d34, d12);
  o2 = Vec::fmadd(Vec::set1(4.0f), s34, s12);
  o3 = Vec::add(Vec::fmadd(Vec::set1(8.0f), d34, d12), m5);
}

template <class T>
inline float toFloat(T v);
template <>
inline float toFloat<float>(float v) {
  return v;
}
template <>
inline float toFloat<uint16_t>(uint16_t v) {
  return Vec::toFloat(v);
}

// Reads the 6x6 input window at (y0, x0) of image n, channels [c0, c0 + CHANNEL_BLOCK), into
// d[(row * 6 + col) * CHANNEL_BLOCK + lane], with zeros outside the image and beyond the last channel.
template <class T, bool NHWC>
void gatherTile(const Problem& pr, const T* x, int64_t n, int y0, int x0, int c0, float* d) {
  const int valid = static_cast<int>(minInt(CHANNEL_BLOCK, pr.c - c0));
  const int64_t plane = static_cast<int64_t>(pr.h) * pr.w;
  for(int a = 0; a < 6; a++) {
    const int iy = y0 + a;
    for(int b = 0; b < 6; b++) {
      const int ix = x0 + b;
      float* out = d + (a * 6 + b) * CHANNEL_BLOCK;
      if(iy < 0 || iy >= pr.h || ix < 0 || ix >= pr.w || valid <= 0) {
        for(int l = 0; l < CHANNEL_BLOCK; l++)
          out[l] = 0.0f;
        continue;
      }
      if(NHWC) {
        const T* src = x + ((n * pr.h + iy) * pr.w + ix) * pr.c + c0;
        if constexpr(sizeof(T) == 2) {
          Vec::toFloats(reinterpret_cast<const uint16_t*>(src), out, valid);
        } else {
          for(int l = 0; l < valid; l++)
            out[l] = toFloat<T>(src[l]);
        }
      } else {
        const T* src = x + (n * pr.c + c0) * plane + static_cast<int64_t>(iy) * pr.w + ix;
        for(int l = 0; l < valid; l++)
          out[l] = toFloat<T>(src[l * plane]);
      }
      for(int l = valid; l < CHANNEL_BLOCK; l++)
        out[l] = 0.0f;
    }
  }
}

template <class T, bool NHWC>
void transformInputTyped(const Problem& pr, int64_t firstTile, int count, int64_t vFirstTile, float* v,
                         size_t vStride) {
  const T* x = static_cast<const T*>(pr.x);
  const int tilesPerImage = pr.tilesY * pr.tilesX;
  alignas(64) float d[POINTS * CHANNEL_BLOCK];
  for(int64_t t = firstTile; t < firstTile + count; t++) {
    const int64_t n = t / tilesPerImage;
    const int inImage = static_cast<int>(t - n * tilesPerImage);
    const int y0 = (inImage / pr.tilesX) * 4 - 1, x0 = (inImage % pr.tilesX) * 4 - 1;
    float* tileOut = v + (t - vFirstTile) * pr.cPad;
    // Float NHWC channels are read straight into registers: each point's channel block is contiguous.
    // Points outside the image read as zeros.
    const float* points[POINTS];
    if constexpr(NHWC && sizeof(T) == 4) {
      for(int p = 0; p < POINTS; p++) {
        const int iy = y0 + p / 6, ix = x0 + p % 6;
        points[p] = iy < 0 || iy >= pr.h || ix < 0 || ix >= pr.w
                        ? nullptr
                        : reinterpret_cast<const float*>(x) + ((n * pr.h + iy) * pr.w + ix) * pr.c;
      }
    }
    for(int c0 = 0; c0 < pr.cPad; c0 += CHANNEL_BLOCK) {
      const bool direct = NHWC && sizeof(T) == 4 && c0 + CHANNEL_BLOCK <= pr.c;
      if(!direct) gatherTile<T, NHWC>(pr, x, n, y0, x0, c0, d);
      for(int j = 0; j < VECS_PER_BLOCK; j++) {
        // Rows first, through a buffer in L1: 36 live vectors would not fit the registers.
        alignas(64) float rows[POINTS * L];
#pragma GCC unroll 6
        for(int a = 0; a < 6; a++) {
          V r[6];
#pragma GCC unroll 6
          for(int b = 0; b < 6; b++) {
            const int p = a * 6 + b;
            if(direct)
              r[b] = points[p] == nullptr ? Vec::zero() : Vec::load(points[p] + c0 + j * L);
            else
              r[b] = Vec::load(d + p * CHANNEL_BLOCK + j * L);
          }
          inputColumn(r[0], r[1], r[2], r[3], r[4], r[5]);
#pragma GCC unroll 6
          for(int b = 0; b < 6; b++)
            Vec::store(rows + (a * 6 + b) * L, r[b]);
        }
#pragma GCC unroll 6
        for(int b = 0; b < 6; b++) {
          V r[6];
#pragma GCC unroll 6
          for(int a = 0; a < 6; a++)
            r[a] = Vec::load(rows + (a * 6 + b) * L);
          inputColumn(r[0], r[1], r[2], r[3], r[4], r[5]);
#pragma GCC unroll 6
          for(int a = 0; a < 6; a++)
            Vec::store(tileOut + (a * 6 + b) * vStride + c0 + j * L, r[a]);
        }
      }
    }
  }
}

void transformInput(const Problem& pr, int64_t firstTile, int count, int64_t vFirstTile, float* v,
                    size_t vStride) {
  if(pr.half) {
    if(pr.xNHWC)
      transformInputTyped<uint16_t, true>(pr, firstTile, count, vFirstTile, v, vStride);
    else
      transformInputTyped<uint16_t, false>(pr, firstTile, count, vFirstTile, v, vStride);
  } else {
    if(pr.xNHWC)
      transformInputTyped<float, true>(pr, firstTile, count, vFirstTile, v, vStride);
    else
      transformInputTyped<float, false>(pr, firstTile, count, vFirstTile, v, vStride);
  }
}

// rows x (NV * L) block of m = v * u over c channels: v rows of stride vs, u rows of stride us.
template <int ROWS, int NV>
void gemmBlock(const float* v, size_t vs, const float* u, size_t us, float* m, size_t ms, int c) {
  // Unrolled in full, so that the accumulators live in registers.
  V acc[ROWS][NV];
#pragma GCC unroll 16
  for(int r = 0; r < ROWS; r++)
#pragma GCC unroll 4
    for(int j = 0; j < NV; j++)
      acc[r][j] = Vec::zero();
  for(int i = 0; i < c; i++) {
    V b[NV];
#pragma GCC unroll 4
    for(int j = 0; j < NV; j++)
      b[j] = Vec::load(u + i * us + j * L);
#pragma GCC unroll 16
    for(int r = 0; r < ROWS; r++) {
      const V a = Vec::set1(v[r * vs + i]);
#pragma GCC unroll 4
      for(int j = 0; j < NV; j++)
        acc[r][j] = Vec::fmadd(a, b[j], acc[r][j]);
    }
  }
#pragma GCC unroll 16
  for(int r = 0; r < ROWS; r++)
#pragma GCC unroll 4
    for(int j = 0; j < NV; j++)
      Vec::store(m + r * ms + j * L, acc[r][j]);
}

// The register block for rows tiles (1 .. GEMM_ROWS).
template <int NV, int ROWS = Vec::GEMM_ROWS>
void gemmRows(int rows, const float* v, size_t vs, const float* u, size_t us, float* m, size_t ms, int c) {
  if constexpr(ROWS > 1) {
    if(rows < ROWS) {
      gemmRows<NV, ROWS - 1>(rows, v, vs, u, us, m, ms, c);
      return;
    }
  }
  gemmBlock<ROWS, NV>(v, vs, u, us, m, ms, c);
}

// The register block for nv vectors of output channels (1 .. GEMM_WIDTH / L).
template <int NV = Vec::GEMM_WIDTH / L>
void gemmWidth(int nv, int rows, const float* v, size_t vs, const float* u, size_t us, float* m, size_t ms,
               int c) {
  if constexpr(NV > 1) {
    if(nv < NV) {
      gemmWidth<NV - 1>(nv, rows, v, vs, u, us, m, ms, c);
      return;
    }
  }
  gemmRows<NV>(rows, v, vs, u, us, m, ms, c);
}

// m (count x kCount, stride ms) = v (count x c, stride vs) * u (c x kCount, stride us).
void multiply(const float* v, size_t vs, const float* u, size_t us, float* m, size_t ms, int count,
              int kCount, int c) {
  for(int k = 0; k < kCount; k += Vec::GEMM_WIDTH) {
    const int width = static_cast<int>(minInt(Vec::GEMM_WIDTH, kCount - k));
    for(int t = 0; t < count; t += Vec::GEMM_ROWS) {
      const int rows = static_cast<int>(minInt(Vec::GEMM_ROWS, count - t));
      const float* vt = v + t * vs;
      float* mt = m + t * ms + k;
      gemmWidth(width / L, rows, vt, vs, u + k, us, mt, ms, c);
    }
  }
}

template <class T>
inline T fromFloat(float f);
template <>
inline float fromFloat<float>(float f) {
  return f;
}
template <>
inline uint16_t fromFloat<uint16_t>(float f) {
  return Vec::toHalf(f);
}

// y = alpha * r + beta * y for the lanes' output channels at one point; beta 0 never reads y.
template <class T, bool NHWC>
inline void storePoint(const Problem& pr, T* y, int64_t n, int oy, int ox, int k, int valid, const V& r) {
  alignas(64) float vals[L];
  const V a = Vec::set1(pr.alpha);
  if(NHWC) {
    T* dst = y + ((n * pr.h + oy) * pr.w + ox) * pr.k + k;
    if constexpr(sizeof(T) == 4) {
      if(valid == L) {
        V out = Vec::mul(a, r);
        if(pr.beta != 0.0f)
          out = Vec::fmadd(Vec::set1(pr.beta), Vec::load(reinterpret_cast<float*>(dst)), out);
        Vec::store(reinterpret_cast<float*>(dst), out);
        return;
      }
    }
    Vec::store(vals, Vec::mul(a, r));
    if(pr.beta != 0.0f) {
      alignas(64) float old[L];
      if constexpr(sizeof(T) == 2)
        Vec::toFloats(reinterpret_cast<const uint16_t*>(dst), old, valid);
      else
        for(int l = 0; l < valid; l++)
          old[l] = toFloat<T>(dst[l]);
      for(int l = valid; l < L; l++)
        old[l] = 0.0f;
      Vec::store(vals, Vec::fmadd(Vec::set1(pr.beta), Vec::load(old), Vec::load(vals)));
    }
    if constexpr(sizeof(T) == 2) {
      Vec::toHalves(vals, reinterpret_cast<uint16_t*>(dst), valid);
    } else {
      for(int l = 0; l < valid; l++)
        dst[l] = fromFloat<T>(vals[l]);
    }
  } else {
    const int64_t plane = static_cast<int64_t>(pr.h) * pr.w;
    T* dst = y + (n * pr.k + k) * plane + static_cast<int64_t>(oy) * pr.w + ox;
    Vec::store(vals, Vec::mul(a, r));
    if(pr.beta != 0.0f) {
      alignas(64) float old[L];
      for(int l = 0; l < valid; l++)
        old[l] = toFloat<T>(dst[l * plane]);
      for(int l = valid; l < L; l++)
        old[l] = 0.0f;
      Vec::store(vals, Vec::fmadd(Vec::set1(pr.beta), Vec::load(old), Vec::load(vals)));
    }
    for(int l = 0; l < valid; l++)
      dst[l * plane] = fromFloat<T>(vals[l]);
  }
}

template <class T, bool NHWC>
void outputTiles(const Problem& pr, int64_t firstTile, int count, const float* m, size_t pointStride,
                 size_t rowStride, int k0, int kCount) {
  T* y = static_cast<T*>(pr.y);
  const int tilesPerImage = pr.tilesY * pr.tilesX;
  for(int t = 0; t < count; t++) {
    const int64_t tile = firstTile + t;
    const int64_t n = tile / tilesPerImage;
    const int inImage = static_cast<int>(tile - n * tilesPerImage);
    const int oy0 = (inImage / pr.tilesX) * 4, ox0 = (inImage % pr.tilesX) * 4;
    const int rows = static_cast<int>(minInt(4, pr.h - oy0)), cols = static_cast<int>(minInt(4, pr.w - ox0));
    for(int kk = 0; kk < kCount; kk += L) {
      const int k = k0 + kk;
      const int valid = static_cast<int>(minInt(L, pr.k - k));
      if(valid <= 0) break;
      const float* mt = m + static_cast<size_t>(t) * rowStride + kk;
      // At applied down the columns: 4 rows of 6. Each column is loaded as it is used, so that no more
      // than 30 vectors are live.
      V o[24];
#pragma GCC unroll 6
      for(int col = 0; col < 6; col++) {
        V r[6];
#pragma GCC unroll 6
        for(int a = 0; a < 6; a++)
          r[a] = Vec::load(mt + (a * 6 + col) * pointStride);
        outputColumn(r[0], r[1], r[2], r[3], r[4], r[5], o[col], o[6 + col], o[12 + col], o[18 + col]);
      }
      for(int row = 0; row < rows; row++) {
        V q[4];
        const V* s = o + row * 6;
        outputColumn(s[0], s[1], s[2], s[3], s[4], s[5], q[0], q[1], q[2], q[3]);
        for(int col = 0; col < cols; col++)
          storePoint<T, NHWC>(pr, y, n, oy0 + row, ox0 + col, k, valid, q[col]);
      }
    }
  }
}

void storeTiles(const Problem& pr, int64_t firstTile, int count, const float* m, size_t pointStride,
                size_t rowStride, int k0, int kCount) {
  if(pr.half) {
    if(pr.yNHWC)
      outputTiles<uint16_t, true>(pr, firstTile, count, m, pointStride, rowStride, k0, kCount);
    else
      outputTiles<uint16_t, false>(pr, firstTile, count, m, pointStride, rowStride, k0, kCount);
  } else {
    if(pr.yNHWC)
      outputTiles<float, true>(pr, firstTile, count, m, pointStride, rowStride, k0, kCount);
    else
      outputTiles<float, false>(pr, firstTile, count, m, pointStride, rowStride, k0, kCount);
  }
}

void multiplyPoint(const Problem& pr, const float* v, int count, const float* u, int k0, int kCount,
                   float* m) {
  multiply(v, pr.cPad, u + k0, pr.kPad, m + k0, pr.kPad, count, kCount, pr.c);
}

const Kernels KERNELS = {transformInput, multiplyPoint, storeTiles};
