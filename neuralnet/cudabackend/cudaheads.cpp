/*
 * Runs the two output heads on the trunk's result, which both read from trunkBuf without changing
 * it in this code. Each head convolves the trunk in working precision, normalizes, widens to float
 * and pools the board to a few values per channel, and matrix layers turn those into per-row
 * results. The policy head also feeds its pooled values back into the board as a bias and joins
 * board and pass values; the value head adds score and ownership outputs from version 3 on. Board
 * outputs are turned back to the input's orientation. The shared workspace is overwritten from
 * step to step, so nothing in it may be kept across layers.
 */
#include <algorithm>
#include <string>

#include "neuralnet/cudabackend/cudabuffers.h"
#include "neuralnet/cudabackend/cudaerrorcheck.h"
#include "neuralnet/cudabackend/cudahelpers.h"
#include "neuralnet/cudabackend/cudanetwork.h"

namespace {
// The heads pool in single precision: a half-precision input is widened into the workspace first.
const float* floatInputForPooling(const std::string& name, bool usingFP16, const void* input,
                                  void* workspaceBuf, int count) {
  // In float the input itself is returned and nothing is copied. In half precision the result lies
  // in the workspace, so it must be used before the next layer that takes the workspace. The count
  // is in elements, not bytes.
  if(!usingFP16) return (const float*)input;
  customCudaCopyFromHalf((const half*)input, (float*)workspaceBuf, count);
  // The helper returns no status, so a failed kernel launch is picked up from the runtime's last
  // error. Peeking does not wait for the kernel to finish.
  CUDA_ERR(name, cudaPeekAtLastError());
  return (const float*)workspaceBuf;
}
}  // namespace

// Policy head ------------------------------------------------------------------------------------------

PolicyHead::PolicyHead(CudaHandles* cudaHandles, const PolicyHeadDesc* desc, int maxBatchSz, int xS, int yS,
                       const TensorDescriptors& trunkDescriptor, bool useFP16, bool useNHWC)
    : name(desc->name),
      version(desc->version),
      maxBatchSize(maxBatchSz),
      xSize(xS),
      ySize(yS),
      p1Channels(desc->p1Conv.outChannels),
      g1Channels(desc->g1Conv.outChannels),
      p2Channels(desc->p2Conv.outChannels),
      usingFP16(useFP16),
      usingNHWC(useNHWC) {
  // The descriptors come first because the convolutions below take their arrays. The outputs of p1
  // and g1 are in working precision, while both sides of p2 are float, since the bias, the
  // normalization before it and p2 itself run after the widening in apply.
  p1OutDescriptor =
      std::make_unique<TensorDescriptors>(name, maxBatchSize, useNHWC, useFP16, p1Channels, ySize, xSize);
  g1OutDescriptor =
      std::make_unique<TensorDescriptors>(name, maxBatchSize, useNHWC, useFP16, g1Channels, ySize, xSize);
  p2InDescriptor =
      std::make_unique<TensorDescriptors>(name, maxBatchSize, useNHWC, false, p1Channels, ySize, xSize);
  p2OutDescriptor =
      std::make_unique<TensorDescriptors>(name, maxBatchSize, useNHWC, false, p2Channels, ySize, xSize);

  p1Conv = std::make_unique<ConvLayer>(cudaHandles, &desc->p1Conv, maxBatchSize, trunkDescriptor.data(),
                                       p1OutDescriptor->data(), useFP16, useNHWC);
  g1Conv = std::make_unique<ConvLayer>(cudaHandles, &desc->g1Conv, maxBatchSize, trunkDescriptor.data(),
                                       g1OutDescriptor->data(), useFP16, useNHWC);
  g1BN = std::make_unique<BNLayer>(&desc->g1BN, xSize, ySize, useFP16, useNHWC);
  g1Activation = std::make_unique<ActivationLayer>(&desc->g1Activation);
  gpoolToBiasMul = std::make_unique<MatMulLayer>(&desc->gpoolToBiasMul, false);
  // Float, unlike g1BN, because its input has already been widened and biased.
  p1BN = std::make_unique<BNLayer>(&desc->p1BN, xSize, ySize, false, useNHWC);
  p1Activation = std::make_unique<ActivationLayer>(&desc->p1Activation);
  p2Conv = std::make_unique<ConvLayer>(cudaHandles, &desc->p2Conv, maxBatchSize, p2InDescriptor->data(),
                                       p2OutDescriptor->data(), false, useNHWC);
  gpoolToPassMul = std::make_unique<MatMulLayer>(&desc->gpoolToPassMul, false);
}

