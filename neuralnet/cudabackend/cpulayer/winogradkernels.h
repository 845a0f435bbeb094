#ifndef NEURALNET_CUDABACKEND_CPULAYER_WINOGRADKERNELS_H_
#define NEURALNET_CUDABACKEND_CPULAYER_WINOGRADKERNELS_H_

// The per-instruction-set kernels of the Winograd F(4x4,3x3) convolution (winograd.cpp drives them). Each
// 4x4 output tile is computed from a 6x6 input tile: V = Bt d B per input channel, M = sum over channels
// of U * V for each of the 36 points (U = G g Gt, the transformed filter), and the output A^T M A.
//
// Buffers, all float, channels padded with zeros to multiples of CHANNEL_BLOCK:
// - transformed filter u: point p, input channel c, output channel k at (p * cPad + c) * kPad + k;
// - transformed input tiles v: point p, tile row t, channel c at p * vStride + t * cPad + c;
// - channel sums m: point p, tile row t, output channel k at p * mStride + t * kPad + k.

#include <cstddef>
#include <cstdint>

namespace CpuLayer {
namespace Winograd {

constexpr int CHANNEL_BLOCK = 16;
constexpr int POINTS = 36;
// Output channels per item of the products; tiles per item of the output transform at most, and the
// granule in which the products' items split tiles (a multiple of every register block of rows).
constexpr int MAX_K_BLOCK = 64;
constexpr int MAX_TILE_BLOCK = 12;

// The stride between the 36 points' rows of a buffer: whole cache lines, an odd number of them. The natural
// strides are multiples of a few kilobytes, which put all 36 rows in two to four sets of the L1 cache.
constexpr size_t pointStrideFor(size_t floats) {
  const size_t lines = (floats + 15) / 16;
  return (lines % 2 == 0 ? lines + 1 : lines) * 16;
}

struct Problem {
  const void* x;
  void* y;
  bool half;
  bool xNHWC, yNHWC;
  int c, k, h, w;
  int cPad, kPad;
  int tilesY, tilesX;
  float alpha, beta;
};

struct Kernels {
  // Transforms the tiles [firstTile, firstTile + count) of the batch (numbered image by image, row by row)
  // into v, tile t at row t - vFirstTile.
  void (*transformInput)(const Problem& pr, int64_t firstTile, int count, int64_t vFirstTile, float* v,
                         size_t vStride);
  // One point's channel sums for output channels [k0, k0 + kCount) (a multiple of CHANNEL_BLOCK) of count
  // tiles: v and m start at that point's first tile, rows of cPad and kPad floats; u at that point.
  void (*multiplyPoint)(const Problem& pr, const float* v, int count, const float* u, int k0, int kCount,
                        float* m);
  // The output transform and store of tiles [firstTile, firstTile + count) and output channels
  // [k0, k0 + kCount) from m: point p, tile t (from firstTile), channel k at p * pointStride + t * rowStride
  // + k.
  void (*storeTiles)(const Problem& pr, int64_t firstTile, int count, const float* m, size_t pointStride,
                     size_t rowStride, int k0, int kCount);
};

const Kernels& scalarKernels();
// Only to be called where the processor has the instruction sets (AVX2 with FMA and F16C; AVX-512F).
const Kernels& avx2Kernels();
const Kernels& avx512Kernels();

}  // namespace Winograd
}  // namespace CpuLayer

#endif  // NEURALNET_CUDABACKEND_CPULAYER_WINOGRADKERNELS_H_
