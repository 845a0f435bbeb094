#ifndef NEURALNET_NNPOS_H_
#define NEURALNET_NNPOS_H_

#include "game/board.h"

// The square grid of side posLen on which the net's inputs and outputs are laid out. A board sits in the
// grid's upper-left corner; the policy has one entry per grid position and one more for passing.
namespace NNPos {

constexpr int MAX_BOARD_LEN = 37;
constexpr int MAX_NN_POLICY_SIZE = MAX_BOARD_LEN * MAX_BOARD_LEN + 1;

inline int xyToPos(int x, int y, int posLen) { return x + y * posLen; }
// posLen*posLen for a pass, posLen*(posLen+1) (beyond the policy) for the null location. The point is not
// checked against the grid.
int locToPos(Loc loc, int boardXSize, int posLen);
// The pass location for posLen*posLen, the null location for positions off the board.
Loc posToLoc(int pos, int boardXSize, int boardYSize, int posLen);
inline int getPolicySize(int posLen) { return posLen * posLen + 1; }

}  // namespace NNPos

#endif  // NEURALNET_NNPOS_H_
