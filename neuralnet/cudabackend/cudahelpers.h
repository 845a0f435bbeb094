#ifndef NEURALNET_CUDABACKEND_CUDAHELPERS_H_
#define NEURALNET_CUDABACKEND_CUDAHELPERS_H_

#include <cuda_fp16.h>

// The backend's own GPU kernels: precision conversion, concatenation, mask extraction, board symmetries,
// bias additions, the fused per-channel scale and bias of every batch norm, and global pooling.
//
// Every wrapper takes device pointers and sizes, tests the sizes (throwing std::runtime_error before
// launching anything), and launches one kernel on the legacy default stream without waiting for it or
// querying errors: a launch the runtime rejects leaves its error as the runtime's last error, for the
// caller's next check. NCHW tensors hold element (n, c, y, x) at ((n*cSize + c)*ySize + y)*xSize + x, NHWC
// tensors (n, y, x, c) at ((n*ySize + y)*xSize + x)*cSize + c; NCHW wrappers take cSize before xySize, NHWC
// wrappers after.
// Each operation except the two conversions exists for float and for half; half forms compute in half
// precision unless noted.

void customCudaCopyToHalf(const float* in, half* out, int n);
void customCudaCopyFromHalf(const half* in, float* out, int n);

// Per batch element, A's row of chwA elements and then B's row of chwB elements.
void customCudaChannelConcat(const float* inA, const float* inB, float* out, int chwA, int chwB, int nSize);
void customCudaChannelConcat(const half* inA, const half* inB, half* out, int chwA, int chwB, int nSize);

// Channel 0 of every batch element, as nSize planes of xySize.
void customCudaChannel0ExtractNCHW(const float* in, float* out, int nSize, int cSize, int xySize);
void customCudaChannel0ExtractNCHW(const half* in, half* out, int nSize, int cSize, int xySize);
void customCudaChannel0ExtractNHWC(const float* in, float* out, int nSize, int xySize, int cSize);
void customCudaChannel0ExtractNHWC(const half* in, half* out, int nSize, int xySize, int cSize);

// Reverses the middle index of a [batchSize][mSize][subSize] array.
void customCudaMirror(const float* in, float* out, int batchSize, int mSize, int subSize);
void customCudaMirror(const half* in, half* out, int batchSize, int mSize, int subSize);
// Reverses the rows (mirrorY) and/or the columns (mirrorX) of every plane; neither copies.
void customCudaMirrorNCHW(const float* in, float* out, int batchSize, int cSize, int ySize, int xSize,
                          bool mirrorY, bool mirrorX);
void customCudaMirrorNCHW(const half* in, half* out, int batchSize, int cSize, int ySize, int xSize,
                          bool mirrorY, bool mirrorX);
void customCudaMirrorNHWC(const float* in, float* out, int batchSize, int ySize, int xSize, int cSize,
                          bool mirrorY, bool mirrorX);
void customCudaMirrorNHWC(const half* in, half* out, int batchSize, int ySize, int xSize, int cSize,
                          bool mirrorY, bool mirrorX);

// Each ySize x xSize plane becomes an xSize x ySize plane (x and y swap).
void customCudaNCHWTranspose(const float* in, float* out, int xSize, int ySize, int ncSize);
void customCudaNCHWTranspose(const half* in, half* out, int xSize, int ySize, int ncSize);
void customCudaNHWCTranspose(const float* in, float* out, int xSize, int ySize, int cSize, int nSize);
void customCudaNHWCTranspose(const half* in, half* out, int xSize, int ySize, int cSize, int nSize);

// buf[n][c] += biases[c].
void customCudaAddCBiasInplaceNC(float* buf, const float* biases, int nSize, int cSize);
void customCudaAddCBiasInplaceNC(half* buf, const half* biases, int nSize, int cSize);
// Every point of channel c of batch element n gets biases[n*cSize + c] added.
void customCudaAddNCBiasInplaceNCHW(float* buf, const float* biases, int nSize, int cSize, int xySize);
void customCudaAddNCBiasInplaceNCHW(half* buf, const half* biases, int nSize, int cSize, int xySize);
void customCudaAddNCBiasInplaceNHWC(float* buf, const float* biases, int nSize, int xySize, int cSize);
void customCudaAddNCBiasInplaceNHWC(half* buf, const half* biases, int nSize, int xySize, int cSize);

// out = in * scale[c] + biases[c] as one fused multiply-add, then ReLU (negatives and NaN become 0) when
// applyRelu, then times mask[n*xySize + point] when mask is not null. in and out may be the same buffer.
void customCudaApplyCScaleBiasNCHW(const float* in, float* out, const float* scale, const float* biases,
                                   const float* mask, int nSize, int cSize, int xySize, bool applyRelu);
void customCudaApplyCScaleBiasNCHW(const half* in, half* out, const half* scale, const half* biases,
                                   const half* mask, int nSize, int cSize, int xySize, bool applyRelu);
void customCudaApplyCScaleBiasNHWC(const float* in, float* out, const float* scale, const float* biases,
                                   const float* mask, int nSize, int xySize, int cSize, bool applyRelu);
void customCudaApplyCScaleBiasNHWC(const half* in, half* out, const half* scale, const half* biases,
                                   const half* mask, int nSize, int xySize, int cSize, bool applyRelu);

// Global pooling. Outputs are NC-ordered with F features per channel: element n*F*cSize + f*cSize + c.
// With S a channel's sum, M its maximum (at least 0), m = S / maskSum[n] and r = sqrt(maskSum[n]) - 14:
//   sum (F = 1): S*scaleSum.  sum and max positive (F = 2): S*scaleSum, M.
//   gpool (F = 3): m, m*r*0.1, M.  value head (F = 3): m, m*r*0.1, m*(r*r*0.01 - 0.1).
// Half forms compute in float and round each output to half. nSize or cSize above 65536 throws.
void customCudaPoolRowsSumNCHW(const float* in, float* out, int nSize, int cSize, int xySize, float scaleSum);
void customCudaPoolRowsSumNHWC(const float* in, float* out, int nSize, int xySize, int cSize, float scaleSum);
void customCudaPoolRowsSumAndMaxPositiveNCHW(const float* in, float* out, int nSize, int cSize, int xySize,
                                             float scaleSum);
void customCudaPoolRowsSumAndMaxPositiveNCHW(const half* in, half* out, int nSize, int cSize, int xySize,
                                             float scaleSum);
void customCudaPoolRowsSumAndMaxPositiveNHWC(const float* in, float* out, int nSize, int xySize, int cSize,
                                             float scaleSum);
void customCudaPoolRowsSumAndMaxPositiveNHWC(const half* in, half* out, int nSize, int xySize, int cSize,
                                             float scaleSum);
void customCudaPoolRowsGPoolNCHW(const float* in, float* out, int nSize, int cSize, int xySize,
                                 const float* maskSum);
void customCudaPoolRowsGPoolNCHW(const half* in, half* out, int nSize, int cSize, int xySize,
                                 const float* maskSum);
void customCudaPoolRowsGPoolNHWC(const float* in, float* out, int nSize, int xySize, int cSize,
                                 const float* maskSum);
void customCudaPoolRowsGPoolNHWC(const half* in, half* out, int nSize, int xySize, int cSize,
                                 const float* maskSum);
void customCudaValueHeadPoolNCHW(const float* in, float* out, int nSize, int cSize, int xySize,
                                 const float* maskSum);
void customCudaValueHeadPoolNHWC(const float* in, float* out, int nSize, int xySize, int cSize,
                                 const float* maskSum);

#endif  // NEURALNET_CUDABACKEND_CUDAHELPERS_H_
