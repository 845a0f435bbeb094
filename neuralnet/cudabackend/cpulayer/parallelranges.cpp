// The one source compiled with OpenMP besides oneDNN's library: teams for the element-wise kernels.
#include <omp.h>

#include <algorithm>

#include "neuralnet/cudabackend/cpulayer/dnnlengine.h"
#include "neuralnet/cudabackend/cpulayer/simdkernels.h"

namespace CpuLayer {

void forRanges(int64_t count, double elements, const std::function<void(int64_t, int64_t)>& body) {
  if(count <= 0) return;
  const int threads =
      static_cast<int>(std::min<int64_t>(threadsForWork(elements * OPERATIONS_PER_ELEMENT_STREAMED), count));
  if(threads <= 1) {
    body(0, count);
    return;
  }
#pragma omp parallel num_threads(threads)
  {
    const int64_t team = omp_get_num_threads(), t = omp_get_thread_num();
    body(count * t / team, count * (t + 1) / team);
  }
}

}  // namespace CpuLayer
