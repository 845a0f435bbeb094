// The CPU layer's Winograd F(4x4,3x3) convolution through cuDNN's interface, against the definition of
// cross-correlation in double precision, on every instruction set the processor has.
#include <cuda_fp16.h>
#include <cudnn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "neuralnet/cudabackend/cpulayer/cpulayer.h"
#include "neuralnet/cudabackend/cpulayer/cudnncontext.h"
#include "neuralnet/cudabackend/cpulayer/dnnlengine.h"
#include "neuralnet/cudabackend/cpulayer/halfconversion.h"
#include "neuralnet/cudabackend/cpulayer/threadstart.h"
#include "neuralnet/cudabackend/cpulayer/winograd.h"
#include "neuralnet/cudabackend/cudahandles.h"
#include "neuralnet/cudabackend/cudalayers.h"
#include "tests/neuralnet/cpulayertesthelpers.h"
#include "tests/neuralnet/handlethreads.h"
#include "tests/neuralnet/layertesthelpers.h"

using CpuLayerTest::DeviceArray;

namespace {

constexpr cudnnTensorFormat_t NCHW = CUDNN_TENSOR_NCHW;
constexpr cudnnTensorFormat_t NHWC = CUDNN_TENSOR_NHWC;

size_t indexOf(cudnnTensorFormat_t f, int C, int H, int W, int n, int c, int y, int x) {
  if(f == NCHW) return ((static_cast<size_t>(n) * C + c) * H + y) * W + x;
  return ((static_cast<size_t>(n) * H + y) * W + x) * C + c;
}

struct WinoCase {
  const char* name;
  int n, c, k, h, w;
  cudnnTensorFormat_t xf, wf, yf;
  cudnnDataType_t type;
  float alpha, beta;
  bool inPlace;  // x is y (c == k)
};

struct Descriptors {
  cudnnTensorDescriptor_t x = nullptr, y = nullptr;
  cudnnFilterDescriptor_t w = nullptr;
  cudnnConvolutionDescriptor_t conv = nullptr;
  Descriptors() {
    cudnnCreateTensorDescriptor(&x);
    cudnnCreateTensorDescriptor(&y);
    cudnnCreateFilterDescriptor(&w);
    cudnnCreateConvolutionDescriptor(&conv);
  }
  ~Descriptors() {
    cudnnDestroyTensorDescriptor(x);
    cudnnDestroyTensorDescriptor(y);
    cudnnDestroyFilterDescriptor(w);
    cudnnDestroyConvolutionDescriptor(conv);
  }
  Descriptors(const Descriptors&) = delete;
  Descriptors& operator=(const Descriptors&) = delete;
  // A 3x3 convolution with the given padding, stride and dilation; the output descriptor gets its size.
  cudnnStatus_t set(const WinoCase& t, int kernel = 3, int pad = 1, int stride = 1, int dilation = 1) {
    cudnnStatus_t s;
    if((s = cudnnSetTensor4dDescriptor(x, t.xf, t.type, t.n, t.c, t.h, t.w)) != CUDNN_STATUS_SUCCESS)
      return s;
    if((s = cudnnSetFilter4dDescriptor(w, t.type, t.wf, t.k, t.c, kernel, kernel)) != CUDNN_STATUS_SUCCESS)
      return s;
    if((s = cudnnSetConvolution2dDescriptor(conv, pad, pad, stride, stride, dilation, dilation,
                                            CUDNN_CROSS_CORRELATION, CUDNN_DATA_FLOAT)) !=
       CUDNN_STATUS_SUCCESS)
      return s;
    int on, oc, oh, ow;
    if((s = cudnnGetConvolution2dForwardOutputDim(conv, x, w, &on, &oc, &oh, &ow)) != CUDNN_STATUS_SUCCESS)
      return s;
    return cudnnSetTensor4dDescriptor(y, t.yf, t.type, on, oc, oh, ow);
  }
};

// The exact result, and the bound on the Winograd result's distance from it.
//
// Each output is At [sum over c of (G g Gt) . (Bt d B)] A over the 6x6 input tile d that holds it. With
// every transform, product and channel sum rounded to float (unit u = 2^-24), the error is at most
// (C + 16) u times the same expression taken in absolute values (16 covers the depth of the transforms
// and the rounding of the transformed filter). Written back in terms of inputs and weights, each
// |d(j)| |g(r)| term carries a factor sum_p |At(i,p)| |G(p,r)| |Bt(p,j)|, at most 32/3 along one axis for
// the points 0, +-1, +-2 and infinity, so (32/3)^2 = 1024/9 in two dimensions. Hence
//   |error| <= (C + 16) u (1024/9) sum_c (sum of |x_c| over the tile) (sum of |w_kc|),
// scaled by |alpha|, plus the final multiply-add's rounding, u (|alpha conv| + |beta y|) twice, and in
// half precision the rounding of the result to half (2^-11 relative, 2^-25 absolute below the normals).
//
// That bound is a worst case, loose enough at wide channels to pass most outputs of a convolution that
// misses a whole input channel. The typical error is far smaller, so the results' RMS error relative to
// the RMS of the exact result must stay below rmsLimit too: measured over these tests' cases on every
// instruction set at 2.7e-7 to 1.6e-6 in float (growing with the channels), and 2.0e-4 to 2.2e-4 in half,
// where the rounding of each result to half dominates (it alone stays below 2^-11 = 4.9e-4).
struct Expected {
  std::vector<double> want, bound;
  double rmsLimit = 0;
};

Expected reference(const WinoCase& t, const std::vector<double>& x, const std::vector<double>& w,
                   const std::vector<double>& yOld) {
  const double u = std::ldexp(1.0, -24);
  Expected e;
  e.rmsLimit = t.type == CUDNN_DATA_HALF ? 1e-3 : 1e-5;
  const size_t ys = size_t(t.n) * t.k * t.h * t.w;
  e.want.resize(ys);
  e.bound.resize(ys);
  for(int n = 0; n < t.n; n++)
    for(int k = 0; k < t.k; k++)
      for(int oy = 0; oy < t.h; oy++)
        for(int ox = 0; ox < t.w; ox++) {
          const int ty = oy / 4 * 4 - 1, tx = ox / 4 * 4 - 1;
          double sum = 0, tileSum = 0;
          for(int c = 0; c < t.c; c++) {
            double absW = 0, absTile = 0;
            for(int ky = 0; ky < 3; ky++)
              for(int kx = 0; kx < 3; kx++) {
                const double wv = w[indexOf(t.wf, t.c, 3, 3, k, c, ky, kx)];
                absW += std::fabs(wv);
                const int iy = oy - 1 + ky, ix = ox - 1 + kx;
                if(iy >= 0 && iy < t.h && ix >= 0 && ix < t.w)
                  sum += x[indexOf(t.xf, t.c, t.h, t.w, n, c, iy, ix)] * wv;
              }
            for(int iy = ty; iy < ty + 6; iy++)
              for(int ix = tx; ix < tx + 6; ix++)
                if(iy >= 0 && iy < t.h && ix >= 0 && ix < t.w)
                  absTile += std::fabs(x[indexOf(t.xf, t.c, t.h, t.w, n, c, iy, ix)]);
            tileSum += absW * absTile;
          }
          const size_t yi = indexOf(t.yf, t.k, t.h, t.w, n, k, oy, ox);
          const double old = t.beta != 0 ? t.beta * yOld[yi] : 0.0;
          const double want = t.alpha * sum + old;
          double bound = std::fabs(t.alpha) * (t.c + 16) * u * (1024.0 / 9.0) * tileSum +
                         2 * u * (std::fabs(t.alpha * sum) + std::fabs(old));
          if(t.type == CUDNN_DATA_HALF)
            bound += std::ldexp(1.0, -11) * (std::fabs(want) + bound) + std::ldexp(1.0, -25);
          e.want[yi] = want;
          e.bound[yi] = bound;
        }
  return e;
}

template <class T>
std::vector<double> runWinograd(cudnnHandle_t handle, const WinoCase& t, const std::vector<double>& xv,
                                const std::vector<double>& wv, const std::vector<double>& yv,
                                cudnnConvolutionFwdAlgo_t algo = CUDNN_CONVOLUTION_FWD_ALGO_WINOGRAD,
                                cudnnMathType_t math = CUDNN_DEFAULT_MATH) {
  Descriptors d;
  EXPECT_EQ(d.set(t), CUDNN_STATUS_SUCCESS);
  EXPECT_EQ(cudnnSetConvolutionMathType(d.conv, math), CUDNN_STATUS_SUCCESS);
  DeviceArray<T> x(xv.size()), w(wv.size()), y(yv.size());
  w.upload(CpuLayerTest::toElements<T>(wv));
  if(t.inPlace) {
    y.upload(CpuLayerTest::toElements<T>(xv));
  } else {
    x.upload(CpuLayerTest::toElements<T>(xv));
    if(t.beta != 0)
      y.upload(CpuLayerTest::toElements<T>(yv));
    else
      cudaMemset(y.get(), 0xff, yv.size() * sizeof(T));  // NaN: beta 0 must not read the output
  }
  size_t bytes = 1;
  EXPECT_EQ(cudnnGetConvolutionForwardWorkspaceSize(handle, d.x, d.w, d.conv, d.y, algo, &bytes),
            CUDNN_STATUS_SUCCESS);
  EXPECT_EQ(bytes, 0u);
  EXPECT_EQ(cudnnConvolutionForward(handle, &t.alpha, d.x, t.inPlace ? y.get() : x.get(), d.w, w.get(),
                                    d.conv, algo, nullptr, 0, &t.beta, d.y, y.get()),
            CUDNN_STATUS_SUCCESS);
  return CpuLayerTest::toDoubles(y.download());
}

std::vector<double> run(cudnnHandle_t handle, const WinoCase& t, const std::vector<double>& xv,
                        const std::vector<double>& wv, const std::vector<double>& yv) {
  if(t.type == CUDNN_DATA_HALF) return runWinograd<__half>(handle, t, xv, wv, yv);
  return runWinograd<float>(handle, t, xv, wv, yv);
}

// Counts (and reports the first few) outputs outside the bound, and one more for an RMS error beyond the
// limit.
int checkResults(const std::vector<double>& got, const Expected& e) {
  int failures = 0;
  double squaredError = 0, squaredWant = 0;
  for(size_t i = 0; i < got.size(); i++) {
    if(!(std::fabs(got[i] - e.want[i]) <= e.bound[i])) {
      if(failures < 5)
        ADD_FAILURE() << "element " << i << ": got " << got[i] << ", want " << e.want[i] << " within "
                      << e.bound[i];
      failures++;
    }
    squaredError += (got[i] - e.want[i]) * (got[i] - e.want[i]);
    squaredWant += e.want[i] * e.want[i];
  }
  if(!(squaredError <= e.rmsLimit * e.rmsLimit * squaredWant)) {
    ADD_FAILURE() << "RMS error " << std::sqrt(squaredError / squaredWant) << " of the RMS result, above "
                  << e.rmsLimit << " (" << failures << " of " << got.size()
                  << " outputs outside their bound)";
    failures++;
  }
  return failures;
}

struct CaseData {
  std::vector<double> x, w, y;
};
CaseData randomData(const WinoCase& t, std::mt19937& rng) {
  return {CpuLayerTest::randomValues(size_t(t.n) * t.c * t.h * t.w, rng),
          CpuLayerTest::randomValues(size_t(t.k) * t.c * 9, rng),
          CpuLayerTest::randomValues(size_t(t.n) * t.k * t.h * t.w, rng)};
}

// In place, the old output is the input itself.
Expected referenceFor(const WinoCase& t, const CaseData& d) {
  return reference(t, d.x, d.w, t.inPlace ? d.x : d.y);
}

const WinoCase CASES[] = {
    {"trunk", 2, 64, 64, 19, 19, NHWC, NHWC, NHWC, CUDNN_DATA_FLOAT, 1, 0, false},
    {"residual NCHW", 1, 96, 80, 19, 19, NCHW, NCHW, NCHW, CUDNN_DATA_FLOAT, 1, 1, false},
    {"small channels", 3, 5, 7, 7, 7, NCHW, NCHW, NCHW, CUDNN_DATA_FLOAT, 1, 0, false},
    {"2x2 mixed layouts", 2, 17, 33, 2, 2, NCHW, NHWC, NHWC, CUDNN_DATA_FLOAT, 1, 1, false},
    {"1x1 board", 9, 24, 40, 1, 1, NHWC, NCHW, NCHW, CUDNN_DATA_FLOAT, 2, -1, false},
    {"rectangle", 7, 16, 16, 5, 6, NHWC, NCHW, NHWC, CUDNN_DATA_FLOAT, 0.5f, 0.25f, false},
    {"in place", 2, 48, 48, 19, 19, NHWC, NHWC, NHWC, CUDNN_DATA_FLOAT, 1, 0, true},
    {"in place accumulate, layouts differ", 4, 20, 20, 9, 9, NCHW, NHWC, NHWC, CUDNN_DATA_FLOAT, 1, 1, true},
    {"half", 4, 48, 20, 9, 9, NHWC, NHWC, NHWC, CUDNN_DATA_HALF, 1, 1, false},
    {"half NCHW", 5, 3, 16, 19, 19, NCHW, NCHW, NCHW, CUDNN_DATA_HALF, 0.5f, -1, false},
    {"half wide", 1, 72, 130, 19, 19, NHWC, NHWC, NCHW, CUDNN_DATA_HALF, 1, 0, false},
    {"half in place", 3, 33, 33, 7, 7, NHWC, NCHW, NCHW, CUDNN_DATA_HALF, 1, 1, true},
    {"batch 8 board 2x2", 8, 9, 1, 2, 2, NHWC, NHWC, NCHW, CUDNN_DATA_HALF, 1, 0, false},
    // Enough work for a team of threads, sharing the transformed tiles of a partial last row and column.
    {"team in place, layouts differ", 16, 96, 96, 11, 13, NCHW, NHWC, NHWC, CUDNN_DATA_FLOAT, 1, 1, true},
    // More tiles than one chunk holds, split inside an image: later chunks must read the input as it was.
    {"in place over several chunks", 111, 16, 16, 19, 19, NHWC, NHWC, NHWC, CUDNN_DATA_FLOAT, 1, 1, true},
};

std::vector<CpuLayer::WinogradIsa> availableIsas() {
  std::vector<CpuLayer::WinogradIsa> r;
  for(CpuLayer::WinogradIsa isa :
      {CpuLayer::WinogradIsa::SCALAR, CpuLayer::WinogradIsa::AVX2, CpuLayer::WinogradIsa::AVX512})
    if(CpuLayer::winogradIsaAvailable(isa)) r.push_back(isa);
  return r;
}

std::string isaName(CpuLayer::WinogradIsa isa) {
  return isa == CpuLayer::WinogradIsa::SCALAR ? "scalar"
         : isa == CpuLayer::WinogradIsa::AVX2 ? "AVX2"
                                              : "AVX-512";
}

class CpuLayerWinograd : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(cudnnCreate(&handle), CUDNN_STATUS_SUCCESS); }
  void TearDown() override {
    CpuLayer::setWinogradIsa(CpuLayer::defaultWinogradIsa());
    EXPECT_EQ(cudnnDestroy(handle), CUDNN_STATUS_SUCCESS);
  }
  cudnnHandle_t handle = nullptr;
};

