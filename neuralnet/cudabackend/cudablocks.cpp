#include <algorithm>

#include "neuralnet/cudabackend/cudabuffers.h"
#include "neuralnet/cudabackend/cudaerrorcheck.h"
#include "neuralnet/cudabackend/cudahelpers.h"
#include "neuralnet/cudabackend/cudanetwork.h"

// Ordinary block ---------------------------------------------------------------------------------------

ResidualBlock::ResidualBlock(CudaHandles* cudaHandles, const ResidualBlockDesc* desc, int maxBatchSize,
                             int xS, int yS, const TensorDescriptors& trunkDescriptor,
                             const TensorDescriptors& midInDescriptor, bool useFP16, bool useNHWC)
    : name(desc->name),
      xSize(xS),
      ySize(yS),
      regularChannels(desc->regularConv.outChannels),
      usingFP16(useFP16) {
  preBN = std::make_unique<BNLayer>(&desc->preBN, xSize, ySize, useFP16, useNHWC);
  preActivation = std::make_unique<ActivationLayer>(&desc->preActivation);
  regularConv = std::make_unique<ConvLayer>(cudaHandles, &desc->regularConv, maxBatchSize,
                                            trunkDescriptor.data(), midInDescriptor.data(), useFP16, useNHWC);
  midBN = std::make_unique<BNLayer>(&desc->midBN, xSize, ySize, useFP16, useNHWC);
  midActivation = std::make_unique<ActivationLayer>(&desc->midActivation);
  finalConv = std::make_unique<ConvLayer>(cudaHandles, &desc->finalConv, maxBatchSize, midInDescriptor.data(),
                                          trunkDescriptor.data(), useFP16, useNHWC);
}

// Layers go in reverse order of construction.
ResidualBlock::~ResidualBlock() {
  finalConv.reset();
  midActivation.reset();
  midBN.reset();
  regularConv.reset();
  preActivation.reset();
  preBN.reset();
}

size_t ResidualBlock::requiredWorkspaceBytes(CudaHandles* cudaHandles,
                                             const cudnnTensorDescriptor_t& trunkDescriptor,
                                             const cudnnTensorDescriptor_t& midInDescriptor,
                                             int batchSize) const {
  size_t bytes = 0;
  bytes = std::max(
      bytes, regularConv->requiredWorkspaceBytes(cudaHandles, trunkDescriptor, midInDescriptor, batchSize));
  bytes = std::max(
      bytes, finalConv->requiredWorkspaceBytes(cudaHandles, midInDescriptor, trunkDescriptor, batchSize));
  return bytes;
}

void ResidualBlock::apply(CudaHandles* cudaHandles, const cudnnTensorDescriptor_t& trunkDescriptor,
                          const cudnnTensorDescriptor_t& midInDescriptor, int batchSize, const Buffers& b,
                          const BatchMask& mask) const {
  preBN->apply(cudaHandles, batchSize, true, b.trunkScratchBuf, mask.mask, b.trunkBuf);
  regularConv->apply(cudaHandles, trunkDescriptor, midInDescriptor, batchSize, false, b.trunkBuf, b.midInBuf,
                     b.workspaceBuf, b.workspaceBytes);
  midBN->apply(cudaHandles, batchSize, true, b.midInBuf, mask.mask, b.midScratchBuf);
  // The residual connection: the final convolution adds onto the running trunk.
  finalConv->apply(cudaHandles, midInDescriptor, trunkDescriptor, batchSize, true, b.midScratchBuf,
                   b.trunkScratchBuf, b.workspaceBuf, b.workspaceBytes);
}

// Dilated block ----------------------------------------------------------------------------------------

