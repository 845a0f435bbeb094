#ifndef PLAY_INITIALPOSITION_H_
#define PLAY_INITIALPOSITION_H_

#include "game/board.h"
#include "game/boardhistory.h"

// A position that a later game continues from. Whoever receives one owns it.
struct InitialPosition {
  Board board;
  BoardHistory hist;
  Player pla;  // to move

  InitialPosition(const Board& b, const BoardHistory& h, Player p) : board(b), hist(h), pla(p) {}
};

#endif  // PLAY_INITIALPOSITION_H_
