/*
 * Fits ratings by moving one player at a time to wherever that player's log-likelihood rises, then
 * measures how firmly the results hold each rating in place. The likelihood and its second
 * derivative go through the same summing template, so both treat the matrix and the prior alike.
 * Public functions check sizes and indexes first, because the internal helpers index without
 * checks. The self-test compares printed digits, so even a change in the order of floating-point
 * operations can make it fail.
 */
#include "core/elo.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>
#include <string>

#include "core/global.h"
#include "core/test.h"

using Elo::WinLoss;

namespace {

// 400 / ln(10) to nine decimals, and its square as the product of that stored value with itself.
constexpr double kEloScale = 173.717792761;
constexpr double kEloScaleSquared = 30177.871521753743;

// ln(exp(t) + 1), capped at 50 from t = 50 on (where it equals t to double precision): a rating difference
// beyond 50 scale units no longer changes the likelihood.
double softPlus(double t) {
  // Negated, this is the log of a win probability: -softPlus(-t) = ln(1 / (1 + exp(-t))). At t = 0
  // it returns ln 2 = 0.693. The branch also keeps exp from overflowing for large t.
  if(t < 50) return std::log(std::exp(t) + 1);
  return 50;
}

// The second derivative of softPlus.
double softPlusSecondDerivative(double t) {
  // Equals exp(t) / (1 + exp(t))^2 in a form symmetric in t, with its peak of 1/4 at t = 0. For a
  // huge t of either sign q becomes infinite and the result is 0, not NaN.
  double q = std::exp(-(t * 0.5)) + std::exp(t * 0.5);
  q = q * q;
  return 1.0 / q;
}

// The log-likelihood of the results w between a and b when a is rated eloDiff points above b; the first
// count of w is a's wins.
double resultLogLikelihood(double eloDiff, const WinLoss& w) {
  // A lead of 400 points gives t = ln 10, odds of 10 to 1: each win of a then adds ln(10/11) =
  // -0.095 and each loss ln(1/11) = -2.398.
  const double t = eloDiff / kEloScale;
  return (-softPlus(-t)) * w.firstWins + (-softPlus(t)) * w.secondWins;
}

// Differentiating twice through t = eloDiff / kEloScale brings in the division by the squared
// scale. The result is never positive for non-negative counts, so the likelihood has no separate
// local peaks to trap the search.
double resultLogLikelihoodSecondDerivative(double eloDiff, const WinLoss& w) {
  const double t = eloDiff / kEloScale;
  return ((-softPlusSecondDerivative(-t)) * w.firstWins + (-softPlusSecondDerivative(t)) * w.secondWins) /
         kEloScaleSquared;
}

// Sums only the terms that involve player a. The order of the additions fixes the last bits of the fit, which
// the self-test prints.
template <double (*term)(double, const WinLoss&)>
double sumPlayerTerms(int a, const std::vector<double>& elos, const std::vector<WinLoss>& winMatrix,
                      int numPlayers, double priorWL) {
  double sum = 0.0;
  const size_t n = (size_t)numPlayers;
  for(size_t i = 0; i < n; i++) {
    // Skips the diagonal entry, where a player would meet itself.
    if(i == (size_t)a) continue;
    // Each entry is scored from its row player's side, which is why the second difference is
    // reversed. With n = 3, a = 1 and i = 2 these are entries 5 and 7. The reversal does not alter
    // the sign of a second derivative, so the template serves both terms.
    sum =
        (term(elos[a] - elos[i], winMatrix[a * n + i]) + sum) + term(elos[i] - elos[a], winMatrix[i * n + a]);
  }
  // Equal wins and losses against rating 0 pull the player towards 0. Without them only rating
  // differences would count, leaving the common level open, and an unbeaten player's likelihood
  // would have no peak at a finite rating.
  const WinLoss prior = {priorWL, priorWL};
  return term(elos[a] - 0, prior) + sum;
}

double logLikelihood(int a, const std::vector<double>& elos, const std::vector<WinLoss>& winMatrix,
                     int numPlayers, double priorWL) {
  return sumPlayerTerms<resultLogLikelihood>(a, elos, winMatrix, numPlayers, priorWL);
}

void checkMatrix(const char* funcName, const std::vector<WinLoss>& winMatrix, int numPlayers) {
  // Tested before the cast below, which would turn a negative count into a huge unsigned one.
  if(numPlayers < 0)
    throw StringError(std::string(funcName) +
                      " - numPlayers must not be negative: " + Global::intToString(numPlayers));
  // Multiplied in 64 bits because the product can exceed an int: 100000 players need 10^10
  // entries. Zero players with an empty matrix pass.
  const uint64_t expected = (uint64_t)numPlayers * (uint64_t)numPlayers;
  if((uint64_t)winMatrix.size() != expected)
    throw StringError(std::string(funcName) + " - win matrix has " +
                      Global::uint64ToString(winMatrix.size()) + " entries, expected " +
                      Global::uint64ToString(expected) + " for " + Global::intToString(numPlayers) +
                      " players");
}

void checkRatings(const char* funcName, const std::vector<double>& elos,
                  const std::vector<WinLoss>& winMatrix, int numPlayers) {
  // Goes first so that numPlayers is known not to be negative when it is cast for the size
  // comparison.
  checkMatrix(funcName, winMatrix, numPlayers);
  if(elos.size() != (size_t)numPlayers)
    throw StringError(std::string(funcName) + " - got " + Global::uint64ToString(elos.size()) +
                      " ratings for " + Global::intToString(numPlayers) + " players");
}

void checkPlayer(const char* funcName, int player, const std::vector<double>& elos,
                 const std::vector<WinLoss>& winMatrix, int numPlayers) {
  checkRatings(funcName, elos, winMatrix, numPlayers);
  // With zero players every index is rejected.
  if(player < 0 || player >= numPlayers)
    throw StringError(std::string(funcName) + " - player index out of range: " + Global::intToString(player));
}

// Evaluates the likelihood at 3001 ratings one point apart, turns the values into weights that sum
// to 1, and takes the root of the weighted mean squared distance. The grid limits the answer:
// equal weights would give sqrt(1500 * 1501 / 3) = 866.3, so very weak evidence reads as roughly
// that.
double stdevOfPlayer(int i, const std::vector<double>& elos, const std::vector<WinLoss>& winMatrix,
                     int numPlayers, double priorWL) {
  constexpr int kRadius = 1500;
  constexpr int kNumPoints = 2 * kRadius + 1;
  // Subtracted from every grid value before exp is taken. A raw log-likelihood of, say, -2000
  // would underflow to a weight of 0 at every point and leave nothing to normalize.
  const double base = logLikelihood(i, elos, winMatrix, numPlayers, priorWL);
  std::vector<double> copy = elos;
  std::vector<double> logRelWeights(kNumPoints);
  for(int k = -kRadius; k <= kRadius; k++) {
    // Offsets are taken from elos, not from copy, so they do not accumulate; the other entries of
    // copy stay as given.
    copy[i] = k + elos[i];
    logRelWeights[k + kRadius] = logLikelihood(i, copy, winMatrix, numPlayers, priorWL) - base;
  }

  std::vector<double> weights(kNumPoints);
  double total = 0.0;
  for(int idx = 0; idx < kNumPoints; idx++) {
    // At k = 0 the relative log weight is 0 and the weight 1, so for finite input total is at
    // least 1 and the later division is never by zero.
    weights[idx] = std::exp(logRelWeights[idx]);
    total += weights[idx];
  }
  // Far from the likelihood's peak (a rating that is not the fit, or one held back by maxIters) the weights
  // relative to the given rating overflow and the normalization becomes inf / inf. Weights relative to the
  // largest one give the same distribution without overflow; they are used only then, so results are
  // unchanged wherever the direct weights are finite.
  if(!std::isfinite(total)) {
    const double maxLog = *std::max_element(logRelWeights.begin(), logRelWeights.end());
    total = 0.0;
    for(int idx = 0; idx < kNumPoints; idx++) {
      weights[idx] = std::exp(logRelWeights[idx] - maxLog);
      total += weights[idx];
    }
  }

  double variance = 0.0;
  for(int k = -kRadius; k <= kRadius; k++) {
    // The distance from the given rating, not from the weighted mean.
    const double d = (k + elos[i]) - elos[i];
    variance += (weights[k + kRadius] / total) * d * d;
  }
  return std::sqrt(variance);
}

}  // namespace

