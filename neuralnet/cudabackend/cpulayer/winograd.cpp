#include "neuralnet/cudabackend/cpulayer/winograd.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>

#include "neuralnet/cudabackend/cpulayer/cpufeatures.h"
#include "neuralnet/cudabackend/cpulayer/cpulayer.h"
#include "neuralnet/cudabackend/cpulayer/dnnlengine.h"
#include "neuralnet/cudabackend/cpulayer/halfconversion.h"
#include "neuralnet/cudabackend/cpulayer/winogradkernels.h"
#include "neuralnet/cudabackend/cpulayer/workteam.h"

namespace CpuLayer {

using Winograd::CHANNEL_BLOCK;
using Winograd::MAX_K_BLOCK;
using Winograd::MAX_TILE_BLOCK;
using Winograd::POINTS;
using Winograd::pointStrideFor;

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
  const bool avx2 = cpuFeatures().avx2FmaF16c();
  switch(isa) {
    case WinogradIsa::AVX512:
      return avx2 && cpuFeatures().avx512f;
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
// one thread at batch 1-16 (more with larger batches); 32-128 channels 1.3-1.8x on one thread, while on
// eight threads at batch 1 the smaller ones went either way; 16 channels lost (the transforms cost as much
// as the products saved). On a whole 15x192 network one thread ran a batch-1 pass in 20 ms against 33,
// and eight one-thread servers evaluated 1.6x the rows: the transformed filters are four times the plain
// ones, but each convolution reads them once, whatever its batch.
// Small boards waste most of their tiles: a tile's 36 products must replace at least twice as many,
// 8 board points.
bool winogradPreferred(const ConvolutionShape& s) {
  if(!winogradSupports(s)) return false;
  const cudnnFilterStruct& w = *s.w;
  const cudnnTensorStruct& y = *s.y;
  const int64_t tiles = static_cast<int64_t>((y.h + 3) / 4) * ((y.w + 3) / 4);
  return w.c >= 48 && w.k >= 48 && 8 * tiles <= static_cast<int64_t>(y.h) * y.w;
}

namespace {

// The transformed form of one filter's contents, shared by every handle whose filter holds the same
// values: the server threads of an evaluator each own a copy of the network, and their transformed
// filters (four times the plain ones: 1.3 GB for eight servers of a 15x192 network) would otherwise each
// stream through the shared caches on their own. Its registry entry goes with its last owner.
struct SharedFilter {
  SharedFilter() = default;
  ~SharedFilter();
  SharedFilter(const SharedFilter&) = delete;
  SharedFilter& operator=(const SharedFilter&) = delete;

  cudnnFilterStruct desc;
  std::string plain;  // the filter's bytes, which a handle's filter must equal to share this one
  size_t key = 0;     // the hash of plain
  bool registered = false;
  AlignedBuffer u;
  const float* data = nullptr;
};

// Every filter that an entry points to is alive, since its destructor takes the mutex to erase the entry
// first; its owners are gone once the weak pointer gives none. The destructor must therefore never run
// with the mutex held: nothing under it lets go of an owner, the lookup makes one only to return it, and
// a transform that fails dies unregistered.
struct FilterRegistry {
  struct Entry {
    const SharedFilter* filter;
    std::weak_ptr<SharedFilter> owners;
  };
  std::mutex mutex;
  std::unordered_multimap<size_t, Entry> byContents;
};

FilterRegistry& filterRegistry() {
  static FilterRegistry* r = new FilterRegistry();  // never destroyed: handles may outlive static objects
  return *r;
}

SharedFilter::~SharedFilter() {
  if(!registered) return;
  FilterRegistry& r = filterRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto range = r.byContents.equal_range(key);
  for(auto it = range.first; it != range.second; ++it)
    if(it->second.filter == this) {
      r.byContents.erase(it);
      break;
    }
}

bool sameShape(const cudnnFilterStruct& a, const cudnnFilterStruct& b) {
  return a.k == b.k && a.c == b.c && a.format == b.format && a.dataType == b.dataType;
}

void transformInto(const cudnnFilterStruct& d, const void* w, int threads, SharedFilter& f) {
  const int cPad = roundUp(d.c, CHANNEL_BLOCK), kPad = roundUp(d.k, CHANNEL_BLOCK);
  const size_t count = static_cast<size_t>(POINTS) * cPad * kPad;
  float* u = static_cast<float*>(f.u.ensure(count * sizeof(float)));
  std::memset(u, 0, count * sizeof(float));
  runTeam(threads, [&](int member, int team) {
    for(int c = d.c * member / team; c < d.c * (member + 1) / team; c++) {
      for(int k = 0; k < d.k; k++) {
        double g[3][3], t[6][6];
        readFilter(d, w, k, c, g);
        transformFilter(g, t);
        for(int p = 0; p < POINTS; p++)
          u[(static_cast<size_t>(p) * cPad + c) * kPad + k] = static_cast<float>(t[p / 6][p % 6]);
      }
    }
  });
  f.desc = d;
  f.data = u;
}

// The shared transform of a filter with w's contents, made if no handle has one.
std::shared_ptr<SharedFilter> sharedTransform(const cudnnFilterStruct& d, const void* w, int threads) {
  const size_t bytes = static_cast<size_t>(d.k) * d.c * 9 * dataTypeBytes(d.dataType);
  const std::string_view contents(static_cast<const char*>(w), bytes);
  const size_t key = std::hash<std::string_view>()(contents);
  FilterRegistry& r = filterRegistry();
  // Held while transforming, so that servers loading the same network wait for one transform rather
  // than each making its own.
  std::lock_guard<std::mutex> lock(r.mutex);
  auto range = r.byContents.equal_range(key);
  for(auto it = range.first; it != range.second; ++it) {
    const SharedFilter& f = *it->second.filter;
    if(!sameShape(f.desc, d) || f.plain != contents) continue;
    // None while its last owner's destructor waits for the mutex.
    if(std::shared_ptr<SharedFilter> owner = it->second.owners.lock()) return owner;
  }
  auto f = std::make_shared<SharedFilter>();
  f->plain.assign(contents);
  f->key = key;
  transformInto(d, w, threads, *f);
  r.byContents.emplace(key, FilterRegistry::Entry{f.get(), f});
  f->registered = true;
  return f;
}

}  // namespace

size_t numSharedWinogradFilters() {
  FilterRegistry& r = filterRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.byContents.size();
}

struct WinogradConvolution::TransformedFilter {
  uint64_t generation = 0;
  std::shared_ptr<SharedFilter> shared;
};

WinogradConvolution::WinogradConvolution() = default;
WinogradConvolution::~WinogradConvolution() = default;

const float* WinogradConvolution::transformedFilter(const cudnnFilterStruct& d, const void* w, int threads) {
  const uint64_t generation = deviceWriteGeneration(w);
  auto it = filters.find(w);
  if(it != filters.end()) {
    const TransformedFilter& f = *it->second;
    if(f.shared && f.generation == generation && sameShape(f.shared->desc, d)) return f.shared->data;
  } else {
    if(filters.size() >= MAX_CACHED_FILTERS) filters.clear();
    it = filters.emplace(w, std::make_unique<TransformedFilter>()).first;
  }
  TransformedFilter& f = *it->second;
  f.shared.reset();
  f.shared = sharedTransform(d, w, threads);
  f.generation = generation;
  return f.shared->data;
}

const float* WinogradConvolution::transformFor(const void* w) const {
  auto it = filters.find(w);
  return it == filters.end() || !it->second->shared ? nullptr : it->second->shared->data;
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
  const int threads = threadsForTeamWork(flops);

  const size_t xBytes = static_cast<size_t>(xd.n) * xd.c * xd.h * xd.w * dataTypeBytes(xd.dataType);
  const size_t yBytes = static_cast<size_t>(yd.n) * yd.c * yd.h * yd.w * dataTypeBytes(yd.dataType);
  const char* xb = static_cast<const char*>(x);
  const char* yb = static_cast<const char*>(y);
  const bool overlap = xb < yb + yBytes && yb < xb + xBytes;
  const Winograd::Kernels& kernels = kernelsFor(currentIsa());

  // The threads of a call (one or a team) share the transformed inputs and the channel sums of a chunk
  // of tiles, so that each item of the products, one point and one block of output channels, keeps its
  // 48 KB of filter in cache over all the chunk's tiles, and each filter is read once per chunk. Items
  // that each took a few tiles and all 36 points' filters (1.8 MB at 192 channels, beyond a core's L2)
  // re-read the filters every few tiles: one thread ran at two thirds of this speed, and eight waited on
  // L3. Two barriers per chunk; a chunk's buffers stay within L3.
  constexpr size_t CHUNK_BYTES = size_t{12} << 20;
  const size_t bytesPerTile = static_cast<size_t>(POINTS) * (pr.cPad + pr.kPad) * sizeof(float);
  const int64_t maxChunk =
      std::max<int64_t>(MAX_TILE_BLOCK, static_cast<int64_t>(CHUNK_BYTES / bytesPerTile));
  const int64_t chunks = (totalTiles + maxChunk - 1) / maxChunk;
  const int64_t chunkTiles = (totalTiles + chunks - 1) / chunks;
  const int kBlocks = (pr.kPad + MAX_K_BLOCK - 1) / MAX_K_BLOCK;
  // Products split over tiles too while there are too few items to even out the threads' shares; parts
  // in multiples of every instruction set's register block of rows.
  int64_t partTiles = chunkTiles;
  while(POINTS * kBlocks * ((chunkTiles + partTiles - 1) / partTiles) < 16 * threads &&
        partTiles > 4 * MAX_TILE_BLOCK)
    partTiles = (partTiles / 2 + MAX_TILE_BLOCK - 1) / MAX_TILE_BLOCK * MAX_TILE_BLOCK;
  const int64_t parts = (chunkTiles + partTiles - 1) / partTiles;
  const int64_t transformTiles = std::max<int64_t>(1, chunkTiles / (4 * threads));
  const int64_t transformItems = (chunkTiles + transformTiles - 1) / transformTiles;
  const int64_t storeTiles =
      std::max<int64_t>(1, std::min<int64_t>(MAX_TILE_BLOCK, chunkTiles * kBlocks / (4 * threads)));
  const int64_t storeItems = (chunkTiles + storeTiles - 1) / storeTiles * kBlocks;

  const size_t vStride = pointStrideFor(static_cast<size_t>(chunkTiles) * pr.cPad);
  const size_t mStride = pointStrideFor(static_cast<size_t>(chunkTiles) * pr.kPad);
  const size_t uStride = static_cast<size_t>(pr.cPad) * pr.kPad;
  const float* u;
  float *v, *m;
  try {
    u = transformedFilter(*shape.w, w, threads);
    v = static_cast<float*>(tiles.ensure(POINTS * vStride * sizeof(float)));
    m = static_cast<float*>(products.ensure(POINTS * mStride * sizeof(float)));
    // A chunk's outputs would overwrite the inputs of later chunks.
    if(overlap && chunks > 1) {
      void* copy = inputCopy.ensure(xBytes);
      std::memcpy(copy, x, xBytes);
      pr.x = copy;
    }
  } catch(const std::bad_alloc&) {
    return CUDNN_STATUS_INTERNAL_ERROR;
  }

  // Items are taken from counters, one per phase and chunk; the team's barriers spin through the short
  // waits between phases.
  const int64_t productItems = POINTS * kBlocks * parts;
  std::unique_ptr<std::atomic<int64_t>[]> next(new std::atomic<int64_t>[3 * chunks]);
  for(int64_t i = 0; i < 3 * chunks; i++)
    next[i].store(0, std::memory_order_relaxed);
  TeamBarrier barrier(prepareTeam(threads));

  runTeam(threads, [&](int, int) {
    for(int64_t chunk = 0; chunk < chunks; chunk++) {
      const int64_t first = chunk * chunkTiles;
      const int count = static_cast<int>(std::min<int64_t>(chunkTiles, totalTiles - first));
      std::atomic<int64_t>* counters = &next[3 * chunk];
      for(int64_t item; (item = counters[0].fetch_add(1, std::memory_order_relaxed)) < transformItems;) {
        const int64_t t = item * transformTiles;
        if(t < count)
          kernels.transformInput(pr, first + t,
                                 static_cast<int>(std::min<int64_t>(transformTiles, count - t)), first, v,
                                 vStride);
      }
      barrier.arriveAndWait();
      for(int64_t item; (item = counters[1].fetch_add(1, std::memory_order_relaxed)) < productItems;) {
        const int p = static_cast<int>(item / (kBlocks * parts));
        const int k0 = static_cast<int>(item / parts % kBlocks) * MAX_K_BLOCK;
        const int64_t t = item % parts * partTiles;
        if(t >= count) continue;
        const int rows = static_cast<int>(std::min<int64_t>(partTiles, count - t));
        kernels.multiplyPoint(pr, v + p * vStride + t * pr.cPad, rows, u + p * uStride, k0,
                              std::min(MAX_K_BLOCK, pr.kPad - k0), m + p * mStride + t * pr.kPad);
      }
      barrier.arriveAndWait();
      // The next chunk's first barrier keeps its products from overwriting these sums before they are read.
      for(int64_t item; (item = counters[2].fetch_add(1, std::memory_order_relaxed)) < storeItems;) {
        const int64_t t = item / kBlocks * storeTiles;
        const int k0 = static_cast<int>(item % kBlocks) * MAX_K_BLOCK;
        if(t >= count) continue;
        kernels.storeTiles(pr, first + t, static_cast<int>(std::min<int64_t>(storeTiles, count - t)),
                           m + t * pr.kPad + k0, mStride, pr.kPad, k0, std::min(MAX_K_BLOCK, pr.kPad - k0));
      }
    }
  });
  return CUDNN_STATUS_SUCCESS;
}

}  // namespace CpuLayer
