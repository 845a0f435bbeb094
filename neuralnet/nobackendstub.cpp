// Stand-in for the network backend while none is built into the program. Evaluators made with
// debugSkipNeuralNet never reach it; anything that would need a real network fails with a clear error.
#include <fstream>

#include "core/errors.h"
#include "neuralnet/nninterface.h"

namespace {
const char* const NO_BACKEND = "no network backend is built into this program";
// Being noreturn lets functions with a return type end in this call without a return statement.
// The text puts the caller's name first, as in "getOutput: no network backend is built into this
// program".
[[noreturn]] void failNoBackend(const char* what) {
  throw StringError(std::string(what) + ": " + NO_BACKEND);
}
}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Model loading
// ---------------------------------------------------------------------------------------------------------

struct LoadedModel {
  // loadModelFile throws on both of its paths, so no object of this type is created here. The
  // definition is still needed, because reading the version and deleting a model require a
  // complete type.
  int modelVersion;
};

LoadedModel* loadModelFile(const std::string& file, int modelFileIdx) {
  (void)modelFileIdx;
  // Opened only to tell an unreadable path from a missing backend; nothing is read, and the stream
  // closes itself when the exception leaves.
  std::ifstream in(file);
  if(!in.good()) throw StringError("File does not exist or could not be opened");
  throw StringError("Cannot load model file " + file + ": " + NO_BACKEND);
}

// Reads through the pointer without a null test, so the caller must hold a loaded model.
int getModelVersion(const LoadedModel* loadedModel) { return loadedModel->modelVersion; }

// Deleting null does nothing, which keeps the promise that free functions accept it.
void freeLoadedModel(LoadedModel* loadedModel) { delete loadedModel; }

// ---------------------------------------------------------------------------------------------------------
// Backend
// ---------------------------------------------------------------------------------------------------------

void initializeBackend(const std::string& gpuVisibleDeviceList, double perProcessGpuMemoryFraction) {
  (void)gpuVisibleDeviceList;
  (void)perProcessGpuMemoryFraction;
}

// Matches initializeBackend, which acquires nothing.
void shutdownBackend() {}

InputBuffers* createInputBuffers(const LoadedModel* loadedModel, int maxBatchSize, int posLen) {
  (void)loadedModel;
  (void)maxBatchSize;
  (void)posLen;
  failNoBackend("createInputBuffers");
}

// Nothing is ever created here, so there is nothing to free.
void freeInputBuffers(InputBuffers* buffers) { (void)buffers; }

// Throws instead of returning null, so a caller cannot go on to write a row through a bad pointer.
float* spatialRowPtr(InputBuffers* buffers, int rowIdx) {
  (void)buffers;
  (void)rowIdx;
  failNoBackend("spatialRowPtr");
}

float* globalRowPtr(InputBuffers* buffers, int rowIdx) {
  (void)buffers;
  (void)rowIdx;
  failNoBackend("globalRowPtr");
}

bool* symmetryFlagsPtr(InputBuffers* buffers) {
  (void)buffers;
  failNoBackend("symmetryFlagsPtr");
}

LocalGpuHandle* createLocalGpuHandle(const LoadedModel* loadedModel, Logger* logger, int maxBatchSize,
                                     int posLen, bool requireExactPosLen, bool inputsUseNHWC,
                                     int cudaDeviceIdxForThisThread, bool useFP16, bool useNHWC) {
  (void)loadedModel;
  (void)logger;
  (void)maxBatchSize;
  (void)posLen;
  (void)requireExactPosLen;
  (void)inputsUseNHWC;
  (void)cudaDeviceIdxForThisThread;
  (void)useFP16;
  (void)useNHWC;
  // The exception rises on the calling thread and has to be caught there, since one that escapes a
  // thread's start function ends the process.
  failNoBackend("createLocalGpuHandle");
}

void freeLocalGpuHandle(LocalGpuHandle* gpuHandle) { (void)gpuHandle; }

void getOutput(LocalGpuHandle* gpuHandle, InputBuffers* buffers, int numBatchEltsFilled,
               std::vector<NNOutput*>& outputs) {
  (void)gpuHandle;
  (void)buffers;
  (void)numBatchEltsFilled;
  (void)outputs;
  // Thrown before outputs is touched, so its entries keep whatever they held.
  failNoBackend("getOutput");
}