TEST_F(CpuLayerWinograd, MatchesTheDefinitionWithinItsBound) {
  std::mt19937 rng(21);
  for(const WinoCase& t : CASES) {
    const CaseData data = randomData(t, rng);
    const Expected e = referenceFor(t, data);
    for(CpuLayer::WinogradIsa isa : availableIsas()) {
      SCOPED_TRACE(std::string(t.name) + " on " + isaName(isa));
      CpuLayer::setWinogradIsa(isa);
      checkResults(run(handle, t, data.x, data.w, data.y), e);
    }
  }
}

std::vector<uint16_t> halfBits(const std::vector<double>& v) {
  std::vector<uint16_t> bits(v.size());
  for(size_t i = 0; i < v.size(); i++)
    bits[i] = CpuLayerHalf::floatToHalfBits(static_cast<float>(v[i]));
  return bits;
}

// Half outputs that come out NaN have the one NaN of the element-wise kernels on every instruction set,
// whatever NaN the arithmetic made: a negative one with a payload read from the input, or the processor's
// own from infinities meeting in the transforms. Outputs of 20 channels, so that both the full vectors
// and the tails of the channel-last store are converted, and the channel-first one's single values.
TEST_F(CpuLayerWinograd, HalfNotANumberHasTheSameBitsOnEveryInstructionSet) {
  const float negativeNan = -std::numeric_limits<float>::quiet_NaN();
  uint16_t elementwiseNan = 0;
  CpuLayer::floatToHalf(&negativeNan, &elementwiseNan, 1);
  std::mt19937 rng(10);
  for(cudnnTensorFormat_t yf : {NHWC, NCHW}) {
    const WinoCase t = {"half NaN", 2, 16, 20, 9, 9, NHWC, NHWC, yf, CUDNN_DATA_HALF, 1, 0, false};
    SCOPED_TRACE(yf == NHWC ? "channel-last output" : "channel-first output");
    const CaseData data = randomData(t, rng);
    std::vector<uint16_t> x = halfBits(data.x);
    x[indexOf(NHWC, t.c, t.h, t.w, 0, 3, 2, 2)] = 0xfe01;  // a negative NaN with a payload
    x[indexOf(NHWC, t.c, t.h, t.w, 1, 5, 6, 6)] = 0x7c00;  // infinities of both signs
    x[indexOf(NHWC, t.c, t.h, t.w, 1, 9, 6, 6)] = 0xfc00;
    Descriptors d;
    ASSERT_EQ(d.set(t), CUDNN_STATUS_SUCCESS);
    DeviceArray<uint16_t> xd(x.size()), w(data.w.size()), y(data.y.size());
    xd.upload(x);
    w.upload(halfBits(data.w));
    std::vector<bool> firstNans;
    for(CpuLayer::WinogradIsa isa : availableIsas()) {
      SCOPED_TRACE(isaName(isa));
      CpuLayer::setWinogradIsa(isa);
      ASSERT_EQ(
          cudnnConvolutionForward(handle, &t.alpha, d.x, xd.get(), d.w, w.get(), d.conv,
                                  CUDNN_CONVOLUTION_FWD_ALGO_WINOGRAD, nullptr, 0, &t.beta, d.y, y.get()),
          CUDNN_STATUS_SUCCESS);
      const std::vector<uint16_t> out = y.download();
      std::vector<bool> nans(out.size());
      int wrongBits = 0;
      for(size_t i = 0; i < out.size(); i++) {
        nans[i] = (out[i] & 0x7c00) == 0x7c00 && (out[i] & 0x3ff) != 0;
        if(nans[i] && out[i] != elementwiseNan && wrongBits++ < 5)
          ADD_FAILURE() << "output " << i << " is the NaN " << std::hex << out[i] << ", not "
                        << elementwiseNan;
      }
      if(firstNans.empty()) {
        firstNans = nans;
        EXPECT_GT(std::count(nans.begin(), nans.end(), true), 2 * t.k);
      } else {
        EXPECT_EQ(nans, firstNans);
      }
    }
  }
}

