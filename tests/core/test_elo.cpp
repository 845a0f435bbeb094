/*
 * Checks Elo fitting, likelihoods, win probabilities and standard deviations against printed text,
 * closed forms and separate calculations. Tests turn a sparse list of games into a row-major win
 * matrix, pass it with a prior weight to the code under test, and compare the ratings or the text
 * written to a stream. Standard deviations are compared with two local computations over the same
 * grid of ratings: a direct one that can overflow, and one in log space that serves as the
 * reference where it does. Several comparisons are exact, so the order of arithmetic matters in
 * the helpers too.
 */
#include "core/elo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/global.h"
#include "tests/support/childprocess.h"

using Elo::WinLoss;

namespace {

// Each entry is {row, column, first, second}, where first counts the row player's wins over the
// column player and second the losses. For 3 players, {1, 2, 200, 0} lands at 1 * 3 + 2 = 5. A
// pair listed twice keeps the later values, not their sum. Indices must lie in 0..numPlayers - 1.
std::vector<WinLoss> makeMatrix(int numPlayers, const std::vector<std::vector<double>>& entries) {
  std::vector<WinLoss> m((size_t)numPlayers * numPlayers);
  for(const std::vector<double>& e : entries)
    m[(size_t)e[0] * numPlayers + (size_t)e[1]] = {e[2], e[3]};
  return m;
}

// Fit and table share one stream, so progress lines come first and then the line for each player.
// The expected progress lines depend on the tolerance fixed here.
std::string fitAndPrint(int numPlayers, const std::vector<WinLoss>& m, double priorWL, int maxIters) {
  std::ostringstream out;
  const std::vector<double> elos = Elo::fitElos(m, numPlayers, priorWL, maxIters, 0.0001, &out);
  Elo::printEloStats(out, elos, m, numPlayers, priorWL);
  return out.str();
}

// ADD_FAILURE records the failure without throwing, so the handler is not entered by it. An
// exception of another type passes through and is left to the test framework.
void expectStringError(const std::function<void()>& f, const std::string& message) {
  try {
    f();
    ADD_FAILURE() << "no exception, expected: " << message;
  } catch(const StringError& e) {
    EXPECT_EQ(std::string(e.what()), message);
  }
}

TEST(EloSelfTest, PassesSilently) {
  ChildProcess::Result r = ChildProcess::run([]() { Elo::runTests(); });
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out, "");
}

TEST(EloFit, SinglePlayerWithOnlyThePrior) {
  // Without games the curvature comes from the prior alone: a win and a loss of weight 0.1 each
  // against a rating of 0 give 2 * 0.1 * 0.25 / 173.7178^2 = 1.65684e-06. The deviation is not 1 /
  // sqrt of that, about 776.9, because it is summed over a grid of ratings.
  EXPECT_EQ(fitAndPrint(1, makeMatrix(1, {}), 0.1, 1000),
            "Iteration 0 maxEloDiff = 40\n"
            "Elo 0 = 0 stdev 780.104 2nd der -1.65684e-06 approx -1.65684e-06\n");
}

TEST(EloFit, ProgressEveryFiftyIterationsUntilConverged) {
  // Wins of 200 to 100 alone would put players 1 and 2 400 * log10(2) = 120.4 points apart; the
  // prior pulls this to about 119.97. Player 0 has no games, so only the prior shapes its line.
  const std::vector<WinLoss> m = makeMatrix(3, {{1, 2, 200, 0}, {2, 1, 100, 0}});
  EXPECT_EQ(fitAndPrint(3, m, 1.0, 1000),
            "Iteration 0 maxEloDiff = 110\n"
            "Iteration 50 maxEloDiff = 0.189831\n"
            "Iteration 100 maxEloDiff = 0.14169\n"
            "Iteration 150 maxEloDiff = 0.105757\n"
            "Iteration 200 maxEloDiff = 0.0287043\n"
            "Iteration 250 maxEloDiff = 0.00779085\n"
            "Iteration 300 maxEloDiff = 0.00211458\n"
            "Iteration 350 maxEloDiff = 0.00157832\n"
            "Iteration 400 maxEloDiff = 0.000428383\n"
            "Elo 0 = 4.39805e-07 stdev 313.547 2nd der -1.65684e-05 approx -1.65684e-05\n"
            "Elo 1 = 59.9906 stdev 21.2381 2nd der -0.00222709 approx -0.00222709\n"
            "Elo 2 = -59.9762 stdev 21.2381 2nd der -0.00222709 approx -0.00222709\n");
}

