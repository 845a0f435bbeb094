#ifndef NEURALNET_CUDABACKEND_CPULAYER_WINOGRADKERNELS_H_
#define NEURALNET_CUDABACKEND_CPULAYER_WINOGRADKERNELS_H_

// The per-instruction-set kernels of the Winograd F(4x4,3x3) convolution (winograd.cpp drives them). Each
// 4x4 output tile is computed from a 6x6 input tile: V = Bt d B per input channel, M = sum over channels
// of U * V for each of the 36 points (U = G g Gt, the transformed filter), and the output A^T M A.
//
// Buffers, all float, channels padded with zeros to multiples of CHANNEL_BLOCK:
// - transformed filter u: point p, input channel c, output channel k at (p * cPad + c) * kPad + k;
// - transformed input tiles v: point p, tile row t, channel c at p * vStride + t * cPad + c.

#include <cstddef>
#include <cstdint>

namespace CpuLayer {
namespace Winograd {

constexpr int CHANNEL_BLOCK = 16;
constexpr int POINTS = 36;
// Output channels per work item, and tiles per work item at most.
constexpr int MAX_K_BLOCK = 64;
constexpr int MAX_TILE_BLOCK = 12;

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
  // For the tiles [vFirstTile + tileBegin, + count) of v (count <= MAX_TILE_BLOCK) and output channels
  // [k0, k0 + kCount) (kCount <= MAX_K_BLOCK, a multiple of CHANNEL_BLOCK): the channel sums of all 36
  // points into scratch (POINTS * MAX_TILE_BLOCK * MAX_K_BLOCK floats), then the output transform and the
  // store of alpha * result + beta * y.
  void (*multiplyAndStore)(const Problem& pr, const float* v, size_t vStride, int64_t vFirstTile,
                           int tileBegin, int count, const float* u, int k0, int kCount, float* scratch);
};

const Kernels& scalarKernels();
// Only to be called where the processor has the instruction sets (AVX2 with FMA and F16C; AVX-512F).
const Kernels& avx2Kernels();
const Kernels& avx512Kernels();

}  // namespace Winograd
}  // namespace CpuLayer

#endif  // NEURALNET_CUDABACKEND_CPULAYER_WINOGRADKERNELS_H_
