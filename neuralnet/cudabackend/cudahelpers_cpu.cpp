// The CPU forms of the layout, conversion, bias and scale kernels: the same wrappers, size tests and launch
// checks as the GPU build, then loops that compute what the kernels compute: the element-wise ones through
// the CPU layer's vector rows, which give the same bits on every processor. Device pointers of the CPU layer
// are host pointers.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "neuralnet/cudabackend/cpulayer/halfconversion.h"
#include "neuralnet/cudabackend/cpulayer/simdkernels.h"
#include "neuralnet/cudabackend/cudahelpers.h"
#include "neuralnet/cudabackend/cudakernellaunch_cpu.h"
#include "neuralnet/cudabackend/cudalaunchshapes.h"

namespace {

// The vector rows take halves as their encodings.
inline uint16_t* bitsOf(half* p) { return reinterpret_cast<uint16_t*>(p); }
// The cast changes only the pointer's type, so a null pointer stays null; the scale and bias
// templates rely on this when they pass an absent mask through here.
inline const uint16_t* bitsOf(const half* p) { return reinterpret_cast<const uint16_t*>(p); }
// Takes the value's 16-bit encoding without any numeric conversion: 1.0 gives 0x3C00, not 1. It
// lets a single bias or scale be handed over in the same form as the rows.
inline uint16_t bitsOf(half h) { return __half_as_ushort(h); }
// The float overloads return their argument unchanged, so one template body can call bitsOf for
// either element type and overload resolution picks the matching vector row.
inline float* bitsOf(float* p) { return p; }
inline const float* bitsOf(const float* p) { return p; }
inline float bitsOf(float f) { return f; }

}  // namespace

// Conversions -------------------------------------------------------------------------------------------

void customCudaCopyToHalf(const float* in, half* out, int n) {
  // A false result ends the wrapper with out untouched, and the loops below start only after this
  // check has passed. The other wrappers here follow the same order.
  if(!cpuKernelLaunch(CudaLaunchShapes::copyHalf(n), out)) return;
  // The lambda handles only [begin, end) and offsets both pointers by begin, so ranges write
  // disjoint parts of out and the result does not depend on how n is divided.
  CpuLayer::forRanges(n, n, [&](int64_t begin, int64_t end) {
    CpuLayer::floatToHalf(in + begin, bitsOf(out + begin), (size_t)(end - begin));
  });
}
void customCudaCopyFromHalf(const half* in, float* out, int n) {
  // Both conversion directions use the same launch shape, since it depends only on the element
  // count.
  if(!cpuKernelLaunch(CudaLaunchShapes::copyHalf(n), out)) return;
  CpuLayer::forRanges(n, n, [&](int64_t begin, int64_t end) {
    CpuLayer::halfToFloat(bitsOf(in + begin), out + begin, (size_t)(end - begin));
  });
}

// Concatenation ------------------------------------------------------------------------------------------