TEST(EloFit, SummationOrderFixesTheTinyRatingOfTheMiddlePlayer) {
  // Player 1 beat player 2 by 5 to 1, counted over two entries, and player 2 beat player 0 by 5 to
  // 1. By symmetry player 2 belongs at 0, so the printed -7.72341e-07 is only numerical residue,
  // and reordering the sums in the likelihood may change it.
  const std::vector<WinLoss> m = makeMatrix(3, {{1, 2, 0, 1}, {2, 0, 5, 1}, {2, 1, 0, 5}});
  EXPECT_EQ(fitAndPrint(3, m, 0.1, 10000),
            "Iteration 0 maxEloDiff = 110\n"
            "Elo 0 = -266.471 stdev 234.178 2nd der -2.99835e-05 approx -2.99835e-05\n"
            "Elo 1 = 266.471 stdev 234.178 2nd der -2.99835e-05 approx -2.99835e-05\n"
            "Elo 2 = -7.72341e-07 stdev 128.942 2nd der -5.96895e-05 approx -5.96895e-05\n");
}

TEST(EloFit, NoPlayersAndNoIterations) {
  std::ostringstream out;
  // Even without players one pass runs and reports its largest step, which is 0.
  EXPECT_TRUE(Elo::fitElos({}, 0, 1.0, 1000, 0.0001, &out).empty());
  EXPECT_EQ(out.str(), "Iteration 0 maxEloDiff = 0\n");

  const std::vector<WinLoss> m = makeMatrix(2, {{0, 1, 10, 0}});
  // A limit of zero or less skips the passes, so the starting ratings of 0 come back and no
  // progress is written.
  for(int maxIters : {0, -5}) {
    std::ostringstream out2;
    EXPECT_EQ(Elo::fitElos(m, 2, 1.0, maxIters, 0.0001, &out2), std::vector<double>({0.0, 0.0}));
    EXPECT_EQ(out2.str(), "");
  }
  // Without a stream the fit is the same.
  std::ostringstream out3;
  EXPECT_EQ(Elo::fitElos(m, 2, 1.0, 1000, 0.0001, nullptr), Elo::fitElos(m, 2, 1.0, 1000, 0.0001, &out3));
}

TEST(EloFit, AnUnchangedLikelihoodIsNoImprovement) {
  // No games and no prior: every rating has the same likelihood, so the rating stays and the step shrinks.
  std::ostringstream out;
  // If an equal likelihood counted as better, the rating would drift away from 0 on this flat
  // curve.
  EXPECT_EQ(Elo::fitElos(makeMatrix(1, {}), 1, 0.0, 1000, 0.0001, &out), std::vector<double>({0.0}));
  EXPECT_EQ(out.str(), "Iteration 0 maxEloDiff = 40\n");
}

TEST(EloFit, MatchesTheIndependentMaximumForTwoPlayers) {
  // A beats B 3-1 with prior 1; by symmetry rating A = -rating B = r, where r solves
  // (3 sig(-2r/s) - sig(2r/s)) * 2 + 2 (sig(-r/s) - sig(r/s)) = 0 (root found with mpmath).
  const std::vector<WinLoss> m = makeMatrix(2, {{0, 1, 3, 1}});
  // The tighter tolerance and higher limit keep the stopping error below the 1e-4 checked here.
  // Without the prior the gap would be 400 * log10(3) = 190.8 points; the prior narrows it to
  // 145.8.
  const std::vector<double> elos = Elo::fitElos(m, 2, 1.0, 100000, 1e-7, nullptr);
  EXPECT_NEAR(elos[0], 72.8950476170666, 1e-4);
  EXPECT_NEAR(elos[1], -72.8950476170666, 1e-4);
}

