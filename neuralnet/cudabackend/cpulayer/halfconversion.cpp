/*
 * Converts arrays between half bit patterns and floats, one element at a time, through the scalar
 * CpuLayerHalf routines.
 */
#include "neuralnet/cudabackend/cpulayer/halfconversion.h"

#include <cuda_fp16.h>

namespace CpuLayer {

void halfToFloat(const uint16_t* in, float* out, size_t count) {
  for(size_t i = 0; i < count; i++)
    out[i] = CpuLayerHalf::halfBitsToFloat(in[i]);
}

void floatToHalf(const float* in, uint16_t* out, size_t count) {
  for(size_t i = 0; i < count; i++)
    out[i] = CpuLayerHalf::floatToHalfBits(in[i]);
}

}  // namespace CpuLayer
