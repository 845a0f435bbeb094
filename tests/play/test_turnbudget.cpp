/*
 * Checks the small per-turn decisions of self-play: how many visits a turn gets and what weight
 * its row carries, when a player resigns, and how komi is brought into range. Most checks are
 * tables of inputs and expected results, with win values given from White's view. Random choices
 * draw from a generator passed in by the caller, so the tests fix its seed and can also tell
 * whether a draw was used.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/errors.h"
#include "play/komibalance.h"
#include "play/turnbudget.h"

namespace {

SearchParams limits(int64_t visits, int64_t playouts) {
  SearchParams params;
  params.maxVisits = visits;
  params.maxPlayouts = playouts;
  return params;
}

TEST(TurnBudgetTest, CheapSearchesTakeTheirVisitsAndWeight) {
  FancyModes fm;
  fm.cheapSearchProb = 1.0;
  fm.cheapSearchVisits = 20;
  fm.cheapSearchTargetWeight = 0.25f;
  Rand rand("cheap");
  Play::TurnBudget b = Play::chooseTurnBudget(fm, limits(100, 1000), {}, rand);
  EXPECT_TRUE(b.limitsChanged);
  EXPECT_TRUE(b.isCheapSearch);
  EXPECT_FALSE(b.isFreeCheapSearch);
  EXPECT_EQ(b.maxVisits, 20);
  // Both limits drop to the cheap count, from 100 visits and from 1000 playouts.
  EXPECT_EQ(b.maxPlayouts, 20);
  EXPECT_EQ(b.targetWeight, 0.25f);

  // With a weight of 0 the search counts as free as well as cheap.
  fm.cheapSearchTargetWeight = 0.0f;
  EXPECT_TRUE(Play::chooseTurnBudget(fm, limits(100, 1000), {}, rand).isFreeCheapSearch);

  // A cheap search takes precedence over reduced visits.
  fm.reduceVisits = true;
  fm.reducedVisitsMin = 10;
  fm.reduceVisitsThreshold = 0.5;
  // With no lookback visits would be fully reduced, to 10, so a result of 20 shows that the cheap
  // search won.
  fm.reduceVisitsThresholdLookback = 0;
  EXPECT_EQ(Play::chooseTurnBudget(fm, limits(100, 1000), {}, rand).maxVisits, 20);

  // About the given share of turns is cheap.
  fm.cheapSearchProb = 0.3;
  int cheap = 0;
  for(int i = 0; i < 10000; i++)
    cheap += Play::chooseTurnBudget(fm, limits(100, 1000), {}, rand).isCheapSearch;
  // The standard deviation of this share is about 0.005, so the tolerance leaves ample room.
  EXPECT_NEAR(cheap / 10000.0, 0.3, 0.03);
}

// The reduction grows with the square of how far the least decisive recent value lies between the
// threshold and 1. For 0.75 and a threshold of 0.5 that is 0.5 squared, 0.25: visits 1000 - 0.25 *
// 900 = 775, playouts 500 - 0.25 * 400 = 400, weight 1 - 0.25 * 0.8 = 0.8.
TEST(TurnBudgetTest, VisitsShrinkAsTheGameLooksDecided) {
  struct Case {
    double threshold;
    int lookback;
    std::vector<double> history;
    int64_t visits;
    int64_t playouts;
    float weight;
  };
  // maxVisits 1000, maxPlayouts 500, reducedVisitsMin 100, reducedVisitsWeight 0.2.
  const std::vector<Case> cases = {
      {100.0, 1, {1.0}, 1000, 500, 1.0f},          // the default threshold never reduces
      {0.5, 0, {}, 100, 100, 0.2f},                // no lookback: decisiveness 1, fully reduced
      {0.5, 2, {0.9}, 1000, 500, 1.0f},            // too few values yet
      {0.5, 2, {0.0, 1.0, 1.0}, 100, 100, 0.2f},   // White certain
      {0.5, 2, {-1.0, -1.0}, 100, 100, 0.2f},      // Black certain
      {0.5, 2, {0.75, 0.75}, 775, 400, 0.8f},      // a quarter of the way: w = 0.25
      {0.5, 2, {0.75, -0.75}, 1000, 500, 1.0f},    // undecided between the two
      {0.5, 3, {0.75, 1.0, 0.9}, 775, 400, 0.8f},  // the least decisive value counts
      {0.0, 1, {-0.5}, 775, 400, 0.8f},
  };
  for(const Case& c : cases) {
    FancyModes fm;
    fm.reduceVisits = true;
    fm.reducedVisitsMin = 100;
    fm.reducedVisitsWeight = 0.2f;
    fm.reduceVisitsThreshold = c.threshold;
    fm.reduceVisitsThresholdLookback = c.lookback;
    Rand rand("reduce");
    Play::TurnBudget b = Play::chooseTurnBudget(fm, limits(1000, 500), c.history, rand);
    EXPECT_EQ(b.maxVisits, c.visits) << c.threshold << " " << c.lookback;
    EXPECT_EQ(b.maxPlayouts, c.playouts) << c.threshold << " " << c.lookback;
    EXPECT_FLOAT_EQ(b.targetWeight, c.weight) << c.threshold << " " << c.lookback;
    // In these cases the limits change exactly when the weight does.
    EXPECT_EQ(b.limitsChanged, c.weight != 1.0f);
    EXPECT_FALSE(b.isCheapSearch);
  }
}

// Two generators with the same seed stay in step only if the call took nothing from one of them.
// An extra draw would shift every later random choice.
TEST(TurnBudgetTest, NoDrawIsSpentWithoutCheapSearches) {
  FancyModes fm;
  Rand rand("nodraw");
  Rand same("nodraw");
  Play::chooseTurnBudget(fm, limits(100, 100), {0.5}, rand);
  EXPECT_EQ(rand.nextUInt64(), same.nextUInt64());
}

// Each of the last values, as many as the setting asks for, must be strictly beyond the threshold
// against the player who just moved. For Black the sign is turned: with -0.9, values must exceed
// 0.9, so 0.95, 0.99 and 0.91 resign while the older 0.1 is ignored.
TEST(ResignationTest, OnlyConsecutiveValuesAgainstTheMoverResign) {
  struct Case {
    double threshold;
    double consecTurns;
    std::vector<double> history;  // White's view
    Player moved;
    bool resigns;
  };
  const std::vector<Case> cases = {
      {-0.9, 3, {-0.95, -0.95}, P_WHITE, false},  // too few values
      {-0.9, 3, {-0.95, -0.95, -0.95}, P_WHITE, true},
      {-0.9, 3, {-0.95, -0.95, -0.95}, P_BLACK, false},        // against White, not Black
      {-0.9, 3, {-0.95, -0.8, -0.95}, P_WHITE, false},         // one value not beyond the threshold
      {-0.9, 3, {-0.95, -0.95, -0.95, -0.5}, P_WHITE, false},  // the last one counts
      {-0.9, 3, {0.1, 0.95, 0.99, 0.91}, P_BLACK, true},
      {-0.9, 1, {0.95}, P_BLACK, true},
      {0.0, 1, {0.0}, P_BLACK, false},  // exactly zero counts against nobody
      {0.0, 2, {-0.01, -0.02}, P_WHITE, true},
  };
  for(const Case& c : cases) {
    FancyModes fm;
    fm.allowResignation = true;
    fm.resignThreshold = c.threshold;
    fm.resignConsecTurns = c.consecTurns;
    EXPECT_EQ(Play::shouldResign(fm, c.history, c.moved), c.resigns)
        << c.threshold << " " << c.consecTurns << " " << c.history.size();
  }
  // Resignation is off by default, even with a certain loss.
  FancyModes off;
  EXPECT_FALSE(Play::shouldResign(off, {-1.0, -1.0}, P_WHITE));
  FancyModes nan;
  nan.allowResignation = true;
  // Comparisons with NaN are false, so such a threshold could never be met; it is refused with an
  // error instead.
  nan.resignThreshold = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(Play::shouldResign(nan, {-1.0}, P_WHITE), StringError);
}

// Komi is limited to the board's area either way and rounded to the nearest half, ties going away
// from zero. So 7.2 becomes 7.0, 3.25 becomes 3.5 and -3.25 becomes -3.5, while 40 on the 5x7
// board stops at 35.
TEST(KomiTest, ClampKomiKeepsHalvesWithinTheArea) {
  Board b9(9, 9), b19(19, 19), b5x7(5, 7);
  struct Case {
    double komi;
    const Board* board;
    float expected;
  };
  const std::vector<Case> cases = {
      {1000, &b9, 81.0f},   {-1000, &b9, -81.0f}, {-3.25, &b19, -3.5f}, {3.25, &b19, 3.5f},
      {7.5, &b19, 7.5f},    {7.2, &b19, 7.0f},    {0.24, &b19, 0.0f},   {40, &b5x7, 35.0f},
      {-0.25, &b19, -0.5f}, {6.74, &b19, 6.5f},
  };
  for(const Case& c : cases)
    EXPECT_EQ(Play::clampKomi(c.komi, *c.board), c.expected) << c.komi;
}

}  // namespace