TEST(EloFit, GamesCountTheSameInEitherEntryAndTheDiagonalIsIgnored) {
  // {0, 1, 4, 2} and {1, 0, 2, 4} both say that player 0 won 4 and lost 2 against player 1. The
  // likelihoods get a tolerance because their terms may be added in another order.
  const std::vector<WinLoss> rowFirst = makeMatrix(3, {{0, 1, 4, 2}, {1, 2, 3, 1}, {0, 2, 1, 1}});
  const std::vector<WinLoss> swapped = makeMatrix(3, {{1, 0, 2, 4}, {2, 1, 1, 3}, {0, 2, 1, 1}});
  const std::vector<double> elos = {35.5, -12.25, 80.0};
  for(int p = 0; p < 3; p++) {
    EXPECT_NEAR(Elo::playerLogLikelihood(p, elos, rowFirst, 3, 0.5),
                Elo::playerLogLikelihood(p, elos, swapped, 3, 0.5), 1e-12);
  }
  std::vector<WinLoss> withDiagonal = rowFirst;
  // Counts this large would dominate any sum that read the diagonal, so exact equality of the fits
  // shows that it takes no part.
  for(int p = 0; p < 3; p++)
    withDiagonal[p * 3 + p] = {1e9, 7};
  EXPECT_EQ(Elo::fitElos(withDiagonal, 3, 0.5, 1000, 0.0001, nullptr),
            Elo::fitElos(rowFirst, 3, 0.5, 1000, 0.0001, nullptr));
}

TEST(EloLikelihood, SecondDerivativeMatchesFiniteDifferences) {
  const std::vector<WinLoss> m = makeMatrix(3, {{0, 1, 4, 2}, {1, 2, 3, 1}, {2, 0, 6, 5}});
  const std::vector<double> elos = {35.5, -120.25, 300.0};
  for(int p = 0; p < 3; p++) {
    const double h = 0.5;
    std::vector<double> moved = elos;
    // Each call sets moved[p] from the unchanged elos. This matters because the three calls in the
    // difference quotient may be evaluated in any order.
    auto ll = [&](double d) {
      moved[p] = elos[p] + d;
      return Elo::playerLogLikelihood(p, moved, m, 3, 0.3);
    };
    const double numeric = (ll(h) - 2 * ll(0) + ll(-h)) / (h * h);
    const double analytic = Elo::playerLogLikelihoodSecondDerivative(p, elos, m, 3, 0.3);
    EXPECT_LT(analytic, 0);
    EXPECT_NEAR(numeric, analytic, 1e-4 * std::fabs(analytic)) << p;
  }
}

TEST(EloLikelihood, FlatBeyondFiftyTimesTheScale) {
  // Player 1 beat player 0 once; no prior. Once player 0 is 50 * 173.7 Elo points above, the loss no longer
  // costs more.
  const std::vector<WinLoss> m = makeMatrix(2, {{0, 1, 0, 1}});
  auto ll = [&m](double r) { return Elo::playerLogLikelihood(0, {r, 0.0}, m, 2, 0.0); };
  // 50 * 173.7178 = 8685.9, so 8686 lies just past the point where the value is held at -50. At
  // 8000 it is still about -8000 / 173.7 = -46.
  EXPECT_EQ(ll(8686.0), -50.0);
  EXPECT_EQ(ll(20000.0), -50.0);
  EXPECT_LT(ll(8000.0), ll(0.0));
  EXPECT_NEAR(ll(0.0), -std::log(2.0), 1e-15);
}

