// Forward convolutions: the algorithm query, the workspace query and the forward call.
//
// The GEMM algorithms compute the direct convolution through oneDNN; the GEMM algorithm asks for an
// explicit workspace as on a GPU (room for the unrolled input), so that callers size and pass their
// workspace the way the real library requires; the others need none. The Winograd algorithm is the
// layer's own F(4x4,3x3) (winograd.h), for 3x3 stride-1 convolutions with padding 1; the query ranks it
// first where it is the faster one here, as the real library ranks by measured speed.

#include <cudnn.h>

#include <cstdint>
#include <mutex>

#include "neuralnet/cudabackend/cpulayer/convolutioncache.h"
#include "neuralnet/cudabackend/cpulayer/cpulayer.h"
#include "neuralnet/cudabackend/cpulayer/cudnncontext.h"
#include "neuralnet/cudabackend/cpulayer/cudnndescriptors.h"
#include "neuralnet/cudabackend/cpulayer/dnnlengine.h"
#include "neuralnet/cudabackend/cpulayer/winograd.h"

cudnnContext::cudnnContext()
    : slot(CpuLayer::registerHandle()),
      convolutions(new CpuLayer::ConvolutionCache(slot)),
      winograd(new CpuLayer::WinogradConvolution()) {}
cudnnContext::~cudnnContext() { CpuLayer::unregisterHandle(slot); }

namespace {

// The direct algorithms in the order the query recommends them; Winograd comes before them where it is
// preferred, after them where it runs but is slower, and with the rest, unsupported, elsewhere.
constexpr cudnnConvolutionFwdAlgo_t DIRECT_ALGOS[] = {CUDNN_CONVOLUTION_FWD_ALGO_IMPLICIT_PRECOMP_GEMM,
                                                      CUDNN_CONVOLUTION_FWD_ALGO_IMPLICIT_GEMM,
                                                      CUDNN_CONVOLUTION_FWD_ALGO_GEMM};
constexpr cudnnConvolutionFwdAlgo_t UNSUPPORTED_ALGOS[] = {
    CUDNN_CONVOLUTION_FWD_ALGO_DIRECT, CUDNN_CONVOLUTION_FWD_ALGO_FFT, CUDNN_CONVOLUTION_FWD_ALGO_FFT_TILING,
    CUDNN_CONVOLUTION_FWD_ALGO_WINOGRAD_NONFUSED};

bool isDirect(cudnnConvolutionFwdAlgo_t algo) {
  for(cudnnConvolutionFwdAlgo_t a : DIRECT_ALGOS)
    if(a == algo) return true;
  return false;
}

bool isSupported(cudnnConvolutionFwdAlgo_t algo, const CpuLayer::ConvolutionShape& shape) {
  if(algo == CUDNN_CONVOLUTION_FWD_ALGO_WINOGRAD) return CpuLayer::winogradSupports(shape);
  return isDirect(algo);
}

// Tensor-op math is the library's licence to trade exactness for speed; for half tensors, whose results
// round to half anyway, the backend always asks for it with the implicit-GEMM algorithm, so that one runs
// as Winograd wherever single precision would, and half is never the slower precision here.
bool runsAsWinograd(cudnnConvolutionFwdAlgo_t algo, const CpuLayer::ConvolutionShape& shape) {
  return algo == CUDNN_CONVOLUTION_FWD_ALGO_WINOGRAD ||
         (algo == CUDNN_CONVOLUTION_FWD_ALGO_IMPLICIT_PRECOMP_GEMM &&
          shape.conv->mathType == CUDNN_TENSOR_OP_MATH && shape.x->dataType == CUDNN_DATA_HALF &&
          CpuLayer::winogradPreferred(shape));
}

// The descriptors must be set and agree with each other as cuDNN requires.
cudnnStatus_t checkShape(cudnnTensorDescriptor_t x, cudnnFilterDescriptor_t w, cudnnConvolutionDescriptor_t c,
                         cudnnTensorDescriptor_t y) {
  if(x == nullptr || w == nullptr || c == nullptr || y == nullptr) return CUDNN_STATUS_BAD_PARAM;
  if(!x->set || !w->set || !c->set || !y->set) return CUDNN_STATUS_BAD_PARAM;
  if(x->dataType != w->dataType || x->dataType != y->dataType) return CUDNN_STATUS_BAD_PARAM;
  int n, k, h, wd;
  if(cudnnGetConvolution2dForwardOutputDim(c, x, w, &n, &k, &h, &wd) != CUDNN_STATUS_SUCCESS)
    return CUDNN_STATUS_BAD_PARAM;
  if(n != y->n || k != y->c || h != y->h || wd != y->w) return CUDNN_STATUS_BAD_PARAM;
  if(c->mode != CUDNN_CROSS_CORRELATION) return CUDNN_STATUS_NOT_SUPPORTED;
  return CUDNN_STATUS_SUCCESS;
}

size_t workspaceBytes(const cudnnTensorStruct* x, const cudnnFilterStruct* w, const cudnnTensorStruct* y,
                      cudnnConvolutionFwdAlgo_t algo) {
  if(algo != CUDNN_CONVOLUTION_FWD_ALGO_GEMM) return 0;
  // One column of c*kh*kw input values per output point of one image.
  return static_cast<size_t>(w->c) * w->h * w->w * y->h * y->w * CpuLayer::dataTypeBytes(x->dataType);
}

size_t tensorBytes(const cudnnTensorStruct* t) {
  return static_cast<size_t>(t->n) * t->c * t->h * t->w * CpuLayer::dataTypeBytes(t->dataType);
}

}  // namespace

