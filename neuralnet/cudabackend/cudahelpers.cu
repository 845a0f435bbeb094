// The layout, conversion, bias and scale kernels and their host wrappers.
#include <cuda_fp16.h>
#include <cuda_runtime.h>

#include "neuralnet/cudabackend/cudahelpers.h"
#include "neuralnet/cudabackend/cudalaunchshapes.h"

// Half arithmetic needs compute capability 5.3; below it the half kernels that compute have empty bodies
// (the backend refuses half precision there), while the ones that only move data work everywhere.
#if !defined(__CUDA_ARCH__) || __CUDA_ARCH__ >= 530
#define HALF_ARITH_AVAILABLE 1
#else
#define HALF_ARITH_AVAILABLE 0
#endif

// Conversions -------------------------------------------------------------------------------------------

__global__ void copyToHalfKernel(const float* in, half* out, int n) {
  int idx = blockIdx.x * blockDim.x + threadIdx.x;
  if(idx < n) out[idx] = __float2half_rn(in[idx]);
}
__global__ void copyFromHalfKernel(const half* in, float* out, int n) {
  int idx = blockIdx.x * blockDim.x + threadIdx.x;
  if(idx < n) out[idx] = __half2float(in[idx]);
}

void customCudaCopyToHalf(const float* in, half* out, int n) {
  LaunchShape s = CudaLaunchShapes::copyHalf(n);
  copyToHalfKernel<<<s.grid(), s.block()>>>(in, out, n);
}
void customCudaCopyFromHalf(const half* in, float* out, int n) {
  LaunchShape s = CudaLaunchShapes::copyHalf(n);
  copyFromHalfKernel<<<s.grid(), s.block()>>>(in, out, n);
}

// Concatenation ------------------------------------------------------------------------------------------

template <typename T>
__global__ void channelConcatKernel(const T* inA, const T* inB, T* out, int chwA, int chwB, int blocksA,
                                    int nSize) {
  int rowLen = chwA + chwB;
  if((int)blockIdx.x < blocksA) {
    int i = blockIdx.x * blockDim.x + threadIdx.x;
    if(i < chwA) {
      for(int n = 0; n < nSize; n++)
        out[n * rowLen + i] = inA[n * chwA + i];
    }
  } else {
    int i = (blockIdx.x - blocksA) * blockDim.x + threadIdx.x;
    if(i < chwB) {
      for(int n = 0; n < nSize; n++)
        out[n * rowLen + chwA + i] = inB[n * chwB + i];
    }
  }
}

template <typename T>
static void channelConcat(const T* inA, const T* inB, T* out, int chwA, int chwB, int nSize) {
  LaunchShape s = CudaLaunchShapes::channelConcat(chwA, chwB);
  int blocksA = (chwA + 511) / 512;
  channelConcatKernel<<<s.grid(), s.block()>>>(inA, inB, out, chwA, chwB, blocksA, nSize);
}
void customCudaChannelConcat(const float* inA, const float* inB, float* out, int chwA, int chwB, int nSize) {
  channelConcat(inA, inB, out, chwA, chwB, nSize);
}
void customCudaChannelConcat(const half* inA, const half* inB, half* out, int chwA, int chwB, int nSize) {
  channelConcat(inA, inB, out, chwA, chwB, nSize);
}

// Mask extraction ----------------------------------------------------------------------------------------

template <typename T>
__global__ void extractChannel0KernelNCHW(const T* in, T* out, int nSize, int cSize, int xySize) {
  int i = blockIdx.x * blockDim.x + threadIdx.x;
  int n = blockIdx.y * blockDim.y + threadIdx.y;
  if(i < xySize && n < nSize) out[n * xySize + i] = in[n * cSize * xySize + i];
}
template <typename T>
__global__ void extractChannel0KernelNHWC(const T* in, T* out, int count, int cSize) {
  int j = blockIdx.x * blockDim.x + threadIdx.x;
  if(j < count) out[j] = in[j * cSize];
}

