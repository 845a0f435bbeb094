#ifndef PLAY_PLAY_H_
#define PLAY_PLAY_H_

#include <vector>

#include "core/logger.h"
#include "core/rand.h"
#include "game/board.h"
#include "game/boardhistory.h"
#include "play/handicapandkomi.h"
#include "search/searchparams.h"

class Search;

// Playing games: the shared pieces of the game runner, the GTP engine and the demo.
namespace Play {

// The factor on the next search's limits when the mover has been clearly winning: 1 for fewer than three
// recent root win-loss values (White's view), else growing linearly from 1 to factor as the mover's worst of
// the last three goes from threshold to the top of the utility scale.
double searchFactorFor(double threshold, double factor, const SearchParams& params,
                       const std::vector<double>& recentWinLossValues, Player pla);

// Places up to extraBlack black stones drawn from the bot's policy at the temperature, each becoming part
// of the starting position (the history restarts from the board, Black to move); fewer when no legal
// positive-policy move is left. With adjustKomi the komi is then evened out for the stones by searches of
// numVisitsForKomi visits, keeping the drawn komi's offset from its base. Sets the bot's position to the
// result.
void placeExtraBlackStones(Search* bot, Logger& logger, const HandicapAndKomi& extraBlackAndKomi,
                           Board& board, BoardHistory& hist, double temperature, Rand& gameRand,
                           bool adjustKomi, int numVisitsForKomi);

}  // namespace Play

#endif  // PLAY_PLAY_H_
