/*
 * Builds the network for one GPU handle and runs batches through it. Construction checks board
 * size and feature counts, then creates the input descriptor, the trunk on top of it and both
 * heads on top of the trunk's descriptor. A forward pass turns the spatial input by the symmetry,
 * derives the mask from the turned input, and runs the trunk before the heads, all in the caller's
 * buffers.
 */
#include <algorithm>

#include "core/errors.h"
#include "core/global.h"
#include "neuralnet/cudabackend/cudabuffers.h"
#include "neuralnet/cudabackend/cudaerrorcheck.h"
#include "neuralnet/cudabackend/cudahelpers.h"
#include "neuralnet/cudabackend/cudanetwork.h"
#include "neuralnet/modelversion.h"
#include "neuralnet/nnpos.h"

namespace {
// fmt must hold two %d conversions, filled in the order a, b; a message longer than 255 characters
// is cut off.
std::string format2(const char* fmt, int a, int b) {
  char buf[256];
  snprintf(buf, sizeof(buf), fmt, a, b);
  return std::string(buf);
}
}  // namespace

Model::Model(CudaHandles* cudaHandles, const ModelDesc* desc, int maxBatchSz, int posLen, bool inputsUseNHWC,
             bool useFP16, bool useNHWC)
  : name(desc->name), version(desc->version), maxBatchSize(maxBatchSz) {
  // Up to version 2 the description's size, MAX_BOARD_LEN and posLen must all be equal. From
  // version 3 on, posLen alone sets a square size and may be smaller than the maximum.
  if(version <= 2) {
    xSize = desc->xSize;
    ySize = desc->ySize;
    if(xSize != NNPos::MAX_BOARD_LEN)
      throw StringError(format2("For V2 models and lower xSize (%d) must be NNPos::MAX_BOARD_LEN (%d)", xSize,
                                NNPos::MAX_BOARD_LEN));
    if(ySize != NNPos::MAX_BOARD_LEN)
      throw StringError(format2("For V2 models and lower ySize (%d) must be NNPos::MAX_BOARD_LEN (%d)", ySize,
                                NNPos::MAX_BOARD_LEN));
    if(posLen != xSize)
      throw StringError(format2("For V2 models and lower posLen (%d) must match xSize (%d)", posLen, xSize));
  } else {
    xSize = posLen;
    ySize = posLen;
    if(posLen > NNPos::MAX_BOARD_LEN)
      throw StringError(format2("posLen (%d) is greater than NNPos::MAX_BOARD_LEN (%d)", posLen, NNPos::MAX_BOARD_LEN));
  }

  numInputChannels = desc->numInputChannels;
  numInputGlobalChannels = desc->numInputGlobalChannels;
  numValueChannels = desc->numValueChannels;
  numScoreValueChannels = desc->numScoreValueChannels;
  numOwnershipChannels = desc->numOwnershipChannels;
  usingFP16 = useFP16;
  inputsUsingNHWC = inputsUseNHWC;
  usingNHWC = useNHWC;

  // The version alone decides the expected feature counts, so a mismatch is caught before weights
  // are uploaded for the wrong channels.
  int numFeatures = NNModelVersion::getNumSpatialFeatures(version);
  if(numInputChannels != numFeatures)
    throw StringError(format2("Neural net numInputChannels (%d) was not the expected number based on version (%d)",
                              numInputChannels, numFeatures));
  int numGlobalFeatures = NNModelVersion::getNumGlobalFeatures(version);
  if(numInputGlobalChannels != numGlobalFeatures)
    throw StringError(
        format2("Neural net numInputGlobalChannels (%d) was not the expected number based on version (%d)",
                numInputGlobalChannels, numGlobalFeatures));

  // The input has its own layout flag, which may differ from the network's.
  inputDescriptor = std::make_unique<TensorDescriptors>(name, maxBatchSize, inputsUseNHWC, useFP16, numInputChannels,
                                                        ySize, xSize);
  trunk = std::make_unique<Trunk>(cudaHandles, &desc->trunk, maxBatchSize, xSize, ySize, *inputDescriptor, useFP16,
                                  useNHWC);
  policyHead = std::make_unique<PolicyHead>(cudaHandles, &desc->policyHead, maxBatchSize, xSize, ySize,
                                            *trunk->trunkDescriptor, useFP16, useNHWC);
  valueHead = std::make_unique<ValueHead>(cudaHandles, &desc->valueHead, maxBatchSize, xSize, ySize,
                                          *trunk->trunkDescriptor, useFP16, useNHWC);
}

