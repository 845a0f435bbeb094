/*
 * Turns a batch of board planes on the device by one of eight symmetries, or turns it back. Each
 * transform takes two passes, from buf to scratchBuf and back to buf, so the result ends where it
 * started and the scratch contents are lost. The untyped entry point picks precision and layout,
 * and the typed overloads forward to one template per layout.
 */
#include "neuralnet/cudabackend/cudaerrorcheck.h"
#include "neuralnet/cudabackend/cudahelpers.h"
#include "neuralnet/cudabackend/cudanetwork.h"

// Flips are their own inverses and the transpose comes last forward and first inverse, so the inverse
// transform undoes the forward one.
namespace {

// Example on a 3x3 board with flipY and transpose: the point at row 0, column 1 is flipped to
// (2,1), then transposed to (1,2). The inverse transposes (1,2) to (2,1), then flips it to (0,1).
// Flipping first would leave (1,2) in place and end at (2,1).
template <typename T>
void symmetriesNCHW(const bool* symmetries, bool inverse, int batchSize, int cSize, int xSize, int ySize, T* buf,
                    T* scratchBuf) {
  bool flipY = symmetries[0];
  bool flipX = symmetries[1];
  bool transpose = symmetries[2];
  if(!flipY && !flipX && !transpose)
    return;
  // Starting from size_t keeps the whole product in size_t, so a large batch does not overflow
  // int.
  size_t bytes = sizeof(T) * (size_t)batchSize * cSize * xSize * ySize;
  if(!inverse) {
    // Runs even when only transpose is set, since the next step reads scratchBuf.
    customCudaMirrorNCHW(buf, scratchBuf, batchSize, cSize, ySize, xSize, flipY, flipX);
    CUDA_ERR("applySymmetriesNCHW", cudaPeekAtLastError());
    if(transpose)
      customCudaNCHWTranspose(scratchBuf, buf, xSize, ySize, batchSize * cSize);
    else
      cudaMemcpyAsync(buf, scratchBuf, bytes, cudaMemcpyDeviceToDevice);
    // One check serves both branches, because a failed copy also sets the error that is peeked at
    // here.
    CUDA_ERR("applySymmetriesNCHW", cudaPeekAtLastError());
  } else {
    // Without a transpose the copy is still needed, as the mirror reads scratchBuf.
    if(transpose)
      customCudaNCHWTranspose(buf, scratchBuf, xSize, ySize, batchSize * cSize);
    else
      cudaMemcpyAsync(scratchBuf, buf, bytes, cudaMemcpyDeviceToDevice);
    CUDA_ERR("applySymmetriesNCHW", cudaPeekAtLastError());
    customCudaMirrorNCHW(scratchBuf, buf, batchSize, cSize, ySize, xSize, flipY, flipX);
    CUDA_ERR("applySymmetriesNCHW", cudaPeekAtLastError());
  }
}

// Same passes as the NCHW form, but the channels of a point are adjacent and move together, so the
// transpose takes cSize and batchSize separately instead of batchSize * cSize independent planes.
template <typename T>
void symmetriesNHWC(const bool* symmetries, bool inverse, int batchSize, int cSize, int xSize, int ySize, T* buf,
                    T* scratchBuf) {
  bool flipY = symmetries[0];
  bool flipX = symmetries[1];
  bool transpose = symmetries[2];
  if(!flipY && !flipX && !transpose)
    return;
  size_t bytes = sizeof(T) * (size_t)batchSize * cSize * xSize * ySize;
  if(!inverse) {
    customCudaMirrorNHWC(buf, scratchBuf, batchSize, ySize, xSize, cSize, flipY, flipX);
    CUDA_ERR("applySymmetriesNHWC", cudaPeekAtLastError());
    if(transpose)
      customCudaNHWCTranspose(scratchBuf, buf, xSize, ySize, cSize, batchSize);
    else
      cudaMemcpyAsync(buf, scratchBuf, bytes, cudaMemcpyDeviceToDevice);
    CUDA_ERR("applySymmetriesNHWC", cudaPeekAtLastError());
  } else {
    if(transpose)
      customCudaNHWCTranspose(buf, scratchBuf, xSize, ySize, cSize, batchSize);
    else
      cudaMemcpyAsync(scratchBuf, buf, bytes, cudaMemcpyDeviceToDevice);
    CUDA_ERR("applySymmetriesNHWC", cudaPeekAtLastError());
    customCudaMirrorNHWC(scratchBuf, buf, batchSize, ySize, xSize, cSize, flipY, flipX);
    CUDA_ERR("applySymmetriesNHWC", cudaPeekAtLastError());
  }
}

}  // namespace

void applySymmetriesNCHW(const bool* symmetries, bool inverse, int batchSize, int cSize, int xSize, int ySize,
                         float* buf, float* scratchBuf) {
  symmetriesNCHW(symmetries, inverse, batchSize, cSize, xSize, ySize, buf, scratchBuf);
}
void applySymmetriesNCHW(const bool* symmetries, bool inverse, int batchSize, int cSize, int xSize, int ySize,
                         half* buf, half* scratchBuf) {
  symmetriesNCHW(symmetries, inverse, batchSize, cSize, xSize, ySize, buf, scratchBuf);
}
void applySymmetriesNHWC(const bool* symmetries, bool inverse, int batchSize, int cSize, int xSize, int ySize,
                         float* buf, float* scratchBuf) {
  symmetriesNHWC(symmetries, inverse, batchSize, cSize, xSize, ySize, buf, scratchBuf);
}
void applySymmetriesNHWC(const bool* symmetries, bool inverse, int batchSize, int cSize, int xSize, int ySize,
                         half* buf, half* scratchBuf) {
  symmetriesNHWC(symmetries, inverse, batchSize, cSize, xSize, ySize, buf, scratchBuf);
}

// The flags must match what buf really holds, since the casts check nothing: treating half values
// as floats would also double the bytes touched.
void applySymmetries(bool useFP16, bool useNHWC, const bool* symmetries, bool inverse, int batchSize, int cSize,
                     int xSize, int ySize, void* buf, void* scratchBuf) {
  if(useFP16) {
    if(useNHWC)
      applySymmetriesNHWC(symmetries, inverse, batchSize, cSize, xSize, ySize, (half*)buf, (half*)scratchBuf);
    else
      applySymmetriesNCHW(symmetries, inverse, batchSize, cSize, xSize, ySize, (half*)buf, (half*)scratchBuf);
  } else {
    if(useNHWC)
      applySymmetriesNHWC(symmetries, inverse, batchSize, cSize, xSize, ySize, (float*)buf, (float*)scratchBuf);
    else
      applySymmetriesNCHW(symmetries, inverse, batchSize, cSize, xSize, ySize, (float*)buf, (float*)scratchBuf);
  }
}
