// The global pooling kernels and their host wrappers. One block serves whole channels, so a sum needs no
// atomics and no second pass: each thread sums a strided share of a channel's points, then the block
// halves its partial sums in shared memory.
#include <cuda_fp16.h>
#include <cuda_runtime.h>

#include "neuralnet/cudabackend/cudahelpers.h"
#include "neuralnet/cudabackend/cudalaunchshapes.h"

#if !defined(__CUDA_ARCH__) || __CUDA_ARCH__ >= 530
#define HALF_ARITH_AVAILABLE 1
#else
#define HALF_ARITH_AVAILABLE 0
#endif

namespace {

enum class PoolKind { SUM, SUM_AND_MAX, GPOOL, VALUE_HEAD };

__device__ __forceinline__ float toFloat(float x) { return x; }
__device__ __forceinline__ float toFloat(half x) { return __half2float(x); }
__device__ __forceinline__ void store(float* p, float x) { *p = x; }
__device__ __forceinline__ void store(half* p, float x) { *p = __float2half_rn(x); }

__host__ __device__ constexpr bool keepsMax(PoolKind kind) {
  return kind == PoolKind::SUM_AND_MAX || kind == PoolKind::GPOOL;
}

// The outputs of one channel from its sum and maximum; out points at feature 0 of channel c.
template <typename T>
__device__ __forceinline__ void writePooled(PoolKind kind, T* out, int cSize, float sum, float maxValue,
                                            float scaleSum, const float* maskSum, int n) {
  if(kind == PoolKind::SUM) {
    store(out, __fmul_rn(sum, scaleSum));
  } else if(kind == PoolKind::SUM_AND_MAX) {
    store(out, __fmul_rn(sum, scaleSum));
    store(out + cSize, maxValue);
  } else {
    float div = maskSum[n];
    float mean = __fdiv_rn(sum, div);
    float r = __fsub_rn(__fsqrt_rn(div), 14.0f);
    store(out, mean);
    store(out + cSize, __fmul_rn(__fmul_rn(mean, r), 0.1f));
    if(kind == PoolKind::GPOOL)
      store(out + 2 * cSize, maxValue);
    else
      store(out + 2 * cSize, __fmul_rn(mean, __fmaf_rn(__fmul_rn(r, r), 0.01f, -0.1f)));
  }
}

__host__ __device__ constexpr int featuresOf(PoolKind kind) {
  return kind == PoolKind::SUM ? 1 : kind == PoolKind::SUM_AND_MAX ? 2 : 3;
}

template <PoolKind KIND, typename T>
__global__ void poolNCHWKernel(const T* in, T* out, int cSize, int xySize, float scaleSum,
                               const float* maskSum, int maxOffset) {
#if !HALF_ARITH_AVAILABLE
  // Half pooling computes like the other half arithmetic kernels: not below compute capability 5.3.
  if(sizeof(T) == 2) return;
#endif
  extern __shared__ float poolShared[];
  float* sumPool = poolShared;
  float* maxPool = poolShared + maxOffset;
  int tx = threadIdx.x;
  int ty = threadIdx.y;
  int xThreads = blockDim.x;
  int c = blockIdx.y * blockDim.y + ty;
  int n = blockIdx.z;
  int slot = ty * xThreads + tx;

  if(c < cSize) {
    float sum = 0.0f;
    float maxValue = 0.0f;
    const T* plane = in + (n * cSize + c) * xySize;
    for(int i = tx; i < xySize; i += xThreads) {
      float x = toFloat(plane[i]);
      sum = __fadd_rn(sum, x);
      if(keepsMax(KIND)) maxValue = fmaxf(maxValue, x);
    }
    sumPool[slot] = sum;
    if(keepsMax(KIND)) maxPool[slot] = maxValue;
  }
  __syncthreads();
  for(int step = xThreads / 2; step > 0; step >>= 1) {
    if(tx < step && c < cSize) {
      sumPool[slot] = __fadd_rn(sumPool[slot], sumPool[slot + step]);
      if(keepsMax(KIND)) maxPool[slot] = fmaxf(maxPool[slot], maxPool[slot + step]);
    }
    __syncthreads();
  }
  if(tx == 0 && c < cSize) {
    T* o = out + n * featuresOf(KIND) * cSize + c;
    writePooled(KIND, o, cSize, sumPool[slot], keepsMax(KIND) ? maxPool[slot] : 0.0f, scaleSum, maskSum, n);
  }
}

template <PoolKind KIND, typename T>
__global__ void poolNHWCKernel(const T* in, T* out, int xySize, int cSize, float scaleSum,
                               const float* maskSum, int maxOffset) {
#if !HALF_ARITH_AVAILABLE
  // Half pooling computes like the other half arithmetic kernels: not below compute capability 5.3.
  if(sizeof(T) == 2) return;
#endif
  extern __shared__ float poolShared[];
  float* sumPool = poolShared;
  float* maxPool = poolShared + maxOffset;
  int tx = threadIdx.x;
  int ty = threadIdx.y;
  int xThreads = blockDim.x;
  int yThreads = blockDim.y;
  int c = blockIdx.x * xThreads + tx;
  int n = blockIdx.z;
  int slot = ty * xThreads + tx;

  sumPool[slot] = 0.0f;
  if(keepsMax(KIND)) maxPool[slot] = 0.0f;
  if(c < cSize) {
    float sum = 0.0f;
    float maxValue = 0.0f;
    for(int i = ty; i < xySize; i += yThreads) {
      float x = toFloat(in[(n * xySize + i) * cSize + c]);
      sum = __fadd_rn(sum, x);
      if(keepsMax(KIND)) maxValue = fmaxf(maxValue, x);
    }
    sumPool[slot] = sum;
    if(keepsMax(KIND)) maxPool[slot] = maxValue;
  }
  __syncthreads();
  for(int step = yThreads / 2; step > 0; step >>= 1) {
    if(ty < step) {
      int other = slot + step * xThreads;
      sumPool[slot] = __fadd_rn(sumPool[slot], sumPool[other]);
      if(keepsMax(KIND)) maxPool[slot] = fmaxf(maxPool[slot], maxPool[other]);
    }
    __syncthreads();
  }
  if(ty == 0 && c < cSize) {
    T* o = out + n * featuresOf(KIND) * cSize + c;
    writePooled(KIND, o, cSize, sumPool[slot], keepsMax(KIND) ? maxPool[slot] : 0.0f, scaleSum, maskSum, n);
  }
}

template <PoolKind KIND, typename T>
void poolNCHW(const char* name, const T* in, T* out, int nSize, int cSize, int xySize, float scaleSum,
              const float* maskSum) {
  LaunchShape s = CudaLaunchShapes::poolNCHW(name, nSize, cSize, xySize, keepsMax(KIND));
  int maxOffset = CudaLaunchShapes::poolMaxArrayOffset(s);
  poolNCHWKernel<KIND, T>
      <<<s.grid(), s.block(), s.sharedBytes>>>(in, out, cSize, xySize, scaleSum, maskSum, maxOffset);
}

template <PoolKind KIND, typename T>
void poolNHWC(const char* name, const T* in, T* out, int nSize, int xySize, int cSize, float scaleSum,
              const float* maskSum) {
  LaunchShape s = CudaLaunchShapes::poolNHWC(name, nSize, xySize, cSize, keepsMax(KIND));
  int maxOffset = CudaLaunchShapes::poolMaxArrayOffset(s);
  poolNHWCKernel<KIND, T>
      <<<s.grid(), s.block(), s.sharedBytes>>>(in, out, xySize, cSize, scaleSum, maskSum, maxOffset);
}

}  // namespace