// The transformed filter is cached by pointer; every way of writing the filter's memory is seen.
TEST_F(CpuLayerWinograd, RewrittenFiltersArePickedUp) {
  std::mt19937 rng(4);
  const WinoCase t = {"rewrite", 2, 24, 24, 9, 9, NHWC, NHWC, NHWC, CUDNN_DATA_FLOAT, 1, 0, false};
  Descriptors d;
  ASSERT_EQ(d.set(t), CUDNN_STATUS_SUCCESS);
  CaseData data = randomData(t, rng);
  DeviceArray<float> x(data.x.size()), w(data.w.size()), y(data.y.size());
  x.upload(CpuLayerTest::toElements<float>(data.x));
  auto forward = [&] {
    EXPECT_EQ(cudnnConvolutionForward(handle, &t.alpha, d.x, x.get(), d.w, w.get(), d.conv,
                                      CUDNN_CONVOLUTION_FWD_ALGO_WINOGRAD, nullptr, 0, &t.beta, d.y, y.get()),
              CUDNN_STATUS_SUCCESS);
    return CpuLayerTest::toDoubles(y.download());
  };
  for(int r = 0; r < 3; r++) {
    SCOPED_TRACE("upload " + std::to_string(r));
    data.w = CpuLayerTest::randomValues(data.w.size(), rng);
    w.upload(CpuLayerTest::toElements<float>(data.w));
    checkResults(forward(), referenceFor(t, data));
  }
  // A device-to-device copy into part of the filter.
  {
    SCOPED_TRACE("device copy");
    const std::vector<double> other = CpuLayerTest::randomValues(data.w.size(), rng);
    DeviceArray<float> source(other.size());
    source.upload(CpuLayerTest::toElements<float>(other));
    const size_t half = data.w.size() / 2;
    ASSERT_EQ(cudaMemcpy(w.get() + half, source.get() + half, half * sizeof(float), cudaMemcpyDeviceToDevice),
              cudaSuccess);
    for(size_t i = half; i < 2 * half; i++)
      data.w[i] = other[i];
    checkResults(forward(), referenceFor(t, data));
  }
  {
    SCOPED_TRACE("memset");
    ASSERT_EQ(cudaMemset(w.get(), 0, data.w.size() * sizeof(float)), cudaSuccess);
    for(double v : forward())
      ASSERT_EQ(v, 0.0);
  }
  // The same memory read through another filter layout.
  {
    SCOPED_TRACE("new descriptor");
    w.upload(CpuLayerTest::toElements<float>(data.w));
    forward();
    WinoCase t2 = t;
    t2.wf = NCHW;
    ASSERT_EQ(d.set(t2), CUDNN_STATUS_SUCCESS);
    checkResults(forward(), referenceFor(t2, data));
  }
}

