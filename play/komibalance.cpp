/*
 * Evens out a position by searching it briefly and shifting the komi by the score found. Each
 * round searches under the komi left by the previous one, so later rounds correct the error of
 * earlier ones.
 */
#include "play/komibalance.h"

#include <cmath>

#include "search/search.h"

// The area is a whole number, so rounding can't leave the range. For example, 7.3 doubles to 14.6,
// rounds to 15 and gives 7.5.
float Play::clampKomi(double komi, const Board& board) {
  const double area = static_cast<double>(board.x_size) * board.y_size;
  if(komi > area) komi = area;
  if(komi < -area) komi = -area;
  return static_cast<float>(std::round(2.0 * komi) / 2.0);
}

double Play::estimateWhiteScore(Search* bot, const Board& board, const BoardHistory& hist, Player pla,
                                int numVisits, Logger& logger) {
  const SearchParams oldParams = bot->searchParams;
  SearchParams params = oldParams;
  params.maxVisits = numVisits;
  params.maxPlayouts = numVisits;
  params.rootNoiseEnabled = false;
  params.rootFpuReductionMax = params.fpuReductionMax;
  params.rootFpuLossProp = params.fpuLossProp;

  bot->setParams(params);
  bot->setPosition(pla, board, hist);
  double whiteScore;
  try {
    bot->searchToLimits(pla, &logger, nullptr);
    whiteScore = bot->rootValuesChecked().expectedScore;
  } catch(...) {
    // The bot outlives this call, so its settings are put back on failure too.
    bot->setParams(oldParams);
    throw;
  }
  bot->setParams(oldParams);
  return whiteScore;
}

void Play::balanceKomi(Search* bot, const Board& board, BoardHistory& hist, Player pla, int numVisits,
                       Logger& logger) {
  for(int i = 0; i < 3; i++) {
    double whiteScore = estimateWhiteScore(bot, board, hist, pla, numVisits, logger);
    // If White is ahead by 4 at komi 7.5, the komi becomes 3.5.
    hist.changeKomi(clampKomi(hist.rules.komi - whiteScore, board));
  }
}
