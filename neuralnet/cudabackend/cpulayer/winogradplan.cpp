#include "neuralnet/cudabackend/cpulayer/winogradplan.h"

#include <algorithm>

namespace CpuLayer {
namespace Winograd {

namespace {

// Measured with the convolution benchmark at eight threads, 64-192 channels, batch 1-16, against other
// values of each constant; the machine was shared and busy, and runs whose plans did not change at all
// still differed by up to 13%, so "within the noise" below means within that.

// The threads of a call (one or a team) share the transformed inputs and the channel sums of a chunk of
// tiles, so that each item of the products, one point and one block of output channels, keeps its 48 KB
// of filter in cache over all the chunk's tiles, and each filter is read once per chunk. Items that each
// took a few tiles and all 36 points' filters (1.8 MB at 192 channels, beyond a core's L2) re-read the
// filters every few tiles: one thread ran at two thirds of this speed, and eight waited on L3. Two
// barriers per chunk; a chunk's buffers stay within L3. 3 MB chunks ran 5-14% slower where they
// split the batch (at the edge of the noise), 48 MB ones within the noise.
constexpr size_t CHUNK_BYTES = size_t{12} << 20;

// Products split over tiles too while there are fewer items than this per thread, so that the threads'
// shares even out before the barrier; parts in multiples of MAX_TILE_BLOCK, which is a multiple of every
// instruction set's register block of rows. 4 and 64 items ran within the noise.
constexpr int PRODUCT_ITEMS_PER_THREAD = 16;
// Parts are halved only while above this, since each part reads its point's filter block again. Not
// measured apart: half and twice this left most of the measured plans as they were.
constexpr int64_t MAX_UNSPLIT_PART_TILES = 4 * MAX_TILE_BLOCK;
// The input and output transforms: items of about equal cost, a few per thread. One input item per
// thread ran from 9% faster to 24% slower, 16 within the noise, as did 1 and 16 for the stores. An output
// item stores at most MAX_TILE_BLOCK tiles.
constexpr int TRANSFORM_ITEMS_PER_THREAD = 4;
constexpr int STORE_ITEMS_PER_THREAD = 4;

int64_t ceilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

}  // namespace

Plan::Plan(int64_t totalTiles_, int cPad, int kPad_, int threads_)
    : threads(threads_), totalTiles(totalTiles_), kPad(kPad_) {
  const size_t bytesPerTile = static_cast<size_t>(POINTS) * (cPad + kPad) * sizeof(float);
  const int64_t maxChunk =
      std::max<int64_t>(MAX_TILE_BLOCK, static_cast<int64_t>(CHUNK_BYTES / bytesPerTile));
  chunks = ceilDiv(totalTiles, maxChunk);
  chunkTiles = ceilDiv(totalTiles, chunks);
  kBlocks = static_cast<int>(ceilDiv(kPad, MAX_K_BLOCK));

  transformTiles = std::max<int64_t>(1, chunkTiles / (TRANSFORM_ITEMS_PER_THREAD * threads));
  transformItems = ceilDiv(chunkTiles, transformTiles);

  partTiles = chunkTiles;
  while(POINTS * kBlocks * ceilDiv(chunkTiles, partTiles) < PRODUCT_ITEMS_PER_THREAD * threads &&
        partTiles > MAX_UNSPLIT_PART_TILES)
    partTiles = ceilDiv(partTiles / 2, MAX_TILE_BLOCK) * MAX_TILE_BLOCK;
  parts = ceilDiv(chunkTiles, partTiles);
  productItems = POINTS * kBlocks * parts;

  storeTiles = std::max<int64_t>(
      1, std::min<int64_t>(MAX_TILE_BLOCK, chunkTiles * kBlocks / (STORE_ITEMS_PER_THREAD * threads)));
  storeItems = ceilDiv(chunkTiles, storeTiles) * kBlocks;

  vStride = pointStrideFor(static_cast<size_t>(chunkTiles) * cPad);
  mStride = pointStrideFor(static_cast<size_t>(chunkTiles) * kPad);
  uStride = static_cast<size_t>(cPad) * kPad;
}

}  // namespace Winograd
}  // namespace CpuLayer
