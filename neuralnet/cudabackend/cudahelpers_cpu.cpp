// The CPU forms of the layout, conversion, bias and scale kernels: the same wrappers, size tests and launch
// checks as the GPU build, then plain loops that compute what the kernels compute. Device pointers of the
// CPU layer are host pointers.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "neuralnet/cudabackend/cudahelpers.h"
#include "neuralnet/cudabackend/cudakernellaunch_cpu.h"
#include "neuralnet/cudabackend/cudalaunchshapes.h"

namespace {

// Per element type: the arithmetic of the device kernels.
inline float addOf(float a, float b) { return a + b; }
inline half addOf(half a, half b) { return __hadd(a, b); }

}  // namespace

// Conversions -------------------------------------------------------------------------------------------

void customCudaCopyToHalf(const float* in, half* out, int n) {
  if(!cpuKernelLaunch(CudaLaunchShapes::copyHalf(n), out)) return;
  for(int64_t j = 0; j < n; j++)
    out[j] = __float2half_rn(in[j]);
}
void customCudaCopyFromHalf(const half* in, float* out, int n) {
  if(!cpuKernelLaunch(CudaLaunchShapes::copyHalf(n), out)) return;
  for(int64_t j = 0; j < n; j++)
    out[j] = __half2float(in[j]);
}

// Concatenation ------------------------------------------------------------------------------------------

namespace {

template <typename T>
void channelConcat(const T* inA, const T* inB, T* out, int chwA, int chwB, int nSize) {
  if(!cpuKernelLaunch(CudaLaunchShapes::channelConcat(chwA, chwB), out)) return;
  int64_t rowLen = (int64_t)chwA + chwB;
  for(int64_t n = 0; n < nSize; n++) {
    std::memcpy(out + n * rowLen, inA + n * chwA, sizeof(T) * chwA);
    std::memcpy(out + n * rowLen + chwA, inB + n * chwB, sizeof(T) * chwB);
  }
}

}  // namespace

void customCudaChannelConcat(const float* inA, const float* inB, float* out, int chwA, int chwB, int nSize) {
  channelConcat(inA, inB, out, chwA, chwB, nSize);
}
void customCudaChannelConcat(const half* inA, const half* inB, half* out, int chwA, int chwB, int nSize) {
  channelConcat(inA, inB, out, chwA, chwB, nSize);
}

// Mask extraction ----------------------------------------------------------------------------------------

namespace {

template <typename T>
void channel0ExtractNCHW(const T* in, T* out, int nSize, int cSize, int xySize) {
  if(!cpuKernelLaunch(CudaLaunchShapes::channel0ExtractNCHW(nSize, xySize), out)) return;
  for(int64_t n = 0; n < nSize; n++)
    std::memcpy(out + n * xySize, in + n * cSize * xySize, sizeof(T) * xySize);
}
template <typename T>
void channel0ExtractNHWC(const T* in, T* out, int nSize, int xySize, int cSize) {
  if(!cpuKernelLaunch(CudaLaunchShapes::channel0ExtractNHWC(nSize, xySize), out)) return;
  int64_t count = (int64_t)nSize * xySize;
  for(int64_t j = 0; j < count; j++)
    out[j] = in[j * cSize];
}

}  // namespace

void customCudaChannel0ExtractNCHW(const float* in, float* out, int nSize, int cSize, int xySize) {
  channel0ExtractNCHW(in, out, nSize, cSize, xySize);
}
void customCudaChannel0ExtractNCHW(const half* in, half* out, int nSize, int cSize, int xySize) {
  channel0ExtractNCHW(in, out, nSize, cSize, xySize);
}
void customCudaChannel0ExtractNHWC(const float* in, float* out, int nSize, int xySize, int cSize) {
  channel0ExtractNHWC(in, out, nSize, xySize, cSize);
}
void customCudaChannel0ExtractNHWC(const half* in, half* out, int nSize, int xySize, int cSize) {
  channel0ExtractNHWC(in, out, nSize, xySize, cSize);
}

// Mirror -------------------------------------------------------------------------------------------------

namespace {

template <typename T>
void mirror(const T* in, T* out, int batchSize, int mSize, int subSize) {
  if(!cpuKernelLaunch(CudaLaunchShapes::mirror(batchSize, mSize, subSize), out)) return;
  for(int64_t b = 0; b < batchSize; b++) {
    for(int64_t m = 0; m < mSize; m++) {
      const T* src = in + (b * mSize + m) * subSize;
      T* dst = out + (b * mSize + (mSize - 1 - m)) * subSize;
      if(subSize == 1)
        *dst = *src;
      else
        std::memcpy(dst, src, sizeof(T) * subSize);
    }
  }
}

}  // namespace

