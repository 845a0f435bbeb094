/*
 * Creates cuBLAS first and destroys it again if cuDNN fails, because the destructor won't run for
 * an unfinished object.
 */
#include "neuralnet/cudabackend/cudahandles.h"

#include "neuralnet/cudabackend/cudaerrorcheck.h"

CudaHandles::CudaHandles() : cublas(nullptr), cudnn(nullptr) {
  CUBLAS_ERR("CudaHandles", cublasCreate(&cublas));
  try {
    CUDNN_ERR("CudaHandles", cudnnCreate(&cudnn));
  } catch(...) {
    cublasDestroy(cublas);
    throw;
  }
}

CudaHandles::~CudaHandles() {
  cublasDestroy(cublas);
  cudnnDestroy(cudnn);
}
