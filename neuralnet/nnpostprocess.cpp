/*
 * Finishes a raw network result in place, in three separate steps for policy, values and
 * ownership. Since each step overwrites its raw input, it must run only once per result. The value
 * step reads the same fields differently by model version: one squashed value up to version 2,
 * three logits and a score in version 3, and a score spread as well in versions 4 to 6.
 */
#include "neuralnet/nnpostprocess.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iostream>
#include <locale>
#include <sstream>

#include "core/errors.h"
#include "neuralnet/scorevalue.h"

namespace {
// The network gives the win and loss probabilities and the score mean for the player to move; the output
// holds them from white's side.
void storeForWhite(NNOutput& output, Player nextPlayer, double winProb, double lossProb, double scoreMean) {
  // With Black to move, win 0.7, loss 0.2 and score 5 are stored as white win 0.2, loss 0.7 and
  // score -5.
  const bool white = nextPlayer == P_WHITE;
  output.whiteWinProb = static_cast<float>(white ? winProb : lossProb);
  output.whiteLossProb = static_cast<float>(white ? lossProb : winProb);
  output.whiteScoreMean = static_cast<float>(white ? scoreMean : -scoreMean);
}

// Reports a not-finite output, then throws. The text ends with a line end.
[[noreturn]] void failNotFinite(const std::string& message, const std::string& details,
                                Logger* diagnosticLog) {
  if(diagnosticLog != nullptr) {
    diagnosticLog->write(message + "\n" + details, false);
  } else {
    std::cout << message << "\n" << details << std::flush;
  }
  throw StringError(message);
}

std::string valuesText(std::initializer_list<double> values) {
  std::ostringstream out;
  // The classic locale keeps the decimal point and digit grouping independent of the global
  // locale.
  out.imbue(std::locale::classic());
  const char* sep = "";
  for(double v : values) {
    out << sep << v;
    sep = " ";
  }
  out << "\n";
  return out.str();
}
}  // namespace

void NNPostprocess::finishPolicy(const Board& board, const BoardHistory& history, Player nextPlayer,
                                 int posLen, float invPolicyTemperature, float* policy,
                                 bool& zeroPolicyWarned, Logger* logger, const std::string& modelFileName,
                                 Logger* diagnosticLog) {
  const int policySize = NNPos::getPolicySize(posLen);
  bool isLegal[NNPos::MAX_NN_POLICY_SIZE];
  // Lies far above the -1e30 given to illegal moves, so those come out of exp as 0 even when no
  // legal move raises the maximum.
  float maxValue = -1e25f;
  int legalCount = 0;
  for(int i = 0; i < policySize; i++) {
    // When the board is smaller than the grid, outside positions arrive here as the null location,
    // and isLegal decides on them too.
    Loc loc = NNPos::posToLoc(i, board.x_size, board.y_size, posLen);
    isLegal[i] = history.isLegal(board, loc, nextPlayer);
    if(isLegal[i]) {
      policy[i] = invPolicyTemperature * policy[i];
      legalCount++;
    } else {
      policy[i] = -1e30f;
    }
    // std::max keeps the old maximum when the entry is NaN; the NaN still reaches the sum below
    // through exp.
    maxValue = std::max(maxValue, policy[i]);
  }

  float sum = 0.0f;
  for(int i = 0; i < policySize; i++) {
    // Subtracting the maximum keeps exp from overflowing: values 100 and 98 become 1 and about
    // 0.135.
    policy[i] = std::exp(policy[i] - maxValue);
    sum += policy[i];
  }

  // An infinite raw output shows up here as a NaN or infinite sum just like a NaN one.
  if(!std::isfinite(sum)) {
    std::ostringstream position;
    position.imbue(std::locale::classic());
    history.debugPrint(position, board);
    failNotFinite("Got nan for policy sum", position.str(), diagnosticLog);
  }

  // An ordinary largest legal move contributes exp(0) = 1, so a zero sum means that the legal
  // values all lie far below -1e25 or that there are none.
  if(sum <= 0.0f) {
    if(logger != nullptr && !zeroPolicyWarned) {
      zeroPolicyWarned = true;
      logger->write("Warning: all legal moves rounded to 0 probability for " + modelFileName);
    }
    const float uniform = 1.0f / static_cast<float>(legalCount);
    for(int i = 0; i < policySize; i++)
      policy[i] = isLegal[i] ? uniform : -1.0f;
  } else {
    for(int i = 0; i < policySize; i++)
      policy[i] = isLegal[i] ? policy[i] / sum : -1.0f;
  }

  // For posLen 19 this fills entries 362 to 1369.
  for(int i = policySize; i < NNPos::MAX_NN_POLICY_SIZE; i++)
    policy[i] = -1.0f;
}

