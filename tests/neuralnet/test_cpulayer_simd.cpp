// The vector forms of the element-wise rows and of the kernel twins built on them, on every form this
// processor runs, against the scalar form: the same bits, at lengths and offsets that leave vector tails
// and unaligned starts, with NaN, infinities, zeros of both signs and subnormals among the values.
#include <cuda_fp16.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "neuralnet/cudabackend/cpulayer/cpufeatures.h"
#include "neuralnet/cudabackend/cpulayer/dnnlengine.h"
#include "neuralnet/cudabackend/cpulayer/halfconversion.h"
#include "neuralnet/cudabackend/cpulayer/simdkernels.h"
#include "neuralnet/cudabackend/cudahelpers.h"

using CpuLayer::SimdLevel;

namespace {

const char* nameOf(SimdLevel level) {
  return level == SimdLevel::AVX512 ? "AVX-512" : level == SimdLevel::AVX2 ? "AVX2" : "scalar";
}

// The vector forms this processor runs.
std::vector<SimdLevel> vectorLevels() {
  // The comparison relies on the enum values rising from scalar through AVX2 to AVX-512. On a
  // processor with neither extension the list stays empty, and the tests that loop over it then
  // compare nothing.
  std::vector<SimdLevel> levels;
  for(SimdLevel level : {SimdLevel::AVX2, SimdLevel::AVX512})
    if(static_cast<int>(level) <= static_cast<int>(CpuLayer::supportedSimdLevel())) levels.push_back(level);
  return levels;
}

// Holds the form limit for one scope, so a failed assertion that returns early still lifts it. The
// destructor raises the limit to AVX-512 rather than to the earlier value, so an inner object
// would end the limit of an outer one. Users therefore keep these scopes one after another, not
// nested.
class AtLevel {
 public:
  explicit AtLevel(SimdLevel level) { CpuLayer::limitSimdLevel(level); }
  ~AtLevel() { CpuLayer::limitSimdLevel(SimdLevel::AVX512); }
  // A copy would lift the limit in its own destructor while the first object still relies on it.
  AtLevel(const AtLevel&) = delete;
  AtLevel& operator=(const AtLevel&) = delete;
};

// Comparing bits tells -0.0f (0x80000000) from 0.0f (0), which == takes as equal. The memcpy reads
// the representation without breaking the aliasing rules.
uint32_t bitsOf(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof(b));
  return b;
}
float floatOf(uint32_t b) {
  float f;
  std::memcpy(&f, &b, sizeof(f));
  return f;
}

// Floats of every kind: moderate values, a few exact zeros, signed zeros, infinities, NaNs with payloads,
// subnormals and values beyond the half range.
std::vector<float> mixedFloats(size_t n, uint32_t seed) {
  // The fixed seed repeats the same values on each run, so a failing index can be looked at again.
  // Callers pass different seeds to keep their inputs unrelated.
  std::mt19937 rng(seed);
  std::vector<float> v(n);
  for(size_t i = 0; i < n; i++) {
    // Six of the twelve outcomes are the special kinds below and the other six fall to the
    // default, so about half of the values are moderate.
    switch(rng() % 12) {
      case 0:
        // Raw bits reach the whole exponent range, including float subnormals and values far
        // beyond what a half can hold.
        v[i] = floatOf(static_cast<uint32_t>(rng()));
        break;
      case 1:
        v[i] = (rng() % 2) ? -0.0f : 0.0f;
        break;
      case 2:
        v[i] = (rng() % 2) ? -INFINITY : INFINITY;
        break;
      case 3:
        // The constant sets the full exponent and the quiet bit, so the result is a NaN whatever
        // is drawn. The mask lets the random bits choose only the sign and the lower 22 payload
        // bits.
        v[i] = floatOf(0x7fc00000u | (rng() & 0x803fffffu));
        break;
      case 4:
        // A whole number from -1000 to 1000 times 2^-14 down to 2^-43. Halves become subnormal
        // below 2^-14 and end at 2^-24, so this gives half subnormals as well as values that round
        // to a half zero.
        v[i] = std::ldexp(static_cast<float>(rng() % 2001) - 1000.0f, -(int)(rng() % 30) - 14);
        break;
      case 5:
        // Scales by 2^6 to 2^15, so magnitudes reach 1000 * 32768 = 32768000. The largest finite
        // half is 65504, so conversions see both values that fit and values that overflow to
        // infinity.
        v[i] = std::ldexp(static_cast<float>(rng() % 2001) - 1000.0f, (int)(rng() % 10) + 6);
        break;
      default:
        // A whole number from -2^23 to 2^23 - 1 is exact in a float. Times 2^-22 it gives values
        // from -2 up to just below 2, with mantissas long enough for sums and products to need
        // rounding.
        v[i] = std::ldexp(static_cast<float>(static_cast<int32_t>(rng() % 0x1000000) - 0x800000), -22);
    }
  }
  return v;
}

// Half encodings of every kind, weighted towards finite values of moderate size.
std::vector<uint16_t> mixedHalves(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint16_t> v(n);
  for(size_t i = 0; i < n; i++) {
    // A quarter are raw 16-bit patterns, which can be NaN, infinity or subnormal. The rest keep a
    // random sign and mantissa (0x83ff) and get a biased exponent of 11 to 18, which means
    // magnitudes from 2^-4 to just below 16.
    if(rng() % 4 == 0)
      v[i] = static_cast<uint16_t>(rng());
    else
      v[i] = static_cast<uint16_t>((rng() & 0x83ff) | ((rng() % 8 + 11) << 10));
  }
  return v;
}

