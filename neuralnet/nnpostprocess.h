#ifndef NEURALNET_NNPOSTPROCESS_H_
#define NEURALNET_NNPOSTPROCESS_H_

#include <string>

#include "core/logger.h"
#include "game/board.h"
#include "game/boardhistory.h"
#include "neuralnet/nnoutput.h"

// Turns a network's raw outputs, which are from the point of view of the player to move, into finished
// probabilities and scores from White's point of view. Not-finite sums and values (NaN or infinite raw
// outputs) write a diagnostic and throw StringError: to diagnosticLog when one is given, else to standard
// output.
namespace NNPostprocess {

// Softmax over the legal moves at the policy temperature; -1 for everything else up to the full policy
// length. When every legal move rounds to 0 they share it equally and the warning is logged once per
// zeroPolicyWarned flag.
void finishPolicy(const Board& board, const BoardHistory& history, Player nextPlayer, int posLen,
                  float invPolicyTemperature, float* policyProbs, bool& zeroPolicyWarned, Logger* logger,
                  const std::string& modelFileName, Logger* diagnosticLog);
void finishValues(int modelVersion, const Board& board, const BoardHistory& history, Player nextPlayer,
                  NNOutput& output, Logger* diagnosticLog);
// Only when the output has an owner map and the model version has ownership (3 and up).
void finishOwnership(int modelVersion, const Board& board, Player nextPlayer, int posLen, NNOutput& output);

}  // namespace NNPostprocess

#endif  // NEURALNET_NNPOSTPROCESS_H_
