// cuBLAS handles and the column-major matrix products.

#include <cublas_v2.h>

#include <new>

struct cublasContext {};

extern "C" {

cublasStatus_t cublasCreate(cublasHandle_t* handle) {
  if(handle == nullptr)
    return CUBLAS_STATUS_INVALID_VALUE;
  *handle = new(std::nothrow) cublasContext();
  return *handle == nullptr ? CUBLAS_STATUS_ALLOC_FAILED : CUBLAS_STATUS_SUCCESS;
}

cublasStatus_t cublasDestroy(cublasHandle_t handle) {
  if(handle == nullptr)
    return CUBLAS_STATUS_NOT_INITIALIZED;
  delete handle;
  return CUBLAS_STATUS_SUCCESS;
}

cublasStatus_t cublasSgemm(cublasHandle_t, cublasOperation_t, cublasOperation_t, int, int, int, const float*,
                           const float*, int, const float*, int, const float*, float*, int) {
  return CUBLAS_STATUS_NOT_SUPPORTED;
}

cublasStatus_t cublasHgemm(cublasHandle_t, cublasOperation_t, cublasOperation_t, int, int, int, const __half*,
                           const __half*, int, const __half*, int, const __half*, __half*, int) {
  return CUBLAS_STATUS_NOT_SUPPORTED;
}

}  // extern "C"
