/*
 * Holds the network's layers on the device: each constructor uploads its weights and prepares its
 * descriptors, apply runs the layer on buffers that the caller supplies, and the destructor frees
 * what the constructor made. Convolution and activation go through cuDNN, the matrix product
 * through cuBLAS, and batch norm and the biases through the custom kernels. Precision and layout
 * are chosen at construction, and the buffers given to apply have to match them, since they arrive
 * as void pointers and are simply cast. A failed check is expected to throw, which is why
 * allocations are followed by catch blocks that free them.
 */
#include "neuralnet/cudabackend/cudalayers.h"

#include <cmath>

#include "neuralnet/cudabackend/cudaerrorcheck.h"
#include "neuralnet/cudabackend/cudahelpers.h"

// The call texts inside the checks are what an error report quotes, so the calls spread over lines keep
// their written form.

// Weight upload ------------------------------------------------------------------------------------------

void* uploadWeightsToDevice(const std::string& name, const std::vector<float>& weights, bool useFP16) {
  // The returned device buffer belongs to the caller, who releases it with cudaFree. It holds as
  // many elements as weights, in half or in float according to useFP16.
  size_t numWeights = weights.size();
  size_t floatBytes = numWeights * sizeof(float);
  void* deviceBuf = nullptr;
  if(!useFP16) {
    CUDA_ERR(name, cudaMalloc(&deviceBuf, floatBytes));
    // The buffer is not yet known to the caller, so a failed copy has to free it here before the
    // error travels on.
    try {
      CUDA_ERR(name, cudaMemcpy(deviceBuf, weights.data(), floatBytes, cudaMemcpyHostToDevice));
    } catch(...) {
      cudaFree(deviceBuf);
      throw;
    }
    return deviceBuf;
  }
  // Halves are made on the device: the floats go up into a temporary buffer, and a kernel converts
  // them into the final one. For a while both buffers exist, 6 bytes for each weight.
  size_t halfBytes = numWeights * sizeof(half);
  // Starts as null so that the catch block can free it even when its own allocation was what
  // failed; cudaFree does nothing on null.
  void* buf = nullptr;
  CUDA_ERR(name, cudaMalloc(&deviceBuf, halfBytes));
  try {
    CUDA_ERR(name, cudaMalloc(&buf, floatBytes));
    CUDA_ERR(name, cudaMemcpy(buf, weights.data(), floatBytes, cudaMemcpyHostToDevice));
    customCudaCopyToHalf((const float*)buf, (half*)deviceBuf, (int)numWeights);
    // The kernel call returns no status, so a rejected launch shows only in the runtime's last
    // error.
    CUDA_ERR(name, cudaPeekAtLastError());
    // Kernels run asynchronously. The conversion has to be finished before the temporary buffer it
    // reads is freed below.
    CUDA_ERR(name, cudaDeviceSynchronize());
  } catch(...) {
    cudaFree(buf);
    cudaFree(deviceBuf);
    throw;
  }
  cudaFree(buf);
  return deviceBuf;
}

// Same steps and same ownership as the vector form, for weights held elsewhere; count is in
// elements, not bytes.
void* uploadWeightsToDevice(const std::string& name, const float* weights, size_t count, bool useFP16) {
  size_t floatBytes = count * sizeof(float);
  void* deviceBuf = nullptr;
  if(!useFP16) {
    CUDA_ERR(name, cudaMalloc(&deviceBuf, floatBytes));
    try {
      CUDA_ERR(name, cudaMemcpy(deviceBuf, weights, floatBytes, cudaMemcpyHostToDevice));
    } catch(...) {
      cudaFree(deviceBuf);
      throw;
    }
    return deviceBuf;
  }
  size_t halfBytes = count * sizeof(half);
  void* buf = nullptr;
  CUDA_ERR(name, cudaMalloc(&deviceBuf, halfBytes));
  // From here two buffers may need freeing, and both are released on any failure.
  try {
    CUDA_ERR(name, cudaMalloc(&buf, floatBytes));
    CUDA_ERR(name, cudaMemcpy(buf, weights, floatBytes, cudaMemcpyHostToDevice));
    customCudaCopyToHalf((const float*)buf, (half*)deviceBuf, (int)count);
    CUDA_ERR(name, cudaPeekAtLastError());
    CUDA_ERR(name, cudaDeviceSynchronize());
  } catch(...) {
    cudaFree(buf);
    cudaFree(deviceBuf);
    throw;
  }
  cudaFree(buf);
  return deviceBuf;
}

