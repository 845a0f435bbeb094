// The client side of one evaluation: size checks, hashing, the cache, encoding, waiting, and turning the
// raw outputs into probabilities and scores from White's point of view. All of it runs on the calling
// thread.
#include <cmath>
#include <iostream>

#include "core/errors.h"
#include "core/global.h"
#include "game/assertedunreachable.h"
#include "neuralnet/modelversion.h"
#include "neuralnet/nneval.h"
#include "neuralnet/scorevalue.h"

namespace {

void makeOrCheckRow(float*& row, int32_t& rowLen, int wantedLen) {
  if(row == nullptr) {
    row = new float[wantedLen];
    rowLen = wantedLen;
  } else if(rowLen != wantedLen) {
    throw StringError("Cannot reuse an nnResultBuf with a different posLen or model version");
  }
}

}  // namespace

void NNEvaluator::evaluate(const Board& board, const BoardHistory& history, Player nextPlayer,
                           double drawEquivalentWinsForWhite, NNResultBuf& buf, Logger* logger,
                           bool skipCache, bool includeOwnerMap) {
  buf.hasResult = false;
  buf.hasError = false;
  buf.errorMessage.clear();

  if(board.x_size > posLen || board.y_size > posLen)
    throw StringError("NNEvaluator was configured with posLen = " + Global::intToString(posLen) +
                      " but was asked to evaluate board with larger x or y size");
  if(requireExactPosLen && (board.x_size != posLen || board.y_size != posLen))
    throw StringError("NNEvaluator was configured with posLen = " + Global::intToString(posLen) +
                      " and requireExactPosLen, but was asked to evaluate board with different x or y size");

  Hash128 nnHash;
  switch(inputsVersion) {
    case 1:
      nnHash = NNInputs::positionHashV1(board, history, nextPlayer);
      break;
    case 2:
      nnHash = NNInputs::positionHashV2(board, history, nextPlayer);
      break;
    case 3:
      nnHash = NNInputs::positionHashV3(board, history, nextPlayer, drawEquivalentWinsForWhite);
      break;
    case 4:
      nnHash = NNInputs::positionHashV4(board, history, nextPlayer, drawEquivalentWinsForWhite);
      break;
    case 5:
      nnHash = NNInputs::positionHashV5(board, history, nextPlayer, drawEquivalentWinsForWhite);
      break;
    default:
      throw asserted_unreachable();
  }

  const bool wantOwnerMap = includeOwnerMap || alwaysIncludeOwnerMap;
  // A cached result lacking a wanted owner map: the network runs again for the map only.
  std::shared_ptr<NNOutput> cachedWithoutOwnerMap;
  if(nnCacheTable != nullptr && !skipCache && nnCacheTable->get(nnHash, buf.result)) {
    if(!wantOwnerMap || buf.result->whiteOwnerMap != nullptr) {
      buf.hasResult = true;
      return;
    }
    cachedWithoutOwnerMap = std::move(buf.result);
    buf.result.reset();
  }

  buf.includeOwnerMap = wantOwnerMap;
  buf.boardXSize = board.x_size;
  buf.boardYSize = board.y_size;

  if(!debugSkipNeuralNet) {
    makeOrCheckRow(buf.spatialRow, buf.spatialRowLen,
                   posLen * posLen * NNModelVersion::getNumSpatialFeatures(modelVersion));
    switch(inputsVersion) {
      case 1:
        NNInputs::encodeRowV1(board, history, nextPlayer, posLen, inputsUseNHWC, buf.spatialRow);
        break;
      case 2:
        NNInputs::encodeRowV2(board, history, nextPlayer, posLen, inputsUseNHWC, buf.spatialRow);
        break;
      case 3:
      case 4:
      case 5: {
        makeOrCheckRow(buf.globalRow, buf.globalRowLen, NNModelVersion::getNumGlobalFeatures(modelVersion));
        if(inputsVersion == 3)
          NNInputs::encodeRowV3(board, history, nextPlayer, drawEquivalentWinsForWhite, posLen, inputsUseNHWC,
                                buf.spatialRow, buf.globalRow);
        else if(inputsVersion == 4)
          NNInputs::encodeRowV4(board, history, nextPlayer, drawEquivalentWinsForWhite, posLen, inputsUseNHWC,
                                buf.spatialRow, buf.globalRow);
        else
          NNInputs::encodeRowV5(board, history, nextPlayer, drawEquivalentWinsForWhite, posLen, inputsUseNHWC,
                                buf.spatialRow, buf.globalRow);
        break;
      }
      default:
        throw asserted_unreachable();
    }
  }

  queueRequest(buf);

  {
    std::unique_lock<std::mutex> lock(buf.resultMutex);
    while(!buf.hasResult && !buf.hasError)
      buf.resultReadyCond.wait(lock);
    // The evaluator may already be stopping: nothing of it is touched on this path.
    if(buf.hasError) {
      buf.hasResult = false;
      throw StringError(buf.errorMessage);
    }
  }

  NNOutput& output = *buf.result;
  if(cachedWithoutOwnerMap != nullptr) {
    output.whiteWinProb = cachedWithoutOwnerMap->whiteWinProb;
    output.whiteLossProb = cachedWithoutOwnerMap->whiteLossProb;
    output.whiteNoResultProb = cachedWithoutOwnerMap->whiteNoResultProb;
    output.whiteScoreMean = cachedWithoutOwnerMap->whiteScoreMean;
    output.whiteScoreMeanSq = cachedWithoutOwnerMap->whiteScoreMeanSq;
    std::copy(cachedWithoutOwnerMap->policyProbs,
              cachedWithoutOwnerMap->policyProbs + NNPos::MAX_NN_POLICY_SIZE, output.policyProbs);
    output.posLen = cachedWithoutOwnerMap->posLen;
  } else {
    postprocessPolicy(board, history, nextPlayer, buf, logger, output);
    postprocessValues(board, history, nextPlayer, output);
  }
  postprocessOwnership(board, nextPlayer, output);
  output.nnHash = nnHash;
  if(nnCacheTable != nullptr) nnCacheTable->set(buf.result);
}

