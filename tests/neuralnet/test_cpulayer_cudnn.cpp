/*
 * Checks cuDNN convolution, ReLU activation, algorithm queries and argument checking against
 * references computed on the host in double precision. A convolution case flows from a ConvCase
 * through runConvCase, which builds descriptors, runs the library and evaluates referenceConv on
 * the same data, and then to expectConvResults, which compares without tolerance. All tensors are
 * addressed through indexOf, so one reference serves both memory layouts. Descriptors have to be
 * set before a call uses them and are destroyed after the last use, while the fixtures own the
 * handle. The closing tests cover several handles working at once and the creation of a handle
 * when a thread cannot be started.
 */
#include <cudnn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "neuralnet/cudabackend/cpulayer/threadstart.h"
#include "tests/neuralnet/cpulayertesthelpers.h"
#include "tests/neuralnet/handlethreads.h"

using CpuLayerTest::DeviceArray;

namespace {

// Element index of (n, c, y, x) in a dense tensor, written out from the two layouts' definitions.
size_t indexOf(cudnnTensorFormat_t f, int C, int H, int W, int n, int c, int y, int x) {
  // With C 3, H 4, W 5, the element n 0, c 1, y 2, x 3 is at ((0 * 3 + 1) * 4 + 2) * 5 + 3 = 33 in
  // NCHW and at ((0 * 4 + 2) * 5 + 3) * 3 + 1 = 40 in NHWC. Filters use the same formula, with the
  // output channel in place of n and the input channel as c.
  if(f == CUDNN_TENSOR_NCHW) return ((static_cast<size_t>(n) * C + c) * H + y) * W + x;
  return ((static_cast<size_t>(n) * H + y) * W + x) * C + c;
}

// Values k/16 with |k| <= 16: every product is a multiple of 2^-8 and every sum in these tests stays far
// below 2^15, so float accumulation in any order is exact, and the results can be compared exactly.
std::vector<double> coarseValues(size_t n, std::mt19937& rng) {
  return CpuLayerTest::randomMultiples(n, rng, 16, 16.0);
}

// c counts input channels and k output channels. pad, stride and dilation apply to both axes, and
// xf, wf and yf are the layouts of input, filter and output. type has to agree with the template
// argument given to runConvCase, because the descriptors are made from type and the buffers from
// T.
struct ConvCase {
  const char* name;
  int n, c, k, h, w, kh, kw, pad, stride, dilation;
  cudnnTensorFormat_t xf, wf, yf;
  cudnnDataType_t type;
  float alpha, beta;
};

std::string formatName(cudnnTensorFormat_t f) { return f == CUDNN_TENSOR_NHWC ? "NHWC" : "NCHW"; }

// Both vectors are in the output's own layout. want holds the exact value before any rounding to
// half, so whoever compares has to apply that rounding.
struct ConvOutput {
  std::vector<double> got, want;
};

// The definition of cross-correlation with zero padding, in double precision.
std::vector<double> referenceConv(const ConvCase& t, int oh, int ow, const std::vector<double>& x,
                                  const std::vector<double>& w, const std::vector<double>& yOld) {
  // Indexed through yf like the library's output, so the two can be compared position by position.
  std::vector<double> y(static_cast<size_t>(t.n) * t.k * oh * ow);
  for(int n = 0; n < t.n; n++)
    for(int k = 0; k < t.k; k++)
      for(int oy = 0; oy < oh; oy++)
        for(int ox = 0; ox < ow; ox++) {
          double sum = 0;
          for(int c = 0; c < t.c; c++)
            for(int ky = 0; ky < t.kh; ky++)
              for(int kx = 0; kx < t.kw; kx++) {
                // The input row that kernel row ky reads. With pad 2 and dilation 2, output row 0
                // reads rows -2, 0 and 2. The kernel index runs forwards together with the input
                // index, which is what separates cross-correlation from true convolution.
                const int iy = oy * t.stride - t.pad + ky * t.dilation;
                const int ix = ox * t.stride - t.pad + kx * t.dilation;
                // Positions outside the input count as zero, so leaving them out of the sum is the
                // padding.
                if(iy < 0 || iy >= t.h || ix < 0 || ix >= t.w) continue;
                sum += x[indexOf(t.xf, t.c, t.h, t.w, n, c, iy, ix)] *
                       w[indexOf(t.wf, t.c, t.kh, t.kw, k, c, ky, kx)];
              }
          const size_t yi = indexOf(t.yf, t.k, oh, ow, n, k, oy, ox);
          y[yi] = t.alpha * sum + (t.beta != 0 ? t.beta * yOld[yi] : 0.0);
        }
  return y;
}

// Runs one case repeats times with new random data each time and returns the output and reference
// of the last round only. The device arrays are allocated once, so later rounds pass the same
// pointers with other contents.
template <class T>
ConvOutput runConvCase(const ConvCase& t, cudnnHandle_t handle, std::mt19937& rng, int repeats = 1) {
  cudnnTensorDescriptor_t xd, yd;
  cudnnFilterDescriptor_t wd;
  cudnnConvolutionDescriptor_t cd;
  // Fatal gtest assertions need a function returning void, so this one uses EXPECT and carries on
  // after a failure.
  EXPECT_EQ(cudnnCreateTensorDescriptor(&xd), CUDNN_STATUS_SUCCESS);
  EXPECT_EQ(cudnnCreateTensorDescriptor(&yd), CUDNN_STATUS_SUCCESS);
  EXPECT_EQ(cudnnCreateFilterDescriptor(&wd), CUDNN_STATUS_SUCCESS);
  EXPECT_EQ(cudnnCreateConvolutionDescriptor(&cd), CUDNN_STATUS_SUCCESS);
  // The sizes are passed in the order n, c, h, w whatever the layout; the format argument alone
  // decides how they lie in memory.
  EXPECT_EQ(cudnnSetTensor4dDescriptor(xd, t.xf, t.type, t.n, t.c, t.h, t.w), CUDNN_STATUS_SUCCESS);
  EXPECT_EQ(cudnnSetFilter4dDescriptor(wd, t.type, t.wf, t.k, t.c, t.kh, t.kw), CUDNN_STATUS_SUCCESS);
  // The last argument is the type used for accumulation. It is float for half tensors too, which
  // is why half results are expected to be rounded only at the end.
  EXPECT_EQ(cudnnSetConvolution2dDescriptor(cd, t.pad, t.pad, t.stride, t.stride, t.dilation, t.dilation,
                                            CUDNN_CROSS_CORRELATION, CUDNN_DATA_FLOAT),
            CUDNN_STATUS_SUCCESS);
  if(t.type == CUDNN_DATA_HALF) {
    EXPECT_EQ(cudnnSetConvolutionMathType(cd, CUDNN_TENSOR_OP_MATH), CUDNN_STATUS_SUCCESS);
  }
  int on, oc, oh, ow;
  // The library works out the output size, and the output descriptor, the buffer and the reference
  // all use it. For the strided case, height 9 gives (9 + 2 - 2 - 1) / 2 + 1 = 5 and width 8 gives
  // 7 / 2 + 1 = 4, with the division rounding down.
  EXPECT_EQ(cudnnGetConvolution2dForwardOutputDim(cd, xd, wd, &on, &oc, &oh, &ow), CUDNN_STATUS_SUCCESS);
  EXPECT_EQ(on, t.n);
  EXPECT_EQ(oc, t.k);
  EXPECT_EQ(cudnnSetTensor4dDescriptor(yd, t.yf, t.type, t.n, t.k, oh, ow), CUDNN_STATUS_SUCCESS);

  const size_t xs = size_t(t.n) * t.c * t.h * t.w, ws = size_t(t.k) * t.c * t.kh * t.kw;
  const size_t ys = size_t(t.n) * t.k * oh * ow;
  DeviceArray<T> x(xs), w(ws), y(ys);
  ConvOutput out;
  for(int r = 0; r < repeats; r++) {
    const std::vector<double> xv = coarseValues(xs, rng), wv = coarseValues(ws, rng);
    std::vector<double> yv = coarseValues(ys, rng);
    x.upload(CpuLayerTest::toElements<T>(xv));
    w.upload(CpuLayerTest::toElements<T>(wv));
    // With beta nonzero the old output is part of the result, so the device gets the same yv that
    // the reference adds. The other branch fills the buffer with bytes of 0xff, which read as NaN
    // in both float and half.
    if(t.beta != 0)
      y.upload(CpuLayerTest::toElements<T>(yv));
    else
      cudaMemset(y.get(), 0xff, ys * sizeof(T));  // NaN: beta 0 must not read the output
    // This algorithm is run without a workspace; the algorithm query test below expects it to
    // report a need of 0 bytes.
    EXPECT_EQ(cudnnConvolutionForward(handle, &t.alpha, xd, x.get(), wd, w.get(), cd,
                                      CUDNN_CONVOLUTION_FWD_ALGO_IMPLICIT_PRECOMP_GEMM, nullptr, 0, &t.beta,
                                      yd, y.get()),
              CUDNN_STATUS_SUCCESS);
    // Computed from the host copies, not from what is on the device, so an input overwritten by
    // the call cannot hide in the reference.
    out.want = referenceConv(t, oh, ow, xv, wv, yv);
    out.got = CpuLayerTest::toDoubles(y.download());
  }
  cudnnDestroyTensorDescriptor(xd);
  cudnnDestroyTensorDescriptor(yd);
  cudnnDestroyFilterDescriptor(wd);
  cudnnDestroyConvolutionDescriptor(cd);
  return out;
}

// Float results must be exact; half results must be the exact value rounded once to half.
void expectConvResults(const ConvCase& t, const ConvOutput& out) {
  ASSERT_EQ(out.got.size(), out.want.size());
  int failures = 0;
  // Stops after five mismatches, since a broken convolution could otherwise print a message for
  // each of the 2 * 64 * 19 * 19 = 46208 elements of the largest case.
  for(size_t i = 0; i < out.got.size() && failures < 5; i++) {
    // Converts the exact double straight to half and then widens it, which loses nothing. Going
    // through float first would add a second rounding.
    const double want = t.type == CUDNN_DATA_HALF ? static_cast<float>(__half(out.want[i])) : out.want[i];
    if(out.got[i] != want) {
      ADD_FAILURE() << "element " << i << ": got " << out.got[i] << ", want " << want << " (exact "
                    << out.want[i] << ")";
      failures++;
    }
  }
}

// Padding 1 for 3x3, 2 for 5x5 and 2 for 3x3 with dilation 2 keep the output as large as the
// input; only the strided case shrinks it. New cases must keep the sums exact: the longest here
// has 64 * 9 = 576 terms of size at most 1, and alpha and beta are zero or powers of two apart
// from sign.
const ConvCase CONV_CASES[] = {
    {"1x1", 2, 5, 7, 4, 6, 1, 1, 0, 1, 1, CUDNN_TENSOR_NCHW, CUDNN_TENSOR_NCHW, CUDNN_TENSOR_NCHW,
     CUDNN_DATA_FLOAT, 1, 0},
    {"1x1 to one channel", 3, 32, 1, 7, 7, 1, 1, 0, 1, 1, CUDNN_TENSOR_NHWC, CUDNN_TENSOR_NHWC,
     CUDNN_TENSOR_NHWC, CUDNN_DATA_FLOAT, 1, 0},
    {"3x3", 3, 16, 8, 7, 9, 3, 3, 1, 1, 1, CUDNN_TENSOR_NHWC, CUDNN_TENSOR_NHWC, CUDNN_TENSOR_NHWC,
     CUDNN_DATA_FLOAT, 1, 0},
    {"3x3 residual", 2, 64, 64, 19, 19, 3, 3, 1, 1, 1, CUDNN_TENSOR_NHWC, CUDNN_TENSOR_NHWC,
     CUDNN_TENSOR_NHWC, CUDNN_DATA_FLOAT, 1, 1},
    {"3x3 NCHW residual", 2, 48, 40, 19, 19, 3, 3, 1, 1, 1, CUDNN_TENSOR_NCHW, CUDNN_TENSOR_NCHW,
     CUDNN_TENSOR_NCHW, CUDNN_DATA_FLOAT, 1, 1},
    {"5x5", 1, 6, 4, 19, 19, 5, 5, 2, 1, 1, CUDNN_TENSOR_NHWC, CUDNN_TENSOR_NCHW, CUDNN_TENSOR_NCHW,
     CUDNN_DATA_FLOAT, 1, 0},
    {"3x3 dilated", 2, 8, 8, 9, 9, 3, 3, 2, 1, 2, CUDNN_TENSOR_NCHW, CUDNN_TENSOR_NCHW, CUDNN_TENSOR_NHWC,
     CUDNN_DATA_FLOAT, 0.5f, 1},
    {"input layer", 2, 22, 32, 19, 19, 5, 5, 2, 1, 1, CUDNN_TENSOR_NCHW, CUDNN_TENSOR_NHWC, CUDNN_TENSOR_NHWC,
     CUDNN_DATA_FLOAT, 1, 0},
    {"strided", 2, 4, 3, 9, 8, 3, 3, 1, 2, 1, CUDNN_TENSOR_NCHW, CUDNN_TENSOR_NCHW, CUDNN_TENSOR_NCHW,
     CUDNN_DATA_FLOAT, 2, -1},
    {"half 1x1", 2, 5, 7, 4, 6, 1, 1, 0, 1, 1, CUDNN_TENSOR_NCHW, CUDNN_TENSOR_NCHW, CUDNN_TENSOR_NCHW,
     CUDNN_DATA_HALF, 1, 0},
    {"half 3x3", 2, 32, 24, 19, 19, 3, 3, 1, 1, 1, CUDNN_TENSOR_NHWC, CUDNN_TENSOR_NHWC, CUDNN_TENSOR_NHWC,
     CUDNN_DATA_HALF, 1, 0},
    {"half 3x3 residual mixed", 2, 24, 16, 9, 9, 3, 3, 1, 1, 1, CUDNN_TENSOR_NCHW, CUDNN_TENSOR_NHWC,
     CUDNN_TENSOR_NHWC, CUDNN_DATA_HALF, 1, 1},
    {"half 5x5", 1, 6, 4, 19, 19, 5, 5, 2, 1, 1, CUDNN_TENSOR_NHWC, CUDNN_TENSOR_NCHW, CUDNN_TENSOR_NCHW,
     CUDNN_DATA_HALF, 1, 0},
    {"half 3x3 dilated", 2, 8, 8, 9, 9, 3, 3, 2, 1, 2, CUDNN_TENSOR_NHWC, CUDNN_TENSOR_NCHW,
     CUDNN_TENSOR_NHWC, CUDNN_DATA_HALF, 0.5f, 1},
};

// Gives each test its own handle. A fatal failure in SetUp makes gtest skip the test body, so no
// test runs with a null handle.
class CpuLayerCudnn : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(cudnnCreate(&handle), CUDNN_STATUS_SUCCESS); }
  void TearDown() override { EXPECT_EQ(cudnnDestroy(handle), CUDNN_STATUS_SUCCESS); }
  cudnnHandle_t handle = nullptr;
};

