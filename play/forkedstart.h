#ifndef PLAY_FORKEDSTART_H_
#define PLAY_FORKEDSTART_H_

#include "core/logger.h"
#include "core/rand.h"
#include "play/fancymodes.h"
#include "play/finishedgamedata.h"
#include "play/initialposition.h"

class Search;

namespace Play {

// After a finished self-play game, sometimes (earlyForkGameProb) an early position of it for a later game
// to continue from: the game replayed a few moves from its start, then the best of a few random moves by
// the network's score estimate, with the komi evened out unless noCompensateKomiProb says otherwise. Sets
// forkedStartOut (when given) to the new position, owned by the caller, or to null.
void offerForkedStart(const FinishedGameData* gameData, InitialPosition** forkedStartOut,
                      const FancyModes& fancyModes, Rand& gameRand, Search* bot, Logger& logger);

}  // namespace Play

#endif  // PLAY_FORKEDSTART_H_
