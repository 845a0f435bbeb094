/*
 * Carries settings from the cuDNN setters to the calls that use them, and turns them into byte
 * sizes and element offsets. Descriptors start with set false; a setter checks its values, stores
 * them and turns set on, and the forward calls refuse a descriptor without it.
 */
#ifndef NEURALNET_CUDABACKEND_CPULAYER_CUDNNDESCRIPTORS_H_
#define NEURALNET_CUDABACKEND_CPULAYER_CUDNNDESCRIPTORS_H_

// What the opaque cuDNN descriptors hold in the CPU layer.

#include <cudnn.h>

#include <cstddef>
#include <cstdint>

struct cudnnTensorStruct {
  bool set = false;
  cudnnTensorFormat_t format = CUDNN_TENSOR_NCHW;
  cudnnDataType_t dataType = CUDNN_DATA_FLOAT;
  int n = 0, c = 0, h = 0, w = 0;
};

struct cudnnFilterStruct {
  bool set = false;
  cudnnTensorFormat_t format = CUDNN_TENSOR_NCHW;
  cudnnDataType_t dataType = CUDNN_DATA_FLOAT;
  int k = 0, c = 0, h = 0, w = 0;
};

struct cudnnConvolutionStruct {
  bool set = false;
  int padH = 0, padW = 0;
  int strideH = 1, strideW = 1;
  int dilationH = 1, dilationW = 1;
  cudnnConvolutionMode_t mode = CUDNN_CROSS_CORRELATION;
  cudnnDataType_t computeType = CUDNN_DATA_FLOAT;
  cudnnMathType_t mathType = CUDNN_DEFAULT_MATH;
};

struct cudnnActivationStruct {
  bool set = false;
  cudnnActivationMode_t mode = CUDNN_ACTIVATION_RELU;
  cudnnNanPropagation_t nanOpt = CUDNN_NOT_PROPAGATE_NAN;
  double coef = 0.0;
};

namespace CpuLayer {

// Whatever is neither half nor double counts as 4 bytes.
inline size_t dataTypeBytes(cudnnDataType_t t) {
  return t == CUDNN_DATA_HALF ? 2 : t == CUDNN_DATA_DOUBLE ? 8 : 4;
}

// Element offset of (n, c, y, x) in a dense 4-d tensor of the given layout.
inline int64_t tensorOffset(cudnnTensorFormat_t format, int64_t c, int64_t h, int64_t w, int64_t n,
                            int64_t ci, int64_t y, int64_t x) {
  // With c = 2, h = 1, w = 2, channel 1 at x = 0 of the first image is element 1 in NHWC and 2 in
  // NCHW.
  if(format == CUDNN_TENSOR_NHWC) return ((n * h + y) * w + x) * c + ci;
  return ((n * c + ci) * h + y) * w + x;
}

}  // namespace CpuLayer

#endif  // NEURALNET_CUDABACKEND_CPULAYER_CUDNNDESCRIPTORS_H_
