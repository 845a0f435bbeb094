/*
 * Checks single and half precision cuBLAS matrix multiplication against a plain triple loop over
 * the definition. runGemmCase does the work for both element types: it draws operands, uploads
 * them, multiplies, downloads C and compares it element by element with no tolerance. That is
 * possible because the operands and scalars are chosen so that float arithmetic on them is exact,
 * which leaves the final conversion to half as the one rounding. The fixture tests share a table
 * of shapes and get a new handle per test, while the last test runs the same routine on four
 * threads with a handle each.
 */
#include <cublas_v2.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/neuralnet/cpulayertesthelpers.h"

using CpuLayerTest::DeviceArray;

namespace {

// Small multiples of 1/16, so products are multiples of 1/256. With at most 352 terms, the largest
// k here, a sum stays far below 2^24 such steps and float adds it exactly in whatever order.
std::vector<double> coarseValues(size_t n, std::mt19937& rng) {
  return CpuLayerTest::randomMultiples(n, rng, 16, 16.0);
}

// op(A) is m by k, op(B) is k by n and C is m by n. Each pad is the number of extra rows between a
// stored matrix and its leading dimension.
struct GemmCase {
  cublasOperation_t ta, tb;
  int m, n, k, padA, padB, padC;
  double alpha, beta;
};

std::string opName(cublasOperation_t op) { return op == CUBLAS_OP_N ? "N" : op == CUBLAS_OP_T ? "T" : "C"; }

// C = alpha * op(A) op(B) + beta * C by the column-major definition; the rows of C past m stay as they were.
template <class T>
void runGemmCase(const GemmCase& t, cublasHandle_t handle, std::mt19937& rng) {
  const bool nA = t.ta == CUBLAS_OP_N, nB = t.tb == CUBLAS_OP_N;
  // Stored shapes, before op is applied. For T N with m 6, n 5, k 9 and pads 2, 0, 1, A is stored
  // 9 by 6 with lda 11, B is 9 by 5 with ldb 9, and ldc is 7.
  const int rowsA = nA ? t.m : t.k, colsA = nA ? t.k : t.m;
  const int rowsB = nB ? t.k : t.n, colsB = nB ? t.n : t.k;
  const int lda = rowsA + t.padA, ldb = rowsB + t.padB, ldc = t.m + t.padC;
  const std::vector<double> a = coarseValues(size_t(lda) * colsA, rng),
                            b = coarseValues(size_t(ldb) * colsB, rng);
  std::vector<double> c = coarseValues(size_t(ldc) * t.n, rng);
  // In column-major storage i % ldc is the row, so the padding rows keep finite values that can be
  // compared afterwards.
  for(size_t i = 0; i < c.size(); i++)
    if(t.beta == 0 && static_cast<int>(i % ldc) < t.m) c[i] = NAN;  // beta 0 must not read C
  DeviceArray<T> da(a.size()), db(b.size()), dc(c.size());
  da.upload(CpuLayerTest::toElements<T>(a));
  db.upload(CpuLayerTest::toElements<T>(b));
  dc.upload(CpuLayerTest::toElements<T>(c));
  cublasStatus_t status;
  if constexpr(std::is_same<T, float>::value) {
    const float alpha = static_cast<float>(t.alpha), beta = static_cast<float>(t.beta);
    status = cublasSgemm(handle, t.ta, t.tb, t.m, t.n, t.k, &alpha, da.get(), lda, db.get(), ldb, &beta,
                         dc.get(), ldc);
  } else {
    const __half alpha(static_cast<float>(t.alpha)), beta(static_cast<float>(t.beta));
    status = cublasHgemm(handle, t.ta, t.tb, t.m, t.n, t.k, &alpha, da.get(), lda, db.get(), ldb, &beta,
                         dc.get(), ldc);
  }
  ASSERT_EQ(status, CUBLAS_STATUS_SUCCESS);
  const std::vector<double> got = CpuLayerTest::toDoubles(dc.download());
  for(int j = 0; j < t.n; j++)
    for(int i = 0; i < ldc; i++) {
      const size_t ci = size_t(j) * ldc + i;
      if(i >= t.m) {
        // The upload stored c as T, so the expected padding value takes the same conversion.
        EXPECT_EQ(got[ci], static_cast<double>(static_cast<float>(T(static_cast<float>(c[ci])))))
            << "padding row";
        continue;
      }
      double sum = 0;
      for(int l = 0; l < t.k; l++) {
        // A transposed operand swaps its row and column index. CUBLAS_OP_C shares the path of T
        // because conjugation does nothing to real data.
        const double av = nA ? a[size_t(l) * lda + i] : a[size_t(i) * lda + l];
        const double bv = nB ? b[size_t(j) * ldb + l] : b[size_t(l) * ldb + j];
        sum += av * bv;
      }
      // Without the test on beta, 0 times the NaN placed in C would make the expected value NaN.
      double want = t.alpha * sum + (t.beta != 0 ? t.beta * c[ci] : 0.0);
      if(!std::is_same<T, float>::value) want = static_cast<float>(__half(want));
      ASSERT_EQ(got[ci], want) << "C(" << i << "," << j << ")";
    }
}

class CpuLayerCublas : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(cublasCreate(&handle), CUBLAS_STATUS_SUCCESS); }
  void TearDown() override { EXPECT_EQ(cublasDestroy(handle), CUBLAS_STATUS_SUCCESS); }
  cublasHandle_t handle = nullptr;
};

