// cuDNN handles and descriptors: creation, validation of their settings, destruction.

#include <cudnn.h>

#include <new>

#include "neuralnet/cudabackend/cpulayer/cudnncontext.h"
#include "neuralnet/cudabackend/cpulayer/cudnndescriptors.h"

namespace {

// tensorOffset takes every layout but NHWC for NCHW, so other layouts have to be stopped here.
bool validFormat(cudnnTensorFormat_t f) { return f == CUDNN_TENSOR_NCHW || f == CUDNN_TENSOR_NHWC; }
bool validDataType(cudnnDataType_t t) { return t == CUDNN_DATA_FLOAT || t == CUDNN_DATA_HALF; }

// The settings shared by 4-d tensor and filter descriptors: the layout, the element type and four positive
// extents whose product the int element indices can reach.
cudnnStatus_t check4dSettings(cudnnTensorFormat_t format, cudnnDataType_t dataType, int a, int c, int h,
                              int w) {
  if(!validFormat(format) || !validDataType(dataType) || a <= 0 || c <= 0 || h <= 0 || w <= 0)
    return CUDNN_STATUS_BAD_PARAM;
  // Extents 2048, 1024, 32 and 32 multiply to 2147483648, one past the limit, and are refused as
  // unsupported rather than as a bad parameter.
  if(static_cast<long long>(a) * c * h * w > 2147483647LL) return CUDNN_STATUS_NOT_SUPPORTED;
  return CUDNN_STATUS_SUCCESS;
}

// T() applies the member defaults, so the descriptor starts with set false. The nothrow form turns
// a failed allocation into a status and leaves *out null.
template <class T>
cudnnStatus_t createDescriptor(T** out) {
  if(out == nullptr) return CUDNN_STATUS_BAD_PARAM;
  *out = new(std::nothrow) T();
  return *out == nullptr ? CUDNN_STATUS_INTERNAL_ERROR : CUDNN_STATUS_SUCCESS;
}

// Deleting null does nothing, so destroying a null descriptor succeeds.
template <class T>
cudnnStatus_t destroyDescriptor(T* d) {
  delete d;
  return CUDNN_STATUS_SUCCESS;
}

}  // namespace

