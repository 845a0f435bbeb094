/*
 * Works out in integer arithmetic which half-precision bit pattern a value rounds to. A float is
 * scaled to a whole number of 2^-48 units, then roundExactToHalf finds its neighbours in a table
 * of halves and takes the nearer. The table is built on first use from halfUnits24.
 */
#include "tests/support/exacthalf.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace ExactHalf {

namespace {

// The non-negative halves in units of 2^-48, and 2^16 standing for the step past the largest one, where
// rounding reaches infinity.
const std::vector<Int128>& positiveHalfTable() {
  static const std::vector<Int128> table = [] {
    std::vector<Int128> t;
    for(uint32_t b = 0; b < 0x7c00; b++)
      t.push_back(Int128(halfUnits24(static_cast<uint16_t>(b))) << 24);
    t.push_back(Int128(65536) << 48);
    return t;
  }();
  return table;
}

}  // namespace

int64_t halfUnits24(uint16_t bits) {
  const int e = (bits >> 10) & 0x1f, m = bits & 0x3ff;
  // A normal half has an implied leading bit: 0x3c00 gives e = 15 and m = 0, so 1024 << 14 = 2^24
  // units, which is 1.0.
  const int64_t mag = e == 0 ? m : (int64_t(1024 + m) << (e - 1));
  return (bits & 0x8000) ? -mag : mag;
}

bool isFiniteHalf(uint16_t bits) { return ((bits >> 10) & 0x1f) != 0x1f; }

uint16_t roundExactToHalf(Int128 value) {
  const uint16_t sign = value < 0 ? 0x8000 : 0;
  const Int128 mag = value < 0 ? -value : value;
  const std::vector<Int128>& t = positiveHalfTable();
  if(mag >= t.back()) return sign | 0x7c00;
  // The table is in bit-pattern order, so an index is also the pattern.
  size_t i = std::upper_bound(t.begin(), t.end(), mag) - t.begin() - 1;
  if(t[i] != mag) {
    const Int128 below = mag - t[i], above = t[i + 1] - mag;
    // Ties go to the even pattern: 65520 lies midway between 65504 (0x7bff) and 65536, so the odd
    // 0x7bff steps up to 0x7c00, infinity.
    if(above < below || (above == below && (i & 1))) i++;
  }
  return static_cast<uint16_t>(sign | i);
}

uint16_t expectedFromFloat(float f) {
  if(std::isnan(f)) return 0x7fff;
  const uint16_t sign = std::signbit(f) ? 0x8000 : 0;
  const float a = std::fabs(f);
  if(a >= 65536.0f) return sign | 0x7c00;
  // This also keeps the shift below from going negative: at 2^-25, e is -24 and shift is 0.
  if(a < std::ldexp(1.0f, -25))  // below half of the smallest subnormal
    return sign;
  int e;
  const float frac = std::frexp(a, &e);  // a = frac * 2^e, frac in [0.5, 1)
  const int64_t mant = static_cast<int64_t>(std::ldexp(frac, 24));
  const int shift = e - 24 + 48;  // a = mant * 2^(e-24), in units of 2^-48
  const Int128 units = Int128(mant) << shift;
  const uint16_t r = roundExactToHalf(units);
  return static_cast<uint16_t>(sign | r);
}

double halfValue(uint16_t bits) {
  const double mag = isFiniteHalf(bits) ? std::ldexp(static_cast<double>(halfUnits24(bits & 0x7fff)), -24)
                                        : std::numeric_limits<double>::infinity();
  return (bits & 0x8000) ? -mag : mag;
}

}  // namespace ExactHalf
