/*
 * Works out the grid, block and shared memory of each custom kernel launch from the tensor sizes,
 * and throws when a size passes its limit. Nothing is launched here: the caller gets a LaunchShape
 * and launches with it. Many shapes come from rowRule or linear512, while the transposes and the
 * poolings have rules of their own. The CPU pooling also takes its thread counts from these
 * shapes, so changing one can change the order of its additions, and with it the rounding of the
 * results.
 */
#include "neuralnet/cudabackend/cudalaunchshapes.h"

#include <stdexcept>
#include <string>

#include "neuralnet/cudabackend/launchlimits.h"

namespace {

// The sum is formed in long long so that a near the int limit cannot overflow. A count of 0 or
// below gives 0 blocks; 513 over 512 gives 2.
int ceilDiv(int a, int b) { return a <= 0 ? 0 : (int)(((long long)a + b - 1) / b); }

// The limit itself is allowed; only values above it throw.
void requireAtMost(long long value, long long limit, const char* message) {
  if(value > limit) throw std::runtime_error(message);
}

// Smallest power of two not below half of n, at most cap (1 for n up to 3).
int poolThreads(int n, int cap) {
  // For n = 361 half is 180, so threads doubles up to 256. The caps passed in, 512 and 64, are
  // powers of two, so the result never passes them and always divides 512 evenly.
  int threads = 1;
  int half = n / 2;
  while(threads < half && threads < cap)
    threads *= 2;
  return threads;
}

}  // namespace

LaunchShape CudaLaunchShapes::rowRule(int innerLen, int outerCount, int zCount) {
  LaunchShape s;
  s.gridZ = zCount;
  // Leaves the block and grid x and y at 0 and keeps 512 / innerLen below from dividing by zero.
  if(innerLen < 1) return s;
  // A row of 1000 is cut into 4 blocks of 256 threads, and a row of 361 gets one block of its own.
  // Rows of 64 go 8 to a block, so 20 of them need a grid y of 3.
  if(innerLen > 512) {
    s.blockX = 256;
    s.blockY = 1;
    s.gridX = ceilDiv(innerLen, 256);
    s.gridY = outerCount;
  } else if(innerLen > 256) {
    s.blockX = innerLen;
    s.blockY = 1;
    s.gridX = 1;
    s.gridY = outerCount;
  } else {
    int k = 512 / innerLen;
    s.blockX = innerLen;
    s.blockY = k;
    s.gridX = 1;
    s.gridY = ceilDiv(outerCount, k);
  }
  return s;
}

LaunchShape CudaLaunchShapes::linear512(int n) {
  LaunchShape s;
  s.gridX = ceilDiv(n, 512);
  s.gridY = 1;
  s.gridZ = 1;
  s.blockX = 512;
  s.blockY = 1;
  return s;
}

LaunchShape CudaLaunchShapes::copyHalf(int n) { return linear512(n); }

LaunchShape CudaLaunchShapes::channelConcat(int chwA, int chwB) {
  LaunchShape s = linear512(1);
  // A and B are rounded up separately so that no block holds elements of both: 600 and 100 take 2
  // + 1 = 3 blocks, though 700 together would fit in 2.
  s.gridX = ceilDiv(chwA, 512) + ceilDiv(chwB, 512);
  return s;
}

LaunchShape CudaLaunchShapes::channel0ExtractNCHW(int nSize, int xySize) {
  LaunchShape s = rowRule(xySize, nSize, 1);
  // The limit applies to the grid after packing, not to nSize, so short planes allow a larger
  // nSize.
  requireAtMost(s.gridY, (long long)LaunchLimits::MAX_GRID_DIM_Y,
                "customCudaChannel0ExtractNCHW: nSize too large given hwSize");
  return s;
}

LaunchShape CudaLaunchShapes::channel0ExtractNHWC(int nSize, int xySize) {
  // nSize * xySize may pass the int range, so it is rounded up in long long and narrowed only once
  // divided.
  long long n = (long long)nSize * xySize;
  LaunchShape s = linear512(1);
  s.gridX = n <= 0 ? 0 : (int)((n + 511) / 512);
  return s;
}

