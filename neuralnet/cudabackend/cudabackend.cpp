// The backend's operations as the evaluator calls them.
#include <algorithm>

#include "core/errors.h"
#include "core/global.h"
#include "neuralnet/cudabackend/cudabuffers.h"
#include "neuralnet/cudabackend/cudaerrorcheck.h"
#include "neuralnet/cudabackend/cudahelpers.h"
#include "neuralnet/nninterface.h"

// The arguments serve backends that need a device list or a memory budget; this one needs neither.
void initializeBackend(const std::string& gpuVisibleDeviceList, double perProcessGpuMemoryFraction) {
  (void)gpuVisibleDeviceList;
  (void)perProcessGpuMemoryFraction;
}

void shutdownBackend() { (void)cudaDeviceReset(); }

InputBuffers* createInputBuffers(const LoadedModel* loadedModel, int maxBatchSize, int posLen) {
  return new InputBuffers(loadedModel, maxBatchSize, posLen);
}

void freeInputBuffers(InputBuffers* buffers) { delete buffers; }

float* spatialRowPtr(InputBuffers* buffers, int rowIdx) {
  return buffers->userInputBuffer + (size_t)rowIdx * buffers->singleInputElts;
}

float* globalRowPtr(InputBuffers* buffers, int rowIdx) {
  return buffers->userInputGlobalBuffer + (size_t)rowIdx * buffers->singleInputGlobalElts;
}

bool* symmetryFlagsPtr(InputBuffers* buffers) { return buffers->symmetriesBuffer; }

LocalGpuHandle* createLocalGpuHandle(const LoadedModel* loadedModel, Logger* logger, int maxBatchSize, int posLen,
                                     bool requireExactPosLen, bool inputsUseNHWC, int cudaDeviceIdxForThisThread,
                                     bool useFP16, bool useNHWC) {
  CUDA_ERR("createLocalGpuHandle", cudaSetDevice(cudaDeviceIdxForThisThread));

  cudaDeviceProp prop;
  CUDA_ERR("createLocalGpuHandle", cudaGetDeviceProperties(&prop, cudaDeviceIdxForThisThread));
  if(logger != nullptr) {
    logger->write("Cuda backend: Found GPU " + std::string(prop.name) + " memory " +
                  Global::uint64ToString(prop.totalGlobalMem) + " compute capability major " +
                  Global::intToString(prop.major) + " minor " + Global::intToString(prop.minor));
    logger->write("Cuda backend: Model version " + Global::intToString(loadedModel->modelDesc.version));
  }
  if(useFP16 && (prop.major < 5 || (prop.major == 5 && prop.minor < 3)))
    throw StringError("Cuda device versions below 5.3 do not support cudaUseFP16=true");

  return new LocalGpuHandle(loadedModel, maxBatchSize, posLen, requireExactPosLen, inputsUseNHWC, useFP16, useNHWC);
}

void freeLocalGpuHandle(LocalGpuHandle* gpuHandle) { delete gpuHandle; }

