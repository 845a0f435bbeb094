#ifndef NEURALNET_CUDABACKEND_CPULAYER_CONVOLUTIONCACHE_H_
#define NEURALNET_CUDABACKEND_CPULAYER_CONVOLUTIONCACHE_H_

// The oneDNN convolutions of one cuDNN handle, prepared once per shape, layouts, element type, scalars and
// team size and reused by every later call. oneDNN computes them in float on channel-last tensors: inputs
// and outputs in another layout pass through reorders into the handle's scratch memory, half tensors are
// converted to float there (oneDNN's own half conversions are far slower than the convolution), and
// tensors that are already channel-last floats are used in place. Filters are kept in the primitive's
// layout per weights pointer and reordered again only when the allocation holding them has been written
// since (its device write generation), so a call never compares weights.

#include <cudnn.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "neuralnet/cudabackend/cpulayer/cudnndescriptors.h"

namespace CpuLayer {

struct ConvolutionShape {
  const cudnnTensorStruct* x;
  const cudnnFilterStruct* w;
  const cudnnConvolutionStruct* conv;
  const cudnnTensorStruct* y;
};

struct PreparedConvolution;
struct ReorderedFilters;
struct FilterLayout;

class AlignedBuffer {
 public:
  AlignedBuffer() = default;
  ~AlignedBuffer();
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;
  // Grows the buffer to at least bytes (contents are lost when it grows) and returns it.
  void* ensure(size_t bytes);
  void* get() const { return data; }

 private:
  void* data = nullptr;
  size_t size = 0;
};

class ConvolutionCache {
 public:
  // handleSlot: the owning handle's slot in the thread policy (dnnlengine.h), which sizes its teams.
  explicit ConvolutionCache(int handleSlot);
  ~ConvolutionCache();
  ConvolutionCache(const ConvolutionCache&) = delete;
  ConvolutionCache& operator=(const ConvolutionCache&) = delete;

  // y = alpha * conv(x, w) + beta * y. The shape has been validated by the caller.
  cudnnStatus_t run(const ConvolutionShape& shape, float alpha, const void* x, const void* w, float beta,
                    void* y);

  // Prepares what run needs for this shape with alpha 1 and beta 0 or 1, the scalars of a network, and
  // grows the scratch memory for it, so that the calls of a forward pass create nothing. Failures are
  // left for run to report.
  void prepareAhead(const ConvolutionShape& shape);

  size_t numPrepared() const { return prepared.size(); }
  // How many times a filter has been brought into a primitive's layout.
  uint64_t numFilterReorders() const { return filterReorders; }

 private:
  using Key = std::array<int64_t, 27>;
  PreparedConvolution& prepare(const ConvolutionShape& shape, float alpha, float sumScale, int threads);
  int filterLayoutOf(const PreparedConvolution& p);
  const void* filterFor(PreparedConvolution& p, const void* w);
  void growScratch(const PreparedConvolution& p);

  const int slot;
  std::map<Key, std::unique_ptr<PreparedConvolution>> prepared;
  // Distinct (caller's filter layout, primitive's filter layout) pairs; filters are cached per pair.
  std::vector<std::unique_ptr<FilterLayout>> filterLayouts;
  std::map<std::pair<const void*, int>, std::unique_ptr<ReorderedFilters>> filters;
  uint64_t filterReorders = 0;
  AlignedBuffer srcConvert, srcScratch, dstConvert, dstScratch, convScratch;
};

}  // namespace CpuLayer

#endif  // NEURALNET_CUDABACKEND_CPULAYER_CONVOLUTIONCACHE_H_
