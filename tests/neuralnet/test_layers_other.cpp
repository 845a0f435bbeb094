// Batch norm, activation, matrix product and bias layers against double loops over their definitions, the
// weight upload, and the layer named in a failing call's report.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/errors.h"
#include "neuralnet/cudabackend/cudahandles.h"
#include "neuralnet/cudabackend/cudalayers.h"
#include "tests/neuralnet/devicearrays.h"
#include "tests/neuralnet/layertesthelpers.h"
#include "tests/support/exacthalf.h"

#ifdef TORVEL_USE_CPU_LAYER
#include "neuralnet/cudabackend/cpulayer/cpulayer.h"
#endif

using namespace TestDevice;
using namespace TestLayers;

// Both outputs come from folding the normalisation into one line: (x - mean) / sqrt(variance +
// epsilon) * scale + bias equals s * x + (bias - s * mean), where s is scale / sqrt(variance +
// epsilon). The bias gets four times the tolerance because it adds a product and a subtraction on
// top of the rounding of s.
TEST(BNLayer, MergesTheStatisticsIntoOneScaleAndBiasPerChannel) {
  BNLayerDesc desc = bnDesc("bn1", 6, 1e-5f, 71);
  BNLayer layer(&desc, 3, 3, false, false);
  std::vector<float> scale = downloadValues(layer.mergedScaleBuf, 6, false);
  std::vector<float> bias = downloadValues(layer.mergedBiasBuf, 6, false);
  for(int c = 0; c < 6; c++) {
    double s = desc.scale[c] / std::sqrt((double)desc.variance[c] + desc.epsilon);
    EXPECT_NEAR(scale[c], s, floatTolerance(s));
    EXPECT_NEAR(bias[c], desc.bias[c] - s * desc.mean[c], floatTolerance(s) * 4);
  }
  // Unit scales: 1 / sqrt(variance + epsilon) in every channel.
  BNLayerDesc unit = bnDesc("bn2", 3, 0.5f, 72);
  // With variance 3.5 and epsilon 0.5 the root is sqrt(4) = 2, so each merged scale is 0.5. Half
  // precision holds that value exactly, which is why this part can ask for equality.
  unit.scale.assign(3, 1.0f);
  unit.variance.assign(3, 3.5f);
  BNLayer unitLayer(&unit, 1, 1, true, true);
  for(float s : downloadValues(unitLayer.mergedScaleBuf, 3, true))
    EXPECT_EQ(s, __half2float(__float2half(0.5f)));
}

TEST(BNLayer, AppliesTheNormalisationReluAndMaskInEitherPrecisionAndLayout) {
  const int nSize = 2, cSize = 5, xSize = 4, ySize = 3, xySize = xSize * ySize;
  BNLayerDesc desc = bnDesc("bn", cSize, 1e-3f, 81);
  // Rounding the inputs to half first means the half and float runs start from identical numbers,
  // so one reference in double serves both and the tolerance covers only the layer's own
  // arithmetic.
  std::vector<float> in = roundedToHalf(randomFloats((size_t)nSize * cSize * xySize, 82));
  std::vector<float> mask = boardMask(nSize, xSize, ySize, 3, 2);
  for(bool useFP16 : {false, true})
    for(bool useNHWC : {false, true}) {
      BNLayer layer(&desc, xSize, ySize, useFP16, useNHWC);
      EXPECT_EQ(layer.xSize, xSize);
      EXPECT_EQ(layer.ySize, ySize);
      // Bit 0 of the variant switches the ReLU and bit 1 the mask, so 0 to 3 cover the four
      // combinations; variant 3 has both.
      for(int variant = 0; variant < 4; variant++) {
        bool relu = variant & 1, useMask = variant & 2;
        std::vector<float> input(in.size());
        std::vector<double> ref(in.size());
        for(int n = 0; n < nSize; n++)
          for(int c = 0; c < cSize; c++)
            for(int i = 0; i < xySize; i++) {
              // The random values are stored channel first and are moved to the layout under test
              // here. For n = 1, c = 2, i = 3 the channel-last index is (1 * 12 + 3) * 5 + 2 = 77,
              // and the channel-first one is (1 * 5 + 2) * 12 + 3 = 87. Input and reference share
              // the index, so results compare element by element.
              size_t idx =
                  useNHWC ? ((size_t)n * xySize + i) * cSize + c : ((size_t)n * cSize + c) * xySize + i;
              float x = in[((size_t)n * cSize + c) * xySize + i];
              input[idx] = x;
              double v = ((double)x - desc.mean[c]) / std::sqrt((double)desc.variance[c] + desc.epsilon) *
                             desc.scale[c] +
                         desc.bias[c];
              if(relu && v < 0) v = 0;
              // The mask has one value per batch entry and board position, with no channel
              // dimension, so its index ignores both c and the layout.
              if(useMask) v *= mask[(size_t)n * xySize + i];
              ref[idx] = v;
            }
        PrecisionArray dIn(input, useFP16), dOut(input.size(), useFP16), dMask(mask, useFP16);
        CudaHandles handles;
        // A null mask pointer selects the unmasked path, while the ReLU is chosen by a flag on the
        // call rather than when the layer is built.
        layer.apply(&handles, nSize, relu, dIn.ptr(), useMask ? dMask.ptr() : nullptr, dOut.ptr());
        ASSERT_EQ(cudaGetLastError(), cudaSuccess);
        std::vector<float> got = dOut.download();
        for(size_t j = 0; j < ref.size(); j++)
          // Half: the merged values, the product and the sum each round to half.
          ASSERT_NEAR(got[j], ref[j],
                      useFP16 ? 4 * halfTolerance(ref[j]) + 2e-3 : 1e-5 * (1 + std::fabs(ref[j])))
              << "fp16 " << useFP16 << " nhwc " << useNHWC << " variant " << variant;
      }
    }
}

