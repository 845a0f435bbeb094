#ifndef NEURALNET_SCOREVALUE_H_
#define NEURALNET_SCOREVALUE_H_

#include "game/board.h"
#include "game/boardhistory.h"

// Scores squashed into bounded score values in (-1, 1), and the expected score value of a normally
// distributed score, read from a table built once per process.
namespace ScoreValueMath {

// Builds the table; call on the main thread after Board::initHash and before any thread looks it up.
// Later calls do nothing.
void buildExpectedValueTable();

// atan((score - center) / (sqrtArea * scale)) * 2/pi.
double scoreValueFromScore(double score, double center, double scale, const Board& board);
// The inverse; values of +-1 give large finite scores.
double scoreFromScoreValue(double value, double center, double scale, const Board& board);
// Expected score value of a normal score of this mean and deviation. Means and deviations beyond the table
// (also infinite ones) take its edge; a NaN argument gives NaN. Throws StringError before the table is
// built.
double lookupExpectedScoreValue(double scoreMean, double scoreStdev, double center, double scale,
                                const Board& board);

double drawAdjustedScore(double score, double drawEquivalentWinsForWhite, const BoardHistory& hist);
double drawAdjustedScoreSq(double score, double drawEquivalentWinsForWhite, const BoardHistory& hist);
double scoreValueFromDrawAdjustedScore(double score, double center, double scale,
                                       double drawEquivalentWinsForWhite, const Board& board,
                                       const BoardHistory& hist);
// 1 for White, 0 for Black, drawEquivalentWinsForWhite for nobody.
double winValueOfWinner(Player winner, double drawEquivalentWinsForWhite);

}  // namespace ScoreValueMath

#endif  // NEURALNET_SCOREVALUE_H_