// clang-format off
void getOutput(LocalGpuHandle* gpuHandle, InputBuffers* inputBuffers, int numBatchEltsFilled,
               std::vector<NNOutput*>& outputs) {
  const int batchSize = numBatchEltsFilled;
  const Model& model = *gpuHandle->model;
  const Buffers& buffers = *gpuHandle->buffers;
  const int version = model.version;

  if(gpuHandle->usingFP16) {
    size_t inputBytes = inputBuffers->singleInputBytes * batchSize;
    CUDA_ERR("getOutput", cudaMemcpy(buffers.inputBufFloat, inputBuffers->userInputBuffer, inputBytes, cudaMemcpyHostToDevice));
    if(version >= 3) {
      size_t inputGlobalBytes = inputBuffers->singleInputGlobalBytes * batchSize;
      CUDA_ERR("getOutput", cudaMemcpy(buffers.inputGlobalBufFloat, inputBuffers->userInputGlobalBuffer, inputGlobalBytes, cudaMemcpyHostToDevice));
    }
    customCudaCopyToHalf((const float*)buffers.inputBufFloat, (half*)buffers.inputBuf, (int)(inputBuffers->singleInputElts * batchSize));
    CUDA_ERR("getOutput", cudaPeekAtLastError());
    if(version >= 3) {
      customCudaCopyToHalf((const float*)buffers.inputGlobalBufFloat, (half*)buffers.inputGlobalBuf, (int)(inputBuffers->singleInputGlobalElts * batchSize));
      CUDA_ERR("getOutput", cudaPeekAtLastError());
    }
  } else {
    size_t inputBytes = inputBuffers->singleInputBytes * batchSize;
    CUDA_ERR("getOutput", cudaMemcpy(buffers.inputBuf, inputBuffers->userInputBuffer, inputBytes, cudaMemcpyHostToDevice));
    if(version >= 3) {
      size_t inputGlobalBytes = inputBuffers->singleInputGlobalBytes * batchSize;
      CUDA_ERR("getOutput", cudaMemcpy(buffers.inputGlobalBuf, inputBuffers->userInputGlobalBuffer, inputGlobalBytes, cudaMemcpyHostToDevice));
    }
  }

  model.apply(gpuHandle->cudaHandles.get(), batchSize, gpuHandle->requireExactPosLen, inputBuffers->symmetriesBuffer, buffers);

  CUDA_ERR("getOutput", cudaMemcpy(inputBuffers->policyResults, buffers.policyBuf, inputBuffers->singlePolicyResultBytes * batchSize, cudaMemcpyDeviceToHost));
  CUDA_ERR("getOutput", cudaMemcpy(inputBuffers->valueResults, buffers.valueBuf, inputBuffers->singleValueResultBytes * batchSize, cudaMemcpyDeviceToHost));
  if(version >= 3) {
    CUDA_ERR("getOutput", cudaMemcpy(inputBuffers->scoreValueResults, buffers.scoreValueBuf, inputBuffers->singleScoreValueResultBytes * batchSize, cudaMemcpyDeviceToHost));
    CUDA_ERR("getOutput", cudaMemcpy(inputBuffers->ownershipResults, buffers.ownershipBuf, inputBuffers->singleOwnershipResultBytes * batchSize, cudaMemcpyDeviceToHost));
  }
  // clang-format on

  const int policySize = gpuHandle->policySize;
  const int posLen = gpuHandle->posLen;
  const size_t ownershipLen = (size_t)posLen * posLen;
  const int numValueChannels = model.numValueChannels;
  const int numScoreValueChannels = model.numScoreValueChannels;
  for(int row = 0; row < batchSize; row++) {
    NNOutput* output = outputs[row];
    const float* policyRow = inputBuffers->policyResults + (size_t)row * policySize;
    std::copy(policyRow, policyRow + policySize, output->policyProbs);

    const float* valueRow = inputBuffers->valueResults + (size_t)row * numValueChannels;
    if(version <= 2) {
      output->whiteWinProb = valueRow[0];
      output->whiteLossProb = 0.0f;
      output->whiteNoResultProb = 0.0f;
      output->whiteScoreMean = 0.0f;
      output->whiteScoreMeanSq = 0.0f;
      if(output->whiteOwnerMap != nullptr)
        std::fill(output->whiteOwnerMap, output->whiteOwnerMap + ownershipLen, 0.0f);
    } else {
      const float* scoreRow = inputBuffers->scoreValueResults + (size_t)row * numScoreValueChannels;
      output->whiteWinProb = valueRow[0];
      output->whiteLossProb = valueRow[1];
      output->whiteNoResultProb = valueRow[2];
      output->whiteScoreMean = scoreRow[0];
      output->whiteScoreMeanSq = version == 3 ? scoreRow[0] * scoreRow[0] : scoreRow[1];
      if(output->whiteOwnerMap != nullptr) {
        const float* ownershipRow = inputBuffers->ownershipResults + (size_t)row * ownershipLen;
        std::copy(ownershipRow, ownershipRow + ownershipLen, output->whiteOwnerMap);
      }
    }
  }
}
