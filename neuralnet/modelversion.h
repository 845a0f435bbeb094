#ifndef NEURALNET_MODELVERSION_H_
#define NEURALNET_MODELVERSION_H_

// The version number stored in a model file, mapped to the input encoding and channel counts it expects.
// Versions 0 to 6 are known; any other throws StringError.
namespace NNModelVersion {

[[noreturn]] void fail(int modelVersion);

int getInputsVersion(int modelVersion);
int getNumSpatialFeatures(int modelVersion);
int getNumGlobalFeatures(int modelVersion);
// Only versions 0 to 2 have rows of a fixed 37x37 grid.
int getRowSize(int modelVersion);

}  // namespace NNModelVersion

#endif  // NEURALNET_MODELVERSION_H_
