#ifndef NEURALNET_CUDABACKEND_CUDABUFFERS_H_
#define NEURALNET_CUDABACKEND_CUDABUFFERS_H_

#include <cstddef>
#include <memory>

#include "neuralnet/cudabackend/cudahandles.h"
#include "neuralnet/cudabackend/cudanetwork.h"
#include "neuralnet/cudabackend/loadedmodel.h"

// Bytes of a float area of batchSize x channels x ySize x xSize values, the scratch that blocks and heads
// reserve in the shared workspace.
inline size_t floatScratchBytes(int batchSize, int channels, int xSize, int ySize) {
  return sizeof(float) * (size_t)batchSize * channels * xSize * ySize;
}

// Every device buffer of one forward pass, allocated once for the handle's largest batch. "Working
// precision" buffers hold half values in a half-precision handle, the others are float in every build.
// zeroBuf and oneBuf are host memory: the constants 0 and 1 in the working precision.
struct Buffers {
  void* inputBufFloat = nullptr;
  void* inputBuf = nullptr;
  void* inputScratchBuf = nullptr;
  void* inputGlobalBufFloat = nullptr;
  void* inputGlobalBuf = nullptr;
  void* maskBuf = nullptr;
  void* maskFloatBuf = nullptr;
  void* maskSumBuf = nullptr;
  void* trunkBuf = nullptr;
  void* trunkScratchBuf = nullptr;
  void* regularOutBuf = nullptr;
  void* dilatedOutBuf = nullptr;
  void* midInBuf = nullptr;
  void* midScratchBuf = nullptr;
  void* gpoolOutBuf = nullptr;
  void* gpoolOutBuf2 = nullptr;
  void* gpoolConcatBuf = nullptr;
  void* gpoolBiasBuf = nullptr;
  void* regularScratchBuf = nullptr;
  void* p1OutBuf = nullptr;
  void* p1OutBuf2 = nullptr;
  void* g1OutBuf = nullptr;
  void* g1OutBuf2 = nullptr;
  void* g1ConcatBuf = nullptr;
  void* g1BiasBuf = nullptr;
  void* p2OutBuf = nullptr;
  void* g1PassBuf = nullptr;
  void* policyBuf = nullptr;
  void* v1OutBuf = nullptr;
  void* v1OutBuf2 = nullptr;
  void* v1MeanBuf = nullptr;
  void* v2OutBuf = nullptr;
  void* valueBuf = nullptr;
  void* scoreValueBuf = nullptr;        // from version 3 on
  void* ownershipBuf = nullptr;         // from version 3 on
  void* ownershipScratchBuf = nullptr;  // from version 3 on
  void* zeroBuf = nullptr;
  void* oneBuf = nullptr;
  void* workspaceBuf = nullptr;
  size_t workspaceBytes = 0;

  size_t inputBufBytesFloat = 0;
  size_t inputBufBytes = 0;
  size_t inputGlobalBufBytesFloat = 0;
  size_t inputGlobalBufBytes = 0;
  size_t policyBufBytes = 0;
  size_t valueBufBytes = 0;
  size_t scoreValueBufBytes = 0;
  size_t ownershipBufBytes = 0;

  Buffers(CudaHandles* cudaHandles, const Model& m, bool useFP16);
  ~Buffers();
  Buffers(const Buffers&) = delete;
  Buffers& operator=(const Buffers&) = delete;

 private:
  void release();
};

// Host side of one server thread's batches: the input rows the evaluator fills, the symmetry of the next
// batch and the raw results of the last one. Sized by the model description: for versions 1 and 2 its
// board, from version 3 on posLen x posLen.
struct InputBuffers {
  int maxBatchSize;
  size_t singleInputElts;
  size_t singleInputBytes;
  size_t singleInputGlobalElts;
  size_t singleInputGlobalBytes;
  size_t singlePolicyResultBytes;
  size_t singleValueResultBytes;
  size_t singleScoreValueResultBytes;
  size_t singleOwnershipResultBytes;

  float* userInputBuffer;
  float* userInputGlobalBuffer;
  bool* symmetriesBuffer;
  float* policyResults;
  float* valueResults;
  float* scoreValueResults;  // from version 3 on, else null
  float* ownershipResults;   // from version 3 on, else null

  InputBuffers(const LoadedModel* loadedModel, int maxBatchSize, int posLen);
  ~InputBuffers();
  InputBuffers(const InputBuffers&) = delete;
  InputBuffers& operator=(const InputBuffers&) = delete;
};

// One server thread's GPU state: library handles, its own copy of the network and the device buffers.
struct LocalGpuHandle {
  std::unique_ptr<CudaHandles> cudaHandles;
  std::unique_ptr<Model> model;
  std::unique_ptr<Buffers> buffers;
  bool usingFP16;
  int posLen;
  bool requireExactPosLen;
  int policySize;

  LocalGpuHandle(const LoadedModel* loadedModel, int maxBatchSize, int posLen, bool requireExactPosLen,
                 bool inputsUseNHWC, bool useFP16, bool useNHWC);
  ~LocalGpuHandle();
  LocalGpuHandle(const LocalGpuHandle&) = delete;
  LocalGpuHandle& operator=(const LocalGpuHandle&) = delete;
};

#endif  // NEURALNET_CUDABACKEND_CUDABUFFERS_H_