double Elo::playerLogLikelihood(int player, const std::vector<double>& elos,
                                const std::vector<WinLoss>& winMatrix, int numPlayers, double priorWL) {
  checkPlayer("Elo::playerLogLikelihood", player, elos, winMatrix, numPlayers);
  return logLikelihood(player, elos, winMatrix, numPlayers, priorWL);
}

double Elo::playerLogLikelihoodSecondDerivative(int player, const std::vector<double>& elos,
                                                const std::vector<WinLoss>& winMatrix, int numPlayers,
                                                double priorWL) {
  checkPlayer("Elo::playerLogLikelihoodSecondDerivative", player, elos, winMatrix, numPlayers);
  return sumPlayerTerms<resultLogLikelihoodSecondDerivative>(player, elos, winMatrix, numPlayers, priorWL);
}

// A difference of 0 gives 0.5, 400 gives 1 / 1.1 = 0.909 and -400 gives 0.091; opposite
// differences add up to 1.
double Elo::winProbability(double eloDiff) { return 1.0 / (1.0 + std::exp(-eloDiff / kEloScale)); }

// Each player tries one step up and one down per iteration. A gain moves the rating and lengthens
// the step by a tenth; otherwise the step shrinks to 0.4 of itself. If maxIters is 0 or less, all
// ratings are returned as 0.
std::vector<double> Elo::fitElos(const std::vector<WinLoss>& winMatrix, int numPlayers, double priorWL,
                                 int maxIters, double tolerance, std::ostream* out) {
  checkMatrix("Elo::fitElos", winMatrix, numPlayers);
  std::vector<double> elos(numPlayers, 0.0);
  std::vector<double> steps(numPlayers, 100.0);
  for(int iteration = 0; iteration < maxIters; iteration++) {
    double maxStep = 0.0;
    for(int j = 0; j < numPlayers; j++) {
      const double cur = elos[j];
      const double up = steps[j] + cur;
      const double down = cur - steps[j];
      // Computed afresh for each player because ratings are updated in place: players earlier in
      // this pass have already moved.
      const double baseLL = logLikelihood(j, elos, winMatrix, numPlayers, priorWL);
      elos[j] = up;
      const double upLL = logLikelihood(j, elos, winMatrix, numPlayers, priorWL);
      elos[j] = down;
      const double downLL = logLikelihood(j, elos, winMatrix, numPlayers, priorWL);
      // Upward first, even when downward would gain more; a tie is no gain.
      if(upLL > baseLL) {
        elos[j] = up;
        steps[j] *= 1.1;
      } else if(downLL > baseLL) {
        elos[j] = down;
        steps[j] *= 1.1;
      } else {
        // Needed because the trial above left the downward value in elos[j].
        elos[j] = cur;
        steps[j] *= 0.4;
      }
      // Takes the step after its adjustment. A lone player at 0 gains in neither direction, so the
      // first iteration reports 100 * 0.4 = 40; a first move that gains reports 110.
      maxStep = std::max(maxStep, steps[j]);
    }
    // Comes before the stopping test, so iteration 0 is reported even when the fit ends there.
    if(out != nullptr && iteration % 50 == 0)
      (*out) << "Iteration " << iteration << " maxEloDiff = " << maxStep << std::endl;
    if(maxStep < tolerance) break;
  }
  return elos;
}