namespace {

template <typename T>
void channelConcat(const T* inA, const T* inB, T* out, int chwA, int chwB, int nSize) {
  if(!cpuKernelLaunch(CudaLaunchShapes::channelConcat(chwA, chwB), out)) return;
  // Widened before the addition, so the sum and the offsets n * rowLen are computed in 64 bits.
  // With chwA = 3 and chwB = 2 the row length is 5, and batch element 1 takes A from inA + 3 into
  // out[5..7] and B from inB + 2 into out[8..9].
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
  // n is 64-bit and stands first in the product, so n * cSize * xySize is evaluated in 64 bits
  // throughout. With cSize = 4 and xySize = 9, element 2 is read from offset 72 and written at
  // offset 18.
  for(int64_t n = 0; n < nSize; n++)
    std::memcpy(out + n * xySize, in + n * cSize * xySize, sizeof(T) * xySize);
}
template <typename T>
void channel0ExtractNHWC(const T* in, T* out, int nSize, int xySize, int cSize) {
  // cSize is not part of the launch shape because it is only the stride of the reads; the output
  // size depends on nSize and xySize alone.
  if(!cpuKernelLaunch(CudaLaunchShapes::channel0ExtractNHWC(nSize, xySize), out)) return;
  int64_t count = (int64_t)nSize * xySize;
  // Batch element and point collapse into one index j, as channel 0 is the first value of each
  // point. With xySize = 9 and cSize = 4, point 2 of element 1 is j = 11 and is read from in[44].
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

// in and out must be separate buffers: blocks are written to their reversed places while later
// blocks are still to be read, so working in place would overwrite unread input.
template <typename T>
void mirror(const T* in, T* out, int batchSize, int mSize, int subSize) {
  if(!cpuKernelLaunch(CudaLaunchShapes::mirror(batchSize, mSize, subSize), out)) return;
  for(int64_t b = 0; b < batchSize; b++) {
    for(int64_t m = 0; m < mSize; m++) {
      const T* src = in + (b * mSize + m) * subSize;
      // Block m lands at mSize - 1 - m, so with mSize = 3 blocks 0, 1, 2 go to 2, 1, 0 and the
      // middle one keeps its place. The order inside a block of subSize elements is unchanged.
      T* dst = out + (b * mSize + (mSize - 1 - m)) * subSize;
      // Blocks of one element arise when NCHW columns, or both axes of an NCHW plane, are
      // reversed; a plain assignment then replaces a memcpy call per element, with the same
      // result.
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
  // The element size goes into the launch shape as well, so the float and half forms can differ
  // there although the loops below are the same.
  if(!cpuKernelLaunch(CudaLaunchShapes::nchwTranspose(xSize, ySize, ncSize, sizeof(T)), out)) return;
  int64_t xySize = (int64_t)xSize * ySize;
  for(int64_t p = 0; p < ncSize; p++) {
    const T* plane = in + p * xySize;
    T* outPlane = out + p * xySize;
    // Source rows have length xSize and output rows length ySize. With xSize = 3 and ySize = 2,
    // the element at x = 0, y = 1 moves from index 3 to index 1. Square planes need a separate
    // output too, because writes would hit elements not yet read.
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
    // The same index swap as in the NCHW form, but moving the cSize channels of a point as one
    // block, so channel order is kept. With xSize = 3, ySize = 2 and cSize = 4, the point x = 0, y
    // = 1 moves from offset 12 to offset 4.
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
  // The cast comes before the multiplication, so the work figure cannot overflow int. The ranges
  // split whole rows, and each row reads the same biases from channel 0.
  CpuLayer::forRanges(nSize, (double)nSize * cSize, [&](int64_t begin, int64_t end) {
    for(int64_t n = begin; n < end; n++)
      CpuLayer::addInPlace(bitsOf(buf + n * cSize), bitsOf(biases), cSize);
  });
}
// The flat row index nc = n*cSize + c is also the index into biases, so one scalar is added across
// a whole row of xySize points. With cSize = 4 and xySize = 9, row 6 is channel 2 of element 1 and
// covers buf[54..62].
template <typename T>
void addNCBiasInplaceNCHW(T* buf, const T* biases, int nSize, int cSize, int xySize) {
  if(!cpuKernelLaunch(CudaLaunchShapes::addNCBiasInplaceNCHW(nSize, cSize, xySize), buf)) return;
  const int64_t rows = (int64_t)nSize * cSize;
  CpuLayer::forRanges(rows, (double)rows * xySize, [&](int64_t begin, int64_t end) {
    for(int64_t nc = begin; nc < end; nc++)
      CpuLayer::addInPlace(bitsOf(buf + nc * xySize), bitsOf(biases[nc]), xySize);
  });
}
template <typename T>
void addNCBiasInplaceNHWC(T* buf, const T* biases, int nSize, int xySize, int cSize) {
  if(!cpuKernelLaunch(CudaLaunchShapes::addNCBiasInplaceNHWC(nSize, xySize, cSize), buf)) return;
  const int64_t points = (int64_t)nSize * xySize;
  // Ranges split points, not batch elements, so one may begin in the middle of an element; the
  // batch index is therefore worked out again for each point.
  CpuLayer::forRanges(points, (double)points * cSize, [&](int64_t begin, int64_t end) {
    // The division must come first, as it truncates p to its batch index. With xySize = 9 and
    // cSize = 4, point 22 gives 22 / 9 = 2 and bias offset 8; multiplying first would give 88 / 9
    // = 9, a wrong channel.
    for(int64_t p = begin; p < end; p++)
      CpuLayer::addInPlace(bitsOf(buf + p * cSize), bitsOf(biases + p / xySize * cSize), cSize);
  });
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
// xySize precedes cSize here, the reverse of the NCHW form. Both are int, so the compiler does not
// catch a swapped pair.
void customCudaAddNCBiasInplaceNHWC(float* buf, const float* biases, int nSize, int xySize, int cSize) {
  addNCBiasInplaceNHWC(buf, biases, nSize, xySize, cSize);
}
void customCudaAddNCBiasInplaceNHWC(half* buf, const half* biases, int nSize, int xySize, int cSize) {
  addNCBiasInplaceNHWC(buf, biases, nSize, xySize, cSize);
}

// Scale and bias -----------------------------------------------------------------------------------------

namespace {

template <typename T>
void applyCScaleBiasNCHW(const T* in, T* out, const T* scale, const T* biases, const T* mask, int nSize,
                         int cSize, int xySize, bool applyRelu) {
  if(!cpuKernelLaunch(CudaLaunchShapes::applyCScaleBiasNCHW(nSize, cSize, xySize), out)) return;
  const int64_t rows = (int64_t)nSize * cSize;
  // The work figure is twice the element count, where the bias additions pass the count itself.
  // Starting with 2.0 keeps the whole product in double.
  CpuLayer::forRanges(rows, 2.0 * rows * xySize, [&](int64_t begin, int64_t end) {
    for(int64_t nc = begin; nc < end; nc++) {
      // Splits the flat row index back into its parts: with cSize = 4 and xySize = 9, row 6 gives
      // n = 1, c = 2 and base = 54, and its mask row starts at 9.
      const int64_t n = nc / cSize, c = nc % cSize, base = nc * xySize;
      // The mask has one plane per batch element, shared by its channels, hence the offset by n
      // and not nc. A null mask must be passed on as null, since adding an offset would turn it
      // into a bad pointer.
      const T* maskRow = mask == nullptr ? nullptr : mask + n * xySize;
      CpuLayer::scaleBiasRow(bitsOf(in + base), bitsOf(out + base), xySize, bitsOf(scale[c]),
                             bitsOf(biases[c]), bitsOf(maskRow), applyRelu);
    }
  });
}
template <typename T>
void applyCScaleBiasNHWC(const T* in, T* out, const T* scale, const T* biases, const T* mask, int nSize,
                         int xySize, int cSize, bool applyRelu) {
  if(!cpuKernelLaunch(CudaLaunchShapes::applyCScaleBiasNHWC(nSize, xySize, cSize), out)) return;
  const int64_t points = (int64_t)nSize * xySize;
  CpuLayer::forRanges(points, 2.0 * points * cSize, [&](int64_t begin, int64_t end) {
    // The whole range goes over in one call. in and out advance by begin * cSize and the mask by
    // begin, as it holds one value per point; scale and biases are not offset, because every point
    // starts at channel 0. A range starting at point 20 with cSize = 4 begins at element 80 and
    // mask value 20.
    CpuLayer::scaleBiasPoints(bitsOf(in + begin * cSize), bitsOf(out + begin * cSize), end - begin, cSize,
                              bitsOf(scale), bitsOf(biases), bitsOf(mask == nullptr ? nullptr : mask + begin),
                              applyRelu);
  });
}

}  // namespace

// The typed mask parameter lets a caller pass nullptr and still have the template's T deduced as
// float.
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
