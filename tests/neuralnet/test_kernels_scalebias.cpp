// The bias additions and the fused scale, bias, ReLU and mask of the batch norms, against double loops
// over the definitions, in float and half and in both layouts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "neuralnet/cudabackend/cudahelpers.h"
#include "tests/neuralnet/devicearrays.h"

using namespace TestDevice;

namespace {

// Declared without a body, so using an element type that has no specialization below fails to link
// rather than converting wrongly.
template <typename T>
std::vector<T> asType(const std::vector<float>& v);
// The float case copies the values unchanged, so typed tests can build device inputs the same way
// for both types.
template <>
std::vector<float> asType<float>(const std::vector<float>& v) {
  return v;
}
template <>
std::vector<half> asType<half>(const std::vector<float>& v) {
  return toHalf(v);
}
// Brings either element type to float, so the comparisons below need no branch on T.
float valueOf(float x) { return x; }
float valueOf(half x) { return __half2float(x); }
// The first argument is there to pick the overload and its value is unused; callers pass T(). Half
// results get the wider tolerance of their own rounding.
double toleranceFor(float, double ref) { return floatTolerance(ref); }
double toleranceFor(half, double ref) { return halfTolerance(ref); }

template <typename T>
class KernelScaleBias : public ::testing::Test {};
using ElementTypes = ::testing::Types<float, half>;
// Runs each TYPED_TEST of this suite once with T = float and once with T = half.
TYPED_TEST_SUITE(KernelScaleBias, ElementTypes);

}  // namespace

TYPED_TEST(KernelScaleBias, AddCBiasAddsTheChannelBiasToEveryRow) {
  using T = TypeParam;
  // The sizes cover different launch shapes: many short rows packed into a block, one row of 300
  // to a block, and 600 channels cut across several blocks.
  for(int cSize : {1, 7, 300, 600}) {
    const int nSize = 5;
    // The inputs are rounded to values a half holds exactly, so the reference adds the same
    // numbers as the kernel and just the result's own rounding remains.
    std::vector<float> buf = roundedToHalf(randomFloats((size_t)nSize * cSize, 11));
    std::vector<float> bias = roundedToHalf(randomFloats(cSize, 12));
    DeviceArray<T> dBuf(asType<T>(buf)), dBias(asType<T>(bias));
    customCudaAddCBiasInplaceNC(dBuf.ptr, dBias.ptr, nSize, cSize);
    ASSERT_EQ(takeLastError(), cudaSuccess);
    std::vector<T> got = dBuf.download();
    for(int n = 0; n < nSize; n++)
      for(int c = 0; c < cSize; c++) {
        // The buffer is updated in place on the device, so the reference reads the host copy taken
        // before the call.
        double ref = (double)buf[(size_t)n * cSize + c] + bias[c];
        ASSERT_NEAR(valueOf(got[(size_t)n * cSize + c]), ref, toleranceFor(T(), ref));
      }
  }
}

