#ifndef PLAY_KOMIBALANCE_H_
#define PLAY_KOMIBALANCE_H_

#include "core/logger.h"
#include "game/board.h"
#include "game/boardhistory.h"

class Search;

// Komi evened out against the network's own score estimate.
namespace Play {

// The komi within [-area, area], rounded to a multiple of 0.5 (halves away from zero).
float clampKomi(double komi, const Board& board);
// White's expected score from a short search of numVisits visits without root noise. The bot's tree is
// cleared and its settings are restored afterwards; its root becomes the position.
double estimateWhiteScore(Search* bot, const Board& board, const BoardHistory& hist, Player pla,
                          int numVisits, Logger& logger);
// Three rounds of moving the komi by White's estimated score.
void balanceKomi(Search* bot, const Board& board, BoardHistory& hist, Player pla, int numVisits,
                 Logger& logger);

}  // namespace Play

#endif  // PLAY_KOMIBALANCE_H_