TEST(EloWinProbability, Values) {
  EXPECT_EQ(Elo::winProbability(0), 0.5);
  // 400 points mean odds of 10 to 1, hence 10 / 11.
  EXPECT_EQ(Global::strprintf("%.5f", Elo::winProbability(400)), "0.90909");
  for(double d : {1.0, 50.0, 400.0, 2000.0})
    EXPECT_NEAR(Elo::winProbability(d) + Elo::winProbability(-d), 1.0, 1e-15);
  EXPECT_EQ(Elo::winProbability(1e6), 1.0);
  EXPECT_EQ(Elo::winProbability(-1e6), 0.0);
}

// The direct computation of a standard deviation: weights relative to the given rating. NaN once the total of
// those weights overflows, where its quotients become NaN (inf / inf) or silently 0 (finite / inf).
double naiveStdev(int i, const std::vector<double>& elos, const std::vector<WinLoss>& m, int n,
                  double prior) {
  const double base = Elo::playerLogLikelihood(i, elos, m, n, prior);
  std::vector<double> copy = elos;
  std::vector<double> w;
  double total = 0;
  for(int k = -1500; k <= 1500; k++) {
    copy[i] = k + elos[i];
    w.push_back(std::exp(Elo::playerLogLikelihood(i, copy, m, n, prior) - base));
    total += w.back();
  }
  if(!std::isfinite(total)) return NAN;
  double variance = 0;
  for(int k = -1500; k <= 1500; k++) {
    // For a fractional rating this can miss k by a rounding error, and the exact comparison with
    // computeEloStdevs relies on the same rounding. The deviation is taken from the given rating,
    // not from the mean of the distribution.
    const double d = (k + elos[i]) - elos[i];
    variance += (w[k + 1500] / total) * d * d;
  }
  return std::sqrt(variance);
}

// The same distribution computed in log space, as a reference where the direct weights overflow.
double logSpaceStdev(int i, const std::vector<double>& elos, const std::vector<WinLoss>& m, int n,
                     double prior) {
  std::vector<double> copy = elos;
  std::vector<double> logs;
  for(int k = -1500; k <= 1500; k++) {
    copy[i] = k + elos[i];
    logs.push_back(Elo::playerLogLikelihood(i, copy, m, n, prior));
  }
  // Subtracting the largest logarithm makes the largest weight 1, so the total stays between 1 and
  // 3001 whatever the win counts.
  const double maxLog = *std::max_element(logs.begin(), logs.end());
  double total = 0, weighted = 0;
  for(int k = -1500; k <= 1500; k++) {
    const double w = std::exp(logs[k + 1500] - maxLog);
    total += w;
    weighted += w * k * k;
  }
  return std::sqrt(weighted / total);
}

TEST(EloStdevs, SameAsTheDirectFormWhereverThatIsFinite) {
  const std::vector<WinLoss> m = makeMatrix(3, {{1, 2, 200, 0}, {2, 1, 100, 0}});
  const std::vector<double> elos = Elo::fitElos(m, 3, 1.0, 1000, 0.0001, nullptr);
  const std::vector<double> stdevs = Elo::computeEloStdevs(elos, m, 3, 1.0);
  for(int i = 0; i < 3; i++)
    EXPECT_EQ(stdevs[i], naiveStdev(i, elos, m, 3, 1.0)) << i;
}