void customCudaMirror(const float* in, float* out, int batchSize, int mSize, int subSize) {
  mirror(in, out, batchSize, mSize, subSize);
}
void customCudaMirror(const half* in, half* out, int batchSize, int mSize, int subSize) {
  mirror(in, out, batchSize, mSize, subSize);
}

// Transposes ---------------------------------------------------------------------------------------------

namespace {

template <typename T>
void nchwTranspose(const T* in, T* out, int xSize, int ySize, int ncSize) {
  if(!cpuKernelLaunch(CudaLaunchShapes::nchwTranspose(xSize, ySize, ncSize, sizeof(T)), out)) return;
  int64_t xySize = (int64_t)xSize * ySize;
  for(int64_t p = 0; p < ncSize; p++) {
    const T* plane = in + p * xySize;
    T* outPlane = out + p * xySize;
    for(int64_t y = 0; y < ySize; y++)
      for(int64_t x = 0; x < xSize; x++)
        outPlane[x * ySize + y] = plane[y * xSize + x];
  }
}
template <typename T>
void nhwcTranspose(const T* in, T* out, int xSize, int ySize, int cSize, int nSize) {
  if(!cpuKernelLaunch(CudaLaunchShapes::nhwcTranspose(xSize, ySize, cSize, nSize, sizeof(T)), out)) return;
  int64_t planeLen = (int64_t)xSize * ySize * cSize;
  for(int64_t n = 0; n < nSize; n++) {
    const T* src = in + n * planeLen;
    T* dst = out + n * planeLen;
    for(int64_t y = 0; y < ySize; y++)
      for(int64_t x = 0; x < xSize; x++)
        std::memcpy(dst + (x * ySize + y) * cSize, src + (y * xSize + x) * cSize, sizeof(T) * cSize);
  }
}

}  // namespace

void customCudaNCHWTranspose(const float* in, float* out, int xSize, int ySize, int ncSize) {
  nchwTranspose(in, out, xSize, ySize, ncSize);
}
void customCudaNCHWTranspose(const half* in, half* out, int xSize, int ySize, int ncSize) {
  nchwTranspose(in, out, xSize, ySize, ncSize);
}
void customCudaNHWCTranspose(const float* in, float* out, int xSize, int ySize, int cSize, int nSize) {
  nhwcTranspose(in, out, xSize, ySize, cSize, nSize);
}
void customCudaNHWCTranspose(const half* in, half* out, int xSize, int ySize, int cSize, int nSize) {
  nhwcTranspose(in, out, xSize, ySize, cSize, nSize);
}

// Bias additions -----------------------------------------------------------------------------------------

namespace {

template <typename T>
void addCBiasInplaceNC(T* buf, const T* biases, int nSize, int cSize) {
  if(!cpuKernelLaunch(CudaLaunchShapes::addCBiasInplaceNC(nSize, cSize), buf)) return;
  for(int64_t n = 0; n < nSize; n++) {
    T* row = buf + n * cSize;
    for(int64_t c = 0; c < cSize; c++)
      row[c] = addOf(row[c], biases[c]);
  }
}
template <typename T>
void addNCBiasInplaceNCHW(T* buf, const T* biases, int nSize, int cSize, int xySize) {
  if(!cpuKernelLaunch(CudaLaunchShapes::addNCBiasInplaceNCHW(nSize, cSize, xySize), buf)) return;
  for(int64_t nc = 0; nc < (int64_t)nSize * cSize; nc++) {
    T* plane = buf + nc * xySize;
    T bias = biases[nc];
    for(int64_t i = 0; i < xySize; i++)
      plane[i] = addOf(plane[i], bias);
  }
}
template <typename T>
void addNCBiasInplaceNHWC(T* buf, const T* biases, int nSize, int xySize, int cSize) {
  if(!cpuKernelLaunch(CudaLaunchShapes::addNCBiasInplaceNHWC(nSize, xySize, cSize), buf)) return;
  for(int64_t n = 0; n < nSize; n++) {
    const T* rowBias = biases + n * cSize;
    for(int64_t i = 0; i < xySize; i++) {
      T* point = buf + (n * xySize + i) * cSize;
      for(int64_t c = 0; c < cSize; c++)
        point[c] = addOf(point[c], rowBias[c]);
    }
  }
}

}  // namespace