// Scalars are zero or powers of two apart from sign, so scaling stays exact. The k = 0 case pads B
// by 1 because a leading dimension must be at least 1 even for a matrix with no rows.
const GemmCase GEMM_CASES[] = {
    {CUBLAS_OP_N, CUBLAS_OP_N, 32, 8, 96, 0, 0, 0, 1, 0},  // the backend's shape: weights times a batch
    {CUBLAS_OP_N, CUBLAS_OP_N, 5, 1, 7, 0, 0, 0, 1, 0},
    {CUBLAS_OP_T, CUBLAS_OP_N, 6, 5, 9, 2, 0, 1, 0.5, 1},
    {CUBLAS_OP_N, CUBLAS_OP_T, 7, 4, 3, 0, 3, 0, 2, -1},
    {CUBLAS_OP_T, CUBLAS_OP_T, 4, 6, 5, 1, 1, 2, 1, 0.25},
    {CUBLAS_OP_C, CUBLAS_OP_N, 3, 3, 3, 0, 0, 0, 1, 0},
    {CUBLAS_OP_N, CUBLAS_OP_N, 64, 32, 40, 3, 2, 1, 1, 1},
    {CUBLAS_OP_N, CUBLAS_OP_N, 4, 3, 0, 0, 1, 0, 1, 0.5},  // k = 0 only scales C
};

TEST_F(CpuLayerCublas, SgemmMatchesTheDefinition) {
  std::mt19937 rng(11);
  for(const GemmCase& t : GEMM_CASES) {
    SCOPED_TRACE(opName(t.ta) + opName(t.tb) + " m" + std::to_string(t.m) + " n" + std::to_string(t.n) +
                 " k" + std::to_string(t.k));
    runGemmCase<float>(t, handle, rng);
  }
}

// Half keeps 11 significant bits, so from 8 upwards multiples of 1/256 no longer all fit. Rounding
// partial sums as well as the result could then give a different value.
TEST_F(CpuLayerCublas, HgemmRoundsEachResultToHalfOnce) {
  std::mt19937 rng(12);
  for(const GemmCase& t : GEMM_CASES) {
    SCOPED_TRACE(opName(t.ta) + opName(t.tb) + " m" + std::to_string(t.m) + " n" + std::to_string(t.n) +
                 " k" + std::to_string(t.k));
    runGemmCase<__half>(t, handle, rng);
  }
}

