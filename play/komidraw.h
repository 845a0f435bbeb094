#ifndef PLAY_KOMIDRAW_H_
#define PLAY_KOMIDRAW_H_

#include "core/rand.h"
#include "play/handicapandkomi.h"

namespace Play {

// A komi spread around komiMean (scaled by boardSize / 19) and rounded at random to a half-integer, or to
// any multiple of 0.5 with chance komiAllowIntegerProb, and with chance handicapProb from 1 to
// maxExtraBlackStones(boardSize) extra black stones.
HandicapAndKomi drawKomiAndHandicap(float komiMean, float komiStdev, double komiAllowIntegerProb,
                                    double handicapProb, double komiBigStdevProb, float komiBigStdev,
                                    int boardSize, Rand& rand);

// 0 up to size 10, 1 up to 14, 2 up to 18, 3 from 19.
int maxExtraBlackStones(int boardSize);

// A standard normal draw within [-bound, bound], drawn again until it is.
double nextGaussianTruncated(Rand& rand, double bound);

}  // namespace Play

#endif  // PLAY_KOMIDRAW_H_
