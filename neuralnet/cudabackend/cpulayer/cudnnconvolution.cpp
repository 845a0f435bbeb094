// Forward convolutions: the algorithm query, the workspace query and the forward call.
//
// Every algorithm this layer accepts computes the same direct convolution through oneDNN. The GEMM
// algorithm asks for an explicit workspace as on a GPU (room for the unrolled input), so that callers
// size and pass their workspace the way the real library requires; the others need none.

#include <cudnn.h>

#include <cstdint>
#include <mutex>

#include "neuralnet/cudabackend/cpulayer/convolutioncache.h"
#include "neuralnet/cudabackend/cpulayer/cpulayer.h"
#include "neuralnet/cudabackend/cpulayer/cudnncontext.h"
#include "neuralnet/cudabackend/cpulayer/cudnndescriptors.h"
#include "neuralnet/cudabackend/cpulayer/dnnlengine.h"

cudnnContext::cudnnContext()
    : slot(CpuLayer::registerHandle()), convolutions(new CpuLayer::ConvolutionCache(slot)) {}
cudnnContext::~cudnnContext() { CpuLayer::unregisterHandle(slot); }

namespace {

// The algorithms in the order the query recommends them; the rest are reported as unsupported.
constexpr cudnnConvolutionFwdAlgo_t SUPPORTED_ALGOS[] = {CUDNN_CONVOLUTION_FWD_ALGO_IMPLICIT_PRECOMP_GEMM,
                                                         CUDNN_CONVOLUTION_FWD_ALGO_IMPLICIT_GEMM,
                                                         CUDNN_CONVOLUTION_FWD_ALGO_GEMM};
constexpr cudnnConvolutionFwdAlgo_t UNSUPPORTED_ALGOS[] = {
    CUDNN_CONVOLUTION_FWD_ALGO_DIRECT, CUDNN_CONVOLUTION_FWD_ALGO_FFT, CUDNN_CONVOLUTION_FWD_ALGO_FFT_TILING,
    CUDNN_CONVOLUTION_FWD_ALGO_WINOGRAD, CUDNN_CONVOLUTION_FWD_ALGO_WINOGRAD_NONFUSED};

bool isSupported(cudnnConvolutionFwdAlgo_t algo) {
  for(cudnnConvolutionFwdAlgo_t a : SUPPORTED_ALGOS)
    if(a == algo) return true;
  return false;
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
  for(cudnnConvolutionFwdAlgo_t a : SUPPORTED_ALGOS)
    add(a, true);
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
  if(!isSupported(algo)) return CUDNN_STATUS_NOT_SUPPORTED;
  *sizeInBytes = workspaceBytes(xDesc, wDesc, yDesc, algo);
  // Callers ask for every shape and batch size they will run, once, when they build their network: the
  // moment to prepare, so that the first evaluation is no slower than the next.
  std::lock_guard<std::mutex> lock(handle->mutex);
  handle->convolutions->prepareAhead(CpuLayer::ConvolutionShape{xDesc, wDesc, convDesc, yDesc});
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
  if(!isSupported(algo)) return CUDNN_STATUS_NOT_SUPPORTED;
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
  const cudnnStatus_t status =
      handle->convolutions->run(CpuLayer::ConvolutionShape{xDesc, wDesc, convDesc, yDesc}, a, x, w, b, y);
  CpuLayer::noteDeviceWrite(y);
  return status;
}

}  // extern "C"