TYPED_TEST(KernelScaleBias, AddNCBiasAddsTheBiasOfEachRowAndChannelToEveryPoint) {
  using T = TypeParam;
  const int nSize = 3;
  // Pairs of channels and points. As either may form the row, depending on the layout, the pairs
  // include a long side above 512 and a side of 1.
  const int shapes[][2] = {{4, 361}, {33, 81}, {2, 600}, {64, 1}};
  for(const auto& shape : shapes) {
    int cSize = shape[0], xySize = shape[1];
    size_t total = (size_t)nSize * cSize * xySize;
    std::vector<float> buf = roundedToHalf(randomFloats(total, 13));
    std::vector<float> bias = roundedToHalf(randomFloats((size_t)nSize * cSize, 14));
    // The same flat values are uploaded twice and read as two different layouts, with no
    // permutation. The two results therefore have separate references.
    DeviceArray<T> nchw(asType<T>(buf)), nhwc(asType<T>(buf)), dBias(asType<T>(bias));
    customCudaAddNCBiasInplaceNCHW(nchw.ptr, dBias.ptr, nSize, cSize, xySize);
    customCudaAddNCBiasInplaceNHWC(nhwc.ptr, dBias.ptr, nSize, xySize, cSize);
    ASSERT_EQ(takeLastError(), cudaSuccess);
    std::vector<T> gotNCHW = nchw.download(), gotNHWC = nhwc.download();
    for(int n = 0; n < nSize; n++)
      for(int c = 0; c < cSize; c++)
        for(int i = 0; i < xySize; i++) {
          // For cSize 4, xySize 361, n 1, c 2 and i 3, the NCHW index is (4 + 2) * 361 + 3 = 2169
          // and the NHWC index (361 + 3) * 4 + 2 = 1458.
          size_t a = ((size_t)n * cSize + c) * xySize + i;
          size_t b = ((size_t)n * xySize + i) * cSize + c;
          double refA = (double)buf[a] + bias[(size_t)n * cSize + c];
          double refB = (double)buf[b] + bias[(size_t)n * cSize + c];
          ASSERT_NEAR(valueOf(gotNCHW[a]), refA, toleranceFor(T(), refA));
          ASSERT_NEAR(valueOf(gotNHWC[b]), refB, toleranceFor(T(), refB));
        }
  }
}

TYPED_TEST(KernelScaleBias, ScaleBiasWithEveryCombinationOfReluAndMaskInBothLayouts) {
  using T = TypeParam;
  const int nSize = 2, xSize = 19, ySize = 19, xySize = xSize * ySize;
  for(int cSize : {1, 5, 40}) {
    size_t total = (size_t)nSize * cSize * xySize;
    std::vector<float> in = roundedToHalf(randomFloats(total, 21));
    std::vector<float> scale = roundedToHalf(randomFloats(cSize, 22));
    std::vector<float> bias = roundedToHalf(randomFloats(cSize, 23));
    // A 13x13 board inside the 19x19 planes.
    std::vector<float> mask = boardMask(nSize, xSize, ySize, 13, 13);
    DeviceArray<T> dIn(asType<T>(in)), dScale(asType<T>(scale)), dBias(asType<T>(bias)),
        dMask(asType<T>(mask));
    // Bit 0 switches the ReLU and bit 1 the mask, so 0 to 3 run through the four combinations.
    for(int variant = 0; variant < 4; variant++) {
      bool relu = variant & 1;
      bool useMask = variant & 2;
      // A null mask pointer selects the variant without a mask.
      const T* maskPtr = useMask ? dMask.ptr : nullptr;
      // New outputs for each variant, so values of the previous one cannot stand in for a result.
      DeviceArray<T> outNCHW(total), outNHWC(total);
      customCudaApplyCScaleBiasNCHW(dIn.ptr, outNCHW.ptr, dScale.ptr, dBias.ptr, maskPtr, nSize, cSize,
                                    xySize, relu);
      customCudaApplyCScaleBiasNHWC(dIn.ptr, outNHWC.ptr, dScale.ptr, dBias.ptr, maskPtr, nSize, xySize,
                                    cSize, relu);
      ASSERT_EQ(takeLastError(), cudaSuccess);
      std::vector<T> gotNCHW = outNCHW.download(), gotNHWC = outNHWC.download();
      // idx selects the element in the layout being checked, while n, c and i find its scale, bias
      // and mask. The ReLU comes before the mask.
      auto reference = [&](size_t idx, int n, int c, int i) {
        double v = (double)in[idx] * scale[c] + bias[c];
        if(relu && v < 0) v = 0;
        if(useMask) v *= mask[(size_t)n * xySize + i];
        return v;
      };
      for(int n = 0; n < nSize; n++)
        for(int c = 0; c < cSize; c++)
          for(int i = 0; i < xySize; i++) {
            size_t a = ((size_t)n * cSize + c) * xySize + i;
            size_t b = ((size_t)n * xySize + i) * cSize + c;
            double refA = reference(a, n, c, i), refB = reference(b, n, c, i);
            ASSERT_NEAR(valueOf(gotNCHW[a]), refA, toleranceFor(T(), refA)) << "variant " << variant;
            ASSERT_NEAR(valueOf(gotNHWC[b]), refB, toleranceFor(T(), refB)) << "variant " << variant;
          }
    }
  }
}

