#ifndef NEURALNET_CUDABACKEND_CPULAYER_WINOGRAD_H_
#define NEURALNET_CUDABACKEND_CPULAYER_WINOGRAD_H_

// The Winograd F(4x4,3x3) convolution of the CPU layer: 3x3, stride 1, padding 1, undilated
// cross-correlations in float or half (computed in float), reading and writing either layout directly.
// It does about a quarter of the direct convolution's multiplications, at the price of filters
// transformed into 36 points (four times the memory of the filter) and a rounding error that grows
// with the transforms' coefficients rather than staying that of a plain sum.

#include <cudnn.h>

#include <cstdint>
#include <map>
#include <memory>
#include <tuple>

#include "neuralnet/cudabackend/cpulayer/convolutioncache.h"
#include "neuralnet/cudabackend/cpulayer/winogradplan.h"

namespace CpuLayer {

// Whether the descriptors (already validated against each other) describe a convolution it can run.
bool winogradSupports(const ConvolutionShape& shape);
// Whether it is expected to be faster than the direct convolution here, from measurements on this
// layer: the algorithm query ranks it first exactly then.
bool winogradPreferred(const ConvolutionShape& shape);

// The vector code in use: the widest that the processor has, unless a test asks for a narrower one.
enum class WinogradIsa { SCALAR, AVX2, AVX512 };
bool winogradIsaAvailable(WinogradIsa isa);
// For tests: runs every later Winograd call with the given code (which must be available).
void setWinogradIsa(WinogradIsa isa);
WinogradIsa defaultWinogradIsa();

// For tests: the filter transforms that the handles share, one for each filter content in use.
size_t numSharedWinogradFilters();

class WinogradConvolution {
 public:
  WinogradConvolution();
  ~WinogradConvolution();
  WinogradConvolution(const WinogradConvolution&) = delete;
  WinogradConvolution& operator=(const WinogradConvolution&) = delete;

  // y = alpha * conv(x, w) + beta * y for a shape that winogradSupports; x may overlap y. Needs no
  // workspace: its buffers are its own, the transformed inputs and channel sums of up to 12 MB of tiles
  // (1.4 MB per 19x19 row at 192 channels) beside the transformed filters, and a copy of an input that
  // overlaps the output when the batch takes several chunks of tiles.
  cudnnStatus_t run(const ConvolutionShape& shape, float alpha, const void* x, const void* w, float beta,
                    void* y);

  size_t numCachedFilters() const { return filters.size(); }
  // For tests: the transformed filter kept for the filter memory at w, or null.
  const float* transformFor(const void* w) const;

 private:
  struct TransformedFilter;
  const float* transformedFilter(const cudnnFilterStruct& desc, const void* w, int threads);
  // The plan of a convolution of totalTiles tiles over a team of threads, made at its first call.
  const Winograd::Plan& planFor(int64_t totalTiles, int cPad, int kPad, int threads);

  using PlanKey = std::tuple<int64_t, int, int, int>;
  std::map<PlanKey, Winograd::Plan> plans;
  std::map<const void*, std::unique_ptr<TransformedFilter>> filters;
  AlignedBuffer tiles, products, inputCopy;
};

}  // namespace CpuLayer

#endif  // NEURALNET_CUDABACKEND_CPULAYER_WINOGRAD_H_
