#ifndef NEURALNET_CUDABACKEND_CUDADESCRIPTORS_H_
#define NEURALNET_CUDABACKEND_CUDADESCRIPTORS_H_

#include <cudnn.h>

#include <string>
#include <vector>

// One cuDNN 4-d tensor descriptor (batch, channels, ySize, xSize) per batch size from 1 to maxBatchSize,
// so that a batch of any size runs without creating descriptors. Entry batchSize - 1 describes a batch of
// batchSize rows. Failures name the owning object.
class TensorDescriptors {
 public:
  TensorDescriptors(const std::string& ownerName, int maxBatchSize, bool useNHWC, bool useFP16, int channels,
                    int ySize, int xSize);
  ~TensorDescriptors();
  TensorDescriptors(const TensorDescriptors&) = delete;
  TensorDescriptors& operator=(const TensorDescriptors&) = delete;

  const cudnnTensorDescriptor_t* data() const { return descriptors.data(); }
  const cudnnTensorDescriptor_t& forBatch(int batchSize) const { return descriptors[batchSize - 1]; }
  int size() const { return (int)descriptors.size(); }

 private:
  std::vector<cudnnTensorDescriptor_t> descriptors;
  void release();
};

#endif  // NEURALNET_CUDABACKEND_CUDADESCRIPTORS_H_
