#ifndef PLAY_TRAININGTARGETS_H_
#define PLAY_TRAININGTARGETS_H_

#include <vector>

#include "game/board.h"
#include "play/finishedgamedata.h"

class Search;
struct SearchNode;

// What a search leaves as the training targets of a position.
namespace Play {

// Appends one entry per child of the node: its move and its play-selection value, scaled down so that no
// entry exceeds 30000. The scratch vectors are the caller's, reused between calls.
void collectPolicyTarget(std::vector<PolicyTargetEntry>& policyTarget, const Search* bot, SearchNode* node,
                         std::vector<Loc>& locsBuf, std::vector<double>& playSelectionValuesBuf);
// The node's win, loss, no-result and score estimates; with recordUtilities also the root utility after
// 1, 4, 16, 64 and 256 playouts of the last search.
void collectValueTargets(ValueTargets& buf, const Search* bot, SearchNode* node,
                         const std::vector<double>* recordUtilities);

}  // namespace Play

#endif  // PLAY_TRAININGTARGETS_H_