void addNCBiasInplace(bool useFP16, bool useNHWC, void* buf, const void* biases, int nSize, int cSize,
                      int xySize) {
  // The four branches differ in element type and in argument order: the NCHW kernels take cSize
  // before xySize, the NHWC kernels after it. The bias is added into buf in place.
  if(!useFP16) {
    if(!useNHWC)
      customCudaAddNCBiasInplaceNCHW((float*)buf, (const float*)biases, nSize, cSize, xySize);
    else
      customCudaAddNCBiasInplaceNHWC((float*)buf, (const float*)biases, nSize, xySize, cSize);
  } else {
    if(!useNHWC)
      customCudaAddNCBiasInplaceNCHW((half*)buf, (const half*)biases, nSize, cSize, xySize);
    else
      customCudaAddNCBiasInplaceNHWC((half*)buf, (const half*)biases, nSize, xySize, cSize);
  }
}

// Convolution --------------------------------------------------------------------------------------------

ConvLayer::ConvLayer(CudaHandles* cudaHandles, const ConvLayerDesc* desc, int maxBatchSz,
                     const cudnnTensorDescriptor_t* inputDescriptors,
                     const cudnnTensorDescriptor_t* outputDescriptors, bool useFP16, bool useNHWC)
    : name(desc->name),
      inChannels(desc->inChannels),
      outChannels(desc->outChannels),
      convYSize(desc->convYSize),
      convXSize(desc->convXSize),
      dilationY(desc->dilationY),
      dilationX(desc->dilationX),
      paddingY((desc->convYSize / 2) * desc->dilationY),
      paddingX((desc->convXSize / 2) * desc->dilationX),
      maxBatchSize(maxBatchSz),
      usingFP16(useFP16),
      filterNHWC(useNHWC && desc->dilationY == 1 && desc->dilationX == 1),
      filterDescriptor(nullptr),
      convolutionDescriptor(nullptr),
      convolutionAlgorithms(nullptr),
      filterBuf(nullptr) {
  // A constructor that throws does not get its destructor run, so the catch block calls release
  // itself. That works at any point because the initializer list has already set every pointer it
  // frees to null.
  try {
    // The filter is channel-last only for undilated NHWC layers; a dilated one stays NCHW even
    // when the tensors are NHWC. The layout declared here has to agree with the order in which the
    // weights are uploaded below.
    CUDNN_ERR(name, cudnnCreateFilterDescriptor(&filterDescriptor));
    // clang-format off
    CUDNN_ERR(name, cudnnSetFilter4dDescriptor(
      filterDescriptor,
      (useFP16 ? CUDNN_DATA_HALF : CUDNN_DATA_FLOAT),
      (filterNHWC ? CUDNN_TENSOR_NHWC : CUDNN_TENSOR_NCHW),
      outChannels,
      inChannels,
      convYSize,
      convXSize
    ));
    // clang-format on

    int yStride = 1;
    // With stride 1 and padding of (size / 2) * dilation, odd filters keep the image size. A
    // filter of 3 with dilation 2 spans 5 points and pads by 2, so 19 points give 19 + 4 - 5 + 1 =
    // 19.
    int xStride = 1;
    CUDNN_ERR(name, cudnnCreateConvolutionDescriptor(&convolutionDescriptor));
    // clang-format off
    CUDNN_ERR(name, cudnnSetConvolution2dDescriptor(
      convolutionDescriptor,
      paddingY,
      paddingX,
      yStride,
      xStride,
      dilationY,
      dilationX,
      CUDNN_CROSS_CORRELATION,
      CUDNN_DATA_FLOAT
    ));
    // clang-format on
    if(useFP16) CUDNN_ERR(name, cudnnSetConvolutionMathType(convolutionDescriptor, CUDNN_TENSOR_OP_MATH));

    // One algorithm is kept for each batch size from 1 to maxBatchSize, at index batchSize - 1.
    // The input and output descriptor arrays are indexed the same way and need as many entries
    // when the query below is made.
    convolutionAlgorithms = new cudnnConvolutionFwdAlgo_t[maxBatchSize];
    for(int batchSize = 1; batchSize <= maxBatchSize; batchSize++) {
      // Undilated half convolutions use a fixed algorithm and skip the query; float ones, and
      // dilated ones in half, are ranked by cuDNN.
      if(useFP16 && dilationX <= 1 && dilationY <= 1) {
        convolutionAlgorithms[batchSize - 1] = CUDNN_CONVOLUTION_FWD_ALGO_IMPLICIT_PRECOMP_GEMM;
        continue;
      }
      const cudnnTensorDescriptor_t& inputDescriptor = inputDescriptors[batchSize - 1];
      const cudnnTensorDescriptor_t& outputDescriptor = outputDescriptors[batchSize - 1];
      // cuDNN 9 has only the ranked query: its first runnable result is the algorithm it rates fastest.
      const int requestedAlgoCount = CUDNN_CONVOLUTION_FWD_ALGO_COUNT;
      int returnedAlgoCount = 0;
      cudnnConvolutionFwdAlgoPerf_t perfResults[CUDNN_CONVOLUTION_FWD_ALGO_COUNT];
      // clang-format off
      CUDNN_ERR(name, cudnnGetConvolutionForwardAlgorithm_v7(
        cudaHandles->cudnn,
        inputDescriptor,
        filterDescriptor,
        convolutionDescriptor,
        outputDescriptor,
        requestedAlgoCount,
        &returnedAlgoCount,
        perfResults
      ));
      // clang-format on
      int chosen = -1;
      // The test on chosen ends the loop at the first result that can run, which keeps cuDNN's
      // ranking.
      for(int i = 0; i < returnedAlgoCount && chosen < 0; i++) {
        if(perfResults[i].status == CUDNN_STATUS_SUCCESS) chosen = i;
      }
      if(chosen < 0) {
        // The query ran but ranked nothing that can run: report the first algorithm's reason.
        cudnnStatus_t reason = returnedAlgoCount > 0 ? perfResults[0].status : CUDNN_STATUS_NOT_SUPPORTED;
        // The status passed is never success, since the loop would have chosen such a result. The
        // check therefore has to throw: going on would index perfResults with -1.
        checkCudnnError(reason, name, __FILE__,
                        "cudnnGetConvolutionForwardAlgorithm_v7 (no runnable algorithm)", __LINE__);
      }
      convolutionAlgorithms[batchSize - 1] = perfResults[chosen].algo;
    }

    // The stored order is already what an NCHW filter wants, so these weights go up unchanged.
    if(!filterNHWC) {
      filterBuf = uploadWeightsToDevice(name, desc->weights, useFP16);
    } else {
      // Stored order (o, i, y, x) to channel-last (o, y, x, i).
      std::vector<float> weightsTransposed(desc->weights.size());
      // Example with 3 input channels and a 3 by 3 filter: o = 1, i = 2, y = 0, x = 1 is read from
      // ((1 * 3 + 2) * 3 + 0) * 3 + 1 = 46 and written to ((1 * 3 + 0) * 3 + 1) * 3 + 2 = 32.
      for(int o = 0; o < outChannels; o++) {
        for(int i = 0; i < inChannels; i++) {
          for(int y = 0; y < convYSize; y++) {
            for(int x = 0; x < convXSize; x++) {
              weightsTransposed[((size_t)(o * convYSize + y) * convXSize + x) * inChannels + i] =
                  desc->weights[((size_t)(o * inChannels + i) * convYSize + y) * convXSize + x];
            }
          }
        }
      }
      filterBuf = uploadWeightsToDevice(name, weightsTransposed, useFP16);
      // Waits for the device while weightsTransposed still exists, as it goes out of scope at the
      // end of this branch.
      CUDA_ERR(name, cudaDeviceSynchronize());
    }
  } catch(...) {
    release();
    throw;
  }
}