TEST_F(CpuLayerCublas, InvalidArgumentsAreRefused) {
  // 64 elements hold an 8 by 8 matrix exactly. The 8 by 8 by 9 call below needs 72 for A and 72
  // for B, so both run past their allocation.
  DeviceArray<float> a(64), b(64), c(64);
  const float one = 1, zero = 0;
  EXPECT_EQ(
      cublasSgemm(handle, CUBLAS_OP_N, CUBLAS_OP_N, 4, 4, 4, &one, a.get(), 3, b.get(), 4, &zero, c.get(), 4),
      CUBLAS_STATUS_INVALID_VALUE);
  // A transposed is stored 2 by 4, so its lda is measured against k = 2, not m = 4.
  EXPECT_EQ(
      cublasSgemm(handle, CUBLAS_OP_T, CUBLAS_OP_N, 4, 4, 2, &one, a.get(), 1, b.get(), 2, &zero, c.get(), 4),
      CUBLAS_STATUS_INVALID_VALUE);
  EXPECT_EQ(
      cublasSgemm(handle, CUBLAS_OP_N, CUBLAS_OP_N, 4, 4, 4, &one, a.get(), 4, b.get(), 4, &zero, c.get(), 3),
      CUBLAS_STATUS_INVALID_VALUE);
  EXPECT_EQ(cublasSgemm(handle, CUBLAS_OP_N, CUBLAS_OP_N, -1, 4, 4, &one, a.get(), 4, b.get(), 4, &zero,
                        c.get(), 4),
            CUBLAS_STATUS_INVALID_VALUE);
  EXPECT_EQ(cublasSgemm(handle, static_cast<cublasOperation_t>(7), CUBLAS_OP_N, 4, 4, 4, &one, a.get(), 4,
                        b.get(), 4, &zero, c.get(), 4),
            CUBLAS_STATUS_INVALID_VALUE);
  EXPECT_EQ(cublasSgemm(nullptr, CUBLAS_OP_N, CUBLAS_OP_N, 4, 4, 4, &one, a.get(), 4, b.get(), 4, &zero,
                        c.get(), 4),
            CUBLAS_STATUS_NOT_INITIALIZED);
  // Matrices reaching past their allocation, or in host memory, fault on a GPU.
  EXPECT_EQ(
      cublasSgemm(handle, CUBLAS_OP_N, CUBLAS_OP_N, 8, 8, 9, &one, a.get(), 8, b.get(), 9, &zero, c.get(), 8),
      CUBLAS_STATUS_EXECUTION_FAILED);
  std::vector<float> host(64);
  EXPECT_EQ(cublasSgemm(handle, CUBLAS_OP_N, CUBLAS_OP_N, 4, 4, 4, &one, host.data(), 4, b.get(), 4, &zero,
                        c.get(), 4),
            CUBLAS_STATUS_EXECUTION_FAILED);
  EXPECT_EQ(
      cublasSgemm(handle, CUBLAS_OP_N, CUBLAS_OP_N, 4, 4, 4, &one, a.get(), 4, b.get(), 4, &zero, c.get(), 4),
      CUBLAS_STATUS_SUCCESS);
  EXPECT_EQ(
      cublasSgemm(handle, CUBLAS_OP_N, CUBLAS_OP_N, 0, 4, 4, &one, a.get(), 4, b.get(), 4, &zero, c.get(), 4),
      CUBLAS_STATUS_SUCCESS);
  EXPECT_EQ(cublasDestroy(nullptr), CUBLAS_STATUS_NOT_INITIALIZED);
}

}  // namespace

namespace {

// Server threads each own a handle and multiply at the same time.
TEST(CpuLayerCublasThreads, HandlesOnSeveralThreadsAtOnce) {
  std::vector<std::thread> threads;
  // Each thread writes only its own element and the main thread reads after the joins, so no lock
  // is needed. Only failed handle creation is counted here; wrong products are reported inside
  // runGemmCase.
  std::vector<int> failures(4, 0);
  for(int i = 0; i < 4; i++)
    threads.emplace_back([i, &failures] {
      cublasHandle_t handle;
      if(cublasCreate(&handle) != CUBLAS_STATUS_SUCCESS) {
        failures[i]++;
        return;
      }
      std::mt19937 rng(200 + i);
      // Large enough for a team of several OpenMP threads.
      const GemmCase t = {
          i % 2 ? CUBLAS_OP_T : CUBLAS_OP_N, CUBLAS_OP_N, 256, 128, 256 + 32 * i, 0, 0, 0, 1, 0};
      for(int r = 0; r < 3; r++) {
        // i % 2 picks the transposition and i < 2 the element type, so the four threads cover the
        // four pairings.
        if(i < 2)
          runGemmCase<float>(t, handle, rng);
        else
          runGemmCase<__half>(t, handle, rng);
      }
      cublasDestroy(handle);
    });
  for(std::thread& t : threads)
    t.join();
  for(int i = 0; i < 4; i++)
    EXPECT_EQ(failures[i], 0) << "thread " << i;
}

}  // namespace
