#ifndef NEURALNET_NNOUTPUT_H_
#define NEURALNET_NNOUTPUT_H_

#include <cstdint>

#include "core/hash.h"
#include "neuralnet/nnpos.h"

// One network result, every value from White's point of view. Raw outputs pass through the same fields
// before the evaluator finishes them; once finished and shared, a result is read-only.
struct NNOutput {
  Hash128 nnHash;  // the cache key; zero until the evaluator sets it

  float whiteWinProb;
  float whiteLossProb;
  float whiteNoResultProb;
  float whiteScoreMean;
  float whiteScoreMeanSq;

  // Grid positions x + y*posLen, then pass at posLen*posLen. Finished: legal moves sum to 1, everything
  // else (illegal, off the board, beyond the policy size) is -1.
  float policyProbs[NNPos::MAX_NN_POLICY_SIZE];

  int32_t posLen;

  // posLen*posLen floats in [-1, 1], 0 off the board; owned; null unless ownership was asked for.
  float* whiteOwnerMap;

  NNOutput();
  NNOutput(const NNOutput& other);
  NNOutput& operator=(const NNOutput& other);
  ~NNOutput();
};

#endif  // NEURALNET_NNOUTPUT_H_
