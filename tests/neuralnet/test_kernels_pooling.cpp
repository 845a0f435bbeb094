// The global pooling kernels against double sums over the definitions, in both layouts and, where they
// exist, in half; and the board-size features on the boards the network meets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "neuralnet/cudabackend/cudahelpers.h"
#include "tests/neuralnet/devicearrays.h"

using namespace TestDevice;

namespace {

// The order of the outputs differs by kind. SUM gives the scaled sum; SUM_AND_MAX adds the
// maximum; GPOOL gives mean, mean times a board-size term, and maximum; VALUE_HEAD replaces the
// maximum with a second, quadratic board-size term.
enum class Pool { SUM, SUM_AND_MAX, GPOOL, VALUE_HEAD };

// Number of outputs for each channel. Both kinds that divide by the mask sum have three.
int featuresOf(Pool kind) { return kind == Pool::SUM ? 1 : kind == Pool::SUM_AND_MAX ? 2 : 3; }

// in is NCHW; the result is NC-ordered with the features of each channel cSize apart.
std::vector<double> referencePool(Pool kind, const std::vector<float>& in, int nSize, int cSize, int xySize,
                                  double scaleSum, const std::vector<float>& maskSum) {
  // Sizes the output and sets the stride between batch elements, so it must agree with the number
  // of o[...] entries written below for the kind.
  int features = featuresOf(kind);
  std::vector<double> out((size_t)nSize * features * cSize);
  for(int n = 0; n < nSize; n++)
    for(int c = 0; c < cSize; c++) {
      // Starting the maximum at 0 and not at the first value puts a floor under it: a channel of
      // negative values has the maximum 0.
      double sum = 0, maxValue = 0;
      for(int i = 0; i < xySize; i++) {
        double x = in[((size_t)n * cSize + c) * xySize + i];
        sum += x;
        maxValue = std::max(maxValue, x);
      }
      // With cSize 3 and three features, channel 2 of batch element 1 starts at 1 * 3 * 3 + 2 =
      // 11, and its other features lie at 14 and 17.
      double* o = &out[(size_t)n * features * cSize + c];
      if(kind == Pool::SUM || kind == Pool::SUM_AND_MAX) {
        o[0] = sum * scaleSum;
        if(kind == Pool::SUM_AND_MAX) o[cSize] = maxValue;
      } else {
        // Divides by the points on the board, not by xySize. This is a mean over the board only
        // because the off-board points of the input are 0.
        double mean = sum / maskSum[n];
        // For a square board the root is its side, so r is 5 for 19 lines and -5 for 9.
        double r = std::sqrt((double)maskSum[n]) - 14.0;
        o[0] = mean;
        o[cSize] = mean * r * 0.1;
        // At r = 5 or r = -5 the quadratic factor is 25 * 0.01 - 0.1 = 0.15; unlike the linear
        // term it cannot tell the two apart.
        o[2 * cSize] = kind == Pool::GPOOL ? maxValue : mean * (r * r * 0.01 - 0.1);
      }
    }
  return out;
}

// Moves the channel index innermost, keeping batch elements and points in order. Only inputs need
// this: the pooled results have the same NC order in both layouts.
std::vector<float> nchwToNhwc(const std::vector<float>& in, int nSize, int cSize, int xySize) {
  std::vector<float> out(in.size());
  for(int n = 0; n < nSize; n++)
    for(int c = 0; c < cSize; c++)
      for(int i = 0; i < xySize; i++)
        out[((size_t)n * xySize + i) * cSize + c] = in[((size_t)n * cSize + c) * xySize + i];
  return out;
}

// The pooled sums carry the rounding of float additions over the channel.
double sumTolerance(const std::vector<float>& in, double ref) {
  // Sums magnitudes over the whole input, all batch elements and channels, which is at least as
  // large as the total of the one channel being compared. Magnitudes are used because values of
  // opposite sign can cancel in the result while their rounding errors remain.
  double total = 0;
  for(float x : in)
    total += std::fabs(x);
  // The last term keeps the tolerance above zero for an input of zeros.
  return 1e-6 * total + 1e-6 * std::fabs(ref) + 1e-7;
}

// Routes one kind and layout to its wrapper. The NHWC wrappers take xySize before cSize and the
// NCHW ones the reverse; both are int, so a swapped pair would compile and pool the wrong shape.
// scaleSum is used by the two sum kinds, maskSum by the other two.
void runFloat(Pool kind, bool nhwc, const float* in, float* out, int nSize, int cSize, int xySize,
              float scaleSum, const float* maskSum) {
  switch(kind) {
    case Pool::SUM:
      nhwc ? customCudaPoolRowsSumNHWC(in, out, nSize, xySize, cSize, scaleSum)
           : customCudaPoolRowsSumNCHW(in, out, nSize, cSize, xySize, scaleSum);
      break;
    case Pool::SUM_AND_MAX:
      nhwc ? customCudaPoolRowsSumAndMaxPositiveNHWC(in, out, nSize, xySize, cSize, scaleSum)
           : customCudaPoolRowsSumAndMaxPositiveNCHW(in, out, nSize, cSize, xySize, scaleSum);
      break;
    case Pool::GPOOL:
      nhwc ? customCudaPoolRowsGPoolNHWC(in, out, nSize, xySize, cSize, maskSum)
           : customCudaPoolRowsGPoolNCHW(in, out, nSize, cSize, xySize, maskSum);
      break;
    case Pool::VALUE_HEAD:
      nhwc ? customCudaValueHeadPoolNHWC(in, out, nSize, xySize, cSize, maskSum)
           : customCudaValueHeadPoolNCHW(in, out, nSize, cSize, xySize, maskSum);
      break;
  }
}

// Accepts SUM_AND_MAX and GPOOL. Any other kind falls into the else branch and runs the GPool
// wrapper, so callers must pass just these two.
void runHalf(Pool kind, bool nhwc, const half* in, half* out, int nSize, int cSize, int xySize,
             float scaleSum, const float* maskSum) {
  if(kind == Pool::SUM_AND_MAX)
    nhwc ? customCudaPoolRowsSumAndMaxPositiveNHWC(in, out, nSize, xySize, cSize, scaleSum)
         : customCudaPoolRowsSumAndMaxPositiveNCHW(in, out, nSize, cSize, xySize, scaleSum);
  else
    nhwc ? customCudaPoolRowsGPoolNHWC(in, out, nSize, xySize, cSize, maskSum)
         : customCudaPoolRowsGPoolNCHW(in, out, nSize, cSize, xySize, maskSum);
}

// boardSide squared becomes the mask sum and planeSide squared the number of points pooled. The
// table covers both being equal and the board being smaller, such as 81 board points among 361.
struct PoolCase {
  int nSize, cSize, boardSide, planeSide;
};
// Boards filling their planes and boards in the corner of a larger plane (off-board points 0, as the masked
// batch norms leave them); channel counts below and across the block's thread rows.
const PoolCase POOL_CASES[] = {{2, 3, 19, 19}, {3, 32, 9, 19}, {1, 128, 37, 37},
                               {2, 1, 13, 13}, {1, 65, 1, 1},  {2, 7, 5, 9}};

std::vector<float> boardInput(const PoolCase& pc, unsigned seed) {
  int xySize = pc.planeSide * pc.planeSide;
  std::vector<float> in = randomFloats((size_t)pc.nSize * pc.cSize * xySize, seed);
  std::vector<float> mask = boardMask(pc.nSize, pc.planeSide, pc.planeSide, pc.boardSide, pc.boardSide);
  // The mask has no channel dimension: one plane for each batch element is applied to all its
  // channels.
  for(int n = 0; n < pc.nSize; n++)
    for(int c = 0; c < pc.cSize; c++)
      for(int i = 0; i < xySize; i++)
        in[((size_t)n * pc.cSize + c) * xySize + i] *= mask[(size_t)n * xySize + i];
  return in;
}

}  // namespace

