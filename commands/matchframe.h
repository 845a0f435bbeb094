#ifndef COMMANDS_MATCHFRAME_H_
#define COMMANDS_MATCHFRAME_H_

#include <atomic>
#include <memory>
#include <string>

#include "commands/sgfsfile.h"
#include "core/logger.h"

struct FinishedGameData;

// What match and matchauto share around their games: their command line, the SGF file of each game thread,
// and the end of each turn of its loop.
namespace MatchFrame {

struct Options {
  std::string configFile;
  std::string logFile;
  std::string sgfOutputDir;  // empty: games are played but not written
  std::string resultsDir;    // matchauto only
};

// Parses -config-file, -log-file, -sgf-output-dir and, when withResultsDir, the required -results-dir. An
// ArgException that the parser does not handle itself is left to the caller to report.
Options parseOptions(int argc, const char* const* argv, bool withResultsDir);

// The .sgfs file of one game thread, named by threadName in sgfOutputDir; none when sgfOutputDir is empty.
// A file that cannot be opened is logged and takes no games.
std::unique_ptr<SgfsFile> openThreadSgfs(const std::string& sgfOutputDir, const std::string& threadName,
                                         Logger& logger);

// Appends the game to the thread's file, when there is one, as one record without training comments. A file
// that stops taking games is logged once; an error of the SGF writer itself propagates.
void writeGame(SgfsFile* sgfOut, const FinishedGameData& game, Logger& logger);

// The end of one turn of a game thread's loop: deletes the game that came back, if any, and tells whether
// the thread plays another, which it does not after a signal nor when no game came back.
bool endTurn(FinishedGameData* gameData, const std::atomic<bool>& sigReceived);

}  // namespace MatchFrame

#endif  // COMMANDS_MATCHFRAME_H_
