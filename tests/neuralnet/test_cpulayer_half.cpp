/*
 * Checks the half type's conversions, arithmetic and comparisons on the CPU, then the whole-array
 * conversions. Expected results come from fixed encodings, from decoding exponent and mantissa
 * directly, and from the integer arithmetic of ExactHalf, so the scalar functions are not judged
 * by themselves. The array test at the end does take the scalar conversions as its reference, so a
 * failure in the earlier tests should be looked at first. Random inputs use fixed seeds, which
 * makes a failing value come back on the next run.
 */
#include <cuda_fp16.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "neuralnet/cudabackend/cpulayer/halfconversion.h"
#include "tests/support/exacthalf.h"

namespace {

using namespace ExactHalf;

// Copying the bytes keeps the bit pattern without breaking the aliasing rules, so a random integer
// can become a subnormal, an infinity or a NaN as well as an ordinary float.
float floatFromBits(uint32_t b) {
  float f;
  std::memcpy(&f, &b, sizeof(f));
  return f;
}

TEST(CpuLayerHalf, ConversionsOfKnownValues) {
  struct Case {
    float f;
    uint16_t bits;
  };
  const Case cases[] = {
      {0.0f, 0x0000},
      {-0.0f, 0x8000},
      {1.0f, 0x3c00},
      {-2.0f, 0xc000},
      {0.5f, 0x3800},
      {65504.0f, 0x7bff},
      {65519.99f, 0x7bff},
      {65520.0f, 0x7c00},  // the tie between the largest half and 2^16 goes to the even encoding: infinity
      {-65520.0f, 0xfc00},
      {1e9f, 0x7c00},
      {INFINITY, 0x7c00},
      {-INFINITY, 0xfc00},
      {std::ldexp(1.0f, -14), 0x0400},  // smallest normal
      {std::ldexp(1.0f, -24), 0x0001},  // smallest subnormal
      {std::ldexp(1.0f, -25), 0x0000},  // tie between 0 and the smallest subnormal
      {std::ldexp(1.5f, -25), 0x0001},
      {std::ldexp(3.0f, -25), 0x0002},  // tie between 1 and 2 units goes to 2
      {std::ldexp(5.0f, -25), 0x0002},  // tie between 2 and 3 units goes to 2
      {std::ldexp(1023.0f, -24), 0x03ff},
      {std::ldexp(2047.0f, -25), 0x0400},  // largest subnormal plus half a unit rounds up into the normals
      {1.0f + std::ldexp(1.0f, -11), 0x3c00},
      {1.0f + std::ldexp(3.0f, -11), 0x3c02},
      {1.0f + std::ldexp(1.0f, -11) + std::ldexp(1.0f, -20), 0x3c01},
      {2049.0f, 0x6800},
      {2051.0f, 0x6802},
      {std::ldexp(1.0f, -30), 0x0000},
      {-std::ldexp(1.0f, -30), 0x8000},
  };
  for(const Case& c : cases) {
    // Encodings are compared instead of values because 0.0f == -0.0f would hide a lost sign.
    EXPECT_EQ(__half_as_ushort(__float2half(c.f)), c.bits) << c.f;
    EXPECT_EQ(__half_as_ushort(__float2half_rn(c.f)), c.bits) << c.f;
    EXPECT_EQ(__half_as_ushort(__half(c.f)), c.bits) << c.f;
  }
  // NaN is tested by class: it compares unequal even to itself, and the test demands no particular
  // payload.
  EXPECT_TRUE(__hisnan(__float2half(NAN)));
  EXPECT_TRUE(std::isnan(__half2float(__float2half(NAN))));
  EXPECT_EQ(__half2float(__ushort_as_half(0x7c00)), INFINITY);
  EXPECT_EQ(__half2float(__ushort_as_half(0x0001)), std::ldexp(1.0f, -24));
}

// Every half converts to float exactly, and back to the same encoding.
TEST(CpuLayerHalf, EveryHalfConvertsToFloatExactly) {
  for(uint32_t b = 0; b < 0x10000; b++) {
    const uint16_t bits = static_cast<uint16_t>(b);
    const float f = __half2float(__ushort_as_half(bits));
    const int e = (bits >> 10) & 0x1f, m = bits & 0x3ff;
    const double sign = (bits & 0x8000) ? -1.0 : 1.0;
    // Exponent 31 holds the infinities and NaNs. They leave the loop here, before the round trip,
    // which a NaN need not survive bit for bit.
    if(e == 0x1f) {
      if(m == 0)
        EXPECT_EQ(f, sign * INFINITY);
      else
        EXPECT_TRUE(std::isnan(f));
      continue;
    }
    // Subnormals have no implicit leading bit and count units of 2^-24; normals add 1024 for that
    // bit. For 0x3c00, e is 15 and m is 0, giving 1024 * 2^-10 = 1.
    const double want = sign * (e == 0 ? std::ldexp(m, -24) : std::ldexp(1024 + m, e - 25));
    ASSERT_EQ(f, want) << std::hex << b;
    // The value comparison above accepts either zero, so the sign of 0x8000 needs its own check.
    ASSERT_EQ(std::signbit(f), (bits & 0x8000) != 0) << std::hex << b;
    ASSERT_EQ(__half_as_ushort(__float2half(f)), bits) << std::hex << b;
  }
}

// The points where rounding decides: every midpoint between neighbouring halves and the floats just
// beside it, over the whole range, subnormals and the step to infinity included; then random floats.
TEST(CpuLayerHalf, FloatsRoundToNearestEven) {
  for(uint32_t b = 0; b < 0x7c00; b++) {
    const double lo = __half2float(__ushort_as_half(static_cast<uint16_t>(b)));
    // Past the largest finite half, 65504, the next step would be 65536. Using it instead of
    // infinity gives the finite midpoint 65520, where rounding switches to infinity.
    const double hi =
        b + 1 == 0x7c00 ? 65536.0 : __half2float(__ushort_as_half(static_cast<uint16_t>(b + 1)));
    const float mid = static_cast<float>((lo + hi) / 2);
    // Halves have 11 significant bits, so a midpoint needs at most 12 and fits a float. If it were
    // rounded here, the loop below would no longer test real ties.
    ASSERT_EQ(static_cast<double>(mid), (lo + hi) / 2);
    for(float f : {mid, std::nextafter(mid, 0.0f), std::nextafter(mid, INFINITY), -mid}) {
      ASSERT_EQ(__half_as_ushort(__float2half(f)), expectedFromFloat(f)) << f;
    }
    // A second check of the tie that does not rely on the helper: an odd encoding goes up to its
    // even neighbour and an even one stays. For b = 0x7bff this gives 0x7c00, infinity.
    ASSERT_EQ(__half_as_ushort(__float2half(mid)), (b & 1) ? b + 1 : b) << mid;
  }
  std::mt19937 rng(1);
  for(int i = 0; i < 200000; i++) {
    // Random bits spread the inputs over all float exponents, so many lie far outside the range of
    // a half.
    const float f = floatFromBits(rng());
    if(std::isnan(f))
      EXPECT_TRUE(__hisnan(__float2half(f)));
    else
      ASSERT_EQ(__half_as_ushort(__float2half(f)), expectedFromFloat(f)) << f;
  }
}

// Each arithmetic result is the exact result rounded once.
TEST(CpuLayerHalf, ArithmeticRoundsTheExactResultOnce) {
  std::mt19937 rng(2);
  auto randomHalf = [&](bool small) {
    while(true) {
      uint16_t b = static_cast<uint16_t>(rng());
      // The mask keeps sign and mantissa and ANDs the random exponent with a number from 0 to 7.
      // Exponent 21 with a draw of 6, for example, becomes 4.
      if(small)
        b &= 0x83ff | (static_cast<uint16_t>(rng() % 8) << 10);  // exponents 0 to 7: results near subnormal
      // Infinities and NaNs are drawn again, since the integer reference can only represent finite
      // values.
      if(isFiniteHalf(b)) return b;
    }
  };
  for(int i = 0; i < 300000; i++) {
    const bool small = i % 3 == 0;
    // The periods 3 and 2 differ, so small and full-range factors each meet small and full-range
    // addends.
    const uint16_t a = randomHalf(small), b = randomHalf(small), c = randomHalf(i % 2 == 0);
    const __half ha = __ushort_as_half(a), hb = __ushort_as_half(b), hc = __ushort_as_half(c);
    // Values are integers in units of 2^-24, so a product is in units of 2^-48 and sums are
    // multiplied by UNIT24 to reach the same scale. A half can reach nearly 2^40 units and a
    // product nearly 2^80, too large for 64 bits.
    const Int128 ua = halfUnits24(a), ub = halfUnits24(b), uc = halfUnits24(c);
    auto same = [](__half got, uint16_t want) {
      const uint16_t g = __half_as_ushort(got);
      // An integer zero carries no sign, so the reference cannot say which zero is right.
      return g == want || ((g & 0x7fff) == 0 && (want & 0x7fff) == 0);  // zeros of either sign
    };
    ASSERT_TRUE(same(__hadd(ha, hb), roundExactToHalf((ua + ub) * UNIT24))) << std::hex << a << " " << b;
    ASSERT_TRUE(same(__hsub(ha, hb), roundExactToHalf((ua - ub) * UNIT24))) << std::hex << a << " " << b;
    ASSERT_TRUE(same(__hmul(ha, hb), roundExactToHalf(ua * ub))) << std::hex << a << " " << b;
    ASSERT_TRUE(same(__hfma(ha, hb, hc), roundExactToHalf(ua * ub + uc * UNIT24)))
        << std::hex << a << " " << b << " " << c;
    // The operators must agree with the named functions bit for bit, here including the sign of
    // zero.
    ASSERT_EQ(__half_as_ushort(ha + hb), __half_as_ushort(__hadd(ha, hb)));
    ASSERT_EQ(__half_as_ushort(ha * hb), __half_as_ushort(__hmul(ha, hb)));
  }
  // 1.5 * (683 * 2^-10) = 1 + 2^-11, exactly the midpoint of 1 and 1 + 2^-10: the smallest addend decides
  // which way it rounds, which a product rounded on its own would have lost.
  const __half one = __float2half(1.0f);
  const __half a = __float2half(1.5f), b = __float2half(683.0f / 1024.0f);
  EXPECT_EQ(__half2float(__hfma(a, b, __ushort_as_half(0x0000))), 1.0f);
  EXPECT_EQ(__half2float(__hfma(a, b, __ushort_as_half(0x0001))), 1.0f + std::ldexp(1.0f, -10));
  EXPECT_EQ(__half2float(__hfma(a, b, __ushort_as_half(0x8001))), 1.0f);
  // Halves between 2048 and 4096 are 2 apart. 2049 is a tie that goes down to 2048, and 2051 below
  // is a tie that goes up to 2052.
  EXPECT_EQ(__half2float(__hfma(one, __float2half(2048.0f), one)), 2048.0f);
  EXPECT_EQ(__half2float(__hfma(one, __float2half(2048.0f), __float2half(3.0f))), 2052.0f);
  // 65536 + 1 lies beyond 65520, so the result overflows to infinity.
  EXPECT_EQ(__half_as_ushort(__hfma(__float2half(256.0f), __float2half(256.0f), one)), 0x7c00);
}

TEST(CpuLayerHalf, ComparisonsAndExtremes) {
  const __half a = __float2half(1.5f), b = __float2half(-2.0f), nan = __ushort_as_half(0x7e00);
  EXPECT_TRUE(__hgt(a, b));
  EXPECT_TRUE(__hlt(b, a));
  EXPECT_TRUE(__hge(a, a));
  EXPECT_TRUE(__hle(b, b));
  EXPECT_TRUE(__heq(__ushort_as_half(0x0000), __ushort_as_half(0x8000)));
  EXPECT_FALSE(__hgt(nan, a));
  EXPECT_FALSE(__hlt(nan, a));
  EXPECT_FALSE(__heq(nan, nan));
  EXPECT_EQ(__half2float(__hmax(a, b)), 1.5f);
  EXPECT_EQ(__half2float(__hmin(a, b)), -2.0f);
  // With one NaN operand the maximum is the other operand, not NaN.
  EXPECT_EQ(__half2float(__hmax(nan, b)), -2.0f);
  EXPECT_EQ(__half2float(__hneg(a)), -1.5f);
  EXPECT_EQ(__half2float(__habs(b)), 2.0f);
  EXPECT_EQ(__half2float(a + b), -0.5f);
  EXPECT_EQ(__half2float(a * b), -3.0f);
  EXPECT_TRUE(a > b);
}

}  // namespace

