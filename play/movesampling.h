#ifndef PLAY_MOVESAMPLING_H_
#define PLAY_MOVESAMPLING_H_

#include "core/rand.h"
#include "game/board.h"
#include "game/boardhistory.h"
#include "neuralnet/nneval.h"

class Search;

// Moves drawn from a raw network policy or uniformly, for openings, extra stones and side positions.
namespace Play {

// A legal move with positive policy drawn at the temperature (the most likely one at 1e-4 or below), never
// the banned location, pass only when allowed; NULL_LOC when there is none.
Loc sampleMoveFromPolicy(const NNOutput& nnOutput, const Board& board, const BoardHistory& hist, Player pla,
                         Rand& rand, double temperature, bool allowPass, Loc banned);
// A uniformly drawn legal move (pass included) other than the banned one; NULL_LOC when there is none.
Loc sampleLegalMove(const Board& board, const BoardHistory& hist, Player pla, Rand& rand, Loc banned);
// n independent uniform draws of legal moves into locs; 0 when there is no legal move, else n.
int sampleLegalMoves(const Board& board, const BoardHistory& hist, Player pla, Rand& rand, Loc* locs, int n);
// Mostly from the policy (temperature 1, then 2), sometimes uniformly; never the banned location.
Loc sampleForkMove(const NNOutput& nnOutput, const Board& board, const BoardHistory& hist, Player pla,
                   Rand& rand, Loc banned);
// An opening move drawn from the raw policy of the bot of the player to move (rarely uniformly among the
// positive-policy moves). Throws StringError when there is no candidate.
Loc getGameInitializationMove(Search* botB, Search* botW, const Board& board, const BoardHistory& hist,
                              Player pla, NNResultBuf& buf, Rand& rand);

}  // namespace Play

#endif  // PLAY_MOVESAMPLING_H_