std::vector<double> Elo::computeEloStdevs(const std::vector<double>& elos,
                                          const std::vector<WinLoss>& winMatrix, int numPlayers,
                                          double priorWL) {
  checkRatings("Elo::computeEloStdevs", elos, winMatrix, numPlayers);
  std::vector<double> stdevs(numPlayers);
  for(int i = 0; i < numPlayers; i++)
    stdevs[i] = stdevOfPlayer(i, elos, winMatrix, numPlayers, priorWL);
  return stdevs;
}

void Elo::printEloStats(std::ostream& out, const std::vector<double>& elos,
                        const std::vector<WinLoss>& winMatrix, int numPlayers, double priorWL) {
  checkRatings("Elo::printEloStats", elos, winMatrix, numPlayers);
  const std::vector<double> stdevs = computeEloStdevs(elos, winMatrix, numPlayers, priorWL);
  std::vector<double> moved = elos;
  for(int i = 0; i < numPlayers; i++) {
    // Shifts one rating, evaluates, and puts it back. The restoring makes the calls below
    // independent of their evaluation order and leaves moved equal to elos for the next player.
    auto movedLL = [&](double delta) {
      moved[i] = elos[i] + delta;
      const double ll = logLikelihood(i, moved, winMatrix, numPlayers, priorWL);
      moved[i] = elos[i];
      return ll;
    };
    const double secondDerivative =
        sumPlayerTerms<resultLogLikelihoodSecondDerivative>(i, elos, winMatrix, numPlayers, priorWL);
    // The central difference f(-1) - 2 f(0) + f(1); with a spacing of one point no division is
    // needed. It cross-checks the analytic value, from which it may differ in the last printed
    // digits.
    const double approx = (movedLL(-1) + movedLL(1)) - (movedLL(0) + movedLL(0));
    out << "Elo " << i << " = " << elos[i] << " stdev " << stdevs[i] << " 2nd der " << secondDerivative
        << " approx " << approx << std::endl;
  }
}