// Handles whose filters hold the same values share one transform of them (the servers of one network):
// rewriting one handle's filter must leave the other's results as they were.
TEST_F(CpuLayerWinograd, HandlesWithEqualFiltersKeepTheirOwnResults) {
  std::mt19937 rng(6);
  const WinoCase t = {"shared", 2, 32, 48, 9, 9, NHWC, NHWC, NHWC, CUDNN_DATA_FLOAT, 1, 0, false};
  Descriptors d;
  ASSERT_EQ(d.set(t), CUDNN_STATUS_SUCCESS);
  CaseData data = randomData(t, rng);
  cudnnHandle_t other;
  ASSERT_EQ(cudnnCreate(&other), CUDNN_STATUS_SUCCESS);
  DeviceArray<float> x(data.x.size()), wA(data.w.size()), wB(data.w.size()), y(data.y.size());
  x.upload(CpuLayerTest::toElements<float>(data.x));
  wA.upload(CpuLayerTest::toElements<float>(data.w));
  wB.upload(CpuLayerTest::toElements<float>(data.w));
  auto forward = [&](cudnnHandle_t h, DeviceArray<float>& w) {
    EXPECT_EQ(cudnnConvolutionForward(h, &t.alpha, d.x, x.get(), d.w, w.get(), d.conv,
                                      CUDNN_CONVOLUTION_FWD_ALGO_WINOGRAD, nullptr, 0, &t.beta, d.y, y.get()),
              CUDNN_STATUS_SUCCESS);
    return CpuLayerTest::toDoubles(y.download());
  };
  const Expected before = referenceFor(t, data);
  const std::vector<double> first = forward(handle, wA);
  checkResults(first, before);
  EXPECT_EQ(forward(other, wB), first);

  CaseData rewritten = data;
  rewritten.w = CpuLayerTest::randomValues(data.w.size(), rng);
  wA.upload(CpuLayerTest::toElements<float>(rewritten.w));
  checkResults(forward(handle, wA), referenceFor(t, rewritten));
  EXPECT_EQ(forward(other, wB), first);
  // And the other way round: B takes A's new values.
  wB.upload(CpuLayerTest::toElements<float>(rewritten.w));
  checkResults(forward(other, wB), referenceFor(t, rewritten));
  EXPECT_EQ(cudnnDestroy(other), CUDNN_STATUS_SUCCESS);
}

