/*
 * Creates one tensor descriptor per batch size in ascending order, which is what makes the lookup
 * by batchSize - 1 work, and destroys them all together.
 */
#include "neuralnet/cudabackend/cudadescriptors.h"

#include "neuralnet/cudabackend/cudaerrorcheck.h"

// clang-format off
TensorDescriptors::TensorDescriptors(const std::string& ownerName, int maxBatchSize, bool useNHWC, bool useFP16,
                                     int channels, int ySize, int xSize) {
  descriptors.reserve(maxBatchSize);
  try {
    for(int batchSize = 1; batchSize <= maxBatchSize; batchSize++) {
      cudnnTensorDescriptor_t descriptor = nullptr;
      CUDNN_ERR(ownerName, cudnnCreateTensorDescriptor(&descriptor));
      // Stored before it is filled in, so that release() also destroys it when the next call
      // fails. The reserve above keeps this push_back from reallocating.
      descriptors.push_back(descriptor);
      CUDNN_ERR(ownerName, cudnnSetTensor4dDescriptor(
        descriptor,
        (useNHWC ? CUDNN_TENSOR_NHWC : CUDNN_TENSOR_NCHW),
        (useFP16 ? CUDNN_DATA_HALF : CUDNN_DATA_FLOAT),
        batchSize,
        channels,
        ySize,
        xSize
      ));
    }
  } catch(...) {
    release();
    throw;
  }
}
// clang-format on

void TensorDescriptors::release() {
  for(cudnnTensorDescriptor_t descriptor : descriptors)
    cudnnDestroyTensorDescriptor(descriptor);
  descriptors.clear();
}

TensorDescriptors::~TensorDescriptors() { release(); }
