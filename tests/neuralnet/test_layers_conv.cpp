// The convolution layer against a direct double convolution over its definition, in both precisions and
// layouts, for the filter shapes and dilations that networks use; and what the layer prepares.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "neuralnet/cudabackend/cudahandles.h"
#include "neuralnet/cudabackend/cudalayers.h"
#include "tests/neuralnet/devicearrays.h"
#include "tests/neuralnet/layertesthelpers.h"

using namespace TestDevice;
using namespace TestLayers;

namespace {

// NCHW in and out: zero padding of (size / 2) * dilation keeps the board size.
std::vector<double> referenceConv(const ConvLayerDesc& d, const std::vector<float>& in, int batchSize,
                                  int ySize, int xSize) {
  // The filter is applied without being flipped, as neural networks define convolution.
  std::vector<double> out((size_t)batchSize * d.outChannels * ySize * xSize, 0.0);
  // A 3-point filter with dilation 2 gets a padding of 2. The board size is kept for odd filter
  // sizes, which is what the tests use.
  int padY = (d.convYSize / 2) * d.dilationY, padX = (d.convXSize / 2) * d.dilationX;
  for(int n = 0; n < batchSize; n++)
    for(int o = 0; o < d.outChannels; o++)
      for(int y = 0; y < ySize; y++)
        for(int x = 0; x < xSize; x++) {
          double sum = 0;
          for(int i = 0; i < d.inChannels; i++)
            for(int fy = 0; fy < d.convYSize; fy++)
              for(int fx = 0; fx < d.convXSize; fx++) {
                // For y = 0, filter size 3 and dilation 2 the rows read are -2, 0 and 2.
                int sy = y - padY + fy * d.dilationY, sx = x - padX + fx * d.dilationX;
                // A point outside the board stands for a padding zero, so skipping it leaves the
                // sum right.
                if(sy < 0 || sy >= ySize || sx < 0 || sx >= xSize) continue;
                // Weights are ordered output channel, input channel, filter row, filter column.
                sum += (double)in[(((size_t)n * d.inChannels + i) * ySize + sy) * xSize + sx] *
                       d.weights[(((size_t)o * d.inChannels + i) * d.convYSize + fy) * d.convXSize + fx];
              }
          out[(((size_t)n * d.outChannels + o) * ySize + y) * xSize + x] = sum;
        }
  return out;
}

// A template because it permutes float inputs and double references alike.
template <typename V>
std::vector<V> nchwToNhwc(const std::vector<V>& in, int n, int c, int xy) {
  std::vector<V> out(in.size());
  for(int a = 0; a < n; a++)
    for(int b = 0; b < c; b++)
      for(int i = 0; i < xy; i++)
        out[((size_t)a * xy + i) * c + b] = in[((size_t)a * c + b) * xy + i];
  return out;
}

// Filter size, dilation and channel counts of one convolution, rows before columns.
struct ConvShape {
  int convY, convX, dilY, dilX, inC, outC;
};
// The 3x1 filter and the dilation of 1 by 3 differ between rows and columns, so exchanging the two
// directions anywhere changes the result.
const ConvShape CONV_SHAPES[] = {{1, 1, 1, 1, 5, 4}, {3, 3, 1, 1, 3, 6}, {5, 5, 1, 1, 2, 3},
                                 {3, 3, 2, 2, 4, 2}, {3, 1, 1, 1, 2, 2}, {3, 3, 1, 3, 2, 3}};

// The parameters are useFP16 and useNHWC, in that order.
class ConvLayerTest : public ::testing::TestWithParam<std::tuple<bool, bool>> {};

}  // namespace

