#ifndef NEURALNET_NNINTERFACE_H_
#define NEURALNET_NNINTERFACE_H_

#include <string>
#include <vector>

#include "core/logger.h"
#include "neuralnet/nnoutput.h"

// The network backend as the evaluator sees it. Every create function returns an object that the caller
// owns and gives back to the matching free function; every free function accepts null.

struct LoadedModel;
struct InputBuffers;
struct LocalGpuHandle;

// Process-wide start and end of the backend. shutdownBackend runs only after every handle is freed.
void initializeBackend(const std::string& gpuVisibleDeviceList, double perProcessGpuMemoryFraction);
void shutdownBackend();

// The file may be gzip-compressed or plain; modelFileIdx is not used. Throws StringError.
LoadedModel* loadModelFile(const std::string& file, int modelFileIdx);
int getModelVersion(const LoadedModel* loadedModel);
void freeLoadedModel(LoadedModel* loadedModel);

InputBuffers* createInputBuffers(const LoadedModel* loadedModel, int maxBatchSize, int posLen);
void freeInputBuffers(InputBuffers* buffers);
float* spatialRowPtr(InputBuffers* buffers, int rowIdx);
float* globalRowPtr(InputBuffers* buffers, int rowIdx);
// The three bits of the symmetry that the next getOutput applies to the whole batch, lowest first.
bool* symmetryFlagsPtr(InputBuffers* buffers);

// Called on the server thread that uses the handle; logger may be null.
LocalGpuHandle* createLocalGpuHandle(const LoadedModel* loadedModel, Logger* logger, int maxBatchSize,
                                     int posLen, bool requireExactPosLen, bool inputsUseNHWC,
                                     int cudaDeviceIdxForThisThread, bool useFP16, bool useNHWC);
void freeLocalGpuHandle(LocalGpuHandle* gpuHandle);

// Runs rows 0 .. numBatchEltsFilled-1 and writes raw (unsquashed) outputs into outputs[0 ..
// numBatchEltsFilled-1], each with posLen set and whiteOwnerMap allocated when ownership is wanted.
void getOutput(LocalGpuHandle* gpuHandle, InputBuffers* buffers, int numBatchEltsFilled,
               std::vector<NNOutput*>& outputs);

#endif  // NEURALNET_NNINTERFACE_H_