void customCudaPoolRowsSumNCHW(const float* in, float* out, int nSize, int cSize, int xySize,
                               float scaleSum) {
  poolNCHW<PoolKind::SUM>("customCudaPoolRowsSumNCHW", in, out, nSize, cSize, xySize, scaleSum, nullptr);
}
void customCudaPoolRowsSumNHWC(const float* in, float* out, int nSize, int xySize, int cSize,
                               float scaleSum) {
  poolNHWC<PoolKind::SUM>("customCudaPoolRowsSumNHWC", in, out, nSize, xySize, cSize, scaleSum, nullptr);
}
void customCudaPoolRowsSumAndMaxPositiveNCHW(const float* in, float* out, int nSize, int cSize, int xySize,
                                             float scaleSum) {
  poolNCHW<PoolKind::SUM_AND_MAX>("customCudaPoolRowsSumAndMaxPositiveNCHW", in, out, nSize, cSize, xySize,
                                  scaleSum, nullptr);
}
void customCudaPoolRowsSumAndMaxPositiveNCHW(const half* in, half* out, int nSize, int cSize, int xySize,
                                             float scaleSum) {
  poolNCHW<PoolKind::SUM_AND_MAX>("customCudaPoolRowsSumAndMaxPositiveNCHW", in, out, nSize, cSize, xySize,
                                  scaleSum, nullptr);
}
void customCudaPoolRowsSumAndMaxPositiveNHWC(const float* in, float* out, int nSize, int xySize, int cSize,
                                             float scaleSum) {
  poolNHWC<PoolKind::SUM_AND_MAX>("customCudaPoolRowsSumAndMaxPositiveNHWC", in, out, nSize, xySize, cSize,
                                  scaleSum, nullptr);
}
void customCudaPoolRowsSumAndMaxPositiveNHWC(const half* in, half* out, int nSize, int xySize, int cSize,
                                             float scaleSum) {
  poolNHWC<PoolKind::SUM_AND_MAX>("customCudaPoolRowsSumAndMaxPositiveNHWC", in, out, nSize, xySize, cSize,
                                  scaleSum, nullptr);
}
void customCudaPoolRowsGPoolNCHW(const float* in, float* out, int nSize, int cSize, int xySize,
                                 const float* maskSum) {
  poolNCHW<PoolKind::GPOOL>("customCudaPoolRowsGPoolNCHW", in, out, nSize, cSize, xySize, 1.0f, maskSum);
}
void customCudaPoolRowsGPoolNCHW(const half* in, half* out, int nSize, int cSize, int xySize,
                                 const float* maskSum) {
  poolNCHW<PoolKind::GPOOL>("customCudaPoolRowsGPoolNCHW", in, out, nSize, cSize, xySize, 1.0f, maskSum);
}
void customCudaPoolRowsGPoolNHWC(const float* in, float* out, int nSize, int xySize, int cSize,
                                 const float* maskSum) {
  poolNHWC<PoolKind::GPOOL>("customCudaPoolRowsGPoolNHWC", in, out, nSize, xySize, cSize, 1.0f, maskSum);
}
void customCudaPoolRowsGPoolNHWC(const half* in, half* out, int nSize, int xySize, int cSize,
                                 const float* maskSum) {
  poolNHWC<PoolKind::GPOOL>("customCudaPoolRowsGPoolNHWC", in, out, nSize, xySize, cSize, 1.0f, maskSum);
}
void customCudaValueHeadPoolNCHW(const float* in, float* out, int nSize, int cSize, int xySize,
                                 const float* maskSum) {
  poolNCHW<PoolKind::VALUE_HEAD>("customCudaValueHeadPoolNCHW", in, out, nSize, cSize, xySize, 1.0f, maskSum);
}
void customCudaValueHeadPoolNHWC(const float* in, float* out, int nSize, int xySize, int cSize,
                                 const float* maskSum) {
  poolNHWC<PoolKind::VALUE_HEAD>("customCudaValueHeadPoolNHWC", in, out, nSize, xySize, cSize, 1.0f, maskSum);
}
