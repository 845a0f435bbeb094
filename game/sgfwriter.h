#ifndef GAME_SGFWRITER_H_
#define GAME_SGFWRITER_H_

#include <ostream>
#include <string>

#include "game/board.h"
#include "game/boardhistory.h"
#include "game/rules.h"

struct FinishedGameData;

// Writes finished games as SGF, one game per line (the caller ends the line).
namespace SgfWriter {

// The whole game from "(;FF[4]GM[1]" to ")", without a line break. With game data, comments carry the start
// turn, the mode, the network switches and each recorded move's value targets. The text is built in full
// before any of it reaches the stream, so an error leaves the stream untouched.
void writeGame(std::ostream& out, const std::string& bName, const std::string& wName, const Rules& rules,
               const BoardHistory& hist, const FinishedGameData* gameData);

// The RE property of a finished game; nothing for an unfinished one.
void writeResult(std::ostream& out, const BoardHistory& hist);

// The two letters of a point; nothing for a pass or no location. StringError for points beyond the 26th
// line, which have no letter.
void writeLoc(std::ostream& out, Loc loc, int xSize);

// A text as an SGF value: "\" and "]" escaped, line breaks turned into spaces so that a game stays on its
// line.
std::string escapeText(const std::string& text);

}  // namespace SgfWriter

#endif  // GAME_SGFWRITER_H_
