#ifndef NEURALNET_CUDABACKEND_CPULAYER_DNNLENGINE_H_
#define NEURALNET_CUDABACKEND_CPULAYER_DNNLENGINE_H_

#include <oneapi/dnnl/dnnl.hpp>

namespace CpuLayer {

// The one oneDNN CPU engine of the process; engines may be shared between threads.
const dnnl::engine& cpuEngine();

}  // namespace CpuLayer

#endif  // NEURALNET_CUDABACKEND_CPULAYER_DNNLENGINE_H_
