// cuBLAS handles and the column-major matrix products, on oneDNN's row-major sgemm: a column-major
// C = op(A) op(B) is the row-major C^T = op(B)^T op(A)^T, so the operands and sizes swap places.

#include <cublas_v2.h>

#include <oneapi/dnnl/dnnl.h>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

#include "neuralnet/cudabackend/cpulayer/convolutioncache.h"
#include "neuralnet/cudabackend/cpulayer/cpulayer.h"
#include "neuralnet/cudabackend/cpulayer/dnnlengine.h"
#include "neuralnet/cudabackend/cpulayer/halfconversion.h"

// Answers float and half matrix products on the CPU by checking the arguments and device ranges,
// then handing floatGemm one float problem. The float entry works on the caller's matrices in
// place. The half entry first unpacks its operands into the handle's three buffers, multiplies
// there and packs the result back into C. Those buffers are shared by all calls on a handle and
// keep their size between calls, so a call holds the handle's mutex from before its first buffer
// use until it returns.
struct cublasContext {
  std::mutex mutex;
  CpuLayer::AlignedBuffer a, b, c;
};

namespace {

bool validOp(cublasOperation_t op) { return op == CUBLAS_OP_N || op == CUBLAS_OP_T || op == CUBLAS_OP_C; }
// Conjugation changes nothing on real numbers, so CUBLAS_OP_C becomes a plain transpose.
char opChar(cublasOperation_t op) { return op == CUBLAS_OP_N ? 'N' : 'T'; }

// A column-major matrix of rows x cols with leading dimension ld.
struct Stored {
  int rows, cols, ld;
  size_t elements() const {
    // The last column needs no padding after it, so it counts rows rather than ld. With 3 rows, 2
    // columns and ld 5 that is 1 * 5 + 3 = 8 elements, not 10; a matrix that ends exactly at the
    // end of its allocation is therefore accepted.
    return rows == 0 || cols == 0 ? 0 : static_cast<size_t>(cols - 1) * ld + static_cast<size_t>(rows);
  }
};

cublasStatus_t checkArguments(cublasHandle_t handle, cublasOperation_t transa, cublasOperation_t transb,
                              int m, int n, int k, const void* alpha, int lda, int ldb, const void* beta,
                              int ldc, Stored& sa, Stored& sb, Stored& sc) {
  if(handle == nullptr) return CUBLAS_STATUS_NOT_INITIALIZED;
  if(!validOp(transa) || !validOp(transb) || m < 0 || n < 0 || k < 0 || alpha == nullptr || beta == nullptr)
    return CUBLAS_STATUS_INVALID_VALUE;
  // m, n and k describe op(A) and op(B), while the leading dimensions belong to the matrices as
  // stored. For m = 2, k = 3 and a transposed A, the stored A is 3 x 2 and lda must be at least 3.
  sa = transa == CUBLAS_OP_N ? Stored{m, k, lda} : Stored{k, m, lda};
  sb = transb == CUBLAS_OP_N ? Stored{k, n, ldb} : Stored{n, k, ldb};
  sc = Stored{m, n, ldc};
  if(lda < std::max(1, sa.rows) || ldb < std::max(1, sb.rows) || ldc < std::max(1, m))
    return CUBLAS_STATUS_INVALID_VALUE;
  return CUBLAS_STATUS_SUCCESS;
}

// An empty matrix passes with whatever pointer it has, null included, because no element of it is
// touched.
template <class T>
bool onDevice(const T* p, const Stored& s) {
  return s.elements() == 0 || CpuLayer::isDeviceMemory(p, s.elements() * sizeof(T));
}

// C = alpha * op(A) op(B) + beta * C on float matrices; C is not read when beta is 0.
cublasStatus_t floatGemm(cublasOperation_t transa, cublasOperation_t transb, int m, int n, int k, float alpha,
                         const float* A, int lda, const float* B, int ldb, float beta, float* C, int ldc) {
  if(m == 0 || n == 0) return CUBLAS_STATUS_SUCCESS;
  // Clearing C instead of scaling it keeps old NaNs out of the result, as 0 * NaN is NaN and fresh
  // device memory is filled with NaN. It goes column by column because the ldc - m elements
  // between columns belong to the caller.
  if(beta == 0.0f) {
    for(int j = 0; j < n; j++)
      std::memset(C + static_cast<size_t>(j) * ldc, 0, sizeof(float) * m);
  }
  // With k = 0 the product is an empty sum, so only beta * C remains and A and B are not read.
  if(k == 0) {
    if(beta != 0.0f)
      for(int j = 0; j < n; j++)
        for(int i = 0; i < m; i++)
          C[static_cast<size_t>(j) * ldc + i] *= beta;
    return CUBLAS_STATUS_SUCCESS;
  }
  // Each element of C takes k multiplications and k additions. The leading 2.0 makes the whole
  // product a double, so large sizes cannot overflow int. For m = n = 1000 and k = 100 this gives
  // 2e8 operations, enough for at most 10 threads at WORK_PER_THREAD.
  CpuLayer::ScopedThreads threads(CpuLayer::threadsForWork(2.0 * m * n * k));
  const dnnl_status_t status =
      dnnl_sgemm(opChar(transb), opChar(transa), n, m, k, alpha, B, ldb, A, lda, beta, C, ldc);
  return status == dnnl_success ? CUBLAS_STATUS_SUCCESS : CUBLAS_STATUS_EXECUTION_FAILED;
}

// Copies a stored half matrix into a dense float one (leading dimension = rows).
void halfToFloat(const __half* src, const Stored& s, float* dst) {
  for(int j = 0; j < s.cols; j++)
    CpuLayer::halfToFloat(reinterpret_cast<const uint16_t*>(src) + static_cast<size_t>(j) * s.ld,
                          dst + static_cast<size_t>(j) * s.rows, static_cast<size_t>(s.rows));
}

}  // namespace

