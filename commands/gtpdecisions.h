#ifndef COMMANDS_GTPDECISIONS_H_
#define COMMANDS_GTPDECISIONS_H_

#include "game/board.h"
#include "game/boardhistory.h"

// The GTP engine's own decisions around a searched move: handicap counting, resignation and the clean-up
// move played instead of a pass.
namespace GtpDecisions {

// The number of black stones on the history's initial board when it holds no white stone, else 0.
int countHandicapStones(const BoardHistory& hist);

// Whether pla resigns, given the root's win-loss value and expected score (White's view). A losing White
// in a handicap game holds on longer: through the first area/6 + 1 moves, and then while its expected
// score is above a bound that rises towards -5 points as the game goes on.
bool shouldResign(const BoardHistory& hist, Player pla, double winLossValue, double expectedScore,
                  double resignThreshold);

// The first point (row by row) that is empty, in pla's safe area, next to an opponent stone and legal for
// pla: filling it captures dead stones that a pass would leave on the board. PASS_LOC when there is none.
Loc cleanupMoveBeforePass(const Board& board, const BoardHistory& hist, Player pla, const Color* safeArea);

}  // namespace GtpDecisions

#endif  // COMMANDS_GTPDECISIONS_H_