// The sharing itself, which results cannot show: equal filter values at other addresses, on other
// handles, use the one transform; other values, or the same bytes read in another layout, get their own.
TEST_F(CpuLayerWinograd, EqualFiltersShareOneTransform) {
  std::mt19937 rng(9);
  const WinoCase t = {"share", 1, 32, 48, 9, 9, NHWC, NHWC, NHWC, CUDNN_DATA_FLOAT, 1, 0, false};
  WinoCase otherLayout = t;
  otherLayout.wf = NCHW;
  Descriptors d, dOtherLayout;
  ASSERT_EQ(d.set(t), CUDNN_STATUS_SUCCESS);
  ASSERT_EQ(dOtherLayout.set(otherLayout), CUDNN_STATUS_SUCCESS);
  const CaseData data = randomData(t, rng);
  cudnnHandle_t other;
  ASSERT_EQ(cudnnCreate(&other), CUDNN_STATUS_SUCCESS);
  DeviceArray<float> x(data.x.size()), wA(data.w.size()), wB(data.w.size()), wSame(data.w.size()),
      wOther(data.w.size()), wLayout(data.w.size()), y(data.y.size());
  x.upload(CpuLayerTest::toElements<float>(data.x));
  for(DeviceArray<float>* w : {&wA, &wB, &wSame, &wLayout})
    w->upload(CpuLayerTest::toElements<float>(data.w));
  wOther.upload(CpuLayerTest::toElements<float>(CpuLayerTest::randomValues(data.w.size(), rng)));
  auto transformOf = [&](cudnnHandle_t h, const Descriptors& desc, DeviceArray<float>& w) {
    EXPECT_EQ(
        cudnnConvolutionForward(h, &t.alpha, desc.x, x.get(), desc.w, w.get(), desc.conv,
                                CUDNN_CONVOLUTION_FWD_ALGO_WINOGRAD, nullptr, 0, &t.beta, desc.y, y.get()),
        CUDNN_STATUS_SUCCESS);
    return h->winograd->transformFor(w.get());
  };
  const float* shared = transformOf(handle, d, wA);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(transformOf(other, d, wB), shared);
  EXPECT_EQ(transformOf(handle, d, wSame), shared);
  EXPECT_NE(transformOf(other, d, wOther), shared);
  EXPECT_NE(transformOf(other, dOtherLayout, wLayout), shared);
  EXPECT_EQ(cudnnDestroy(other), CUDNN_STATUS_SUCCESS);
}

