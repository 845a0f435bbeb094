/*
 * Turns a finished game into the start of a later one. The game is rebuilt move by move from its
 * initial position, the network picks one of several sampled moves, and the komi may then be
 * balanced for the player to move next. Each early return after the output is cleared leaves it
 * null, so the caller can take null as no fork.
 */
#include "play/forkedstart.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

#include "core/errors.h"
#include "neuralnet/nnpos.h"
#include "play/komibalance.h"
#include "play/movesampling.h"
#include "search/search.h"

void Play::offerForkedStart(const FinishedGameData* gameData, InitialPosition** forkedStartOut,
                            const FancyModes& fancyModes, Rand& gameRand, Search* bot, Logger& logger) {
  if(forkedStartOut == nullptr) return;
  *forkedStartOut = nullptr;
  // The comparison is strict, so a probability of 0 never passes.
  if(!(fancyModes.earlyForkGameProb > gameRand.nextDouble())) return;
  if(gameData->startHist.encorePhase != 0) return;

  const BoardHistory& startHist = gameData->startHist;
  Board board = startHist.initialBoard;
  Player pla = startHist.initialPla;
  // Replay begins at the history's initial board, not at gameData->startBoard, because endHist
  // also holds the moves made before the first recorded turn.
  BoardHistory hist(board, pla, startHist.rules, startHist.encorePhase);

  const int numMoves = static_cast<int>(gameData->endHist.moveHistory.size());
  // On 19x19 with a proportion of 0.025, an exponential draw of 1.0 gives floor(9.025), so 9
  // moves.
  double depth = std::floor(gameRand.nextExponential() * board.x_size *
                            fancyModes.earlyForkGameExpectedMoveProp * board.y_size);
  // Never the game's last move, and never fewer than none: a game without moves forks from its start.
  int n = static_cast<int>(std::min<double>(depth, numMoves - 1));
  n = std::max(n, 0);

  for(int i = 0; i < n; i++) {
    Loc loc = gameData->endHist.moveHistory[i].loc;
    if(!hist.isLegal(board, loc, pla)) {
      std::cout << board << std::endl;
      std::cout << Board::colorChar(pla) << std::endl;
      std::cout << Board::locToString(loc, board) << std::endl;
      hist.debugPrint(std::cout, board);
      std::cout << std::endl;
      throw StringError("Illegal move when replaying to fork game?");
    }
    hist.applyMove(board, loc, pla, nullptr);
    pla = getOpp(pla);
    // A finished position offers nothing to continue from.
    if(hist.isGameFinished) return;
  }

  if(fancyModes.earlyForkGameMaxChoices > NNPos::MAX_NN_POLICY_SIZE)
    throw StringError("fancyModes.earlyForkGameMaxChoices > NNPos::MAX_NN_POLICY_SIZE");
  const int numChoices =
      gameRand.nextInt(fancyModes.earlyForkGameMinChoices, fancyModes.earlyForkGameMaxChoices);
  std::vector<Loc> candidates(std::max(numChoices, 0));
  if(numChoices <= 0 || sampleLegalMoves(board, hist, pla, gameRand, candidates.data(), numChoices) == 0)
    return;

  NNResultBuf buf;
  Loc bestLoc = Board::NULL_LOC;
  double bestScore = 0.0;
  for(int i = 0; i < numChoices; i++) {
    Loc loc = candidates[i];
    // Each candidate is tried on copies, so the fork position stays unchanged for the next one.
    Board copy(board);
    BoardHistory copyHist(hist);
    copyHist.applyMove(copy, loc, pla, nullptr);
    bot->nnEvaluator->evaluate(copy, copyHist, getOpp(pla), 0.5, buf, nullptr, false, false);
    double whiteScore = buf.result->whiteScoreMean;
    // The score is White's, so White takes the highest and Black the lowest: from 3.5, -1.0 and
    // 2.0 Black picks -1.0. The first candidate sets the mark, and ties keep the earlier one.
    if(i == 0 || (pla == P_WHITE && whiteScore > bestScore) || (pla == P_BLACK && whiteScore < bestScore)) {
      bestLoc = loc;
      bestScore = whiteScore;
    }
  }

  hist.applyMove(board, bestLoc, pla, nullptr);
  if(hist.isGameFinished) return;
  const Player nextPla = getOpp(pla);
  if(!(fancyModes.noCompensateKomiProb > gameRand.nextDouble()))
    balanceKomi(bot, board, hist, nextPla, fancyModes.komiEstimateVisits, logger);
  *forkedStartOut = new InitialPosition(board, hist, nextPla);
}
