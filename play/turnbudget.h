#ifndef PLAY_TURNBUDGET_H_
#define PLAY_TURNBUDGET_H_

#include <cstdint>
#include <vector>

#include "core/rand.h"
#include "game/board.h"
#include "play/fancymodes.h"
#include "search/searchparams.h"

// What one turn's search may cost in self-play, and when a side gives up.
namespace Play {

struct TurnBudget {
  float targetWeight;  // weight of the turn's training row
  int64_t maxVisits;   // limits for this search; the bot's own when not changed
  int64_t maxPlayouts;
  bool limitsChanged;
  bool isCheapSearch;
  bool isFreeCheapSearch;  // a cheap search that leaves no row: keeps the tree and neutral root settings

  TurnBudget()
      : targetWeight(1.0f),
        maxVisits(0),
        maxPlayouts(0),
        limitsChanged(false),
        isCheapSearch(false),
        isFreeCheapSearch(false) {}
};

// The budget of the next search: maybe a cheap search (one draw from gameRand when cheapSearchProb > 0),
// else maybe fewer visits when the recent root win-loss values (White's view) say the game is decided.
// Throws StringError for cheap-search or reduced-visit settings that make no sense.
TurnBudget chooseTurnBudget(const FancyModes& fancyModes, const SearchParams& botParams,
                            const std::vector<double>& winLossHistory, Rand& gameRand);

// True when each of the last resignConsecTurns root win-loss values (White's view) counts against the
// player who just moved. Throws StringError for a positive or NaN resignation threshold.
bool shouldResign(const FancyModes& fancyModes, const std::vector<double>& winLossHistory, Player movedPla);

}  // namespace Play

#endif  // PLAY_TURNBUDGET_H_