void customCudaChannel0ExtractNCHW(const float* in, float* out, int nSize, int cSize, int xySize) {
  LaunchShape s = CudaLaunchShapes::channel0ExtractNCHW(nSize, xySize);
  extractChannel0KernelNCHW<<<s.grid(), s.block()>>>(in, out, nSize, cSize, xySize);
}
void customCudaChannel0ExtractNCHW(const half* in, half* out, int nSize, int cSize, int xySize) {
  LaunchShape s = CudaLaunchShapes::channel0ExtractNCHW(nSize, xySize);
  extractChannel0KernelNCHW<<<s.grid(), s.block()>>>(in, out, nSize, cSize, xySize);
}
void customCudaChannel0ExtractNHWC(const float* in, float* out, int nSize, int xySize, int cSize) {
  LaunchShape s = CudaLaunchShapes::channel0ExtractNHWC(nSize, xySize);
  extractChannel0KernelNHWC<<<s.grid(), s.block()>>>(in, out, nSize * xySize, cSize);
}
void customCudaChannel0ExtractNHWC(const half* in, half* out, int nSize, int xySize, int cSize) {
  LaunchShape s = CudaLaunchShapes::channel0ExtractNHWC(nSize, xySize);
  extractChannel0KernelNHWC<<<s.grid(), s.block()>>>(in, out, nSize * xySize, cSize);
}

// Mirror -------------------------------------------------------------------------------------------------

template <typename T>
__global__ void mirrorKernel(const T* in, T* out, int mSize, int subSize) {
  int s = blockIdx.x * blockDim.x + threadIdx.x;
  int m = blockIdx.y * blockDim.y + threadIdx.y;
  int b = blockIdx.z;
  if(s < subSize && m < mSize)
    out[(b * mSize + (mSize - 1 - m)) * subSize + s] = in[(b * mSize + m) * subSize + s];
}

void customCudaMirror(const float* in, float* out, int batchSize, int mSize, int subSize) {
  LaunchShape s = CudaLaunchShapes::mirror(batchSize, mSize, subSize);
  mirrorKernel<<<s.grid(), s.block()>>>(in, out, mSize, subSize);
}
void customCudaMirror(const half* in, half* out, int batchSize, int mSize, int subSize) {
  LaunchShape s = CudaLaunchShapes::mirror(batchSize, mSize, subSize);
  mirrorKernel<<<s.grid(), s.block()>>>(in, out, mSize, subSize);
}

// Transposes ---------------------------------------------------------------------------------------------

// Rows one element longer than the tile, so that reading a tile column does not hit one bank repeatedly.
constexpr int TILE = CudaLaunchShapes::TRANSPOSE_TILE;
constexpr int TILE_STRIDE = TILE + 1;

template <typename T>
__device__ void nchwTransposeBody(T* tile, const T* in, T* out, int xSize, int ySize) {
  int tx = threadIdx.x;
  int ty = threadIdx.y;
  int bx = blockIdx.x * TILE;
  int by = blockIdx.y * TILE;
  int xySize = xSize * ySize;
  const T* plane = in + blockIdx.z * xySize;
  T* outPlane = out + blockIdx.z * xySize;
  for(int j = 0; j < TILE; j += blockDim.y) {
    int y = by + ty + j;
    int x = bx + tx;
    if(y < ySize && x < xSize) tile[(ty + j) * TILE_STRIDE + tx] = plane[y * xSize + x];
  }
  __syncthreads();
  for(int j = 0; j < TILE; j += blockDim.y) {
    int x = bx + ty + j;
    int y = by + tx;
    if(x < xSize && y < ySize) outPlane[x * ySize + y] = tile[tx * TILE_STRIDE + ty + j];
  }
}
__global__ void nchwTransposeKernel(const float* in, float* out, int xSize, int ySize) {
  __shared__ float tile[TILE * TILE_STRIDE];
  nchwTransposeBody(tile, in, out, xSize, ySize);
}
__global__ void nchwTransposeHalfKernel(const half* in, half* out, int xSize, int ySize) {
  __shared__ half tile[TILE * TILE_STRIDE];
  nchwTransposeBody(tile, in, out, xSize, ySize);
}

void customCudaNCHWTranspose(const float* in, float* out, int xSize, int ySize, int ncSize) {
  LaunchShape s = CudaLaunchShapes::nchwTranspose(xSize, ySize, ncSize, sizeof(float));
  nchwTransposeKernel<<<s.grid(), s.block()>>>(in, out, xSize, ySize);
}
void customCudaNCHWTranspose(const half* in, half* out, int xSize, int ySize, int ncSize) {
  LaunchShape s = CudaLaunchShapes::nchwTranspose(xSize, ySize, ncSize, sizeof(half));
  nchwTransposeHalfKernel<<<s.grid(), s.block()>>>(in, out, xSize, ySize);
}