// A shared transform lasts as long as some handle uses it: the registry keeps nothing of filters that no
// handle holds any more, whether the handles went or their filters took other values.
TEST_F(CpuLayerWinograd, TransformsNoHandleUsesLeaveTheRegistry) {
  std::mt19937 rng(11);
  const WinoCase t = {"registry", 1, 16, 32, 5, 5, NHWC, NHWC, NHWC, CUDNN_DATA_FLOAT, 1, 0, false};
  Descriptors d;
  ASSERT_EQ(d.set(t), CUDNN_STATUS_SUCCESS);
  const CaseData data = randomData(t, rng);
  const std::vector<float> values = CpuLayerTest::toElements<float>(data.w);
  const std::vector<float> otherValues =
      CpuLayerTest::toElements<float>(CpuLayerTest::randomValues(values.size(), rng));
  DeviceArray<float> x(data.x.size()), wA(values.size()), wB(values.size()), wC(values.size()),
      y(data.y.size());
  x.upload(CpuLayerTest::toElements<float>(data.x));
  wA.upload(values);
  wB.upload(values);
  wC.upload(otherValues);
  auto forward = [&](cudnnHandle_t h, DeviceArray<float>& w) {
    EXPECT_EQ(cudnnConvolutionForward(h, &t.alpha, d.x, x.get(), d.w, w.get(), d.conv,
                                      CUDNN_CONVOLUTION_FWD_ALGO_WINOGRAD, nullptr, 0, &t.beta, d.y, y.get()),
              CUDNN_STATUS_SUCCESS);
  };
  const size_t before = CpuLayer::numSharedWinogradFilters();
  cudnnHandle_t other;
  ASSERT_EQ(cudnnCreate(&other), CUDNN_STATUS_SUCCESS);
  forward(handle, wA);
  forward(other, wB);
  forward(other, wC);
  EXPECT_EQ(CpuLayer::numSharedWinogradFilters(), before + 2);
  // wC takes A's values: its old transform has no user left.
  wC.upload(values);
  forward(other, wC);
  EXPECT_EQ(CpuLayer::numSharedWinogradFilters(), before + 1);
  EXPECT_EQ(cudnnDestroy(other), CUDNN_STATUS_SUCCESS);
  EXPECT_EQ(CpuLayer::numSharedWinogradFilters(), before + 1);
  wA.upload(otherValues);
  forward(handle, wA);
  EXPECT_EQ(CpuLayer::numSharedWinogradFilters(), before + 1);
  EXPECT_EQ(cudnnDestroy(handle), CUDNN_STATUS_SUCCESS);
  EXPECT_EQ(CpuLayer::numSharedWinogradFilters(), before);
  ASSERT_EQ(cudnnCreate(&handle), CUDNN_STATUS_SUCCESS);
}

