/*
 * Runs convolutions described by cuDNN structures on the CPU through oneDNN, and keeps the costly
 * parts between calls: primitives, reordered filters and scratch buffers. A run looks up or builds
 * the primitive for its shape, scales and thread count, brings input, filter and old output into
 * float tensors of the primitive's layout, convolves, and takes the output back to the caller's
 * type and layout. Data pointers are bound to the stored primitives on each run and the scratch
 * buffers are shared by all shapes. Nothing here locks them, so calls on one cache must not
 * overlap.
 */
#include "neuralnet/cudabackend/cpulayer/convolutioncache.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <oneapi/dnnl/dnnl.hpp>
#include <vector>

#include "neuralnet/cudabackend/cpulayer/cpulayer.h"
#include "neuralnet/cudabackend/cpulayer/dnnlengine.h"
#include "neuralnet/cudabackend/cpulayer/halfconversion.h"

using dnnl::memory;
using Tag = dnnl::memory::format_tag;
using DataType = dnnl::memory::data_type;

namespace CpuLayer {

namespace {

// Any format other than NHWC is taken as NCHW. The tag gives only the order in memory; the
// dimensions are passed as n, c, h, w either way.
Tag tensorTag(cudnnTensorFormat_t f) { return f == CUDNN_TENSOR_NHWC ? Tag::nhwc : Tag::nchw; }
Tag filterTag(cudnnTensorFormat_t f) { return f == CUDNN_TENSOR_NHWC ? Tag::ohwi : Tag::oihw; }

// The bit pattern serves as the key because it orders and compares exactly, even for NaN, which as
// a float would not equal itself.
int64_t floatKey(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof(bits));
  return bits;
}

double convolutionFlops(const ConvolutionShape& s) {
  return 2.0 * s.y->n * s.y->c * s.y->h * s.y->w * s.w->c * s.w->h * s.w->w;
}

// Passed to both operator new and operator delete, which must agree on it.
constexpr size_t BUFFER_ALIGNMENT = 64;
// Callers that keep allocating new filters must not make the cache grow without end.
constexpr size_t MAX_CACHED_FILTERS = 1024;

}  // namespace

// A filter layout pair: how the caller stores a filter (as float) and how a primitive wants it.
struct FilterLayout {
  memory::desc user, prim;
  dnnl::reorder reorder;
  // True when both layouts are equal; the reorder is then left empty and must not be executed.
  bool direct = false;
};

// One filter in a primitive's layout, valid while the allocation holding the caller's weights keeps the
// write generation it had when they were reordered.
struct ReorderedFilters {
  // 0 never counts as a match in filterFor, so an entry that was not filled is not reused.
  uint64_t generation = 0;
  AlignedBuffer data;
};

// A primitive with everything a run needs besides the data. The memory objects are created without
// a buffer, and a run binds the pointers before executing.
struct PreparedConvolution {
  dnnl::convolution_forward conv;
  // User-side descriptors are float in the caller's layout: half tensors are converted to float first.
  memory srcUser, srcPrim, dstUser, dstPrim, weightsUser, weightsPrim, scratchpad;
  // Built only when the matching reordered flag is set.
  dnnl::reorder srcReorder, dstInReorder, dstOutReorder;
  bool srcHalf = false, dstHalf = false, weightsHalf = false;
  bool srcReordered = false, dstReordered = false;
  // Index into the cache's filterLayouts.
  int filterLayout = -1;
  size_t srcElements = 0, dstElements = 0, weightsElements = 0;
  size_t srcPrimBytes = 0, dstPrimBytes = 0, scratchpadBytes = 0;
};

AlignedBuffer::~AlignedBuffer() {
  if(data != nullptr) ::operator delete(data, std::align_val_t(BUFFER_ALIGNMENT));
}

