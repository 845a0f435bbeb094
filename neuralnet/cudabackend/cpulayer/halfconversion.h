#ifndef NEURALNET_CUDABACKEND_CPULAYER_HALFCONVERSION_H_
#define NEURALNET_CUDABACKEND_CPULAYER_HALFCONVERSION_H_

// Whole-array conversions between half and float for the CPU layer, rounding as the half type does
// (nearest, ties to even). Used wherever a tensor changes precision, so that half precision costs no more
// than a pass over the data.

#include <cstddef>
#include <cstdint>

namespace CpuLayer {

// The half NaN that every conversion to half gives, whatever the sign and payload of the NaN converted
// (which F16C keeps): vector code puts CANONICAL_NAN_FLOAT, which F16C turns into it, in place of every NaN
// before converting.
constexpr uint16_t CANONICAL_HALF_NAN = 0x7fff;
constexpr int CANONICAL_NAN_FLOAT = 0x7fffe000;

void halfToFloat(const uint16_t* in, float* out, size_t count);
void floatToHalf(const float* in, uint16_t* out, size_t count);

}  // namespace CpuLayer

#endif  // NEURALNET_CUDABACKEND_CPULAYER_HALFCONVERSION_H_
