/*
 * Answers questions about a model version with chains of comparisons that end in fail, which
 * throws and so needs no return after it. The chains must agree on one mapping from model to
 * inputs version: 0 and 1 to 1, 2 to 2, 3 and 4 to 3, 5 to 4, 6 to 5. A new version needs an entry
 * in each.
 */
#include "neuralnet/modelversion.h"

#include "core/errors.h"
#include "core/global.h"
#include "neuralnet/nninputs.h"

void NNModelVersion::fail(int modelVersion) {
  throw StringError("NNModelVersion: Model version not currently implemented or supported: " +
                    Global::intToString(modelVersion));
}

int NNModelVersion::getInputsVersion(int modelVersion) {
  if(modelVersion == 0 || modelVersion == 1) return 1;
  if(modelVersion == 2) return 2;
  if(modelVersion == 3 || modelVersion == 4) return 3;
  if(modelVersion == 5) return 4;
  if(modelVersion == 6) return 5;
  fail(modelVersion);
}

int NNModelVersion::getNumSpatialFeatures(int modelVersion) {
  if(modelVersion == 0 || modelVersion == 1) return NNInputs::NUM_SPATIAL_FEATURES_V1;
  if(modelVersion == 2) return NNInputs::NUM_SPATIAL_FEATURES_V2;
  if(modelVersion == 3 || modelVersion == 4) return NNInputs::NUM_SPATIAL_FEATURES_V3;
  // The constant's suffix is the inputs version, not the model version, hence V4 for model version
  // 5.
  if(modelVersion == 5) return NNInputs::NUM_SPATIAL_FEATURES_V4;
  if(modelVersion == 6) return NNInputs::NUM_SPATIAL_FEATURES_V5;
  fail(modelVersion);
}

int NNModelVersion::getNumGlobalFeatures(int modelVersion) {
  if(modelVersion >= 0 && modelVersion <= 2) return 0;
  if(modelVersion == 3 || modelVersion == 4) return NNInputs::NUM_GLOBAL_FEATURES_V3;
  if(modelVersion == 5) return NNInputs::NUM_GLOBAL_FEATURES_V4;
  if(modelVersion == 6) return NNInputs::NUM_GLOBAL_FEATURES_V5;
  fail(modelVersion);
}

int NNModelVersion::getRowSize(int modelVersion) {
  const int gridArea = NNPos::MAX_BOARD_LEN * NNPos::MAX_BOARD_LEN;
  if(modelVersion == 0 || modelVersion == 1) return NNInputs::NUM_SPATIAL_FEATURES_V1 * gridArea;
  if(modelVersion == 2) return NNInputs::NUM_SPATIAL_FEATURES_V2 * gridArea;
  // Catches unknown high versions too, so only negative ones reach fail below.
  if(modelVersion >= 3)
    throw StringError("NNModelVersion::getRowSize - row size not meaningful for version >= 3");
  fail(modelVersion);
}
