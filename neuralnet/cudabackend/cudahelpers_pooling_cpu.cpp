// The CPU forms of the global pooling kernels. They add in the order the device does (each thread's strided
// share of a channel in point order, then the block's halving steps), so both builds give the same sums.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "neuralnet/cudabackend/cpulayer/simdkernels.h"
#include "neuralnet/cudabackend/cudahelpers.h"
#include "neuralnet/cudabackend/cudakernellaunch_cpu.h"
#include "neuralnet/cudabackend/cudalaunchshapes.h"

namespace {

// Each kind fixes which features a channel yields and how many: one for SUM, two for SUM_AND_MAX
// and three for the other two. VALUE_HEAD has three features but no maximum; its third is a second
// multiple of the mean.
enum class PoolKind { SUM, SUM_AND_MAX, GPOOL, VALUE_HEAD };

// The same answer decides the shared memory tested at the launch and whether a maxs pointer is
// null further down, so the two cannot drift apart.
constexpr bool keepsMax(PoolKind kind) { return kind == PoolKind::SUM_AND_MAX || kind == PoolKind::GPOOL; }
// Multiplied by cSize this is the distance between batch entries in the output. With GPOOL and 256
// channels, entry 2 starts at 2 * 3 * 256 = 1536.
constexpr int featuresOf(PoolKind kind) {
  return kind == PoolKind::SUM ? 1 : kind == PoolKind::SUM_AND_MAX ? 2 : 3;
}

// The overload picks the output type, so pooling works in float throughout and a half result is
// rounded once, to nearest, as it is written.
inline void store(float* p, float x) { *p = x; }
inline void store(half* p, float x) { *p = __float2half_rn(x); }

// The pointer out already stands at channel c of entry n, and the features of one channel lie
// cSize apart: first the first feature of all channels, then the second, then the third. maskSum
// is read only for GPOOL and VALUE_HEAD, so the other kinds may pass null; scaleSum matters only
// to those other kinds.
template <typename T>
void writePooled(PoolKind kind, T* out, int cSize, float sum, float maxValue, float scaleSum,
                 const float* maskSum, int64_t n) {
  if(kind == PoolKind::SUM) {
    store(out, sum * scaleSum);
  } else if(kind == PoolKind::SUM_AND_MAX) {
    store(out, sum * scaleSum);
    store(out + cSize, maxValue);
  } else {
    // One divisor serves every channel of batch entry n, so maskSum needs one float per entry and
    // not one per channel.
    float div = maskSum[n];
    float mean = sum / div;
    // For a mask sum of 361, r is 19 - 14 = 5: the second feature is then 0.5 * mean and the value
    // head's third is mean * (0.25 - 0.1) = 0.15 * mean. At 196, r is 0 and these become 0 and
    // -0.1 * mean.
    float r = std::sqrt(div) - 14.0f;
    store(out, mean);
    // The brackets fix the order of the two products. Float multiplication is not associative, so
    // regrouping them could change the last bit.
    store(out + cSize, (mean * r) * 0.1f);
    // The value head's branch uses fma, which rounds the product and the subtraction together;
    // writing them as two operations could give another last bit.
    if(kind == PoolKind::GPOOL)
      store(out + 2 * cSize, maxValue);
    else
      store(out + 2 * cSize, mean * std::fma(r * r, 0.01f, -0.1f));
  }
}

// Partial sums and maxima of a row of elements, in float. The maximum is the device's fmaxf where the running
// maximum starts at 0 and so is never NaN: a NaN value leaves it.
inline void accumulate(float* sums, float* maxs, const float* x, int64_t count) {
  CpuLayer::addInPlace(sums, x, count);
  if(maxs != nullptr) CpuLayer::accumulateMax(maxs, x, count);
}
inline void poolPlanes(const float* in, int64_t planes, int64_t xySize, int xThreads, float* sums,
                       float* maxs) {
  CpuLayer::poolPlanes(in, planes, xySize, xThreads, sums, maxs);
}
// Halves are handed on as their raw 16-bit patterns; the cast converts nothing, and sums and
// maxima stay in float.
inline void poolPlanes(const half* in, int64_t planes, int64_t xySize, int xThreads, float* sums,
                       float* maxs) {
  CpuLayer::poolPlanes(reinterpret_cast<const uint16_t*>(in), planes, xySize, xThreads, sums, maxs);
}
inline void accumulate(float* sums, float* maxs, const half* x, int64_t count) {
  const uint16_t* bits = reinterpret_cast<const uint16_t*>(x);
  CpuLayer::accumulateSum(sums, bits, count);
  if(maxs != nullptr) CpuLayer::accumulateMax(maxs, bits, count);
}

// Halves count partial sums (and maxima) of width floats each, side by side, into the first, as the block
// does: at each step the first half of the entries takes in the second half, entry by entry.
inline void reduceHalving(float* sums, float* maxs, int count, int64_t width) {
  // The count has to be a power of two. With 8 entries the steps are 4, 2 and 1 and entry 0 ends
  // with all eight; with 6 the steps would be 3 and 1, and entry 2 would be lost. The shapes give
  // powers of two. Entries past the first are left holding partial results.
  for(int step = count / 2; step > 0; step >>= 1) {
    CpuLayer::addInPlace(sums, sums + step * width, step * width);
    if(maxs != nullptr) CpuLayer::accumulateMax(maxs, maxs + step * width, step * width);
  }
}

// In NCHW each channel of a batch entry is one contiguous plane of xySize values, so n and c are
// folded into a single plane index and the work is split over planes.
template <PoolKind KIND, typename T>
void poolNCHW(const char* name, const T* in, T* out, int nSize, int cSize, int xySize, float scaleSum,
              const float* maskSum) {
  LaunchShape shape = CudaLaunchShapes::poolNCHW(name, nSize, cSize, xySize, keepsMax(KIND));
  // The size tests in the shape function have already thrown by now if they fail. A rejected
  // launch returns here with out untouched, so nothing may be written earlier.
  if(!cpuKernelLaunch(shape, out)) return;
  // The thread count sets how the additions are grouped, and so the rounding. It has to come from
  // the launch shape: 361 points give 256 threads.
  const int xThreads = shape.blockX;
  // Widened before multiplying, since nSize * cSize may not fit an int.
  const int64_t channels = (int64_t)nSize * cSize;
  CpuLayer::forRanges(channels, (double)channels * xySize, [&](int64_t begin, int64_t end) {
    // A few planes at a time, so that their sums stay in the cache for the outputs.
    constexpr int64_t GROUP = 64;
    // Neither array is cleared here, so poolPlanes has to set the first count entries and not add
    // to them.
    float sums[GROUP];
    float maxs[GROUP];
    for(int64_t first = begin; first < end; first += GROUP) {
      // The last group of a range may be shorter than GROUP.
      const int64_t count = std::min(GROUP, end - first);
      poolPlanes(in + first * xySize, count, xySize, xThreads, sums, keepsMax(KIND) ? maxs : nullptr);
      for(int64_t j = 0; j < count; j++) {
        // With 256 channels, plane 300 is entry 1, channel 44. For SUM_AND_MAX its sum goes to
        // out[1 * 2 * 256 + 44] = out[556] and its maximum to out[812].
        const int64_t n = (first + j) / cSize, c = (first + j) % cSize;
        writePooled(KIND, out + n * featuresOf(KIND) * cSize + c, cSize, sums[j],
                    keepsMax(KIND) ? maxs[j] : 0.0f, scaleSum, maskSum, n);
      }
    }
  });
}

// In NHWC the channels of a point lie side by side, so whole rows of cSize values are added at
// once and the work is split over batch entries.
template <PoolKind KIND, typename T>
void poolNHWC(const char* name, const T* in, T* out, int nSize, int xySize, int cSize, float scaleSum,
              const float* maskSum) {
  LaunchShape shape = CudaLaunchShapes::poolNHWC(name, nSize, xySize, cSize, keepsMax(KIND));
  if(!cpuKernelLaunch(shape, out)) return;
  // For 256 channels the block is 64 by 8, so there are 8 shares and points 0, 8, 16 and so on go
  // to share 0.
  const int yThreads = shape.blockY;
  CpuLayer::forRanges(nSize, (double)nSize * xySize * cSize, [&](int64_t begin, int64_t end) {
    // Partial sums of every channel for each of the yThreads point shares.
    std::vector<float> sums((size_t)yThreads * cSize);
    std::vector<float> maxs(keepsMax(KIND) ? sums.size() : 0);
    for(int64_t n = begin; n < end; n++) {
      // The vectors are reused for each entry, and reduceHalving leaves partial results in them,
      // so both are cleared every time. Starting maxima at 0 also means that a channel with only
      // negative values reports 0.
      std::fill(sums.begin(), sums.end(), 0.0f);
      std::fill(maxs.begin(), maxs.end(), 0.0f);
      for(int64_t i = 0; i < xySize; i++) {
        const int64_t share = (i % yThreads) * cSize;
        accumulate(sums.data() + share, keepsMax(KIND) ? maxs.data() + share : nullptr,
                   in + (n * xySize + i) * cSize, cSize);
      }
      // After this only the first cSize sums and maxima are complete, and those are the ones
      // written out.
      reduceHalving(sums.data(), keepsMax(KIND) ? maxs.data() : nullptr, yThreads, cSize);
      T* o = out + n * featuresOf(KIND) * cSize;
      for(int64_t c = 0; c < cSize; c++)
        writePooled(KIND, o + c, cSize, sums[c], keepsMax(KIND) ? maxs[c] : 0.0f, scaleSum, maskSum, n);
    }
  });
}

}  // namespace