// Masks: mostly 0 and 1, sometimes other values, so that the order of the mask, the ReLU and the rounding
// shows.
std::vector<float> maskFloats(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<float> v(n);
  // One value in five is an eighth-step between -4 and 3.875, the others are 0 or 1. All of them
  // are exact in half, so toHalfBits gives the half rows the same mask as the float rows.
  for(size_t i = 0; i < n; i++)
    v[i] = rng() % 5 == 0 ? std::ldexp(static_cast<float>(rng() % 64) - 32.0f, -3)
                          : static_cast<float>(rng() % 2);
  return v;
}
// Rounds to nearest, ties to even, and keeps the encodings as integers, which is the form in which
// the rows take halves.
std::vector<uint16_t> toHalfBits(const std::vector<float>& v) {
  std::vector<uint16_t> h(v.size());
  for(size_t i = 0; i < v.size(); i++)
    h[i] = __half_as_ushort(__float2half_rn(v[i]));
  return h;
}

// Float results agree bit for bit; a NaN may carry another payload (the forms take NaN payloads from
// different operands).
void expectSame(const std::vector<float>& want, const std::vector<float>& got, const std::string& what) {
  // The sizes come first because the loop indexes got by the length of want. A failed ASSERT
  // returns from this helper only, so the caller goes on to its next comparison.
  ASSERT_EQ(want.size(), got.size());
  for(size_t i = 0; i < want.size(); i++) {
    // The exemption covers only an expected NaN. Where the scalar form gives a number, a NaN from
    // a vector form has other bits and fails below.
    if(std::isnan(want[i]))
      ASSERT_TRUE(std::isnan(got[i])) << what << " at " << i;
    else
      ASSERT_EQ(bitsOf(want[i]), bitsOf(got[i])) << what << " at " << i << ": " << want[i] << " " << got[i];
  }
}
// Half results agree bit for bit: every NaN is the one NaN the half type's conversions give.
void expectSame(const std::vector<uint16_t>& want, const std::vector<uint16_t>& got,
                const std::string& what) {
  ASSERT_EQ(want.size(), got.size());
  for(size_t i = 0; i < want.size(); i++)
    ASSERT_EQ(want[i], got[i]) << what << " at " << i << std::hex << ": " << want[i] << " " << got[i];
}

// Runs fill on a fresh copy of the output at the scalar form and at each vector form and compares.
template <typename T>
void compareForms(const std::vector<T>& initial, const std::function<void(std::vector<T>&)>& fill,
                  const std::string& what) {
  // Each form starts from the same initial contents, which matters for rows that update in place.
  // The whole vector is compared afterwards, so a vector form that writes before or after its row,
  // or leaves out an element that the scalar form writes, shows as well.
  std::vector<T> want = initial;
  {
    // The block ends this limit before the loop sets the next one, since the destructor of AtLevel
    // lifts whatever limit is in force.
    AtLevel scalar(SimdLevel::SCALAR);
    fill(want);
  }
  for(SimdLevel level : vectorLevels()) {
    AtLevel at(level);
    std::vector<T> got = initial;
    fill(got);
    expectSame(want, got, what + " " + nameOf(level));
  }
}

// Row lengths around the vector widths and a board row, each at several misalignments.
const int64_t LENGTHS[] = {0, 1, 7, 8, 9, 15, 16, 17, 31, 33, 81, 361};
// Offsets count elements, so 1 moves a float pointer by 4 bytes and a half pointer by 2. The
// largest offset plus the longest row, 3 + 361 = 364, must stay within the buffers of the tests
// that use both.
const int64_t OFFSETS[] = {0, 1, 3};

TEST(CpuLayerSimd, LimitSelectsTheFormUpToWhatTheProcessorRuns) {
  const SimdLevel supported = CpuLayer::supportedSimdLevel();
  // Holds only while no limit is in force, so it also depends on earlier tests having lifted
  // theirs.
  EXPECT_EQ(CpuLayer::simdLevel(), supported);
  {
    AtLevel scalar(SimdLevel::SCALAR);
    EXPECT_EQ(CpuLayer::simdLevel(), SimdLevel::SCALAR);
  }
  {
    // A limit can lower the form but not raise it: on a processor with scalar code only, asking
    // for AVX2 still gives scalar.
    AtLevel avx2(SimdLevel::AVX2);
    EXPECT_EQ(CpuLayer::simdLevel(), supported == SimdLevel::SCALAR ? SimdLevel::SCALAR : SimdLevel::AVX2);
  }
  // Checks that leaving the scopes above brought the best form back, on which the comparisons in
  // the other tests rely.
  EXPECT_EQ(CpuLayer::simdLevel(), supported);
}

