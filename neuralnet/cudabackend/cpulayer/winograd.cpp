#include "neuralnet/cudabackend/cpulayer/winograd.h"

#include <omp.h>

#include <atomic>
#include <cstring>
#include <new>

#include "neuralnet/cudabackend/cpulayer/cpulayer.h"
#include "neuralnet/cudabackend/cpulayer/dnnlengine.h"
#include "neuralnet/cudabackend/cpulayer/halfconversion.h"
#include "neuralnet/cudabackend/cpulayer/winogradkernels.h"

namespace CpuLayer {

using Winograd::CHANNEL_BLOCK;
using Winograd::MAX_K_BLOCK;
using Winograd::MAX_TILE_BLOCK;
using Winograd::POINTS;

namespace {

// Like the direct convolutions' cache: callers that keep allocating new filters must not make it grow
// without end, and the filters of one network stay far below this.
constexpr size_t MAX_CACHED_FILTERS = 256;

int roundUp(int v, int m) { return (v + m - 1) / m * m; }

std::atomic<int> isaInUse{-1};

const Winograd::Kernels& kernelsFor(WinogradIsa isa) {
  switch(isa) {
    case WinogradIsa::AVX512:
      return Winograd::avx512Kernels();
    case WinogradIsa::AVX2:
      return Winograd::avx2Kernels();
    default:
      return Winograd::scalarKernels();
  }
}

WinogradIsa currentIsa() {
  int isa = isaInUse.load(std::memory_order_relaxed);
  if(isa < 0) {
    isa = static_cast<int>(defaultWinogradIsa());
    isaInUse.store(isa, std::memory_order_relaxed);
  }
  return static_cast<WinogradIsa>(isa);
}

// The filter's 3x3 values of output channel k, input channel c, in double.
void readFilter(const cudnnFilterStruct& d, const void* w, int k, int c, double g[3][3]) {
  for(int a = 0; a < 3; a++)
    for(int b = 0; b < 3; b++) {
      const size_t i = d.format == CUDNN_TENSOR_NHWC ? ((static_cast<size_t>(k) * 3 + a) * 3 + b) * d.c + c
                                                     : ((static_cast<size_t>(k) * d.c + c) * 3 + a) * 3 + b;
      if(d.dataType == CUDNN_DATA_HALF) {
        float f;
        halfToFloat(static_cast<const uint16_t*>(w) + i, &f, 1);
        g[a][b] = f;
      } else {
        g[a][b] = static_cast<const float*>(w)[i];
      }
    }
}

// G g Gt, in double so that the transformed filter carries only its final rounding to float.
void transformFilter(const double g[3][3], double u[6][6]) {
  static const double G[6][3] = {{1.0 / 4, 0, 0},
                                 {-1.0 / 6, -1.0 / 6, -1.0 / 6},
                                 {-1.0 / 6, 1.0 / 6, -1.0 / 6},
                                 {1.0 / 24, 1.0 / 12, 1.0 / 6},
                                 {1.0 / 24, -1.0 / 12, 1.0 / 6},
                                 {0, 0, 1}};
  double gg[6][3];
  for(int i = 0; i < 6; i++)
    for(int b = 0; b < 3; b++)
      gg[i][b] = G[i][0] * g[0][b] + G[i][1] * g[1][b] + G[i][2] * g[2][b];
  for(int i = 0; i < 6; i++)
    for(int j = 0; j < 6; j++)
      u[i][j] = gg[i][0] * G[j][0] + gg[i][1] * G[j][1] + gg[i][2] * G[j][2];
}

}  // namespace

bool winogradIsaAvailable(WinogradIsa isa) {
  const bool avx2 =
      __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("f16c");
  switch(isa) {
    case WinogradIsa::AVX512:
      return avx2 && __builtin_cpu_supports("avx512f");
    case WinogradIsa::AVX2:
      return avx2;
    default:
      return true;
  }
}

WinogradIsa defaultWinogradIsa() {
  if(winogradIsaAvailable(WinogradIsa::AVX512)) return WinogradIsa::AVX512;
  if(winogradIsaAvailable(WinogradIsa::AVX2)) return WinogradIsa::AVX2;
  return WinogradIsa::SCALAR;
}

void setWinogradIsa(WinogradIsa isa) {
  isaInUse.store(static_cast<int>(winogradIsaAvailable(isa) ? isa : defaultWinogradIsa()),
                 std::memory_order_relaxed);
}

bool winogradSupports(const ConvolutionShape& s) {
  const cudnnFilterStruct& w = *s.w;
  const cudnnConvolutionStruct& c = *s.conv;
  if(w.dataType != CUDNN_DATA_FLOAT && w.dataType != CUDNN_DATA_HALF) return false;
  return w.h == 3 && w.w == 3 && c.padH == 1 && c.padW == 1 && c.strideH == 1 && c.strideW == 1 &&
         c.dilationH == 1 && c.dilationW == 1 && c.mode == CUDNN_CROSS_CORRELATION;
}

// Measured against the direct convolution on 19x19 boards (AVX-512): 192 channels ran 1.2-2.0x as fast on
// one thread at batch 1-16 (more with larger batches), and on eight quiet cores 1.1x at batch 1 and
// 1.6-1.7x at batch 4-8; 32-128 channels 1.3-1.8x on one thread, while on eight threads at batch 1 the
// smaller ones went either way; 16 channels lost (the transforms cost as much as the products saved).
// Small boards waste most of their tiles: a tile's 36 products must replace at least twice as many,
// 8 board points.
bool winogradPreferred(const ConvolutionShape& s) {
  if(!winogradSupports(s)) return false;
  const cudnnFilterStruct& w = *s.w;
  const cudnnTensorStruct& y = *s.y;
  const int64_t tiles = static_cast<int64_t>((y.h + 3) / 4) * ((y.w + 3) / 4);
  // Transformed filters are four times the size of the plain ones, and a network's do not stay in cache
  // between its passes: below a few rows per pass over them, streaming them costs more than Winograd saves
  // (measured with one-thread servers on a whole 15x192 network).
  return y.n >= WINOGRAD_MIN_BATCH && w.c >= 48 && w.k >= 48 && 8 * tiles <= static_cast<int64_t>(y.h) * y.w;
}

struct WinogradConvolution::TransformedFilter {
  uint64_t generation = 0;
  cudnnFilterStruct desc;
  AlignedBuffer u;
  const float* data = nullptr;
};

WinogradConvolution::WinogradConvolution() = default;
WinogradConvolution::~WinogradConvolution() = default;

const float* WinogradConvolution::transformedFilter(const cudnnFilterStruct& d, const void* w, int threads) {
  const uint64_t generation = deviceWriteGeneration(w);
  auto it = filters.find(w);
  if(it != filters.end()) {
    const TransformedFilter& f = *it->second;
    if(f.generation == generation && f.desc.k == d.k && f.desc.c == d.c && f.desc.format == d.format &&
       f.desc.dataType == d.dataType)
      return f.data;
  } else {
    if(filters.size() >= MAX_CACHED_FILTERS) filters.clear();
    it = filters.emplace(w, std::make_unique<TransformedFilter>()).first;
  }
  TransformedFilter& f = *it->second;
  f.generation = 0;
  const int cPad = roundUp(d.c, CHANNEL_BLOCK), kPad = roundUp(d.k, CHANNEL_BLOCK);
  const size_t count = static_cast<size_t>(POINTS) * cPad * kPad;
  float* u = static_cast<float*>(f.u.ensure(count * sizeof(float)));
  std::memset(u, 0, count * sizeof(float));
#pragma omp parallel for num_threads(threads) schedule(static)
  for(int c = 0; c < d.c; c++) {
    for(int k = 0; k < d.k; k++) {
      double g[3][3], t[6][6];
      readFilter(d, w, k, c, g);
      transformFilter(g, t);
      for(int p = 0; p < POINTS; p++)
        u[(static_cast<size_t>(p) * cPad + c) * kPad + k] = static_cast<float>(t[p / 6][p % 6]);
    }
  }
  f.desc = d;
  f.generation = generation;
  f.data = u;
  return u;
}

cudnnStatus_t WinogradConvolution::run(const ConvolutionShape& shape, float alpha, const void* x,
                                       const void* w, float beta, void* y) {
  const cudnnTensorStruct& xd = *shape.x;
  const cudnnTensorStruct& yd = *shape.y;
  Winograd::Problem pr;
  pr.x = x;
  pr.y = y;
  pr.half = xd.dataType == CUDNN_DATA_HALF;
  pr.xNHWC = xd.format == CUDNN_TENSOR_NHWC;
  pr.yNHWC = yd.format == CUDNN_TENSOR_NHWC;
  pr.c = xd.c;
  pr.k = yd.c;
  pr.h = yd.h;
  pr.w = yd.w;
  pr.cPad = roundUp(pr.c, CHANNEL_BLOCK);
  pr.kPad = roundUp(pr.k, CHANNEL_BLOCK);
  pr.tilesY = (pr.h + 3) / 4;
  pr.tilesX = (pr.w + 3) / 4;
  pr.alpha = alpha;
  pr.beta = beta;
  const int64_t totalTiles = static_cast<int64_t>(yd.n) * pr.tilesY * pr.tilesX;
  // The multiplications actually done: the 36 points' channel sums.
  const double flops = 2.0 * POINTS * static_cast<double>(totalTiles) * pr.c * pr.k;
  const int threads = threadsForWork(flops);

  // Work items of a block of tiles and a block of output channels, each transforming its own input tiles:
  // a thread that takes several output blocks of the same tiles transforms them once, and no item waits
  // for another, so the call has one barrier, at its end, however busy the machine. Blocks are as large
  // as the scratch allows, smaller while that would leave threads without work.
  int tileBlock = MAX_TILE_BLOCK, kBlock = MAX_K_BLOCK;
  auto items = [&] { return ((totalTiles + tileBlock - 1) / tileBlock) * ((pr.kPad + kBlock - 1) / kBlock); };
  while(items() < 2 * threads && (tileBlock > 6 || kBlock > CHANNEL_BLOCK)) {
    if(tileBlock > 6)
      tileBlock = tileBlock / 2 < 6 ? 6 : tileBlock / 2;
    else
      kBlock /= 2;
  }
  const int64_t tileBlocks = (totalTiles + tileBlock - 1) / tileBlock;
  tileBlock = static_cast<int>((totalTiles + tileBlocks - 1) / tileBlocks);
  const int kBlocks = (pr.kPad + kBlock - 1) / kBlock;

  const size_t tileFloats = static_cast<size_t>(POINTS) * MAX_TILE_BLOCK * pr.cPad;
  const size_t productFloats = static_cast<size_t>(POINTS) * MAX_TILE_BLOCK * MAX_K_BLOCK;
  const size_t xBytes = static_cast<size_t>(xd.n) * xd.c * xd.h * xd.w * dataTypeBytes(xd.dataType);
  const size_t yBytes = static_cast<size_t>(yd.n) * yd.c * yd.h * yd.w * dataTypeBytes(yd.dataType);
  const char* xb = static_cast<const char*>(x);
  const char* yb = static_cast<const char*>(y);
  const bool overlap = xb < yb + yBytes && yb < xb + xBytes;
  const float* u;
  float *tileBase, *productBase;
  try {
    u = transformedFilter(*shape.w, w, threads);
    tileBase = static_cast<float*>(tiles.ensure(threads * tileFloats * sizeof(float)));
    productBase = static_cast<float*>(products.ensure(threads * productFloats * sizeof(float)));
    // Items write outputs while others still read the inputs around them.
    if(overlap) {
      void* copy = inputCopy.ensure(xBytes);
      std::memcpy(copy, x, xBytes);
      pr.x = copy;
    }
  } catch(const std::bad_alloc&) {
    return CUDNN_STATUS_INTERNAL_ERROR;
  }
  const Winograd::Kernels& kernels = kernelsFor(currentIsa());

#pragma omp parallel num_threads(threads)
  {
    float* v = tileBase + omp_get_thread_num() * tileFloats;
    float* scratch = productBase + omp_get_thread_num() * productFloats;
    const size_t vStride = static_cast<size_t>(MAX_TILE_BLOCK) * pr.cPad;
    int64_t transformed = -1;
#pragma omp for schedule(dynamic, 1)
    for(int64_t item = 0; item < tileBlocks * kBlocks; item++) {
      const int64_t block = item / kBlocks;
      const int64_t first = block * tileBlock;
      const int count = static_cast<int>(totalTiles - first < tileBlock ? totalTiles - first : tileBlock);
      if(block != transformed) {
        kernels.transformInput(pr, first, count, first, v, vStride);
        transformed = block;
      }
      const int k0 = static_cast<int>(item % kBlocks) * kBlock;
      const int kCount = pr.kPad - k0 < kBlock ? pr.kPad - k0 : kBlock;
      kernels.multiplyAndStore(pr, v, vStride, first, 0, count, u, k0, kCount, scratch);
    }
  }
  return CUDNN_STATUS_SUCCESS;
}

}  // namespace CpuLayer
