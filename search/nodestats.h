#ifndef SEARCH_NODESTATS_H_
#define SEARCH_NODESTATS_H_

#include <cstdint>

// Running statistics of one tree node, White's point of view. Averages are sums divided by weightSum;
// the effective sample size is weightSum^2 / weightSqSum.
struct NodeStats {
  int64_t visits;
  double winValueSum;
  double noResultValueSum;
  double scoreMeanSum;
  double scoreMeanSqSum;
  double utilitySum;
  double utilitySqSum;
  double weightSum;
  double weightSqSum;

  NodeStats()
      : visits(0),
        winValueSum(0.0),
        noResultValueSum(0.0),
        scoreMeanSum(0.0),
        scoreMeanSqSum(0.0),
        utilitySum(0.0),
        utilitySqSum(0.0),
        weightSum(0.0),
        weightSqSum(0.0) {}

  // Weighted sum of the result part of the utility.
  double resultUtilitySum(double winLossUtilityFactor, double noResultUtilityForWhite) const {
    return (2.0 * winValueSum - weightSum + noResultValueSum) * winLossUtilityFactor +
           noResultValueSum * noResultUtilityForWhite;
  }
};

#endif  // SEARCH_NODESTATS_H_
