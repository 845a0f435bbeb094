// The match subcommand: plays configured bots (a network and search settings each) against each other on
// several game threads, each writing its games as one SGF record a line.
#include <algorithm>
#include <atomic>
#include <csignal>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/commandframe.h"
#include "commands/commandmains.h"
#include "commands/matchbots.h"
#include "commands/matchframe.h"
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
#include "play/matchpairer.h"

using std::string;
using std::vector;

namespace {

// Set by the signal handler, polled by the game threads between games and handed to runGame as a
// stop condition.
std::atomic<bool> sigReceived(false);

// Does no more than set the flag, because logging or taking a lock is not allowed inside a signal
// handler. The threads react to it, and matchMain logs it after they have ended.
void matchSignalHandler(int signal) {
  if(signal == SIGINT || signal == SIGTERM) sigReceived.exchange(true);
}

// What the game threads of one run share. The references belong to matchMain, which joins the
// threads before it deletes the runner and the pairer.
struct MatchRun {
  Logger& logger;
  GameRunner& gameRunner;
  MatchPairer& matchPairer;
  const string sgfOutputDir;

  // Set when a game thread fails: the other games stop too.
  std::atomic<bool> gameFailed;
  // Guards failureMessage while threads run. After the join matchMain reads the message without
  // it.
  std::mutex failureMutex;
  string failureMessage;

  MatchRun(Logger& l, GameRunner& runner, MatchPairer& pairer, const string& sgfDir)
      : logger(l), gameRunner(runner), matchPairer(pairer), sgfOutputDir(sgfDir), gameFailed(false) {}

  void matchGameLoopThread(uint64_t threadHash);
};

// Body of one game thread: fetch a pairing, play it, write it, and repeat until a stop flag is
// set, the pairer has no more games or endTurn says to stop. Exceptions must be caught in here,
// since one that left a thread function would terminate the process.
void MatchRun::matchGameLoopThread(uint64_t threadHash) {
  // The output is named after the thread's own hash, so threads do not share an SGF file.
  std::unique_ptr<SgfsFile> sgfOut =
      MatchFrame::openThreadSgfs(sgfOutputDir, Global::uint64ToHexString(threadHash), logger);
  vector<std::atomic<bool>*> stopConditions = {&sigReceived, &gameFailed};

  while(!sigReceived.load() && !gameFailed.load()) {
    // Declared outside the try block so that the catch block can still delete a game whose writing
    // failed.
    FinishedGameData* gameData = nullptr;
    try {
      int64_t gameIdx;
      PlayerSpec botSpecB;
      PlayerSpec botSpecW;
      // Running out of pairings is a normal end: the thread leaves without setting gameFailed, and
      // the others finish their games.
      if(!matchPairer.getMatchup(gameIdx, botSpecB, botSpecW, logger)) break;
      gameData = gameRunner.runGame(gameIdx, botSpecB, botSpecW, nullptr, nullptr, logger, 19, stopConditions,
                                    nullptr);
      if(gameData != nullptr) MatchFrame::writeGame(sgfOut.get(), *gameData, logger);
    } catch(const std::exception& e) {
      // A failing game would fail on every thread alike: end the command with the error.
      logger.write("ERROR: Game loop thread " + Global::uint64ToHexString(threadHash) +
                   " failed: " + e.what());
      {
        std::lock_guard<std::mutex> lock(failureMutex);
        // Keeps the first message; later failures are still logged but do not replace it.
        if(failureMessage.empty()) failureMessage = e.what();
      }
      gameFailed.store(true);
      // The break skips endTurn, so the game is deleted here. Deleting null, when runGame itself
      // threw, does nothing.
      delete gameData;
      break;
    }
    if(!MatchFrame::endTurn(gameData, sigReceived)) break;
  }
}

}  // namespace

