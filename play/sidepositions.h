#ifndef PLAY_SIDEPOSITIONS_H_
#define PLAY_SIDEPOSITIONS_H_

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "core/logger.h"
#include "core/rand.h"
#include "game/board.h"
#include "game/boardhistory.h"
#include "play/fancymodes.h"
#include "play/finishedgamedata.h"

class Search;

// Positions off a game's main line that become training rows after the game has been played.
namespace Play {

// Made during the game, searched after it. Entries may be appended while the list is processed.
typedef std::vector<std::unique_ptr<SidePosition>> PendingSidePositions;

// A fork from the current turn (one draw, when forkSidePositionProb > 0): a move other than the one the bot
// chose, drawn from the root's network output, played on a copy of the position. Added to pending unless
// that move ends the game. The bot's root must be the current position, searched.
void maybeForkSidePosition(const FancyModes& fancyModes, FinishedGameData* gameData, const Board& board,
                           const BoardHistory& hist, Player pla, const Search* bot, Loc chosenLoc,
                           Rand& gameRand, PendingSidePositions& pending, Loc& forkLocOut);

// Searches every pending side position in order (also those appended meanwhile) with the bot of its player
// to move and records it in gameData with its targets, its tree positions when enabled, and sometimes a
// branch two moves further that joins the pending list. Entries met after a stop flag is set are dropped.
// afterEach runs after each entry that was searched. The pending list is left empty.
void searchSidePositions(PendingSidePositions& pending, FinishedGameData* gameData, Search* botB,
                         Search* botW, const FancyModes& fancyModes, Rand& gameRand, Logger& logger,
                         std::vector<double>* recordUtilities,
                         const std::vector<std::atomic<bool>*>& stopConditions,
                         const std::function<void()>& afterEach);

}  // namespace Play

#endif  // PLAY_SIDEPOSITIONS_H_
