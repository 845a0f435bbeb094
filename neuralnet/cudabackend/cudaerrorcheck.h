#ifndef NEURALNET_CUDABACKEND_CUDAERRORCHECK_H_
#define NEURALNET_CUDABACKEND_CUDAERRORCHECK_H_

#include <cublas_v2.h>
#include <cuda_runtime.h>
#include <cudnn.h>

#include <string>

// Every CUDA runtime, cuDNN and cuBLAS call of the backend goes through one of these checks, so that a
// failure always reads the same way: which object or step failed, where, the call's own text and the
// library's error text. A status of 0 (success) does nothing. Failures throw StringError.
//
// name: the failing object (a layer, block or head name from the model file) or step.
// file: the source file, as __FILE__ gives it. expression: the call's text. line: the source line.
void checkCudaError(cudaError_t status, const char* name, const char* file, const char* expression, int line);
void checkCudnnError(cudnnStatus_t status, const char* name, const char* file, const char* expression,
                     int line);
void checkCublasError(cublasStatus_t status, const char* name, const char* file, const char* expression,
                      int line);
void checkCudaError(cudaError_t status, const std::string& name, const char* file, const char* expression,
                    int line);
void checkCudnnError(cudnnStatus_t status, const std::string& name, const char* file, const char* expression,
                     int line);
void checkCublasError(cublasStatus_t status, const std::string& name, const char* file,
                      const char* expression, int line);

// The fixed name of a cuBLAS status ("CUBLAS_STATUS_ALLOC_FAILED"), "UNKNOWN CUBLAS ERROR" for others.
const char* cublasStatusName(cublasStatus_t status);

// The call is written once; its text, file and line come from the macro.
#define CUDA_ERR(name, call) checkCudaError((call), (name), __FILE__, #call, __LINE__)
#define CUDNN_ERR(name, call) checkCudnnError((call), (name), __FILE__, #call, __LINE__)
#define CUBLAS_ERR(name, call) checkCublasError((call), (name), __FILE__, #call, __LINE__)

#endif  // NEURALNET_CUDABACKEND_CUDAERRORCHECK_H_
