#ifndef COMMANDS_GTPPROTOCOL_H_
#define COMMANDS_GTPPROTOCOL_H_

#include <string>
#include <vector>

#include "game/board.h"
#include "search/moveanalysis.h"

// The text side of the GTP engine: cleaning and splitting command lines, framing replies, and the
// argument grammar of the analysis commands. Nothing here touches a position.
namespace GtpProtocol {

// Keeps the printable bytes 32 to 126 and tabs, cuts at the first "#", turns tabs into blanks and trims.
std::string cleanLine(const std::string& raw);

struct CommandLine {
  enum Kind { IGNORED, BAD_ID, EMPTY_COMMAND, COMMAND };
  Kind kind = IGNORED;
  bool hasId = false;
  int id = 0;
  std::string command;
  std::vector<std::string> args;
  // For BAD_ID and EMPTY_COMMAND, the whole error reply, blank line included.
  std::string errorReply;
};

// Parses one cleaned line: an optional leading id of digits, then the command word and its arguments,
// split on runs of white space (controllers may send tabs or several blanks between arguments).
CommandLine parseCommandLine(const std::string& cleaned);

// The framed reply: "=" or "?", the id when there is one, a blank and the text, then exactly one blank
// line, which controllers read as the end of the reply (so blank lines and trailing line ends of the text are
// dropped).
// Without the blank line when the reply opens an analysis stream, which the next command closes.
std::string frameReply(bool hasId, int id, bool isError, const std::string& text, bool endReply = true);

// "black"/"b" and "white"/"w", in any case.
bool parseGtpColor(const std::string& word, Player& pla);

struct AnalyzeArgs {
  Player pla = C_EMPTY;  // C_EMPTY: the root player
  double intervalCentiseconds = 1e30;
  int minMoves = 0;
};

// The arguments of lz-analyze and torv-analyze: [colour] [interval] then "interval N", "minmoves N",
// "avoid A B C" and "allow A B C" (whose three words are skipped). False when anything does not parse or
// is out of range.
bool parseAnalyzeArgs(const std::vector<std::string>& args, AnalyzeArgs& out);

// One analysis line (with its line end) for the records, winrates from pla's point of view: the
// lz-analyze form (winrate and prior in ten-thousandths) or the torv-analyze form.
std::string analysisLine(const std::vector<MoveAnalysis>& records, const Board& board, Player pla,
                         bool lzFormat);

}  // namespace GtpProtocol

#endif  // COMMANDS_GTPPROTOCOL_H_
