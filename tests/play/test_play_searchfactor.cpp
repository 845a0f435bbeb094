#include <gtest/gtest.h>

#include <vector>

#include "play/play.h"

namespace {
SearchParams withTop(double top) {
  SearchParams params;
  params.winLossUtilityFactor = top;
  return params;
}
}  // namespace

TEST(PlaySearchFactorTest, ScalesDownOnlyWhenClearlyWinning) {
  struct Case {
    std::vector<double> values;  // White's view
    Player pla;
    double threshold;
    double top;
    double expected;
  };
  const double F = 0.5;
  const std::vector<Case> cases = {
      {{}, P_WHITE, 0.6, 1.0, 1.0},
      {{0.9, 0.9}, P_WHITE, 0.6, 1.0, 1.0},              // fewer than three values
      {{0.8, 0.8, 0.8}, P_WHITE, 0.6, 1.0, 0.75},        // halfway from 0.6 to 1: halfway to F
      {{-1.0, 0.8, 1.0, 0.8}, P_WHITE, 0.6, 1.0, 0.75},  // only the last three count
      {{0.8, 0.7, 1.0}, P_WHITE, 0.6, 1.0, 0.875},       // the worst of them
      {{1.0, 1.0, 1.0}, P_WHITE, 0.6, 1.0, 0.5},         // at the top: F
      {{0.6, 0.9, 0.9}, P_WHITE, 0.6, 1.0, 1.0},         // at the threshold: no margin
      {{-0.8, -0.8, -0.8}, P_BLACK, 0.6, 1.0, 0.75},     // Black wins when White's value is low
      {{-0.8, -0.9, -0.7}, P_BLACK, 0.6, 1.0, 1.0 + 0.1 / 0.4 * (F - 1)},
      {{0.8, 0.8, 0.8}, P_BLACK, 0.6, 1.0, 1.0},     // Black losing
      {{-1.0, -1.0, -1.0}, P_WHITE, 0.6, 1.0, 1.0},  // White losing
      {{0.8, 0.8, 0.8}, P_WHITE, 1.0, 1.0, 1.0},     // threshold at the top: never
      {{2.0, 2.0, 2.0}, P_WHITE, 0.6, 1.0, 0.5},     // values beyond the top count as the top
      {{0.5, 0.5, 0.5}, P_WHITE, 0.2, 0.6, 1.0 + 0.3 / 0.4 * (F - 1)},
  };
  for(const Case& c : cases) {
    double got = Play::searchFactorFor(c.threshold, F, withTop(c.top), c.values, c.pla);
    EXPECT_NEAR(got, c.expected, 1e-12) << c.values.size() << " values, pla " << int(c.pla);
  }
}