// The wrappers only choose the kind and pass their own name, which prefixes the size-test
// messages. Sum kinds pass a null maskSum, as writePooled does not read it for them.
void customCudaPoolRowsSumNCHW(const float* in, float* out, int nSize, int cSize, int xySize,
                               float scaleSum) {
  poolNCHW<PoolKind::SUM>("customCudaPoolRowsSumNCHW", in, out, nSize, cSize, xySize, scaleSum, nullptr);
}
// The NHWC forms take xySize before cSize, the reverse of the NCHW forms. Both are ints, so
// swapped arguments would still compile.
void customCudaPoolRowsSumNHWC(const float* in, float* out, int nSize, int xySize, int cSize,
                               float scaleSum) {
  poolNHWC<PoolKind::SUM>("customCudaPoolRowsSumNHWC", in, out, nSize, xySize, cSize, scaleSum, nullptr);
}
void customCudaPoolRowsSumAndMaxPositiveNCHW(const float* in, float* out, int nSize, int cSize, int xySize,
                                             float scaleSum) {
  poolNCHW<PoolKind::SUM_AND_MAX>("customCudaPoolRowsSumAndMaxPositiveNCHW", in, out, nSize, cSize, xySize,
                                  scaleSum, nullptr);
}
void customCudaPoolRowsSumAndMaxPositiveNCHW(const half* in, half* out, int nSize, int cSize, int xySize,
                                             float scaleSum) {
  poolNCHW<PoolKind::SUM_AND_MAX>("customCudaPoolRowsSumAndMaxPositiveNCHW", in, out, nSize, cSize, xySize,
                                  scaleSum, nullptr);
}
void customCudaPoolRowsSumAndMaxPositiveNHWC(const float* in, float* out, int nSize, int xySize, int cSize,
                                             float scaleSum) {
  poolNHWC<PoolKind::SUM_AND_MAX>("customCudaPoolRowsSumAndMaxPositiveNHWC", in, out, nSize, xySize, cSize,
                                  scaleSum, nullptr);
}
void customCudaPoolRowsSumAndMaxPositiveNHWC(const half* in, half* out, int nSize, int xySize, int cSize,
                                             float scaleSum) {
  poolNHWC<PoolKind::SUM_AND_MAX>("customCudaPoolRowsSumAndMaxPositiveNHWC", in, out, nSize, xySize, cSize,
                                  scaleSum, nullptr);
}
// The 1.0f stands in the scaleSum place, which GPOOL and VALUE_HEAD do not use; they divide by
// maskSum instead.
void customCudaPoolRowsGPoolNCHW(const float* in, float* out, int nSize, int cSize, int xySize,
                                 const float* maskSum) {
  poolNCHW<PoolKind::GPOOL>("customCudaPoolRowsGPoolNCHW", in, out, nSize, cSize, xySize, 1.0f, maskSum);
}
void customCudaPoolRowsGPoolNCHW(const half* in, half* out, int nSize, int cSize, int xySize,
                                 const float* maskSum) {
  poolNCHW<PoolKind::GPOOL>("customCudaPoolRowsGPoolNCHW", in, out, nSize, cSize, xySize, 1.0f, maskSum);
}
void customCudaPoolRowsGPoolNHWC(const float* in, float* out, int nSize, int xySize, int cSize,
                                 const float* maskSum) {
  poolNHWC<PoolKind::GPOOL>("customCudaPoolRowsGPoolNHWC", in, out, nSize, xySize, cSize, 1.0f, maskSum);
}
void customCudaPoolRowsGPoolNHWC(const half* in, half* out, int nSize, int xySize, int cSize,
                                 const float* maskSum) {
  poolNHWC<PoolKind::GPOOL>("customCudaPoolRowsGPoolNHWC", in, out, nSize, xySize, cSize, 1.0f, maskSum);
}
void customCudaValueHeadPoolNCHW(const float* in, float* out, int nSize, int cSize, int xySize,
                                 const float* maskSum) {
  poolNCHW<PoolKind::VALUE_HEAD>("customCudaValueHeadPoolNCHW", in, out, nSize, cSize, xySize, 1.0f, maskSum);
}
void customCudaValueHeadPoolNHWC(const float* in, float* out, int nSize, int xySize, int cSize,
                                 const float* maskSum) {
  poolNHWC<PoolKind::VALUE_HEAD>("customCudaValueHeadPoolNHWC", in, out, nSize, xySize, cSize, 1.0f, maskSum);
}
