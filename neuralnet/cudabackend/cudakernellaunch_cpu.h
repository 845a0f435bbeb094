#ifndef NEURALNET_CUDABACKEND_CUDAKERNELLAUNCH_CPU_H_
#define NEURALNET_CUDABACKEND_CUDAKERNELLAUNCH_CPU_H_

#include "neuralnet/cudabackend/cpulayer/cpulayer.h"
#include "neuralnet/cudabackend/cudalaunchshapes.h"
#include "neuralnet/cudabackend/launchlimits.h"

// The launch step of a kernel's CPU form: a shape that the runtime would reject sets the last error and
// returns false, and the caller then computes nothing, as the rejected kernel would not have run. An
// accepted launch notes the write to the kernel's output.
inline bool cpuKernelLaunch(const LaunchShape& shape, const void* output) {
  if(!LaunchLimits::checkLaunch(shape.grid(), shape.block(), shape.sharedBytes + shape.staticSharedBytes))
    return false;
  CpuLayer::noteDeviceWrite(output);
  return true;
}

#endif  // NEURALNET_CUDABACKEND_CUDAKERNELLAUNCH_CPU_H_