TEST_P(ConvLayerTest, ForwardMatchesADirectConvolutionForEveryBatchSize) {
  bool useFP16 = std::get<0>(GetParam());
  bool useNHWC = std::get<1>(GetParam());
  // The board is deliberately not square, so a layout that confuses rows and columns gives wrong
  // values.
  const int maxBatchSize = 3, ySize = 7, xSize = 6, xySize = ySize * xSize;
  CudaHandles handles;
  for(const ConvShape& s : CONV_SHAPES) {
    ConvLayerDesc desc = convDesc("conv1", s.convY, s.convX, s.inC, s.outC, s.dilY, s.dilX, 51);
    // The descriptors are kept one for each batch size, with batch size b at index b - 1.
    TensorDescriptors inDescs(maxBatchSize, s.inC, ySize, xSize, useFP16, useNHWC);
    TensorDescriptors outDescs(maxBatchSize, s.outC, ySize, xSize, useFP16, useNHWC);
    // Built once for the largest batch and then applied to all the smaller ones too.
    ConvLayer layer(&handles, &desc, maxBatchSize, inDescs.data(), outDescs.data(), useFP16, useNHWC);
    std::string what = "conv " + std::to_string(s.convY) + "x" + std::to_string(s.convX) + " dilation " +
                       std::to_string(s.dilY) + "," + std::to_string(s.dilX);
    for(int batchSize = 1; batchSize <= maxBatchSize; batchSize++) {
      std::vector<float> in = roundedToHalf(randomFloats((size_t)batchSize * s.inC * xySize, 52 + batchSize));
      std::vector<double> ref = referenceConv(desc, in, batchSize, ySize, xSize);
      // Fills the output before the call. Without accumulate these values must vanish, and with it
      // they must be added to.
      std::vector<float> start = roundedToHalf(randomFloats(ref.size(), 60));
      // The reference works in NCHW, so the permutation must follow it. start is permuted too,
      // because it is added to ref entry by entry.
      if(useNHWC) {
        in = nchwToNhwc(in, batchSize, s.inC, xySize);
        ref = nchwToNhwc(ref, batchSize, s.outC, xySize);
        start = nchwToNhwc(start, batchSize, s.outC, xySize);
      }
      // Asked again for each batch size, with the descriptors that apply will be given, so the
      // workspace belongs to the batch being run.
      size_t workspaceBytes = layer.requiredWorkspaceBytes(&handles, inDescs.descs[batchSize - 1],
                                                           outDescs.descs[batchSize - 1], batchSize);
      DeviceArray<char> workspace(workspaceBytes);
      PrecisionArray dIn(in, useFP16);
      for(bool accumulate : {false, true}) {
        // Uploaded again for each run: the first one overwrites the output, and the accumulating
        // run needs the starting values back.
        PrecisionArray dOut(start, useFP16);
        layer.apply(&handles, inDescs.descs[batchSize - 1], outDescs.descs[batchSize - 1], batchSize,
                    accumulate, dIn.ptr(), dOut.ptr(), workspace.ptr, workspaceBytes);
        ASSERT_EQ(cudaGetLastError(), cudaSuccess);
        std::vector<float> got = dOut.download();
        for(size_t j = 0; j < ref.size(); j++) {
          double expected = ref[j] + (accumulate ? start[j] : 0.0);
          // Float results may err by a small part of the value. Half gets its own rounding plus a
          // fixed margin, which matters for sums near zero.
          double tolerance = useFP16 ? halfTolerance(expected) + 2e-3 : 1e-5 * (1 + std::fabs(expected));
          ASSERT_NEAR(got[j], expected, tolerance)
              << what << " batch " << batchSize << " accumulate " << accumulate;
        }
      }
    }
  }
}

// Two Booleans combine to four instances. The generator names them, as in HalfNHWC, and such names
// must be unique and without punctuation.
INSTANTIATE_TEST_SUITE_P(PrecisionAndLayout, ConvLayerTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<bool, bool>>& info) {
                           return std::string(std::get<0>(info.param) ? "Half" : "Float") +
                                  (std::get<1>(info.param) ? "NHWC" : "NCHW");
                         });

