/*
 * Allocates what one thread needs to evaluate positions, on the host and on the device.
 * LocalGpuHandle builds the library handles, then the network that takes them, then the buffers
 * that take their sizes from the network, and finishes with a trial pass through all three.
 * Buffers holds the inputs, the intermediate results, the outputs and one workspace that the
 * layers use in turn. InputBuffers holds host arrays sized from the model description alone and
 * touches no device memory.
 */
#include "neuralnet/cudabackend/cudabuffers.h"

#include <algorithm>
#include <cstring>

#include "neuralnet/cudabackend/cudaerrorcheck.h"
#include "neuralnet/nnpos.h"

// The call texts inside the checks are what an error report quotes, so they keep their written form.
// clang-format off
Buffers::Buffers(CudaHandles* cudaHandles, const Model& m, bool useFP16) {
  try {
    // The sizes are computed in size_t, since a product of batch, board and channels can pass the
    // int range. With a batch of 16 on a 19x19 board, one channel takes 4 * 16 * 361 = 23104 bytes
    // as float and 11552 as half.
    size_t maxBatchSize = m.maxBatchSize;
    size_t xySize = (size_t)m.xSize * m.ySize;
    size_t elementBytes = useFP16 ? sizeof(half) : sizeof(float);
    size_t batchXYFloatBytes = sizeof(float) * maxBatchSize * xySize;
    size_t batchXYBytes = elementBytes * maxBatchSize * xySize;
    size_t batchFloatBytes = sizeof(float) * maxBatchSize;
    size_t batchBytes = elementBytes * maxBatchSize;

    // The byte counts are kept as members because other code needs them with the pointers: the
    // trial pass in LocalGpuHandle clears inputBuf by inputBufBytes.
    inputBufBytesFloat = m.numInputChannels * batchXYFloatBytes;
    inputBufBytes = m.numInputChannels * batchXYBytes;
    inputGlobalBufBytesFloat = m.numInputGlobalChannels * batchFloatBytes;
    inputGlobalBufBytes = m.numInputGlobalChannels * batchBytes;

    CUDA_ERR("Buffers", cudaMalloc(&inputBufFloat, inputBufBytesFloat));
    CUDA_ERR("Buffers", cudaMalloc(&inputBuf, inputBufBytes));
    CUDA_ERR("Buffers", cudaMalloc(&inputScratchBuf, inputBufBytes));
    CUDA_ERR("Buffers", cudaMalloc(&inputGlobalBufFloat, inputGlobalBufBytesFloat));
    CUDA_ERR("Buffers", cudaMalloc(&inputGlobalBuf, inputGlobalBufBytes));

    // The mask has one channel and exists in both precisions, because in a half-precision handle
    // some layers still run in float: the policy head gives maskBuf's kind to g1BN and the float
    // kind to p1BN. maskSumBuf needs just one float per row.
    CUDA_ERR("Buffers", cudaMalloc(&maskBuf, batchXYBytes));
    CUDA_ERR("Buffers", cudaMalloc(&maskFloatBuf, batchXYFloatBytes));
    CUDA_ERR("Buffers", cudaMalloc(&maskSumBuf, batchFloatBytes));

    CUDA_ERR("Buffers", cudaMalloc(&trunkBuf, m.trunk->trunkNumChannels * batchXYBytes));
    CUDA_ERR("Buffers", cudaMalloc(&trunkScratchBuf, m.trunk->trunkNumChannels * batchXYBytes));
    CUDA_ERR("Buffers", cudaMalloc(&regularOutBuf, m.trunk->regularNumChannels * batchXYBytes));
    CUDA_ERR("Buffers", cudaMalloc(&dilatedOutBuf, m.trunk->dilatedNumChannels * batchXYBytes));
    // Sized for the regular and the dilated channels together, so both convolution results fit
    // side by side in one tensor.
    CUDA_ERR("Buffers", cudaMalloc(&midInBuf, (m.trunk->regularNumChannels + m.trunk->dilatedNumChannels) * batchXYBytes));
    CUDA_ERR("Buffers", cudaMalloc(&midScratchBuf, (m.trunk->regularNumChannels + m.trunk->dilatedNumChannels) * batchXYBytes));
    CUDA_ERR("Buffers", cudaMalloc(&gpoolOutBuf, m.trunk->gpoolNumChannels * batchXYBytes));
    CUDA_ERR("Buffers", cudaMalloc(&gpoolOutBuf2, m.trunk->gpoolNumChannels * batchXYBytes));
    // Pooling removes the board dimensions, so the size is per row and channel, with room for
    // three pooled values each. The bias buffer after it needs one value per regular channel and
    // row.
    CUDA_ERR("Buffers", cudaMalloc(&gpoolConcatBuf, m.trunk->gpoolNumChannels * batchBytes * 3));
    CUDA_ERR("Buffers", cudaMalloc(&gpoolBiasBuf, m.trunk->regularNumChannels * batchBytes));
    CUDA_ERR("Buffers", cudaMalloc(&regularScratchBuf, m.trunk->regularNumChannels * batchXYBytes));

    // Float size even in a half-precision handle: there the head widens p1OutBuf into p1OutBuf2
    // and then writes float results back over p1OutBuf, so either one must be able to hold float
    // values.
    CUDA_ERR("Buffers", cudaMalloc(&p1OutBuf, m.policyHead->p1Channels * batchXYFloatBytes));
    CUDA_ERR("Buffers", cudaMalloc(&p1OutBuf2, m.policyHead->p1Channels * batchXYFloatBytes));
    CUDA_ERR("Buffers", cudaMalloc(&g1OutBuf, m.policyHead->g1Channels * batchXYBytes));
    CUDA_ERR("Buffers", cudaMalloc(&g1OutBuf2, m.policyHead->g1Channels * batchXYBytes));
    CUDA_ERR("Buffers", cudaMalloc(&g1ConcatBuf, m.policyHead->g1Channels * batchFloatBytes * 3));
    CUDA_ERR("Buffers", cudaMalloc(&g1BiasBuf, m.policyHead->p1Channels * batchFloatBytes));
    CUDA_ERR("Buffers", cudaMalloc(&p2OutBuf, m.policyHead->p2Channels * batchXYFloatBytes));
    CUDA_ERR("Buffers", cudaMalloc(&g1PassBuf, m.policyHead->p2Channels * batchFloatBytes));

    // Each row holds the board values and one more for the pass move. With one channel, a batch of
    // 16 and a 19x19 board that is 23104 + 64 = 23168 bytes, or 362 floats a row.
    policyBufBytes = m.policyHead->p2Channels * (batchXYFloatBytes + batchFloatBytes);
    CUDA_ERR("Buffers", cudaMalloc(&policyBuf, policyBufBytes));

    CUDA_ERR("Buffers", cudaMalloc(&v1OutBuf, m.valueHead->v1Channels * batchXYBytes));
    CUDA_ERR("Buffers", cudaMalloc(&v1OutBuf2, m.valueHead->v1Channels * batchXYBytes));
    if(m.version >= 3)
      CUDA_ERR("Buffers", cudaMalloc(&v1MeanBuf, m.valueHead->v1Channels * 3 * batchFloatBytes));
    else
      CUDA_ERR("Buffers", cudaMalloc(&v1MeanBuf, m.valueHead->v1Channels * batchFloatBytes));
    CUDA_ERR("Buffers", cudaMalloc(&v2OutBuf, m.valueHead->v2Channels * batchFloatBytes));

    valueBufBytes = m.valueHead->valueChannels * batchFloatBytes;
    CUDA_ERR("Buffers", cudaMalloc(&valueBuf, valueBufBytes));
    // Before version 3 these pointers stay null and their byte counts 0, which release() accepts
    // because cudaFree ignores null.
    if(m.version >= 3) {
      scoreValueBufBytes = m.valueHead->scoreValueChannels * batchFloatBytes;
      CUDA_ERR("Buffers", cudaMalloc(&scoreValueBuf, scoreValueBufBytes));
      ownershipBufBytes = m.valueHead->ownershipChannels * batchXYFloatBytes;
      CUDA_ERR("Buffers", cudaMalloc(&ownershipBuf, ownershipBufBytes));
      CUDA_ERR("Buffers", cudaMalloc(&ownershipScratchBuf, ownershipBufBytes));
    }

    if(!useFP16) {
      zeroBuf = malloc(sizeof(float));
      oneBuf = malloc(sizeof(float));
      *((float*)zeroBuf) = 0.0f;
      *((float*)oneBuf) = 1.0f;
    } else {
      // The half encodings of 0 and 1, converted the way every weight is.
      const float zero = 0.0f;
      const float one = 1.0f;
      void* zeroTmp = uploadWeightsToDevice("Buffers", &zero, 1, true);
      void* oneTmp = nullptr;
      try {
        // Needs its own try block: the two temporaries are locals that release() doesn't know. If
        // this upload fails, oneTmp is still null and freeing it does nothing, while zeroBuf and
        // oneBuf are members and are left to the outer handler.
        oneTmp = uploadWeightsToDevice("Buffers", &one, 1, true);
        zeroBuf = malloc(sizeof(half));
        oneBuf = malloc(sizeof(half));
        CUDA_ERR("Buffers", cudaMemcpy(zeroBuf,zeroTmp,sizeof(half),cudaMemcpyDeviceToHost));
        CUDA_ERR("Buffers", cudaMemcpy(oneBuf,oneTmp,sizeof(half),cudaMemcpyDeviceToHost));
      } catch(...) {
        cudaFree(zeroTmp);
        cudaFree(oneTmp);
        throw;
      }
      cudaFree(zeroTmp);
      cudaFree(oneTmp);
    }

    // Takes the maximum over every batch size instead of asking for the largest batch alone,
    // because a library may choose another algorithm for a smaller batch and want more workspace
    // for it.
    size_t bytes = 0;
    for(int batchSize = 1; batchSize <= m.maxBatchSize; batchSize++)
      bytes = std::max(bytes, m.requiredWorkspaceBytes(cudaHandles, batchSize));
    CUDA_ERR("Buffers", cudaMalloc(&workspaceBuf, bytes));
    workspaceBytes = bytes;
  } catch(...) {
    // The destructor doesn't run for an object whose constructor throws, so the buffers allocated
    // so far are freed here. The others are still null from their initializers.
    release();
    throw;
  }
}
// clang-format on

