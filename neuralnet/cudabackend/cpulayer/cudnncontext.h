#ifndef NEURALNET_CUDABACKEND_CPULAYER_CUDNNCONTEXT_H_
#define NEURALNET_CUDABACKEND_CPULAYER_CUDNNCONTEXT_H_

// What a cuDNN handle owns in the CPU layer: its slot in the thread policy (dnnlengine.h), the prepared
// convolutions of every shape it has run or been asked about, and the scratch memory they share. Each
// handle is meant for one thread at a time; the mutex only keeps a handle that is shared by mistake from
// corrupting itself.

#include <cudnn.h>

#include <memory>
#include <mutex>

namespace CpuLayer {
class ConvolutionCache;
}

struct cudnnContext {
  cudnnContext();
  ~cudnnContext();
  cudnnContext(const cudnnContext&) = delete;
  cudnnContext& operator=(const cudnnContext&) = delete;

  std::mutex mutex;
  const int slot;
  std::unique_ptr<CpuLayer::ConvolutionCache> convolutions;
};

#endif  // NEURALNET_CUDABACKEND_CPULAYER_CUDNNCONTEXT_H_