// The generator is shared by the whole table, so adding or moving a case changes the random data
// of the cases after it.
TEST_F(CpuLayerCudnn, ConvolutionsMatchTheDefinition) {
  std::mt19937 rng(17);
  for(const ConvCase& t : CONV_CASES) {
    SCOPED_TRACE(std::string(t.name) + " x " + formatName(t.xf) + " w " + formatName(t.wf) + " y " +
                 formatName(t.yf));
    if(t.type == CUDNN_DATA_HALF)
      expectConvResults(t, runConvCase<__half>(t, handle, rng));
    else
      expectConvResults(t, runConvCase<float>(t, handle, rng));
  }
}

// Goes through 2 types times 2 * 2 * 2 layouts, 16 combinations in all. Each is held against the
// reference and not against the others, as each draws its own data.
TEST_F(CpuLayerCudnn, EveryLayoutCombinationGivesTheSameConvolution) {
  std::mt19937 rng(5);
  const cudnnTensorFormat_t formats[] = {CUDNN_TENSOR_NCHW, CUDNN_TENSOR_NHWC};
  for(cudnnDataType_t type : {CUDNN_DATA_FLOAT, CUDNN_DATA_HALF})
    for(cudnnTensorFormat_t xf : formats)
      for(cudnnTensorFormat_t wf : formats)
        for(cudnnTensorFormat_t yf : formats) {
          // Batch 2, channels 12 and 10, height 5 and width 6 all differ, so swapped axes change
          // the result. beta 1 makes the old output count as well, which checks that it is read in
          // the layout yf.
          const ConvCase t = {"combination", 2, 12, 10, 5, 6, 3, 3, 1, 1, 1, xf, wf, yf, type, 1, 1};
          SCOPED_TRACE(std::string(type == CUDNN_DATA_HALF ? "half" : "float") + " x " + formatName(xf) +
                       " w " + formatName(wf) + " y " + formatName(yf));
          if(type == CUDNN_DATA_HALF)
            expectConvResults(t, runConvCase<__half>(t, handle, rng));
          else
            expectConvResults(t, runConvCase<float>(t, handle, rng));
        }
}

