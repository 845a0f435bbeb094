#ifndef NEURALNET_CUDABACKEND_LOADEDMODEL_H_
#define NEURALNET_CUDABACKEND_LOADEDMODEL_H_

#include "neuralnet/cudabackend/modeldesc.h"
#include "neuralnet/nninterface.h"

// A network read from a model file. Created by loadModelFile, freed by freeLoadedModel, and only read in
// between, so that any number of threads may build device networks from it at once.
struct LoadedModel {
  ModelDesc modelDesc;

  explicit LoadedModel(ModelDesc&& desc) : modelDesc(std::move(desc)) {}
  LoadedModel(const LoadedModel&) = delete;
  LoadedModel& operator=(const LoadedModel&) = delete;
};

#endif  // NEURALNET_CUDABACKEND_LOADEDMODEL_H_
