// Conversion, concatenation, mask extraction, mirrors and transposes against plain index arithmetic, in
// float and half. These kernels only move values, so half results must be exact too.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "neuralnet/cudabackend/cudahelpers.h"
#include "neuralnet/cudabackend/cudalaunchshapes.h"
#include "tests/neuralnet/devicearrays.h"
#include "tests/support/exacthalf.h"

using namespace TestDevice;

namespace {

// Comparing bits tells -0 from 0, which compare equal as numbers.
uint16_t bitsOf(half h) {
  uint16_t b;
  std::memcpy(&b, &h, 2);
  return b;
}

// Values whose rounding to half is worth checking: ties both ways, the largest finite value and the
// boundary to infinity, subnormals, the smallest subnormal's halfway point, signed zero.
std::vector<float> roundingCases() {
  // Near 1 halves are 1/1024 apart, so 1 + 1/2048 is midway and goes to the even neighbour 1,
  // while 1 + 3/2048 goes up to 1 + 2/1024. Adding 1/65536 to the first breaks the tie upwards.
  // Near the top they are 32 apart: 65519 falls back to 65504, but 65520 is midway to 65536 and
  // overflows. At the bottom, 3.0e-08 is just over half the smallest subnormal and rounds up to
  // it, while 1.0e-10 becomes 0.
  return {0.0f,
          -0.0f,
          1.0f,
          1.0f + 1.0f / 2048.0f,  // tie, rounds to even (1.0)
          1.0f + 3.0f / 2048.0f,  // tie, rounds up to even
          1.0f + 1.0f / 2048.0f + 1.0f / 65536.0f,
          -2.71828f,
          65504.0f,
          65519.0f,
          65520.0f,  // rounds to infinity
          -70000.0f,
          6.1035156e-05f,  // smallest normal
          5.9604645e-08f,  // smallest subnormal
          2.9802322e-08f,  // half of it: a tie to 0
          3.0e-08f,
          1.0e-10f,
          std::numeric_limits<float>::infinity(),
          -std::numeric_limits<float>::infinity(),
          0.1f,
          1234.567f};
}

}  // namespace

TEST(KernelConversion, CopyToHalfRoundsToNearestEvenAndBackIsExact) {
  std::vector<float> values = roundingCases();
  std::vector<float> more = randomFloats(1000, 7, -3000.0f, 3000.0f);
  values.insert(values.end(), more.begin(), more.end());
  DeviceArray<float> in(values);
  DeviceArray<half> out(values.size());
  DeviceArray<float> back(values.size());
  customCudaCopyToHalf(in.ptr, out.ptr, (int)values.size());
  customCudaCopyFromHalf(out.ptr, back.ptr, (int)values.size());
  // One check after both conversions covers an error from either.
  ASSERT_EQ(takeLastError(), cudaSuccess);
  std::vector<half> halves = out.download();
  std::vector<float> floats = back.download();
  for(size_t i = 0; i < values.size(); i++) {
    const uint16_t expected = ExactHalf::expectedFromFloat(values[i]);
    EXPECT_EQ(bitsOf(halves[i]), expected) << "value " << values[i];
    // Each half has an exact float equivalent, so the way back must lose nothing. The comparison
    // starts from the expected bits, not from the input, which may have been rounded.
    EXPECT_EQ((double)floats[i], ExactHalf::halfValue(expected)) << "value " << values[i];
  }
}

TEST(KernelConversion, NotANumberStaysNotANumber) {
  DeviceArray<float> in(std::vector<float>{std::nanf("")});
  DeviceArray<half> out(1);
  DeviceArray<float> back(1);
  customCudaCopyToHalf(in.ptr, out.ptr, 1);
  customCudaCopyFromHalf(out.ptr, back.ptr, 1);
  // NaN is unequal to itself, so it cannot join the table of values above. Only its being NaN is
  // required, not its bit pattern.
  EXPECT_TRUE(std::isnan(back.download()[0]));
}

namespace {

// Turns float test data into the element type under test. Only float and half are specialised;
// another type in ElementTypes would need its own specialisation here and an overload of valueOf.
template <typename T>
std::vector<T> asType(const std::vector<float>& v);
template <>
std::vector<float> asType<float>(const std::vector<float>& v) {
  return v;
}
template <>
std::vector<half> asType<half>(const std::vector<float>& v) {
  return toHalf(v);
}
// Brings results of either type back to float for comparison. Widening a half is exact, so it
// cannot hide an error.
float valueOf(float x) { return x; }
float valueOf(half x) { return __half2float(x); }

// The fixture holds no state; it only lets the typed tests run once for float and once for half.
template <typename T>
class KernelLayout : public ::testing::Test {};
using ElementTypes = ::testing::Types<float, half>;
TYPED_TEST_SUITE(KernelLayout, ElementTypes);

}  // namespace

