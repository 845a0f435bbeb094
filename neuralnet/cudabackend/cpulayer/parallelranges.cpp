// Teams for the element-wise kernels.
#include <algorithm>

#include "neuralnet/cudabackend/cpulayer/dnnlengine.h"
#include "neuralnet/cudabackend/cpulayer/simdkernels.h"
#include "neuralnet/cudabackend/cpulayer/workteam.h"

namespace CpuLayer {

// The cap at count keeps the team no larger than the number of indices.
void forRanges(int64_t count, double elements, const std::function<void(int64_t, int64_t)>& body) {
  if(count <= 0) return;
  const int threads =
      static_cast<int>(std::min<int64_t>(threadsForTeamWork(elements * OPERATIONS_PER_ELEMENT_STREAMED), count));
  if(threads <= 1) {
    body(0, count);
    return;
  }
  // One member's end is the next one's start: count 10 with a team of 3 gives the bounds 0, 3, 6,
  // 10.
  runTeam(threads, [&](int member, int team) { body(count * member / team, count * (member + 1) / team); });
}

}  // namespace CpuLayer