void ConvLayer::release() {
  // Shared by the destructor and the constructor's catch block, so it has to cope with a
  // half-built layer. cudaFree and delete[] accept null, the descriptors are tested first, and
  // each pointer is reset so that a second call does nothing.
  cudaFree(filterBuf);
  filterBuf = nullptr;
  if(filterDescriptor != nullptr) cudnnDestroyFilterDescriptor(filterDescriptor);
  filterDescriptor = nullptr;
  if(convolutionDescriptor != nullptr) cudnnDestroyConvolutionDescriptor(convolutionDescriptor);
  convolutionDescriptor = nullptr;
  delete[] convolutionAlgorithms;
  convolutionAlgorithms = nullptr;
}

ConvLayer::~ConvLayer() { release(); }

size_t ConvLayer::requiredWorkspaceBytes(CudaHandles* cudaHandles,
                                         const cudnnTensorDescriptor_t& inputDescriptor,
                                         const cudnnTensorDescriptor_t& outputDescriptor,
                                         int batchSize) const {
  // The size depends on the algorithm chosen for this batch size, so a buffer measured for one
  // batch size need not do for another. batchSize has to lie between 1 and maxBatchSize, as it
  // indexes the algorithm array.
  size_t workspaceBytes = 0;
  // clang-format off
  CUDNN_ERR(name, cudnnGetConvolutionForwardWorkspaceSize(
    cudaHandles->cudnn,
    inputDescriptor,
    filterDescriptor,
    convolutionDescriptor,
    outputDescriptor,
    convolutionAlgorithms[batchSize-1],
    &workspaceBytes
  ));
  // clang-format on
  return workspaceBytes;
}