void NNEvaluator::postprocessPolicy(const Board& board, const BoardHistory& history, Player nextPlayer,
                                    NNResultBuf& buf, Logger* logger, NNOutput& output) const {
  float* policy = output.policyProbs;
  bool isLegal[NNPos::MAX_NN_POLICY_SIZE];
  float maxValue = -1e25f;
  int legalCount = 0;
  for(int i = 0; i < policySize; i++) {
    Loc loc = NNPos::posToLoc(i, board.x_size, board.y_size, posLen);
    isLegal[i] = history.isLegal(board, loc, nextPlayer);
    if(isLegal[i]) {
      policy[i] = invPolicyTemperature * policy[i];
      legalCount++;
    } else {
      policy[i] = -1e30f;
    }
    maxValue = std::max(maxValue, policy[i]);
  }

  float sum = 0.0f;
  for(int i = 0; i < policySize; i++) {
    policy[i] = std::exp(policy[i] - maxValue);
    sum += policy[i];
  }

  // An infinite raw output shows up here as a NaN or infinite sum just like a NaN one.
  if(!std::isfinite(sum)) {
    std::cout << "Got nan for policy sum" << std::endl;
    history.debugPrint(std::cout, board);
    throw StringError("Got nan for policy sum");
  }

  if(sum <= 0.0f) {
    if(logger != nullptr && !buf.zeroPolicyWarned) {
      buf.zeroPolicyWarned = true;
      logger->write("Warning: all legal moves rounded to 0 probability for " + modelFileName);
    }
    const float uniform = 1.0f / static_cast<float>(legalCount);
    for(int i = 0; i < policySize; i++)
      policy[i] = isLegal[i] ? uniform : -1.0f;
  } else {
    for(int i = 0; i < policySize; i++)
      policy[i] = isLegal[i] ? policy[i] / sum : -1.0f;
  }

  for(int i = policySize; i < NNPos::MAX_NN_POLICY_SIZE; i++)
    policy[i] = -1.0f;
}

