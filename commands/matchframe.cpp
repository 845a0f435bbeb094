/*
 * Provides the steps around a match game rather than the game itself. A command parses its options
 * once, each game thread opens its own SGF file, and each turn of the thread's loop then writes
 * the game and ends with endTurn, which frees it. The game must therefore be written before
 * endTurn is called.
 */
#include "commands/matchframe.h"

#include "commands/commandframe.h"
#include "play/finishedgamedata.h"

using std::string;

MatchFrame::Options MatchFrame::parseOptions(int argc, const char* const* argv, bool withResultsDir) {
  CommandFrame::CommandLine cmd("Play different nets against each other with different search settings");
  TCLAP::ValueArg<string> configFileArg(
      "", "config-file", "Config file to use (see configs/match_example.cfg)", true, string(), "FILE");
  TCLAP::ValueArg<string> logFileArg("", "log-file", "Log file to output to", true, string(), "FILE");
  TCLAP::ValueArg<string> sgfOutputDirArg("", "sgf-output-dir", "Dir to output sgf files", false, string(),
                                          "DIR");
  TCLAP::ValueArg<string> resultsDirArg("", "results-dir", "Dir to read/write win loss result files", true,
                                        string(), "DIR");
  cmd.add(configFileArg);
  cmd.add(logFileArg);
  cmd.add(sgfOutputDirArg);
  // A required argument that is not added is neither demanded nor accepted by the parser, so its
  // value is read below under the same condition.
  if(withResultsDir) cmd.add(resultsDirArg);
  cmd.parse(argc, argv);

  Options options;
  options.configFile = configFileArg.getValue();
  options.logFile = logFileArg.getValue();
  options.sgfOutputDir = sgfOutputDirArg.getValue();
  if(withResultsDir) options.resultsDir = resultsDirArg.getValue();
  return options;
}

std::unique_ptr<SgfsFile> MatchFrame::openThreadSgfs(const string& sgfOutputDir, const string& threadName,
                                                     Logger& logger) {
  if(sgfOutputDir.empty()) return nullptr;
  const string sgfFile = sgfOutputDir + "/" + threadName + ".sgfs";
  std::unique_ptr<SgfsFile> sgfOut(new SgfsFile(sgfFile));
  if(!sgfOut->good()) logger.write("ERROR: could not open " + sgfFile + ", this thread's games get no SGF");
  return sgfOut;
}

void MatchFrame::writeGame(SgfsFile* sgfOut, const FinishedGameData& game, Logger& logger) {
  if(sgfOut == nullptr) return;
  // Comparing the state before and after the write finds the one game at which the file went bad.
  // A file that was already bad stays silent here.
  const bool wasGood = sgfOut->good();
  writeSgfsRecord(*sgfOut, game, false);
  if(wasGood && !sgfOut->good())
    logger.write("ERROR: could not write the SGF file " + sgfOut->path() + ", games will be missing from it");
}

bool MatchFrame::endTurn(FinishedGameData* gameData, const std::atomic<bool>& sigReceived) {
  // Taken before the delete, because the result depends on whether a game came back.
  const bool gotGame = gameData != nullptr;
  delete gameData;
  return gotGame && !sigReceived.load();
}
