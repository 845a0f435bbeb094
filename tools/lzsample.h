#ifndef TOOLS_LZSAMPLE_H_
#define TOOLS_LZSAMPLE_H_

#include <functional>
#include <string>
#include <vector>

#include "game/board.h"
#include "game/boardhistory.h"

// One training record of Leela Zero's text format: 19 lines describing a 19x19 position, its seven
// predecessors, the side to move, the search's move probabilities and the game's result. The raw lines
// are kept; parse turns them into a position that can be played on.
struct LZSample {
  static constexpr int NUM_HISTORY = 8;
  static constexpr int LINES_PER_RECORD = 19;
  static constexpr int STONE_ROW_LEN = 91;
  static constexpr int NUM_POLICY = 362;

  Board board;  // empty 19x19, the base of every parsed position
  std::vector<std::string> ownStoneRows;
  std::vector<std::string> oppStoneRows;
  std::string sideToMoveLine;
  std::string policyLine;
  std::string resultLine;

  LZSample();

  typedef std::function<void(const LZSample& sample, const std::string& fileName, int sampleIdx)> Callback;

  // Reads the file (gzip-compressed or plain) record by record, one sample reused for all. A final record
  // of fewer than 16 lines is dropped quietly, as a writer that was cut off leaves it; one that stops
  // within its last three lines raises StringError. Malformed side-to-move lines raise StringError, an
  // unreadable or damaged file IOError.
  static void forEachSample(const std::string& fileName, const Callback& f);

  // Decodes a record: the board and history of the oldest stored position with the seven moves that lead
  // to the current one played, those moves (oldest first) plus the move the policy likes best as the
  // eighth, the 362 probabilities (points then pass), the player to move and the winner. Moves that cannot
  // be worked out or played raise IOError; other malformed content raises StringError.
  static void parse(const LZSample& sample, Board& board, BoardHistory& hist, std::vector<Move>& moves,
                    float* policyTarget, Player& nextPla, Player& winner);
};

#endif  // TOOLS_LZSAMPLE_H_
