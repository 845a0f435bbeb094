#include "neuralnet/cudabackend/cpulayer/dnnlengine.h"

#include <omp.h>

#include <algorithm>

namespace CpuLayer {

namespace {
constexpr double FLOPS_PER_THREAD = 4e6;
}

const dnnl::engine& cpuEngine() {
  static const dnnl::engine* engine = new dnnl::engine(dnnl::engine::kind::cpu, 0);
  return *engine;
}

std::mutex& primitiveCreationMutex() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}

int threadsForWork(double flops) {
  const int maxThreads = std::max(1, omp_get_max_threads());
  const double wanted = flops / FLOPS_PER_THREAD;
  if(wanted <= 1.0) return 1;
  return wanted >= maxThreads ? maxThreads : static_cast<int>(wanted);
}

ScopedThreads::ScopedThreads(int threads) : previous(omp_get_max_threads()) { omp_set_num_threads(threads); }
ScopedThreads::~ScopedThreads() { omp_set_num_threads(previous); }

}  // namespace CpuLayer
