/*
 * Checks the arctangent curve that squashes a score into a value between -1 and 1, its inverse, a
 * table of the curve's expectation over a normally distributed score, and the half-point treatment
 * of draws. The curve is atan((score - center) / (scale * sqrtArea)) * 2 / PI, so a score one
 * sqrtArea above the center gives 0.5 at scale 1. Table lookups are compared with the curve
 * itself, with a numeric sum, or with other lookups. They read state shared by the whole suite,
 * which the fixture builds before the first test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game/board.h"
#include "game/boardhistory.h"
#include "game/rules.h"
#include "neuralnet/scorevalue.h"

namespace {

class ScoreValueTest : public ::testing::Test {
 protected:
  // Runs once for the suite rather than per test, since the table does not change between tests.
  // It must come before any lookup.
  static void SetUpTestSuite() {
    Board::initHash();
    ScoreValueMath::buildExpectedValueTable();
  }
};

constexpr double PI = 3.14159265358979323846;

}  // namespace

TEST_F(ScoreValueTest, SquashAndInverse) {
  Board b19(19, 19);
  Board b9x16(9, 16);
  EXPECT_EQ(ScoreValueMath::scoreValueFromScore(0, 0, 1, b19), 0.0);
  EXPECT_NEAR(ScoreValueMath::scoreValueFromScore(19, 0, 1, b19), 0.5, 1e-15);
  EXPECT_NEAR(ScoreValueMath::scoreValueFromScore(-19, 0, 1, b19), -0.5, 1e-15);
  EXPECT_NEAR(ScoreValueMath::scoreValueFromScore(12, 0, 1, b9x16), 0.5, 1e-15);  // sqrtArea 12
  EXPECT_NEAR(ScoreValueMath::scoreValueFromScore(15, 3, 1, b9x16), 0.5, 1e-15);
  // The inverse of 0.5 is one full scale * sqrtArea above the center: 2 * 19 = 38.
  EXPECT_NEAR(ScoreValueMath::scoreFromScoreValue(0.5, 0, 2, b19), 38.0, 1e-12);
  // The tangent has no finite value at 1 and -1, so the inverse stops at a million times scale *
  // sqrtArea, and the center is added after that.
  EXPECT_EQ(ScoreValueMath::scoreFromScoreValue(1.0, 0, 2, b19), 2 * 19 * 1000000.0);
  EXPECT_EQ(ScoreValueMath::scoreFromScoreValue(-1.0, 5, 2, b19), -2 * 19 * 1000000.0 + 5);
  // The round trip holds only when both directions get the same center, scale and board.
  for(double s : {-30.0, -1.0, 0.25, 7.0, 100.0})
    EXPECT_NEAR(
        ScoreValueMath::scoreFromScoreValue(ScoreValueMath::scoreValueFromScore(s, 1, 2, b9x16), 1, 2, b9x16),
        s, 1e-9);
}

TEST_F(ScoreValueTest, LookupMatchesTheCurve) {
  Board b19(19, 19);
  // Deviation 0: the exact curve, up to interpolating between half-integer rows.
  for(double mean : {-40.0, -3.0, 0.0, 2.5, 11.0, 60.0}) {
    double exact = ScoreValueMath::scoreValueFromScore(mean, 0, 2, b19);
    EXPECT_NEAR(ScoreValueMath::lookupExpectedScoreValue(mean, 0, 0, 2, b19), exact, 2e-4) << mean;
  }
  // Mean at the center: 0 for every deviation (the table is antisymmetric).
  for(double sd : {0.0, 1.0, 13.7, 500.0, 1e9})
    EXPECT_NEAR(ScoreValueMath::lookupExpectedScoreValue(4.0, sd, 4.0, 1, b19), 0.0, 1e-12) << sd;
  // A wider spread pulls the expected value toward 0.
  double narrow = ScoreValueMath::lookupExpectedScoreValue(20, 1, 0, 1, b19);
  double wide = ScoreValueMath::lookupExpectedScoreValue(20, 40, 0, 1, b19);
  EXPECT_GT(narrow, wide);
  EXPECT_GT(wide, 0.0);
  // A direct expectation over a normal score, on 37x37 where no rescaling happens.
  Board b37(37, 37);
  double mean = 30.5, sd = 20.0, sum = 0, wsum = 0;
  // z runs from -6 to 6 in steps of 0.01. Dividing by wsum cancels both the step and the normal
  // density's constant factor, so neither appears in the weights.
  for(int i = -600; i <= 600; i++) {
    double z = i / 100.0;
    double w = std::exp(-0.5 * z * z);
    sum += w * std::atan((mean + sd * z) / 37.0) * 2 / PI;
    wsum += w;
  }
  EXPECT_NEAR(ScoreValueMath::lookupExpectedScoreValue(mean, sd, 0, 1, b37), sum / wsum, 1e-4);
}

TEST_F(ScoreValueTest, LookupEdgesOfTheTable) {
  Board b37(37, 37);
  // With center 0, scale 1 and a 37x37 board, the arguments are the table's own coordinates, so
  // the tests can aim at single rows and columns.
  auto lookup = [&](double a, double d) { return ScoreValueMath::lookupExpectedScoreValue(a, d, 0, 1, b37); };
  // The last row's mean and beyond: that row, without interpolating between rows.
  EXPECT_EQ(lookup(1427.5, 3.0), lookup(1500.0, 3.0));
  EXPECT_EQ(lookup(-1429.5, 3.0), lookup(-1e6, 3.0));
  // Between the first two rows with weight 0.1.
  double r0 = lookup(-1429.5, 2.0);
  double r1 = lookup(-1428.5, 2.0);
  EXPECT_NEAR(lookup(-1429.4, 2.0), r0 + (r1 - r0) * 0.1, 1e-12);
  // Deviations beyond the last column take it.
  EXPECT_EQ(lookup(10.0, 1428.0), lookup(10.0, 5000.0));
}

// Huge or not-finite arguments are clamped before they become indices; NaN stays NaN.
TEST_F(ScoreValueTest, LookupNeverIndexesOutOfBounds) {
  Board b19(19, 19);
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  double top = ScoreValueMath::lookupExpectedScoreValue(1e300, 1.0, 0, 1, b19);
  // Near a mean of 1427.5 the curve is about 1 - 2 / (PI * 38.6), or 0.983.
  EXPECT_GT(top, 0.98);  // the curve at the table's last mean
  EXPECT_EQ(ScoreValueMath::lookupExpectedScoreValue(inf, 1.0, 0, 1, b19), top);
  EXPECT_EQ(ScoreValueMath::lookupExpectedScoreValue(-inf, 1.0, 0, 1, b19),
            ScoreValueMath::lookupExpectedScoreValue(-1e300, 1.0, 0, 1, b19));
  double wide = ScoreValueMath::lookupExpectedScoreValue(5.0, 1e300, 0, 1, b19);
  EXPECT_TRUE(std::isfinite(wide));
  EXPECT_EQ(ScoreValueMath::lookupExpectedScoreValue(5.0, inf, 0, 1, b19), wide);
  EXPECT_TRUE(std::isfinite(ScoreValueMath::lookupExpectedScoreValue(inf, inf, 0, 1, b19)));
  // A negative deviation reads as none.
  EXPECT_EQ(ScoreValueMath::lookupExpectedScoreValue(5.0, -3.0, 0, 1, b19),
            ScoreValueMath::lookupExpectedScoreValue(5.0, 0.0, 0, 1, b19));
  // NaN compares unequal even to itself, so these need isnan rather than EXPECT_EQ.
  EXPECT_TRUE(std::isnan(ScoreValueMath::lookupExpectedScoreValue(nan, 1.0, 0, 1, b19)));
  EXPECT_TRUE(std::isnan(ScoreValueMath::lookupExpectedScoreValue(1.0, nan, 0, 1, b19)));
}

TEST_F(ScoreValueTest, DrawAdjustments) {
  Board b(9, 9);
  BoardHistory halfKomi(b, P_BLACK, Rules(Rules::POSITIONAL, Rules::AREA, true, 7.5f), 0);
  BoardHistory wholeKomi(b, P_BLACK, Rules(Rules::POSITIONAL, Rules::AREA, true, 7.0f), 0);
  EXPECT_EQ(ScoreValueMath::drawAdjustedScore(3.0, 0.7, halfKomi), 3.0);
  // A whole komi makes a draw possible, which shifts the score by 0.7 - 0.5 = 0.2. With komi 7.5
  // the score stays as it is.
  EXPECT_NEAR(ScoreValueMath::drawAdjustedScore(3.0, 0.7, wholeKomi), 3.2, 1e-6);
  // The mean of the squares half a point either side, weighted by the draw value: 0.7 * 2.5^2 +
  // 0.3 * 1.5^2 = 4.375 + 0.675 = 5.05.
  EXPECT_NEAR(ScoreValueMath::drawAdjustedScoreSq(2.0, 0.7, wholeKomi), 5.05, 1e-12);
  EXPECT_EQ(ScoreValueMath::drawAdjustedScoreSq(2.0, 0.7, halfKomi), 4.0);
  // The same 0.2 shift is applied before squashing: 8.8 + 0.2 = 9.0.
  EXPECT_NEAR(ScoreValueMath::scoreValueFromDrawAdjustedScore(8.8, 0, 1, 0.7, b, wholeKomi),
              ScoreValueMath::scoreValueFromScore(9.0, 0, 1, b), 1e-6);
  EXPECT_EQ(ScoreValueMath::winValueOfWinner(P_WHITE, 0.3), 1.0);
  EXPECT_EQ(ScoreValueMath::winValueOfWinner(P_BLACK, 0.3), 0.0);
  // With no winner the result is the draw value passed in, which the two decided cases ignore.
  EXPECT_EQ(ScoreValueMath::winValueOfWinner(C_EMPTY, 0.3), 0.3);
}
