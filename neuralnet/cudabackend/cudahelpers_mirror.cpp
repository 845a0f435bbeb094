// The mirror's layout forms, shared by both builds: they only reduce a batch of planes to customCudaMirror
// or to a plain device-to-device copy. The copy goes to the legacy default stream like every launch of the
// kernel library, whatever default stream this file is compiled for.
#include <cuda_runtime.h>

#include "neuralnet/cudabackend/cudahelpers.h"

namespace {

template <typename T>
void mirrorNCHW(const T* in, T* out, int batchSize, int cSize, int ySize, int xSize, bool mirrorY,
                bool mirrorX) {
  if(mirrorY && mirrorX)
    // Reversing both axes of a plane reverses its flattened order.
    customCudaMirror(in, out, batchSize * cSize, ySize * xSize, 1);
  else if(mirrorY)
    customCudaMirror(in, out, batchSize * cSize, ySize, xSize);
  else if(mirrorX)
    customCudaMirror(in, out, batchSize * cSize * ySize, xSize, 1);
  else
    (void)cudaMemcpyAsync(out, in, sizeof(T) * batchSize * cSize * ySize * xSize, cudaMemcpyDeviceToDevice,
                          cudaStreamLegacy);
}

template <typename T>
void mirrorNHWC(const T* in, T* out, int batchSize, int ySize, int xSize, int cSize, bool mirrorY,
                bool mirrorX) {
  if(mirrorY && mirrorX)
    customCudaMirror(in, out, batchSize, ySize * xSize, cSize);
  else if(mirrorY)
    customCudaMirror(in, out, batchSize, ySize, xSize * cSize);
  else if(mirrorX)
    customCudaMirror(in, out, batchSize * ySize, xSize, cSize);
  else
    (void)cudaMemcpyAsync(out, in, sizeof(T) * batchSize * cSize * ySize * xSize, cudaMemcpyDeviceToDevice,
                          cudaStreamLegacy);
}

}  // namespace

void customCudaMirrorNCHW(const float* in, float* out, int batchSize, int cSize, int ySize, int xSize,
                          bool mirrorY, bool mirrorX) {
  mirrorNCHW(in, out, batchSize, cSize, ySize, xSize, mirrorY, mirrorX);
}
void customCudaMirrorNCHW(const half* in, half* out, int batchSize, int cSize, int ySize, int xSize,
                          bool mirrorY, bool mirrorX) {
  mirrorNCHW(in, out, batchSize, cSize, ySize, xSize, mirrorY, mirrorX);
}
void customCudaMirrorNHWC(const float* in, float* out, int batchSize, int ySize, int xSize, int cSize,
                          bool mirrorY, bool mirrorX) {
  mirrorNHWC(in, out, batchSize, ySize, xSize, cSize, mirrorY, mirrorX);
}
void customCudaMirrorNHWC(const half* in, half* out, int batchSize, int ySize, int xSize, int cSize,
                          bool mirrorY, bool mirrorX) {
  mirrorNHWC(in, out, batchSize, ySize, xSize, cSize, mirrorY, mirrorX);
}
