#ifndef NEURALNET_CUDABACKEND_CPULAYER_WINOGRADPLAN_H_
#define NEURALNET_CUDABACKEND_CPULAYER_WINOGRADPLAN_H_

// How a Winograd convolution (winograd.h) shares its work over a team of threads. The batch's tiles go in
// chunks whose transformed inputs and channel sums the whole team shares; each chunk runs three phases,
// with a barrier after the first two, and each phase is cut into items that the threads take in turn:
// - transforms of the input tiles, a run of tiles each;
// - products, one point, one block of output channels and a part of the chunk's tiles each;
// - output transforms and stores, a run of tiles and a block of output channels each.
// The plan depends only on the number of tiles, the padded channels and the team's size.

#include <cstddef>
#include <cstdint>

#include "neuralnet/cudabackend/cpulayer/winogradkernels.h"

namespace CpuLayer {
namespace Winograd {

struct Plan {
  Plan(int64_t totalTiles, int cPad, int kPad, int threads);

  // An item's tiles: count of them from the chunk's tile number tile on (none for an item beyond the end of
  // a short last chunk).
  struct TileRun {
    int64_t tile;
    int count;
  };
  struct ProductItem {
    int point;
    int k0, kCount;
    TileRun tiles;
  };
  struct StoreItem {
    TileRun tiles;
    int k0, kCount;
  };

  int64_t chunkFirstTile(int64_t chunk) const { return chunk * chunkTiles; }
  int chunkTileCount(int64_t chunk) const {
    const int64_t left = totalTiles - chunk * chunkTiles;
    return static_cast<int>(left < chunkTiles ? left : chunkTiles);
  }

  // Item i of each phase, of a chunk of chunkCount tiles.
  TileRun transformItem(int64_t i, int chunkCount) const {
    return tilesFrom(i * transformTiles, transformTiles, chunkCount);
  }
  ProductItem productItem(int64_t i, int chunkCount) const {
    const int k0 = static_cast<int>(i / parts % kBlocks) * MAX_K_BLOCK;
    return {static_cast<int>(i / (kBlocks * parts)), k0, blockWidth(k0),
            tilesFrom(i % parts * partTiles, partTiles, chunkCount)};
  }
  StoreItem storeItem(int64_t i, int chunkCount) const {
    const int k0 = static_cast<int>(i % kBlocks) * MAX_K_BLOCK;
    return {tilesFrom(i / kBlocks * storeTiles, storeTiles, chunkCount), k0, blockWidth(k0)};
  }

  int threads;
  int64_t totalTiles;
  int kPad;
  int64_t chunks, chunkTiles;
  int kBlocks;  // of MAX_K_BLOCK output channels, the last one narrower
  int64_t transformTiles, transformItems;
  int64_t partTiles, parts, productItems;
  int64_t storeTiles, storeItems;
  // The point strides of the transformed inputs v, the channel sums m and the transformed filter u
  // (winogradkernels.h).
  size_t vStride, mStride, uStride;

 private:
  static TileRun tilesFrom(int64_t tile, int64_t tiles, int chunkCount) {
    if(tile >= chunkCount) return {tile, 0};
    return {tile, static_cast<int>(tiles < chunkCount - tile ? tiles : chunkCount - tile)};
  }
  int blockWidth(int k0) const { return kPad - k0 < MAX_K_BLOCK ? kPad - k0 : MAX_K_BLOCK; }
};

}  // namespace Winograd
}  // namespace CpuLayer

#endif  // NEURALNET_CUDABACKEND_CPULAYER_WINOGRADPLAN_H_
