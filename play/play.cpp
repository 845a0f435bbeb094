/*
 * Scales search effort down or up for a player who is clearly winning, and sets up handicap games.
 * The handicap setup alternates network evaluation and stone placement, then optionally balances
 * the komi, and finally hands the finished position to the bot.
 */
#include "play/play.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/global.h"
#include "neuralnet/nneval.h"
#include "neuralnet/nnpos.h"
#include "play/komibalance.h"
#include "play/movesampling.h"
#include "search/search.h"

double Play::searchFactorFor(double threshold, double factor, const SearchParams& params,
                             const std::vector<double>& recentWinLossValues, Player pla) {
  const double top = params.winLossUtilityFactor;
  // The second test keeps the division below away from zero and, being negated, also catches NaN.
  if(recentWinLossValues.size() < 3 || !(top - threshold > 1e-10)) return 1.0;
  const size_t n = recentWinLossValues.size();
  double margin;
  if(pla == P_BLACK) {
    // Values are in White's view, so Black's worst is the largest. With top 1, threshold 0.9,
    // factor 0.5 and a worst of -0.95, the margin is 0.05 and the result 0.75.
    double worst = -top;
    for(size_t i = n - 3; i < n; i++)
      worst = std::max(worst, recentWinLossValues[i]);
    margin = -threshold - worst;
  } else {
    double worst = top;
    for(size_t i = n - 3; i < n; i++)
      worst = std::min(worst, recentWinLossValues[i]);
    margin = worst - threshold;
  }
  if(margin > 0) return 1.0 + margin / (top - threshold) * (factor - 1.0);
  return 1.0;
}

void Play::placeExtraBlackStones(Search* bot, Logger& logger, const HandicapAndKomi& extraBlackAndKomi,
                                 Board& board, BoardHistory& hist, double temperature, Rand& gameRand,
                                 bool adjustKomi, int numVisitsForKomi) {
  hist.changeKomi(clampKomi(extraBlackAndKomi.komiBase, board));

  NNResultBuf buf;
  for(int i = 0; i < extraBlackAndKomi.extraBlack; i++) {
    bot->nnEvaluator->evaluate(board, hist, P_BLACK, bot->searchParams.drawEquivalentWinsForWhite, buf,
                               nullptr, false, false);
    std::shared_ptr<NNOutput> output = buf.result;
    Loc loc =
        sampleMoveFromPolicy(*output, board, hist, P_BLACK, gameRand, temperature, false, Board::NULL_LOC);
    if(loc == Board::NULL_LOC) break;
    hist.applyMove(board, loc, P_BLACK, nullptr);
    // Must follow each placement, as the next evaluation should see Black to move again.
    hist.clear(board, P_BLACK, hist.rules, 0);
  }
  if(adjustKomi) {
    // The fair komi for the stones, keeping the game's random offset from the base komi on top.
    balanceKomi(bot, board, hist, P_BLACK, numVisitsForKomi, logger);
    // With base 7.5, drawn komi 8.5 and a balanced komi of 20.5, the game gets 21.5 before
    // clamping.
    hist.changeKomi(clampKomi(hist.rules.komi + extraBlackAndKomi.komi - extraBlackAndKomi.komiBase, board));
  }
  bot->setPosition(P_BLACK, board, hist);
}
