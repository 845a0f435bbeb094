/*
 * Prints how the result of a finished game turns into win and score values under several weights
 * for a draw. The driver parses each small board, ends the game by score without playing a move,
 * and passes board and history to the printer, which reads the winner and final score back from
 * the history. The results are printed for comparison, not asserted.
 */
#include <cmath>
#include <iostream>
#include <sstream>

#include "core/global.h"
#include "game/board.h"
#include "game/boardhistory.h"
#include "game/rules.h"
#include "neuralnet/scorevalue.h"
#include "tools/tests.h"

// The history must belong to a finished game, since its winner and final score are read straight
// away.
void Tests::printScoreStats(std::ostream& out, const Board& board, const BoardHistory& hist) {
  const Player winner = hist.winner;
  const double finalScore = hist.finalWhiteMinusBlackScore;
  for(double d : {0.5, 0.25, 0.75}) {
    const std::string draw = Global::doubleToString(d);
    out << "Black self komi wins/draw=" << draw << ": " << hist.selfKomi(P_BLACK, d) << std::endl;
    out << "White self komi wins/draw=" << draw << ": " << hist.selfKomi(P_WHITE, d) << std::endl;
  }
  out << "Winner: " << Board::colorChar(winner) << std::endl;
  out << "Final score: " << finalScore << std::endl;
  for(double d : {0.5, 0.3, 0.7, 1.0}) {
    const std::string draw = Global::strprintf("%.1f", d);
    double mean = ScoreValueMath::drawAdjustedScore(finalScore, d, hist);
    double variance = ScoreValueMath::drawAdjustedScoreSq(finalScore, d, hist) - mean * mean;
    // Rounding can leave a zero variance slightly negative, and the square root of that would be
    // NaN.
    double stdev = variance > 0 ? std::sqrt(variance) : 0.0;
    double gridded = ScoreValueMath::lookupExpectedScoreValue(mean, stdev, 0.0, 2.0, board);
    out << "WL Wins wins/draw=" << draw << ": " << ScoreValueMath::winValueOfWinner(winner, d) << std::endl;
    out << "Score wins/draw=" << draw << ": " << mean << std::endl;
    out << "Score Stdev wins/draw=" << draw << ": " << stdev << std::endl;
    out << "Score Util Smooth  wins/draw=" << draw << ": "
        << ScoreValueMath::scoreValueFromDrawAdjustedScore(finalScore, 0.0, 2.0, d, board, hist) << std::endl;
    // Takes no draw weight, so the same value prints on each pass of the loop.
    out << "Score Util SmootND wins/draw=" << draw << ": "
        << ScoreValueMath::scoreValueFromScore(finalScore, 0.0, 2.0, board) << std::endl;
    out << "Score Util Gridded wins/draw=" << draw << ": " << gridded << std::endl;
    // Inverts the gridded value with the same 0.0 and 2.0, so the result can be compared with the
    // mean above.
    out << "Score Util GridInv wins/draw=" << draw << ": "
        << ScoreValueMath::scoreFromScoreValue(gridded, 0.0, 2.0, board) << std::endl;
  }
}

void Tests::runScoreAndUtilityTests() {
  std::cout << "Running score and utility tests" << std::endl;
  std::ostringstream out;

  struct Case {
    const char* title;
    int size;
    const char* rows;
    float komi;
  };
  // Each side holds 27 points by area and the three middle rows touch both colours, so komi alone
  // decides.
  const char* const even9 =
      ".........\n.........\nooooooooo\n.........\n.........\n.........\nxxxxxxxxx\n.........\n.........\n";
  // Seven more black stones make the area 34 to 27; with komi 7 White also reaches 34, so this
  // case is a draw.
  const char* const blackAhead9 =
      ".........\n.........\nooooooooo\n.........\n.........\nxxxxxxx..\nxxxxxxxxx\n.........\n.........\n";
  const char* const even5 = ".....\nooooo\n.....\nxxxxx\n.....\n";
  const Case cases[] = {
      {"On-board even 9x9, komi 7.5", 9, even9, 7.5f},
      {"On-board even 9x9, komi 7", 9, even9, 7.0f},
      {"On-board black ahead 7 9x9, komi 7", 9, blackAhead9, 7.0f},
      {"On-board even 5x5, komi 7", 5, even5, 7.0f},
  };
  for(const Case& c : cases) {
    Board board = Board::parseBoard(c.size, c.size, c.rows);
    Rules rules = Rules::makeTrompTaylor();
    rules.komi = c.komi;
    BoardHistory hist(board, P_BLACK, rules, 0);
    hist.finishGameByScore(board);
    printScoreStats(out, board, hist);
    std::cout << c.title << std::endl;
    std::cout << out.str() << std::endl;
    std::cout << std::endl;
  }
}