void Buffers::release() {
  // A device buffer added to the struct must be added here as well, or it leaks. workspaceBuf is
  // not in the list and is freed separately below.
  void** deviceBufs[] = {&inputBufFloat, &inputBuf,      &inputScratchBuf, &inputGlobalBufFloat, &inputGlobalBuf,
                         &maskBuf,       &maskFloatBuf,  &maskSumBuf,      &trunkBuf,            &trunkScratchBuf,
                         &regularOutBuf, &dilatedOutBuf, &midInBuf,        &midScratchBuf,       &gpoolOutBuf,
                         &gpoolOutBuf2,  &gpoolConcatBuf, &gpoolBiasBuf,   &regularScratchBuf,   &p1OutBuf,
                         &p1OutBuf2,     &g1OutBuf,      &g1OutBuf2,       &g1ConcatBuf,         &g1BiasBuf,
                         &p2OutBuf,      &g1PassBuf,     &policyBuf,       &v1OutBuf,            &v1OutBuf2,
                         &v1MeanBuf,     &v2OutBuf,      &valueBuf,        &scoreValueBuf,       &ownershipBuf,
                         &ownershipScratchBuf};
  for(void** buf : deviceBufs) {
    // The status is ignored on purpose of cleanup: this also runs in the destructor and while
    // another error is on its way, where a throw would end the program or hide the first failure.
    cudaFree(*buf);
    *buf = nullptr;
  }
  // These two came from malloc, so they go back through free and not cudaFree.
  free(zeroBuf);
  free(oneBuf);
  zeroBuf = nullptr;
  oneBuf = nullptr;
  cudaFree(workspaceBuf);
  workspaceBuf = nullptr;
}

