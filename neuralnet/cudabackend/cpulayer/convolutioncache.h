#ifndef NEURALNET_CUDABACKEND_CPULAYER_CONVOLUTIONCACHE_H_
#define NEURALNET_CUDABACKEND_CPULAYER_CONVOLUTIONCACHE_H_

// The oneDNN convolutions of one cuDNN handle, prepared once per shape, layouts, element type and scalars
// and reused by every later call. oneDNN runs them on channel-last float tensors; inputs and outputs in
// another layout or in half precision pass through reorders into the handle's scratch memory, and tensors
// that are already channel-last floats are used in place.

#include <cudnn.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

#include "neuralnet/cudabackend/cpulayer/cudnndescriptors.h"

namespace CpuLayer {

struct ConvolutionShape {
  const cudnnTensorStruct* x;
  const cudnnFilterStruct* w;
  const cudnnConvolutionStruct* conv;
  const cudnnTensorStruct* y;
};

struct PreparedConvolution;

class AlignedBuffer {
 public:
  AlignedBuffer() = default;
  ~AlignedBuffer();
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;
  // Grows the buffer to at least bytes (contents are lost when it grows) and returns it.
  void* ensure(size_t bytes);

 private:
  void* data = nullptr;
  size_t size = 0;
};

class ConvolutionCache {
 public:
  ConvolutionCache();
  ~ConvolutionCache();
  ConvolutionCache(const ConvolutionCache&) = delete;
  ConvolutionCache& operator=(const ConvolutionCache&) = delete;

  // y = alpha * conv(x, w) + beta * y. The shape has been validated by the caller.
  cudnnStatus_t run(const ConvolutionShape& shape, float alpha, const void* x, const void* w, float beta,
                    void* y);

  size_t numPrepared() const { return prepared.size(); }

 private:
  using Key = std::array<int64_t, 25>;
  PreparedConvolution& prepare(const ConvolutionShape& shape, float alpha, float beta, int threads);

  std::map<Key, std::unique_ptr<PreparedConvolution>> prepared;
  AlignedBuffer srcScratch, dstScratch, convScratch;
};

}  // namespace CpuLayer

#endif  // NEURALNET_CUDABACKEND_CPULAYER_CONVOLUTIONCACHE_H_
