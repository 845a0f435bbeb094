#include "neuralnet/cudabackend/cpulayer/dnnlengine.h"

namespace CpuLayer {

const dnnl::engine& cpuEngine() {
  static const dnnl::engine* engine = new dnnl::engine(dnnl::engine::kind::cpu, 0);
  return *engine;
}

}  // namespace CpuLayer
