#include "play/play.h"

#include <algorithm>

double Play::searchFactorFor(double threshold, double factor, const SearchParams& params,
                             const std::vector<double>& recentWinLossValues, Player pla) {
  const double top = params.winLossUtilityFactor;
  if(recentWinLossValues.size() < 3 || !(top - threshold > 1e-10)) return 1.0;
  const size_t n = recentWinLossValues.size();
  double margin;
  if(pla == P_BLACK) {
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
