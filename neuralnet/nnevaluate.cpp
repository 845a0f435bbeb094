// The client side of one evaluation: size checks, hashing, the cache, encoding, waiting and finishing the
// raw outputs. All of it runs on the calling thread.
#include "core/errors.h"
#include "core/global.h"
#include "game/assertedunreachable.h"
#include "neuralnet/modelversion.h"
#include "neuralnet/nneval.h"
#include "neuralnet/nnpostprocess.h"

namespace {

// Allocates the row on first use and later only checks its length. The servers copy a length
// computed from their own posLen and model version, so a buffer sized for another evaluator must
// be refused.
void makeOrCheckRow(float*& row, int32_t& rowLen, int wantedLen) {
  if(row == nullptr) {
    row = new float[wantedLen];
    rowLen = wantedLen;
  } else if(rowLen != wantedLen) {
    throw StringError("Cannot reuse an nnResultBuf with a different posLen or model version");
  }
}

}  // namespace

// Tries the cache, otherwise encodes the position into the client's own rows, queues the buffer,
// waits, and finishes the raw output before caching it. skipCache skips only the lookup; the new
// result is still stored.
void NNEvaluator::evaluate(const Board& board, const BoardHistory& history, Player nextPlayer,
                           double drawEquivalentWinsForWhite, NNResultBuf& buf, Logger* logger,
                           bool skipCache, bool includeOwnerMap) {
  // Cleared before any check can throw, so a failed call never leaves an earlier result marked as
  // valid.
  buf.hasResult = false;
  buf.hasError = false;
  buf.errorMessage.clear();

  if(board.x_size > posLen || board.y_size > posLen)
    throw StringError("NNEvaluator was configured with posLen = " + Global::intToString(posLen) +
                      " but was asked to evaluate board with larger x or y size");
  if(requireExactPosLen && (board.x_size != posLen || board.y_size != posLen))
    throw StringError("NNEvaluator was configured with posLen = " + Global::intToString(posLen) +
                      " and requireExactPosLen, but was asked to evaluate board with different x or y size");

  // From version 3 on, the draw value is part of the encoded input, so the hash must include it
  // too; otherwise positions that differ only in that value would share a cache entry.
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
    // Moved aside because the server will write its new output into buf.result.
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
        // Only input versions 3 to 5 have a global row; for 1 and 2 the pointer stays null.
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

  // Read before queueing, because once the request is in the ring the evaluator may be destroyed.
  // waitForAnswer is static for the same reason.
  const std::chrono::nanoseconds spinBudget = getSpinBeforeBlocking();
  queueRequest(buf);
  waitForAnswer(buf, spinBudget);
  // The evaluator may already be stopping: nothing of it is touched on this path.
  if(buf.hasError) {
    buf.hasResult = false;
    throw StringError(buf.errorMessage);
  }

  NNOutput& output = *buf.result;
  // Only the owner map is wanted from this second run. The cached policy and values are already
  // finished, so they are copied over the raw ones and must not go through finishPolicy and
  // finishValues again. Callers thus see the same numbers with and without the map, even if the
  // second run used another symmetry.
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
    NNPostprocess::finishPolicy(board, history, nextPlayer, posLen, invPolicyTemperature, output.policyProbs,
                                buf.zeroPolicyWarned, logger, modelFileName, diagnosticLog);
    NNPostprocess::finishValues(modelVersion, board, history, nextPlayer, output, diagnosticLog);
  }
  // Needed on both paths, since the owner map comes raw from the server in either case.
  NNPostprocess::finishOwnership(modelVersion, board, nextPlayer, posLen, output);
  output.nnHash = nnHash;
  // Stored last: a later hit returns straight from the lookup, so whatever is cached must already
  // be finished.
  if(nnCacheTable != nullptr) nnCacheTable->set(buf.result);
}