// Reverse order of construction: convolutions depend on descriptor arrays they do not own, so the
// heads go before the trunk and the trunk before the input descriptor.
Model::~Model() {
  valueHead.reset();
  policyHead.reset();
  trunk.reset();
  inputDescriptor.reset();
}

// The parts run one after another and can reuse one workspace, so the maximum is enough, not the
// sum: needs of 10, 40 and 25 bytes give 40.
size_t Model::requiredWorkspaceBytes(CudaHandles* cudaHandles, int batchSize) const {
  const cudnnTensorDescriptor_t& trunkDesc = trunk->trunkDescriptor->forBatch(batchSize);
  size_t bytes = trunk->requiredWorkspaceBytes(cudaHandles, inputDescriptor->forBatch(batchSize), batchSize);
  bytes = std::max(bytes, policyHead->requiredWorkspaceBytes(cudaHandles, trunkDesc, batchSize));
  bytes = std::max(bytes, valueHead->requiredWorkspaceBytes(cudaHandles, trunkDesc, batchSize));
  return bytes;
}

void Model::apply(CudaHandles* cudaHandles, int batchSize, bool requireExactPosLen, const bool* symmetries,
                  const Buffers& b) const {
  // Must precede the mask extraction, so that mask and features share one orientation. The result
  // is back in inputBuf.
  applySymmetries(usingFP16, inputsUsingNHWC, symmetries, false, batchSize, numInputChannels, xSize, ySize,
                  b.inputBuf, b.inputScratchBuf);

  // Channel 0 of the input is 1 on the board and 0 beyond it; the batch norms zero everything beyond it.
  BatchMask mask = {nullptr, nullptr, nullptr};
  if(version >= 3) {
    int xySize = xSize * ySize;
    if(!usingFP16) {
      if(!inputsUsingNHWC)
        customCudaChannel0ExtractNCHW((const float*)b.inputBuf, (float*)b.maskBuf, batchSize, numInputChannels, xySize);
      else
        customCudaChannel0ExtractNHWC((const float*)b.inputBuf, (float*)b.maskBuf, batchSize, xySize, numInputChannels);
    } else {
      if(!inputsUsingNHWC)
        customCudaChannel0ExtractNCHW((const half*)b.inputBuf, (half*)b.maskBuf, batchSize, numInputChannels, xySize);
      else
        customCudaChannel0ExtractNHWC((const half*)b.inputBuf, (half*)b.maskBuf, batchSize, xySize, numInputChannels);
    }
    CUDA_ERR("modelExtractMask", cudaPeekAtLastError());
    float* maskFloat = (float*)b.maskBuf;
    // The sum below reads floats, so a half mask is converted first; in single precision maskFloat
    // is maskBuf itself.
    if(usingFP16) {
      customCudaCopyFromHalf((const half*)b.maskBuf, (float*)b.maskFloatBuf, batchSize * xySize);
      CUDA_ERR("copyMaskFromHalf", cudaPeekAtLastError());
      maskFloat = (float*)b.maskFloatBuf;
    }
    // The mask is a single channel of ones and zeros, so its sum counts points: a 9x9 board in a
    // 19x19 input gives 81, not 361.
    customCudaPoolRowsSumNCHW(maskFloat, (float*)b.maskSumBuf, batchSize, 1, xySize, 1.0f);
    CUDA_ERR("sumMask", cudaPeekAtLastError());

    mask.maskSum = (float*)b.maskSumBuf;
    if(!requireExactPosLen) {
      mask.mask = b.maskBuf;
      mask.maskFloat = maskFloat;
    }
  }

  trunk->apply(cudaHandles, inputDescriptor->forBatch(batchSize), batchSize, b, mask);
  const cudnnTensorDescriptor_t& trunkDesc = trunk->trunkDescriptor->forBatch(batchSize);
  // Both heads read the trunk's output, so they must follow it; they take the symmetry flags to
  // turn board-shaped results back.
  policyHead->apply(cudaHandles, trunkDesc, symmetries, batchSize, b, mask);
  valueHead->apply(cudaHandles, trunkDesc, symmetries, batchSize, b, mask);
}