LaunchShape CudaLaunchShapes::mirror(int batchSize, int mSize, int subSize) {
  requireAtMost(batchSize, (long long)LaunchLimits::MAX_GRID_DIM_Z, "customCudaMirror: batchSize too large");
  // Rows of subSize are packed as in rowRule, so mSize can only be tested once the grid y is
  // known.
  LaunchShape s = rowRule(subSize, mSize, batchSize);
  requireAtMost(s.gridY, (long long)LaunchLimits::MAX_GRID_DIM_Y, "customCudaMirror: mSize too large");
  return s;
}

LaunchShape CudaLaunchShapes::nchwTranspose(int xSize, int ySize, int ncSize, size_t eltBytes) {
  requireAtMost(ncSize, 65536, "customCudaNCHWTranspose: ncSize too large");
  LaunchShape s;
  s.blockX = TRANSPOSE_TILE;
  // 32 by 16 is 512 threads, half as many as the tile has columns for each row.
  s.blockY = 16;
  s.gridX = ceilDiv(xSize, TRANSPOSE_TILE);
  s.gridY = ceilDiv(ySize, TRANSPOSE_TILE);
  s.gridZ = ncSize;
  // For 4-byte elements this is 32 * 33 * 4 = 4224 bytes.
  s.staticSharedBytes = (size_t)TRANSPOSE_TILE * (TRANSPOSE_TILE + 1) * eltBytes;
  return s;
}

LaunchShape CudaLaunchShapes::nhwcTranspose(int xSize, int ySize, int cSize, int nSize, size_t eltBytes) {
  requireAtMost(cSize, 64, "customCudaNHWCTranspose: cSize too large");
  LaunchShape s;
  // Has to come before the tile search: with no channels, tile * cSize would stay at 0 and never
  // pass 256.
  if(cSize < 1) return s;
  // Tile side: the smallest power of two (at least 2) whose points hold more than 256 channel values, so
  // that one block moves every channel of T x T points.
  int tile = 1;
  // For 3 channels the tile grows to 128, as 64 * 3 is only 192; for 64 channels it stops at 8.
  do {
    tile *= 2;
  } while(tile * cSize <= 256);
  int rowStep = 1;
  // The side is held at 32 and the excess goes into the block's y: 128 becomes a tile of 32 with a
  // row step of 4, which is 32 * 4 * 3 = 384 threads for 3 channels.
  if(tile > 32) {
    rowStep = tile / 32;
    tile = 32;
  }
  // A tile of 12 to 16 float channels would need more shared memory than a block gets; a smaller tile
  // moves the same points in more blocks.
  auto tileBytes = [&](int t) { return (size_t)t * (t + 1) * cSize * eltBytes; };
  while(tileBytes(tile) > LaunchLimits::MAX_SHARED_BYTES_PER_BLOCK && tile > 1) {
    tile /= 2;
    rowStep = 1;
  }
  s.blockX = tile;
  s.blockY = rowStep;
  s.blockZ = cSize;
  s.gridX = ceilDiv(xSize, tile);
  s.gridY = ceilDiv(ySize, tile);
  s.gridZ = nSize;
  s.sharedBytes = tileBytes(tile);
  return s;
}

LaunchShape CudaLaunchShapes::addCBiasInplaceNC(int nSize, int cSize) {
  LaunchShape s = rowRule(cSize, nSize, 1);
  // Tested after packing: with 256 channels two rows share a block, so nSize may reach 131072.
  requireAtMost(s.gridY, 65536, "customCudaAddCBiasInplaceNC: nSize too large given cSize");
  return s;
}

LaunchShape CudaLaunchShapes::addNCBiasInplaceNCHW(int nSize, int cSize, int xySize) {
  requireAtMost(nSize, 65536, "customCudaAddNCBiasInplaceNCHW: nSize too large");
  requireAtMost(cSize, 65536, "customCudaAddNCBiasInplaceNCHW: cSize too large");
  return rowRule(xySize, cSize, nSize);
}

