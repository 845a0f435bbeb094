#ifndef TESTS_SUPPORT_EXACTHALF_H_
#define TESTS_SUPPORT_EXACTHALF_H_

// Rounding to IEEE half from exact values, independent of any half type or instruction: the reference of
// the half conversions and arithmetic under test. Halves are their 16-bit encodings.

#include <cstdint>

namespace ExactHalf {

using Int128 = __int128;

// Every finite half is an integer number of 2^-24; the exact reference works on integers in units of
// 2^-48, where sums and products of halves (and floats of moderate size) are exact.
int64_t halfUnits24(uint16_t bits);
// 2^-24 in units of 2^-48.
constexpr Int128 UNIT24 = Int128(1) << 24;

bool isFiniteHalf(uint16_t bits);
// Rounds value * 2^-48 to the nearest half, ties to the even encoding.
uint16_t roundExactToHalf(Int128 value);
// The nearest half to a float, ties to even; NaN gives 0x7fff.
uint16_t expectedFromFloat(float f);
// The value of a half that is not NaN.
double halfValue(uint16_t bits);

}  // namespace ExactHalf

#endif  // TESTS_SUPPORT_EXACTHALF_H_