void ConvLayer::apply(CudaHandles* cudaHandles, const cudnnTensorDescriptor_t& inputDescriptor,
                      const cudnnTensorDescriptor_t& outputDescriptor, int batchSize, bool accumulate,
                      void* inputBuf, void* outputBuf, void* workspaceBuf, size_t workspaceBytes) const {
  const float alpha = 1.0f;
  // With accumulate the result is added to what outputBuf already holds, so that buffer must have
  // been filled before; otherwise it is overwritten.
  const float beta = accumulate ? 1.0f : 0.0f;
  // clang-format off
  CUDNN_ERR(name, cudnnConvolutionForward(
    cudaHandles->cudnn,
    &alpha,
    inputDescriptor,
    inputBuf,
    filterDescriptor,
    filterBuf,
    convolutionDescriptor,
    convolutionAlgorithms[batchSize-1],
    workspaceBuf,
    workspaceBytes,
    &beta,
    outputDescriptor,
    outputBuf
  ));
  // clang-format on
}

// Batch norm ---------------------------------------------------------------------------------------------

BNLayer::BNLayer(const BNLayerDesc* desc, int xS, int yS, bool useFP16, bool useNHWC)
    : name(desc->name),
      numChannels(desc->numChannels),
      epsilon(desc->epsilon),
      xSize(xS),
      ySize(yS),
      usingFP16(useFP16),
      usingNHWC(useNHWC),
      mergedScaleBuf(nullptr),
      mergedBiasBuf(nullptr) {
  // Folded at load time: the forward pass computes input * mergedScale + mergedBias, which equals
  // (input - mean) / sqrt(variance + epsilon) * scale + bias.
  std::vector<float> mergedScale(numChannels);
  std::vector<float> mergedBias(numChannels);
  // Example: scale 2, variance plus epsilon 4, mean 3 and bias 5 give a merged scale of 1 and a
  // merged bias of 5 - 1 * 3 = 2. An input of 7 then gives 9, the same as (7 - 3) / 2 * 2 + 5.
  for(int c = 0; c < numChannels; c++) {
    mergedScale[c] = desc->scale[c] / std::sqrt(desc->variance[c] + epsilon);
    // Uses the merged scale of the line before, so the two lines cannot change places.
    mergedBias[c] = desc->bias[c] - mergedScale[c] * desc->mean[c];
  }
  mergedScaleBuf = uploadWeightsToDevice(name, mergedScale, useFP16);
  // If the second upload fails the destructor will not run, so the first buffer is freed here. The
  // failed upload has already released its own memory.
  try {
    mergedBiasBuf = uploadWeightsToDevice(name, mergedBias, useFP16);
  } catch(...) {
    cudaFree(mergedScaleBuf);
    throw;
  }
}

