#include "neuralnet/cudabackend/cpulayer/convolutioncache.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <oneapi/dnnl/dnnl.hpp>
#include <vector>

#include "neuralnet/cudabackend/cpulayer/dnnlengine.h"

using dnnl::memory;
using Tag = dnnl::memory::format_tag;
using DataType = dnnl::memory::data_type;

namespace CpuLayer {

namespace {

DataType dnnlType(cudnnDataType_t t) { return t == CUDNN_DATA_HALF ? DataType::f16 : DataType::f32; }
Tag tensorTag(cudnnTensorFormat_t f) { return f == CUDNN_TENSOR_NHWC ? Tag::nhwc : Tag::nchw; }
Tag filterTag(cudnnTensorFormat_t f) { return f == CUDNN_TENSOR_NHWC ? Tag::ohwi : Tag::oihw; }

int64_t floatKey(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof(bits));
  return bits;
}

constexpr size_t BUFFER_ALIGNMENT = 64;

}  // namespace

// The weights of one filter in the primitive's layout, with a copy of the caller's weights they were made
// from. The caller may change its weights at any time (they are device memory it owns), so each call
// compares them with the copy and reorders again only when they differ: comparing costs a fraction of
// a reorder and needs no thread team.
struct ReorderedWeights {
  std::vector<unsigned char> source;
  AlignedBuffer reordered;
};

struct PreparedConvolution {
  // Filters in use by this shape, by the caller's pointer; bounded so that callers that keep allocating new
  // weights do not make it grow without end.
  static constexpr size_t MAX_CACHED_FILTERS = 256;
  std::map<const void*, std::unique_ptr<ReorderedWeights>> weights;
  size_t userWeightsBytes = 0;

  dnnl::convolution_forward conv;
  memory srcUser, srcPrim, weightsUser, weightsPrim, dstUser, dstPrim, scratchpad;
  dnnl::reorder srcReorder, weightsReorder, dstInReorder, dstOutReorder;
  bool srcDirect = false, weightsDirect = false, dstDirect = false, readsDst = false;
  size_t srcBytes = 0, weightsBytes = 0, dstBytes = 0, scratchpadBytes = 0;
};

AlignedBuffer::~AlignedBuffer() {
  if(data != nullptr) ::operator delete(data, std::align_val_t(BUFFER_ALIGNMENT));
}

void* AlignedBuffer::ensure(size_t bytes) {
  if(bytes <= size && data != nullptr) return data;
  if(data != nullptr) ::operator delete(data, std::align_val_t(BUFFER_ALIGNMENT));
  data = nullptr;
  size = 0;
  data = ::operator new(bytes == 0 ? 1 : bytes, std::align_val_t(BUFFER_ALIGNMENT));
  size = bytes;
  return data;
}

ConvolutionCache::ConvolutionCache() = default;
ConvolutionCache::~ConvolutionCache() = default;

PreparedConvolution& ConvolutionCache::prepare(const ConvolutionShape& shape, float alpha, float beta,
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
                   w.format,
                   w.h,
                   w.w,
                   y.format,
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
                   floatKey(beta),
                   w.k,
                   w.c,
                   y.n,
                   threads};
  auto it = prepared.find(key);
  if(it != prepared.end()) return *it->second;

  std::lock_guard<std::mutex> creationLock(primitiveCreationMutex());
  const dnnl::engine& engine = cpuEngine();
  auto p = std::make_unique<PreparedConvolution>();
  const memory::dims srcDims = {x.n, x.c, x.h, x.w};
  const memory::dims weightsDims = {w.k, w.c, w.h, w.w};
  const memory::dims dstDims = {y.n, y.c, y.h, y.w};
  const memory::desc srcPrimDesc(srcDims, DataType::f32, Tag::nhwc);
  const memory::desc weightsAnyDesc(weightsDims, DataType::f32, Tag::any);
  const memory::desc dstPrimDesc(dstDims, DataType::f32, Tag::nhwc);
  const dnnl::convolution_forward::desc desc(
      dnnl::prop_kind::forward_inference, dnnl::algorithm::convolution_direct, srcPrimDesc, weightsAnyDesc,
      dstPrimDesc, memory::dims{c.strideH, c.strideW}, memory::dims{c.dilationH - 1, c.dilationW - 1},
      memory::dims{c.padH, c.padW}, memory::dims{c.padH, c.padW});
  dnnl::primitive_attr attr;
  attr.set_scratchpad_mode(dnnl::scratchpad_mode::user);
  // alpha * conv first, then the old output times beta added to it.
  dnnl::post_ops ops;
  if(alpha != 1.0f) ops.append_eltwise(1.0f, dnnl::algorithm::eltwise_linear, alpha, 0.0f);
  p->readsDst = beta != 0.0f;
  if(p->readsDst) ops.append_sum(beta);
  attr.set_post_ops(ops);
  const dnnl::convolution_forward::primitive_desc pd(desc, attr, engine);
  p->conv = dnnl::convolution_forward(pd);

  const memory::desc srcUserDesc(srcDims, dnnlType(x.dataType), tensorTag(x.format));
  const memory::desc weightsUserDesc(weightsDims, dnnlType(w.dataType), filterTag(w.format));
  const memory::desc dstUserDesc(dstDims, dnnlType(y.dataType), tensorTag(y.format));
  p->srcDirect = srcUserDesc == pd.src_desc();
  p->weightsDirect = weightsUserDesc == pd.weights_desc();
  p->dstDirect = dstUserDesc == pd.dst_desc();

  p->srcUser = memory(srcUserDesc, engine, DNNL_MEMORY_NONE);
  p->srcPrim = memory(pd.src_desc(), engine, DNNL_MEMORY_NONE);
  p->weightsUser = memory(weightsUserDesc, engine, DNNL_MEMORY_NONE);
  p->weightsPrim = memory(pd.weights_desc(), engine, DNNL_MEMORY_NONE);
  p->dstUser = memory(dstUserDesc, engine, DNNL_MEMORY_NONE);
  p->dstPrim = memory(pd.dst_desc(), engine, DNNL_MEMORY_NONE);
  p->scratchpad = memory(pd.scratchpad_desc(), engine, DNNL_MEMORY_NONE);
  p->srcBytes = pd.src_desc().get_size();
  p->weightsBytes = pd.weights_desc().get_size();
  p->userWeightsBytes = weightsUserDesc.get_size();
  p->dstBytes = pd.dst_desc().get_size();
  p->scratchpadBytes = pd.scratchpad_desc().get_size();
  if(!p->srcDirect) p->srcReorder = dnnl::reorder(p->srcUser, p->srcPrim);
  if(!p->weightsDirect) p->weightsReorder = dnnl::reorder(p->weightsUser, p->weightsPrim);
  if(!p->dstDirect) {
    if(p->readsDst) p->dstInReorder = dnnl::reorder(p->dstUser, p->dstPrim);
    p->dstOutReorder = dnnl::reorder(p->dstPrim, p->dstUser);
  }
  PreparedConvolution& result = *p;
  prepared.emplace(key, std::move(p));
  return result;
}