TYPED_TEST(KernelLayout, ChannelConcatPutsEachRowOfAThenItsRowOfB) {
  using T = TypeParam;
  // Row lengths below, at and across the 512-element blocks of the launch.
  const int cases[][3] = {{3, 5, 4}, {600, 3, 3}, {512, 1025, 2}, {1, 1, 1}};
  for(const auto& c : cases) {
    int chwA = c[0], chwB = c[1], nSize = c[2];
    // Inputs go through roundedToHalf so that both element types can hold them, which the exact
    // ASSERT_EQ checks rely on. Different seeds for A and B make a swap of the two visible.
    std::vector<float> a = roundedToHalf(randomFloats((size_t)chwA * nSize, 1));
    std::vector<float> b = roundedToHalf(randomFloats((size_t)chwB * nSize, 2));
    DeviceArray<T> inA(asType<T>(a)), inB(asType<T>(b));
    DeviceArray<T> out((size_t)(chwA + chwB) * nSize);
    customCudaChannelConcat(inA.ptr, inB.ptr, out.ptr, chwA, chwB, nSize);
    ASSERT_EQ(takeLastError(), cudaSuccess);
    std::vector<T> got = out.download();
    // For lengths 3 and 5, output row n starts at 8n: A's values fill 8n to 8n + 2 and B's fill 8n
    // + 3 to 8n + 7.
    for(int n = 0; n < nSize; n++) {
      for(int i = 0; i < chwA; i++)
        ASSERT_EQ(valueOf(got[(size_t)n * (chwA + chwB) + i]), a[(size_t)n * chwA + i]);
      for(int i = 0; i < chwB; i++)
        ASSERT_EQ(valueOf(got[(size_t)n * (chwA + chwB) + chwA + i]), b[(size_t)n * chwB + i]);
    }
  }
}

TYPED_TEST(KernelLayout, Channel0ExtractTakesThePlaneOfChannelZero) {
  using T = TypeParam;
  const int nSize = 5, cSize = 3;
  for(int xySize : {1, 81, 361, 600}) {
    std::vector<float> in = roundedToHalf(randomFloats((size_t)nSize * cSize * xySize, 3));
    DeviceArray<T> dIn(asType<T>(in));
    DeviceArray<T> outNCHW((size_t)nSize * xySize), outNHWC((size_t)nSize * xySize);
    // The same buffer is read under both layouts, so the two calls pick different elements. Mind
    // the argument order: cSize comes before xySize in the first call and after it in the second.
    customCudaChannel0ExtractNCHW(dIn.ptr, outNCHW.ptr, nSize, cSize, xySize);
    customCudaChannel0ExtractNHWC(dIn.ptr, outNHWC.ptr, nSize, xySize, cSize);
    ASSERT_EQ(takeLastError(), cudaSuccess);
    std::vector<T> gotNCHW = outNCHW.download(), gotNHWC = outNHWC.download();
    for(int n = 0; n < nSize; n++) {
      for(int i = 0; i < xySize; i++) {
        // With xySize 81, row 1 and point 10, the source is 3 * 81 + 10 = 253 channel-first and
        // (81 + 10) * 3 = 273 channel-last. Both outputs hold the value at index 91.
        ASSERT_EQ(valueOf(gotNCHW[(size_t)n * xySize + i]), in[((size_t)n * cSize + 0) * xySize + i]);
        ASSERT_EQ(valueOf(gotNHWC[(size_t)n * xySize + i]), in[((size_t)n * xySize + i) * cSize + 0]);
      }
    }
  }
}

TYPED_TEST(KernelLayout, MirrorsReverseRowsAndColumnsOfEveryPlaneInBothLayouts) {
  using T = TypeParam;
  const int batchSize = 2, cSize = 3;
  // The shapes with unequal sides expose swapped height and width, which a square board would
  // hide.
  const int shapes[][2] = {{4, 3}, {19, 19}, {7, 40}};
  for(const auto& shape : shapes) {
    int ySize = shape[0], xSize = shape[1];
    size_t total = (size_t)batchSize * cSize * ySize * xSize;
    std::vector<float> in = roundedToHalf(randomFloats(total, 4));
    DeviceArray<T> dIn(asType<T>(in));
    for(int flags = 0; flags < 4; flags++) {
      // The two bits cover all combinations; flags 0 must give a plain copy.
      bool mirrorY = flags & 1, mirrorX = flags & 2;
      DeviceArray<T> outNCHW(total), outNHWC(total);
      customCudaMirrorNCHW(dIn.ptr, outNCHW.ptr, batchSize, cSize, ySize, xSize, mirrorY, mirrorX);
      customCudaMirrorNHWC(dIn.ptr, outNHWC.ptr, batchSize, ySize, xSize, cSize, mirrorY, mirrorX);
      ASSERT_EQ(takeLastError(), cudaSuccess);
      std::vector<T> gotNCHW = outNCHW.download(), gotNHWC = outNHWC.download();
      for(int n = 0; n < batchSize; n++)
        for(int c = 0; c < cSize; c++)
          for(int y = 0; y < ySize; y++)
            for(int x = 0; x < xSize; x++) {
              // The source coordinate counts from the far edge: with ySize 4, output row 0 reads
              // row 3. On an odd side the middle stays put, as column 1 does for xSize 3.
              int sy = mirrorY ? ySize - 1 - y : y;
              int sx = mirrorX ? xSize - 1 - x : x;
              size_t nchwOut = (((size_t)n * cSize + c) * ySize + y) * xSize + x;
              size_t nchwIn = (((size_t)n * cSize + c) * ySize + sy) * xSize + sx;
              size_t nhwcOut = (((size_t)n * ySize + y) * xSize + x) * cSize + c;
              size_t nhwcIn = (((size_t)n * ySize + sy) * xSize + sx) * cSize + c;
              ASSERT_EQ(valueOf(gotNCHW[nchwOut]), in[nchwIn]) << "flags " << flags;
              ASSERT_EQ(valueOf(gotNHWC[nhwcOut]), in[nhwcIn]) << "flags " << flags;
            }
    }
  }
}