Buffers::~Buffers() { release(); }

// Host side -------------------------------------------------------------------------------------------

InputBuffers::InputBuffers(const LoadedModel* loadedModel, int maxBatchSz, int posLen) {
  const ModelDesc& m = loadedModel->modelDesc;
  int xSize = m.version <= 2 ? m.xSize : posLen;
  int ySize = m.version <= 2 ? m.ySize : posLen;
  size_t xySize = (size_t)xSize * ySize;

  maxBatchSize = maxBatchSz;
  // The single sizes are for one row, so row i of the input starts at element i * singleInputElts.
  // With 22 channels on a 19x19 board that is 361 * 22 = 7942 floats.
  singleInputElts = xySize * m.numInputChannels;
  singleInputBytes = sizeof(float) * singleInputElts;
  singleInputGlobalElts = m.numInputGlobalChannels;
  singleInputGlobalBytes = sizeof(float) * singleInputGlobalElts;
  // The extra element is the pass move, matching the row layout that the policy head writes.
  singlePolicyResultBytes = sizeof(float) * (xySize + 1);
  singleValueResultBytes = sizeof(float) * m.numValueChannels;
  singleScoreValueResultBytes = sizeof(float) * m.numScoreValueChannels;
  singleOwnershipResultBytes = sizeof(float) * xySize * m.numOwnershipChannels;

  size_t batch = maxBatchSz;
  userInputBuffer = new float[batch * singleInputElts];
  userInputGlobalBuffer = new float[batch * singleInputGlobalElts];
  // Three flags for the whole batch, not per row: all rows of a batch share one symmetry.
  symmetriesBuffer = new bool[3];
  policyResults = new float[batch * (xySize + 1)];
  valueResults = new float[batch * m.numValueChannels];
  // Null for older versions, so the destructor can use delete[] on them without a version check.
  scoreValueResults = nullptr;
  ownershipResults = nullptr;
  if(m.version >= 3) {
    scoreValueResults = new float[batch * m.numScoreValueChannels];
    ownershipResults = new float[batch * xySize * m.numOwnershipChannels];
  }
}