// Sets up in order of dependence: config and log, evaluators, pairer, game runner, then the
// threads. Returns 1 after a setup error or a failed game, and 0 when the games run out or a
// signal ends them.
int matchMain(int argc, const char* const* argv) {
  // A process may run the command more than once (benchmarks); each run starts unstopped.
  sigReceived.store(false);
  Board::initHash();
  ScoreValueMath::buildExpectedValueTable();
  Rand seedRand;

  MatchFrame::Options options;
  try {
    options = MatchFrame::parseOptions(argc, argv, false);
  } catch(const TCLAP::ArgException& e) {
    return CommandFrame::reportArgException(e);
  }

  Logger logger;
  // Tells the catch block whether the log file and stdout setting are in place; before that an
  // error goes to stderr alone.
  bool loggerReady = false;
  vector<NNEvaluator*> nnEvals;
  MatchPairer* matchPairer = nullptr;
  GameRunner* gameRunner = nullptr;
  // The pairer was given raw evaluator pointers, so the evaluators are deleted last. Resetting the
  // pointers makes a second call harmless, which happens when something throws after the normal
  // clean-up.
  auto cleanUp = [&]() {
    delete matchPairer;
    matchPairer = nullptr;
    delete gameRunner;
    gameRunner = nullptr;
    for(NNEvaluator* nnEval : nnEvals)
      delete nnEval;
    nnEvals.clear();
  };
  try {
    ConfigParser cfg(options.configFile);
    logger.addFile(options.logFile);
    const bool logToStdout = cfg.getBool("logToStdout");
    logger.setLogToStdout(logToStdout);
    loggerReady = true;
    logger.write("Match Engine starting...");

    vector<SearchParams> paramss = Setup::loadSearchParams(cfg);
    const int numBots = static_cast<int>(paramss.size());
    vector<string> botNames;
    vector<string> modelFiles;
    MatchBots::loadNamesAndModelFiles(cfg, numBots, botNames, modelFiles);
    vector<string> distinctFiles;
    vector<int> distinctIdxOfBot;
    MatchBots::distinctModelFiles(modelFiles, distinctFiles, distinctIdxOfBot);

    const int numGameThreads = cfg.getInt("numGameThreads", 1, 16384);
    const string searchRandSeedBase = Global::uint64ToHexString(seedRand.nextUInt64());

    int maxNumSearchThreads = 1;
    for(const SearchParams& params : paramss)
      maxNumSearchThreads = std::max(maxNumSearchThreads, params.numSearchThreads);
    Setup::initGpuSession(cfg);

    // Sized for the bot with the most search threads, as if it played in all game threads. With 8
    // game threads and 4 search threads this is 8 * 4 * 2 + 16 = 80.
    const int maxConcurrentEvals = numGameThreads * maxNumSearchThreads * 2 + 16;
    nnEvals = Setup::createNNEvaluators(distinctFiles, distinctFiles, cfg, logger, seedRand,
                                        maxConcurrentEvals, false, false, 37);
    logger.write("Loaded neural net");

    // Maps evaluators back to bots. Bots with the same index in distinctIdxOfBot share one
    // evaluator, so cleanUp deletes through nnEvals and not through this list.
    vector<NNEvaluator*> nnEvalsByBot;
    for(int i = 0; i < numBots; i++)
      nnEvalsByBot.push_back(nnEvals[distinctIdxOfBot[i]]);
    matchPairer = new MatchPairer(cfg, numBots, botNames, nnEvalsByBot, paramss, false, false);

    FancyModes fancyModes;
    fancyModes.allowResignation = cfg.getBool("allowResignation");
    fancyModes.resignThreshold = cfg.getDouble("resignThreshold", -1.0, 0.0);
    fancyModes.resignConsecTurns = cfg.getInt("resignConsecTurns", 1, 100);
    gameRunner = new GameRunner(cfg, searchRandSeedBase, false, fancyModes);

    // Has to follow the last read of cfg above, or keys still to be read would be reported as
    // unused.
    cfg.warnUnusedKeys(std::cerr, &logger);

    logger.write("Loaded all config stuff, starting matches");
    if(!logToStdout) std::cout << "Loaded all config stuff, starting matches" << std::endl;

    if(!options.sgfOutputDir.empty()) Global::makeDir(options.sgfOutputDir);

    std::signal(SIGINT, matchSignalHandler);
    std::signal(SIGTERM, matchSignalHandler);

    MatchRun run(logger, *gameRunner, *matchPairer, options.sgfOutputDir);
    Rand threadRand;
    vector<std::thread> threads;
    for(int i = 0; i < numGameThreads; i++)
      threads.emplace_back(&MatchRun::matchGameLoopThread, &run, threadRand.nextUInt64());
    for(std::thread& t : threads)
      t.join();

    // From here on the runner and pairer references in run are dangling; the code below reads just
    // its flag and message.
    cleanUp();
    shutdownBackend();

    if(sigReceived.load()) logger.write("Exited cleanly after signal");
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