// The layer prepares each shape once; the weights behind the same pointer can still change between calls.
TEST_F(CpuLayerCudnn, RepeatedCallsSeeNewInputsAndWeights) {
  std::mt19937 rng(9);
  const ConvCase t = {"repeat",
                      2,
                      16,
                      16,
                      9,
                      9,
                      3,
                      3,
                      1,
                      1,
                      1,
                      CUDNN_TENSOR_NHWC,
                      CUDNN_TENSOR_NHWC,
                      CUDNN_TENSOR_NHWC,
                      CUDNN_DATA_FLOAT,
                      1,
                      0};
  // Three rounds through the same buffers, of which the third is compared. Weights kept from the
  // first call would give a wrong result here.
  expectConvResults(t, runConvCase<float>(t, handle, rng, 3));
}

// Uses a 1x1 convolution with two input channels and one output, so the single result is x0 * w0 +
// x1 * w1 and each rounding case can be set up by hand.
TEST_F(CpuLayerCudnn, HalfResultsRoundLikeTheGpu) {
  cudnnTensorDescriptor_t xd, yd;
  cudnnFilterDescriptor_t wd;
  cudnnConvolutionDescriptor_t cd;
  cudnnCreateTensorDescriptor(&xd);
  cudnnCreateTensorDescriptor(&yd);
  cudnnCreateFilterDescriptor(&wd);
  cudnnCreateConvolutionDescriptor(&cd);
  cudnnSetTensor4dDescriptor(xd, CUDNN_TENSOR_NCHW, CUDNN_DATA_HALF, 1, 2, 1, 1);
  cudnnSetTensor4dDescriptor(yd, CUDNN_TENSOR_NCHW, CUDNN_DATA_HALF, 1, 1, 1, 1);
  cudnnSetFilter4dDescriptor(wd, CUDNN_DATA_HALF, CUDNN_TENSOR_NCHW, 1, 2, 1, 1);
  cudnnSetConvolution2dDescriptor(cd, 0, 0, 1, 1, 1, 1, CUDNN_CROSS_CORRELATION, CUDNN_DATA_FLOAT);
  DeviceArray<__half> x(2), w(1 * 2), y(1);
  // 60000 + 60000 overflows half but not the float accumulator; 2048 + 1 is a tie that rounds to even.
  x.upload({__half(60000.0f), __half(60000.0f)});
  // Weights of 1 turn the result into the plain sum of the two inputs for the first three checks.
  w.upload({__half(1.0f), __half(1.0f)});
  const float one = 1, zero = 0;
  ASSERT_EQ(cudnnConvolutionForward(handle, &one, xd, x.get(), wd, w.get(), cd,
                                    CUDNN_CONVOLUTION_FWD_ALGO_IMPLICIT_GEMM, nullptr, 0, &zero, yd, y.get()),
            CUDNN_STATUS_SUCCESS);
  // 0x7c00 is positive infinity in half: the sum 120000 is above 65504, the largest finite value.
  EXPECT_EQ(__half_as_ushort(y.download()[0]), 0x7c00u);
  x.upload({__half(2048.0f), __half(1.0f)});
  ASSERT_EQ(cudnnConvolutionForward(handle, &one, xd, x.get(), wd, w.get(), cd,
                                    CUDNN_CONVOLUTION_FWD_ALGO_IMPLICIT_GEMM, nullptr, 0, &zero, yd, y.get()),
            CUDNN_STATUS_SUCCESS);
  // Between 2048 and 4096 half values are 2 apart, so 2049 lies midway between 2048 and 2050, and
  // 2048 has the even significand.
  EXPECT_EQ(static_cast<float>(y.download()[0]), 2048.0f);
  // The opposite tie: 2051 lies midway between 2050 and 2052 and has to go up. Together the two
  // ties rule out both truncation, which would give 2050 here, and rounding ties upwards, which
  // would have given 2050 before.
  x.upload({__half(2048.0f), __half(3.0f)});
  ASSERT_EQ(cudnnConvolutionForward(handle, &one, xd, x.get(), wd, w.get(), cd,
                                    CUDNN_CONVOLUTION_FWD_ALGO_IMPLICIT_GEMM, nullptr, 0, &zero, yd, y.get()),
            CUDNN_STATUS_SUCCESS);
  EXPECT_EQ(static_cast<float>(y.download()[0]), 2052.0f);
  // 2^-24 + 2^-25 lies halfway between one and two units of the smallest subnormal: two.
  x.upload({__half(std::ldexp(1.0f, -12)), __half(std::ldexp(1.0f, -13))});
  // The products are 2^-24 and 2^-25. Rounding each to half before adding would give 1 unit and 0
  // units, so a result of 2 shows that the sum was formed first.
  w.upload({__half(std::ldexp(1.0f, -12)), __half(std::ldexp(1.0f, -12))});
  ASSERT_EQ(cudnnConvolutionForward(handle, &one, xd, x.get(), wd, w.get(), cd,
                                    CUDNN_CONVOLUTION_FWD_ALGO_IMPLICIT_GEMM, nullptr, 0, &zero, yd, y.get()),
            CUDNN_STATUS_SUCCESS);
  // As a bit pattern, 2 is the subnormal 2 * 2^-24. Flushing subnormals to zero would give 0
  // instead.
  EXPECT_EQ(__half_as_ushort(y.download()[0]), 0x0002u);
  cudnnDestroyTensorDescriptor(xd);
  cudnnDestroyTensorDescriptor(yd);
  cudnnDestroyFilterDescriptor(wd);
  cudnnDestroyConvolutionDescriptor(cd);
}

