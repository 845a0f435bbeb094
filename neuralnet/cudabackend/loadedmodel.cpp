/*
 * Gives the caller a heap-allocated parsed model and puts the file path in front of parse errors,
 * which do not carry it themselves.
 */
#include "neuralnet/cudabackend/loadedmodel.h"

#include "core/errors.h"

LoadedModel* loadModelFile(const std::string& file, int modelFileIdx) {
  (void)modelFileIdx;
  try {
    return new LoadedModel(ModelDesc::loadFromFile(file));
  } catch(const StringError& e) {
    throw StringError("Error parsing model file " + file + ": " + e.what());
  }
}

int getModelVersion(const LoadedModel* loadedModel) { return loadedModel->modelDesc.version; }

void freeLoadedModel(LoadedModel* loadedModel) { delete loadedModel; }
