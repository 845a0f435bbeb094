/*
 * Draws a game's komi and extra black stones. The komi is spread around its mean, scaled to the
 * board, then rounded randomly between two neighbours in proportion to closeness, which keeps the
 * average unbiased by the rounding.
 */
#include "play/komidraw.h"

#include <cmath>

// The bound must be positive, or the loop has practically no draw to accept.
double Play::nextGaussianTruncated(Rand& rand, double bound) {
  while(true) {
    double d = rand.nextGaussian();
    if(d >= -bound && d <= bound) return d;
  }
}

int Play::maxExtraBlackStones(int boardSize) {
  if(boardSize <= 10) return 0;
  if(boardSize <= 14) return 1;
  if(boardSize <= 18) return 2;
  return 3;
}

HandicapAndKomi Play::drawKomiAndHandicap(float komiMean, float komiStdev, double komiAllowIntegerProb,
                                          double handicapProb, double komiBigStdevProb, float komiBigStdev,
                                          int boardSize, Rand& rand) {
  float komi = komiMean;
  if(komiStdev > 0.0f) komi = static_cast<float>(nextGaussianTruncated(rand, 3.0) * komiStdev + komiMean);
  if(komiBigStdev > 0.0f && komiBigStdevProb > rand.nextDouble())
    komi = static_cast<float>(komi + nextGaussianTruncated(rand, 3.0) * komiBigStdev);

  // Smaller boards get a proportionally smaller spread.
  komi = (komi - komiMean) * static_cast<float>(boardSize) / 19.0f + komiMean;

  int extraBlack = 0;
  int maxExtra = maxExtraBlackStones(boardSize);
  // The draw gives 0 to maxExtra - 1, so adding one makes it at least one stone.
  if(maxExtra > 0 && handicapProb > rand.nextDouble())
    extraBlack = static_cast<int>(rand.nextUInt(static_cast<uint32_t>(maxExtra))) + 1;

  float lower;
  float upper;
  // For komi 7.3 the candidates are 7.0 and 7.5 here, but 6.5 and 7.5 in the other branch.
  if(komiAllowIntegerProb > rand.nextDouble()) {
    lower = std::floor(komi * 2.0f) / 2.0f;
    upper = std::ceil(komi * 2.0f) / 2.0f;
  } else {
    lower = std::floor(komi + 0.5f) - 0.5f;
    upper = std::ceil(komi + 0.5f) - 0.5f;
  }

  // Round up with the chance of komi's position between the two candidates.
  float chosen = lower;
  // Equal candidates mean komi is already on the grid, and the division would be by zero. With 7.3
  // between 6.5 and 7.5, the upper one is taken with chance 0.8.
  if(lower != upper) {
    if((komi - lower) / (upper - lower) > rand.nextDouble()) chosen = upper;
  }
  return HandicapAndKomi(extraBlack, chosen, komiMean);
}