// Small integers are exact in both element types, so this test compares with equality where the
// random tests need a tolerance.
TYPED_TEST(KernelScaleBias, ReluClampsNegativesAndNotANumberAndTheMaskZeroesOffBoardPoints) {
  using T = TypeParam;
  // Scale 2, bias -3: 1 becomes -1 (0 after the ReLU), 2 becomes 1; NaN becomes 0 under the ReLU.
  std::vector<float> in = {1.0f, 2.0f, std::numeric_limits<float>::quiet_NaN(), 5.0f};
  std::vector<float> mask = {1.0f, 1.0f, 1.0f, 0.0f};
  DeviceArray<T> dIn(asType<T>(in)), dScale(asType<T>({2.0f})), dBias(asType<T>({-3.0f})),
      dMask(asType<T>(mask));
  DeviceArray<T> out(4);
  customCudaApplyCScaleBiasNCHW(dIn.ptr, out.ptr, dScale.ptr, dBias.ptr, nullptr, 1, 1, 4, true);
  std::vector<T> got = out.download();
  // Without a mask, point 3 keeps 2 * 5 - 3 = 7, which the masked runs below must turn into 0.
  EXPECT_EQ(valueOf(got[0]), 0.0f);
  EXPECT_EQ(valueOf(got[1]), 1.0f);
  EXPECT_EQ(valueOf(got[2]), 0.0f);
  EXPECT_EQ(valueOf(got[3]), 7.0f);
  // Points 0 and 2 are left out of this loop because their values depend on relu: -1 or 0, and NaN
  // or 0.
  for(bool relu : {false, true}) {
    // With a single channel NCHW and NHWC order coincide, so the same input serves the NHWC
    // wrapper.
    customCudaApplyCScaleBiasNHWC(dIn.ptr, out.ptr, dScale.ptr, dBias.ptr, dMask.ptr, 1, 4, 1, relu);
    got = out.download();
    EXPECT_EQ(valueOf(got[3]), 0.0f) << "relu " << relu;
    EXPECT_EQ(valueOf(got[1]), 1.0f);
  }
  // In place: in and out the same buffer.
  customCudaApplyCScaleBiasNCHW(dIn.ptr, dIn.ptr, dScale.ptr, dBias.ptr, nullptr, 1, 1, 4, false);
  // The call above overwrote dIn, so it has to stay behind the runs that read the original input.
  // Without the ReLU the first point keeps its -1.
  got = dIn.download();
  EXPECT_EQ(valueOf(got[0]), -1.0f);
  EXPECT_EQ(valueOf(got[3]), 7.0f);
  EXPECT_EQ(takeLastError(), cudaSuccess);
}

// The exact product is 1 - 2^-26, too close to 1 for a float, so rounding it first gives 1 and the
// sum with -1 would be 0. The fused form keeps the small difference.
TEST(KernelScaleBias, FloatScaleBiasIsOneFusedMultiplyAdd) {
  // x*s + b with one rounding differs here from rounding the product first.
  float x = 1.0f + 1.0f / 8192.0f, s = 1.0f - 1.0f / 8192.0f, b = -1.0f;
  DeviceArray<float> dIn(std::vector<float>{x}), dScale(std::vector<float>{s}), dBias(std::vector<float>{b});
  DeviceArray<float> out(1);
  customCudaApplyCScaleBiasNCHW(dIn.ptr, out.ptr, dScale.ptr, dBias.ptr, nullptr, 1, 1, 1, false);
  // 8192 * 8192 is 2^26, so the expected value is a power of two and exact in float. A tolerance
  // would hide the difference, since the unfused result 0 is so near.
  EXPECT_EQ(out.download()[0], -1.0f / (8192.0f * 8192.0f));
}