PolicyHead::~PolicyHead() {
  // The layers go before the descriptors, because the convolutions were built with pointers into
  // the descriptor arrays.
  p1Conv.reset();
  g1Conv.reset();
  g1BN.reset();
  g1Activation.reset();
  gpoolToBiasMul.reset();
  p1BN.reset();
  p1Activation.reset();
  p2Conv.reset();
  gpoolToPassMul.reset();
  p1OutDescriptor.reset();
  g1OutDescriptor.reset();
  p2InDescriptor.reset();
  p2OutDescriptor.reset();
}

size_t PolicyHead::requiredWorkspaceBytes(CudaHandles* cudaHandles,
                                          const cudnnTensorDescriptor_t& trunkDescriptor,
                                          int batchSize) const {
  // The maximum and not the sum, because the steps run one after another and each may overwrite
  // the whole workspace.
  size_t bytes = 0;
  bytes = std::max(bytes, p1Conv->requiredWorkspaceBytes(cudaHandles, trunkDescriptor,
                                                         p1OutDescriptor->forBatch(batchSize), batchSize));
  bytes = std::max(bytes, g1Conv->requiredWorkspaceBytes(cudaHandles, trunkDescriptor,
                                                         g1OutDescriptor->forBatch(batchSize), batchSize));
  bytes = std::max(bytes, p2Conv->requiredWorkspaceBytes(cudaHandles, p2InDescriptor->forBatch(batchSize),
                                                         p2OutDescriptor->forBatch(batchSize), batchSize));
  // Room for the widened copy of g1 that pooling reads, reserved in a float handle too. A batch of
  // 16 with 32 channels on a 19x19 board needs 4 * 16 * 32 * 361 = 739328 bytes.
  bytes = std::max(bytes, floatScratchBytes(batchSize, g1Channels, xSize, ySize));
  return bytes;
}