void NNEvaluator::postprocessValues(const Board& board, const BoardHistory& history, Player nextPlayer,
                                    NNOutput& output) const {
  if(modelVersion >= 0 && modelVersion <= 2) {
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
    double a = output.whiteWinProb;
    double b = output.whiteLossProb;
    double c = output.whiteNoResultProb;
    double scoreValue = static_cast<double>(std::atan(output.whiteScoreMean)) * 0.6366197723675814;
    double m = std::max(a, std::max(b, c));
    double ea = std::exp(a - m);
    double eb = std::exp(b - m);
    double ec = std::exp(c - m);
    double total = ea + eb + ec;
    if(!std::isfinite(total) || !std::isfinite(scoreValue)) {
      std::cout << "Got nan for nneval value" << std::endl;
      std::cout << a << " " << b << " " << c << " " << scoreValue << std::endl;
      throw StringError("Got nan for nneval value");
    }
    double score = ScoreValueMath::scoreFromScoreValue(scoreValue, 0.0, 2.0, board);
    if(nextPlayer == P_WHITE) {
      output.whiteWinProb = static_cast<float>(ea / total);
      output.whiteLossProb = static_cast<float>(eb / total);
      output.whiteScoreMean = static_cast<float>(score);
    } else {
      output.whiteWinProb = static_cast<float>(eb / total);
      output.whiteLossProb = static_cast<float>(ea / total);
      output.whiteScoreMean = static_cast<float>(-score);
    }
    output.whiteNoResultProb = static_cast<float>(ec / total);
    output.whiteScoreMeanSq = output.whiteScoreMean * output.whiteScoreMean;
    return;
  }

  if(modelVersion >= 4 && modelVersion <= 6) {
    double a = output.whiteWinProb;
    double b = output.whiteLossProb;
    double c = output.whiteNoResultProb;
    const bool suppressNoResult =
        history.rules.koRule != Rules::SIMPLE && history.rules.scoringRule != Rules::TERRITORY;
    if(suppressNoResult) c -= 100000.0;
    double m = std::max(a, std::max(b, c));
    double ea = std::exp(a - m);
    double eb = std::exp(b - m);
    double ec = std::exp(c - m);
    if(suppressNoResult) ec = 0.0;
    double total = ea + eb + ec;
    double noResultProb = ec / total;

    double d = output.whiteScoreMeanSq;
    double mean = 20.0 * output.whiteScoreMean;
    double softplus = d > 40.0 ? d : std::log(1.0 + std::exp(d));
    double spread = 20.0 * softplus;
    double scoreMean = mean * (1.0 - noResultProb);
    double scoreMeanSq = (spread * spread + mean * mean) * (1.0 - noResultProb);
    if(!std::isfinite(total) || !std::isfinite(scoreMean) || !std::isfinite(scoreMeanSq)) {
      std::cout << "Got nan for nneval value" << std::endl;
      std::cout << a << " " << b << " " << c << " " << scoreMean << " " << scoreMeanSq << std::endl;
      throw StringError("Got nan for nneval value");
    }
    if(nextPlayer == P_WHITE) {
      output.whiteWinProb = static_cast<float>(ea / total);
      output.whiteLossProb = static_cast<float>(eb / total);
      output.whiteScoreMean = static_cast<float>(scoreMean);
    } else {
      output.whiteWinProb = static_cast<float>(eb / total);
      output.whiteLossProb = static_cast<float>(ea / total);
      output.whiteScoreMean = static_cast<float>(-scoreMean);
    }
    output.whiteNoResultProb = static_cast<float>(noResultProb);
    output.whiteScoreMeanSq = static_cast<float>(scoreMeanSq);
    return;
  }

  throw StringError("NNEval value postprocessing not implemented for model version");
}

void NNEvaluator::postprocessOwnership(const Board& board, Player nextPlayer, NNOutput& output) const {
  if(output.whiteOwnerMap == nullptr || modelVersion < 3) return;
  if(modelVersion > 6) throw StringError("NNEval value postprocessing not implemented for model version");
  for(int i = 0; i < posLen * posLen; i++) {
    int y = i / posLen;
    int x = i % posLen;
    if(y >= board.y_size || x >= board.x_size) {
      output.whiteOwnerMap[i] = 0.0f;
    } else {
      float t = std::tanh(output.whiteOwnerMap[i]);
      output.whiteOwnerMap[i] = nextPlayer == P_WHITE ? t : -t;
    }
  }
}