// Grows but never shrinks. Growing drops the old contents and makes pointers returned earlier
// invalid.
void* AlignedBuffer::ensure(size_t bytes) {
  if(bytes <= size && data != nullptr) return data;
  if(data != nullptr) ::operator delete(data, std::align_val_t(BUFFER_ALIGNMENT));
  // Cleared before the allocation, so that if it throws the destructor does not free the old block
  // a second time.
  data = nullptr;
  size = 0;
  data = ::operator new(bytes == 0 ? 1 : bytes, std::align_val_t(BUFFER_ALIGNMENT));
  size = bytes;
  return data;
}

ConvolutionCache::ConvolutionCache(int handleSlot) : slot(handleSlot) {}
// Defaulted here, where the types held through unique_ptr are complete.
ConvolutionCache::~ConvolutionCache() = default;

// Primitives that differ in batch size or alpha but want the same filter layout get the same index
// and so share one reordered copy. Layouts are not removed, so an index stays valid.
int ConvolutionCache::filterLayoutOf(const PreparedConvolution& p) {
  const memory::desc& user = p.weightsUser.get_desc();
  const memory::desc& prim = p.weightsPrim.get_desc();
  for(size_t i = 0; i < filterLayouts.size(); i++)
    if(filterLayouts[i]->user == user && filterLayouts[i]->prim == prim) return static_cast<int>(i);
  auto layout = std::make_unique<FilterLayout>();
  layout->user = user;
  layout->prim = prim;
  layout->direct = user == prim;
  if(!layout->direct) layout->reorder = dnnl::reorder(p.weightsUser, p.weightsPrim);
  filterLayouts.push_back(std::move(layout));
  return static_cast<int>(filterLayouts.size()) - 1;
}

