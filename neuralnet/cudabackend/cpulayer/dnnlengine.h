#ifndef NEURALNET_CUDABACKEND_CPULAYER_DNNLENGINE_H_
#define NEURALNET_CUDABACKEND_CPULAYER_DNNLENGINE_H_

// The CPU layer's oneDNN engine. The thread policy it runs by is declared in cpulayer.h.

#include <mutex>
#include <oneapi/dnnl/dnnl.hpp>

#include "neuralnet/cudabackend/cpulayer/cpulayer.h"

namespace CpuLayer {

// The one oneDNN CPU engine of the process; engines may be shared between threads.
const dnnl::engine& cpuEngine();

// Held while oneDNN primitives are created. Creation goes through oneDNN's process-wide primitive cache,
// whose internal synchronisation a race detector cannot see; creating one shape at a time costs nothing
// after the first call of each shape and keeps ThreadSanitizer runs free of false reports.
std::mutex& primitiveCreationMutex();

// Runs oneDNN on the given number of threads within a scope, and restores the calling thread's setting.
class ScopedThreads {
 public:
  explicit ScopedThreads(int threads);
  ~ScopedThreads();
  ScopedThreads(const ScopedThreads&) = delete;
  ScopedThreads& operator=(const ScopedThreads&) = delete;

 private:
  int previous;
};

}  // namespace CpuLayer

#endif  // NEURALNET_CUDABACKEND_CPULAYER_DNNLENGINE_H_