// A fixture of matching descriptors for the argument checks.
class CpuLayerCudnnArguments : public CpuLayerCudnn {
 protected:
  // The descriptors fit together: input 2x4x5x5, three filters of 4 channels and 3x3, and padding
  // 1, which gives an output of 2x3x5x5. The tests start from this valid state and break one thing
  // at a time.
  void SetUp() override {
    CpuLayerCudnn::SetUp();
    cudnnCreateTensorDescriptor(&xd);
    cudnnCreateTensorDescriptor(&yd);
    cudnnCreateFilterDescriptor(&wd);
    cudnnCreateConvolutionDescriptor(&cd);
    ASSERT_EQ(cudnnSetTensor4dDescriptor(xd, CUDNN_TENSOR_NCHW, CUDNN_DATA_FLOAT, 2, 4, 5, 5),
              CUDNN_STATUS_SUCCESS);
    ASSERT_EQ(cudnnSetTensor4dDescriptor(yd, CUDNN_TENSOR_NCHW, CUDNN_DATA_FLOAT, 2, 3, 5, 5),
              CUDNN_STATUS_SUCCESS);
    ASSERT_EQ(cudnnSetFilter4dDescriptor(wd, CUDNN_DATA_FLOAT, CUDNN_TENSOR_NCHW, 3, 4, 3, 3),
              CUDNN_STATUS_SUCCESS);
    ASSERT_EQ(
        cudnnSetConvolution2dDescriptor(cd, 1, 1, 1, 1, 1, 1, CUDNN_CROSS_CORRELATION, CUDNN_DATA_FLOAT),
        CUDNN_STATUS_SUCCESS);
  }
  // Releases the descriptors before the base class destroys the handle, the reverse of the order
  // in SetUp.
  void TearDown() override {
    cudnnDestroyTensorDescriptor(xd);
    cudnnDestroyTensorDescriptor(yd);
    cudnnDestroyFilterDescriptor(wd);
    cudnnDestroyConvolutionDescriptor(cd);
    CpuLayerCudnn::TearDown();
  }
  // Uses whatever the descriptors hold at the moment of the call, so a test can alter one and call
  // this again without repeating the other arguments.
  cudnnStatus_t forward(cudnnConvolutionFwdAlgo_t algo, void* workspace, size_t workspaceBytes) {
    return cudnnConvolutionForward(handle, &one, xd, x.get(), wd, w.get(), cd, algo, workspace,
                                   workspaceBytes, &zero, yd, y.get());
  }
  cudnnTensorDescriptor_t xd, yd;
  cudnnFilterDescriptor_t wd;
  cudnnConvolutionDescriptor_t cd;
  // Element counts for the shapes set in SetUp, with 25 = 5 * 5 positions and 9 = 3 * 3 kernel
  // weights. A test that describes a larger tensor has to bring its own buffer.
  DeviceArray<float> x{2 * 4 * 25}, w{3 * 4 * 9}, y{2 * 3 * 25};
  const float one = 1, zero = 0;
};