InputBuffers::~InputBuffers() {
  delete[] userInputBuffer;
  delete[] userInputGlobalBuffer;
  delete[] symmetriesBuffer;
  delete[] policyResults;
  delete[] valueResults;
  delete[] scoreValueResults;
  delete[] ownershipResults;
}

// GPU handle ------------------------------------------------------------------------------------------

LocalGpuHandle::LocalGpuHandle(const LoadedModel* loadedModel, int maxBatchSize, int posLn, bool requireExact,
                               bool inputsUseNHWC, bool useFP16, bool useNHWC) {
  cudaHandles = std::make_unique<CudaHandles>();
  model = std::make_unique<Model>(cudaHandles.get(), &loadedModel->modelDesc, maxBatchSize, posLn, inputsUseNHWC,
                                  useFP16, useNHWC);
  // Must come after the model, whose channel counts and workspace needs are read here. If this or
  // a later step throws, the members already built are destroyed in reverse order of declaration,
  // the same order the destructor uses.
  buffers = std::make_unique<Buffers>(cudaHandles.get(), *model, useFP16);
  usingFP16 = useFP16;
  posLen = posLn;
  requireExactPosLen = requireExact;
  policySize = NNPos::getPolicySize(posLen);
  // One pass on an empty position before the first request: the libraries prepare what these weights
  // need on their first call (on the CPU layer, Winograd's transformed filters and oneDNN's reordered
  // ones), which would otherwise fall on the first move.
  CUDA_ERR("LocalGpuHandle", cudaMemset(buffers->inputBuf, 0, buffers->inputBufBytes));
  // All-zero bytes encode 0.0 in half as well as in float, so one memset fits either precision.
  CUDA_ERR("LocalGpuHandle", cudaMemset(buffers->inputGlobalBuf, 0, buffers->inputGlobalBufBytes));
  const bool noSymmetries[3] = {false, false, false};
  model->apply(cudaHandles.get(), 1, requireExactPosLen, noSymmetries, *buffers);
  // Kernels are queued asynchronously, so without this wait the constructor could return with the
  // trial pass still running and its late errors would surface in an unrelated call.
  CUDA_ERR("LocalGpuHandle", cudaDeviceSynchronize());
}

// Buffers, then the network, then the library handles.
LocalGpuHandle::~LocalGpuHandle() {
  buffers.reset();
  model.reset();
  cudaHandles.reset();
}
