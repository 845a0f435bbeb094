// The matchauto subcommand: rates many bots against each other by Elo, scheduling its games where the
// ratings are least certain, and appends every finished game to a results file.
#include <algorithm>
#include <atomic>
#include <csignal>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/automatchpairer.h"
#include "commands/commandframe.h"
#include "commands/commandmains.h"
#include "commands/matchbots.h"
#include "commands/matchframe.h"
#include "commands/netregistry.h"
#include "commands/setup.h"
#include "core/configparser.h"
#include "core/errors.h"
#include "core/global.h"
#include "core/logger.h"
#include "core/makedir.h"
#include "core/rand.h"
#include "game/board.h"
#include "neuralnet/nneval.h"
#include "neuralnet/nninterface.h"
#include "neuralnet/scorevalue.h"
#include "play/fancymodes.h"
#include "play/finishedgamedata.h"
#include "play/gamerunner.h"

using std::string;
using std::vector;

namespace {

// Raised by the handler; a thread sees it before its next game, and runGame receives it as a stop
// condition.
std::atomic<bool> sigReceived(false);

void matchAutoSignalHandler(int signal) {
  if(signal == SIGINT || signal == SIGTERM) sigReceived.exchange(true);
}

// State shared by the game threads of one run. The objects behind the references are owned by
// matchAutoMain and must outlive the threads, which is why it joins them before closing the file
// or deleting anything.
struct AutoMatchRun {
  Logger& logger;
  GameRunner& gameRunner;
  AutoMatchPairer& pairer;
  NetRegistry& registry;
  const string sgfOutputDir;
  std::ofstream& resultsOut;
  const string resultsFile;
  // Holds a result line, its flush and the check of the stream together, so lines do not mix and a
  // thread judges the stream right after its own write.
  std::mutex resultsMutex;

  // Set when a game thread fails: the other games stop too.
  std::atomic<bool> gameFailed;
  std::mutex failureMutex;
  string failureMessage;

  AutoMatchRun(Logger& l, GameRunner& runner, AutoMatchPairer& p, NetRegistry& r, const string& sgfDir,
               std::ofstream& out, const string& outFile)
      : logger(l),
        gameRunner(runner),
        pairer(p),
        registry(r),
        sgfOutputDir(sgfDir),
        resultsOut(out),
        resultsFile(outFile),
        gameFailed(false) {}

  // Logs the message, keeps it if it is the first, and raises the flag that ends the other
  // threads' loops. It does not throw or end the calling thread, so the caller must still release
  // what it holds.
  void fail(const string& message) {
    logger.write("ERROR: " + message);
    {
      std::lock_guard<std::mutex> lock(failureMutex);
      if(failureMessage.empty()) failureMessage = message;
    }
    gameFailed.store(true);
  }

  void matchAutoGameLoopThread(uint64_t threadHash);
};

// One round takes a pairing with both nets held in the registry, plays it, gives the nets back,
// records SGF and result, and lets endTurn decide on another round. Once getMatchup has succeeded,
// no path may skip the two releases.
void AutoMatchRun::matchAutoGameLoopThread(uint64_t threadHash) {
  const string threadName = Global::uint64ToHexString(threadHash);
  std::unique_ptr<SgfsFile> sgfOut = MatchFrame::openThreadSgfs(sgfOutputDir, threadName, logger);
  vector<std::atomic<bool>*> stopConditions = {&sigReceived, &gameFailed};

  while(!sigReceived.load() && !gameFailed.load()) {
    int64_t gameIdx;
    string focusName;
    PlayerSpec botSpecB;
    PlayerSpec botSpecW;
    try {
      // Also fills focusName, which is needed later for the result line.
      pairer.getMatchup(registry, gameIdx, focusName, botSpecB, botSpecW, logger);
    } catch(const std::exception& e) {
      // Nothing was acquired.
      fail("Game loop thread " + threadName + " could not get a game: " + e.what());
      break;
    }

    FinishedGameData* gameData = nullptr;
    try {
      gameData = gameRunner.runGame(gameIdx, botSpecB, botSpecW, nullptr, nullptr, logger, 19, stopConditions,
                                    nullptr);
    } catch(const std::exception& e) {
      // There is no break here: control must reach the releases below. The loop then ends through
      // gameFailed at the latest.
      fail("Game loop thread " + threadName + " failed: " + e.what());
      gameData = nullptr;
    }
    // One release for each side, even if both bots use the same model file. White's file name is
    // read before White's own hold is given back, so its evaluator is still in use at that point.
    registry.release(botSpecB.nnEval->getModelFileName());
    registry.release(botSpecW.nnEval->getModelFileName());

    // Without a finished game there is no SGF and no result line, so a failed game does not count
    // in the ratings file.
    if(gameData != nullptr) {
      try {
        MatchFrame::writeGame(sgfOut.get(), *gameData, logger);
      } catch(const std::exception& e) {
        // The result line still counts the game.
        logger.write("ERROR: game " + Global::int64ToString(gameIdx) +
                     " could not be written as SGF: " + e.what());
      }
      // Built before the lock is taken, which keeps the locked part down to the write itself.
      const string line =
          MatchResults::resultLine(focusName, gameData->bName, gameData->wName, gameData->endHist.winner);
      bool written;
      {
        std::lock_guard<std::mutex> lock(resultsMutex);
        resultsOut << line << "\n";
        // Flushing after each line puts finished games in the file even if the process dies later,
        // and makes a write error show up in good() for this game.
        resultsOut.flush();
        written = resultsOut.good();
      }
      // The message carries the whole line, so the lost result can still be found in the log.
      if(!written) fail("could not write to the results file " + resultsFile + ", lost game: " + line);
    }
    if(!MatchFrame::endTurn(gameData, sigReceived)) break;
  }
}

}  // namespace