void NNPostprocess::finishValues(int modelVersion, const Board& board, const BoardHistory& history,
                                 Player nextPlayer, NNOutput& output, Logger* diagnosticLog) {
  if(modelVersion >= 0 && modelVersion <= 2) {
    // whiteWinProb still holds the mover's single raw value here; tanh and the shift map it into 0
    // to 1, so raw 0 gives 0.5 and raw 1 about 0.88.
    double v = static_cast<double>(std::tanh(output.whiteWinProb)) * 0.5 + 0.5;
    if(nextPlayer == P_WHITE) {
      output.whiteWinProb = static_cast<float>(v);
      output.whiteLossProb = static_cast<float>(1.0 - v);
    } else {
      output.whiteWinProb = static_cast<float>(1.0 - v);
      output.whiteLossProb = static_cast<float>(v);
    }
    output.whiteNoResultProb = 0.0f;
    output.whiteScoreMean = 0.0f;
    output.whiteScoreMeanSq = 0.0f;
    return;
  }

  if(modelVersion == 3) {
    // Copied out first because storeForWhite overwrites these same fields.
    double a = output.whiteWinProb;
    double b = output.whiteLossProb;
    double c = output.whiteNoResultProb;
    // The factor is 2/pi, which brings the arctangent into -1 to 1. scoreFromScoreValue undoes
    // this with scale 2, so on a 19x19 board a raw 0.5 ends up as a score of 19.
    double scoreValue = static_cast<double>(std::atan(output.whiteScoreMean)) * 0.6366197723675814;
    double m = std::max(a, std::max(b, c));
    double ea = std::exp(a - m);
    double eb = std::exp(b - m);
    double ec = std::exp(c - m);
    double total = ea + eb + ec;
    if(!std::isfinite(total) || !std::isfinite(scoreValue))
      failNotFinite("Got nan for nneval value", valuesText({a, b, c, scoreValue}), diagnosticLog);
    double score = ScoreValueMath::scoreFromScoreValue(scoreValue, 0.0, 2.0, board);
    storeForWhite(output, nextPlayer, ea / total, eb / total, score);
    output.whiteNoResultProb = static_cast<float>(ec / total);
    // This version has no spread output, so the mean square is just the squared mean; the sign
    // flip for Black does not matter.
    output.whiteScoreMeanSq = output.whiteScoreMean * output.whiteScoreMean;
    return;
  }

  if(modelVersion >= 4 && modelVersion <= 6) {
    double a = output.whiteWinProb;
    double b = output.whiteLossProb;
    double c = output.whiteNoResultProb;
    const bool suppressNoResult =
        history.rules.koRule != Rules::SIMPLE && history.rules.scoringRule != Rules::TERRITORY;
    // Lowered before the maximum is taken. Otherwise a dominant c, say 1000 against 1 and 0, would
    // round both ea and eb to 0 and leave total at 0 once ec is cleared.
    if(suppressNoResult) c -= 100000.0;
    double m = std::max(a, std::max(b, c));
    double ea = std::exp(a - m);
    double eb = std::exp(b - m);
    double ec = std::exp(c - m);
    if(suppressNoResult) ec = 0.0;
    double total = ea + eb + ec;
    double noResultProb = ec / total;

    // At this point the field holds the raw spread, not a square.
    double d = output.whiteScoreMeanSq;
    double mean = 20.0 * output.whiteScoreMean;
    // Softplus keeps the spread from going negative. Above 40 it equals d to double precision, and
    // the shortcut avoids overflow in exp for large d.
    double softplus = d > 40.0 ? d : std::log(1.0 + std::exp(d));
    double spread = 20.0 * softplus;
    // A game without result counts as score 0, which shrinks both moments: mean 10, spread 20 and
    // no-result 0.1 give 9 and (400 + 100) * 0.9 = 450.
    double scoreMean = mean * (1.0 - noResultProb);
    double scoreMeanSq = (spread * spread + mean * mean) * (1.0 - noResultProb);
    // Also as the floats that are stored: a finite double may still overflow one.
    if(!std::isfinite(total) || !std::isfinite(static_cast<float>(scoreMean)) ||
       !std::isfinite(static_cast<float>(scoreMeanSq)))
      failNotFinite("Got nan for nneval value", valuesText({a, b, c, scoreMean, scoreMeanSq}), diagnosticLog);
    // Stored only after the check, so a failure leaves the raw fields as they were.
    storeForWhite(output, nextPlayer, ea / total, eb / total, scoreMean);
    output.whiteNoResultProb = static_cast<float>(noResultProb);
    output.whiteScoreMeanSq = static_cast<float>(scoreMeanSq);
    return;
  }

  throw StringError("NNEval value postprocessing not implemented for model version");
}

void NNPostprocess::finishOwnership(int modelVersion, const Board& board, Player nextPlayer, int posLen,
                                    NNOutput& output) {
  // Tested before the version limit, so an unsupported version throws here only when there is a
  // map to finish.
  if(output.whiteOwnerMap == nullptr || modelVersion < 3) return;
  if(modelVersion > 6) throw StringError("NNEval value postprocessing not implemented for model version");
  for(int i = 0; i < posLen * posLen; i++) {
    int y = i / posLen;
    int x = i % posLen;
    // A 13x13 board in a 19 grid has its columns and rows 13 to 18 zeroed.
    if(y >= board.y_size || x >= board.x_size) {
      output.whiteOwnerMap[i] = 0.0f;
    } else {
      float t = std::tanh(output.whiteOwnerMap[i]);
      output.whiteOwnerMap[i] = nextPlayer == P_WHITE ? t : -t;
    }
  }
}
