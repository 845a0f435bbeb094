#ifndef TESTS_SUPPORT_FINISHEDGAMES_H_
#define TESTS_SUPPORT_FINISHEDGAMES_H_

#include <vector>

#include "play/finishedgamedata.h"

namespace FinishedGames {

// A game of numTurns recorded moves on a size x size board, every turn with a policy target and weight 1
// (except the turns listed in zeroWeightTurns), full data, a network switch at turn switchTurn and two side
// positions, the second of weight 0.
FinishedGameData* makeGame(int size, int numTurns, int switchTurn,
                           const std::vector<int>& zeroWeightTurns = {});

}  // namespace FinishedGames

#endif  // TESTS_SUPPORT_FINISHEDGAMES_H_