extern "C" {

// The strings are literals: callers must not free them. A value outside the listed ones falls past
// the switch to the last return.
const char* cudnnGetErrorString(cudnnStatus_t status) {
  switch(status) {
    case CUDNN_STATUS_SUCCESS:
      return "CUDNN_STATUS_SUCCESS";
    case CUDNN_STATUS_NOT_INITIALIZED:
      return "CUDNN_STATUS_NOT_INITIALIZED";
    case CUDNN_STATUS_BAD_PARAM:
      return "CUDNN_STATUS_BAD_PARAM";
    case CUDNN_STATUS_BAD_PARAM_NULL_POINTER:
      return "CUDNN_STATUS_BAD_PARAM_NULL_POINTER";
    case CUDNN_STATUS_NOT_SUPPORTED:
      return "CUDNN_STATUS_NOT_SUPPORTED";
    case CUDNN_STATUS_INTERNAL_ERROR:
      return "CUDNN_STATUS_INTERNAL_ERROR";
    case CUDNN_STATUS_EXECUTION_FAILED:
      return "CUDNN_STATUS_EXECUTION_FAILED";
  }
  return "CUDNN_STATUS_UNKNOWN";
}

// Constructing the context takes a slot in the thread policy, so every live handle's share of the
// cores can change. With 16 usable cores and OpenMP threads, a third handle brings the shares to
// 6, 5 and 5.
cudnnStatus_t cudnnCreate(cudnnHandle_t* handle) {
  if(handle == nullptr) return CUDNN_STATUS_BAD_PARAM;
  *handle = new(std::nothrow) cudnnContext();
  return *handle == nullptr ? CUDNN_STATUS_INTERNAL_ERROR : CUDNN_STATUS_SUCCESS;
}

// The destructor gives the slot back, which can raise the shares of the remaining handles and lets
// a later handle reuse the number. Null is accepted.
cudnnStatus_t cudnnDestroy(cudnnHandle_t handle) {
  delete handle;
  return CUDNN_STATUS_SUCCESS;
}

cudnnStatus_t cudnnCreateTensorDescriptor(cudnnTensorDescriptor_t* d) { return createDescriptor(d); }
cudnnStatus_t cudnnDestroyTensorDescriptor(cudnnTensorDescriptor_t d) { return destroyDescriptor(d); }
cudnnStatus_t cudnnCreateFilterDescriptor(cudnnFilterDescriptor_t* d) { return createDescriptor(d); }
cudnnStatus_t cudnnDestroyFilterDescriptor(cudnnFilterDescriptor_t d) { return destroyDescriptor(d); }
cudnnStatus_t cudnnCreateConvolutionDescriptor(cudnnConvolutionDescriptor_t* d) {
  return createDescriptor(d);
}
cudnnStatus_t cudnnDestroyConvolutionDescriptor(cudnnConvolutionDescriptor_t d) {
  return destroyDescriptor(d);
}
cudnnStatus_t cudnnCreateActivationDescriptor(cudnnActivationDescriptor_t* d) { return createDescriptor(d); }
cudnnStatus_t cudnnDestroyActivationDescriptor(cudnnActivationDescriptor_t d) { return destroyDescriptor(d); }

// All checks come before the first write, so a refused call leaves the earlier settings, and set,
// as they were. A descriptor may be set again to change its shape.
cudnnStatus_t cudnnSetTensor4dDescriptor(cudnnTensorDescriptor_t d, cudnnTensorFormat_t format,
                                         cudnnDataType_t dataType, int n, int c, int h, int w) {
  if(d == nullptr) return CUDNN_STATUS_BAD_PARAM;
  cudnnStatus_t status = check4dSettings(format, dataType, n, c, h, w);
  if(status != CUDNN_STATUS_SUCCESS) return status;
  d->format = format;
  d->dataType = dataType;
  d->n = n;
  d->c = c;
  d->h = h;
  d->w = w;
  d->set = true;
  return CUDNN_STATUS_SUCCESS;
}

// The element type comes before the layout here, the reverse of the tensor setter. k becomes the
// output's channel count, and c has to match the input's.
cudnnStatus_t cudnnSetFilter4dDescriptor(cudnnFilterDescriptor_t d, cudnnDataType_t dataType,
                                         cudnnTensorFormat_t format, int k, int c, int h, int w) {
  if(d == nullptr) return CUDNN_STATUS_BAD_PARAM;
  cudnnStatus_t status = check4dSettings(format, dataType, k, c, h, w);
  if(status != CUDNN_STATUS_SUCCESS) return status;
  d->format = format;
  d->dataType = dataType;
  d->k = k;
  d->c = c;
  d->h = h;
  d->w = w;
  d->set = true;
  return CUDNN_STATUS_SUCCESS;
}

// u is the vertical stride and v the horizontal one. The math type is left alone, so
// cudnnSetConvolutionMathType may be called before or after this. CUDNN_CONVOLUTION is accepted
// here, but the forward and workspace calls answer it with CUDNN_STATUS_NOT_SUPPORTED.
cudnnStatus_t cudnnSetConvolution2dDescriptor(cudnnConvolutionDescriptor_t d, int pad_h, int pad_w, int u,
                                              int v, int dilation_h, int dilation_w,
                                              cudnnConvolutionMode_t mode, cudnnDataType_t computeType) {
  if(d == nullptr || pad_h < 0 || pad_w < 0 || u <= 0 || v <= 0 || dilation_h <= 0 || dilation_w <= 0)
    return CUDNN_STATUS_BAD_PARAM;
  if((mode != CUDNN_CONVOLUTION && mode != CUDNN_CROSS_CORRELATION) || !validDataType(computeType))
    return CUDNN_STATUS_BAD_PARAM;
  d->padH = pad_h;
  d->padW = pad_w;
  d->strideH = u;
  d->strideW = v;
  d->dilationH = dilation_h;
  d->dilationW = dilation_w;
  d->mode = mode;
  d->computeType = computeType;
  d->set = true;
  return CUDNN_STATUS_SUCCESS;
}

// Does not turn set on: the descriptor still needs cudnnSetConvolution2dDescriptor before use.
cudnnStatus_t cudnnSetConvolutionMathType(cudnnConvolutionDescriptor_t d, cudnnMathType_t mathType) {
  if(d == nullptr || mathType < CUDNN_DEFAULT_MATH || mathType > CUDNN_FMA_MATH)
    return CUDNN_STATUS_BAD_PARAM;
  d->mathType = mathType;
  return CUDNN_STATUS_SUCCESS;
}

// The convolution calls compare their output descriptor with this result, so it decides which
// shapes they accept. A 19-high input with padding 1 and a 3-high filter has span 19 + 2 - 3 = 18,
// giving 19 rows at stride 1 and 10 at stride 2.
cudnnStatus_t cudnnGetConvolution2dForwardOutputDim(const cudnnConvolutionDescriptor_t convDesc,
                                                    const cudnnTensorDescriptor_t x,
                                                    const cudnnFilterDescriptor_t f, int* n, int* c, int* h,
                                                    int* w) {
  if(convDesc == nullptr || x == nullptr || f == nullptr || n == nullptr || c == nullptr || h == nullptr ||
     w == nullptr || !convDesc->set || !x->set || !f->set)
    return CUDNN_STATUS_BAD_PARAM;
  if(x->c != f->c) return CUDNN_STATUS_BAD_PARAM;
  // Dilation spreads the filter's points apart: 3 points at dilation 2 cover (3 - 1) * 2 + 1 = 5
  // inputs.
  const int effH = (f->h - 1) * convDesc->dilationH + 1;
  const int effW = (f->w - 1) * convDesc->dilationW + 1;
  const int spanH = x->h + 2 * convDesc->padH - effH;
  const int spanW = x->w + 2 * convDesc->padW - effW;
  // A negative span means the filter is larger than the padded input. It must be caught before the
  // division, which truncates toward zero: -1 / 2 + 1 would pass for one output row. The outputs
  // are not written on this path.
  if(spanH < 0 || spanW < 0) return CUDNN_STATUS_BAD_PARAM;
  *n = x->n;
  *c = f->k;
  *h = spanH / convDesc->strideH + 1;
  *w = spanW / convDesc->strideW + 1;
  return CUDNN_STATUS_SUCCESS;
}

// Accepts the whole range of modes, although cudnnActivationForward runs ReLU alone and does not
// read coef.
cudnnStatus_t cudnnSetActivationDescriptor(cudnnActivationDescriptor_t d, cudnnActivationMode_t mode,
                                           cudnnNanPropagation_t reluNanOpt, double coef) {
  if(d == nullptr || mode < CUDNN_ACTIVATION_SIGMOID || mode > CUDNN_ACTIVATION_IDENTITY)
    return CUDNN_STATUS_BAD_PARAM;
  if(reluNanOpt != CUDNN_NOT_PROPAGATE_NAN && reluNanOpt != CUDNN_PROPAGATE_NAN)
    return CUDNN_STATUS_BAD_PARAM;
  d->mode = mode;
  d->nanOpt = reluNanOpt;
  d->coef = coef;
  d->set = true;
  return CUDNN_STATUS_SUCCESS;
}

}  // extern "C"