cudnnStatus_t ConvolutionCache::run(const ConvolutionShape& shape, float alpha, const void* x, const void* w,
                                    float beta, void* y) {
  const double flops =
      2.0 * shape.y->n * shape.y->c * shape.y->h * shape.y->w * shape.w->c * shape.w->h * shape.w->w;
  const int threadCount = threadsForWork(flops);
  ScopedThreads threads(threadCount);
  PreparedConvolution* pp;
  try {
    pp = &prepare(shape, alpha, beta, threadCount);
  } catch(const dnnl::error&) {
    return CUDNN_STATUS_NOT_SUPPORTED;
  } catch(const std::bad_alloc&) {
    return CUDNN_STATUS_INTERNAL_ERROR;
  }
  PreparedConvolution& p = *pp;
  try {
    dnnl::stream stream(cpuEngine());
    if(p.srcDirect) {
      p.srcPrim.set_data_handle(const_cast<void*>(x));
    } else {
      p.srcUser.set_data_handle(const_cast<void*>(x));
      p.srcPrim.set_data_handle(srcScratch.ensure(p.srcBytes));
      p.srcReorder.execute(stream, p.srcUser, p.srcPrim);
    }
    if(p.weightsDirect) {
      p.weightsPrim.set_data_handle(const_cast<void*>(w));
    } else {
      auto it = p.weights.find(w);
      if(it == p.weights.end()) {
        if(p.weights.size() >= PreparedConvolution::MAX_CACHED_FILTERS) p.weights.clear();
        it = p.weights.emplace(w, std::make_unique<ReorderedWeights>()).first;
      }
      ReorderedWeights& cached = *it->second;
      void* reordered = cached.reordered.ensure(p.weightsBytes);
      if(cached.source.size() != p.userWeightsBytes ||
         std::memcmp(cached.source.data(), w, p.userWeightsBytes) != 0) {
        p.weightsUser.set_data_handle(const_cast<void*>(w));
        p.weightsPrim.set_data_handle(reordered);
        p.weightsReorder.execute(stream, p.weightsUser, p.weightsPrim);
        const unsigned char* bytes = static_cast<const unsigned char*>(w);
        cached.source.assign(bytes, bytes + p.userWeightsBytes);
      }
      p.weightsPrim.set_data_handle(reordered);
    }
    if(p.dstDirect) {
      p.dstPrim.set_data_handle(y);
    } else {
      p.dstUser.set_data_handle(y);
      p.dstPrim.set_data_handle(dstScratch.ensure(p.dstBytes));
      if(p.readsDst) p.dstInReorder.execute(stream, p.dstUser, p.dstPrim);
    }
    p.scratchpad.set_data_handle(convScratch.ensure(p.scratchpadBytes));
    p.conv.execute(stream, {{DNNL_ARG_SRC, p.srcPrim},
                            {DNNL_ARG_WEIGHTS, p.weightsPrim},
                            {DNNL_ARG_DST, p.dstPrim},
                            {DNNL_ARG_SCRATCHPAD, p.scratchpad}});
    if(!p.dstDirect) p.dstOutReorder.execute(stream, p.dstPrim, p.dstUser);
    stream.wait();
  } catch(const dnnl::error&) {
    return CUDNN_STATUS_EXECUTION_FAILED;
  } catch(const std::bad_alloc&) {
    return CUDNN_STATUS_INTERNAL_ERROR;
  }
  return CUDNN_STATUS_SUCCESS;
}

}  // namespace CpuLayer