TEST(EloStdevs, RatingsFarFromTheFitDoNotOverflow) {
  // With all ratings at 0, the likelihood 1500 points up is e^(wins * 0.69) times larger: beyond the double
  // range for the larger counts, so the direct weights become inf and their normalization NaN.
  for(double wins : {100.0, 1000.0, 1030.0, 1100.0, 2000.0, 1e5}) {
    const std::vector<WinLoss> m = makeMatrix(2, {{0, 1, wins, 0}});
    const std::vector<double> elos = {0.0, 0.0};
    const std::vector<double> stdevs = Elo::computeEloStdevs(elos, m, 2, 1.0);
    for(int i = 0; i < 2; i++) {
      ASSERT_TRUE(std::isfinite(stdevs[i])) << wins << " " << i;
      const double naive = naiveStdev(i, elos, m, 2, 1.0);
      // Where the direct form is finite the result must have the same bits. Elsewhere that form is
      // NaN, so the log-space value is used with a relative tolerance.
      if(std::isfinite(naive))
        EXPECT_EQ(stdevs[i], naive) << wins << " " << i;
      else
        EXPECT_NEAR(stdevs[i], logSpaceStdev(i, elos, m, 2, 1.0), 1e-9 * stdevs[i]) << wins << " " << i;
    }
    // Most of the mass lies far up the grid, well away from the given rating.
    if(wins >= 1000) {
      // Because the deviation is measured from the given rating of 0, mass high up the grid gives
      // a large value even if that mass is narrow. The grid's reach of 1500 is the upper bound.
      EXPECT_GT(stdevs[0], 1000) << wins;
    }
  }
  // At 1030 wins each direct weight is still finite (at most e^708) but their sum overflows; at 2000 the
  // weights themselves do.
  EXPECT_FALSE(std::isfinite(naiveStdev(0, {0.0, 0.0}, makeMatrix(2, {{0, 1, 1030, 0}}), 2, 1.0)));
  EXPECT_FALSE(std::isfinite(naiveStdev(0, {0.0, 0.0}, makeMatrix(2, {{0, 1, 2000, 0}}), 2, 1.0)));

  std::ostringstream out;
  Elo::printEloStats(out, {0.0, 0.0}, makeMatrix(2, {{0, 1, 2000, 0}}), 2, 1.0);
  EXPECT_EQ(out.str().find("nan"), std::string::npos) << out.str();
}

TEST(EloErrors, BadSizesAndIndicesAreReported) {
  const std::vector<WinLoss> m2 = makeMatrix(2, {});
  const std::vector<double> elos2 = {0.0, 0.0};
  // The 4 entries would not fit (-1) * (-1) = 1 either, so the message also shows that the sign is
  // tested before the matrix size.
  expectStringError([&]() { Elo::fitElos(m2, -1, 1.0, 10, 0.1, nullptr); },
                    "Elo::fitElos - numPlayers must not be negative: -1");
  expectStringError([&]() { Elo::fitElos(m2, 3, 1.0, 10, 0.1, nullptr); },
                    "Elo::fitElos - win matrix has 4 entries, expected 9 for 3 players");
  expectStringError([&]() { Elo::computeEloStdevs({0.0}, m2, 2, 1.0); },
                    "Elo::computeEloStdevs - got 1 ratings for 2 players");
  expectStringError([&]() { Elo::computeEloStdevs(elos2, {}, 2, 1.0); },
                    "Elo::computeEloStdevs - win matrix has 0 entries, expected 4 for 2 players");
  std::ostringstream out;
  // The message must name printEloStats itself, and the stream must stay empty, so the sizes have
  // to be tested before any output.
  expectStringError(
      [&]() {
        Elo::printEloStats(out, {0.0, 0.0, 0.0}, m2, 2, 1.0);
      },
      "Elo::printEloStats - got 3 ratings for 2 players");
  EXPECT_EQ(out.str(), "");
  expectStringError([&]() { Elo::playerLogLikelihood(2, elos2, m2, 2, 1.0); },
                    "Elo::playerLogLikelihood - player index out of range: 2");
  expectStringError([&]() { Elo::playerLogLikelihood(-1, elos2, m2, 2, 1.0); },
                    "Elo::playerLogLikelihood - player index out of range: -1");
  expectStringError([&]() { Elo::playerLogLikelihoodSecondDerivative(0, {0.0}, m2, 2, 1.0); },
                    "Elo::playerLogLikelihoodSecondDerivative - got 1 ratings for 2 players");
}

}  // namespace