LaunchShape CudaLaunchShapes::addNCBiasInplaceNHWC(int nSize, int xySize, int cSize) {
  requireAtMost(nSize, 65536, "customCudaAddNCBiasInplaceNHWC: nSize too large");
  requireAtMost(xySize, 65536, "customCudaAddNCBiasInplaceNHWC: xySize too large");
  return rowRule(cSize, xySize, nSize);
}

LaunchShape CudaLaunchShapes::applyCScaleBiasNCHW(int nSize, int cSize, int xySize) {
  requireAtMost(nSize, 65536, "customCudaApplyCScaleBiasNCHW: nSize too large");
  requireAtMost(cSize, 65536, "customCudaApplyCScaleBiasNCHW: cSize too large");
  return rowRule(xySize, cSize, nSize);
}

LaunchShape CudaLaunchShapes::applyCScaleBiasNHWC(int nSize, int xySize, int cSize) {
  requireAtMost(nSize, 65536, "customCudaApplyCScaleBiasNHWC: nSize too large");
  requireAtMost(xySize, 65536, "customCudaApplyCScaleBiasNHWC: xySize too large");
  return rowRule(cSize, xySize, nSize);
}

namespace {

void poolSizeTests(const char* wrapperName, int nSize, int cSize) {
  if(nSize > 65536) throw std::runtime_error(std::string(wrapperName) + ": nSize too large");
  if(cSize > 65536) throw std::runtime_error(std::string(wrapperName) + ": cSize too large");
}

// 512 threads need 2048 bytes for sums alone. With maxima there are two arrays of equal length, a
// power of two of at least 128, which makes 4096 bytes.
size_t poolSharedBytes(int threads, bool sumAndMax) {
  if(!sumAndMax) return sizeof(float) * threads;
  int arrayLen = 128;
  while(arrayLen < threads)
    arrayLen *= 2;
  return sizeof(float) * 2 * arrayLen;
}

}  // namespace

LaunchShape CudaLaunchShapes::poolNCHW(const char* wrapperName, int nSize, int cSize, int xySize,
                                       bool sumAndMax) {
  poolSizeTests(wrapperName, nSize, cSize);
  LaunchShape s;
  // 361 points give 256 threads for each channel and 2 channels to a block, so 256 channels need a
  // grid y of 128.
  s.blockX = poolThreads(xySize, 512);
  s.blockY = 512 / s.blockX;
  s.gridX = 1;
  s.gridY = ceilDiv(cSize, s.blockY);
  s.gridZ = nSize;
  s.sharedBytes = poolSharedBytes(s.blockX * s.blockY, sumAndMax);
  return s;
}

LaunchShape CudaLaunchShapes::poolNHWC(const char* wrapperName, int nSize, int xySize, int cSize,
                                       bool sumAndMax) {
  (void)xySize;
  // xySize does not enter the shape; the number of points changes only the work of each thread.
  poolSizeTests(wrapperName, nSize, cSize);
  LaunchShape s;
  // Here x runs over channels and y over shares of the points: 256 channels give blocks of 64 by 8
  // and a grid x of 4.
  s.blockX = poolThreads(cSize, 64);
  s.blockY = 512 / s.blockX;
  s.gridX = ceilDiv(cSize, s.blockX);
  s.gridY = 1;
  s.gridZ = nSize;
  s.sharedBytes = poolSharedBytes(s.blockX * s.blockY, sumAndMax);
  return s;
}

int CudaLaunchShapes::poolMaxArrayOffset(const LaunchShape& shape) {
  // Undoes the sizing in poolSharedBytes: 4096 bytes are 1024 floats, so the maxima start at float
  // 512. Only shapes made with sumAndMax have that second array.
  return (int)(shape.sharedBytes / sizeof(float) / 2);
}