DilatedResidualBlock::DilatedResidualBlock(CudaHandles* cudaHandles, const DilatedResidualBlockDesc* desc,
                                           int maxBatchSize, int xS, int yS,
                                           const TensorDescriptors& trunkDescriptor,
                                           const TensorDescriptors& regularOutDescriptor,
                                           const TensorDescriptors& dilatedOutDescriptor,
                                           const TensorDescriptors& midInDescriptor, bool useFP16,
                                           bool useNHWC)
    : name(desc->name),
      xSize(xS),
      ySize(yS),
      regularChannels(desc->regularConv.outChannels),
      dilatedChannels(desc->dilatedConv.outChannels),
      usingFP16(useFP16),
      usingNHWC(useNHWC) {
  preBN = std::make_unique<BNLayer>(&desc->preBN, xSize, ySize, useFP16, useNHWC);
  preActivation = std::make_unique<ActivationLayer>(&desc->preActivation);
  regularConv =
      std::make_unique<ConvLayer>(cudaHandles, &desc->regularConv, maxBatchSize, trunkDescriptor.data(),
                                  regularOutDescriptor.data(), useFP16, useNHWC);
  dilatedConv =
      std::make_unique<ConvLayer>(cudaHandles, &desc->dilatedConv, maxBatchSize, trunkDescriptor.data(),
                                  dilatedOutDescriptor.data(), useFP16, useNHWC);
  midBN = std::make_unique<BNLayer>(&desc->midBN, xSize, ySize, useFP16, useNHWC);
  midActivation = std::make_unique<ActivationLayer>(&desc->midActivation);
  finalConv = std::make_unique<ConvLayer>(cudaHandles, &desc->finalConv, maxBatchSize, midInDescriptor.data(),
                                          trunkDescriptor.data(), useFP16, useNHWC);
}

DilatedResidualBlock::~DilatedResidualBlock() {
  finalConv.reset();
  midActivation.reset();
  midBN.reset();
  dilatedConv.reset();
  regularConv.reset();
  preActivation.reset();
  preBN.reset();
}

size_t DilatedResidualBlock::requiredWorkspaceBytes(CudaHandles* cudaHandles,
                                                    const cudnnTensorDescriptor_t& trunkDescriptor,
                                                    const cudnnTensorDescriptor_t& regularOutDescriptor,
                                                    const cudnnTensorDescriptor_t& dilatedOutDescriptor,
                                                    const cudnnTensorDescriptor_t& midInDescriptor,
                                                    int batchSize) const {
  size_t bytes = 0;
  bytes = std::max(bytes, regularConv->requiredWorkspaceBytes(cudaHandles, trunkDescriptor,
                                                              regularOutDescriptor, batchSize));
  bytes = std::max(bytes, dilatedConv->requiredWorkspaceBytes(cudaHandles, trunkDescriptor,
                                                              dilatedOutDescriptor, batchSize));
  bytes = std::max(
      bytes, finalConv->requiredWorkspaceBytes(cudaHandles, midInDescriptor, trunkDescriptor, batchSize));
  return bytes;
}

void DilatedResidualBlock::apply(CudaHandles* cudaHandles, const cudnnTensorDescriptor_t& trunkDescriptor,
                                 const cudnnTensorDescriptor_t& regularOutDescriptor,
                                 const cudnnTensorDescriptor_t& dilatedOutDescriptor,
                                 const cudnnTensorDescriptor_t& midInDescriptor, int batchSize,
                                 const Buffers& b, const BatchMask& mask) const {
  preBN->apply(cudaHandles, batchSize, true, b.trunkScratchBuf, mask.mask, b.trunkBuf);
  regularConv->apply(cudaHandles, trunkDescriptor, regularOutDescriptor, batchSize, false, b.trunkBuf,
                     b.regularOutBuf, b.workspaceBuf, b.workspaceBytes);
  dilatedConv->apply(cudaHandles, trunkDescriptor, dilatedOutDescriptor, batchSize, false, b.trunkBuf,
                     b.dilatedOutBuf, b.workspaceBuf, b.workspaceBytes);
  // Regular channels first: per position in NCHW, per point in NHWC.
  int xySize = xSize * ySize;
  int chwA = usingNHWC ? regularChannels : regularChannels * xySize;
  int chwB = usingNHWC ? dilatedChannels : dilatedChannels * xySize;
  int rows = usingNHWC ? batchSize * xySize : batchSize;
  if(usingFP16)
    customCudaChannelConcat((const half*)b.regularOutBuf, (const half*)b.dilatedOutBuf, (half*)b.midInBuf,
                            chwA, chwB, rows);
  else
    customCudaChannelConcat((const float*)b.regularOutBuf, (const float*)b.dilatedOutBuf, (float*)b.midInBuf,
                            chwA, chwB, rows);
  CUDA_ERR(name, cudaPeekAtLastError());
  midBN->apply(cudaHandles, batchSize, true, b.midInBuf, mask.mask, b.midScratchBuf);
  finalConv->apply(cudaHandles, midInDescriptor, trunkDescriptor, batchSize, true, b.midScratchBuf,
                   b.trunkScratchBuf, b.workspaceBuf, b.workspaceBytes);
}