template <typename T>
__device__ void nhwcTransposeBody(T* tile, const T* in, T* out, int xSize, int ySize, int cSize) {
  int tileSide = blockDim.x;
  int rowStep = blockDim.y;
  int tx = threadIdx.x;
  int ty = threadIdx.y;
  int c = threadIdx.z;
  int bx = blockIdx.x * tileSide;
  int by = blockIdx.y * tileSide;
  int base = blockIdx.z * xSize * ySize * cSize;
  for(int j = 0; j < tileSide; j += rowStep) {
    int y = by + ty + j;
    int x = bx + tx;
    if(y < ySize && x < xSize)
      tile[((ty + j) * (tileSide + 1) + tx) * cSize + c] = in[base + (y * xSize + x) * cSize + c];
  }
  __syncthreads();
  for(int j = 0; j < tileSide; j += rowStep) {
    int outRow = bx + ty + j;
    int outCol = by + tx;
    if(outRow < xSize && outCol < ySize)
      out[base + (outRow * ySize + outCol) * cSize + c] = tile[(tx * (tileSide + 1) + ty + j) * cSize + c];
  }
}
__global__ void nhwcTransposeKernel(const float* in, float* out, int xSize, int ySize, int cSize) {
  extern __shared__ float nhwcTileFloat[];
  nhwcTransposeBody(nhwcTileFloat, in, out, xSize, ySize, cSize);
}
__global__ void nhwcTransposeHalfKernel(const half* in, half* out, int xSize, int ySize, int cSize) {
  extern __shared__ unsigned char nhwcTileBytes[];
  nhwcTransposeBody(reinterpret_cast<half*>(nhwcTileBytes), in, out, xSize, ySize, cSize);
}

void customCudaNHWCTranspose(const float* in, float* out, int xSize, int ySize, int cSize, int nSize) {
  LaunchShape s = CudaLaunchShapes::nhwcTranspose(xSize, ySize, cSize, nSize, sizeof(float));
  nhwcTransposeKernel<<<s.grid(), s.block(), s.sharedBytes>>>(in, out, xSize, ySize, cSize);
}
void customCudaNHWCTranspose(const half* in, half* out, int xSize, int ySize, int cSize, int nSize) {
  LaunchShape s = CudaLaunchShapes::nhwcTranspose(xSize, ySize, cSize, nSize, sizeof(half));
  nhwcTransposeHalfKernel<<<s.grid(), s.block(), s.sharedBytes>>>(in, out, xSize, ySize, cSize);
}

// Bias additions -----------------------------------------------------------------------------------------

__global__ void addCBiasInplaceNCKernel(float* buf, const float* biases, int nSize, int cSize) {
  int c = blockIdx.x * blockDim.x + threadIdx.x;
  int n = blockIdx.y * blockDim.y + threadIdx.y;
  if(c < cSize && n < nSize) buf[n * cSize + c] = __fadd_rn(buf[n * cSize + c], biases[c]);
}
__global__ void addCBiasInplaceNCHalfKernel(half* buf, const half* biases, int nSize, int cSize) {
#if HALF_ARITH_AVAILABLE
  int c = blockIdx.x * blockDim.x + threadIdx.x;
  int n = blockIdx.y * blockDim.y + threadIdx.y;
  if(c < cSize && n < nSize) buf[n * cSize + c] = __hadd(buf[n * cSize + c], biases[c]);
#endif
}
void customCudaAddCBiasInplaceNC(float* buf, const float* biases, int nSize, int cSize) {
  LaunchShape s = CudaLaunchShapes::addCBiasInplaceNC(nSize, cSize);
  addCBiasInplaceNCKernel<<<s.grid(), s.block()>>>(buf, biases, nSize, cSize);
}
void customCudaAddCBiasInplaceNC(half* buf, const half* biases, int nSize, int cSize) {
  LaunchShape s = CudaLaunchShapes::addCBiasInplaceNC(nSize, cSize);
  addCBiasInplaceNCHalfKernel<<<s.grid(), s.block()>>>(buf, biases, nSize, cSize);
}