// Checks that three interfaces agree on each algorithm: the ranked list, the workspace query and
// the convolution itself. An algorithm listed as runnable has to run with exactly the memory it
// reports, and one that is not has to be refused by both other calls.
TEST_F(CpuLayerCudnnArguments, AlgorithmQueryListsRunnableAlgorithmsFirst) {
  int maxCount = 0;
  ASSERT_EQ(cudnnGetConvolutionForwardAlgorithmMaxCount(handle, &maxCount), CUDNN_STATUS_SUCCESS);
  ASSERT_EQ(maxCount, CUDNN_CONVOLUTION_FWD_ALGO_COUNT);
  std::vector<cudnnConvolutionFwdAlgoPerf_t> perf(maxCount);
  int returned = 0;
  ASSERT_EQ(cudnnGetConvolutionForwardAlgorithm_v7(handle, xd, wd, cd, yd, maxCount, &returned, perf.data()),
            CUDNN_STATUS_SUCCESS);
  ASSERT_EQ(returned, maxCount);
  // The preferred algorithm is fixed to the one runConvCase uses, and it must need no workspace.
  EXPECT_EQ(perf[0].algo, CUDNN_CONVOLUTION_FWD_ALGO_IMPLICIT_PRECOMP_GEMM);
  EXPECT_EQ(perf[0].status, CUDNN_STATUS_SUCCESS);
  EXPECT_EQ(perf[0].memory, 0u);
  bool seenUnsupported = false;
  for(int i = 0; i < returned; i++) {
    // An arbitrary start value, so a query that reports success without writing the size fails the
    // comparison below.
    size_t bytes = 12345;
    const cudnnStatus_t s =
        cudnnGetConvolutionForwardWorkspaceSize(handle, xd, wd, cd, yd, perf[i].algo, &bytes);
    if(perf[i].status == CUDNN_STATUS_SUCCESS) {
      // Once one unsupported entry has been seen, no supported entry may follow, so a caller can
      // take entries from the front.
      EXPECT_FALSE(seenUnsupported) << "runnable algorithms come first";
      EXPECT_EQ(s, CUDNN_STATUS_SUCCESS);
      EXPECT_EQ(bytes, perf[i].memory);
      // One byte more than needed keeps the allocation from being empty when the algorithm wants 0
      // bytes.
      DeviceArray<char> workspace(bytes + 1);
      EXPECT_EQ(forward(perf[i].algo, workspace.get(), bytes), CUDNN_STATUS_SUCCESS) << perf[i].algo;
      // The buffer is still large enough, so it is the stated size that has to cause the refusal.
      // At 0 bytes there is nothing smaller to try, and bytes - 1 would wrap around.
      if(bytes > 0) {
        EXPECT_EQ(forward(perf[i].algo, workspace.get(), bytes - 1), CUDNN_STATUS_BAD_PARAM) << perf[i].algo;
      }
    } else {
      seenUnsupported = true;
      EXPECT_EQ(s, CUDNN_STATUS_NOT_SUPPORTED);
      EXPECT_EQ(forward(perf[i].algo, nullptr, 0), CUDNN_STATUS_NOT_SUPPORTED);
    }
  }
  // Asking for fewer entries than exist shortens the list and is not an error.
  EXPECT_EQ(cudnnGetConvolutionForwardAlgorithm_v7(handle, xd, wd, cd, yd, 2, &returned, perf.data()),
            CUDNN_STATUS_SUCCESS);
  EXPECT_EQ(returned, 2);
}

