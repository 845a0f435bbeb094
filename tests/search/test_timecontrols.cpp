/*
 * Checks how much thinking time a clock setting yields, and the default search limits. Clock tests
 * set fields of a TimeControls, pass it through budgetOn with an empty board and a lag, and
 * compare the times that come back. Contradictory clocks must raise an error with an exact text.
 */
#include <gtest/gtest.h>

#include "core/errors.h"
#include "game/boardhistory.h"
#include "search/searchparams.h"
#include "search/timecontrols.h"
#include "tools/tests.h"

namespace {

struct Budget {
  double minTime, recommendedTime, maxTime;
};

// The history is fresh, so no earlier moves affect the budget. An error from getTime passes
// through to the caller, which the test of inconsistent clocks relies on.
Budget budgetOn(const TimeControls& tc, const Board& board, double lag) {
  BoardHistory hist(board, P_BLACK, Rules(), 0);
  Budget b;
  tc.getTime(board, hist, lag, b.minTime, b.recommendedTime, b.maxTime);
  return b;
}

// Nothing is compared here: the test passes if the built-in suite returns.
TEST(TimeControlsSuite, BudgetsMatchTheReferenceModel) {
  Board::initHash();
  Tests::runTimeControlsTests();
  SUCCEED();
}

TEST(TimeControls, DefaultsAreUnlimited) {
  TimeControls tc;
  EXPECT_EQ(tc.initialMainTime, 1e30);
  EXPECT_EQ(tc.mainTimeLeft, 1e30);
  EXPECT_EQ(tc.numPeriodsLeftIncludingCurrent, 0);
  EXPECT_FALSE(tc.inOvertime);
  Budget b = budgetOn(tc, Board(19, 19), 0);
  EXPECT_EQ(b.minTime, 0);
  // Compared as a ratio, because an absolute tolerance means little at this size.
  EXPECT_NEAR(b.recommendedTime / 4.055e27, 1.0, 1e-3);
  EXPECT_DOUBLE_EQ(b.maxTime, 2e29);
}

TEST(TimeControls, IncrementCoveringTheMainTimeSpendsIt) {
  TimeControls tc;
  tc.increment = 30;
  tc.mainTimeLeft = 20;
  Budget b = budgetOn(tc, Board(19, 19), 1);
  // The 20 left on the clock less 1 of lag gives 19, for both the recommendation and the maximum.
  EXPECT_DOUBLE_EQ(b.recommendedTime, 19);
  EXPECT_DOUBLE_EQ(b.maxTime, 19);
}

TEST(TimeControls, LagBufferHalvesShortTimes) {
  // Subtracting the lag would leave 0.5 here, less than half of 1.5. The two ways agree at twice
  // the lag, and above that the full lag comes off.
  EXPECT_DOUBLE_EQ(TimeControls::applyLagBuffer(1.5, 1.0), 0.75);
  EXPECT_DOUBLE_EQ(TimeControls::applyLagBuffer(2.0, 1.0), 1.0);
  EXPECT_DOUBLE_EQ(TimeControls::applyLagBuffer(10.0, 1.0), 9.0);
}

TEST(TimeControls, CanadianOvertimeSplitsThePeriod) {
  TimeControls tc;
  tc.numStonesPerPeriod = 3;
  tc.perPeriodTime = 30;
  tc.mainTimeLeft = 0;
  tc.inOvertime = true;
  tc.numPeriodsLeftIncludingCurrent = 1;
  tc.numStonesLeftInPeriod = 2;
  tc.timeLeftInPeriod = 15;
  Budget b = budgetOn(tc, Board(19, 19), 1);
  EXPECT_DOUBLE_EQ(b.minTime, 0);
  // 15 left for 2 stones is 7.5 each, less 1 of lag.
  EXPECT_DOUBLE_EQ(b.recommendedTime, 6.5);
  EXPECT_NEAR(b.maxTime, 7.5714, 1e-4);
}

TEST(TimeControls, InconsistentClocksThrow) {
  struct Case {
    const char* message;
    double increment;
    bool inOvertime;
    int periodsLeft;
    int stonesPerPeriod;
    int stonesLeft;
  };
  // Each row breaks just the rule its message names, so a different message means another check
  // fired first.
  const Case cases[] = {
      {"TimeControls: inOvertime with Fischer or absolute time, inconsistent time control?", 5, true, 0, 1,
       1},
      {"TimeControls: numPeriodsLeftIncludingCurrent != 0 with Fischer or absolute time, inconsistent time "
       "control?",
       5, false, 2, 1, 1},
      {"TimeControls: numStonesPerPeriod <= 0 with byo-yomiish periods, inconsistent time control?", 0, false,
       2, 0, 1},
      {"TimeControls: numStonesLeftInPeriod < 1 while in overtime, inconsistent time control?", 0, true, 2, 1,
       0},
  };
  for(const Case& c : cases) {
    TimeControls tc;
    tc.increment = c.increment;
    tc.inOvertime = c.inOvertime;
    tc.numPeriodsLeftIncludingCurrent = c.periodsLeft;
    tc.numStonesPerPeriod = c.stonesPerPeriod;
    tc.numStonesLeftInPeriod = c.stonesLeft;
    tc.perPeriodTime = 30;
    tc.timeLeftInPeriod = 10;
    try {
      budgetOn(tc, Board(9, 9), 0);
      // Reached only when nothing was thrown; the failure is not fatal, so the remaining rows
      // still run.
      ADD_FAILURE() << "no error for: " << c.message;
    } catch(const StringError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(SearchParams, Defaults) {
  SearchParams p;
  EXPECT_TRUE(p.scaleParentWeight);
  EXPECT_FALSE(p.rootNoiseEnabled);
  // The cast comes before the shift because 1 << 50 would overflow a 32-bit int.
  EXPECT_EQ(p.maxVisits, (int64_t)1 << 50);
  EXPECT_EQ(p.maxPlayoutsPondering, (int64_t)1 << 50);
  EXPECT_EQ(p.maxTime, 1e20);
  EXPECT_EQ(p.mutexPoolSize, 8192);
  EXPECT_EQ(p.numVirtualLossesPerThread, 3);
  EXPECT_EQ(p.numSearchThreads, 1);
  EXPECT_EQ(p.lcbStdevs, 4.0);
  EXPECT_EQ(p.chosenMoveTemperatureHalflife, 19.0);
}

}  // namespace
