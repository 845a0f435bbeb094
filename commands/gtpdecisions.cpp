/*
 * Judges three things from a board and its history: how many handicap stones the game began with,
 * whether a side gives up, and which point to fill instead of passing. The resignation test builds
 * on the handicap count, and nothing is stored between calls.
 */
#include "commands/gtpdecisions.h"

#include <algorithm>

int GtpDecisions::countHandicapStones(const BoardHistory& hist) {
  const Board& board = hist.initialBoard;
  int numBlack = 0;
  for(int y = 0; y < board.y_size; y++) {
    for(int x = 0; x < board.x_size; x++) {
      Color c = board.colors[Board::locOf(x, y, board.x_size)];
      if(c == C_WHITE) return 0;
      if(c == C_BLACK) numBlack++;
    }
  }
  return numBlack;
}

bool GtpDecisions::shouldResign(const BoardHistory& hist, Player pla, double winLossValue,
                                double expectedScore, double resignThreshold) {
  const Board& initialBoard = hist.initialBoard;
  const int area = initialBoard.x_size * initialBoard.y_size;
  int handicap = countHandicapStones(hist);
  // With White to move first the first stone is Black's move, not a handicap.
  if(hist.initialPla == P_WHITE && handicap > 0) handicap--;
  const double handicapPoints = 15.0 * handicap + (7.5 - hist.rules.komi);

  int minTurns = 0;
  double scoreBound = area;
  if(handicapPoints > 2.0 && pla == P_WHITE) {
    minTurns = area / 6 + 1;
    // Example: 19x19, four black stones, White to move first, komi 0.5. That is 3 * 15 + 7 = 52
    // handicap points, minTurns 61 and a = 155.6. The bound is -52 - 5 - 7.8 = -64.8 at move 61
    // and stays at -12.8 from move 217 on.
    double a = std::max(1.0, 0.6 * area - minTurns);
    double m = std::max(0.0, static_cast<double>(hist.moveHistory.size()) - minTurns);
    scoreBound = -((a - std::min(a, m)) / a * handicapPoints) - 5.0 - 0.15 * handicapPoints;
  }

  Player losing = C_EMPTY;
  if(winLossValue < resignThreshold)
    losing = P_WHITE;
  else if(winLossValue > -resignThreshold)
    losing = P_BLACK;
  // Black is judged on the win-loss value alone: minTurns is 0 for Black and the score is not
  // consulted.
  return losing == pla && static_cast<int>(hist.moveHistory.size()) >= minTurns &&
         (pla == P_BLACK || expectedScore <= scoreBound);
}

Loc GtpDecisions::cleanupMoveBeforePass(const Board& board, const BoardHistory& hist, Player pla,
                                        const Color* safeArea) {
  const Player opp = getOpp(pla);
  for(int y = 0; y < board.y_size; y++) {
    for(int x = 0; x < board.x_size; x++) {
      Loc loc = Board::locOf(x, y, board.x_size);
      if(board.colors[loc] == C_EMPTY && safeArea[loc] == pla && board.touchesPlayer(loc, opp) &&
         hist.isLegal(board, loc, pla))
        return loc;
    }
  }
  return Board::PASS_LOC;
}