// The extensions that choose the forms are the flags that Linux reports for this processor, which leave out
// what the kernel does not enable, too.
TEST(CpuLayerSimd, FeaturesAgreeWithTheKernelsReport) {
  // Where the file can't be opened, getline fails at once, found stays false and the test is
  // skipped instead of failed.
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  bool found = false;
  // Stops at the first line that starts with "flags" and has a colon, so one processor's entry
  // stands for all.
  while(!found && std::getline(cpuinfo, line))
    found = line.rfind("flags", 0) == 0 && line.find(':') != std::string::npos;
  if(!found) GTEST_SKIP() << "no flags in /proc/cpuinfo";
  // Splitting at white space compares whole words; a plain search for "fma" would also succeed
  // inside "fma4".
  std::istringstream words(line.substr(line.find(':') + 1));
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::set<std::string> flags((std::istream_iterator<std::string>(words)),
                                    std::istream_iterator<std::string>());
  const CpuLayer::CpuFeatures& cpu = CpuLayer::cpuFeatures();
  const std::pair<const char*, bool> features[] = {{"fma", cpu.fma},           {"f16c", cpu.f16c},
                                                   {"avx2", cpu.avx2},         {"avx512f", cpu.avx512f},
                                                   {"avx512bw", cpu.avx512bw}, {"avx512vl", cpu.avx512vl}};
  // The check works both ways: a feature claimed but not reported fails, and so does one reported
  // but not claimed.
  for(const auto& [name, has] : features)
    EXPECT_EQ(has, flags.count(name) == 1) << name;
}