// A plain TEST beside the typed ones: it runs once, in float, on values small enough to check by
// hand.
TEST(KernelLayout, MirrorOfBothAxesTurnsAPlaneHalfWayRound) {
  // [a b; c d] becomes [d c; b a].
  DeviceArray<float> in(std::vector<float>{1, 2, 3, 4});
  DeviceArray<float> out(4);
  customCudaMirrorNCHW(in.ptr, out.ptr, 1, 1, 2, 2, true, true);
  EXPECT_EQ(out.download(), (std::vector<float>{4, 3, 2, 1}));
  // Reads the same input again, so this also shows that the first mirror left it unchanged.
  customCudaMirrorNCHW(in.ptr, out.ptr, 1, 1, 2, 2, false, false);
  EXPECT_EQ(out.download(), (std::vector<float>{1, 2, 3, 4}));
}

TEST(KernelLayout, NCHWTransposeOfTwoRowsOfThree) {
  // [1 2 3; 4 5 6] becomes [1 4; 2 5; 3 6].
  DeviceArray<float> in(std::vector<float>{1, 2, 3, 4, 5, 6});
  DeviceArray<float> out(6);
  // The sizes are those of the input, width 3 before height 2, followed by the number of planes.
  customCudaNCHWTranspose(in.ptr, out.ptr, 3, 2, 1);
  EXPECT_EQ(out.download(), (std::vector<float>{1, 4, 2, 5, 3, 6}));
}

TYPED_TEST(KernelLayout, TransposesSwapXAndYOfEveryPlane) {
  using T = TypeParam;
  const int nSize = 2;
  // Sizes below, at and across the 32-point tiles.
  const int shapes[][2] = {{19, 19}, {5, 37}, {33, 65}, {1, 1}, {32, 32}};
  for(const auto& shape : shapes) {
    int ySize = shape[0], xSize = shape[1];
    for(int cSize : {1, 2, 12, 13, 16, 22, 64}) {
      size_t total = (size_t)nSize * cSize * ySize * xSize;
      std::vector<float> in = roundedToHalf(randomFloats(total, 5));
      DeviceArray<T> dIn(asType<T>(in));
      DeviceArray<T> outNCHW(total), outNHWC(total);
      // Channel-first planes are independent, so batch and channels fold into one count, such as 2
      // * 12 = 24 planes. The channel-last call needs cSize by itself, because the channels of a
      // point move together.
      customCudaNCHWTranspose(dIn.ptr, outNCHW.ptr, xSize, ySize, nSize * cSize);
      customCudaNHWCTranspose(dIn.ptr, outNHWC.ptr, xSize, ySize, cSize, nSize);
      ASSERT_EQ(takeLastError(), cudaSuccess) << "cSize " << cSize;
      std::vector<T> gotNCHW = outNCHW.download(), gotNHWC = outNHWC.download();
      for(int n = 0; n < nSize; n++)
        for(int c = 0; c < cSize; c++)
          for(int y = 0; y < ySize; y++)
            for(int x = 0; x < xSize; x++) {
              // The output plane is ySize wide and xSize high: output row x, column y.
              size_t nchwOut = (((size_t)n * cSize + c) * xSize + x) * ySize + y;
              // For a plane 5 high and 37 wide, point y = 1, x = 2 of the first plane is read from
              // 37 + 2 = 39 and must arrive at 2 * 5 + 1 = 11.
              size_t nchwIn = (((size_t)n * cSize + c) * ySize + y) * xSize + x;
              // The same swap with the channel innermost: with 12 channels, that point's channels
              // move from 39 * 12 onwards to 11 * 12 onwards, in unchanged order.
              size_t nhwcOut = (((size_t)n * xSize + x) * ySize + y) * cSize + c;
              size_t nhwcIn = (((size_t)n * ySize + y) * xSize + x) * cSize + c;
              ASSERT_EQ(valueOf(gotNCHW[nchwOut]), in[nchwIn]);
              ASSERT_EQ(valueOf(gotNHWC[nhwcOut]), in[nhwcIn]) << "cSize " << cSize;
            }
    }
  }
}