TEST(KernelPooling, FloatPoolingOfEveryKindInBothLayouts) {
  for(const PoolCase& pc : POOL_CASES) {
    int xySize = pc.planeSide * pc.planeSide;
    std::vector<float> in = roundedToHalf(boardInput(pc, 31));
    // The area of the board and not of the plane: 81 for a 9x9 board in a 19x19 plane.
    std::vector<float> maskSum(pc.nSize, (float)(pc.boardSide * pc.boardSide));
    DeviceArray<float> dNCHW(in), dNHWC(nchwToNhwc(in, pc.nSize, pc.cSize, xySize)), dMaskSum(maskSum);
    for(Pool kind : {Pool::SUM, Pool::SUM_AND_MAX, Pool::GPOOL, Pool::VALUE_HEAD}) {
      // A scale other than 1 in the SUM case shows that the factor is applied; SUM_AND_MAX runs
      // here unscaled, and the remaining kinds do not use it.
      float scaleSum = kind == Pool::SUM ? 1.0f / xySize : 1.0f;
      std::vector<double> ref = referencePool(kind, in, pc.nSize, pc.cSize, xySize, scaleSum, maskSum);
      // One reference serves both layouts, because just the input is permuted.
      for(bool nhwc : {false, true}) {
        // A new output for each run keeps an earlier result from being compared in place of one
        // that was not written.
        DeviceArray<float> out(ref.size());
        runFloat(kind, nhwc, nhwc ? dNHWC.ptr : dNCHW.ptr, out.ptr, pc.nSize, pc.cSize, xySize, scaleSum,
                 dMaskSum.ptr);
        // The error is checked before the download, so a failed launch is reported as such and not
        // as wrong numbers.
        ASSERT_EQ(takeLastError(), cudaSuccess);
        std::vector<float> got = out.download();
        for(size_t j = 0; j < ref.size(); j++)
          ASSERT_NEAR(got[j], ref[j], sumTolerance(in, ref[j]))
              << "kind " << (int)kind << " nhwc " << nhwc << " cSize " << pc.cSize << " entry " << j;
      }
    }
  }
}