PreparedConvolution& ConvolutionCache::prepare(const ConvolutionShape& shape, float alpha, float sumScale,
                                               int threads) {
  const cudnnTensorStruct& x = *shape.x;
  const cudnnFilterStruct& w = *shape.w;
  const cudnnConvolutionStruct& c = *shape.conv;
  const cudnnTensorStruct& y = *shape.y;
  // oneDNN plans a primitive's work for the thread count it was created with.
  const Key key = {x.dataType,
                   x.format,
                   x.n,
                   x.c,
                   x.h,
                   x.w,
                   w.dataType,
                   w.format,
                   w.k,
                   w.c,
                   w.h,
                   w.w,
                   y.dataType,
                   y.format,
                   y.n,
                   y.c,
                   y.h,
                   y.w,
                   c.padH,
                   c.padW,
                   c.strideH,
                   c.strideW,
                   c.dilationH,
                   c.dilationW,
                   floatKey(alpha),
                   floatKey(sumScale),
                   threads};
  // Both scales are built into the primitive, so a new alpha or sum scale needs an entry of its
  // own.
  auto it = prepared.find(key);
  if(it != prepared.end()) return *it->second;

  // Taken only on a miss; a prepared shape returns above without waiting.
  std::lock_guard<std::mutex> creationLock(primitiveCreationMutex());
  const dnnl::engine& engine = cpuEngine();
  auto p = std::make_unique<PreparedConvolution>();
  const memory::dims srcDims = {x.n, x.c, x.h, x.w};
  const memory::dims weightsDims = {w.k, w.c, w.h, w.w};
  const memory::dims dstDims = {y.n, y.c, y.h, y.w};
  const memory::desc srcPrimDesc(srcDims, DataType::f32, Tag::nhwc);
  // The filter layout is left to oneDNN, while input and output are fixed to NHWC. Float tensors
  // that the caller already keeps in NHWC can therefore be used in place.
  const memory::desc weightsAnyDesc(weightsDims, DataType::f32, Tag::any);
  const memory::desc dstPrimDesc(dstDims, DataType::f32, Tag::nhwc);
  // cuDNN counts an undilated filter as 1 and oneDNN as 0, hence the subtraction. The same padding
  // is passed for both sides.
  const dnnl::convolution_forward::desc desc(
      dnnl::prop_kind::forward_inference, dnnl::algorithm::convolution_direct, srcPrimDesc, weightsAnyDesc,
      dstPrimDesc, memory::dims{c.strideH, c.strideW}, memory::dims{c.dilationH - 1, c.dilationW - 1},
      memory::dims{c.padH, c.padW}, memory::dims{c.padH, c.padW});
  dnnl::primitive_attr attr;
  // The primitive allocates no working memory of its own; a run must supply it, which lets all
  // shapes share one buffer.
  attr.set_scratchpad_mode(dnnl::scratchpad_mode::user);
  // alpha * conv first, then the old output times beta added to it. Beta 0 runs the same primitive on an
  // output cleared first, so that a layer's plain and accumulating calls share one prepared shape.
  dnnl::post_ops ops;
  // With alpha 2 and a sum scale of 0.5, a convolution result of 3 over an old output of 4 gives 2
  // * 3 + 0.5 * 4 = 8. In the opposite order alpha would scale the old output too and give 10.
  if(alpha != 1.0f) ops.append_eltwise(1.0f, dnnl::algorithm::eltwise_linear, alpha, 0.0f);
  ops.append_sum(sumScale);
  attr.set_post_ops(ops);
  const dnnl::convolution_forward::primitive_desc pd(desc, attr, engine);
  p->conv = dnnl::convolution_forward(pd);

  p->srcHalf = x.dataType == CUDNN_DATA_HALF;
  p->dstHalf = y.dataType == CUDNN_DATA_HALF;
  p->weightsHalf = w.dataType == CUDNN_DATA_HALF;
  const memory::desc srcUserDesc(srcDims, DataType::f32, tensorTag(x.format));
  const memory::desc weightsUserDesc(weightsDims, DataType::f32, filterTag(w.format));
  const memory::desc dstUserDesc(dstDims, DataType::f32, tensorTag(y.format));
  p->srcReordered = srcUserDesc != pd.src_desc();
  p->dstReordered = dstUserDesc != pd.dst_desc();
  p->srcUser = memory(srcUserDesc, engine, DNNL_MEMORY_NONE);
  p->srcPrim = memory(pd.src_desc(), engine, DNNL_MEMORY_NONE);
  p->weightsUser = memory(weightsUserDesc, engine, DNNL_MEMORY_NONE);
  p->weightsPrim = memory(pd.weights_desc(), engine, DNNL_MEMORY_NONE);
  p->dstUser = memory(dstUserDesc, engine, DNNL_MEMORY_NONE);
  p->dstPrim = memory(pd.dst_desc(), engine, DNNL_MEMORY_NONE);
  p->scratchpad = memory(pd.scratchpad_desc(), engine, DNNL_MEMORY_NONE);
  // The cast comes first so that the whole product is computed in size_t.
  p->srcElements = static_cast<size_t>(x.n) * x.c * x.h * x.w;
  p->dstElements = static_cast<size_t>(y.n) * y.c * y.h * y.w;
  p->weightsElements = static_cast<size_t>(w.k) * w.c * w.h * w.w;
  p->srcPrimBytes = pd.src_desc().get_size();
  p->dstPrimBytes = pd.dst_desc().get_size();
  p->scratchpadBytes = pd.scratchpad_desc().get_size();
  if(p->srcReordered) p->srcReorder = dnnl::reorder(p->srcUser, p->srcPrim);
  if(p->dstReordered) {
    p->dstInReorder = dnnl::reorder(p->dstUser, p->dstPrim);
    p->dstOutReorder = dnnl::reorder(p->dstPrim, p->dstUser);
  }
  // Needs weightsUser and weightsPrim, which are set above.
  p->filterLayout = filterLayoutOf(*p);
  // The object stays at its heap address when the pointer moves into the map, so the reference
  // remains good.
  PreparedConvolution& result = *p;
  prepared.emplace(key, std::move(p));
  return result;
}