extern "C" {

cudnnStatus_t cudnnGetConvolutionForwardAlgorithmMaxCount(cudnnHandle_t handle, int* count) {
  if(handle == nullptr || count == nullptr) return CUDNN_STATUS_BAD_PARAM;
  *count = CUDNN_CONVOLUTION_FWD_ALGO_COUNT;
  return CUDNN_STATUS_SUCCESS;
}

cudnnStatus_t cudnnGetConvolutionForwardAlgorithm_v7(
    cudnnHandle_t handle, const cudnnTensorDescriptor_t srcDesc, const cudnnFilterDescriptor_t filterDesc,
    const cudnnConvolutionDescriptor_t convDesc, const cudnnTensorDescriptor_t destDesc,
    const int requestedAlgoCount, int* returnedAlgoCount, cudnnConvolutionFwdAlgoPerf_t* perfResults) {
  if(handle == nullptr || returnedAlgoCount == nullptr || perfResults == nullptr || requestedAlgoCount <= 0)
    return CUDNN_STATUS_BAD_PARAM;
  const cudnnStatus_t shapeStatus = checkShape(srcDesc, filterDesc, convDesc, destDesc);
  if(shapeStatus != CUDNN_STATUS_SUCCESS) return shapeStatus;
  const CpuLayer::ConvolutionShape shape{srcDesc, filterDesc, convDesc, destDesc};
  const bool winogradRuns = CpuLayer::winogradSupports(shape);
  const bool winogradFirst = CpuLayer::winogradPreferred(shape);
  int count = 0;
  auto add = [&](cudnnConvolutionFwdAlgo_t algo, bool supported) {
    if(count >= requestedAlgoCount) return;
    cudnnConvolutionFwdAlgoPerf_t& r = perfResults[count++];
    r.algo = algo;
    r.status = supported ? CUDNN_STATUS_SUCCESS : CUDNN_STATUS_NOT_SUPPORTED;
    r.time = supported ? 0.0f : -1.0f;
    r.memory = supported ? workspaceBytes(srcDesc, filterDesc, destDesc, algo) : 0;
    r.determinism = CUDNN_DETERMINISTIC;
    r.mathType = convDesc->mathType;
    r.reserved[0] = r.reserved[1] = r.reserved[2] = 0;
  };
  if(winogradFirst) add(CUDNN_CONVOLUTION_FWD_ALGO_WINOGRAD, true);
  for(cudnnConvolutionFwdAlgo_t a : DIRECT_ALGOS)
    add(a, true);
  if(winogradRuns && !winogradFirst) add(CUDNN_CONVOLUTION_FWD_ALGO_WINOGRAD, true);
  if(!winogradRuns) add(CUDNN_CONVOLUTION_FWD_ALGO_WINOGRAD, false);
  for(cudnnConvolutionFwdAlgo_t a : UNSUPPORTED_ALGOS)
    add(a, false);
  *returnedAlgoCount = count;
  return CUDNN_STATUS_SUCCESS;
}

cudnnStatus_t cudnnGetConvolutionForwardWorkspaceSize(cudnnHandle_t handle,
                                                      const cudnnTensorDescriptor_t xDesc,
                                                      const cudnnFilterDescriptor_t wDesc,
                                                      const cudnnConvolutionDescriptor_t convDesc,
                                                      const cudnnTensorDescriptor_t yDesc,
                                                      cudnnConvolutionFwdAlgo_t algo, size_t* sizeInBytes) {
  if(handle == nullptr || sizeInBytes == nullptr) return CUDNN_STATUS_BAD_PARAM;
  const cudnnStatus_t shapeStatus = checkShape(xDesc, wDesc, convDesc, yDesc);
  if(shapeStatus != CUDNN_STATUS_SUCCESS) return shapeStatus;
  if(algo < 0 || algo >= CUDNN_CONVOLUTION_FWD_ALGO_COUNT) return CUDNN_STATUS_BAD_PARAM;
  const CpuLayer::ConvolutionShape shape{xDesc, wDesc, convDesc, yDesc};
  if(!isSupported(algo, shape)) return CUDNN_STATUS_NOT_SUPPORTED;
  *sizeInBytes = workspaceBytes(xDesc, wDesc, yDesc, algo);
  // Callers ask for every shape and batch size they will run, once, when they build their network: the
  // moment to prepare, so that the first evaluation is no slower than the next.
  if(!runsAsWinograd(algo, shape)) {
    std::lock_guard<std::mutex> lock(handle->mutex);
    handle->convolutions->prepareAhead(shape);
  }
  return CUDNN_STATUS_SUCCESS;
}

cudnnStatus_t cudnnConvolutionForward(cudnnHandle_t handle, const void* alpha,
                                      const cudnnTensorDescriptor_t xDesc, const void* x,
                                      const cudnnFilterDescriptor_t wDesc, const void* w,
                                      const cudnnConvolutionDescriptor_t convDesc,
                                      cudnnConvolutionFwdAlgo_t algo, void* workSpace,
                                      size_t workSpaceSizeInBytes, const void* beta,
                                      const cudnnTensorDescriptor_t yDesc, void* y) {
  if(handle == nullptr) return CUDNN_STATUS_NOT_INITIALIZED;
  if(alpha == nullptr || beta == nullptr) return CUDNN_STATUS_BAD_PARAM;
  const cudnnStatus_t shapeStatus = checkShape(xDesc, wDesc, convDesc, yDesc);
  if(shapeStatus != CUDNN_STATUS_SUCCESS) return shapeStatus;
  if(algo < 0 || algo >= CUDNN_CONVOLUTION_FWD_ALGO_COUNT) return CUDNN_STATUS_BAD_PARAM;
  const CpuLayer::ConvolutionShape shape{xDesc, wDesc, convDesc, yDesc};
  if(!isSupported(algo, shape)) return CUDNN_STATUS_NOT_SUPPORTED;
  const size_t needed = workspaceBytes(xDesc, wDesc, yDesc, algo);
  if(workSpaceSizeInBytes < needed || (needed > 0 && !CpuLayer::isDeviceMemory(workSpace, needed)))
    return CUDNN_STATUS_BAD_PARAM;
  const size_t filterBytes = static_cast<size_t>(wDesc->k) * wDesc->c * wDesc->h * wDesc->w *
                             CpuLayer::dataTypeBytes(wDesc->dataType);
  if(!CpuLayer::isDeviceMemory(x, tensorBytes(xDesc)) || !CpuLayer::isDeviceMemory(w, filterBytes) ||
     !CpuLayer::isDeviceMemory(y, tensorBytes(yDesc)))
    return CUDNN_STATUS_EXECUTION_FAILED;
  const float a = *static_cast<const float*>(alpha);
  const float b = *static_cast<const float*>(beta);
  std::lock_guard<std::mutex> lock(handle->mutex);
  const cudnnStatus_t status = runsAsWinograd(algo, shape) ? handle->winograd->run(shape, a, x, w, b, y)
                                                           : handle->convolutions->run(shape, a, x, w, b, y);
  CpuLayer::noteDeviceWrite(y);
  return status;
}

}  // extern "C"