TEST(KernelPooling, HalfPoolingRoundsTheFloatResultsToHalf) {
  for(const PoolCase& pc : POOL_CASES) {
    int xySize = pc.planeSide * pc.planeSide;
    // Rounding on the host first means the reference sums exactly the values that the kernel reads
    // from the half arrays.
    std::vector<float> in = roundedToHalf(boardInput(pc, 32));
    std::vector<float> maskSum(pc.nSize, (float)(pc.boardSide * pc.boardSide));
    DeviceArray<half> dNCHW(toHalf(in)), dNHWC(toHalf(nchwToNhwc(in, pc.nSize, pc.cSize, xySize)));
    DeviceArray<float> dMaskSum(maskSum);
    for(Pool kind : {Pool::SUM_AND_MAX, Pool::GPOOL}) {
      // Scaling by 1 / xySize turns the sum into a mean. Its magnitude cannot exceed that of the
      // largest input, so it stays within the range of half even for 1369 points.
      float scaleSum = kind == Pool::SUM_AND_MAX ? 1.0f / xySize : 1.0f;
      std::vector<double> ref = referencePool(kind, in, pc.nSize, pc.cSize, xySize, scaleSum, maskSum);
      for(bool nhwc : {false, true}) {
        DeviceArray<half> out(ref.size());
        runHalf(kind, nhwc, nhwc ? dNHWC.ptr : dNCHW.ptr, out.ptr, pc.nSize, pc.cSize, xySize, scaleSum,
                dMaskSum.ptr);
        ASSERT_EQ(takeLastError(), cudaSuccess);
        std::vector<float> got = fromHalf(out.download());
        // Two errors add up here: the float summation inside the kernel and the rounding of its
        // result to half.
        for(size_t j = 0; j < ref.size(); j++)
          ASSERT_NEAR(got[j], ref[j], halfTolerance(ref[j]) + sumTolerance(in, ref[j]))
              << "kind " << (int)kind << " nhwc " << nhwc << " entry " << j;
      }
    }
  }
}

