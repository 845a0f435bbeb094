// The Winograd kernels in portable C++, for processors without AVX2: eight-lane arrays that the compiler
// may map onto whatever vector registers the build allows.

#include <cuda_fp16.h>

#include "neuralnet/cudabackend/cpulayer/winogradkernels.h"

namespace CpuLayer {
namespace Winograd {
namespace {

struct Vec {
  struct V {
    float f[8];
  };
  static constexpr int L = 8;
  static constexpr int GEMM_ROWS = 4;
  static constexpr int GEMM_WIDTH = 16;
  static V zero() { return set1(0.0f); }
  static V set1(float x) {
    V r;
    for(float& f : r.f)
      f = x;
    return r;
  }
  static V load(const float* p) {
    V r;
    for(int i = 0; i < L; i++)
      r.f[i] = p[i];
    return r;
  }
  static void store(float* p, const V& v) {
    for(int i = 0; i < L; i++)
      p[i] = v.f[i];
  }
  static V add(const V& a, const V& b) {
    V r;
    for(int i = 0; i < L; i++)
      r.f[i] = a.f[i] + b.f[i];
    return r;
  }
  static V sub(const V& a, const V& b) {
    V r;
    for(int i = 0; i < L; i++)
      r.f[i] = a.f[i] - b.f[i];
    return r;
  }
  static V mul(const V& a, const V& b) {
    V r;
    for(int i = 0; i < L; i++)
      r.f[i] = a.f[i] * b.f[i];
    return r;
  }
  static V fmadd(const V& a, const V& b, const V& c) {
    V r;
    for(int i = 0; i < L; i++)
      r.f[i] = a.f[i] * b.f[i] + c.f[i];
    return r;
  }
  static V fnmadd(const V& a, const V& b, const V& c) {
    V r;
    for(int i = 0; i < L; i++)
      r.f[i] = c.f[i] - a.f[i] * b.f[i];
    return r;
  }
  static float toFloat(uint16_t h) { return CpuLayerHalf::halfBitsToFloat(h); }
  static uint16_t toHalf(float f) { return CpuLayerHalf::floatToHalfBits(f); }
  static void toFloats(const uint16_t* in, float* out, int n) {
    for(int i = 0; i < n; i++)
      out[i] = toFloat(in[i]);
  }
  static void toHalves(const float* in, uint16_t* out, int n) {
    for(int i = 0; i < n; i++)
      out[i] = toHalf(in[i]);
  }
};

#include "neuralnet/cudabackend/cpulayer/winogradkernelsimpl.h"

}  // namespace

const Kernels& scalarKernels() { return KERNELS; }

}  // namespace Winograd
}  // namespace CpuLayer
