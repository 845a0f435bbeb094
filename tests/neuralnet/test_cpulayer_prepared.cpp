// What the CPU layer keeps between convolution calls: filters in the primitive's layout, valid until their
// memory is written again, and the shapes prepared when their workspace is asked for; and the thread
// policy that sizes each handle's team.
#include <cudnn.h>
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "neuralnet/cudabackend/cpulayer/convolutioncache.h"
#include "neuralnet/cudabackend/cpulayer/cpulayer.h"
#include "neuralnet/cudabackend/cpulayer/cudnncontext.h"
#include "neuralnet/cudabackend/cpulayer/simdkernels.h"
#include "neuralnet/cudabackend/cudahelpers.h"
#include "tests/neuralnet/cpulayertesthelpers.h"

#if defined(__SANITIZE_THREAD__)
#define THREAD_SANITIZER_BUILD 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define THREAD_SANITIZER_BUILD 1
#endif
#endif

using CpuLayerTest::DeviceArray;

namespace {

constexpr int N = 2, C = 8, K = 6, H = 9, W = 9;

// Multiples of 1/8 up to 2 in magnitude: exact in half, and every sum below is exact in float.
std::vector<double> coarse(size_t n, std::mt19937& rng) {
  return CpuLayerTest::randomMultiples(n, rng, 16, 8.0);
}

size_t at(cudnnTensorFormat_t f, int channels, int n, int c, int y, int x) {
  if(f == CUDNN_TENSOR_NCHW) return ((static_cast<size_t>(n) * channels + c) * H + y) * W + x;
  return ((static_cast<size_t>(n) * H + y) * W + x) * channels + c;
}

size_t filterAt(cudnnTensorFormat_t f, int k, int c, int y, int x) {
  if(f == CUDNN_TENSOR_NCHW) return ((static_cast<size_t>(k) * C + c) * 3 + y) * 3 + x;
  return ((static_cast<size_t>(k) * 3 + y) * 3 + x) * C + c;
}

// 3x3 cross-correlation with padding 1, plus beta times the old output, in double precision.
std::vector<double> reference(cudnnTensorFormat_t f, const std::vector<double>& x,
                              const std::vector<double>& w, const std::vector<double>& yOld, double beta) {
  std::vector<double> y(static_cast<size_t>(N) * K * H * W);
  for(int n = 0; n < N; n++)
    for(int k = 0; k < K; k++)
      for(int oy = 0; oy < H; oy++)
        for(int ox = 0; ox < W; ox++) {
          double sum = 0;
          for(int c = 0; c < C; c++)
            for(int ky = 0; ky < 3; ky++)
              for(int kx = 0; kx < 3; kx++) {
                const int iy = oy - 1 + ky, ix = ox - 1 + kx;
                if(iy < 0 || iy >= H || ix < 0 || ix >= W) continue;
                sum += x[at(f, C, n, c, iy, ix)] * w[filterAt(f, k, c, ky, kx)];
              }
          const size_t i = at(f, K, n, k, oy, ox);
          y[i] = sum + (beta != 0 ? beta * yOld[i] : 0.0);
        }
  return y;
}

struct Descriptors {
  explicit Descriptors(cudnnTensorFormat_t f, cudnnDataType_t t, int batch = N) {
    cudnnCreateTensorDescriptor(&x);
    cudnnCreateTensorDescriptor(&y);
    cudnnCreateFilterDescriptor(&w);
    cudnnCreateConvolutionDescriptor(&conv);
    cudnnSetTensor4dDescriptor(x, f, t, batch, C, H, W);
    cudnnSetTensor4dDescriptor(y, f, t, batch, K, H, W);
    cudnnSetFilter4dDescriptor(w, t, f, K, C, 3, 3);
    cudnnSetConvolution2dDescriptor(conv, 1, 1, 1, 1, 1, 1, CUDNN_CROSS_CORRELATION, CUDNN_DATA_FLOAT);
  }
  ~Descriptors() {
    cudnnDestroyTensorDescriptor(x);
    cudnnDestroyTensorDescriptor(y);
    cudnnDestroyFilterDescriptor(w);
    cudnnDestroyConvolutionDescriptor(conv);
  }
  cudnnTensorDescriptor_t x, y;
  cudnnFilterDescriptor_t w;
  cudnnConvolutionDescriptor_t conv;
};

// How a test overwrites the filter between calls: a copy from the host, or a kernel twin writing it.
enum class Rewrite { MEMCPY, KERNEL };

struct RewriteCase {
  const char* name;
  cudnnTensorFormat_t format;
  Rewrite rewrite;
};

template <class T>
void writeFilter(DeviceArray<T>& w, const std::vector<double>& values, Rewrite how) {
  if(how == Rewrite::MEMCPY) {
    w.upload(CpuLayerTest::toElements<T>(values));
    return;
  }
  // The kernel twins that convert between precisions write the filter from a staging array.
  if constexpr(std::is_same<T, float>::value) {
    DeviceArray<half> staging(values.size());
    staging.upload(CpuLayerTest::toElements<half>(values));
    customCudaCopyFromHalf(staging.get(), w.get(), static_cast<int>(values.size()));
  } else {
    DeviceArray<float> staging(values.size());
    staging.upload(CpuLayerTest::toElements<float>(values));
    customCudaCopyToHalf(staging.get(), w.get(), static_cast<int>(values.size()));
  }
}

// Runs the convolution with three filters in turn behind the same pointer, each twice, and checks every
// result; the filter is brought into the primitive's layout once per write.
template <class T>
void checkRewrites(const RewriteCase& t, cudnnDataType_t type) {
  cudnnHandle_t handle;
  ASSERT_EQ(cudnnCreate(&handle), CUDNN_STATUS_SUCCESS);
  Descriptors d(t.format, type);
  std::mt19937 rng(31);
  const size_t xs = size_t(N) * C * H * W, ws = size_t(K) * C * 9, ys = size_t(N) * K * H * W;
  DeviceArray<T> x(xs), w(ws), y(ys);
  const std::vector<double> xv = coarse(xs, rng);
  x.upload(CpuLayerTest::toElements<T>(xv));
  const float one = 1, zero = 0;
  const CpuLayer::ConvolutionCache& cache = *handle->convolutions;
  for(int version = 0; version < 3; version++) {
    const std::vector<double> wv = coarse(ws, rng);
    writeFilter(w, wv, t.rewrite);
    const uint64_t reordersBefore = cache.numFilterReorders();
    for(int call = 0; call < 2; call++) {
      const std::vector<double> yv = coarse(ys, rng);
      y.upload(CpuLayerTest::toElements<T>(yv));
      const float beta = call == 0 ? 0.0f : 1.0f;
      ASSERT_EQ(cudnnConvolutionForward(handle, &one, d.x, x.get(), d.w, w.get(), d.conv,
                                        CUDNN_CONVOLUTION_FWD_ALGO_IMPLICIT_PRECOMP_GEMM, nullptr, 0,
                                        call == 0 ? &zero : &one, d.y, y.get()),
                CUDNN_STATUS_SUCCESS);
      const std::vector<double> want = reference(t.format, xv, wv, yv, beta);
      const std::vector<double> got = CpuLayerTest::toDoubles(y.download());
      int failures = 0;
      for(size_t i = 0; i < got.size() && failures < 3; i++) {
        const double expected = type == CUDNN_DATA_HALF ? static_cast<float>(__half(want[i])) : want[i];
        if(got[i] != expected) {
          ADD_FAILURE() << "filter " << version << " call " << call << " element " << i << ": got " << got[i]
                        << ", want " << expected;
          failures++;
        }
      }
    }
    EXPECT_LE(cache.numFilterReorders() - reordersBefore, 1u) << "filter " << version;
  }
  cudnnDestroy(handle);
}

const RewriteCase REWRITE_CASES[] = {
    {"NHWC, copied", CUDNN_TENSOR_NHWC, Rewrite::MEMCPY},
    {"NHWC, kernel", CUDNN_TENSOR_NHWC, Rewrite::KERNEL},
    {"NCHW, copied", CUDNN_TENSOR_NCHW, Rewrite::MEMCPY},
    {"NCHW, kernel", CUDNN_TENSOR_NCHW, Rewrite::KERNEL},
};

TEST(CpuLayerPrepared, FiltersRewrittenBetweenCallsAreUsedAndUnchangedOnesAreNotReorderedAgain) {
  for(const RewriteCase& t : REWRITE_CASES) {
    SCOPED_TRACE(std::string("float ") + t.name);
    checkRewrites<float>(t, CUDNN_DATA_FLOAT);
  }
  for(const RewriteCase& t : REWRITE_CASES) {
    SCOPED_TRACE(std::string("half ") + t.name);
    checkRewrites<half>(t, CUDNN_DATA_HALF);
  }
}

// The workspace query of every batch size prepares what the calls of those sizes use, with beta 0 and 1.
TEST(CpuLayerPrepared, WorkspaceQueriesPrepareEveryShapeTheCallsUse) {
  for(cudnnDataType_t type : {CUDNN_DATA_FLOAT, CUDNN_DATA_HALF})
    for(cudnnTensorFormat_t format : {CUDNN_TENSOR_NHWC, CUDNN_TENSOR_NCHW}) {
      SCOPED_TRACE(std::string(type == CUDNN_DATA_HALF ? "half " : "float ") +
                   (format == CUDNN_TENSOR_NHWC ? "NHWC" : "NCHW"));
      cudnnHandle_t handle;
      ASSERT_EQ(cudnnCreate(&handle), CUDNN_STATUS_SUCCESS);
      const int maxBatch = 3;
      std::vector<std::unique_ptr<Descriptors>> descs;
      for(int b = 1; b <= maxBatch; b++) {
        descs.push_back(std::make_unique<Descriptors>(format, type, b));
        size_t bytes = 0;
        ASSERT_EQ(cudnnGetConvolutionForwardWorkspaceSize(
                      handle, descs.back()->x, descs.back()->w, descs.back()->conv, descs.back()->y,
                      CUDNN_CONVOLUTION_FWD_ALGO_IMPLICIT_PRECOMP_GEMM, &bytes),
                  CUDNN_STATUS_SUCCESS);
      }
      const size_t prepared = handle->convolutions->numPrepared();
      EXPECT_EQ(prepared, static_cast<size_t>(maxBatch));
      const size_t elt = type == CUDNN_DATA_HALF ? 2 : 4;
      void *x, *w, *y;
      ASSERT_EQ(cudaMalloc(&x, maxBatch * C * H * W * elt), cudaSuccess);
      ASSERT_EQ(cudaMalloc(&w, K * C * 9 * elt), cudaSuccess);
      ASSERT_EQ(cudaMalloc(&y, maxBatch * K * H * W * elt), cudaSuccess);
      cudaMemset(x, 0, maxBatch * C * H * W * elt);
      cudaMemset(w, 0, K * C * 9 * elt);
      cudaMemset(y, 0, maxBatch * K * H * W * elt);
      const float one = 1, zero = 0;
      for(int b = 1; b <= maxBatch; b++)
        for(const float* beta : {&zero, &one})
          EXPECT_EQ(
              cudnnConvolutionForward(handle, &one, descs[b - 1]->x, x, descs[b - 1]->w, w,
                                      descs[b - 1]->conv, CUDNN_CONVOLUTION_FWD_ALGO_IMPLICIT_PRECOMP_GEMM,
                                      nullptr, 0, beta, descs[b - 1]->y, y),
              CUDNN_STATUS_SUCCESS);
      EXPECT_EQ(handle->convolutions->numPrepared(), prepared);
      cudaFree(x);
      cudaFree(w);
      cudaFree(y);
      cudnnDestroy(handle);
    }
}

// The handles that exist share the usable cores: their limits add up to the cores (or one thread each
// when there are more handles than cores), and a handle alone gets them all.
TEST(CpuLayerThreadPolicy, LiveHandlesShareTheUsableCores) {
  const int cores = std::min(CpuLayer::usableCores(), std::max(1, omp_get_max_threads()));
  if(CpuLayer::liveHandles() != 0) GTEST_SKIP() << "handles of another test are alive";
  EXPECT_EQ(CpuLayer::teamLimit(-1), cores);
  for(int count : {1, 2, 3, cores, cores + 2}) {
    SCOPED_TRACE("handles " + std::to_string(count));
    std::vector<cudnnHandle_t> handles(count);
    for(cudnnHandle_t& h : handles)
      ASSERT_EQ(cudnnCreate(&h), CUDNN_STATUS_SUCCESS);
    EXPECT_EQ(CpuLayer::liveHandles(), count);
    int total = 0, smallest = cores, largest = 0;
    for(cudnnHandle_t h : handles) {
      const int limit = CpuLayer::teamLimit(h->slot);
      total += limit;
      smallest = std::min(smallest, limit);
      largest = std::max(largest, limit);
    }
    EXPECT_EQ(total, std::max(cores, count));
    EXPECT_GE(smallest, 1);
    EXPECT_LE(largest - smallest, 1);
    for(cudnnHandle_t h : handles) {
      // Work of one thread's worth stays on the calling thread; plenty of work gets the whole share.
      EXPECT_EQ(CpuLayer::threadsForWork(CpuLayer::WORK_PER_THREAD, h->slot), 1);
      EXPECT_EQ(CpuLayer::threadsForWork(1e15, h->slot), CpuLayer::teamLimit(h->slot));
    }
    for(cudnnHandle_t h : handles)
      cudnnDestroy(h);
  }
  EXPECT_EQ(CpuLayer::liveHandles(), 0);
  EXPECT_EQ(CpuLayer::teamLimit(-1), cores);
}

// A server thread's handle decides the team of every call on that thread, also of calls that get no
// handle; a freed slot goes to the next handle.
TEST(CpuLayerThreadPolicy, CallsWithoutAHandleUseTheirThreadsHandle) {
  const int cores = std::min(CpuLayer::usableCores(), std::max(1, omp_get_max_threads()));
  cudnnHandle_t first, second;
  ASSERT_EQ(cudnnCreate(&first), CUDNN_STATUS_SUCCESS);
  int secondSlot = -1, secondThreadTeam = 0;
  std::thread server([&] {
    cudnnCreate(&second);
    secondSlot = second->slot;
    secondThreadTeam = CpuLayer::threadsForWork(1e15);
  });
  server.join();
  EXPECT_NE(secondSlot, first->slot);
  EXPECT_EQ(secondThreadTeam, CpuLayer::teamLimit(secondSlot));
  EXPECT_EQ(CpuLayer::threadsForWork(1e15), CpuLayer::teamLimit(first->slot));
  EXPECT_EQ(CpuLayer::teamLimit(first->slot) + CpuLayer::teamLimit(secondSlot), std::max(cores, 2));
  const int freed = first->slot;
  cudnnDestroy(first);
  cudnnHandle_t third;
  ASSERT_EQ(cudnnCreate(&third), CUDNN_STATUS_SUCCESS);
  EXPECT_EQ(third->slot, freed);
  cudnnDestroy(third);
  cudnnDestroy(second);
}

// libgomp waits almost passively only while it manages more threads than cores, so the first handle parks
// an idle libgomp team one larger than the cores for the life of the process. A team that a build compiles
// away (clang drops OpenMP regions it cannot compile for libgomp) leaves every other team spinning.
TEST(CpuLayerThreadPolicy, ParksALibgompTeamLargerThanTheCores) {
  if(std::getenv("OMP_WAIT_POLICY") != nullptr || std::getenv("GOMP_SPINCOUNT") != nullptr)
    GTEST_SKIP() << "a wait policy that the user chose is kept";
  cudnnHandle_t handle;
  ASSERT_EQ(cudnnCreate(&handle), CUDNN_STATUS_SUCCESS);
  // This thread and the parked team of one more thread than there are cores, the layer's own first one
  // among them.
  const int expected = 1 + omp_get_num_procs() + 1;
  auto threadsNow = [] {
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<int>(std::distance(begin(tasks), end(tasks)));
  };
  int threads = threadsNow();
  for(int i = 0; i < 300 && threads < expected; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    threads = threadsNow();
  }
  EXPECT_GE(threads, expected);
  cudnnDestroy(handle);
}

// Work that keeps a team busy gets several threads where the process may use several cores. This holds in
// the ThreadSanitizer run too, whose environment keeps OpenMP (oneDNN) on one thread: the layer's own teams
// are what that run race-checks. Elsewhere a user who holds OpenMP to one thread holds the teams with it.
TEST(CpuLayerThreadPolicy, TeamWorkRunsOnSeveralThreadsWhereThereAreSeveralCores) {
  if(CpuLayer::usableCores() < 2) GTEST_SKIP() << "one core here";
#ifndef THREAD_SANITIZER_BUILD
  if(omp_get_max_threads() < 2) GTEST_SKIP() << "OpenMP is held to one thread";
#endif
  if(CpuLayer::liveHandles() != 0) GTEST_SKIP() << "handles of another test are alive";
  cudnnHandle_t handle;
  ASSERT_EQ(cudnnCreate(&handle), CUDNN_STATUS_SUCCESS);
  std::mutex mutex;
  std::set<std::thread::id> threads;
  // Far more than a team's worth of streamed elements, in more parts than any team has members.
  CpuLayer::forRanges(1024, 1e9, [&](int64_t, int64_t) {
    std::lock_guard<std::mutex> lock(mutex);
    threads.insert(std::this_thread::get_id());
  });
  cudnnDestroy(handle);
  EXPECT_GT(threads.size(), 1u);
}

}  // namespace