namespace {

uint32_t floatBitsOf(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof(b));
  return b;
}

// The whole-array conversions give what the half type's own conversions give, element by element, at
// every length and alignment a vector loop could get wrong.
TEST(CpuLayerHalf, ArrayConversionsMatchTheScalarOnes) {
  // 40503 is odd, so the products modulo 65536 run through every encoding once in the first 65536
  // elements, in scattered order.
  std::vector<uint16_t> halves(0x10000 + 37);
  for(size_t i = 0; i < halves.size(); i++)
    halves[i] = static_cast<uint16_t>(i * 40503u);
  std::vector<float> floats(halves.size());
  for(size_t offset : {0, 1, 3}) {
    for(size_t count : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(15), size_t(17), size_t(33),
                        halves.size() - offset}) {
      // The fill value shows up any write before the offset or past the count.
      std::fill(floats.begin(), floats.end(), -7.0f);
      CpuLayer::halfToFloat(halves.data() + offset, floats.data() + offset, count);
      for(size_t i = 0; i < floats.size(); i++) {
        const bool inside = i >= offset && i < offset + count;
        const float want = inside ? __half2float(__ushort_as_half(halves[i])) : -7.0f;
        if(std::isnan(want))
          ASSERT_TRUE(std::isnan(floats[i])) << i;
        else
          ASSERT_EQ(floatBitsOf(floats[i]), floatBitsOf(want)) << i << " count " << count;
      }
    }
  }
  std::mt19937 rng(3);
  std::vector<float> source(100003);
  // A third of the inputs are random bit patterns, NaNs included. The rest are integers from -2048
  // to 2047 times 2^-30 to 2^9, which reach from below the smallest subnormal to beyond the
  // largest half.
  for(size_t i = 0; i < source.size(); i++)
    source[i] = i % 3 == 0 ? floatFromBits(rng()) : std::ldexp(static_cast<float>(rng() % 4096) - 2048.0f,
                                                             static_cast<int>(rng() % 40) - 30);
  std::vector<uint16_t> out(source.size());
  for(size_t offset : {0, 1, 5}) {
    for(size_t count : {size_t(0), size_t(1), size_t(9), size_t(16), size_t(31), source.size() - offset}) {
      std::fill(out.begin(), out.end(), uint16_t(0x1234));
      CpuLayer::floatToHalf(source.data() + offset, out.data() + offset, count);
      for(size_t i = 0; i < out.size(); i++) {
        const bool inside = i >= offset && i < offset + count;
        if(inside && std::isnan(source[i]))
          ASSERT_TRUE(__hisnan(__ushort_as_half(out[i]))) << i;
        else
          ASSERT_EQ(out[i], inside ? __half_as_ushort(__float2half(source[i])) : uint16_t(0x1234)) << i;
      }
    }
  }
}

}  // namespace
