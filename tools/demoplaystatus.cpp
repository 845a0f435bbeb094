/*
 * Turns the state of a search and a game into one line of space-separated fields for a display
 * program. The position, candidate moves and ownership come from the search, while komi, result
 * and move count come from the history passed in. The line is put together in memory and written
 * in one go with a flush, so the reader sees it as soon as it is complete.
 */
#include <iostream>
#include <locale>
#include <sstream>

#include "neuralnet/nnpos.h"
#include "search/moveanalysis.h"
#include "tools/demoplay.h"

void demoPlayPrintStatus(std::ostream& out, Search* search, const BoardHistory& hist,
                         const std::vector<double>& winLossHistory, const std::vector<double>& scoreHistory,
                         const std::vector<double>& scoreStdevHistory) {
  const Board board = search->getRootBoard();
  const int posLen = search->posLen;
  std::ostringstream s;
  // The global locale could add digit grouping or a decimal comma, for example 1,600 for 1600, and
  // break the fields.
  s.imbue(std::locale::classic());

  s << board.x_size << " " << board.y_size << " " << posLen << " " << posLen << " ";
  s << hist.rules.komi << " ";
  if(hist.isGameFinished)
    s << Board::colorName(hist.winner) << " " << (hist.isResignation ? 1 : 0) << " "
      << hist.finalWhiteMinusBlackScore << " ";
  else
    s << "- false 0 ";
  Loc lastLoc = hist.moveHistory.empty() ? Board::NULL_LOC : hist.moveHistory.back().loc;
  s << NNPos::locToPos(lastLoc, board.x_size, posLen) << " ";
  s << hist.moveHistory.size() << " ";
  s << board.num_black_captures << " " << board.num_white_captures << " ";

  for(int y = 0; y < board.y_size; y++) {
    for(int x = 0; x < board.x_size; x++) {
      Color c = board.colors[Board::locOf(x, y, board.x_size)];
      s << (c == C_BLACK ? 'x' : c == C_WHITE ? 'o' : '.');
    }
  }
  s << " ";

  std::vector<MoveAnalysis> candidates;
  // A finished game has no candidates, but the count of 0 is still written, which keeps the later
  // fields in their places.
  if(!hist.isGameFinished) search->collectAnalysis(candidates, 0, false, 9);
  s << candidates.size() << " ";
  for(const MoveAnalysis& m : candidates) {
    s << NNPos::locToPos(m.move, board.x_size, posLen) << " " << m.numVisits << " " << m.winLossValue << " "
      << m.scoreMean << " " << m.scoreStdev << " " << m.policyPrior << " ";
  }

  // The array is laid out for a side of posLen, which can exceed the board's, so the index goes
  // through xyToPos and cells outside the board are skipped.
  std::vector<double> ownership = search->averageOwnership(3);
  for(int y = 0; y < board.y_size; y++) {
    for(int x = 0; x < board.x_size; x++)
      s << ownership[NNPos::xyToPos(x, y, posLen)] << " ";
  }

  // Each history is preceded by its length, so a reader knows how many values follow. Score
  // entries are pairs of mean and deviation.
  s << winLossHistory.size() << " ";
  for(double v : winLossHistory)
    s << v << " ";
  s << scoreHistory.size() << " ";
  for(size_t j = 0; j < scoreHistory.size(); j++)
    s << scoreHistory[j] << " " << (j < scoreStdevHistory.size() ? scoreStdevHistory[j] : 0.0) << " ";

  out << s.str() << std::endl;
}

void demoPlayPrintStatus(Search* search, const BoardHistory& hist, const std::vector<double>& winLossHistory,
                         const std::vector<double>& scoreHistory,
                         const std::vector<double>& scoreStdevHistory) {
  demoPlayPrintStatus(std::cout, search, hist, winLossHistory, scoreHistory, scoreStdevHistory);
}
