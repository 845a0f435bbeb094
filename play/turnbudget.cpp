/*
 * Turns the settings and the recorded root win-loss values into two separate decisions: what the
 * next search may spend, and whether the player who just moved gives up. chooseTurnBudget starts
 * from the bot's own limits and tries the cheap search first. The record is consulted only if that
 * was not drawn, so the two reductions never combine.
 */
#include "play/turnbudget.h"

#include <algorithm>
#include <cmath>

#include "core/errors.h"

Play::TurnBudget Play::chooseTurnBudget(const FancyModes& fancyModes, const SearchParams& botParams,
                                        const std::vector<double>& winLossHistory, Rand& gameRand) {
  TurnBudget budget;
  budget.maxVisits = botParams.maxVisits;
  budget.maxPlayouts = botParams.maxPlayouts;

  if(fancyModes.cheapSearchProb > 0) {
    // The draw is consumed even when the turn stays a full search, so enabling cheap searches
    // shifts later numbers from this generator.
    double u = gameRand.nextDouble();
    if(fancyModes.cheapSearchProb > u) {
      if(fancyModes.cheapSearchVisits <= 0) throw StringError("fancyModes.cheapSearchVisits <= 0");
      budget.maxVisits = fancyModes.cheapSearchVisits;
      budget.maxPlayouts = fancyModes.cheapSearchVisits;
      budget.targetWeight = fancyModes.cheapSearchTargetWeight;
      budget.limitsChanged = true;
      budget.isCheapSearch = true;
      budget.isFreeCheapSearch = budget.targetWeight <= 0;
      return budget;
    }
  }

  if(fancyModes.reduceVisits) {
    if(fancyModes.reducedVisitsMin <= 0) throw StringError("fancyModes.reducedVisitsMin <= 0");
    const int lookback = fancyModes.reduceVisitsThresholdLookback;
    if(lookback >= 0 && winLossHistory.size() >= static_cast<size_t>(lookback)) {
      double lo = 1e20;
      double hi = -1e20;
      for(size_t i = winLossHistory.size() - lookback; i < winLossHistory.size(); i++) {
        lo = std::min(lo, winLossHistory[i]);
        hi = std::max(hi, winLossHistory[i]);
      }
      // Measures how far the whole window leans one way: 0.95 and 0.97 give 0.95, while 0.95 and
      // -0.95 give -0.95, which a threshold of 0.9 rejects.
      const double decisiveness = std::min(1.0, std::max(lo, -hi));
      const double x = decisiveness - fancyModes.reduceVisitsThreshold;
      if(x > 0) {
        // With a threshold of 0.9 and a decisiveness of 0.95, w is (0.05 / 0.1)^2 = 0.25, so 1000
        // visits with a minimum of 200 become 800. Squaring keeps the cut small just past the
        // threshold.
        const double w = std::pow(x / (1.0 - fancyModes.reduceVisitsThreshold), 2.0);
        const double minVisits = fancyModes.reducedVisitsMin;
        budget.maxVisits = std::max<int64_t>(
            fancyModes.reducedVisitsMin,
            static_cast<int64_t>(std::round(budget.maxVisits + w * (minVisits - budget.maxVisits))));
        budget.maxPlayouts = std::max<int64_t>(
            fancyModes.reducedVisitsMin,
            static_cast<int64_t>(std::round(budget.maxPlayouts + w * (minVisits - budget.maxPlayouts))));
        budget.targetWeight = static_cast<float>(1.0 + w * (fancyModes.reducedVisitsWeight - 1.0));
        budget.limitsChanged = true;
      }
    }
  }
  return budget;
}

bool Play::shouldResign(const FancyModes& fancyModes, const std::vector<double>& winLossHistory,
                        Player movedPla) {
  if(!fancyModes.allowResignation) return false;
  if(static_cast<double>(winLossHistory.size()) < fancyModes.resignConsecTurns) return false;
  if(fancyModes.resignThreshold > 0 || std::isnan(fancyModes.resignThreshold))
    throw StringError("fancyModes.resignThreshold > 0 || std::isnan(fancyModes.resignThreshold)");

  for(int i = 0; i < fancyModes.resignConsecTurns; i++) {
    double v = winLossHistory[winLossHistory.size() - 1 - i];
    // A value between the two bounds leaves C_EMPTY, which matches neither player, so one
    // undecided turn means playing on. With a threshold of -0.9, -0.95 counts against White and
    // 0.95 against Black.
    Player against = C_EMPTY;
    if(v < fancyModes.resignThreshold)
      against = P_WHITE;
    else if(v > -fancyModes.resignThreshold)
      against = P_BLACK;
    if(against != movedPla) return false;
  }
  return true;
}