// Only 3x3 filters with stride 1, padding 1 and no dilation.
TEST_F(CpuLayerWinograd, OtherShapesAreNotSupported) {
  const WinoCase t = {"shape", 2, 8, 8, 9, 9, NCHW, NCHW, NCHW, CUDNN_DATA_FLOAT, 1, 0, false};
  struct Bad {
    const char* name;
    int kernel, pad, stride, dilation;
  };
  const Bad bad[] = {{"5x5", 5, 2, 1, 1},        {"1x1", 1, 0, 1, 1},       {"stride 2", 3, 1, 2, 1},
                     {"dilation 2", 3, 2, 1, 2}, {"padding 0", 3, 0, 1, 1}, {"padding 2", 3, 2, 1, 1}};
  DeviceArray<float> x(2 * 8 * 81), w(8 * 8 * 25), y(2 * 8 * 13 * 13);
  const float one = 1, zero = 0;
  for(const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    Descriptors d;
    ASSERT_EQ(d.set(t, b.kernel, b.pad, b.stride, b.dilation), CUDNN_STATUS_SUCCESS);
    size_t bytes = 0;
    EXPECT_EQ(cudnnGetConvolutionForwardWorkspaceSize(handle, d.x, d.w, d.conv, d.y,
                                                      CUDNN_CONVOLUTION_FWD_ALGO_WINOGRAD, &bytes),
              CUDNN_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(cudnnConvolutionForward(handle, &one, d.x, x.get(), d.w, w.get(), d.conv,
                                      CUDNN_CONVOLUTION_FWD_ALGO_WINOGRAD, nullptr, 0, &zero, d.y, y.get()),
              CUDNN_STATUS_NOT_SUPPORTED);
    cudnnConvolutionFwdAlgoPerf_t perf[CUDNN_CONVOLUTION_FWD_ALGO_COUNT];
    int returned = 0;
    ASSERT_EQ(cudnnGetConvolutionForwardAlgorithm_v7(handle, d.x, d.w, d.conv, d.y,
                                                     CUDNN_CONVOLUTION_FWD_ALGO_COUNT, &returned, perf),
              CUDNN_STATUS_SUCCESS);
    EXPECT_EQ(perf[0].status, CUDNN_STATUS_SUCCESS);
    EXPECT_NE(perf[0].algo, CUDNN_CONVOLUTION_FWD_ALGO_WINOGRAD);
    for(int i = 0; i < returned; i++) {
      if(perf[i].algo == CUDNN_CONVOLUTION_FWD_ALGO_WINOGRAD) {
        EXPECT_EQ(perf[i].status, CUDNN_STATUS_NOT_SUPPORTED);
      }
    }
  }
}

// The trunk's convolutions get Winograd from the query that the backend takes the first runnable result
// of; small ones keep the direct algorithm and can still ask for Winograd.
TEST_F(CpuLayerWinograd, QueryRanksWinogradFirstForTheTrunk) {
  struct Ranked {
    WinoCase t;
    bool first;
  };
  const Ranked cases[] = {
      {{"trunk batch 8", 8, 192, 192, 19, 19, NHWC, NHWC, NHWC, CUDNN_DATA_FLOAT, 1, 0, false}, true},
      {{"trunk NCHW batch 4", 4, 128, 128, 19, 19, NCHW, NCHW, NCHW, CUDNN_DATA_FLOAT, 1, 0, false}, true},
      {{"few channels", 2, 4, 3, 5, 5, NCHW, NCHW, NCHW, CUDNN_DATA_FLOAT, 1, 0, false}, false},
      {{"trunk batch 1", 1, 192, 192, 19, 19, NHWC, NHWC, NHWC, CUDNN_DATA_FLOAT, 1, 0, false}, true},
      {{"5x5 board", 4, 192, 192, 5, 5, NHWC, NHWC, NHWC, CUDNN_DATA_FLOAT, 1, 0, false}, false},
  };
  for(const Ranked& r : cases) {
    SCOPED_TRACE(r.t.name);
    Descriptors d;
    ASSERT_EQ(d.set(r.t), CUDNN_STATUS_SUCCESS);
    cudnnConvolutionFwdAlgoPerf_t perf[CUDNN_CONVOLUTION_FWD_ALGO_COUNT];
    int returned = 0;
    ASSERT_EQ(cudnnGetConvolutionForwardAlgorithm_v7(handle, d.x, d.w, d.conv, d.y,
                                                     CUDNN_CONVOLUTION_FWD_ALGO_COUNT, &returned, perf),
              CUDNN_STATUS_SUCCESS);
    EXPECT_EQ(perf[0].algo == CUDNN_CONVOLUTION_FWD_ALGO_WINOGRAD, r.first);
    bool listed = false;
    for(int i = 0; i < returned; i++)
      if(perf[i].algo == CUDNN_CONVOLUTION_FWD_ALGO_WINOGRAD) {
        listed = true;
        EXPECT_EQ(perf[i].status, CUDNN_STATUS_SUCCESS);
        EXPECT_EQ(perf[i].memory, 0u);
      }
    EXPECT_TRUE(listed);
  }
}

// The backend's convolution layer takes the query's first runnable algorithm: Winograd for a trunk
// convolution in single precision at every batch size; in half precision its fixed implicit GEMM, which
// runs as Winograd.
TEST(CpuLayerWinogradBackend, TrunkConvolutionLayersChooseWinograd) {
  CudaHandles handles;
  const int maxBatchSize = 3;
  for(bool useNHWC : {false, true}) {
    for(bool useFP16 : {false, true}) {
      SCOPED_TRACE(std::string(useFP16 ? "half" : "float") + (useNHWC ? " NHWC" : " NCHW"));
      ConvLayerDesc desc = TestLayers::convDesc("trunk", 3, 3, 64, 64, 1, 1, 7);
      TestLayers::TensorDescriptors descs(maxBatchSize, 64, 19, 19, useFP16, useNHWC);
      ConvLayer layer(&handles, &desc, maxBatchSize, descs.data(), descs.data(), useFP16, useNHWC);
      for(int b = 0; b < maxBatchSize; b++) {
        EXPECT_EQ(layer.convolutionAlgorithms[b], useFP16 ? CUDNN_CONVOLUTION_FWD_ALGO_IMPLICIT_PRECOMP_GEMM
                                                          : CUDNN_CONVOLUTION_FWD_ALGO_WINOGRAD)
            << "batch " << b + 1;
        if(!useFP16) {
          EXPECT_EQ(layer.requiredWorkspaceBytes(&handles, descs.descs[b], descs.descs[b], b + 1), 0u);
        }
      }
    }
  }
}

// Half precision with tensor-op math runs the implicit-GEMM algorithm as Winograd where single precision
// would take Winograd (the same results to the bit), and as the direct convolution with default math.
TEST_F(CpuLayerWinograd, HalfTensorOpMathRunsAsWinograd) {
  std::mt19937 rng(8);
  const WinoCase t = {"half trunk", 4, 128, 64, 19, 19, NHWC, NHWC, NHWC, CUDNN_DATA_HALF, 1, 0, false};
  // Inputs with many bits, so that the Winograd rounding shows in some results.
  CaseData data = randomData(t, rng);
  std::uniform_real_distribution<double> dist(-1, 1);
  for(double& v : data.x)
    v = static_cast<float>(__half(dist(rng)));
  for(double& v : data.w)
    v = static_cast<float>(__half(dist(rng) * 0.1));
  const Expected e = referenceFor(t, data);
  const std::vector<double> winograd = runWinograd<__half>(handle, t, data.x, data.w, data.y);
  const std::vector<double> tensorOp =
      runWinograd<__half>(handle, t, data.x, data.w, data.y, CUDNN_CONVOLUTION_FWD_ALGO_IMPLICIT_PRECOMP_GEMM,
                          CUDNN_TENSOR_OP_MATH);
  const std::vector<double> direct =
      runWinograd<__half>(handle, t, data.x, data.w, data.y, CUDNN_CONVOLUTION_FWD_ALGO_IMPLICIT_PRECOMP_GEMM,
                          CUDNN_DEFAULT_MATH);
  checkResults(tensorOp, e);
  checkResults(direct, e);
  EXPECT_EQ(tensorOp, winograd);
  EXPECT_NE(direct, winograd);
}

// Server threads each own a handle and run Winograd convolutions at the same time.
TEST(CpuLayerWinogradThreads, HandlesOnSeveralThreadsAtOnce) {
  CpuLayerTest::expectNoFailuresOnHandleThreads(4, [](cudnnHandle_t handle, int i) {
    int failures = 0;
    std::mt19937 rng(200 + i);
    const WinoCase t = {"thread",
                        2,
                        16 + 8 * i,
                        32,
                        19,
                        19,
                        NHWC,
                        i % 2 ? NCHW : NHWC,
                        i % 2 ? NCHW : NHWC,
                        i < 2 ? CUDNN_DATA_FLOAT : CUDNN_DATA_HALF,
                        1,
                        1,
                        false};
    for(int r = 0; r < 3; r++) {
      const CaseData data = randomData(t, rng);
      failures += checkResults(run(handle, t, data.x, data.w, data.y), referenceFor(t, data));
    }
    return failures;
  });
}

// A server thread whose team the system refuses threads computes on the members it has, at its first
// member or a later one, with the results of a whole team.
TEST(CpuLayerWinogradThreads, ATeamRefusedAThreadGivesTheSameResults) {
  if(CpuLayer::usableCores() < 3) GTEST_SKIP() << "teams need at least three cores here";
  std::mt19937 rng(300);
  const WinoCase t = {"refused", 2, 64, 64, 19, 19, NHWC, NHWC, NHWC, CUDNN_DATA_FLOAT, 1, 0, false};
  const CaseData data = randomData(t, rng);
  // Each on a server thread of its own, whose team starts empty; -1 refuses nothing.
  auto compute = [&](int startsAllowed) {
    std::vector<double> y;
    CpuLayerTest::runOnNewThread([&] {
      // A team of four even where OMP_NUM_THREADS is 1.
      CpuLayer::ScopedThreads threads(4);
      cudnnHandle_t handle;
      ASSERT_EQ(cudnnCreate(&handle), CUDNN_STATUS_SUCCESS);
      if(startsAllowed >= 0) CpuLayer::refuseThreadStartAfter(startsAllowed);
      y = run(handle, t, data.x, data.w, data.y);
      if(startsAllowed >= 0) {
        EXPECT_EQ(CpuLayer::refuseThreadStartAfter(-1), -1) << "no thread start was refused";
      }
      cudnnDestroy(handle);
    });
    return y;
  };
  const std::vector<double> whole = compute(-1);
  checkResults(whole, referenceFor(t, data));
  for(int startsAllowed : {0, 1})
    EXPECT_EQ(compute(startsAllowed), whole) << startsAllowed << " members started";
}

// Servers that load and drop the same network at once: the last of them to let a transform go removes
// it, while others may be looking it up or making it anew.
TEST(CpuLayerWinogradThreads, EqualFiltersMadeAndDroppedAtOnce) {
  std::mt19937 rng(12);
  const WinoCase t = {"churn", 1, 16, 16, 5, 5, NHWC, NHWC, NHWC, CUDNN_DATA_FLOAT, 1, 0, false};
  const CaseData data = randomData(t, rng);
  const std::vector<std::vector<double>> filters = {data.w, CpuLayerTest::randomValues(data.w.size(), rng)};
  const Expected expected[] = {reference(t, data.x, filters[0], data.y),
                               reference(t, data.x, filters[1], data.y)};
  const size_t before = CpuLayer::numSharedWinogradFilters();
  CpuLayerTest::expectNoFailuresOnHandleThreads(6, [&](cudnnHandle_t, int i) {
    int failures = 0;
    Descriptors d;
    if(d.set(t) != CUDNN_STATUS_SUCCESS) return 1;
    DeviceArray<float> x(data.x.size()), w(data.w.size()), y(data.y.size());
    x.upload(CpuLayerTest::toElements<float>(data.x));
    for(int r = 0; r < 20; r++) {
      cudnnHandle_t handle;
      if(cudnnCreate(&handle) != CUDNN_STATUS_SUCCESS) return failures + 1;
      // Each thread switches between the two filters, so that some of the handles drop one while others
      // take it up.
      for(int f : {(i + r) % 2, (i + r + 1) % 2}) {
        w.upload(CpuLayerTest::toElements<float>(filters[f]));
        if(cudnnConvolutionForward(handle, &t.alpha, d.x, x.get(), d.w, w.get(), d.conv,
                                   CUDNN_CONVOLUTION_FWD_ALGO_WINOGRAD, nullptr, 0, &t.beta, d.y,
                                   y.get()) != CUDNN_STATUS_SUCCESS)
          failures++;
        failures += checkResults(CpuLayerTest::toDoubles(y.download()), expected[f]);
      }
      cudnnDestroy(handle);
    }
    return failures;
  });
  EXPECT_EQ(CpuLayer::numSharedWinogradFilters(), before);
}

}  // namespace
