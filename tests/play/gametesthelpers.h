/*
 * Plays one small, reproducible self-play game for tests and reads back its record. A test sets
 * the option fields, then calls play, which builds the evaluator and both player specs, runs the
 * game and hands the record to the caller. The log text and the evaluator stay in the struct for
 * inspection afterwards.
 */
#ifndef TESTS_PLAY_GAMETESTHELPERS_H_
#define TESTS_PLAY_GAMETESTHELPERS_H_

#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/logger.h"
#include "play/fancymodes.h"
#include "play/finishedgamedata.h"
#include "play/gameloop.h"
#include "play/playerspec.h"
#include "tests/search/searchtesthelpers.h"

namespace GameTestHelpers {

// One game of self-play between two colours of one random-output bot, everything seeded from seedBase.
struct SelfPlayGame {
  int boardSize = 5;
  Rules rules = Rules::makeTrompTaylor();
  int maxVisits = 30;
  int maxMoves = 60;
  int extraBlack = 0;
  int dataPosLen = 7;
  bool recordFullData = true;
  bool doEndGameIfAllPassAlive = true;
  FancyModes fancyModes;
  std::vector<std::atomic<bool>*> stopConditions;
  const NewNetProvider* newNetProvider = nullptr;

  // Declared before logger, which writes into it, so that it is destroyed after logger.
  std::ostringstream logText;
  Logger logger;
  // The specs keep a raw pointer to this evaluator, so a second call to play replaces what the
  // first call's specs pointed at.
  std::unique_ptr<NNEvaluator> nnEval;
  PlayerSpec specB;
  PlayerSpec specW;

  SelfPlayGame() {
    logger.setLogToStdout(false);
    logger.setLogTime(false);
    logger.addOStream(logText);
  }

  // A fresh evaluator per game, so that no cached result carries over from an earlier game.
  std::unique_ptr<FinishedGameData> play(const std::string& seedBase) {
    SearchTestHelpers::initTables();
    nnEval =
        SearchTestHelpers::makeRandomEvaluator(logger, SearchTestHelpers::EvalOptions(19, seedBase + "nn"));
    SearchParams params;
    params.maxVisits = maxVisits;
    // One thread keeps the order of playouts, and so the moves, the same from run to run.
    params.numSearchThreads = 1;
    specB = PlayerSpec(0, "bot", nnEval.get(), params);
    specW = specB;
    Board board(boardSize, boardSize);
    BoardHistory hist(board, P_BLACK, rules, 0);
    HandicapAndKomi extraBlackAndKomi(extraBlack, rules.komi, rules.komi);
    // Each consumer gets its own suffix on seedBase, so the net, the search and the game's own
    // draws use different seeds.
    Rand gameRand(seedBase + "play");
    return std::unique_ptr<FinishedGameData>(
        Play::runGame(board, P_BLACK, hist, extraBlackAndKomi, specB, specW, seedBase + "search",
                      doEndGameIfAllPassAlive, true, logger, false, false, maxMoves, stopConditions,
                      fancyModes, recordFullData, dataPosLen, true, gameRand, newNetProvider));
  }
};

inline std::string debugText(const FinishedGameData& gameData) {
  std::ostringstream out;
  gameData.printDebug(out);
  return out.str();
}

// The end history also contains the moves the game started with, so those are subtracted: 12 moves
// at the end with 2 at the start gives 10.
inline int numRecordedTurns(const FinishedGameData& gameData) {
  return static_cast<int>(gameData.endHist.moveHistory.size() - gameData.startHist.moveHistory.size());
}

}  // namespace GameTestHelpers

#endif  // TESTS_PLAY_GAMETESTHELPERS_H_
