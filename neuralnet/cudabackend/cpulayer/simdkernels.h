#ifndef NEURALNET_CUDABACKEND_CPULAYER_SIMDKERNELS_H_
#define NEURALNET_CUDABACKEND_CPULAYER_SIMDKERNELS_H_

// Element-wise rows of the kernel twins and of the activation, in AVX2 and AVX-512 forms chosen by the
// processor at run time (the build targets no particular processor) and a scalar form for the others. Every
// form gives the same bits: float rows use the same single roundings, and half rows compute in float only
// where that rounds exactly as the half arithmetic does (sums and products of two halves through float,
// the fused multiply-add through a round-to-odd float). Halves are passed as their 16-bit encodings.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace CpuLayer {

enum class SimdLevel { SCALAR = 0, AVX2 = 1, AVX512 = 2 };

// The widest form this processor runs: AVX2 needs AVX2, FMA and F16C; AVX512 adds AVX-512 F, BW and VL.
SimdLevel supportedSimdLevel();
// The form in use: the supported one unless lowered by limitSimdLevel.
SimdLevel simdLevel();
// Uses at most this form from now on (never more than the supported one), so that tests reach every form.
void limitSimdLevel(SimdLevel level);

// out = fma(in, scale, bias), then the ReLU if relu, then times the mask (if not null); mask per element.
void scaleBiasRow(const float* in, float* out, int64_t count, float scale, float bias, const float* mask,
                  bool relu);
// The half form: fused multiply-add and mask product rounded to half, then the ReLU.
void scaleBiasRow(const uint16_t* in, uint16_t* out, int64_t count, uint16_t scale, uint16_t bias,
                  const uint16_t* mask, bool relu);
// The same over points of cSize channels (NHWC), with per-channel scale and bias and a mask per point.
void scaleBiasPoints(const float* in, float* out, int64_t points, int64_t cSize, const float* scale,
                     const float* bias, const float* mask, bool relu);
void scaleBiasPoints(const uint16_t* in, uint16_t* out, int64_t points, int64_t cSize, const uint16_t* scale,
                     const uint16_t* bias, const uint16_t* mask, bool relu);

// buf[i] += bias[i], and buf[i] += bias.
void addInPlace(float* buf, const float* bias, int64_t count);
void addInPlace(uint16_t* buf, const uint16_t* bias, int64_t count);
void addInPlace(float* buf, float bias, int64_t count);
void addInPlace(uint16_t* buf, uint16_t bias, int64_t count);

// y = alpha * relu(x) (+ beta * y when beta is not 0), in float; a NaN stays NaN if propagateNan, else
// gives 0. Half tensors are converted to float and the result rounded once.
void reluRow(const float* x, float* y, int64_t count, float alpha, float beta, bool propagateNan);
void reluRow(const uint16_t* x, uint16_t* y, int64_t count, float alpha, float beta, bool propagateNan);

// Pooling partial sums in float: sums[i] += x[i]; maxs[i] = x[i] > maxs[i] ? x[i] : maxs[i] (a NaN x leaves
// the maximum). The float sum is addInPlace.
void accumulateSum(float* sums, const uint16_t* x, int64_t count);
void accumulateMax(float* maxs, const float* x, int64_t count);
void accumulateMax(float* maxs, const uint16_t* x, int64_t count);

// The NCHW pooling of planes of xySize points: for each plane, the partial sums (and maxima, when maxOut is
// not null) of a block of xThreads threads, a power of two up to 512, each taking the points t,
// t + xThreads, ... in order, combined by the block's halving steps; the plane's sum and maximum go to
// sumOut[p] and maxOut[p].
void poolPlanes(const float* in, int64_t planes, int64_t xySize, int xThreads, float* sumOut, float* maxOut);
void poolPlanes(const uint16_t* in, int64_t planes, int64_t xySize, int xThreads, float* sumOut,
                float* maxOut);

// Calls body on contiguous parts [begin, end) of [0, count), on a team sized by threadsForTeamWork for
// elements streamed through memory, or once on the calling thread when one thread is enough, as it is for
// all but the largest batches: these rows move data at close to the memory's speed, and waking a team
// costs more than a small tensor takes.
void forRanges(int64_t count, double elements, const std::function<void(int64_t, int64_t)>& body);

}  // namespace CpuLayer

#endif  // NEURALNET_CUDABACKEND_CPULAYER_SIMDKERNELS_H_