TEST_F(CpuLayerCudnnArguments, MismatchedOrUnsetDescriptorsAreRefused) {
  const cudnnConvolutionFwdAlgo_t algo = CUDNN_CONVOLUTION_FWD_ALGO_IMPLICIT_GEMM;
  // Shows that the unaltered setup works, so each refusal below comes from the one change made
  // before it. Each change to a descriptor is undone before the next is tried.
  ASSERT_EQ(forward(algo, nullptr, 0), CUDNN_STATUS_SUCCESS);
  // Output of the wrong size.
  cudnnSetTensor4dDescriptor(yd, CUDNN_TENSOR_NCHW, CUDNN_DATA_FLOAT, 2, 3, 4, 5);
  EXPECT_EQ(forward(algo, nullptr, 0), CUDNN_STATUS_BAD_PARAM);
  cudnnSetTensor4dDescriptor(yd, CUDNN_TENSOR_NCHW, CUDNN_DATA_FLOAT, 2, 3, 5, 5);
  // Filter channels that do not match the input.
  cudnnSetFilter4dDescriptor(wd, CUDNN_DATA_FLOAT, CUDNN_TENSOR_NCHW, 3, 2, 3, 3);
  // The filter claims 2 input channels while the input has 4.
  EXPECT_EQ(forward(algo, nullptr, 0), CUDNN_STATUS_BAD_PARAM);
  cudnnSetFilter4dDescriptor(wd, CUDNN_DATA_FLOAT, CUDNN_TENSOR_NCHW, 3, 4, 3, 3);
  // Mixed element types.
  cudnnSetTensor4dDescriptor(yd, CUDNN_TENSOR_NCHW, CUDNN_DATA_HALF, 2, 3, 5, 5);
  // Input and filter are still float and only the output is described as half.
  EXPECT_EQ(forward(algo, nullptr, 0), CUDNN_STATUS_BAD_PARAM);
  cudnnSetTensor4dDescriptor(yd, CUDNN_TENSOR_NCHW, CUDNN_DATA_FLOAT, 2, 3, 5, 5);
  // True convolution is not provided.
  cudnnSetConvolution2dDescriptor(cd, 1, 1, 1, 1, 1, 1, CUDNN_CONVOLUTION, CUDNN_DATA_FLOAT);
  EXPECT_EQ(forward(algo, nullptr, 0), CUDNN_STATUS_NOT_SUPPORTED);
  cudnnSetConvolution2dDescriptor(cd, 1, 1, 1, 1, 1, 1, CUDNN_CROSS_CORRELATION, CUDNN_DATA_FLOAT);
  // Host memory where device memory belongs.
  std::vector<float> host(2 * 3 * 25);
  // The host array has the 150 elements the output needs, so its location is the only thing wrong.
  EXPECT_EQ(cudnnConvolutionForward(handle, &one, xd, x.get(), wd, w.get(), cd, algo, nullptr, 0, &zero, yd,
                                    host.data()),
            CUDNN_STATUS_EXECUTION_FAILED);
  // The descriptors are valid again, and the handle has to work after all those refusals.
  EXPECT_EQ(forward(algo, nullptr, 0), CUDNN_STATUS_SUCCESS);
  // The count is one past the last algorithm. It is a bad parameter, unlike a known algorithm that
  // is merely not supported.
  EXPECT_EQ(forward(static_cast<cudnnConvolutionFwdAlgo_t>(CUDNN_CONVOLUTION_FWD_ALGO_COUNT), nullptr, 0),
            CUDNN_STATUS_BAD_PARAM);

  // Created but never given a shape, so the call has to notice that the descriptor was not set.
  cudnnTensorDescriptor_t unset;
  cudnnCreateTensorDescriptor(&unset);
  EXPECT_EQ(cudnnConvolutionForward(handle, &one, unset, x.get(), wd, w.get(), cd, algo, nullptr, 0, &zero,
                                    yd, y.get()),
            CUDNN_STATUS_BAD_PARAM);
  cudnnDestroyTensorDescriptor(unset);

  // From here the setters themselves must refuse bad values: a batch of 0, a kernel height of -1,
  // a padding of -1 and a dilation of 0. No convolution follows, so the state these attempts leave
  // in the descriptors does not matter.
  EXPECT_EQ(cudnnSetTensor4dDescriptor(xd, CUDNN_TENSOR_NCHW, CUDNN_DATA_FLOAT, 0, 4, 5, 5),
            CUDNN_STATUS_BAD_PARAM);
  EXPECT_EQ(cudnnSetFilter4dDescriptor(wd, CUDNN_DATA_FLOAT, CUDNN_TENSOR_NCHW, 3, 4, -1, 3),
            CUDNN_STATUS_BAD_PARAM);
  EXPECT_EQ(cudnnSetConvolution2dDescriptor(cd, -1, 1, 1, 1, 1, 1, CUDNN_CROSS_CORRELATION, CUDNN_DATA_FLOAT),
            CUDNN_STATUS_BAD_PARAM);
  EXPECT_EQ(cudnnSetConvolution2dDescriptor(cd, 1, 1, 1, 1, 0, 1, CUDNN_CROSS_CORRELATION, CUDNN_DATA_FLOAT),
            CUDNN_STATUS_BAD_PARAM);
  EXPECT_STREQ(cudnnGetErrorString(CUDNN_STATUS_BAD_PARAM), "CUDNN_STATUS_BAD_PARAM");
  EXPECT_STREQ(cudnnGetErrorString(CUDNN_STATUS_SUCCESS), "CUDNN_STATUS_SUCCESS");
}