// Self-test ----------------------------------------------------------------------------------------------

namespace {

struct EloTestEntry {
  int row;
  int col;
  double firstWins;
  double secondWins;
};

// Sends the fit's progress lines and the final statistics to the same stream, so the expected text
// covers the path of the search as well as its result.
void runEloTestCase(std::ostringstream& out, const char* label, int numPlayers,
                    const std::vector<EloTestEntry>& entries, double priorWL, int maxIters,
                    const char* expected) {
  std::vector<WinLoss> winMatrix((size_t)numPlayers * numPlayers);
  // Pairs that are not listed keep zero counts. Listing the same row and column twice would
  // replace the first entry, not add to it.
  for(const EloTestEntry& e : entries)
    winMatrix[(size_t)e.row * numPlayers + e.col] = {e.firstWins, e.secondWins};
  const std::vector<double> elos = Elo::fitElos(winMatrix, numPlayers, priorWL, maxIters, 0.0001, &out);
  Elo::printEloStats(out, elos, winMatrix, numPlayers, priorWL);
  Tests::expectOutput(label, out, expected);
}

}  // namespace

void Elo::runTests() {
  std::ostringstream out;
  // A new stream takes the global locale, which could print a decimal comma or group digits and so
  // break the text comparison.
  out.imbue(std::locale::classic());

  // With no games only the prior acts: 0.2 games * 1/4 / 30177.87 gives the second derivative of
  // -1.65684e-06.
  runEloTestCase(out, "Elo test 0", 1, {}, 0.1, 1000, R"%%(
Iteration 0 maxEloDiff = 40
Elo 0 = 0 stdev 780.104 2nd der -1.65684e-06 approx -1.65684e-06
)%%");

  // Player 1 beats player 2 by 200 to 100, split over both orientations. Odds of 2 to 1 mean
  // 173.72 * ln 2 = 120.4 points, which the prior trims to about 119.97. Player 0 has no games and
  // stays near 0.
  runEloTestCase(out, "Elo test 1", 3, {{1, 2, 200, 0}, {2, 1, 100, 0}}, 1.0, 1000, R"%%(
Iteration 0 maxEloDiff = 110
Iteration 50 maxEloDiff = 0.189831
Iteration 100 maxEloDiff = 0.14169
Iteration 150 maxEloDiff = 0.105757
Iteration 200 maxEloDiff = 0.0287043
Iteration 250 maxEloDiff = 0.00779085
Iteration 300 maxEloDiff = 0.00211458
Iteration 350 maxEloDiff = 0.00157832
Iteration 400 maxEloDiff = 0.000428383
Elo 0 = 4.39805e-07 stdev 313.547 2nd der -1.65684e-05 approx -1.65684e-05
Elo 1 = 59.9906 stdev 21.2381 2nd der -0.00222709 approx -0.00222709
Elo 2 = -59.9762 stdev 21.2381 2nd der -0.00222709 approx -0.00222709
)%%");

  // Players 0 and 1 both stand 5 to 1 against player 2, but with the wins recorded in opposite
  // orientations, so equal ratings show that both are counted alike.
  runEloTestCase(out, "Elo test 2", 3, {{0, 2, 0, 1}, {1, 2, 5, 0}, {2, 0, 0, 5}, {2, 1, 1, 0}}, 1.0, 1000,
                 R"%%(
Iteration 0 maxEloDiff = 110
Elo 0 = 76.5227 stdev 162.965 2nd der -4.7933e-05 approx -4.7933e-05
Elo 1 = 76.5227 stdev 162.965 2nd der -4.7933e-05 approx -4.7933e-05
Elo 2 = -161.285 stdev 123.894 2nd der -7.77407e-05 approx -7.77407e-05
)%%");

  // Player 1 leads player 2 by 5 to 1, and player 2 leads player 0 by the same, so the ratings
  // mirror each other around 0.
  runEloTestCase(out, "Elo test 3", 3, {{1, 2, 0, 1}, {2, 0, 5, 1}, {2, 1, 0, 5}}, 1.0, 1000, R"%%(
Iteration 0 maxEloDiff = 110
Elo 0 = -190.848 stdev 161.134 2nd der -4.97053e-05 approx -4.97053e-05
Elo 1 = 190.848 stdev 161.134 2nd der -4.97053e-05 approx -4.97053e-05
Elo 2 = 0 stdev 106.849 2nd der -9.11264e-05 approx -9.11263e-05
)%%");

  // The same results under a weaker prior.
  runEloTestCase(out, "Elo test 3", 3, {{1, 2, 0, 1}, {2, 0, 5, 1}, {2, 1, 0, 5}}, 0.1, 10000, R"%%(
Iteration 0 maxEloDiff = 110
Elo 0 = -266.471 stdev 234.178 2nd der -2.99835e-05 approx -2.99835e-05
Elo 1 = 266.471 stdev 234.178 2nd der -2.99835e-05 approx -2.99835e-05
Elo 2 = -7.72341e-07 stdev 128.942 2nd der -5.96895e-05 approx -5.96895e-05
)%%");

  // Seven wins in place of five break that symmetry, and the very weak prior barely fixes the
  // common level. The search runs past iteration 1800, so a limit of 1000 would cut it short.
  runEloTestCase(out, "Elo test 4", 3, {{1, 2, 0, 1}, {2, 0, 7, 1}, {2, 1, 0, 5}}, 0.01, 10000, R"%%(
Iteration 0 maxEloDiff = 110
Iteration 50 maxEloDiff = 0.0690295
Iteration 100 maxEloDiff = 0.0515235
Iteration 150 maxEloDiff = 0.0384571
Iteration 200 maxEloDiff = 0.0287043
Iteration 250 maxEloDiff = 0.0214248
Iteration 300 maxEloDiff = 0.0159915
Iteration 350 maxEloDiff = 0.032824
Iteration 400 maxEloDiff = 0.0244998
Iteration 450 maxEloDiff = 0.00664968
Iteration 500 maxEloDiff = 0.0136491
Iteration 550 maxEloDiff = 0.0101877
Iteration 600 maxEloDiff = 0.00760407
Iteration 650 maxEloDiff = 0.00567567
Iteration 700 maxEloDiff = 0.00423631
Iteration 750 maxEloDiff = 0.00316197
Iteration 800 maxEloDiff = 0.00649026
Iteration 850 maxEloDiff = 0.00176157
Iteration 900 maxEloDiff = 0.00361579
Iteration 950 maxEloDiff = 0.00269882
Iteration 1000 maxEloDiff = 0.0020144
Iteration 1050 maxEloDiff = 0.00150354
Iteration 1100 maxEloDiff = 0.00112224
Iteration 1150 maxEloDiff = 0.00083764
Iteration 1200 maxEloDiff = 0.00171934
Iteration 1250 maxEloDiff = 0.00128331
Iteration 1300 maxEloDiff = 0.000957861
Iteration 1350 maxEloDiff = 0.000714946
Iteration 1400 maxEloDiff = 0.000533635
Iteration 1450 maxEloDiff = 0.000398304
Iteration 1500 maxEloDiff = 0.000817557
Iteration 1550 maxEloDiff = 0.0002219
Iteration 1600 maxEloDiff = 0.00045547
Iteration 1650 maxEloDiff = 0.000339962
Iteration 1700 maxEloDiff = 0.000253747
Iteration 1750 maxEloDiff = 0.000189397
Iteration 1800 maxEloDiff = 0.000141365
Elo 0 = -322.047 stdev 246.125 2nd der -2.92533e-05 approx -2.92534e-05
Elo 1 = 292.708 stdev 248.472 2nd der -2.78531e-05 approx -2.78531e-05
Elo 2 = 14.549 stdev 129.788 2nd der -5.71067e-05 approx -5.71068e-05
)%%");
}