void customCudaAddCBiasInplaceNC(float* buf, const float* biases, int nSize, int cSize) {
  addCBiasInplaceNC(buf, biases, nSize, cSize);
}
void customCudaAddCBiasInplaceNC(half* buf, const half* biases, int nSize, int cSize) {
  addCBiasInplaceNC(buf, biases, nSize, cSize);
}
void customCudaAddNCBiasInplaceNCHW(float* buf, const float* biases, int nSize, int cSize, int xySize) {
  addNCBiasInplaceNCHW(buf, biases, nSize, cSize, xySize);
}
void customCudaAddNCBiasInplaceNCHW(half* buf, const half* biases, int nSize, int cSize, int xySize) {
  addNCBiasInplaceNCHW(buf, biases, nSize, cSize, xySize);
}
void customCudaAddNCBiasInplaceNHWC(float* buf, const float* biases, int nSize, int xySize, int cSize) {
  addNCBiasInplaceNHWC(buf, biases, nSize, xySize, cSize);
}
void customCudaAddNCBiasInplaceNHWC(half* buf, const half* biases, int nSize, int xySize, int cSize) {
  addNCBiasInplaceNHWC(buf, biases, nSize, xySize, cSize);
}

// Scale and bias -----------------------------------------------------------------------------------------

namespace {

// Float: one fused multiply-add, the ReLU, then the mask. Half: fused multiply-add and mask in half, then
// the ReLU. Negatives and NaN become 0; for masks of 0 and 1 both orders agree.
inline half scaleBiasValue(half in, half scale, half bias, const half* mask, bool relu) {
  half v = __hfma(in, scale, bias);
  if(mask != nullptr) v = __hmul(v, *mask);
  const half zero = __float2half_rn(0.0f);
  if(relu && !__hgt(v, zero)) v = zero;
  return v;
}

// The float rows are the batch norms' share of every evaluation on the CPU. They are built with and
// without the FMA instructions and the processor's support chooses once; a fused multiply-add rounds once
// either way, so the results do not depend on the choice. (An explicit choice rather than the compiler's
// load-time resolvers, which run before the sanitizers' runtimes are ready.)
template <typename WithRelu, typename WithMask>
inline void scaleBiasRowLoop(const float* in, float* out, int64_t count, float scale, float bias,
                             const float* mask) {
  for(int64_t i = 0; i < count; i++) {
    float v = std::fma(in[i], scale, bias);
    if(WithRelu::value) v = v > 0.0f ? v : 0.0f;
    if(WithMask::value) v = v * mask[i];
    out[i] = v;
  }
}
template <typename WithRelu, typename WithMask>
inline void scaleBiasPointLoop(const float* in, float* out, int64_t cSize, const float* scale,
                               const float* biases, const float* mask) {
  float m = WithMask::value ? *mask : 1.0f;
  for(int64_t c = 0; c < cSize; c++) {
    float v = std::fma(in[c], scale[c], biases[c]);
    if(WithRelu::value) v = v > 0.0f ? v : 0.0f;
    if(WithMask::value) v = v * m;
    out[c] = v;
  }
}

#define SCALE_BIAS_DISPATCH(LOOP, ...)                                       \
  do {                                                                       \
    if(relu)                                                                 \
      mask != nullptr ? LOOP<std::true_type, std::true_type>(__VA_ARGS__)    \
                      : LOOP<std::true_type, std::false_type>(__VA_ARGS__);  \
    else                                                                     \
      mask != nullptr ? LOOP<std::false_type, std::true_type>(__VA_ARGS__)   \
                      : LOOP<std::false_type, std::false_type>(__VA_ARGS__); \
  } while(0)

__attribute__((target("fma"))) void scaleBiasRowFma(const float* in, float* out, int64_t count, float scale,
                                                    float bias, const float* mask, bool relu) {
  SCALE_BIAS_DISPATCH(scaleBiasRowLoop, in, out, count, scale, bias, mask);
}
void scaleBiasRowPlain(const float* in, float* out, int64_t count, float scale, float bias, const float* mask,
                       bool relu) {
  SCALE_BIAS_DISPATCH(scaleBiasRowLoop, in, out, count, scale, bias, mask);
}
__attribute__((target("fma"))) void scaleBiasPointFma(const float* in, float* out, int64_t cSize,
                                                      const float* scale, const float* biases,
                                                      const float* mask, bool relu) {
  SCALE_BIAS_DISPATCH(scaleBiasPointLoop, in, out, cSize, scale, biases, mask);
}
void scaleBiasPointPlain(const float* in, float* out, int64_t cSize, const float* scale, const float* biases,
                         const float* mask, bool relu) {
  SCALE_BIAS_DISPATCH(scaleBiasPointLoop, in, out, cSize, scale, biases, mask);
}

bool cpuHasFma() {
  static const bool hasFma = __builtin_cpu_supports("fma");
  return hasFma;
}

void scaleBiasRowFloat(const float* in, float* out, int64_t count, float scale, float bias, const float* mask,
                       bool relu) {
  (cpuHasFma() ? scaleBiasRowFma : scaleBiasRowPlain)(in, out, count, scale, bias, mask, relu);
}
void scaleBiasPointFloat(const float* in, float* out, int64_t cSize, const float* scale, const float* biases,
                         const float* mask, bool relu) {
  (cpuHasFma() ? scaleBiasPointFma : scaleBiasPointPlain)(in, out, cSize, scale, biases, mask, relu);
}

void scaleBiasRow(const float* in, float* out, int64_t count, float scale, float bias, const float* mask,
                  bool relu) {
  scaleBiasRowFloat(in, out, count, scale, bias, mask, relu);
}
void scaleBiasRow(const half* in, half* out, int64_t count, half scale, half bias, const half* mask,
                  bool relu) {
  for(int64_t i = 0; i < count; i++)
    out[i] = scaleBiasValue(in[i], scale, bias, mask == nullptr ? nullptr : mask + i, relu);
}
void scaleBiasPoint(const float* in, float* out, int64_t cSize, const float* scale, const float* biases,
                    const float* mask, bool relu) {
  scaleBiasPointFloat(in, out, cSize, scale, biases, mask, relu);
}
void scaleBiasPoint(const half* in, half* out, int64_t cSize, const half* scale, const half* biases,
                    const half* mask, bool relu) {
  for(int64_t c = 0; c < cSize; c++)
    out[c] = scaleBiasValue(in[c], scale[c], biases[c], mask, relu);
}

template <typename T>
void applyCScaleBiasNCHW(const T* in, T* out, const T* scale, const T* biases, const T* mask, int nSize,
                         int cSize, int xySize, bool applyRelu) {
  if(!cpuKernelLaunch(CudaLaunchShapes::applyCScaleBiasNCHW(nSize, cSize, xySize), out)) return;
  for(int64_t n = 0; n < nSize; n++) {
    const T* maskRow = mask == nullptr ? nullptr : mask + n * xySize;
    for(int64_t c = 0; c < cSize; c++) {
      int64_t base = (n * cSize + c) * xySize;
      scaleBiasRow(in + base, out + base, xySize, scale[c], biases[c], maskRow, applyRelu);
    }
  }
}
template <typename T>
void applyCScaleBiasNHWC(const T* in, T* out, const T* scale, const T* biases, const T* mask, int nSize,
                         int xySize, int cSize, bool applyRelu) {
  if(!cpuKernelLaunch(CudaLaunchShapes::applyCScaleBiasNHWC(nSize, xySize, cSize), out)) return;
  for(int64_t p = 0; p < (int64_t)nSize * xySize; p++) {
    int64_t base = p * cSize;
    scaleBiasPoint(in + base, out + base, cSize, scale, biases, mask == nullptr ? nullptr : mask + p,
                   applyRelu);
  }
}

}  // namespace

void customCudaApplyCScaleBiasNCHW(const float* in, float* out, const float* scale, const float* biases,
                                   const float* mask, int nSize, int cSize, int xySize, bool applyRelu) {
  applyCScaleBiasNCHW(in, out, scale, biases, mask, nSize, cSize, xySize, applyRelu);
}
void customCudaApplyCScaleBiasNCHW(const half* in, half* out, const half* scale, const half* biases,
                                   const half* mask, int nSize, int cSize, int xySize, bool applyRelu) {
  applyCScaleBiasNCHW(in, out, scale, biases, mask, nSize, cSize, xySize, applyRelu);
}
void customCudaApplyCScaleBiasNHWC(const float* in, float* out, const float* scale, const float* biases,
                                   const float* mask, int nSize, int xySize, int cSize, bool applyRelu) {
  applyCScaleBiasNHWC(in, out, scale, biases, mask, nSize, xySize, cSize, applyRelu);
}
void customCudaApplyCScaleBiasNHWC(const half* in, half* out, const half* scale, const half* biases,
                                   const half* mask, int nSize, int xySize, int cSize, bool applyRelu) {
  applyCScaleBiasNHWC(in, out, scale, biases, mask, nSize, xySize, cSize, applyRelu);
}
