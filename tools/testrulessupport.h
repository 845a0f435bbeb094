#ifndef TOOLS_TESTRULESSUPPORT_H_
#define TOOLS_TESTRULESSUPPORT_H_

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "game/board.h"
#include "game/boardhistory.h"
#include "game/rules.h"

// Procedures shared by the cases of the rules suite.
namespace RulesTestSupport {

// A position and the history of a game from it. Moves are given as column and row from the top-left
// corner; a refused move reports the line of the suite that asked for it.
struct Game {
  Board board;
  BoardHistory hist;

  Game(int xSize, int ySize, const std::vector<std::string>& rows, const Rules& rules,
       Player firstPla = P_BLACK);

  Loc at(int x, int y) const { return Board::locOf(x, y, board.x_size); }
  void play(Player pla, int x, int y, int line = __builtin_LINE());
  void pass(Player pla, int line = __builtin_LINE());
  // Straight through applyMove, without the legality test and the checks.
  void applyUnchecked(Player pla, int x, int y);
  Hash128 lastSituationHash() const { return hist.koHashHistory.back(); }
};

// Asserts that the history may play the move, plays it, checks the new situation hash and, for a pass,
// that passWouldEndPhase foretold what happened. step names the move in the error message.
void playCheckedMove(BoardHistory& hist, Board& board, Loc loc, Player pla, int step);

// Asserts that the last situation hash is the position hash with the player to move and prohibitions
// folded in as the ko rule and encore phase ask.
void assertSituationHash(const BoardHistory& hist, const Board& board, Player nextPla);

void printResultLines(std::ostream& out, const BoardHistory& hist);
// Empty points that the board allows (suicide aside) but the history refuses, and ko prohibitions.
void printIllegalPoints(std::ostream& out, const Board& board, const BoardHistory& hist, Player pla);
void printKoProhibitions(std::ostream& out, const Board& board, const BoardHistory& hist);
// The board, then its ko prohibitions.
void printState(std::ostream& out, const Board& board, const BoardHistory& hist);

// The final score after both players pass the game out, checked against scoring the history directly.
float passOutScore(const BoardHistory& hist, const Board& board);

Rules makeRules(int koRule, int scoringRule, bool multiStoneSuicideLegal, float komi);

// The cases of random games on tiny boards and of clearing straight into an encore phase.
void runTinyBoardAndClearingCases(std::ostringstream& out);

}  // namespace RulesTestSupport

#endif  // TOOLS_TESTRULESSUPPORT_H_