// nan chooses whether a NaN input comes out as NaN or as 0. The output is alpha * relu(x) + beta *
// y, and x and y may have different layouts.
struct ActivationCase {
  cudnnTensorFormat_t xf, yf;
  cudnnDataType_t type;
  cudnnNanPropagation_t nan;
  float alpha, beta;
};

// Runs ReLU on one small tensor and compares it by logical coordinate, so a change of layout
// between input and output is checked as well. As in runConvCase, T has to agree with t.type.
template <class T>
void runActivationCase(const ActivationCase& t, cudnnHandle_t handle, std::mt19937& rng) {
  // Four different sizes, so a mix-up of two axes cannot go unnoticed.
  const int N = 2, C = 3, H = 4, W = 5;
  const size_t count = size_t(N) * C * H * W;
  cudnnTensorDescriptor_t xd, yd;
  cudnnActivationDescriptor_t ad;
  cudnnCreateTensorDescriptor(&xd);
  cudnnCreateTensorDescriptor(&yd);
  cudnnCreateActivationDescriptor(&ad);
  ASSERT_EQ(cudnnSetTensor4dDescriptor(xd, t.xf, t.type, N, C, H, W), CUDNN_STATUS_SUCCESS);
  ASSERT_EQ(cudnnSetTensor4dDescriptor(yd, t.yf, t.type, N, C, H, W), CUDNN_STATUS_SUCCESS);
  ASSERT_EQ(cudnnSetActivationDescriptor(ad, CUDNN_ACTIVATION_RELU, t.nan, 0.0), CUDNN_STATUS_SUCCESS);
  std::vector<double> xv = coarseValues(count, rng), yv = coarseValues(count, rng);
  // Index 7 is a place in memory, not a fixed coordinate: in NCHW it is c 0, h 1, w 2, and in NHWC
  // it is c 1, h 0, w 2. The loop below finds it through indexOf in either case.
  xv[7] = std::numeric_limits<double>::quiet_NaN();
  DeviceArray<T> x(count), y(count);
  x.upload(CpuLayerTest::toElements<T>(xv));
  if(t.beta != 0)
    y.upload(CpuLayerTest::toElements<T>(yv));
  else
    cudaMemset(y.get(), 0xff, count * sizeof(T));
  ASSERT_EQ(cudnnActivationForward(handle, ad, &t.alpha, xd, x.get(), &t.beta, yd, y.get()),
            CUDNN_STATUS_SUCCESS);
  const std::vector<double> got = CpuLayerTest::toDoubles(y.download());
  for(int n = 0; n < N; n++)
    for(int c = 0; c < C; c++)
      for(int h = 0; h < H; h++)
        for(int w = 0; w < W; w++) {
          const size_t xi = indexOf(t.xf, C, H, W, n, c, h, w), yi = indexOf(t.yf, C, H, W, n, c, h, w);
          const double v = xv[xi];
          // A NaN fails the comparison and becomes 0 here, so the next line has to restore it when
          // NaN is to be propagated.
          double relu = v > 0 ? v : 0.0;
          if(std::isnan(v)) relu = t.nan == CUDNN_PROPAGATE_NAN ? v : 0.0;
          double want = t.alpha * relu + (t.beta != 0 ? t.beta * yv[yi] : 0.0);
          if(t.type == CUDNN_DATA_HALF) want = static_cast<float>(__half(want));
          // NaN is not equal to itself, so EXPECT_EQ would fail even on a correct result.
          if(std::isnan(want))
            EXPECT_TRUE(std::isnan(got[yi])) << xi;
          else
            EXPECT_EQ(got[yi], want) << xi;
        }
  cudnnDestroyTensorDescriptor(xd);
  cudnnDestroyTensorDescriptor(yd);
  cudnnDestroyActivationDescriptor(ad);
}

