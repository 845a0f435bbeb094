/*
 * Builds the trunk of the network on the device and runs it: an initial convolution, a
 * global-input bias from version 3 on, a chain of residual blocks of three kinds, and a closing
 * batch norm. The constructor creates the tensor descriptors first, since the layers and blocks
 * are made from them. Callers can ask for the workspace needed at a batch size, then pass buffers
 * with at least that much to apply. During apply the blocks work on the running trunk in
 * trunkScratchBuf, and the finished trunk ends up in trunkBuf.
 */
#include <algorithm>

#include "game/assertedunreachable.h"
#include "neuralnet/cudabackend/cudabuffers.h"
#include "neuralnet/cudabackend/cudaerrorcheck.h"
#include "neuralnet/cudabackend/cudahelpers.h"
#include "neuralnet/cudabackend/cudanetwork.h"

Trunk::Trunk(CudaHandles* cudaHandles, const TrunkDesc* desc, int maxBatchSz, int xS, int yS,
             const TensorDescriptors& inputDescriptor, bool useFP16, bool useNHWC)
    : name(desc->name),
      version(desc->version),
      numBlocks(desc->numBlocks),
      trunkNumChannels(desc->trunkNumChannels),
      midNumChannels(desc->midNumChannels),
      regularNumChannels(desc->regularNumChannels),
      dilatedNumChannels(desc->dilatedNumChannels),
      gpoolNumChannels(desc->gpoolNumChannels),
      maxBatchSize(maxBatchSz),
      xSize(xS),
      ySize(yS),
      usingFP16(useFP16),
      usingNHWC(useNHWC) {
  // These five descriptor sets have to exist before any layer below is built, because the layers
  // and blocks receive them as constructor arguments. They share batch limit, layout and precision
  // and differ only in channel count, so the later methods just look one up by batch size.
  trunkDescriptor = std::make_unique<TensorDescriptors>(name, maxBatchSize, useNHWC, useFP16,
                                                        trunkNumChannels, ySize, xSize);
  regularOutDescriptor = std::make_unique<TensorDescriptors>(name, maxBatchSize, useNHWC, useFP16,
                                                             regularNumChannels, ySize, xSize);
  dilatedOutDescriptor = std::make_unique<TensorDescriptors>(name, maxBatchSize, useNHWC, useFP16,
                                                             dilatedNumChannels, ySize, xSize);
  gpoolOutDescriptor = std::make_unique<TensorDescriptors>(name, maxBatchSize, useNHWC, useFP16,
                                                           gpoolNumChannels, ySize, xSize);
  // Wide enough for the regular and dilated outputs together: 128 regular and 64 dilated channels
  // give 192. Ordinary blocks receive the same descriptor for their middle tensor, so its width
  // has to suit both kinds.
  midInDescriptor = std::make_unique<TensorDescriptors>(
      name, maxBatchSize, useNHWC, useFP16, regularNumChannels + dilatedNumChannels, ySize, xSize);

  initialConv =
      std::make_unique<ConvLayer>(cudaHandles, &desc->initialConv, maxBatchSize, inputDescriptor.data(),
                                  trunkDescriptor->data(), useFP16, useNHWC);
  // Stays null for versions 1 and 2, which have no global input. Later code tests the pointer and
  // not the version.
  if(version >= 3) initialMatMul = std::make_unique<MatMulLayer>(&desc->initialMatMul, useFP16);
  trunkTipBN = std::make_unique<BNLayer>(&desc->trunkTipBN, xSize, ySize, useFP16, useNHWC);
  trunkTipActivation = std::make_unique<ActivationLayer>(&desc->trunkTipActivation);

  for(const TrunkBlockDesc& blockDesc : desc->blocks) {
    Block block;
    // The kind decides which one of the three pointers is filled; the other two stay null. The
    // loops in the other methods dereference by kind without a null test, so kind and pointer must
    // be set together.
    block.kind = blockDesc.kind;
    if(blockDesc.kind == ORDINARY_BLOCK_KIND) {
      block.ordinary =
          std::make_unique<ResidualBlock>(cudaHandles, blockDesc.ordinary(), maxBatchSize, xSize, ySize,
                                          *trunkDescriptor, *midInDescriptor, useFP16, useNHWC);
    } else if(blockDesc.kind == DILATED_BLOCK_KIND) {
      block.dilated = std::make_unique<DilatedResidualBlock>(
          cudaHandles, blockDesc.dilated(), maxBatchSize, xSize, ySize, *trunkDescriptor,
          *regularOutDescriptor, *dilatedOutDescriptor, *midInDescriptor, useFP16, useNHWC);
    } else if(blockDesc.kind == GLOBAL_POOLING_BLOCK_KIND) {
      block.gpool = std::make_unique<GPoolResidualBlock>(cudaHandles, blockDesc.gpool(), maxBatchSize, xSize,
                                                         ySize, *trunkDescriptor, *regularOutDescriptor,
                                                         *gpoolOutDescriptor, useFP16, useNHWC);
    } else {
      throw asserted_unreachable();
    }
    blocks.push_back(std::move(block));
  }
}

// Blocks in order, then the layers, then the descriptors.
Trunk::~Trunk() {
  // At most one pointer per block is set, and resetting a null one does nothing. The descriptors
  // go last because the layers and blocks were built from them.
  for(Block& block : blocks) {
    block.ordinary.reset();
    block.dilated.reset();
    block.gpool.reset();
  }
  initialConv.reset();
  initialMatMul.reset();
  trunkTipBN.reset();
  trunkTipActivation.reset();
  trunkDescriptor.reset();
  regularOutDescriptor.reset();
  dilatedOutDescriptor.reset();
  gpoolOutDescriptor.reset();
  midInDescriptor.reset();
}