BNLayer::~BNLayer() {
  cudaFree(mergedScaleBuf);
  cudaFree(mergedBiasBuf);
}

void BNLayer::apply(CudaHandles* cudaHandles, int batchSize, bool applyRelu, void* inputBuf, void* maskBuf,
                    void* outputBuf) const {
  (void)cudaHandles;
  // The kernels treat the image as one run of points, so only the product of the two sides matters
  // to them.
  int xySize = xSize * ySize;
  // The merged buffers were uploaded in the precision chosen at construction, and input, mask and
  // output have to be in that same precision. As with the bias kernels, NHWC takes xySize before
  // the channel count.
  if(!usingFP16) {
    if(!usingNHWC)
      customCudaApplyCScaleBiasNCHW((const float*)inputBuf, (float*)outputBuf, (const float*)mergedScaleBuf,
                                    (const float*)mergedBiasBuf, (const float*)maskBuf, batchSize,
                                    numChannels, xySize, applyRelu);
    else
      customCudaApplyCScaleBiasNHWC((const float*)inputBuf, (float*)outputBuf, (const float*)mergedScaleBuf,
                                    (const float*)mergedBiasBuf, (const float*)maskBuf, batchSize, xySize,
                                    numChannels, applyRelu);
  } else {
    if(!usingNHWC)
      customCudaApplyCScaleBiasNCHW((const half*)inputBuf, (half*)outputBuf, (const half*)mergedScaleBuf,
                                    (const half*)mergedBiasBuf, (const half*)maskBuf, batchSize, numChannels,
                                    xySize, applyRelu);
    else
      customCudaApplyCScaleBiasNHWC((const half*)inputBuf, (half*)outputBuf, (const half*)mergedScaleBuf,
                                    (const half*)mergedBiasBuf, (const half*)maskBuf, batchSize, xySize,
                                    numChannels, applyRelu);
    CUDA_ERR(name, cudaPeekAtLastError());
  }
}

// Activation ---------------------------------------------------------------------------------------------

ActivationLayer::ActivationLayer(const ActivationLayerDesc* desc)
    : name(desc->name), activationDescriptor(nullptr) {
  // Stands outside the try block: if creation fails there is no descriptor to destroy.
  CUDNN_ERR(name, cudnnCreateActivationDescriptor(&activationDescriptor));
  try {
    // clang-format off
    CUDNN_ERR(name, cudnnSetActivationDescriptor(
      activationDescriptor,
      CUDNN_ACTIVATION_RELU,
      CUDNN_PROPAGATE_NAN,
      0.0
    ));
    // clang-format on
  } catch(...) {
    // The destructor does not run after a throw in the constructor, so the descriptor is destroyed
    // here.
    cudnnDestroyActivationDescriptor(activationDescriptor);
    throw;
  }
}

ActivationLayer::~ActivationLayer() { cudnnDestroyActivationDescriptor(activationDescriptor); }