// Global-pooling block ---------------------------------------------------------------------------------

GPoolResidualBlock::GPoolResidualBlock(CudaHandles* cudaHandles, const GPoolResidualBlockDesc* desc,
                                       int maxBatchSize, int xS, int yS,
                                       const TensorDescriptors& trunkDescriptor,
                                       const TensorDescriptors& regularOutDescriptor,
                                       const TensorDescriptors& gpoolOutDescriptor, bool useFP16,
                                       bool useNHWC)
    : name(desc->name),
      xSize(xS),
      ySize(yS),
      regularChannels(desc->regularConv.outChannels),
      gpoolChannels(desc->gpoolConv.outChannels),
      usingFP16(useFP16),
      usingNHWC(useNHWC) {
  preBN = std::make_unique<BNLayer>(&desc->preBN, xSize, ySize, useFP16, useNHWC);
  preActivation = std::make_unique<ActivationLayer>(&desc->preActivation);
  regularConv =
      std::make_unique<ConvLayer>(cudaHandles, &desc->regularConv, maxBatchSize, trunkDescriptor.data(),
                                  regularOutDescriptor.data(), useFP16, useNHWC);
  gpoolConv = std::make_unique<ConvLayer>(cudaHandles, &desc->gpoolConv, maxBatchSize, trunkDescriptor.data(),
                                          gpoolOutDescriptor.data(), useFP16, useNHWC);
  gpoolBN = std::make_unique<BNLayer>(&desc->gpoolBN, xSize, ySize, useFP16, useNHWC);
  gpoolActivation = std::make_unique<ActivationLayer>(&desc->gpoolActivation);
  gpoolToBiasMul = std::make_unique<MatMulLayer>(&desc->gpoolToBiasMul, useFP16);
  midBN = std::make_unique<BNLayer>(&desc->midBN, xSize, ySize, useFP16, useNHWC);
  midActivation = std::make_unique<ActivationLayer>(&desc->midActivation);
  finalConv =
      std::make_unique<ConvLayer>(cudaHandles, &desc->finalConv, maxBatchSize, regularOutDescriptor.data(),
                                  trunkDescriptor.data(), useFP16, useNHWC);
}

GPoolResidualBlock::~GPoolResidualBlock() {
  finalConv.reset();
  midActivation.reset();
  midBN.reset();
  gpoolToBiasMul.reset();
  gpoolActivation.reset();
  gpoolBN.reset();
  gpoolConv.reset();
  regularConv.reset();
  preActivation.reset();
  preBN.reset();
}

size_t GPoolResidualBlock::requiredWorkspaceBytes(CudaHandles* cudaHandles,
                                                  const cudnnTensorDescriptor_t& trunkDescriptor,
                                                  const cudnnTensorDescriptor_t& regularOutDescriptor,
                                                  const cudnnTensorDescriptor_t& gpoolOutDescriptor,
                                                  int batchSize) const {
  size_t bytes = 0;
  bytes = std::max(bytes, regularConv->requiredWorkspaceBytes(cudaHandles, trunkDescriptor,
                                                              regularOutDescriptor, batchSize));
  bytes = std::max(
      bytes, gpoolConv->requiredWorkspaceBytes(cudaHandles, trunkDescriptor, gpoolOutDescriptor, batchSize));
  bytes = std::max(bytes, finalConv->requiredWorkspaceBytes(cudaHandles, regularOutDescriptor,
                                                            trunkDescriptor, batchSize));
  bytes = std::max(bytes, floatScratchBytes(batchSize, gpoolChannels, xSize, ySize));
  return bytes;
}