// Returns the largest need of the initial convolution and the blocks, not the sum, because they
// run one after another and share a single workspace. Needs of 40, 25 and 60 bytes give 60, not
// 125.
size_t Trunk::requiredWorkspaceBytes(CudaHandles* cudaHandles, const cudnnTensorDescriptor_t& inputDescriptor,
                                     int batchSize) const {
  // These are the descriptors that apply hands to the same layers; a layer measured with one shape
  // and run with another could need more than was reported.
  const cudnnTensorDescriptor_t& trunkDesc = trunkDescriptor->forBatch(batchSize);
  const cudnnTensorDescriptor_t& regularOutDesc = regularOutDescriptor->forBatch(batchSize);
  const cudnnTensorDescriptor_t& dilatedOutDesc = dilatedOutDescriptor->forBatch(batchSize);
  const cudnnTensorDescriptor_t& gpoolOutDesc = gpoolOutDescriptor->forBatch(batchSize);
  const cudnnTensorDescriptor_t& midInDesc = midInDescriptor->forBatch(batchSize);
  size_t bytes = initialConv->requiredWorkspaceBytes(cudaHandles, inputDescriptor, trunkDesc, batchSize);
  for(const Block& block : blocks) {
    if(block.kind == ORDINARY_BLOCK_KIND)
      bytes = std::max(bytes,
                       block.ordinary->requiredWorkspaceBytes(cudaHandles, trunkDesc, midInDesc, batchSize));
    else if(block.kind == DILATED_BLOCK_KIND)
      bytes = std::max(bytes, block.dilated->requiredWorkspaceBytes(cudaHandles, trunkDesc, regularOutDesc,
                                                                    dilatedOutDesc, midInDesc, batchSize));
    else if(block.kind == GLOBAL_POOLING_BLOCK_KIND)
      bytes = std::max(bytes, block.gpool->requiredWorkspaceBytes(cudaHandles, trunkDesc, regularOutDesc,
                                                                  gpoolOutDesc, batchSize));
    else
      throw asserted_unreachable();
  }
  return bytes;
}

// Expects batchSize to be within the maximum given at construction, and b to hold a workspace
// sized for it. The order of steps matters: each block reads the trunk that the step before it
// left behind.
void Trunk::apply(CudaHandles* cudaHandles, const cudnnTensorDescriptor_t& inputDescriptor, int batchSize,
                  const Buffers& b, const BatchMask& mask) const {
  const cudnnTensorDescriptor_t& trunkDesc = trunkDescriptor->forBatch(batchSize);
  const cudnnTensorDescriptor_t& regularOutDesc = regularOutDescriptor->forBatch(batchSize);
  const cudnnTensorDescriptor_t& dilatedOutDesc = dilatedOutDescriptor->forBatch(batchSize);
  const cudnnTensorDescriptor_t& gpoolOutDesc = gpoolOutDescriptor->forBatch(batchSize);
  const cudnnTensorDescriptor_t& midInDesc = midInDescriptor->forBatch(batchSize);

  // The running trunk lives in trunkScratchBuf; the initial convolution reads the input in its own layout.
  initialConv->apply(cudaHandles, inputDescriptor, trunkDesc, batchSize, false, b.inputBuf, b.trunkScratchBuf,
                     b.workspaceBuf, b.workspaceBytes);

  if(initialMatMul != nullptr) {
    // Borrows trunkBuf for the product, one value per batch entry and channel. That is possible
    // because the final trunk is written there only at the end of this method.
    initialMatMul->apply(cudaHandles, batchSize, b.inputGlobalBuf, b.trunkBuf, b.zeroBuf, b.oneBuf,
                         b.workspaceBuf, b.workspaceBytes);
    int xySize = xSize * ySize;
    // Adds each of those values to every board position of its channel. With batch 2, 256 channels
    // and a 19x19 board, 512 values are spread over 512 * 361 = 184832 cells.
    addNCBiasInplace(usingFP16, usingNHWC, b.trunkScratchBuf, b.trunkBuf, batchSize, trunkNumChannels,
                     xySize);
    // A kernel launch returns no status, so a failed one shows up only in the runtime's last
    // error. Peeking reads that error without clearing it.
    CUDA_ERR(name, cudaPeekAtLastError());
  }

  // The branches must cover the same kinds as the constructor and the workspace query. A new kind
  // needs a branch in all three, or it ends in the throw.
  for(const Block& block : blocks) {
    if(block.kind == ORDINARY_BLOCK_KIND)
      block.ordinary->apply(cudaHandles, trunkDesc, midInDesc, batchSize, b, mask);
    else if(block.kind == DILATED_BLOCK_KIND)
      block.dilated->apply(cudaHandles, trunkDesc, regularOutDesc, dilatedOutDesc, midInDesc, batchSize, b,
                           mask);
    else if(block.kind == GLOBAL_POOLING_BLOCK_KIND)
      block.gpool->apply(cudaHandles, trunkDesc, regularOutDesc, gpoolOutDesc, batchSize, b, mask);
    else
      throw asserted_unreachable();
  }

  // Reads the running trunk and writes the result to trunkBuf, replacing the global-input values
  // held there earlier. It therefore has to come after the last use of that buffer as temporary
  // space.
  trunkTipBN->apply(cudaHandles, batchSize, true, b.trunkScratchBuf, mask.mask, b.trunkBuf);
}