TEST(ActivationLayer, IsAReluThatKeepsNotANumber) {
  ActivationLayerDesc desc;
  desc.name = "v2Activation";
  ActivationLayer layer(&desc);
  EXPECT_EQ(layer.name, "v2Activation");
  CudaHandles handles;
  TensorDescriptors descs(1, 4, 1, 1, false, false);
  // The NaN tells two forms of ReLU apart: a maximum in the style of fmax(x, 0) would turn it into
  // 0, while a comparison such as x < 0 ? 0 : x lets it through.
  std::vector<float> in = {-2.0f, 0.0f, 3.5f, std::numeric_limits<float>::quiet_NaN()};
  DeviceArray<float> buf(in);
  // Input and output are the same buffer and descriptor, so this also covers running the
  // activation in place.
  layer.apply(&handles, descs.descs[0], descs.descs[0], buf.ptr, buf.ptr);
  std::vector<float> got = buf.download();
  EXPECT_EQ(got[0], 0.0f);
  EXPECT_EQ(got[1], 0.0f);
  EXPECT_EQ(got[2], 3.5f);
  EXPECT_TRUE(std::isnan(got[3]));
}

TEST(MatMulLayer, MultipliesEachRowByTheStoredMatrix) {
  CudaHandles handles;
  const int inC = 7, outC = 5, batchSize = 3;
  MatMulLayerDesc desc = matMulDesc("gpoolToBiasMul", inC, outC, 91);
  std::vector<float> in = roundedToHalf(randomFloats((size_t)batchSize * inC, 92));
  // The reference treats the weights as one row of outC values per input channel: the weight from
  // input 2 to output 3 sits at 2 * 5 + 3 = 13. Reading them transposed would give other sums,
  // since inC and outC differ.
  std::vector<double> ref((size_t)batchSize * outC, 0.0);
  for(int b = 0; b < batchSize; b++)
    for(int j = 0; j < outC; j++)
      for(int k = 0; k < inC; k++)
        ref[(size_t)b * outC + j] += (double)in[(size_t)b * inC + k] * desc.weights[(size_t)k * outC + j];
  for(bool useFP16 : {false, true}) {
    MatMulLayer layer(&desc, useFP16);
    EXPECT_EQ(layer.inChannels, inC);
    EXPECT_EQ(layer.outChannels, outC);
    PrecisionArray dIn(in, useFP16), dOut(ref.size(), useFP16);
    // The scalars are halves and go in by address in the float run too, so their type does not
    // follow the layer's precision.
    half zeroHalf = __float2half(0.0f), oneHalf = __float2half(1.0f);
    layer.apply(&handles, batchSize, dIn.ptr(), dOut.ptr(), &zeroHalf, &oneHalf, nullptr, 0);
    std::vector<float> got = dOut.download();
    for(size_t j = 0; j < ref.size(); j++)
      ASSERT_NEAR(got[j], ref[j], useFP16 ? halfTolerance(ref[j]) + 1e-3 : 1e-5 * (1 + std::fabs(ref[j])))
          << "fp16 " << useFP16;
  }
}

TEST(MatBiasLayer, AddsTheBiasToEveryRow) {
  CudaHandles handles;
  MatBiasLayerDesc desc;
  desc.name = "v2Bias";
  desc.numChannels = 4;
  desc.weights = {0.5f, -1.0f, 2.0f, 0.25f};
  std::vector<float> rows = {1, 2, 3, 4, -1, -2, -3, -4};
  for(bool useFP16 : {false, true}) {
    MatBiasLayer layer(&desc, useFP16);
    PrecisionArray buf(rows, useFP16);
    layer.apply(&handles, 2, buf.ptr());
    // The layer adds into the buffer it is given, and both rows get the same four biases. Each
    // sum, such as 4 + 0.25 = 4.25 or -4 + 0.25 = -3.75, is exact in half precision, so no
    // tolerance is needed.
    EXPECT_EQ(buf.download(), (std::vector<float>{1.5f, 1, 5, 4.25f, -0.5f, -3, -1, -3.75f})) << useFP16;
  }
}

