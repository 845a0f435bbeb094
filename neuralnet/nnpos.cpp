/*
 * Converts between board locations and row-major grid positions: with posLen 19, the point x 3, y
 * 2 becomes 2*19 + 3 = 41, and 41 divides back into them.
 */
#include "neuralnet/nnpos.h"

int NNPos::locToPos(Loc loc, int boardXSize, int posLen) {
  if(loc == Board::PASS_LOC) return posLen * posLen;
  if(loc == Board::NULL_LOC) return posLen * (posLen + 1);
  return Board::locY(loc, boardXSize) * posLen + Board::locX(loc, boardXSize);
}

Loc NNPos::posToLoc(int pos, int boardXSize, int boardYSize, int posLen) {
  if(pos == posLen * posLen) return Board::PASS_LOC;
  int x = pos % posLen;
  int y = pos / posLen;
  if(x < 0 || x >= boardXSize || y < 0 || y >= boardYSize) return Board::NULL_LOC;
  return Board::locOf(x, y, boardXSize);
}