void PolicyHead::apply(CudaHandles* cudaHandles, const cudnnTensorDescriptor_t& trunkDescriptor,
                       const bool* symmetries, int batchSize, const Buffers& b, const BatchMask& mask) const {
  int xySize = xSize * ySize;
  p1Conv->apply(cudaHandles, trunkDescriptor, p1OutDescriptor->forBatch(batchSize), batchSize, false,
                b.trunkBuf, b.p1OutBuf, b.workspaceBuf, b.workspaceBytes);
  g1Conv->apply(cudaHandles, trunkDescriptor, g1OutDescriptor->forBatch(batchSize), batchSize, false,
                b.trunkBuf, b.g1OutBuf, b.workspaceBuf, b.workspaceBytes);
  // Reads g1OutBuf and writes g1OutBuf2, the buffer that pooling starts from.
  g1BN->apply(cudaHandles, batchSize, true, b.g1OutBuf, mask.mask, b.g1OutBuf2);

  // Pooling and everything after it run in single precision.
  const float* g1Pooled =
      floatInputForPooling(name, usingFP16, b.g1OutBuf2, b.workspaceBuf, g1Channels * xySize * batchSize);
  // With a mask sum, rows may cover different numbers of points and pooling uses each row's own
  // sum. Without one, the full board counts for all rows and a single scale is enough.
  if(mask.maskSum != nullptr) {
    // The two layouts swap the size arguments: channels before points for NCHW, points before
    // channels for NHWC. Both are plain integers, so the compiler would not notice a mix-up.
    if(!usingNHWC)
      customCudaPoolRowsGPoolNCHW(g1Pooled, (float*)b.g1ConcatBuf, batchSize, g1Channels, xySize,
                                  mask.maskSum);
    else
      customCudaPoolRowsGPoolNHWC(g1Pooled, (float*)b.g1ConcatBuf, batchSize, xySize, g1Channels,
                                  mask.maskSum);
  } else {
    // Turns a sum over the board into a mean: 1 / 361, about 0.00277, on a 19x19 board.
    float scaleSum = 1.0f / (float)xySize;
    if(!usingNHWC)
      customCudaPoolRowsSumAndMaxPositiveNCHW(g1Pooled, (float*)b.g1ConcatBuf, batchSize, g1Channels, xySize,
                                              scaleSum);
    else
      customCudaPoolRowsSumAndMaxPositiveNHWC(g1Pooled, (float*)b.g1ConcatBuf, batchSize, xySize, g1Channels,
                                              scaleSum);
  }
  CUDA_ERR(name, cudaPeekAtLastError());

  // Gives one bias per p1 channel and row. The widened copy in the workspace is no longer needed
  // by now, so this layer may use that memory. g1ConcatBuf must stay intact, as the pass value is
  // computed from it further down.
  gpoolToBiasMul->apply(cudaHandles, batchSize, b.g1ConcatBuf, b.g1BiasBuf, b.zeroBuf, b.oneBuf,
                        b.workspaceBuf, b.workspaceBytes);

  // p1Float names the buffer with the float values and p1Free the one that may be overwritten. In
  // float these are p1OutBuf and p1OutBuf2. In half precision the widening moves the values to
  // p1OutBuf2, so the roles swap and the old half values in p1OutBuf are given up.
  void* p1Float = b.p1OutBuf;
  void* p1Free = b.p1OutBuf2;
  if(usingFP16) {
    customCudaCopyFromHalf((const half*)b.p1OutBuf, (float*)b.p1OutBuf2, p1Channels * xySize * batchSize);
    CUDA_ERR(name, cudaPeekAtLastError());
    p1Float = b.p1OutBuf2;
    p1Free = b.p1OutBuf;
  }
  // Adds each row's bias to all points of a channel, in place. It has to precede the
  // normalization, which writes its result to the other buffer.
  addNCBiasInplace(false, usingNHWC, p1Float, b.g1BiasBuf, batchSize, p1Channels, xySize);
  CUDA_ERR(name, cudaPeekAtLastError());

  p1BN->apply(cudaHandles, batchSize, true, p1Float, mask.maskFloat, p1Free);
  p2Conv->apply(cudaHandles, p2InDescriptor->forBatch(batchSize), p2OutDescriptor->forBatch(batchSize),
                batchSize, false, p1Free, b.p2OutBuf, b.workspaceBuf, b.workspaceBytes);

  // Back to the orientation of the input rows.
  applySymmetries(false, usingNHWC, symmetries, true, batchSize, p2Channels, xSize, ySize, b.p2OutBuf,
                  b.policyBuf);

  // The pass value has no place on the board, so it is left out of the symmetry step and joined
  // afterwards.
  gpoolToPassMul->apply(cudaHandles, batchSize, b.g1ConcatBuf, b.g1PassBuf, b.zeroBuf, b.oneBuf,
                        b.workspaceBuf, b.workspaceBytes);
  // Board values are taken from p2OutBuf, because policyBuf served only as the work area of the
  // symmetry step and is overwritten here. Each row becomes xySize board values followed by one
  // pass value, 361 + 1 = 362 on a 19x19 board.
  customCudaChannelConcat((const float*)b.p2OutBuf, (const float*)b.g1PassBuf, (float*)b.policyBuf, xySize, 1,
                          batchSize);
  CUDA_ERR(name, cudaPeekAtLastError());
}

// Value head -------------------------------------------------------------------------------------------

