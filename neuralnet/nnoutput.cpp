/*
 * Gives a network result value semantics over its one heap array, the owner map. Copies are deep,
 * so each object deletes only its own array. The array's length is not stored separately, so
 * posLen must match the map whenever a result is copied.
 */
#include "neuralnet/nnoutput.h"

#include <algorithm>

// The remaining fields stay indeterminate until someone writes them.
NNOutput::NNOutput() : nnHash(), whiteOwnerMap(nullptr) {}

NNOutput::NNOutput(const NNOutput& other)
    : nnHash(other.nnHash),
      whiteWinProb(other.whiteWinProb),
      whiteLossProb(other.whiteLossProb),
      whiteNoResultProb(other.whiteNoResultProb),
      whiteScoreMean(other.whiteScoreMean),
      whiteScoreMeanSq(other.whiteScoreMeanSq),
      posLen(other.posLen),
      whiteOwnerMap(nullptr) {
  std::copy(other.policyProbs, other.policyProbs + NNPos::MAX_NN_POLICY_SIZE, policyProbs);
  if(other.whiteOwnerMap != nullptr) {
    whiteOwnerMap = new float[posLen * posLen];
    std::copy(other.whiteOwnerMap, other.whiteOwnerMap + posLen * posLen, whiteOwnerMap);
  }
}

NNOutput& NNOutput::operator=(const NNOutput& other) {
  // Without this, self-assignment would delete the map and then find nothing to copy.
  if(&other == this) return *this;
  nnHash = other.nnHash;
  whiteWinProb = other.whiteWinProb;
  whiteLossProb = other.whiteLossProb;
  whiteNoResultProb = other.whiteNoResultProb;
  whiteScoreMean = other.whiteScoreMean;
  whiteScoreMeanSq = other.whiteScoreMeanSq;
  std::copy(other.policyProbs, other.policyProbs + NNPos::MAX_NN_POLICY_SIZE, policyProbs);
  posLen = other.posLen;
  delete[] whiteOwnerMap;
  // Cleared first so that, if new throws, the destructor does not delete the old array again.
  whiteOwnerMap = nullptr;
  if(other.whiteOwnerMap != nullptr) {
    whiteOwnerMap = new float[posLen * posLen];
    std::copy(other.whiteOwnerMap, other.whiteOwnerMap + posLen * posLen, whiteOwnerMap);
  }
  return *this;
}

NNOutput::~NNOutput() { delete[] whiteOwnerMap; }
