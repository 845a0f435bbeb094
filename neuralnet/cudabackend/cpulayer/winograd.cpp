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
#include "neuralnet/cudabackend/cpulayer/winogradplan.h"
#include "neuralnet/cudabackend/cpulayer/workteam.h"

namespace CpuLayer {

using Winograd::CHANNEL_BLOCK;
using Winograd::POINTS;

namespace {

// Like the direct convolutions' cache: callers that keep allocating new filters must not make it grow
// without end, and the filters of one network stay far below this.
constexpr size_t MAX_CACHED_FILTERS = 256;
// A network has a few shapes, each run at the batch sizes up to its maximum and on a few team sizes.
constexpr size_t MAX_CACHED_PLANS = 256;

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

const Winograd::Plan& WinogradConvolution::planFor(int64_t totalTiles, int cPad, int kPad, int threads) {
  const PlanKey key{totalTiles, cPad, kPad, threads};
  auto it = plans.find(key);
  if(it != plans.end()) return it->second;
  if(plans.size() >= MAX_CACHED_PLANS) plans.clear();
  return plans.emplace(key, Winograd::Plan(totalTiles, cPad, kPad, threads)).first->second;
}

namespace {

Winograd::Problem problemOf(const ConvolutionShape& shape, float alpha, const void* x, float beta, void* y) {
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
  return pr;
}

size_t tensorBytes(const cudnnTensorStruct& d) {
  return static_cast<size_t>(d.n) * d.c * d.h * d.w * dataTypeBytes(d.dataType);
}

// Runs the plan's phases, chunk by chunk, on its team: the filter transformed into u, the scratch v and m
// as large as the plan's strides ask.
void carryOut(const Winograd::Plan& plan, const Winograd::Kernels& kernels, const Winograd::Problem& pr,
              const float* u, float* v, float* m) {
  // Items are taken from counters, one per phase and chunk; the team's barriers spin through the short
  // waits between phases.
  std::unique_ptr<std::atomic<int64_t>[]> next(new std::atomic<int64_t>[3 * plan.chunks]);
  for(int64_t i = 0; i < 3 * plan.chunks; i++)
    next[i].store(0, std::memory_order_relaxed);
  TeamBarrier barrier(prepareTeam(plan.threads));

  runTeam(plan.threads, [&](int, int) {
    for(int64_t chunk = 0; chunk < plan.chunks; chunk++) {
      const int64_t first = plan.chunkFirstTile(chunk);
      const int count = plan.chunkTileCount(chunk);
      std::atomic<int64_t>* counters = &next[3 * chunk];
      for(int64_t i; (i = counters[0].fetch_add(1, std::memory_order_relaxed)) < plan.transformItems;) {
        const Winograd::Plan::TileRun item = plan.transformItem(i, count);
        if(item.count > 0) kernels.transformInput(pr, first + item.tile, item.count, first, v, plan.vStride);
      }
      barrier.arriveAndWait();
      for(int64_t i; (i = counters[1].fetch_add(1, std::memory_order_relaxed)) < plan.productItems;) {
        const Winograd::Plan::ProductItem item = plan.productItem(i, count);
        if(item.tiles.count > 0)
          kernels.multiplyPoint(pr, v + item.point * plan.vStride + item.tiles.tile * pr.cPad,
                                item.tiles.count, u + item.point * plan.uStride, item.k0, item.kCount,
                                m + item.point * plan.mStride + item.tiles.tile * pr.kPad);
      }
      barrier.arriveAndWait();
      // The next chunk's first barrier keeps its products from overwriting these sums before they are read.
      for(int64_t i; (i = counters[2].fetch_add(1, std::memory_order_relaxed)) < plan.storeItems;) {
        const Winograd::Plan::StoreItem item = plan.storeItem(i, count);
        if(item.tiles.count > 0)
          kernels.storeTiles(pr, first + item.tiles.tile, item.tiles.count,
                             m + item.tiles.tile * pr.kPad + item.k0, plan.mStride, pr.kPad, item.k0,
                             item.kCount);
      }
    }
  });
}

}  // namespace

cudnnStatus_t WinogradConvolution::run(const ConvolutionShape& shape, float alpha, const void* x,
                                       const void* w, float beta, void* y) {
  Winograd::Problem pr = problemOf(shape, alpha, x, beta, y);
  const int64_t totalTiles = static_cast<int64_t>(shape.y->n) * pr.tilesY * pr.tilesX;
  // The multiplications actually done: the 36 points' channel sums.
  const double flops = 2.0 * POINTS * static_cast<double>(totalTiles) * pr.c * pr.k;
  const size_t xBytes = tensorBytes(*shape.x), yBytes = tensorBytes(*shape.y);
  const char* xb = static_cast<const char*>(x);
  const char* yb = static_cast<const char*>(y);
  const bool overlap = xb < yb + yBytes && yb < xb + xBytes;
  const Winograd::Plan* plan;
  const float* u;
  float *v, *m;
  try {
    plan = &planFor(totalTiles, pr.cPad, pr.kPad, threadsForTeamWork(flops));
    u = transformedFilter(*shape.w, w, plan->threads);
    v = static_cast<float*>(tiles.ensure(POINTS * plan->vStride * sizeof(float)));
    m = static_cast<float*>(products.ensure(POINTS * plan->mStride * sizeof(float)));
    // A chunk's outputs would overwrite the inputs of later chunks.
    if(overlap && plan->chunks > 1) {
      void* copy = inputCopy.ensure(xBytes);
      std::memcpy(copy, x, xBytes);
      pr.x = copy;
    }
  } catch(const std::bad_alloc&) {
    return CUDNN_STATUS_INTERNAL_ERROR;
  }
  carryOut(*plan, kernelsFor(currentIsa()), pr, u, v, m);
  return CUDNN_STATUS_SUCCESS;
}

}  // namespace CpuLayer
