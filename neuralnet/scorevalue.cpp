#include "neuralnet/scorevalue.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <vector>

#include "core/errors.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double TWO_OVER_PI = 2.0 / PI;

// Rows stand for the half-integer normalized means -1429.5 .. 1427.5, columns for the deviations 0 .. 1428,
// all on a 37x37 board with center 0 and scale 1.
constexpr int NUM_ROWS = 2858;
constexpr int NUM_COLS = 1429;
constexpr int ROW_OFFSET = 1429;
constexpr double TABLE_BOARD_LEN = 37.0;

// Kept for the life of the process once built; read without locks afterwards.
double* expectedValueTable = nullptr;
std::once_flag buildOnce;

double sqrtAreaOf(const Board& board) {
  if(board.x_size == board.y_size) return static_cast<double>(board.x_size);
  return std::sqrt(static_cast<double>(board.x_size) * static_cast<double>(board.y_size));
}

double squash(double score, double center, double scale, double sqrtArea) {
  return std::atan((score - center) / (sqrtArea * scale)) * TWO_OVER_PI;
}

double clippedTan(double angle) {
  const double limit = PI / 2.0 - 1e-6;
  if(angle >= limit) return 1000000.0;
  if(angle <= -limit) return -1000000.0;
  return std::tan(angle);
}

bool isWholeNumber(float komi) {
  double k = static_cast<double>(komi);
  if(!(k >= -2147483648.0 && k < 2147483648.0)) return false;
  return static_cast<double>(static_cast<int32_t>(k)) == k;
}

// Four hundred million multiply-adds over plain arrays, on one thread before any other starts: left
// uninstrumented so that sanitizer builds, where every command and test process builds it, stay quick.
__attribute__((no_sanitize("address", "thread", "undefined"))) void fillTable(
    double* table, const double* weights, int numWeights, double weightSum, const double* grid,
    int gridCenter) {
  for(int r = 0; r < NUM_ROWS; r++) {
    const int rowBase = 10 * r - 14295 + gridCenter;
    for(int c = 0; c < NUM_COLS; c++) {
      double sum = 0.0;
      for(int k = 0; k < numWeights; k++)
        sum += weights[k] * grid[rowBase + (k - 50) * c];
      table[static_cast<size_t>(r) * NUM_COLS + c] = sum / weightSum;
    }
  }
}

void buildTable() {
  const int numWeights = 101;
  std::vector<double> weights(numWeights);
  for(int i = -50; i <= 50; i++) {
    double z = i / 10.0;
    weights[i + 50] = std::exp(-0.5 * z * z);
  }
  double weightSum = 0.0;
  for(int k = 0; k < numWeights; k++)
    weightSum += weights[k];

  // Score values at every multiple of 0.1 over the range the samples below can reach, so that the inner
  // loop calls no transcendental function.
  const int gridCenter = 85745;
  const int gridLen = 2 * gridCenter + 1;
  std::vector<double> grid(gridLen);
  for(int j = 0; j < gridLen; j++)
    grid[j] = squash((j - gridCenter) / 10.0, 0.0, 1.0, TABLE_BOARD_LEN);

  double* table = new double[static_cast<size_t>(NUM_ROWS) * NUM_COLS];
  fillTable(table, weights.data(), numWeights, weightSum, grid.data(), gridCenter);
  expectedValueTable = table;
}

}  // namespace

void ScoreValueMath::buildExpectedValueTable() { std::call_once(buildOnce, buildTable); }

double ScoreValueMath::scoreValueFromScore(double score, double center, double scale, const Board& board) {
  return squash(score, center, scale, sqrtAreaOf(board));
}

double ScoreValueMath::scoreFromScoreValue(double value, double center, double scale, const Board& board) {
  return sqrtAreaOf(board) * scale * clippedTan(value * PI / 2.0) + center;
}

double ScoreValueMath::lookupExpectedScoreValue(double scoreMean, double scoreStdev, double center,
                                                double scale, const Board& board) {
  if(expectedValueTable == nullptr)
    throw StringError("ScoreValueMath::lookupExpectedScoreValue - expected value table not built");
  const double s = TABLE_BOARD_LEN / (sqrtAreaOf(board) * scale);
  double a = (scoreMean - center) * s;
  double d = scoreStdev * s;
  if(std::isnan(a) || std::isnan(d)) return std::numeric_limits<double>::quiet_NaN();
  // Clamped just beyond the table before any conversion to an index, so that huge or infinite arguments
  // take the edge rows and columns instead of indexing out of bounds.
  if(a < -(ROW_OFFSET + 2.0)) a = -(ROW_OFFSET + 2.0);
  if(a > ROW_OFFSET + 2.0) a = ROW_OFFSET + 2.0;
  if(d < 0.0) d = 0.0;
  if(d > NUM_COLS + 1.0) d = NUM_COLS + 1.0;

  const double ra = std::round(a);
  const double fd = std::floor(d);
  int lo = static_cast<int>(ra) + ROW_OFFSET;
  int hi = lo + 1;
  if(lo < 0) {
    lo = 0;
    hi = 0;
  }
  if(hi >= NUM_ROWS) {
    lo = NUM_ROWS - 1;
    hi = NUM_ROWS - 1;
  }
  int cl = static_cast<int>(fd);
  int ch = cl + 1;
  if(ch >= NUM_COLS) {
    cl = NUM_COLS - 1;
    ch = NUM_COLS - 1;
  }
  const double ws = d - fd;
  const double wm = a - ra + 0.5;
  const double* rowLo = expectedValueTable + static_cast<size_t>(lo) * NUM_COLS;
  const double* rowHi = expectedValueTable + static_cast<size_t>(hi) * NUM_COLS;
  const double vLo = rowLo[cl] + (rowLo[ch] - rowLo[cl]) * ws;
  const double vHi = rowHi[cl] + (rowHi[ch] - rowHi[cl]) * ws;
  return vLo + (vHi - vLo) * wm;
}

double ScoreValueMath::drawAdjustedScore(double score, double drawEquivalentWinsForWhite,
                                         const BoardHistory& hist) {
  return score + hist.drawAdjustment(drawEquivalentWinsForWhite);
}

double ScoreValueMath::drawAdjustedScoreSq(double score, double drawEquivalentWinsForWhite,
                                           const BoardHistory& hist) {
  if(isWholeNumber(hist.rules.komi)) {
    double up = (score + 0.5) * (score + 0.5);
    double down = (score - 0.5) * (score - 0.5);
    return (up - down) * drawEquivalentWinsForWhite + down;
  }
  return score * score;
}

double ScoreValueMath::scoreValueFromDrawAdjustedScore(double score, double center, double scale,
                                                       double drawEquivalentWinsForWhite, const Board& board,
                                                       const BoardHistory& hist) {
  double adjustment = hist.drawAdjustment(drawEquivalentWinsForWhite);
  return std::atan((adjustment + score - center) / (sqrtAreaOf(board) * scale)) * TWO_OVER_PI;
}

double ScoreValueMath::winValueOfWinner(Player winner, double drawEquivalentWinsForWhite) {
  if(winner == P_WHITE) return 1.0;
  if(winner == P_BLACK) return 0.0;
  return drawEquivalentWinsForWhite;
}