__global__ void addNCBiasInplaceNCHWKernel(float* buf, const float* biases, int cSize, int xySize) {
  int i = blockIdx.x * blockDim.x + threadIdx.x;
  int c = blockIdx.y * blockDim.y + threadIdx.y;
  int n = blockIdx.z;
  if(i < xySize && c < cSize) {
    int idx = (n * cSize + c) * xySize + i;
    buf[idx] = __fadd_rn(buf[idx], biases[n * cSize + c]);
  }
}
__global__ void addNCBiasInplaceNCHWHalfKernel(half* buf, const half* biases, int cSize, int xySize) {
#if HALF_ARITH_AVAILABLE
  int i = blockIdx.x * blockDim.x + threadIdx.x;
  int c = blockIdx.y * blockDim.y + threadIdx.y;
  int n = blockIdx.z;
  if(i < xySize && c < cSize) {
    int idx = (n * cSize + c) * xySize + i;
    buf[idx] = __hadd(buf[idx], biases[n * cSize + c]);
  }
#endif
}
void customCudaAddNCBiasInplaceNCHW(float* buf, const float* biases, int nSize, int cSize, int xySize) {
  LaunchShape s = CudaLaunchShapes::addNCBiasInplaceNCHW(nSize, cSize, xySize);
  addNCBiasInplaceNCHWKernel<<<s.grid(), s.block()>>>(buf, biases, cSize, xySize);
}
void customCudaAddNCBiasInplaceNCHW(half* buf, const half* biases, int nSize, int cSize, int xySize) {
  LaunchShape s = CudaLaunchShapes::addNCBiasInplaceNCHW(nSize, cSize, xySize);
  addNCBiasInplaceNCHWHalfKernel<<<s.grid(), s.block()>>>(buf, biases, cSize, xySize);
}

__global__ void addNCBiasInplaceNHWCKernel(float* buf, const float* biases, int xySize, int cSize) {
  int c = blockIdx.x * blockDim.x + threadIdx.x;
  int i = blockIdx.y * blockDim.y + threadIdx.y;
  int n = blockIdx.z;
  if(c < cSize && i < xySize) {
    int idx = (n * xySize + i) * cSize + c;
    buf[idx] = __fadd_rn(buf[idx], biases[n * cSize + c]);
  }
}
__global__ void addNCBiasInplaceNHWCHalfKernel(half* buf, const half* biases, int xySize, int cSize) {
#if HALF_ARITH_AVAILABLE
  int c = blockIdx.x * blockDim.x + threadIdx.x;
  int i = blockIdx.y * blockDim.y + threadIdx.y;
  int n = blockIdx.z;
  if(c < cSize && i < xySize) {
    int idx = (n * xySize + i) * cSize + c;
    buf[idx] = __hadd(buf[idx], biases[n * cSize + c]);
  }
#endif
}
void customCudaAddNCBiasInplaceNHWC(float* buf, const float* biases, int nSize, int xySize, int cSize) {
  LaunchShape s = CudaLaunchShapes::addNCBiasInplaceNHWC(nSize, xySize, cSize);
  addNCBiasInplaceNHWCKernel<<<s.grid(), s.block()>>>(buf, biases, xySize, cSize);
}
void customCudaAddNCBiasInplaceNHWC(half* buf, const half* biases, int nSize, int xySize, int cSize) {
  LaunchShape s = CudaLaunchShapes::addNCBiasInplaceNHWC(nSize, xySize, cSize);
  addNCBiasInplaceNHWCHalfKernel<<<s.grid(), s.block()>>>(buf, biases, xySize, cSize);
}

// Scale and bias -----------------------------------------------------------------------------------------

// One thread per element; the NCHW kernels walk points along x and channels along y, the NHWC kernels
// channels along x and points along y. Float kernels apply the ReLU before the mask, half kernels after;
// for masks of 0 and 1 both orders agree.
__device__ __forceinline__ float scaleBiasValue(float in, float scale, float bias, float mask, bool relu,
                                                bool useMask) {
  float v = __fmaf_rn(in, scale, bias);
  if(relu) v = v > 0.0f ? v : 0.0f;
  if(useMask) v = __fmul_rn(v, mask);
  return v;
}
__device__ __forceinline__ half scaleBiasValue(half in, half scale, half bias, half mask, bool relu,
                                               bool useMask) {
#if HALF_ARITH_AVAILABLE
  half v = __hfma(in, scale, bias);
  if(useMask) v = __hmul(v, mask);
  const half zero = __float2half_rn(0.0f);
  if(relu && !__hgt(v, zero)) v = zero;
  return v;
#else
  return in;
#endif
}