TEST(WeightUpload, HalfWeightsRoundToNearestEven) {
  // 1 + 2^-11 is a tie and rounds to 1; 1 + 3 * 2^-11 rounds up to 1 + 2^-9.
  std::vector<float> weights = {1.0f + 1.0f / 2048, 1.0f + 3.0f / 2048, -0.1f, 70000.0f};
  // The second weight is a tie as well, halfway between 1 + 2^-10 and 1 + 2^-9, and the even
  // mantissa wins. 70000 lies beyond 65504, the largest finite half, and so becomes infinity.
  void* buf = uploadWeightsToDevice("w", weights, true);
  std::vector<float> got = downloadValues(buf, weights.size(), true);
  // The caller owns the uploaded buffer and has to free it.
  cudaFree(buf);
  EXPECT_EQ(got[0], 1.0f);
  EXPECT_EQ(got[1], 1.0f + 1.0f / 512);
  EXPECT_EQ(got[2], ExactHalf::halfValue(ExactHalf::expectedFromFloat(-0.1f)));
  EXPECT_TRUE(std::isinf(got[3]));
  void* floats = uploadWeightsToDevice("w", weights.data(), weights.size(), false);
  // Without the conversion to half, the values must come back unchanged, 70000 included.
  EXPECT_EQ(downloadValues(floats, weights.size(), false), weights);
  cudaFree(floats);
}

#ifdef TORVEL_USE_CPU_LAYER
TEST(WeightUpload, AFailedAllocationNamesTheLayerAndTheCall) {
  CpuLayer::DeviceSpec spec = CpuLayer::defaultDeviceSpec();
  // Only 64 bytes stay free, while a 32 by 32 matrix takes 4096 bytes as floats and 2048 as
  // halves, so both constructions fail at their first weight allocation.
  spec.totalGlobalMem = CpuLayer::allocatedBytes(0) + 64;
  CpuLayer::setDeviceSpec(0, spec);
  MatMulLayerDesc desc = matMulDesc("v3Mul", 32, 32, 3);
  std::string message;
  try {
    MatMulLayer layer(&desc, false);
  } catch(const StringError& e) {
    message = e.what();
  }
  std::string halfMessage;
  try {
    MatMulLayer layer(&desc, true);
  } catch(const StringError& e) {
    halfMessage = e.what();
  }
  // The limit is lifted before the checks, so it does not carry over into later tests.
  CpuLayer::resetDevices();
  // Asking rfind to search from position 0 only makes this a test that the message starts with the
  // text.
  EXPECT_EQ(message.rfind("CUDA Error, for v3Mul file ", 0), 0u) << message;
  EXPECT_NE(message.find("cudalayers.cpp, func cudaMalloc(&deviceBuf, floatBytes), line "), std::string::npos)
      << message;
  EXPECT_NE(message.find(std::string(", error ") + cudaGetErrorString(cudaErrorMemoryAllocation)),
            std::string::npos);
  EXPECT_NE(halfMessage.find(", func cudaMalloc(&deviceBuf, halfBytes), line "), std::string::npos)
      << halfMessage;
  // The exception leaves the CUDA error in place. Reading it here also clears it, so a later check
  // for cudaSuccess does not trip over it.
  EXPECT_EQ(cudaGetLastError(), cudaErrorMemoryAllocation);
}

TEST(LayerLifetime, LayersGiveBackEveryDeviceByteAlsoWhenBuildingFails) {
  // The test compares against this starting count, not against zero, so memory already held on the
  // device does not matter.
  const size_t before = CpuLayer::allocatedBytes(0);
  {
    CudaHandles handles;
    ConvLayerDesc conv = convDesc("c", 3, 3, 3, 3, 1, 1, 1);
    BNLayerDesc bn = bnDesc("bn", 3, 1e-5f, 2);
    MatMulLayerDesc mat = matMulDesc("m", 3, 4, 3);
    for(bool useFP16 : {false, true}) {
      TensorDescriptors descs(2, 3, 5, 5, useFP16, true);
      ConvLayer convLayer(&handles, &conv, 2, descs.data(), descs.data(), useFP16, true);
      BNLayer bnLayer(&bn, 5, 5, useFP16, true);
      MatMulLayer matLayer(&mat, useFP16);
      EXPECT_GT(CpuLayer::allocatedBytes(0), before);
    }
  }
  EXPECT_EQ(CpuLayer::allocatedBytes(0), before);

  // Room for the merged scales but not for the merged biases: the scales are given back.
  BNLayerDesc bn = bnDesc("tipBN", 64, 1e-5f, 4);
  CpuLayer::DeviceSpec spec = CpuLayer::defaultDeviceSpec();
  // 64 floats take 256 bytes, so the scales fit and 16 bytes remain for biases that need another
  // 256. As the constructor throws, the destructor of BNLayer never runs, and the scales must be
  // released on the failing path itself.
  spec.totalGlobalMem = before + 64 * sizeof(float) + 16;
  CpuLayer::setDeviceSpec(0, spec);
  std::string message;
  try {
    BNLayer layer(&bn, 19, 19, false, false);
  } catch(const StringError& e) {
    message = e.what();
  }
  CpuLayer::resetDevices();
  // Called only to discard the error left by the failed allocation.
  cudaGetLastError();
  EXPECT_EQ(message.rfind("CUDA Error, for tipBN file ", 0), 0u) << message;
  EXPECT_EQ(CpuLayer::allocatedBytes(0), before);
}
#endif