// Uses the same conditions as run, so that the later ensure calls find their buffers large enough.
// An allocation failure then shows before the caller's output is touched. Half data that needs no
// reorder is converted straight into the primitive's buffer and takes no second one.
void ConvolutionCache::growScratch(const PreparedConvolution& p) {
  if(p.srcHalf && p.srcReordered) srcConvert.ensure(p.srcElements * sizeof(float));
  if(p.srcHalf || p.srcReordered) srcScratch.ensure(p.srcPrimBytes);
  if(p.dstHalf && p.dstReordered) dstConvert.ensure(p.dstElements * sizeof(float));
  if(p.dstHalf || p.dstReordered) dstScratch.ensure(p.dstPrimBytes);
  convScratch.ensure(p.scratchpadBytes);
}

const void* ConvolutionCache::filterFor(PreparedConvolution& p, const void* w) {
  FilterLayout& layout = *filterLayouts[p.filterLayout];
  // Float weights already in the primitive's layout are used where they lie, without a copy that
  // could go stale.
  if(layout.direct && !p.weightsHalf) return w;
  // Read before the weights are copied, so a write in between leaves the entry with an older
  // generation and the next call copies again.
  const uint64_t generation = deviceWriteGeneration(w);
  const auto key = std::make_pair(w, p.filterLayout);
  auto it = filters.find(key);
  if(it == filters.end()) {
    // A full cache is emptied as a whole; filters still in use are reordered again on their next
    // call.
    if(filters.size() >= MAX_CACHED_FILTERS) filters.clear();
    it = filters.emplace(key, std::make_unique<ReorderedFilters>()).first;
  } else if(it->second->generation == generation && generation != 0) {
    return it->second->data.get();
  }
  // Reached by new entries and by stale ones, which reuse their buffer.
  ReorderedFilters& cached = *it->second;
  void* out = cached.data.ensure(layout.prim.get_size());
  std::vector<float> converted;
  const void* source = w;
  if(p.weightsHalf) {
    converted.resize(p.weightsElements);
    halfToFloat(static_cast<const uint16_t*>(w), converted.data(), converted.size());
    source = converted.data();
  }
  // Reached only for half weights, since direct float weights returned at the top.
  if(layout.direct) {
    std::memcpy(out, source, layout.prim.get_size());
  } else {
    memory user(layout.user, cpuEngine(), const_cast<void*>(source));
    memory prim(layout.prim, cpuEngine(), out);
    dnnl::stream stream(cpuEngine());
    layout.reorder.execute(stream, user, prim);
    stream.wait();
  }
  // Set last: if a step above throws, the entry keeps its old generation, or 0 when new, and is
  // not taken for current.
  cached.generation = generation;
  filterReorders++;
  return out;
}

// Builds the primitive for alpha 1 and sum scale 1, the one that run looks up for alpha 1 with
// beta 0 or 1. Errors are dropped because this is only a head start: run prepares again and
// reports them as a status.
void ConvolutionCache::prepareAhead(const ConvolutionShape& shape) {
  const int threadCount = threadsForWork(convolutionFlops(shape), slot);
  ScopedThreads threads(threadCount);
  try {
    growScratch(prepare(shape, 1.0f, 1.0f, threadCount));
  } catch(const dnnl::error&) {
  } catch(const std::bad_alloc&) {
  }
}

