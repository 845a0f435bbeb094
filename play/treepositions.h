#ifndef PLAY_TREEPOSITIONS_H_
#define PLAY_TREEPOSITIONS_H_

#include <vector>

#include "game/board.h"
#include "game/boardhistory.h"
#include "play/finishedgamedata.h"

class Search;

namespace Play {

// Records well-visited nodes of the bot's tree as complete side positions of the game: the children of the
// root and the line of most-visited children below them, down to depth 5, skipping nodes with fewer than
// minVisits visits and the two excluded moves at the root. board, hist and pla are the root position.
void recordTreePositions(FinishedGameData* gameData, const Board& board, const BoardHistory& hist, Player pla,
                         const Search* bot, int minVisits, float recordTreeTargetWeight,
                         int numNeuralNetsBehind, std::vector<Loc>& locsBuf,
                         std::vector<double>& playSelectionValuesBuf, Loc excludeLoc0, Loc excludeLoc1);

}  // namespace Play

#endif  // PLAY_TREEPOSITIONS_H_