void GPoolResidualBlock::apply(CudaHandles* cudaHandles, const cudnnTensorDescriptor_t& trunkDescriptor,
                               const cudnnTensorDescriptor_t& regularOutDescriptor,
                               const cudnnTensorDescriptor_t& gpoolOutDescriptor, int batchSize,
                               const Buffers& b, const BatchMask& mask) const {
  preBN->apply(cudaHandles, batchSize, true, b.trunkScratchBuf, mask.mask, b.trunkBuf);
  regularConv->apply(cudaHandles, trunkDescriptor, regularOutDescriptor, batchSize, false, b.trunkBuf,
                     b.regularOutBuf, b.workspaceBuf, b.workspaceBytes);
  gpoolConv->apply(cudaHandles, trunkDescriptor, gpoolOutDescriptor, batchSize, false, b.trunkBuf,
                   b.gpoolOutBuf, b.workspaceBuf, b.workspaceBytes);
  gpoolBN->apply(cudaHandles, batchSize, true, b.gpoolOutBuf, mask.mask, b.gpoolOutBuf2);

  int xySize = xSize * ySize;
  if(mask.maskSum != nullptr) {
    if(!usingFP16) {
      if(!usingNHWC)
        customCudaPoolRowsGPoolNCHW((const float*)b.gpoolOutBuf2, (float*)b.gpoolConcatBuf, batchSize,
                                    gpoolChannels, xySize, mask.maskSum);
      else
        customCudaPoolRowsGPoolNHWC((const float*)b.gpoolOutBuf2, (float*)b.gpoolConcatBuf, batchSize, xySize,
                                    gpoolChannels, mask.maskSum);
    } else {
      if(!usingNHWC)
        customCudaPoolRowsGPoolNCHW((const half*)b.gpoolOutBuf2, (half*)b.gpoolConcatBuf, batchSize,
                                    gpoolChannels, xySize, mask.maskSum);
      else
        customCudaPoolRowsGPoolNHWC((const half*)b.gpoolOutBuf2, (half*)b.gpoolConcatBuf, batchSize, xySize,
                                    gpoolChannels, mask.maskSum);
    }
  } else {
    float scaleSum = 1.0f / (float)xySize;
    if(!usingFP16) {
      if(!usingNHWC)
        customCudaPoolRowsSumAndMaxPositiveNCHW((const float*)b.gpoolOutBuf2, (float*)b.gpoolConcatBuf,
                                                batchSize, gpoolChannels, xySize, scaleSum);
      else
        customCudaPoolRowsSumAndMaxPositiveNHWC((const float*)b.gpoolOutBuf2, (float*)b.gpoolConcatBuf,
                                                batchSize, xySize, gpoolChannels, scaleSum);
    } else {
      if(!usingNHWC)
        customCudaPoolRowsSumAndMaxPositiveNCHW((const half*)b.gpoolOutBuf2, (half*)b.gpoolConcatBuf,
                                                batchSize, gpoolChannels, xySize, scaleSum);
      else
        customCudaPoolRowsSumAndMaxPositiveNHWC((const half*)b.gpoolOutBuf2, (half*)b.gpoolConcatBuf,
                                                batchSize, xySize, gpoolChannels, scaleSum);
    }
  }
  CUDA_ERR(name, cudaPeekAtLastError());

  gpoolToBiasMul->apply(cudaHandles, batchSize, b.gpoolConcatBuf, b.gpoolBiasBuf, b.zeroBuf, b.oneBuf,
                        b.workspaceBuf, b.workspaceBytes);
  addNCBiasInplace(usingFP16, usingNHWC, b.regularOutBuf, b.gpoolBiasBuf, batchSize, regularChannels, xySize);
  CUDA_ERR(name, cudaPeekAtLastError());

  midBN->apply(cudaHandles, batchSize, true, b.regularOutBuf, mask.mask, b.regularScratchBuf);
  finalConv->apply(cudaHandles, regularOutDescriptor, trunkDescriptor, batchSize, true, b.regularScratchBuf,
                   b.trunkScratchBuf, b.workspaceBuf, b.workspaceBytes);
}