cudnnStatus_t ConvolutionCache::run(const ConvolutionShape& shape, float alpha, const void* x, const void* w,
                                    float beta, void* y) {
  const int threadCount = threadsForWork(convolutionFlops(shape), slot);
  ScopedThreads threads(threadCount);
  PreparedConvolution* pp;
  try {
    // Beta 0 adds a cleared output, so any scale would do; using 1 shares the primitive with beta
    // 1.
    pp = &prepare(shape, alpha, beta == 0.0f ? 1.0f : beta, threadCount);
    growScratch(*pp);
  } catch(const dnnl::error&) {
    // Nothing has been written to y at this point. Errors after preparation return other statuses
    // and may leave y partly written.
    return CUDNN_STATUS_NOT_SUPPORTED;
  } catch(const std::bad_alloc&) {
    return CUDNN_STATUS_INTERNAL_ERROR;
  }
  PreparedConvolution& p = *pp;
  try {
    dnnl::stream stream(cpuEngine());
    // The input, as a float tensor in the primitive's layout.
    if(!p.srcHalf && !p.srcReordered) {
      p.srcPrim.set_data_handle(const_cast<void*>(x));
    } else {
      void* prim = srcScratch.ensure(p.srcPrimBytes);
      if(p.srcHalf) {
        // A reorder needs separate source and target buffers, so half data in another layout goes
        // through srcConvert first.
        void* converted = p.srcReordered ? srcConvert.ensure(p.srcElements * sizeof(float)) : prim;
        halfToFloat(static_cast<const uint16_t*>(x), static_cast<float*>(converted), p.srcElements);
        p.srcUser.set_data_handle(converted);
      } else {
        p.srcUser.set_data_handle(const_cast<void*>(x));
      }
      p.srcPrim.set_data_handle(prim);
      if(p.srcReordered) {
        p.srcReorder.execute(stream, p.srcUser, p.srcPrim);
        stream.wait();
      }
    }
    p.weightsPrim.set_data_handle(const_cast<void*>(filterFor(p, w)));
    // The output likewise; it is cleared for beta 0, since the primitive always adds the old output.
    const bool dstStaged = p.dstHalf || p.dstReordered;
    void* dstPrim = dstStaged ? dstScratch.ensure(p.dstPrimBytes) : y;
    void* dstConverted =
        p.dstHalf && p.dstReordered ? dstConvert.ensure(p.dstElements * sizeof(float)) : nullptr;
    p.dstPrim.set_data_handle(dstPrim);
    // The old output is not read in this case, so NaN or uninitialised values in y cannot reach
    // the result.
    if(beta == 0.0f) {
      std::memset(dstPrim, 0, p.dstPrimBytes);
    } else if(dstStaged) {
      if(p.dstHalf) {
        // The old output takes the same route as the input: half to float first, then into the
        // primitive's layout.
        void* converted = p.dstReordered ? dstConverted : dstPrim;
        halfToFloat(static_cast<const uint16_t*>(y), static_cast<float*>(converted), p.dstElements);
        p.dstUser.set_data_handle(converted);
      } else {
        p.dstUser.set_data_handle(y);
      }
      if(p.dstReordered) {
        p.dstInReorder.execute(stream, p.dstUser, p.dstPrim);
        stream.wait();
      }
    }
    p.scratchpad.set_data_handle(convScratch.ensure(p.scratchpadBytes));
    p.conv.execute(stream, {{DNNL_ARG_SRC, p.srcPrim},
                            {DNNL_ARG_WEIGHTS, p.weightsPrim},
                            {DNNL_ARG_DST, p.dstPrim},
                            {DNNL_ARG_SCRATCHPAD, p.scratchpad}});
    stream.wait();
    // The way back runs in reverse: first the caller's layout, then half precision. Float output
    // is reordered straight into y, while half output passes through dstConvert when its layout
    // differs.
    if(dstStaged) {
      const void* result = dstPrim;
      if(p.dstReordered) {
        void* target = p.dstHalf ? dstConverted : y;
        p.dstUser.set_data_handle(target);
        p.dstOutReorder.execute(stream, p.dstPrim, p.dstUser);
        stream.wait();
        result = target;
      }
      if(p.dstHalf) floatToHalf(static_cast<const float*>(result), static_cast<uint16_t*>(y), p.dstElements);
    }
  } catch(const dnnl::error&) {
    return CUDNN_STATUS_EXECUTION_FAILED;
  } catch(const std::bad_alloc&) {
    return CUDNN_STATUS_INTERNAL_ERROR;
  }
  return CUDNN_STATUS_SUCCESS;
}

}  // namespace CpuLayer