TEST(KernelPooling, BoardSizeFeaturesOnNineteenAndNineLines) {
  // A channel of 2 on every point of a 19x19 board, and on the 81 points of a 9x9 board in a 19x19 plane.
  std::vector<float> full(361, 2.0f);
  std::vector<float> small = boardMask(1, 19, 19, 9, 9);
  for(float& x : small)
    x *= 2.0f;
  // The expected values come from the mean of 2. For 361 points r is 5: 2 * 5 * 0.1 = 1 and 2 *
  // 0.15 = 0.3. For 81 points r is -5, which gives -1 and the same 0.3.
  struct Case {
    // Points to a vector of the enclosing test, which has to outlive the table.
    const std::vector<float>* in;
    float maskSum;
    float gpool[3];
    float valueHead[3];
  };
  const Case cases[] = {{&full, 361.0f, {2.0f, 1.0f, 2.0f}, {2.0f, 1.0f, 0.3f}},
                        {&small, 81.0f, {2.0f, -1.0f, 2.0f}, {2.0f, -1.0f, 0.3f}}};
  for(const Case& c : cases) {
    // With one batch element and one channel the three features are adjacent, so out[f] is feature
    // f.
    DeviceArray<float> in(*c.in), maskSum(std::vector<float>{c.maskSum}), out(3);
    customCudaPoolRowsGPoolNCHW(in.ptr, out.ptr, 1, 1, 361, maskSum.ptr);
    std::vector<float> got = out.download();
    for(int f = 0; f < 3; f++)
      EXPECT_FLOAT_EQ(got[f], c.gpool[f]) << "gpool feature " << f << " maskSum " << c.maskSum;
    customCudaValueHeadPoolNCHW(in.ptr, out.ptr, 1, 1, 361, maskSum.ptr);
    got = out.download();
    for(int f = 0; f < 3; f++)
      EXPECT_FLOAT_EQ(got[f], c.valueHead[f]) << "value head feature " << f << " maskSum " << c.maskSum;
  }
  // The mask sum of a 9x9 board in a 19x19 plane.
  DeviceArray<float> mask(boardMask(1, 19, 19, 9, 9)), sum(1);
  // Summing the mask itself with scale 1 yields the maskSum that the other pooling wrappers take.
  // The sum of ones is an exact float, so equality can be required.
  customCudaPoolRowsSumNCHW(mask.ptr, sum.ptr, 1, 1, 361, 1.0f);
  EXPECT_EQ(sum.download()[0], 81.0f);
  EXPECT_EQ(takeLastError(), cudaSuccess);
}

TEST(KernelPooling, MaximaAreNeverBelowZeroAndASinglePointIsItsOwnSum) {
  std::vector<float> negative(2 * 81, -1.5f);
  DeviceArray<float> in(negative), out(2 * 2);
  customCudaPoolRowsSumAndMaxPositiveNCHW(in.ptr, out.ptr, 1, 2, 81, 1.0f);
  std::vector<float> got = out.download();
  // -1.5 and its partial sums up to -121.5 are exact in float, so no tolerance is needed.
  EXPECT_EQ(got[0], -1.5f * 81);
  // With two channels the sums lie at 0 and 1 and the maxima at 2 and 3.
  EXPECT_EQ(got[2], 0.0f);
  EXPECT_EQ(got[3], 0.0f);
  DeviceArray<half> inHalf(toHalf(negative)), outHalf(2 * 3);
  DeviceArray<float> maskSum(std::vector<float>{81.0f});
  // Both channels hold the same constant, so the buffer reads the same in either layout and needs
  // no permutation.
  customCudaPoolRowsGPoolNHWC(inHalf.ptr, outHalf.ptr, 1, 81, 2, maskSum.ptr);
  std::vector<float> gotHalf = fromHalf(outHalf.download());
  EXPECT_EQ(gotHalf[0], -1.5f);
  // The maximum is the third GPool feature, so for two channels it lies at entries 4 and 5.
  EXPECT_EQ(gotHalf[4], 0.0f);
  EXPECT_EQ(gotHalf[5], 0.0f);

  // Two batch elements of one channel and one point. The negative one must come back unchanged:
  // the floor at zero applies to maxima, not to sums.
  DeviceArray<float> one(std::vector<float>{-3.25f, 4.5f}), sums(2);
  customCudaPoolRowsSumNCHW(one.ptr, sums.ptr, 2, 1, 1, 1.0f);
  EXPECT_EQ(sums.download(), (std::vector<float>{-3.25f, 4.5f}));
  EXPECT_EQ(takeLastError(), cudaSuccess);
}