// What the kernels make of NaN and infinities, in a vector's body and in its tail, at every form.
TEST(CpuLayerSimd, NotANumberAndInfinitiesAtEveryForm) {
  // One input with its expected half encoding, its ReLU when NaN is cleared, and its ReLU when NaN
  // is kept.
  struct Case {
    float in;
    uint16_t half;
    float relu, reluKeepingNan;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Both NaNs, one quiet and one negative and signalling, become the half 0x7fff without sign or
  // payload. 65520 is midway between 65504, the largest finite half, and 65536, so the tie goes to
  // infinity as a half while the float ReLU leaves it alone. -0.0f keeps its sign in the
  // conversion (0x8000) but comes out of the ReLU as +0.
  const Case cases[] = {
      {floatOf(0x7fc12345u), 0x7fff, 0.0f, nan}, {floatOf(0xffa00001u), 0x7fff, 0.0f, nan},
      {INFINITY, 0x7c00, INFINITY, INFINITY},    {-INFINITY, 0xfc00, 0.0f, 0.0f},
      {65520.0f, 0x7c00, 65520.0f, 65520.0f},    {-0.0f, 0x8000, 0.0f, 0.0f},
  };
  for(SimdLevel level : {SimdLevel::SCALAR, SimdLevel::AVX2, SimdLevel::AVX512}) {
    // Limiting to a form the processor lacks would silently run a lower one under the wrong name,
    // so such levels are skipped. vectorLevels doesn't serve here because the scalar form is
    // checked against the table too.
    if(static_cast<int>(level) > static_cast<int>(CpuLayer::supportedSimdLevel())) continue;
    AtLevel at(level);
    for(const Case& c : cases) {
      // Three elements are fewer than one vector of 8 floats, so they are all tail. 37 is 4 * 8 +
      // 5 and also 2 * 16 + 5, which gives both widths a body and a tail.
      for(size_t length : {size_t(3), size_t(37)}) {
        SCOPED_TRACE(std::string(nameOf(level)) + " " + std::to_string(c.in) + " length " +
                     std::to_string(length));
        const std::vector<float> in(length, c.in);
        std::vector<uint16_t> halves(length);
        CpuLayer::floatToHalf(in.data(), halves.data(), length);
        std::vector<float> back(length), relu(length), kept(length);
        CpuLayer::halfToFloat(halves.data(), back.data(), length);
        // Factor 1 and beta 0 leave the bare ReLU, so the results can be held against the table
        // directly.
        CpuLayer::reluRow(in.data(), relu.data(), (int64_t)length, 1.0f, 0.0f, false);
        CpuLayer::reluRow(in.data(), kept.data(), (int64_t)length, 1.0f, 0.0f, true);
        std::vector<uint16_t> halfRelu(length);
        // The input is the converted halves, not the floats, so 65520 arrives here as infinity.
        // The result is checked only for the NaN cases, where it must be exactly 0x7fff.
        CpuLayer::reluRow(halves.data(), halfRelu.data(), (int64_t)length, 1.0f, 0.0f, true);
        for(size_t i = 0; i < length; i++) {
          ASSERT_EQ(halves[i], c.half);
          // A NaN is unequal to itself, so it needs its own check. The other values must match the
          // portable conversion bit for bit, including the sign of zero.
          if(c.half == 0x7fff)
            ASSERT_TRUE(std::isnan(back[i]));
          else
            ASSERT_EQ(bitsOf(back[i]), bitsOf(CpuLayerHalf::halfBitsToFloat(c.half)));
          // Compares bits because a ReLU that returned -0 for a -0 input would pass a plain float
          // comparison.
          ASSERT_EQ(bitsOf(relu[i]), bitsOf(c.relu));
          if(std::isnan(c.reluKeepingNan)) {
            ASSERT_TRUE(std::isnan(kept[i]));
            ASSERT_EQ(halfRelu[i], 0x7fff);
          } else {
            ASSERT_EQ(bitsOf(kept[i]), bitsOf(c.reluKeepingNan));
          }
        }
      }
    }
    // A masked-off infinity: the half form multiplies by the mask before the ReLU (inf * 0 is NaN, which the
    // ReLU clears), the float form after it (a NaN stays).
    const std::vector<float> inf(20, INFINITY), zero(20, 0.0f);
    std::vector<float> out(20);
    CpuLayer::scaleBiasRow(inf.data(), out.data(), 20, 1.0f, 0.0f, zero.data(), true);
    for(float v : out)
      ASSERT_TRUE(std::isnan(v)) << nameOf(level);
    const std::vector<uint16_t> infH(20, 0x7c00), zeroH(20, 0);
    std::vector<uint16_t> outH(20);
    CpuLayer::scaleBiasRow(infH.data(), outH.data(), 20, 0x3c00, 0, zeroH.data(), true);
    for(uint16_t v : outH)
      ASSERT_EQ(v, 0) << nameOf(level);
    // The same call without the ReLU keeps the NaN of inf * 0. This shows that the zeros just
    // above come from the ReLU and not from the mask replacing the value.
    CpuLayer::scaleBiasRow(infH.data(), outH.data(), 20, 0x3c00, 0, zeroH.data(), false);
    for(uint16_t v : outH)
      ASSERT_EQ(v, 0x7fff) << nameOf(level);
  }
}

TEST(CpuLayerSimd, RowsMatchTheScalarFormAtEveryLengthAndOffset) {
  // The longest row plus 8 elements. At the largest offset, 3, a row of 361 ends at 364 and leaves
  // 5 elements behind it in which a stray write would show.
  const size_t size = 361 + 8;
  const std::vector<float> xf = mixedFloats(size, 1), yf = mixedFloats(size, 2), mf = maskFloats(size, 3);
  const std::vector<uint16_t> xh = mixedHalves(size, 4), yh = mixedHalves(size, 5), mh = toHalfBits(mf);
  const float scale = 1.375f, bias = -0.8125f;
  const uint16_t scaleH = __half_as_ushort(__float2half_rn(-2.5f)),
                 biasH = __half_as_ushort(__float2half_rn(0.3f));
  for(int64_t length : LENGTHS) {
    for(int64_t offset : OFFSETS) {
      const std::string at = "length " + std::to_string(length) + " offset " + std::to_string(offset);
      // Inputs, mask and output all move by the same offset, so the start of every array in a call
      // is shifted alike.
      const float* x = xf.data() + offset;
      const uint16_t* h = xh.data() + offset;
      for(bool relu : {false, true}) {
        for(bool masked : {false, true}) {
          const std::string how = at + (relu ? " relu" : "") + (masked ? " mask" : "");
          // The output starts as random values instead of zeros, so elements outside the row have
          // distinct contents that must survive.
          compareForms<float>(
              yf,
              [&](std::vector<float>& out) {
                CpuLayer::scaleBiasRow(x, out.data() + offset, length, scale, bias,
                                       masked ? mf.data() + offset : nullptr, relu);
              },
              "float scale-bias " + how);
          compareForms<uint16_t>(
              yh,
              [&](std::vector<uint16_t>& out) {
                CpuLayer::scaleBiasRow(h, out.data() + offset, length, scaleH, biasH,
                                       masked ? mh.data() + offset : nullptr, relu);
              },
              "half scale-bias " + how);
        }
      }
      compareForms<float>(
          yf, [&](std::vector<float>& out) { CpuLayer::addInPlace(out.data() + offset, x, length); },
          "float add " + at);
      // This overload adds a single value to the whole row, unlike the one above, which adds a
      // second row element by element.
      compareForms<float>(
          yf, [&](std::vector<float>& out) { CpuLayer::addInPlace(out.data() + offset, -3.25f, length); },
          "float add one " + at);
      compareForms<uint16_t>(
          yh, [&](std::vector<uint16_t>& out) { CpuLayer::addInPlace(out.data() + offset, h, length); },
          "half add " + at);
      compareForms<uint16_t>(
          yh, [&](std::vector<uint16_t>& out) { CpuLayer::addInPlace(out.data() + offset, biasH, length); },
          "half add one " + at);
      for(bool nanKept : {false, true}) {
        // Beta is tried at zero and at a nonzero value; both forms start from the same output
        // contents, so any part these play in the result is the same for both.
        for(float beta : {0.0f, 0.5f}) {
          const std::string how = at + (nanKept ? " keeping NaN" : "") + " beta " + std::to_string(beta);
          compareForms<float>(
              yf,
              [&](std::vector<float>& out) {
                CpuLayer::reluRow(x, out.data() + offset, length, 1.5f, beta, nanKept);
              },
              "float relu " + how);
          compareForms<uint16_t>(
              yh,
              [&](std::vector<uint16_t>& out) {
                CpuLayer::reluRow(h, out.data() + offset, length, 1.5f, beta, nanKept);
              },
              "half relu " + how);
        }
      }
      // Sums start from moderate partial sums: an infinity or NaN among them would hide the rest.
      const std::vector<float> partial = mixedFloats(size, 6);
      std::vector<float> sums(size);
      // Replaces each infinity or NaN by 1 and keeps the other values, large ones included. The
      // half and float inputs still bring their own NaNs and infinities.
      for(size_t i = 0; i < size; i++)
        sums[i] = std::isfinite(partial[i]) ? partial[i] : 1.0f;
      // The sums and maxima are kept in float even when the input row is half, so these outputs
      // are compared under the float rule for NaN.
      compareForms<float>(
          sums, [&](std::vector<float>& out) { CpuLayer::accumulateSum(out.data() + offset, h, length); },
          "half sum " + at);
      compareForms<float>(
          sums, [&](std::vector<float>& out) { CpuLayer::accumulateMax(out.data() + offset, x, length); },
          "float max " + at);
      compareForms<float>(
          sums, [&](std::vector<float>& out) { CpuLayer::accumulateMax(out.data() + offset, h, length); },
          "half max " + at);
      compareForms<float>(
          yf, [&](std::vector<float>& out) { CpuLayer::halfToFloat(h, out.data() + offset, length); },
          "to float " + at);
      compareForms<uint16_t>(
          yh, [&](std::vector<uint16_t>& out) { CpuLayer::floatToHalf(x, out.data() + offset, length); },
          "to half " + at);
    }
  }
}

TEST(CpuLayerSimd, PointsMatchTheScalarFormForEveryChannelCount) {
  const int64_t points = 5;
  // The counts lie below, at and just above 8 and 16, and 192 is a multiple of both. Since scale
  // and bias change with the channel, a tail that takes the wrong channel's factor gives other
  // bits.
  for(int64_t cSize : {1, 3, 8, 13, 16, 17, 33, 192}) {
    const size_t count = points * cSize;
    const std::vector<float> xf = mixedFloats(count, 7), sf = mixedFloats(cSize, 8),
                             bf = mixedFloats(cSize, 9);
    // The mask has one value per point, shared by all channels of that point. The constant output
    // fill makes an element that only the vector form skips stand out.
    const std::vector<float> mf = maskFloats(points, 10), yf(count, 7.0f);
    const std::vector<uint16_t> xh = mixedHalves(count, 11), sh = mixedHalves(cSize, 12),
                                bh = mixedHalves(cSize, 13);
    const std::vector<uint16_t> mh = toHalfBits(mf), yh(count, 0x1234);
    for(bool relu : {false, true}) {
      for(bool masked : {false, true}) {
        const std::string how =
            "channels " + std::to_string(cSize) + (relu ? " relu" : "") + (masked ? " mask" : "");
        compareForms<float>(
            yf,
            [&](std::vector<float>& out) {
              CpuLayer::scaleBiasPoints(xf.data(), out.data(), points, cSize, sf.data(), bf.data(),
                                        masked ? mf.data() : nullptr, relu);
            },
            "float " + how);
        compareForms<uint16_t>(
            yh,
            [&](std::vector<uint16_t>& out) {
              CpuLayer::scaleBiasPoints(xh.data(), out.data(), points, cSize, sh.data(), bh.data(),
                                        masked ? mh.data() : nullptr, relu);
            },
            "half " + how);
      }
    }
  }
}

// The half fused multiply-add through float must round the exact a*b + c once. Near-ties are where a
// float sum rounded first would go wrong: products of halves with few mantissa bits land on or next to the
// midpoints between halves.
TEST(CpuLayerSimd, HalfScaleBiasRoundsTheExactFusedResultOnce) {
  // (1 + 2^-10) * (1023/1024 * 2^-11) + (1 + 2^-10) lies 2^-31 below the midpoint of 1 + 2^-10 and
  // 1 + 2^-9; a float sum rounds onto the midpoint, which then goes to the even 1 + 2^-9.
  const uint16_t a = 0x3c01, b = __half_as_ushort(__float2half_rn(std::ldexp(1023.0f / 1024.0f, -11)));
  // 19 elements are 16 + 3, so both the body and the tail of a vector loop meet the case.
  std::vector<uint16_t> in(19, a), out(19);
  for(SimdLevel level : {SimdLevel::SCALAR, SimdLevel::AVX2, SimdLevel::AVX512}) {
    if(static_cast<int>(level) > static_cast<int>(CpuLayer::supportedSimdLevel())) continue;
    AtLevel at(level);
    // The bias is a as well, which makes this a * b + a.
    CpuLayer::scaleBiasRow(in.data(), out.data(), (int64_t)in.size(), b, a, nullptr, false);
    for(uint16_t r : out)
      ASSERT_EQ(r, 0x3c01) << nameOf(level);
  }

  // Triples whose product lies within a small fraction of a float's step of a midpoint between two halves
  // next to c: per-channel scale and bias give each element its own triple.
  std::mt19937 rng(17);
  const int64_t count = 4096;
  for(int round = 0; round < 10; round++) {
    std::vector<uint16_t> x(count), scale(count), bias(count);
    for(int64_t i = 0; i < count; i++) {
      // Biased half exponents 5 to 24 keep c normal and finite, and leave room below it for a
      // product of half a step.
      const int exponent = static_cast<int>(rng() % 20) + 5;
      const uint16_t c = static_cast<uint16_t>((rng() & 0x83ff) | (exponent << 10));
      // The distance between neighbouring halves with this exponent: the bias is 15 and the
      // mantissa has 10 bits, so exponent 15, for values from 1 to 2, gives 2^-10.
      const float step = std::ldexp(1.0f, exponent - 25);
      // Half a step, one and a half or two and a half: added to c, each of these lands on a
      // midpoint between two halves.
      const float target = step * (0.5f + static_cast<float>(rng() % 3));
      // Between 0.25 and just below 8 with a 10-bit mantissa, so the conversion to half on the
      // next line is exact.
      const float a =
          std::ldexp(1.0f + static_cast<float>(rng() % 1024) / 1024.0f, static_cast<int>(rng() % 5) - 2);
      // The random sign makes the product add to c in some triples and subtract from it in others.
      x[i] = static_cast<uint16_t>(__half_as_ushort(__float2half_rn(a)) | (rng() & 0x8000));
      // Rounding the quotient to half usually moves the product slightly off the midpoint, to one
      // side or the other. When a is a power of two the quotient is exact and the sum is a true
      // tie.
      scale[i] = __half_as_ushort(__float2half_rn(target / a));
      bias[i] = c;
    }
    compareForms<uint16_t>(
        std::vector<uint16_t>(count),
        [&](std::vector<uint16_t>& o) {
          // One point with count channels: this is what lets each element have its own scale and
          // bias, while the whole array is still one vector row.
          CpuLayer::scaleBiasPoints(x.data(), o.data(), 1, count, scale.data(), bias.data(), nullptr, false);
        },
        "near ties, round " + std::to_string(round));
  }
}

// The kernel twins at every form against the scalar form: the wiring of each wrapper to the rows, the
// pooling's order of additions, and the layouts.
TEST(CpuLayerSimd, KernelTwinsGiveTheSameBitsAtEveryForm) {
  struct Shape {
    int nSize, cSize, xySize;
  };
  // Rows run along the board in NCHW and along the channels in NHWC, so both sizes need tails: 361
  // = 45 * 8 + 1 and 17 = 16 + 1. The last shape has a single board point, which makes NCHW rows
  // of one element.
  for(const Shape s : {Shape{2, 5, 361}, Shape{3, 17, 81}, Shape{1, 64, 49}, Shape{2, 3, 1}}) {
    const size_t count = (size_t)s.nSize * s.cSize * s.xySize;
    const std::string shape =
        std::to_string(s.nSize) + "x" + std::to_string(s.cSize) + "x" + std::to_string(s.xySize);
    const std::vector<float> xf = mixedFloats(count, 21), sf = mixedFloats(s.cSize, 22),
                             bf = mixedFloats(s.cSize, 23);
    const std::vector<float> ncf = mixedFloats((size_t)s.nSize * s.cSize, 24);
    const std::vector<float> mf = maskFloats((size_t)s.nSize * s.xySize, 25);
    const std::vector<uint16_t> xh = mixedHalves(count, 26), sh = mixedHalves(s.cSize, 27),
                                bh = mixedHalves(s.cSize, 28);
    const std::vector<uint16_t> nch = mixedHalves((size_t)s.nSize * s.cSize, 29), mh = toHalfBits(mf);
    // The kernels take half pointers while the tests keep integer encodings. These two helpers
    // view the same storage without converting or copying, so the vector must outlive the call.
    auto H = [](const std::vector<uint16_t>& v) { return reinterpret_cast<const half*>(v.data()); };
    auto HO = [](std::vector<uint16_t>& v) { return reinterpret_cast<half*>(v.data()); };
    for(bool relu : {false, true}) {
      for(bool masked : {false, true}) {
        const std::string how = shape + (relu ? " relu" : "") + (masked ? " mask" : "");
        compareForms<float>(
            std::vector<float>(count),
            [&](std::vector<float>& o) {
              customCudaApplyCScaleBiasNCHW(xf.data(), o.data(), sf.data(), bf.data(),
                                            masked ? mf.data() : nullptr, s.nSize, s.cSize, s.xySize, relu);
            },
            "float NCHW scale-bias " + how);
        compareForms<float>(
            std::vector<float>(count),
            [&](std::vector<float>& o) {
              // The NHWC kernels take the board size before the channel count, the reverse of the
              // NCHW ones. The same input is simply read in another layout, so results are
              // compared between forms and not between layouts.
              customCudaApplyCScaleBiasNHWC(xf.data(), o.data(), sf.data(), bf.data(),
                                            masked ? mf.data() : nullptr, s.nSize, s.xySize, s.cSize, relu);
            },
            "float NHWC scale-bias " + how);
        compareForms<uint16_t>(
            std::vector<uint16_t>(count),
            [&](std::vector<uint16_t>& o) {
              customCudaApplyCScaleBiasNCHW(H(xh), HO(o), H(sh), H(bh), masked ? H(mh) : nullptr, s.nSize,
                                            s.cSize, s.xySize, relu);
            },
            "half NCHW scale-bias " + how);
        compareForms<uint16_t>(
            std::vector<uint16_t>(count),
            [&](std::vector<uint16_t>& o) {
              customCudaApplyCScaleBiasNHWC(H(xh), HO(o), H(sh), H(bh), masked ? H(mh) : nullptr, s.nSize,
                                            s.xySize, s.cSize, relu);
            },
            "half NHWC scale-bias " + how);
      }
    }
    // The bias kernels update in place, so the initial contents are the input itself and each form
    // gets a fresh copy.
    compareForms<float>(
        xf,
        [&](std::vector<float>& o) {
          // Batch and board positions are merged into one count of points, each with a full set of
          // channels, so one bias per channel serves them all.
          customCudaAddCBiasInplaceNC(o.data(), sf.data(), s.nSize * s.xySize, s.cSize);
        },
        "float C bias " + shape);
    compareForms<float>(
        xf,
        [&](std::vector<float>& o) {
          // This bias has a value for each pair of batch entry and channel, hence the separate
          // array of nSize * cSize values.
          customCudaAddNCBiasInplaceNCHW(o.data(), ncf.data(), s.nSize, s.cSize, s.xySize);
        },
        "float NCHW NC bias " + shape);
    compareForms<float>(
        xf,
        [&](std::vector<float>& o) {
          customCudaAddNCBiasInplaceNHWC(o.data(), ncf.data(), s.nSize, s.xySize, s.cSize);
        },
        "float NHWC NC bias " + shape);
    compareForms<uint16_t>(
        xh,
        [&](std::vector<uint16_t>& o) {
          customCudaAddCBiasInplaceNC(HO(o), H(sh), s.nSize * s.xySize, s.cSize);
        },
        "half C bias " + shape);
    compareForms<uint16_t>(
        xh,
        [&](std::vector<uint16_t>& o) {
          customCudaAddNCBiasInplaceNCHW(HO(o), H(nch), s.nSize, s.cSize, s.xySize);
        },
        "half NCHW NC bias " + shape);
    compareForms<uint16_t>(
        xh,
        [&](std::vector<uint16_t>& o) {
          customCudaAddNCBiasInplaceNHWC(HO(o), H(nch), s.nSize, s.xySize, s.cSize);
        },
        "half NHWC NC bias " + shape);
    compareForms<uint16_t>(
        std::vector<uint16_t>(count),
        [&](std::vector<uint16_t>& o) { customCudaCopyToHalf(xf.data(), HO(o), (int)count); },
        "copy to half " + shape);
    compareForms<float>(
        std::vector<float>(count),
        [&](std::vector<float>& o) { customCudaCopyFromHalf(H(xh), o.data(), (int)count); },
        "copy from half " + shape);

    // Pooling of finite inputs (a NaN or infinity would make every sum alike), with board masks' sums.
    std::vector<float> pf = xf;
    // Very large magnitudes go too: in a float sum, one value near 1e30 would swallow the others
    // and hide a change in the order of additions.
    for(float& v : pf)
      if(!std::isfinite(v) || std::fabs(v) > 1e6f) v = 0.5f;
    // An exponent field of all ones means infinity or NaN; 0x3800 is 0.5, the same replacement as
    // in the float data.
    std::vector<uint16_t> ph = xh;
    for(uint16_t& v : ph)
      if((v & 0x7c00) == 0x7c00) v = 0x3800;
    // One sum per batch entry, set as if every board point were on the mask.
    const std::vector<float> maskSum(s.nSize, (float)s.xySize);
    // Three values per channel and batch entry, zeroed before each run. The whole buffer is
    // compared, so a write outside the part that the scalar form fills shows as well.
    const size_t out3 = (size_t)s.nSize * 3 * s.cSize;
    const std::vector<float> zf(out3);
    const std::vector<uint16_t> zh(out3);
    compareForms<float>(
        zf,
        [&](std::vector<float>& o) {
          customCudaPoolRowsSumNCHW(pf.data(), o.data(), s.nSize, s.cSize, s.xySize, 0.25f);
          // The second layout writes behind the first one's nSize * cSize sums, so one comparison
          // covers both.
          customCudaPoolRowsSumNHWC(pf.data(), o.data() + s.nSize * s.cSize, s.nSize, s.xySize, s.cSize,
                                    0.25f);
        },
        "sum pooling " + shape);
    compareForms<float>(
        zf,
        [&](std::vector<float>& o) {
          customCudaPoolRowsSumAndMaxPositiveNCHW(pf.data(), o.data(), s.nSize, s.cSize, s.xySize, 0.5f);
        },
        "float NCHW sum and max " + shape);
    compareForms<float>(
        zf,
        [&](std::vector<float>& o) {
          customCudaPoolRowsSumAndMaxPositiveNHWC(pf.data(), o.data(), s.nSize, s.xySize, s.cSize, 0.5f);
        },
        "float NHWC sum and max " + shape);
    compareForms<uint16_t>(
        zh,
        [&](std::vector<uint16_t>& o) {
          customCudaPoolRowsSumAndMaxPositiveNCHW(H(ph), HO(o), s.nSize, s.cSize, s.xySize, 0.5f);
        },
        "half NCHW sum and max " + shape);
    compareForms<uint16_t>(
        zh,
        [&](std::vector<uint16_t>& o) {
          customCudaPoolRowsSumAndMaxPositiveNHWC(H(ph), HO(o), s.nSize, s.xySize, s.cSize, 0.5f);
        },
        "half NHWC sum and max " + shape);
    // The gpool kernels take a mask sum for each batch entry where the sum and max kernels above
    // take one fixed factor.
    compareForms<float>(
        zf,
        [&](std::vector<float>& o) {
          customCudaPoolRowsGPoolNCHW(pf.data(), o.data(), s.nSize, s.cSize, s.xySize, maskSum.data());
        },
        "float NCHW gpool " + shape);
    compareForms<float>(
        zf,
        [&](std::vector<float>& o) {
          customCudaPoolRowsGPoolNHWC(pf.data(), o.data(), s.nSize, s.xySize, s.cSize, maskSum.data());
        },
        "float NHWC gpool " + shape);
    compareForms<uint16_t>(
        zh,
        [&](std::vector<uint16_t>& o) {
          customCudaPoolRowsGPoolNCHW(H(ph), HO(o), s.nSize, s.cSize, s.xySize, maskSum.data());
        },
        "half NCHW gpool " + shape);
    compareForms<uint16_t>(
        zh,
        [&](std::vector<uint16_t>& o) {
          customCudaPoolRowsGPoolNHWC(H(ph), HO(o), s.nSize, s.xySize, s.cSize, maskSum.data());
        },
        "half NHWC gpool " + shape);
    compareForms<float>(
        zf,
        [&](std::vector<float>& o) {
          customCudaValueHeadPoolNCHW(pf.data(), o.data(), s.nSize, s.cSize, s.xySize, maskSum.data());
        },
        "NCHW value-head pool " + shape);
    compareForms<float>(
        zf,
        [&](std::vector<float>& o) {
          customCudaValueHeadPoolNHWC(pf.data(), o.data(), s.nSize, s.xySize, s.cSize, maskSum.data());
        },
        "NHWC value-head pool " + shape);
  }
}

}  // namespace