TEST(ConvLayer, PaddingKeepsTheBoardSize) {
  CudaHandles handles;
  // Two channels in and two out let one set of descriptors serve as both input and output.
  TensorDescriptors descs(1, 2, 5, 5, false, false);
  const int cases[][5] = {// size y, size x, dilation y, dilation x, expected padding (y and x)
                          {1, 1, 1, 1, 0},
                          {3, 3, 2, 2, 2},
                          {5, 5, 1, 1, 2},
                          {3, 3, 1, 1, 1}};
  // For a 3x3 filter with dilation 2 the padding is (3 / 2) * 2 = 2, the same as for an undilated
  // 5x5.
  for(const auto& c : cases) {
    ConvLayerDesc desc = convDesc("c", c[0], c[1], 2, 2, c[2], c[3], 1);
    ConvLayer layer(&handles, &desc, 1, descs.data(), descs.data(), false, false);
    EXPECT_EQ(layer.paddingY, c[4]);
    EXPECT_EQ(layer.paddingX, c[4]);
  }
}

TEST(ConvLayer, FilterLayoutAndAlgorithmsByPrecisionLayoutAndDilation) {
  CudaHandles handles;
  const int maxBatchSize = 4;
  // filterNHWC and fixedAlgorithm are expectations; the fields before them are the inputs.
  struct Case {
    bool useFP16, useNHWC;
    int dilation;
    bool filterNHWC;
    bool fixedAlgorithm;
  };
  // The first two cases differ only in dilation: the dilated one falls back to the stored filter
  // order and has no fixed algorithm, although its data is NHWC.
  const Case cases[] = {{true, true, 1, true, true},
                        {true, true, 2, false, false},
                        {false, true, 1, true, false},
                        {false, false, 1, false, false},
                        {true, false, 1, false, true}};
  for(const Case& c : cases) {
    ConvLayerDesc desc = convDesc("c", 3, 3, 3, 2, c.dilation, c.dilation, 5);
    TensorDescriptors inDescs(maxBatchSize, 3, 9, 9, c.useFP16, c.useNHWC);
    TensorDescriptors outDescs(maxBatchSize, 2, 9, 9, c.useFP16, c.useNHWC);
    ConvLayer layer(&handles, &desc, maxBatchSize, inDescs.data(), outDescs.data(), c.useFP16, c.useNHWC);
    EXPECT_EQ(layer.filterNHWC, c.filterNHWC);
    // The layer holds one algorithm for each batch size.
    for(int b = 0; b < maxBatchSize; b++) {
      if(c.fixedAlgorithm) {
        EXPECT_EQ(layer.convolutionAlgorithms[b], CUDNN_CONVOLUTION_FWD_ALGO_IMPLICIT_PRECOMP_GEMM);
      }
      // Where the algorithm is not fixed, the choice may vary, so it is only required to be a
      // valid value of the enumeration.
      EXPECT_GE((int)layer.convolutionAlgorithms[b], 0);
      EXPECT_LT((int)layer.convolutionAlgorithms[b], (int)CUDNN_CONVOLUTION_FWD_ALGO_COUNT);
    }
    // The uploaded filter: stored order, or output, filter row, filter column, input channel.
    std::vector<float> filter = downloadValues(layer.filterBuf, desc.weights.size(), c.useFP16);
    // Walks all 2 * 3 * 3 * 3 = 54 weights and looks each one up at its place in the uploaded
    // buffer.
    for(int o = 0; o < 2; o++)
      for(int i = 0; i < 3; i++)
        for(int y = 0; y < 3; y++)
          for(int x = 0; x < 3; x++) {
            size_t stored = ((size_t)(o * 3 + i) * 3 + y) * 3 + x;
            // For o 1, i 2, y 0 and x 1 the stored index is (5 * 3 + 0) * 3 + 1 = 46, and the NHWC
            // one ((3 + 0) * 3 + 1) * 3 + 2 = 32.
            size_t at = c.filterNHWC ? ((size_t)(o * 3 + y) * 3 + x) * 3 + i : stored;
            // Exact equality also in half, so the weights of the description must be values that
            // half represents without rounding.
            ASSERT_EQ(filter[at], desc.weights[stored]);
          }
  }
}
