#ifndef NEURALNET_CUDABACKEND_CPULAYER_CUDNNCONTEXT_H_
#define NEURALNET_CUDABACKEND_CPULAYER_CUDNNCONTEXT_H_

// What a cuDNN handle owns in the CPU layer: its slot in the thread policy (dnnlengine.h), the prepared
// convolutions of every shape it has run or been asked about with the scratch memory they share, and the
// Winograd convolution with its transformed filters. Each handle is meant for one thread at a time; the
// mutex only keeps a handle that is shared by mistake from corrupting itself.

#include <cudnn.h>

#include <memory>
#include <mutex>

namespace CpuLayer {
class ConvolutionCache;
class WinogradConvolution;
}  // namespace CpuLayer

struct cudnnContext {
  cudnnContext();
  ~cudnnContext();
  cudnnContext(const cudnnContext&) = delete;
  cudnnContext& operator=(const cudnnContext&) = delete;

  std::mutex mutex;
  const int slot;
  std::unique_ptr<CpuLayer::ConvolutionCache> convolutions;
  std::unique_ptr<CpuLayer::WinogradConvolution> winograd;
};

#endif  // NEURALNET_CUDABACKEND_CPULAYER_CUDNNCONTEXT_H_
