#ifndef NEURALNET_CUDABACKEND_CUDALAUNCHSHAPES_H_
#define NEURALNET_CUDABACKEND_CUDALAUNCHSHAPES_H_

#include <cuda_runtime.h>

#include <cstddef>

// The launch shapes of the custom kernels and the size tests of their host wrappers, in plain C++ so that
// the GPU build and the CPU build launch, test and reject exactly alike. Each wrapper-named function runs
// that wrapper's size tests (throwing std::runtime_error with the wrapper's message) and returns the shape
// of its one launch. Sizes below 1 give an empty grid or block, which the launch itself then rejects.

struct LaunchShape {
  int gridX = 0;
  int gridY = 0;
  int gridZ = 0;
  int blockX = 0;
  int blockY = 0;
  int blockZ = 1;
  // Dynamic shared memory of the launch, in bytes.
  size_t sharedBytes = 0;
  // Shared memory the kernel declares itself; counts against the same limit.
  size_t staticSharedBytes = 0;

  dim3 grid() const { return dim3(gridX, gridY, gridZ); }
  dim3 block() const { return dim3(blockX, blockY, blockZ); }
};

namespace CudaLaunchShapes {

// L inner elements along the block's x threads, M rows along the grid's y, Z along the grid's z: blocks of
// at most 512 threads, short rows packed several to a block.
LaunchShape rowRule(int innerLen, int outerCount, int zCount);
// ceil(n / 512) blocks of 512 threads.
LaunchShape linear512(int n);

LaunchShape copyHalf(int n);
// Blocks below ceil(chwA / 512) serve A, the rest B.
LaunchShape channelConcat(int chwA, int chwB);
LaunchShape channel0ExtractNCHW(int nSize, int xySize);
LaunchShape channel0ExtractNHWC(int nSize, int xySize);
LaunchShape mirror(int batchSize, int mSize, int subSize);
// The static tile of the NCHW transpose: 32 rows of 33 elements.
constexpr int TRANSPOSE_TILE = 32;
LaunchShape nchwTranspose(int xSize, int ySize, int ncSize, size_t eltBytes);
// Block (tile side T, row step S, cSize); sharedBytes is the T x (T+1) x cSize tile of eltBytes elements.
LaunchShape nhwcTranspose(int xSize, int ySize, int cSize, int nSize, size_t eltBytes);
LaunchShape addCBiasInplaceNC(int nSize, int cSize);
LaunchShape addNCBiasInplaceNCHW(int nSize, int cSize, int xySize);
LaunchShape addNCBiasInplaceNHWC(int nSize, int xySize, int cSize);
LaunchShape applyCScaleBiasNCHW(int nSize, int cSize, int xySize);
LaunchShape applyCScaleBiasNHWC(int nSize, int xySize, int cSize);

// Pooling: one block serves whole channels. wrapperName prefixes the size-test messages.
// sumAndMax: whether the kernel keeps a maximum array beside the sums (the sum-and-max and gpool kernels).
LaunchShape poolNCHW(const char* wrapperName, int nSize, int cSize, int xySize, bool sumAndMax);
LaunchShape poolNHWC(const char* wrapperName, int nSize, int xySize, int cSize, bool sumAndMax);
// Where the maximum array starts in the shared memory of the sum-and-max and gpool kernels.
int poolMaxArrayOffset(const LaunchShape& shape);

}  // namespace CudaLaunchShapes

#endif  // NEURALNET_CUDABACKEND_CUDALAUNCHSHAPES_H_
