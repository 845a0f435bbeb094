#ifndef NEURALNET_CUDABACKEND_CPULAYER_CUDNNCONTEXT_H_
#define NEURALNET_CUDABACKEND_CPULAYER_CUDNNCONTEXT_H_

// What a cuDNN handle owns in the CPU layer: the prepared convolutions of every shape it has run, and the
// scratch memory they share. Each handle is meant for one thread at a time; the mutex only keeps a
// handle that is shared by mistake from corrupting itself.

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
  std::unique_ptr<CpuLayer::ConvolutionCache> convolutions;
};

#endif  // NEURALNET_CUDABACKEND_CPULAYER_CUDNNCONTEXT_H_
