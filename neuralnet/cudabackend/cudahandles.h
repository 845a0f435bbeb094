#ifndef NEURALNET_CUDABACKEND_CUDAHANDLES_H_
#define NEURALNET_CUDABACKEND_CUDAHANDLES_H_

#include <cublas_v2.h>
#include <cudnn.h>

// The cuBLAS and cuDNN handles of one GPU handle's thread, created on that thread after it has chosen its
// device and released with it.
struct CudaHandles {
  cublasHandle_t cublas;
  cudnnHandle_t cudnn;

  CudaHandles();
  ~CudaHandles();
  CudaHandles(const CudaHandles&) = delete;
  CudaHandles& operator=(const CudaHandles&) = delete;
};

#endif  // NEURALNET_CUDABACKEND_CUDAHANDLES_H_