void ActivationLayer::apply(CudaHandles* cudaHandles, const cudnnTensorDescriptor_t& inputDescriptor,
                            const cudnnTensorDescriptor_t& outputDescriptor, void* inputBuf,
                            void* outputBuf) const {
  const float alpha = 1.0f;
  // Zero makes the activation replace the contents of outputBuf instead of adding to them.
  const float beta = 0.0f;
  // clang-format off
  CUDNN_ERR(name, cudnnActivationForward(
    cudaHandles->cudnn,
    activationDescriptor,
    &alpha,
    inputDescriptor,
    inputBuf,
    &beta,
    outputDescriptor,
    outputBuf
  ));
  // clang-format on
}

// Matrix product -----------------------------------------------------------------------------------------

MatMulLayer::MatMulLayer(const MatMulLayerDesc* desc, bool useFP16)
    : name(desc->name),
      inChannels(desc->inChannels),
      outChannels(desc->outChannels),
      matBuf(nullptr),
      usingFP16(useFP16) {
  // This is the layer's only resource and the upload cleans up after itself, so no catch block is
  // needed.
  matBuf = uploadWeightsToDevice(name, desc->weights, useFP16);
}

MatMulLayer::~MatMulLayer() { cudaFree(matBuf); }

// cuBLAS reads matrices column by column: an outChannels by inChannels matrix times an inChannels
// by batchSize one. Each batch entry is therefore a contiguous run of inChannels values going in
// and outChannels coming out, and matBuf holds outChannels consecutive weights for each input
// channel.
void MatMulLayer::apply(CudaHandles* cudaHandles, int batchSize, void* inputBuf, void* outputBuf,
                        void* zeroBuf, void* oneBuf, void* workspaceBuf, size_t workspaceBytes) const {
  (void)workspaceBuf;
  (void)workspaceBytes;
  // The float product takes its factors 1 and 0 from local variables. The half product reads them
  // through oneBuf and zeroBuf, which the caller has to supply as half values of one and zero.
  if(!usingFP16) {
    const float alpha = 1.0f;
    const float beta = 0.0f;
    // clang-format off
    CUBLAS_ERR(name, cublasSgemm(
      cudaHandles->cublas,
      CUBLAS_OP_N,
      CUBLAS_OP_N,
      outChannels,
      batchSize,
      inChannels,
      &alpha,
      (const float*)matBuf,
      outChannels,
      (const float*)inputBuf,
      inChannels,
      &beta,
      (float*)outputBuf,
      outChannels
    ));
    // clang-format on
  } else {
    // clang-format off
    CUBLAS_ERR(name, cublasHgemm(
      cudaHandles->cublas,
      CUBLAS_OP_N,
      CUBLAS_OP_N,
      outChannels,
      batchSize,
      inChannels,
      (const half*)oneBuf,
      (const half*)matBuf,
      outChannels,
      (const half*)inputBuf,
      inChannels,
      (const half*)zeroBuf,
      (half*)outputBuf,
      outChannels
    ));
    // clang-format on
  }
}

// Bias ---------------------------------------------------------------------------------------------------

MatBiasLayer::MatBiasLayer(const MatBiasLayerDesc* desc, bool useFP16)
    : name(desc->name), numChannels(desc->numChannels), biasBuf(nullptr), usingFP16(useFP16) {
  // One bias for each channel is expected, as the kernel is given numChannels as its row length.
  biasBuf = uploadWeightsToDevice(name, desc->weights, useFP16);
}

MatBiasLayer::~MatBiasLayer() { cudaFree(biasBuf); }

void MatBiasLayer::apply(CudaHandles* cudaHandles, int batchSize, void* buf) const {
  (void)cudaHandles;
  // Adds the same row of biases to each of the batchSize rows of buf, in place, so running it
  // twice would add them twice.
  if(!usingFP16)
    customCudaAddCBiasInplaceNC((float*)buf, (const float*)biasBuf, batchSize, numChannels);
  else
    customCudaAddCBiasInplaceNC((half*)buf, (const half*)biasBuf, batchSize, numChannels);
  // The kernel wrappers return nothing, so a rejected launch can be seen only by reading the last
  // error after the call.
  CUDA_ERR(name, cudaPeekAtLastError());
}
