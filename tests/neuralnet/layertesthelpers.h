/*
 * Supplies what a layer test needs without loading a model: cuDNN descriptors for a range of batch
 * sizes, device arrays in float or half, and layer descriptions filled with seeded random values.
 * Convolution and matrix weights are rounded to half first, so a float run, a half run and a
 * reference can start from the same numbers. The descriptor and array types own their resources
 * and must outlive the layers that use their pointers.
 */
#ifndef TESTS_NEURALNET_LAYERTESTHELPERS_H_
#define TESTS_NEURALNET_LAYERTESTHELPERS_H_

// Descriptor arrays and layer descriptions for the layer tests.

#include <cudnn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "neuralnet/cudabackend/layerdesc.h"
#include "tests/neuralnet/devicearrays.h"

namespace TestLayers {

// One 4-d tensor descriptor per batch size 1 to maxBatchSize, as a network's owner keeps them.
struct TensorDescriptors {
  // Entry b - 1 describes batch size b, so a batch of 1 uses index 0.
  std::vector<cudnnTensorDescriptor_t> descs;

  TensorDescriptors(int maxBatchSize, int channels, int ySize, int xSize, bool useFP16, bool useNHWC) {
    for(int b = 1; b <= maxBatchSize; b++) {
      cudnnTensorDescriptor_t d = nullptr;
      EXPECT_EQ(cudnnCreateTensorDescriptor(&d), CUDNN_STATUS_SUCCESS);
      // The sizes are passed in the order batch, channels, height, width for both layouts; the
      // format argument alone decides how they lie in memory.
      EXPECT_EQ(
          cudnnSetTensor4dDescriptor(d, useNHWC ? CUDNN_TENSOR_NHWC : CUDNN_TENSOR_NCHW,
                                     useFP16 ? CUDNN_DATA_HALF : CUDNN_DATA_FLOAT, b, channels, ySize, xSize),
          CUDNN_STATUS_SUCCESS);
      descs.push_back(d);
    }
  }
  ~TensorDescriptors() {
    for(cudnnTensorDescriptor_t d : descs)
      cudnnDestroyTensorDescriptor(d);
  }
  // A copy would hold the same descriptors and destroy them a second time.
  TensorDescriptors(const TensorDescriptors&) = delete;
  TensorDescriptors& operator=(const TensorDescriptors&) = delete;
  const cudnnTensorDescriptor_t* data() const { return descs.data(); }
};

// Values of an array as device memory of the chosen precision holds them, and back.
struct PrecisionArray {
  // Selects which of the two arrays holds the values; the other has a count of zero.
  bool useFP16;
  TestDevice::DeviceArray<float> f;
  TestDevice::DeviceArray<half> h;

  PrecisionArray(const std::vector<float>& values, bool fp16)
      : useFP16(fp16),
        f(fp16 ? std::vector<float>{} : values),
        h(fp16 ? TestDevice::toHalf(values) : std::vector<half>{}) {}
  // Allocates without filling, so the contents are undefined until something writes them.
  PrecisionArray(size_t count, bool fp16) : useFP16(fp16), f(fp16 ? 0 : count), h(fp16 ? count : 0) {}
  void* ptr() { return useFP16 ? (void*)h.ptr : (void*)f.ptr; }
  std::vector<float> download() const { return useFP16 ? TestDevice::fromHalf(h.download()) : f.download(); }
};

// count values of a layer's device array, in its precision.
inline std::vector<float> downloadValues(const void* deviceBuf, size_t count, bool useFP16) {
  // The flag must match how the layer wrote the buffer, since a half takes 2 bytes and a float 4.
  if(useFP16) {
    std::vector<half> h(count);
    EXPECT_EQ(cudaMemcpy(h.data(), deviceBuf, count * sizeof(half), cudaMemcpyDeviceToHost), cudaSuccess);
    return TestDevice::fromHalf(h);
  }
  std::vector<float> f(count);
  EXPECT_EQ(cudaMemcpy(f.data(), deviceBuf, count * sizeof(float), cudaMemcpyDeviceToHost), cudaSuccess);
  return f;
}

inline ConvLayerDesc convDesc(const std::string& name, int ySize, int xSize, int inC, int outC, int dilY,
                              int dilX, unsigned seed) {
  ConvLayerDesc d;
  d.name = name;
  d.convYSize = ySize;
  d.convXSize = xSize;
  d.inChannels = inC;
  d.outChannels = outC;
  d.dilationY = dilY;
  d.dilationX = dilX;
  // The cast comes first so that the whole product is computed in size_t. A 3x3 convolution from 4
  // to 8 channels gets 288 weights.
  d.weights =
      TestDevice::roundedToHalf(TestDevice::randomFloats((size_t)ySize * xSize * inC * outC, seed, -1, 1));
  return d;
}

inline BNLayerDesc bnDesc(const std::string& name, int numChannels, float epsilon, unsigned seed) {
  BNLayerDesc d;
  d.name = name;
  d.numChannels = numChannels;
  d.epsilon = epsilon;
  d.hasScale = true;
  d.hasBias = true;
  // The four arrays use seeds from seed to seed + 3, so layers whose seeds differ by less than
  // four share some random sequences.
  d.mean = TestDevice::randomFloats(numChannels, seed, -1, 1);
  // The variance stays at 0.25 or above, which keeps its inverse square root at 2 or below.
  d.variance = TestDevice::randomFloats(numChannels, seed + 1, 0.25f, 4.0f);
  d.scale = TestDevice::randomFloats(numChannels, seed + 2, 0.5f, 2.0f);
  d.bias = TestDevice::randomFloats(numChannels, seed + 3, -1, 1);
  return d;
}

inline MatMulLayerDesc matMulDesc(const std::string& name, int inC, int outC, unsigned seed) {
  MatMulLayerDesc d;
  d.name = name;
  d.inChannels = inC;
  d.outChannels = outC;
  d.weights = TestDevice::roundedToHalf(TestDevice::randomFloats((size_t)inC * outC, seed, -1, 1));
  return d;
}

}  // namespace TestLayers

#endif  // TESTS_NEURALNET_LAYERTESTHELPERS_H_