// Both half cases stay exact: with alpha 2 and beta -1 the results are multiples of 1/16 no larger
// than 3, well within the precision of half.
TEST_F(CpuLayerCudnn, ReluActivationInEveryLayoutAndType) {
  std::mt19937 rng(3);
  const ActivationCase cases[] = {
      {CUDNN_TENSOR_NCHW, CUDNN_TENSOR_NCHW, CUDNN_DATA_FLOAT, CUDNN_PROPAGATE_NAN, 1, 0},
      {CUDNN_TENSOR_NHWC, CUDNN_TENSOR_NCHW, CUDNN_DATA_FLOAT, CUDNN_NOT_PROPAGATE_NAN, 1, 0},
      {CUDNN_TENSOR_NCHW, CUDNN_TENSOR_NHWC, CUDNN_DATA_FLOAT, CUDNN_PROPAGATE_NAN, 0.5f, 1},
      {CUDNN_TENSOR_NHWC, CUDNN_TENSOR_NHWC, CUDNN_DATA_HALF, CUDNN_PROPAGATE_NAN, 1, 0},
      {CUDNN_TENSOR_NCHW, CUDNN_TENSOR_NHWC, CUDNN_DATA_HALF, CUDNN_NOT_PROPAGATE_NAN, 2, -1},
  };
  for(const ActivationCase& t : cases) {
    SCOPED_TRACE(formatName(t.xf) + " to " + formatName(t.yf) +
                 (t.type == CUDNN_DATA_HALF ? " half" : " float"));
    if(t.type == CUDNN_DATA_HALF)
      runActivationCase<__half>(t, handle, rng);
    else
      runActivationCase<float>(t, handle, rng);
  }
}

// Input and output share one pointer and one descriptor. beta 0 says the old output is ignored,
// yet the same memory is the input and so must be read before it is overwritten.
TEST_F(CpuLayerCudnn, ReluInPlace) {
  cudnnTensorDescriptor_t d;
  cudnnActivationDescriptor_t ad;
  cudnnCreateTensorDescriptor(&d);
  cudnnCreateActivationDescriptor(&ad);
  cudnnSetTensor4dDescriptor(d, CUDNN_TENSOR_NCHW, CUDNN_DATA_FLOAT, 2, 3, 1, 1);
  cudnnSetActivationDescriptor(ad, CUDNN_ACTIVATION_RELU, CUDNN_PROPAGATE_NAN, 0.0);
  DeviceArray<float> buf(6);
  buf.upload({-1, 2, -3, 4, 0, -0.5f});
  const float one = 1, zero = 0;
  ASSERT_EQ(cudnnActivationForward(handle, ad, &one, d, buf.get(), &zero, d, buf.get()),
            CUDNN_STATUS_SUCCESS);
  EXPECT_EQ(buf.download(), (std::vector<float>{0, 2, 0, 4, 0, 0}));
  cudnnDestroyTensorDescriptor(d);
  cudnnDestroyActivationDescriptor(ad);
}

// Server threads each own a handle and run convolutions at the same time.
TEST(CpuLayerCudnnThreads, HandlesOnSeveralThreadsAtOnce) {
  // The work returns its number of wrong elements, and the helper is given 4 as the number of
  // threads. i selects the case: input channels are 16, 24, 32 and 40, odd i asks for NCHW output,
  // and the first two use float and the others half.
  CpuLayerTest::expectNoFailuresOnHandleThreads(4, [](cudnnHandle_t handle, int i) {
    int failures = 0;
    // A generator of its own for each thread, because std::mt19937 may not be used from several
    // threads without a lock.
    std::mt19937 rng(100 + i);
    // Large enough that each call runs on a team of several OpenMP threads.
    const ConvCase t = {"thread",
                        2,
                        16 + 8 * i,
                        48,
                        19,
                        19,
                        3,
                        3,
                        1,
                        1,
                        1,
                        CUDNN_TENSOR_NHWC,
                        CUDNN_TENSOR_NHWC,
                        i % 2 ? CUDNN_TENSOR_NCHW : CUDNN_TENSOR_NHWC,
                        i < 2 ? CUDNN_DATA_FLOAT : CUDNN_DATA_HALF,
                        1,
                        1};
    for(int r = 0; r < 3; r++) {
      // The choice by i < 2 has to stay the same as the one for type in t, or buffers and
      // descriptors would disagree on the element size.
      ConvOutput out = i < 2 ? runConvCase<float>(t, handle, rng) : runConvCase<__half>(t, handle, rng);
      for(size_t j = 0; j < out.got.size(); j++) {
        // The same single rounding as in expectConvResults, but counted instead of reported
        // element by element.
        const double want = i < 2 ? out.want[j] : static_cast<float>(__half(out.want[j]));
        if(out.got[j] != want) failures++;
      }
    }
    return failures;
  });
}

// The first handle of a process starts the layer's first thread (the parked team of dnnlengine.cpp); a
// refusal there leaves that team out, and the handle is made.
TEST(CpuLayerCudnnThreads, TheFirstHandleIsMadeWhenTheSystemRefusesAThread) {
  if(std::getenv("OMP_WAIT_POLICY") != nullptr || std::getenv("GOMP_SPINCOUNT") != nullptr)
    GTEST_SKIP() << "a chosen OpenMP wait policy starts no thread here";
  // A new process that runs only this test, so that its handle is the first.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  // The style is a global gtest flag, so it is changed only for this test and put back at the end.
  // Threadsafe style starts the test program afresh for the child, where a plain fork would
  // inherit a process that may already have made handles.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child leaves through _Exit, so its exit code comes from the two conditions alone and not
  // from exit handlers. Code 0 needs both a handle and an actual refusal; without the second
  // condition the test would also pass if no thread start had been attempted. The printed line
  // shows which of the two failed.
  EXPECT_EXIT(
      {
        CpuLayer::refuseThreadStartAfter(0);
        cudnnHandle_t handle = nullptr;
        const bool made = cudnnCreate(&handle) == CUDNN_STATUS_SUCCESS;
        const bool refused = CpuLayer::refuseThreadStartAfter(-1) == -1;
        if(made) cudnnDestroy(handle);
        std::fprintf(stderr, "made %d refused %d\n", made, refused);
        std::_Exit(made && refused ? 0 : 1);
      },
      testing::ExitedWithCode(0), "made 1 refused 1");
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
