#ifndef PLAY_GAMELOOP_H_
#define PLAY_GAMELOOP_H_

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "core/logger.h"
#include "core/rand.h"
#include "game/board.h"
#include "game/boardhistory.h"
#include "play/fancymodes.h"
#include "play/finishedgamedata.h"
#include "play/handicapandkomi.h"
#include "play/playerspec.h"

class NNEvaluator;
class Search;

// Returns a newer network to switch to in the middle of a game, or null.
typedef std::function<NNEvaluator*()> NewNetProvider;

// The move loop of one game between two searches, and what it records.
namespace Play {

// True when any of the flags is set.
bool shouldStop(const std::vector<std::atomic<bool>*>& stopConditions);

// Plays one game from the position and returns its record, owned by the caller. botB and botW may be the
// same Search. botSpecB and botSpecW are the caller's copies: a network switch changes their nnEval. With
// recordFullData every turn's policy and value targets, the final result and ownership on a dataPosLen
// square and the searched side positions are recorded. A game ended by a stop flag is returned without
// final result, ownership or side positions (hasFullData false), for the caller to discard.
// newNetProvider may be null. Throws StringError for inconsistent settings and asserted_unreachable for an
// illegal move from a bot; nothing is leaked then.
FinishedGameData* runGame(const Board& startBoard, Player startPla, const BoardHistory& startHist,
                          const HandicapAndKomi& extraBlackAndKomi, PlayerSpec& botSpecB,
                          PlayerSpec& botSpecW, Search* botB, Search* botW, bool doEndGameIfAllPassAlive,
                          bool clearBotBeforeSearch, Logger& logger, bool logSearchInfo, bool logMoves,
                          int maxMovesPerGame, const std::vector<std::atomic<bool>*>& stopConditions,
                          const FancyModes& fancyModes, bool recordFullData, int dataPosLen,
                          bool allowPolicyInit, Rand& gameRand, const NewNetProvider* newNetProvider);

// The same with bots built from the specs for this game: one Search seeded with searchRandSeed when both
// specs have the same botIdx, else one per colour seeded with searchRandSeed + "@B" and + "@W".
FinishedGameData* runGame(const Board& startBoard, Player startPla, const BoardHistory& startHist,
                          const HandicapAndKomi& extraBlackAndKomi, PlayerSpec& botSpecB,
                          PlayerSpec& botSpecW, const std::string& searchRandSeed,
                          bool doEndGameIfAllPassAlive, bool clearBotBeforeSearch, Logger& logger,
                          bool logSearchInfo, bool logMoves, int maxMovesPerGame,
                          const std::vector<std::atomic<bool>*>& stopConditions, const FancyModes& fancyModes,
                          bool recordFullData, int dataPosLen, bool allowPolicyInit, Rand& gameRand,
                          const NewNetProvider* newNetProvider);

// Logs the bot's view of a null or illegal move, checks its root board, and throws asserted_unreachable.
[[noreturn]] void throwIllegalMove(const Search* bot, Logger& logger, const Board& board, Loc loc);

// Logs the root board with the move, the root visits, the principal variation and the top of the tree.
void logSearch(const Search* bot, Logger& logger, Loc loc);

}  // namespace Play

#endif  // PLAY_GAMELOOP_H_
