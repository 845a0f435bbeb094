#ifndef CORE_ELO_H_
#define CORE_ELO_H_

#include <ostream>
#include <vector>

// Elo ratings of several players fitted to a matrix of game results: a maximum-likelihood fit under the
// logistic Elo model, with a weak prior tying every player to rating 0.
//
// The win matrix has numPlayers * numPlayers entries in row-major order; entry (r, c), at r * numPlayers + c,
// holds the games between row player r and column player c. A game between a and b may be recorded in
// (a, b) or in (b, a): the likelihood counts both. Diagonal entries are never read. The prior treats every
// player as having won priorWL games and lost priorWL games against a virtual player fixed at rating 0.
//
// All functions throw StringError for a negative numPlayers, a matrix or rating list of the wrong size, or a
// player index out of range. They keep no state and may run on any thread.
namespace Elo {

struct WinLoss {
  double firstWins = 0.0;   // games the row player won against the column player
  double secondWins = 0.0;  // games the column player won against the row player
};

// Coordinate search with per-player step sizes, from all ratings 0, for at most maxIters iterations or until
// every step is below tolerance. If out is not null, writes a progress line every 50 iterations.
std::vector<double> fitElos(const std::vector<WinLoss>& winMatrix, int numPlayers, double priorWL,
                            int maxIters, double tolerance, std::ostream* out);

// The standard deviation of each rating: the spread of its likelihood over a grid of +-1500 Elo points around
// the given rating, all other ratings held fixed.
std::vector<double> computeEloStdevs(const std::vector<double>& elos, const std::vector<WinLoss>& winMatrix,
                                     int numPlayers, double priorWL);

// The probability that the side rated eloDiff points higher wins.
double winProbability(double eloDiff);

// One line per player: rating, standard deviation, analytic second derivative of the log-likelihood and its
// finite-difference approximation, in the stream's current number format.
void printEloStats(std::ostream& out, const std::vector<double>& elos, const std::vector<WinLoss>& winMatrix,
                   int numPlayers, double priorWL);

// The part of the log-likelihood that depends on the rating of player, and its second derivative with
// respect to that rating.
double playerLogLikelihood(int player, const std::vector<double>& elos, const std::vector<WinLoss>& winMatrix,
                           int numPlayers, double priorWL);
double playerLogLikelihoodSecondDerivative(int player, const std::vector<double>& elos,
                                           const std::vector<WinLoss>& winMatrix, int numPlayers,
                                           double priorWL);

// Fits and prints six fixed cases and checks them against their expected texts; ends the process with exit
// code 1 on a mismatch.
void runTests();

}  // namespace Elo

#endif  // CORE_ELO_H_