ValueHead::ValueHead(CudaHandles* cudaHandles, const ValueHeadDesc* desc, int maxBatchSz, int xS, int yS,
                     const TensorDescriptors& trunkDescriptor, bool useFP16, bool useNHWC)
    : name(desc->name),
      version(desc->version),
      maxBatchSize(maxBatchSz),
      xSize(xS),
      ySize(yS),
      v1Channels(desc->v1Conv.outChannels),
      v2Channels(desc->v2Mul.outChannels),
      valueChannels(desc->v3Mul.outChannels),
      scoreValueChannels(desc->version >= 3 ? desc->sv3Mul.outChannels : 0),
      ownershipChannels(desc->version >= 3 ? desc->vOwnershipConv.outChannels : 0),
      usingFP16(useFP16),
      usingNHWC(useNHWC) {
  v1OutDescriptor =
      std::make_unique<TensorDescriptors>(name, maxBatchSize, useNHWC, useFP16, v1Channels, ySize, xSize);
  // Describes the v2 result as an image of one point, so that the activation, which works on 4-d
  // tensors, can run on a plain matrix of rows and channels.
  v3InDescriptor = std::make_unique<TensorDescriptors>(name, maxBatchSize, useNHWC, false, v2Channels, 1, 1);
  if(version >= 3)
    vOwnershipOutDescriptor = std::make_unique<TensorDescriptors>(name, maxBatchSize, useNHWC, useFP16,
                                                                  ownershipChannels, ySize, xSize);

  v1Conv = std::make_unique<ConvLayer>(cudaHandles, &desc->v1Conv, maxBatchSize, trunkDescriptor.data(),
                                       v1OutDescriptor->data(), useFP16, useNHWC);
  v1BN = std::make_unique<BNLayer>(&desc->v1BN, xSize, ySize, useFP16, useNHWC);
  v1Activation = std::make_unique<ActivationLayer>(&desc->v1Activation);
  v2Mul = std::make_unique<MatMulLayer>(&desc->v2Mul, false);
  v2Bias = std::make_unique<MatBiasLayer>(&desc->v2Bias, false);
  v2Activation = std::make_unique<ActivationLayer>(&desc->v2Activation);
  v3Mul = std::make_unique<MatMulLayer>(&desc->v3Mul, false);
  v3Bias = std::make_unique<MatBiasLayer>(&desc->v3Bias, false);
  if(version >= 3) {
    sv3Mul = std::make_unique<MatMulLayer>(&desc->sv3Mul, false);
    sv3Bias = std::make_unique<MatBiasLayer>(&desc->sv3Bias, false);
    // Takes v1's output descriptors as its input, since it convolves the normalized v1 result and
    // not the trunk.
    vOwnershipConv =
        std::make_unique<ConvLayer>(cudaHandles, &desc->vOwnershipConv, maxBatchSize, v1OutDescriptor->data(),
                                    vOwnershipOutDescriptor->data(), useFP16, useNHWC);
  }
}

ValueHead::~ValueHead() {
  // Same order as in the policy head, convolutions before their descriptors. The parts for version
  // 3 are null in older models, where reset does nothing.
  v1Conv.reset();
  v1BN.reset();
  v1Activation.reset();
  v2Mul.reset();
  v2Bias.reset();
  v2Activation.reset();
  v3Mul.reset();
  v3Bias.reset();
  sv3Mul.reset();
  sv3Bias.reset();
  vOwnershipConv.reset();
  v1OutDescriptor.reset();
  v3InDescriptor.reset();
  vOwnershipOutDescriptor.reset();
}

size_t ValueHead::requiredWorkspaceBytes(CudaHandles* cudaHandles,
                                         const cudnnTensorDescriptor_t& trunkDescriptor,
                                         int batchSize) const {
  size_t bytes = 0;
  bytes = std::max(bytes, v1Conv->requiredWorkspaceBytes(cudaHandles, trunkDescriptor,
                                                         v1OutDescriptor->forBatch(batchSize), batchSize));
  // For the widened copy of v1 that is pooled.
  bytes = std::max(bytes, floatScratchBytes(batchSize, v1Channels, xSize, ySize));
  if(version >= 3) {
    bytes = std::max(bytes, vOwnershipConv->requiredWorkspaceBytes(
                                cudaHandles, v1OutDescriptor->forBatch(batchSize),
                                vOwnershipOutDescriptor->forBatch(batchSize), batchSize));
    // For the symmetry step on the ownership map, which uses the workspace as its work area. The
    // float size also covers half values.
    bytes = std::max(bytes, floatScratchBytes(batchSize, ownershipChannels, xSize, ySize));
  }
  return bytes;
}

