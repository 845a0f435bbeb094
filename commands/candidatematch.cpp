/*
 * Keeps the score of one match between two networks and decides when it can stop early. The
 * constructor builds the pairer, game threads push finished games into a queue, and one tallying
 * loop pops them, splits a point per game between the networks and raises a stop flag once the
 * outcome is fixed. A null item ends that loop, so the two methods that track the game threads
 * must see to it that it is pushed after the last game.
 */
#include "commands/candidatematch.h"

#include <exception>
#include <sstream>
#include <vector>

#include "commands/setup.h"
#include "commands/sgfsfile.h"
#include "core/errors.h"
#include "core/global.h"
#include "game/sgfwriter.h"
#include "neuralnet/nneval.h"
#include "play/finishedgamedata.h"

using std::string;

CandidateMatch::CandidateMatch(ConfigParser& cfg, const string& acceptedName, const string& testName,
                               const string& testDir, NNEvaluator* acceptedEval, NNEvaluator* testEval,
                               std::ostream* sgfStream)
    : acceptedModelName(acceptedName),
      testModelName(testName),
      acceptedNNEval(acceptedEval),
      testNNEval(testEval),
      matchPairer(nullptr),
      testModelDir(testDir),
      finishedGameQueue(2147483647ULL),
      numGameThreads(0),
      noMoreGames(false),
      drawEquivalentWinsForWhite(0.5),
      noResultUtilityForWhite(0.0),
      numGamesTallied(0),
      acceptedScore(0.0),
      testScore(0.0),
      sgfOut(sgfStream),
      terminated(false) {
  // The destructor does not run for an object whose constructor throws, so the catch block frees
  // what was handed in. matchPairer is assigned last and has nothing to free there.
  try {
    std::vector<SearchParams> paramss = Setup::loadSearchParams(cfg);
    if(paramss.size() != 1) throw StringError("Can only specify one set of search parameters for gatekeeper");
    drawEquivalentWinsForWhite = paramss[0].drawEquivalentWinsForWhite;
    noResultUtilityForWhite = paramss[0].noResultUtilityForWhite;
    // The order in these lists fixes the bot indices that the tally later compares with bIdx. Both
    // bots get the same search parameters.
    matchPairer = new MatchPairer(cfg, 2, {acceptedModelName, testModelName}, {acceptedNNEval, testNNEval},
                                  {paramss[0], paramss[0]}, false, true);
  } catch(...) {
    // The evaluators and the stream are ours from the start.
    delete testNNEval;
    delete acceptedNNEval;
    delete sgfOut;
    throw;
  }
}

CandidateMatch::~CandidateMatch() {
  delete matchPairer;
  delete testNNEval;
  delete acceptedNNEval;
  delete sgfOut;
}

void CandidateMatch::markNoMoreGames() {
  if(noMoreGames) return;
  noMoreGames = true;
  // While threads are still registered, the push is left to the last unregisterGameThread.
  if(numGameThreads <= 0) finishedGameQueue.forcePush(nullptr);
}

void CandidateMatch::unregisterGameThread() {
  numGameThreads--;
  if(noMoreGames && numGameThreads <= 0) finishedGameQueue.forcePush(nullptr);
}

void gatekeeperTallyGames(CandidateMatch& match, Logger& logger) {
  while(true) {
    FinishedGameData* gameData = match.finishedGameQueue.waitPop();
    if(gameData == nullptr) {
      if(SgfsFile* file = dynamic_cast<SgfsFile*>(match.sgfOut)) file->close();
      return;
    }

    const string gameLabel = "Game " + Global::intToString(match.numGamesTallied) + ": ";
    // White's part of the one point a game is worth. A no-result utility of 0 gives 0.5, and -1
    // gives 0.
    double whiteShare;
    const BoardHistory& endHist = gameData->endHist;
    if(endHist.isGameFinished && endHist.isNoResult) {
      logger.write(gameLabel + "noresult");
      whiteShare = 0.5 + 0.5 * match.noResultUtilityForWhite;
    } else {
      // A game cut by the move limit counts by the score of its final board.
      BoardHistory hist(endHist);
      if(!hist.isGameFinished) hist.finishGameByScore(hist.recentBoard(0));
      std::ostringstream result;
      SgfWriter::writeResult(result, hist);
      if(hist.winner == P_BLACK) {
        logger.write(gameLabel + "winner black " + gameData->bName + " " + result.str());
        whiteShare = 0.0;
      } else if(hist.winner == P_WHITE) {
        logger.write(gameLabel + "winner white " + gameData->wName + " " + result.str());
        whiteShare = 1.0;
      } else {
        logger.write(gameLabel + "draw " + result.str());
        whiteShare = match.drawEquivalentWinsForWhite;
      }
    }
    const double blackShare = 1.0 - whiteShare;
    match.numGamesTallied++;
    // If the candidate is Black (bIdx 1) and White wins, blackShare is 0, so the accepted network
    // gains 1 and the candidate 0.
    match.acceptedScore += gameData->bIdx == 0 ? blackShare : whiteShare;
    match.testScore += gameData->bIdx == 1 ? blackShare : whiteShare;

    if(match.sgfOut != nullptr) {
      // The game is already counted: a record that cannot be written costs only its SGF line.
      try {
        // Comparing the state before and after the write logs a failure when it happens, not again
        // for every later game.
        const bool wasGood = match.sgfOut->good();
        writeSgfsRecord(*match.sgfOut, *gameData, false);
        if(wasGood && !match.sgfOut->good())
          logger.write("ERROR: could not write the SGF file of " + match.testModelName +
                       ", games will be missing from it");
      } catch(const std::exception& e) {
        logger.write(gameLabel + "could not be written as SGF: " + e.what());
      }
    }
    delete gameData;

    const double remaining =
        static_cast<double>(match.matchPairer->getNumGamesTotal() - match.numGamesTallied);
    if(remaining < 1.0) continue;
    // A tie is enough for the candidate. With 200 games and 150 tallied, 100 to 50 settles the
    // match in its favour, but the same lead for the accepted network does not, since the last 50
    // points could still level the score.
    if(match.testScore >= remaining + match.acceptedScore) {
      logger.write("Candidate has already won enough games, terminating remaning games");
      match.terminated.store(true);
    } else if(match.acceptedScore > remaining + match.testScore + 1e-10) {
      logger.write("Candidate has already lost too many games, terminating remaning games");
      match.terminated.store(true);
    }
  }
}
