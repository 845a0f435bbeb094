#ifndef NEURALNET_CUDABACKEND_CUDALAYERS_H_
#define NEURALNET_CUDABACKEND_CUDALAYERS_H_

#include <cublas_v2.h>
#include <cuda_runtime.h>
#include <cudnn.h>

#include <cstddef>
#include <string>
#include <vector>

#include "neuralnet/cudabackend/cudahandles.h"
#include "neuralnet/cudabackend/layerdesc.h"

// The network's layers on one GPU handle: each is built from its model-file description on the handle's
// thread, uploads its weights to device memory in half or single precision, and prepares everything a
// forward pass needs so that a batch does no host-side preparation. A layer owns its device arrays and
// cuDNN descriptors; it is neither copied nor moved. Every failing library call throws StringError naming
// the layer.

// A new device array holding the floats, as half values when useFP16 (converted on the device, rounding
// to nearest even) and as floats otherwise.
void* uploadWeightsToDevice(const std::string& name, const std::vector<float>& weights, bool useFP16);
// The same from a plain host array of count floats.
void* uploadWeightsToDevice(const std::string& name, const float* weights, size_t count, bool useFP16);

// Adds biases[n][c] in place to every point of channel c of row n of buf, in half precision when useFP16
// and in the NHWC layout when useNHWC. The caller checks the launch.
void addNCBiasInplace(bool useFP16, bool useNHWC, void* buf, const void* biases, int nSize, int cSize,
                      int xySize);

struct ConvLayer {
  std::string name;
  int inChannels;
  int outChannels;
  int convYSize;
  int convXSize;
  int dilationY;
  int dilationX;
  int paddingY;
  int paddingX;
  int maxBatchSize;
  bool usingFP16;
  // Channel-last filter: in an NHWC network, for undilated convolutions only.
  bool filterNHWC;
  cudnnFilterDescriptor_t filterDescriptor;
  cudnnConvolutionDescriptor_t convolutionDescriptor;
  // Entry batchSize - 1 is the forward algorithm for a batch of batchSize rows.
  cudnnConvolutionFwdAlgo_t* convolutionAlgorithms;
  void* filterBuf;

  // The two descriptor arrays (batch sizes 1 to maxBatchSize) belong to the owner and must outlive the
  // layer; they are read while building and by the workspace query.
  ConvLayer(CudaHandles* cudaHandles, const ConvLayerDesc* desc, int maxBatchSize,
            const cudnnTensorDescriptor_t* inputDescriptors, const cudnnTensorDescriptor_t* outputDescriptors,
            bool useFP16, bool useNHWC);
  ~ConvLayer();
  ConvLayer(const ConvLayer&) = delete;
  ConvLayer& operator=(const ConvLayer&) = delete;

  // Workspace bytes cuDNN needs for this convolution between the descriptors with the algorithm of that
  // batch size; 0 when none.
  size_t requiredWorkspaceBytes(CudaHandles* cudaHandles, const cudnnTensorDescriptor_t& inputDescriptor,
                                const cudnnTensorDescriptor_t& outputDescriptor, int batchSize) const;

  // output = conv(input), or output += conv(input) when accumulate.
  void apply(CudaHandles* cudaHandles, const cudnnTensorDescriptor_t& inputDescriptor,
             const cudnnTensorDescriptor_t& outputDescriptor, int batchSize, bool accumulate, void* inputBuf,
             void* outputBuf, void* workspaceBuf, size_t workspaceBytes) const;

 private:
  void release();
};

struct BNLayer {
  std::string name;
  int numChannels;
  float epsilon;
  int xSize;
  int ySize;
  bool usingFP16;
  bool usingNHWC;
  // Per channel, the factor and offset that replace mean, variance, scale and bias.
  void* mergedScaleBuf;
  void* mergedBiasBuf;

  BNLayer(const BNLayerDesc* desc, int xSize, int ySize, bool useFP16, bool useNHWC);
  ~BNLayer();
  BNLayer(const BNLayer&) = delete;
  BNLayer& operator=(const BNLayer&) = delete;

  // output = input * mergedScale + mergedBias per channel, then ReLU when applyRelu, then times the mask
  // (nSize planes of xSize * ySize; null for none).
  void apply(CudaHandles* cudaHandles, int batchSize, bool applyRelu, void* inputBuf, void* maskBuf,
             void* outputBuf) const;
};

struct ActivationLayer {
  std::string name;
  cudnnActivationDescriptor_t activationDescriptor;

  explicit ActivationLayer(const ActivationLayerDesc* desc);
  ~ActivationLayer();
  ActivationLayer(const ActivationLayer&) = delete;
  ActivationLayer& operator=(const ActivationLayer&) = delete;

  // output = ReLU(input).
  void apply(CudaHandles* cudaHandles, const cudnnTensorDescriptor_t& inputDescriptor,
             const cudnnTensorDescriptor_t& outputDescriptor, void* inputBuf, void* outputBuf) const;
};

struct MatMulLayer {
  std::string name;
  int inChannels;
  int outChannels;
  // inChannels x outChannels weights, input index outermost: a column-major outChannels x inChannels matrix.
  void* matBuf;
  bool usingFP16;

  MatMulLayer(const MatMulLayerDesc* desc, bool useFP16);
  ~MatMulLayer();
  MatMulLayer(const MatMulLayer&) = delete;
  MatMulLayer& operator=(const MatMulLayer&) = delete;

  // For each of batchSize rows, out[j] = sum over k of in[k] * W[k][j]. The half product takes its factors
  // 1 and 0 from the host scalars oneBuf and zeroBuf.
  void apply(CudaHandles* cudaHandles, int batchSize, void* inputBuf, void* outputBuf, void* zeroBuf,
             void* oneBuf, void* workspaceBuf, size_t workspaceBytes) const;
};

struct MatBiasLayer {
  std::string name;
  int numChannels;
  void* biasBuf;
  bool usingFP16;

  MatBiasLayer(const MatBiasLayerDesc* desc, bool useFP16);
  ~MatBiasLayer();
  MatBiasLayer(const MatBiasLayer&) = delete;
  MatBiasLayer& operator=(const MatBiasLayer&) = delete;

  // Adds the bias to each of batchSize rows of buf in place.
  void apply(CudaHandles* cudaHandles, int batchSize, void* buf) const;
};

#endif  // NEURALNET_CUDABACKEND_CUDALAYERS_H_