// Tensors large enough for a team: every part of the split is computed, once, as the definition says.
TEST(CpuLayerSimd, TensorsSplitOverATeamGiveEveryElementOnce) {
  // 8 * 128 * 8192 is 2^23 elements, or 32 MiB for each full-size float tensor. The count still
  // fits the int that the copy kernel takes.
  const int nSize = 8, cSize = 128, xySize = 8192;
  const size_t count = (size_t)nSize * cSize * xySize;
  // If this much work would get only one thread, nothing is split and the test would show nothing
  // about a team.
  if(CpuLayer::threadsForTeamWork(2.0 * count * CpuLayer::OPERATIONS_PER_ELEMENT_STREAMED) < 2)
    GTEST_SKIP() << "one thread here";
  std::vector<float> in(count), scale(cSize), bias(cSize), mask((size_t)nSize * xySize);
  // Multiples of 1/128 from -999/128 to 999/128, exact in float. The period 1999 is odd while the
  // dimensions are powers of two, so the pattern doesn't repeat in step with rows, channels or
  // batch entries and a misplaced part shows.
  for(size_t i = 0; i < count; i++)
    in[i] = static_cast<float>(static_cast<int>(i % 1999) - 999) * 0.0078125f;
  // Scale and bias differ for each of the 128 channels, so a thread that starts at the wrong
  // channel gives wrong values.
  for(int c = 0; c < cSize; c++) {
    scale[c] = 0.5f + c * 0.015625f;
    bias[c] = c * 0.0625f - 4.0f;
  }
  for(size_t i = 0; i < mask.size(); i++)
    mask[i] = static_cast<float>(i % 7 != 0);
  // NaN is unequal to everything, so an element that no thread wrote fails its check.
  std::vector<float> out(count, NAN);
  customCudaApplyCScaleBiasNCHW(in.data(), out.data(), scale.data(), bias.data(), mask.data(), nSize, cSize,
                                xySize, true);
  for(size_t i = 0; i < count; i++) {
    // Takes the NCHW index apart. For i = 1056773 = 129 * 8192 + 5, the row number 129 modulo 128
    // gives channel 1, the batch entry is 1 and the board point is 5.
    const size_t c = i / xySize % cSize, n = i / ((size_t)xySize * cSize);
    // The expected value is a fused multiply-add, rounded once; a separate product and sum could
    // differ in the last bit and fail the exact comparison.
    const float v = std::fma(in[i], scale[c], bias[c]);
    ASSERT_EQ(out[i], (v > 0.0f ? v : 0.0f) * mask[n * xySize + i % xySize]) << i;
  }
  // Filled again so that results left over from the NCHW call can't pass for results of this one.
  std::fill(out.begin(), out.end(), NAN);
  customCudaApplyCScaleBiasNHWC(in.data(), out.data(), scale.data(), bias.data(), nullptr, nSize, xySize,
                                cSize, false);
  // In NHWC the channel runs fastest, so i % cSize finds it directly. Without mask and ReLU the
  // fused result must come through unchanged.
  for(size_t i = 0; i < count; i++)
    ASSERT_EQ(out[i], std::fma(in[i], scale[i % cSize], bias[i % cSize])) << i;
  // 0x7c01 is a half NaN, while the inputs to the conversion are finite and small, so an element
  // left unwritten can't equal its expected encoding.
  std::vector<half> halves(count, __ushort_as_half(0x7c01));
  customCudaCopyToHalf(out.data(), halves.data(), (int)count);
  // The input is the NHWC result just checked, and the expected encoding comes from converting
  // each element by itself.
  for(size_t i = 0; i < count; i++)
    ASSERT_EQ(__half_as_ushort(halves[i]), __half_as_ushort(__float2half_rn(out[i]))) << i;
}