extern "C" {

cublasStatus_t cublasCreate(cublasHandle_t* handle) {
  if(handle == nullptr) return CUBLAS_STATUS_INVALID_VALUE;
  *handle = new(std::nothrow) cublasContext();
  return *handle == nullptr ? CUBLAS_STATUS_ALLOC_FAILED : CUBLAS_STATUS_SUCCESS;
}

// The buffers are freed with the handle, so no other call may still be using it.
cublasStatus_t cublasDestroy(cublasHandle_t handle) {
  if(handle == nullptr) return CUBLAS_STATUS_NOT_INITIALIZED;
  delete handle;
  return CUBLAS_STATUS_SUCCESS;
}

cublasStatus_t cublasSgemm(cublasHandle_t handle, cublasOperation_t transa, cublasOperation_t transb, int m,
                           int n, int k, const float* alpha, const float* A, int lda, const float* B, int ldb,
                           const float* beta, float* C, int ldc) {
  Stored sa, sb, sc;
  const cublasStatus_t status =
      checkArguments(handle, transa, transb, m, n, k, alpha, lda, ldb, beta, ldc, sa, sb, sc);
  if(status != CUBLAS_STATUS_SUCCESS) return status;
  // Tested after the argument checks, so an invalid argument is reported even when the result is
  // empty.
  if(m == 0 || n == 0) return CUBLAS_STATUS_SUCCESS;
  // A and B are checked only when k > 0, since otherwise they are not read and may be null.
  if(!onDevice(C, sc) || (k > 0 && (!onDevice(A, sa) || !onDevice(B, sb))))
    return CUBLAS_STATUS_EXECUTION_FAILED;
  std::lock_guard<std::mutex> lock(handle->mutex);
  CpuLayer::noteDeviceWrite(C);
  return floatGemm(transa, transb, m, n, k, *alpha, A, lda, B, ldb, *beta, C, ldc);
}

cublasStatus_t cublasHgemm(cublasHandle_t handle, cublasOperation_t transa, cublasOperation_t transb, int m,
                           int n, int k, const __half* alpha, const __half* A, int lda, const __half* B,
                           int ldb, const __half* beta, __half* C, int ldc) {
  Stored sa, sb, sc;
  const cublasStatus_t status =
      checkArguments(handle, transa, transb, m, n, k, alpha, lda, ldb, beta, ldc, sa, sb, sc);
  if(status != CUBLAS_STATUS_SUCCESS) return status;
  if(m == 0 || n == 0) return CUBLAS_STATUS_SUCCESS;
  if(!onDevice(C, sc) || (k > 0 && (!onDevice(A, sa) || !onDevice(B, sb))))
    return CUBLAS_STATUS_EXECUTION_FAILED;
  std::lock_guard<std::mutex> lock(handle->mutex);
  // Bumps the generation of C's allocation, so that data derived from its old contents counts as
  // stale.
  CpuLayer::noteDeviceWrite(C);
  try {
    const float a = static_cast<float>(*alpha);
    const float b = static_cast<float>(*beta);
    // The float copies are dense, with rows as leading dimension, whatever lda and ldb are. The
    // minimum of 1 covers k = 0, where the operands have no elements.
    float* fa =
        static_cast<float*>(handle->a.ensure(sizeof(float) * std::max<size_t>(1, size_t(sa.rows) * sa.cols)));
    float* fb =
        static_cast<float*>(handle->b.ensure(sizeof(float) * std::max<size_t>(1, size_t(sb.rows) * sb.cols)));
    float* fc = static_cast<float*>(handle->c.ensure(sizeof(float) * size_t(m) * n));
    if(k > 0) {
      halfToFloat(A, sa, fa);
      halfToFloat(B, sb, fb);
    }
    // When b is 0, fc may still hold values of an earlier call; floatGemm clears it before use.
    if(b != 0.0f) halfToFloat(C, sc, fc);
    const cublasStatus_t s =
        floatGemm(transa, transb, m, n, k, a, fa, std::max(1, sa.rows), fb, std::max(1, sb.rows), b, fc, m);
    if(s != CUBLAS_STATUS_SUCCESS) return s;
    // Only the m rows of each column are written back, which leaves the padding up to ldc as it
    // was.
    for(int j = 0; j < n; j++)
      CpuLayer::floatToHalf(fc + static_cast<size_t>(j) * m,
                            reinterpret_cast<uint16_t*>(C) + static_cast<size_t>(j) * ldc,
                            static_cast<size_t>(m));
  } catch(const std::bad_alloc&) {
    return CUBLAS_STATUS_ALLOC_FAILED;
  }
  return CUBLAS_STATUS_SUCCESS;
}

}  // extern "C"