// Same frame as the match command, but nets come from a registry during play and results go to a
// file. Returns 1 on a setup error or a failed game, else 0 once the threads have ended.
int matchAutoMain(int argc, const char* const* argv) {
  // A process may run the command more than once (benchmarks); each run starts unstopped.
  sigReceived.store(false);
  // Both tables are built on the main thread, before any game thread exists.
  Board::initHash();
  ScoreValueMath::buildExpectedValueTable();
  Rand seedRand;

  MatchFrame::Options options;
  try {
    options = MatchFrame::parseOptions(argc, argv, true);
  } catch(const TCLAP::ArgException& e) {
    return CommandFrame::reportArgException(e);
  }

  Logger logger;
  // Until this is true the catch block reports to stderr alone.
  bool loggerReady = false;
  NetRegistry* registry = nullptr;
  AutoMatchPairer* pairer = nullptr;
  GameRunner* gameRunner = nullptr;
  // The registry goes last, after the pairer and the runner that work with its nets. It may run
  // twice, once normally and again from the catch block if a later step throws; the null pointers
  // make the second run do nothing.
  auto cleanUp = [&]() {
    delete pairer;
    pairer = nullptr;
    delete gameRunner;
    gameRunner = nullptr;
    delete registry;
    registry = nullptr;
  };
  try {
    ConfigParser cfg(options.configFile);
    logger.addFile(options.logFile);
    const bool logToStdout = cfg.getBool("logToStdout");
    logger.setLogToStdout(logToStdout);
    loggerReady = true;
    logger.write("Auto Match Engine starting...");

    vector<SearchParams> paramss = Setup::loadSearchParams(cfg);
    const int numBots = static_cast<int>(paramss.size());
    // Ratings compare bots with each other: one bot alone could never be scheduled.
    if(numBots < 2)
      throw StringError("matchauto needs at least two bots to rate against each other, numBots is " +
                        Global::intToString(numBots));
    vector<string> botNames;
    vector<string> modelFiles;
    MatchBots::loadNamesAndModelFiles(cfg, numBots, botNames, modelFiles);

    const int numGameThreads = cfg.getInt("numGameThreads", 1, 16384);
    const string searchRandSeedBase = Global::uint64ToHexString(seedRand.nextUInt64());
    int maxNumSearchThreads = 1;
    for(const SearchParams& params : paramss)
      maxNumSearchThreads = std::max(maxNumSearchThreads, params.numSearchThreads);
    Setup::initGpuSession(cfg);

    // No evaluator is created at this point; threads obtain them through getMatchup. The limit for
    // 2 game threads and 6 search threads is 2 * 6 * 2 + 16 = 40.
    registry = new NetRegistry(&cfg, numGameThreads * maxNumSearchThreads * 2 + 16);
    pairer = new AutoMatchPairer(cfg, options.resultsDir, numBots, botNames, modelFiles, paramss);

    FancyModes fancyModes;
    fancyModes.allowResignation = cfg.getBool("allowResignation");
    fancyModes.resignThreshold = cfg.getDouble("resignThreshold", -1.0, 0.0);
    fancyModes.resignConsecTurns = cfg.getInt("resignConsecTurns", 1, 100);
    gameRunner = new GameRunner(cfg, searchRandSeedBase, false, fancyModes);

    logger.write("Loaded all config stuff, starting matches");
    if(!logToStdout) std::cout << "Loaded all config stuff, starting matches" << std::endl;

    if(!options.sgfOutputDir.empty()) Global::makeDir(options.sgfOutputDir);
    // Unlike the SGF directory this one is not optional, and it must exist before the results file
    // is opened in it.
    Global::makeDir(options.resultsDir);

    std::signal(SIGINT, matchAutoSignalHandler);
    std::signal(SIGTERM, matchAutoSignalHandler);

    // Games whose results cannot be recorded would be played for nothing.
    const string resultsFile =
        options.resultsDir + "/" + Global::uint64ToHexString(seedRand.nextUInt64()) + ".results.csv";
    // The random part of the name gives a run its own file, so truncating does not touch the
    // results of earlier runs in the same directory.
    std::ofstream resultsOut(resultsFile, std::ios::out | std::ios::trunc);
    // An ofstream does not throw by default when opening fails, so the state is tested before any
    // thread starts.
    if(!resultsOut.good()) throw IOError("Could not open results file " + resultsFile + " for writing");

    AutoMatchRun run(logger, *gameRunner, *pairer, *registry, options.sgfOutputDir, resultsOut, resultsFile);
    Rand threadRand;
    vector<std::thread> threads;
    for(int i = 0; i < numGameThreads; i++)
      threads.emplace_back(&AutoMatchRun::matchAutoGameLoopThread, &run, threadRand.nextUInt64());
    for(std::thread& t : threads)
      t.join();
    // Closed after the join, when no thread can write to it any more.
    resultsOut.close();

    cleanUp();
    shutdownBackend();

    if(sigReceived.load()) logger.write("Exited cleanly after signal");
    // A failed game decides the exit code even if a signal came as well. The message is read
    // without the mutex because the threads are gone.
    if(run.gameFailed.load()) {
      std::cerr << "Error: " << run.failureMessage << std::endl;
      logger.write("All cleaned up, quitting after the error above");
      return 1;
    }
    logger.write("All cleaned up, quitting");
    return 0;
  } catch(const std::exception& e) {
    cleanUp();
    if(loggerReady) logger.write(string("Error: ") + e.what());
    std::cerr << "Error: " << e.what() << std::endl;
    return 1;
  }
}