template <typename T, bool RELU, bool MASK>
__global__ void applyCScaleBiasNCHWKernel(const T* in, T* out, const T* scale, const T* biases, const T* mask,
                                          int cSize, int xySize) {
  int i = blockIdx.x * blockDim.x + threadIdx.x;
  int c = blockIdx.y * blockDim.y + threadIdx.y;
  int n = blockIdx.z;
  if(i < xySize && c < cSize) {
    int idx = (n * cSize + c) * xySize + i;
    out[idx] = scaleBiasValue(in[idx], scale[c], biases[c], MASK ? mask[n * xySize + i] : T(), RELU, MASK);
  }
}
template <typename T, bool RELU, bool MASK>
__global__ void applyCScaleBiasNHWCKernel(const T* in, T* out, const T* scale, const T* biases, const T* mask,
                                          int xySize, int cSize) {
  int c = blockIdx.x * blockDim.x + threadIdx.x;
  int i = blockIdx.y * blockDim.y + threadIdx.y;
  int n = blockIdx.z;
  if(c < cSize && i < xySize) {
    int idx = (n * xySize + i) * cSize + c;
    out[idx] = scaleBiasValue(in[idx], scale[c], biases[c], MASK ? mask[n * xySize + i] : T(), RELU, MASK);
  }
}

template <typename T>
static void applyCScaleBiasNCHW(const T* in, T* out, const T* scale, const T* biases, const T* mask,
                                int nSize, int cSize, int xySize, bool applyRelu) {
  LaunchShape s = CudaLaunchShapes::applyCScaleBiasNCHW(nSize, cSize, xySize);
  dim3 grid = s.grid(), block = s.block();
  if(mask == nullptr) {
    if(applyRelu)
      applyCScaleBiasNCHWKernel<T, true, false><<<grid, block>>>(in, out, scale, biases, mask, cSize, xySize);
    else
      applyCScaleBiasNCHWKernel<T, false, false>
          <<<grid, block>>>(in, out, scale, biases, mask, cSize, xySize);
  } else {
    if(applyRelu)
      applyCScaleBiasNCHWKernel<T, true, true><<<grid, block>>>(in, out, scale, biases, mask, cSize, xySize);
    else
      applyCScaleBiasNCHWKernel<T, false, true><<<grid, block>>>(in, out, scale, biases, mask, cSize, xySize);
  }
}
template <typename T>
static void applyCScaleBiasNHWC(const T* in, T* out, const T* scale, const T* biases, const T* mask,
                                int nSize, int xySize, int cSize, bool applyRelu) {
  LaunchShape s = CudaLaunchShapes::applyCScaleBiasNHWC(nSize, xySize, cSize);
  dim3 grid = s.grid(), block = s.block();
  if(mask == nullptr) {
    if(applyRelu)
      applyCScaleBiasNHWCKernel<T, true, false><<<grid, block>>>(in, out, scale, biases, mask, xySize, cSize);
    else
      applyCScaleBiasNHWCKernel<T, false, false>
          <<<grid, block>>>(in, out, scale, biases, mask, xySize, cSize);
  } else {
    if(applyRelu)
      applyCScaleBiasNHWCKernel<T, true, true><<<grid, block>>>(in, out, scale, biases, mask, xySize, cSize);
    else
      applyCScaleBiasNHWCKernel<T, false, true><<<grid, block>>>(in, out, scale, biases, mask, xySize, cSize);
  }
}

void customCudaApplyCScaleBiasNCHW(const float* in, float* out, const float* scale, const float* biases,
                                   const float* mask, int nSize, int cSize, int xySize, bool applyRelu) {
  applyCScaleBiasNCHW(in, out, scale, biases, mask, nSize, cSize, xySize, applyRelu);
}
void customCudaApplyCScaleBiasNCHW(const half* in, half* out, const half* scale, const half* biases,
                                   const half* mask, int nSize, int cSize, int xySize, bool applyRelu) {
  applyCScaleBiasNCHW(in, out, scale, biases, mask, nSize, cSize, xySize, applyRelu);
}
void customCudaApplyCScaleBiasNHWC(const float* in, float* out, const float* scale, const float* biases,
                                   const float* mask, int nSize, int xySize, int cSize, bool applyRelu) {
  applyCScaleBiasNHWC(in, out, scale, biases, mask, nSize, xySize, cSize, applyRelu);
}
void customCudaApplyCScaleBiasNHWC(const half* in, half* out, const half* scale, const half* biases,
                                   const half* mask, int nSize, int xySize, int cSize, bool applyRelu) {
  applyCScaleBiasNHWC(in, out, scale, biases, mask, nSize, xySize, cSize, applyRelu);
}