void ValueHead::apply(CudaHandles* cudaHandles, const cudnnTensorDescriptor_t& trunkDescriptor,
                      const bool* symmetries, int batchSize, const Buffers& b, const BatchMask& mask) const {
  int xySize = xSize * ySize;
  v1Conv->apply(cudaHandles, trunkDescriptor, v1OutDescriptor->forBatch(batchSize), batchSize, false,
                b.trunkBuf, b.v1OutBuf, b.workspaceBuf, b.workspaceBytes);
  // v1OutBuf2 is read twice, by the pooling and later by the ownership convolution, so nothing in
  // between may write to it.
  v1BN->apply(cudaHandles, batchSize, true, b.v1OutBuf, mask.mask, b.v1OutBuf2);

  const float* v1Pooled =
      floatInputForPooling(name, usingFP16, b.v1OutBuf2, b.workspaceBuf, v1Channels * xySize * batchSize);
  // Same choice as in the policy head: each row's own mask sum if there is one, else one scale for
  // the full board. The size arguments again change places with the layout.
  if(mask.maskSum != nullptr) {
    if(!usingNHWC)
      customCudaValueHeadPoolNCHW(v1Pooled, (float*)b.v1MeanBuf, batchSize, v1Channels, xySize, mask.maskSum);
    else
      customCudaValueHeadPoolNHWC(v1Pooled, (float*)b.v1MeanBuf, batchSize, xySize, v1Channels, mask.maskSum);
  } else {
    float scaleSum = 1.0f / (float)xySize;
    if(!usingNHWC)
      customCudaPoolRowsSumNCHW(v1Pooled, (float*)b.v1MeanBuf, batchSize, v1Channels, xySize, scaleSum);
    else
      customCudaPoolRowsSumNHWC(v1Pooled, (float*)b.v1MeanBuf, batchSize, xySize, v1Channels, scaleSum);
  }
  CUDA_ERR(name, cudaPeekAtLastError());

  // From here to the score values all data is float with no board dimensions, one vector per row.
  v2Mul->apply(cudaHandles, batchSize, b.v1MeanBuf, b.v2OutBuf, b.zeroBuf, b.oneBuf, b.workspaceBuf,
               b.workspaceBytes);
  v2Bias->apply(cudaHandles, batchSize, b.v2OutBuf);
  const cudnnTensorDescriptor_t& v3InDesc = v3InDescriptor->forBatch(batchSize);
  // Input and output are the same buffer with the same descriptor, so the activation works in
  // place. Both the value and the score layers read this result, so it must be complete before
  // either runs.
  v2Activation->apply(cudaHandles, v3InDesc, v3InDesc, b.v2OutBuf, b.v2OutBuf);
  v3Mul->apply(cudaHandles, batchSize, b.v2OutBuf, b.valueBuf, b.zeroBuf, b.oneBuf, b.workspaceBuf,
               b.workspaceBytes);
  v3Bias->apply(cudaHandles, batchSize, b.valueBuf);

  if(version >= 3) {
    sv3Mul->apply(cudaHandles, batchSize, b.v2OutBuf, b.scoreValueBuf, b.zeroBuf, b.oneBuf, b.workspaceBuf,
                  b.workspaceBytes);
    sv3Bias->apply(cudaHandles, batchSize, b.scoreValueBuf);

    // ownershipBuf must end up in float. A half-precision convolution therefore writes to the
    // scratch buffer first, while a float one writes straight to the final buffer.
    void* ownershipOut = usingFP16 ? b.ownershipScratchBuf : b.ownershipBuf;
    vOwnershipConv->apply(cudaHandles, v1OutDescriptor->forBatch(batchSize),
                          vOwnershipOutDescriptor->forBatch(batchSize), batchSize, false, b.v1OutBuf2,
                          ownershipOut, b.workspaceBuf, b.workspaceBytes);
    // The reoriented map stays in ownershipOut and the workspace is only the work area, free again
    // because the convolution before it is done.
    applySymmetries(usingFP16, usingNHWC, symmetries, true, batchSize, ownershipChannels, xSize, ySize,
                    ownershipOut, b.workspaceBuf);
    if(usingFP16) {
      // Widened last, so the symmetry step handles the half values. In a float handle the result
      // is already in ownershipBuf and no copy is needed.
      customCudaCopyFromHalf((const half*)b.ownershipScratchBuf, (float*)b.ownershipBuf,
                             ownershipChannels * xySize * batchSize);
      CUDA_ERR("vOwnership copy", cudaPeekAtLastError());
    }
  }
}
