/*
 * Turns a failing status of the three GPU libraries into a StringError and returns quietly on
 * success. The status overloads build the message from a shared location text and the library's
 * own error text; the overloads taking std::string only forward to them.
 */
#include "neuralnet/cudabackend/cudaerrorcheck.h"

#include "core/errors.h"

namespace {

// Ends in "error " so that the caller can append the library's text directly. A failed call reads
// as "name file f, func call(x), line n, error out of memory".
std::string where(const char* name, const char* file, const char* expression, int line) {
  return std::string(name) + " file " + file + ", func " + expression + ", line " + std::to_string(line) +
         ", error ";
}

}  // namespace

void checkCudaError(cudaError_t status, const char* name, const char* file, const char* expression,
                    int line) {
  if(status == cudaSuccess) return;
  throw StringError("CUDA Error, for " + where(name, file, expression, line) + cudaGetErrorString(status));
}

void checkCudnnError(cudnnStatus_t status, const char* name, const char* file, const char* expression,
                     int line) {
  if(status == CUDNN_STATUS_SUCCESS) return;
  throw StringError("CUDNN Error, for " + where(name, file, expression, line) + cudnnGetErrorString(status));
}

void checkCublasError(cublasStatus_t status, const char* name, const char* file, const char* expression,
                      int line) {
  if(status == CUBLAS_STATUS_SUCCESS) return;
  throw StringError("CUBLAS Error, for " + where(name, file, expression, line) + cublasStatusName(status));
}

// c_str() yields a const char*, which selects the overload above and so does not recurse. The
// pointer stays valid because name outlives the call.
void checkCudaError(cudaError_t status, const std::string& name, const char* file, const char* expression,
                    int line) {
  checkCudaError(status, name.c_str(), file, expression, line);
}
void checkCudnnError(cudnnStatus_t status, const std::string& name, const char* file, const char* expression,
                     int line) {
  checkCudnnError(status, name.c_str(), file, expression, line);
}
void checkCublasError(cublasStatus_t status, const std::string& name, const char* file,
                      const char* expression, int line) {
  checkCublasError(status, name.c_str(), file, expression, line);
}

const char* cublasStatusName(cublasStatus_t status) {
  // By number, not by enumerator: the table must hold whatever the header of the build defines.
  switch(static_cast<int>(status)) {
    case 0:
      return "CUBLAS_STATUS_SUCCESS";
    case 1:
      return "CUBLAS_STATUS_NOT_INITIALIZED";
    case 3:
      return "CUBLAS_STATUS_ALLOC_FAILED";
    case 7:
      return "CUBLAS_STATUS_INVALID_VALUE";
    case 8:
      return "CUBLAS_STATUS_ARCH_MISMATCH";
    case 11:
      return "CUBLAS_STATUS_MAPPING_ERROR";
    case 13:
      return "CUBLAS_STATUS_EXECUTION_FAILED";
    case 14:
      return "CUBLAS_STATUS_INTERNAL_ERROR";
    case 15:
      return "CUBLAS_STATUS_NOT_SUPPORTED";
    case 16:
      return "CUBLAS_STATUS_LICENSE_ERROR";
    // Reached by any number without a case, such as 2, so the result is a string literal and never
    // null.
    default:
      return "UNKNOWN CUBLAS ERROR";
  }
}
