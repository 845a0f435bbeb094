// The gatekeeper subcommand: plays the newest candidate network against the newest accepted one and moves
// the candidate's directory to the accepted or the rejected networks by the result.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <exception>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "commands/candidatematch.h"
#include "commands/commandframe.h"
#include "commands/commandmains.h"
#include "commands/modeldirmove.h"
#include "commands/newestmodel.h"
#include "commands/setup.h"
#include "commands/sgfsfile.h"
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

// shouldStop is what the loops and running games watch. sigReceived only selects a closing log
// line.
std::atomic<bool> sigReceived(false);
std::atomic<bool> shouldStop(false);

// Only stores to two atomic flags, because very little else is permitted inside a signal handler.
// The threads notice the flags by polling.
void gatekeeperSignalHandler(int signal) {
  if(signal == SIGINT || signal == SIGTERM) {
    sigReceived.store(true);
    shouldStop.store(true);
  }
}

// gatekeeperMain rejects empty paths and creates the directories before a Gatekeeper is built from
// them.
struct GatekeeperDirs {
  string testModelsDir;
  string sgfOutputDir;
  string acceptedModelsDir;
  string rejectedModelsDir;
};

// Runs matches one after another. The main thread polls for a candidate, starts one tallying
// thread and the game threads for it, waits for them all and then moves the candidate's directory.
// It keeps references to the configuration and the logger, so both must outlive it.
class Gatekeeper {
 public:
  Gatekeeper(ConfigParser& c, Logger& l, const GatekeeperDirs& d, int numThreads, GameRunner* runner)
      : cfg(c),
        logger(l),
        dirs(d),
        numGameThreads(numThreads),
        gameRunner(runner),
        match(nullptr),
        matchModelTime(0),
        tallyDone(false),
        gameFailed(false) {}
  // run() frees and clears both pointers on its normal way out, so this matters when an exception
  // leaves run() early.
  ~Gatekeeper() {
    delete match;
    delete gameRunner;
  }
  Gatekeeper(const Gatekeeper&) = delete;
  Gatekeeper& operator=(const Gatekeeper&) = delete;

  int run();

 private:
  ConfigParser& cfg;
  Logger& logger;
  const GatekeeperDirs dirs;
  const int numGameThreads;
  GameRunner* gameRunner;  // owned

  // Set and freed only by run(), while no game or tally thread is alive, so those threads can use
  // the pointer without a lock.
  CandidateMatch* match;   // owned; the current match, or null between matches
  int64_t matchModelTime;  // the last-write time of the current candidate's directory
  // Guards tallyDone and the match's thread count and noMoreGames flag.
  std::mutex candidateMutex;
  bool tallyDone;
  std::condition_variable tallyDoneVar;

  // Candidates (directory and last-write time) that have their verdict but could not be moved. Testing
  // them again would only replay the same match and fail the same way; they count again once changed.
  std::set<std::pair<string, int64_t>> unmovedCandidates;

  // Set when a game throws. It makes run() end without a verdict and return 1.
  std::atomic<bool> gameFailed;
  std::mutex failureMutex;
  // Keeps the first failure only. run() reads it without failureMutex, after the game threads have
  // been joined.
  string failureMessage;

  CandidateMatch* gatekeeperPollCandidate();
  void moveCandidate(const string& modelDir, int64_t modelTime, const string& destDir, const string& name);
  void gatekeeperGameLoopThread(int threadIdx);
  void gatekeeperDataWriteLoop();
};

// Moves the directory to destDir under the candidate's name. On failure the pair of directory and
// time is remembered, so a later change of the time makes a new pair and the candidate is tested
// again.
void Gatekeeper::moveCandidate(const string& modelDir, int64_t modelTime, const string& destDir,
                               const string& name) {
  if(!moveModelDir(modelDir, destDir + "/" + name, logger)) {
    logger.write("Candidate " + name + " stays in " + dirs.testModelsDir +
                 " and is not tested again until its directory changes or the gatekeeper restarts");
    unmovedCandidates.insert({modelDir, modelTime});
  }
}

// Returns a match ready to play, or null when there is nothing to test, in which case run() waits
// and asks again. A candidate older than the accepted network is rejected here without a game.
CandidateMatch* Gatekeeper::gatekeeperPollCandidate() {
  Rand rand;

  string testModelName;
  string testModelFile;
  string testModelDir;
  int64_t testModelTime = 0;
  if(!findNewestModel(dirs.testModelsDir, logger, testModelName, testModelFile, testModelDir, testModelTime))
    return nullptr;
  // A candidate with this file is never tested, although an accepted network with it is allowed
  // below.
  if(testModelFile == "/dev/null") return nullptr;
  if(unmovedCandidates.count({testModelDir, testModelTime}) > 0) return nullptr;

  logger.write("Found new candidate neural net " + testModelName);

  string acceptedModelName;
  string acceptedModelFile;
  string acceptedModelDir;
  int64_t acceptedModelTime = 0;
  if(!findNewestModel(dirs.acceptedModelsDir, logger, acceptedModelName, acceptedModelFile, acceptedModelDir,
                      acceptedModelTime)) {
    logger.write("Error: No accepted model found in " + dirs.acceptedModelsDir);
    return nullptr;
  }

  // Equal times are not older, so such a candidate still gets its match.
  if(testModelTime < acceptedModelTime) {
    logger.write("Rejecting " + testModelDir + " automatically since older than best accepted model");
    moveCandidate(testModelDir, testModelTime, dirs.rejectedModelsDir, testModelName);
    return nullptr;
  }

  const int numSearchThreads = cfg.getInt("numSearchThreads", 1, 1024);
  // Every search thread of every game counts twice, plus 16: 8 search threads and 100 game threads
  // give 1616. The limits on both settings keep the product well inside an int.
  const int maxConcurrentEvals = numSearchThreads * numGameThreads * 2 + 16;

  NNEvaluator* testNNEval =
      Setup::createNNEvaluators({testModelName}, {testModelFile}, cfg, logger, rand, maxConcurrentEvals,
                                testModelFile == "/dev/null", false, 37)[0];
  logger.write("Loaded candidate neural net " + testModelName + " from: " + testModelFile);

  // Both start as null so that the catch block can delete them however far the setup got. Deleting
  // null does nothing.
  NNEvaluator* acceptedNNEval = nullptr;
  SgfsFile* sgfOut = nullptr;
  try {
    acceptedNNEval =
        Setup::createNNEvaluators({acceptedModelName}, {acceptedModelFile}, cfg, logger, rand,
                                  maxConcurrentEvals, acceptedModelFile == "/dev/null", false, 37)[0];
    logger.write("Loaded accepted neural net " + acceptedModelName + " from: " + acceptedModelFile);

    const string sgfOutputDirThisModel = dirs.sgfOutputDir + "/" + testModelName;
    Global::makeDir(sgfOutputDirThisModel);
    {
      // Saves the configuration used beside the games. The inner block closes the file before the
      // match is set up.
      std::ofstream cfgOut(sgfOutputDirThisModel + "/gatekeeper-" +
                           Global::uint64ToHexString(rand.nextUInt64()) + ".cfg");
      cfgOut << cfg.getContents();
    }
    const string sgfFile =
        sgfOutputDirThisModel + "/" + Global::uint64ToHexString(rand.nextUInt64()) + ".sgfs";
    sgfOut = new SgfsFile(sgfFile);
    // Not fatal: the match is still played and judged, only without a game record.
    if(!sgfOut->good()) logger.write("ERROR: could not open " + sgfFile + ", this match's games get no SGF");
  } catch(...) {
    delete sgfOut;
    delete acceptedNNEval;
    delete testNNEval;
    throw;
  }

  // Must stay outside the try block above. The constructor takes ownership of all three pointers
  // and frees them itself when it throws, so that catch would delete them a second time.
  CandidateMatch* newMatch = new CandidateMatch(cfg, acceptedModelName, testModelName, testModelDir,
                                                acceptedNNEval, testNNEval, sgfOut);
  // Kept for moveCandidate, which needs the time the directory had when it was picked, not the
  // time after the match.
  matchModelTime = testModelTime;
  cfg.warnUnusedKeys(std::cerr, &logger);
  return newMatch;
}

// Plays games until the match is stopped or no game is left. candidateMutex is held while
// registering, testing the loop condition and unregistering, but released during a game so that
// the threads can play in parallel.
void Gatekeeper::gatekeeperGameLoopThread(int threadIdx) {
  const string threadName = Global::intToString(threadIdx);
  std::unique_lock<std::mutex> lock(candidateMutex);
  match->numGameThreads++;
  logger.write("Game loop thread " + threadName +
               " starting game testing candidate: " + match->testModelName);
  // The running game gets pointers to these flags. Both outlive it, since run() joins the game
  // threads before it deletes the match.
  vector<std::atomic<bool>*> stopConditions = {&shouldStop, &match->terminated};

  while(!shouldStop.load() && !match->terminated.load()) {
    lock.unlock();
    FinishedGameData* gameData = nullptr;
    try {
      int64_t gameIdx;
      PlayerSpec botSpecB;
      PlayerSpec botSpecW;
      // When the pairer has no more games, gameData stays null, which ends this thread below.
      if(match->matchPairer->getMatchup(gameIdx, botSpecB, botSpecW, logger))
        gameData = gameRunner->runGame(gameIdx, botSpecB, botSpecW, nullptr, nullptr, logger, 19,
                                       stopConditions, nullptr);
    } catch(const std::exception& e) {
      // A game that cannot be played would fail the same way on every thread, and a match with lost games
      // gives no verdict: stop the match.
      logger.write("ERROR: Game loop thread " + threadName + " failed: " + e.what());
      {
        std::lock_guard<std::mutex> failureLock(failureMutex);
        if(failureMessage.empty()) failureMessage = "Game loop thread " + threadName + " failed: " + e.what();
      }
      gameFailed.store(true);
      // Makes the other threads stop as well, since they watch this flag between and during games.
      match->terminated.store(true);
      gameData = nullptr;
    }
    // Pushed without the lock, so a wait on the queue cannot hold up other threads, and before
    // unregistering, so the end item can only come after this game.
    if(gameData != nullptr) match->finishedGameQueue.waitPush(gameData);
    lock.lock();
    if(gameData == nullptr) break;
  }
  match->unregisterGameThread();
  lock.unlock();
  logger.write("Game loop thread " + threadName + " terminating");
}

void Gatekeeper::gatekeeperDataWriteLoop() {
  const string names = match->acceptedModelName + " vs " + match->testModelName;
  logger.write("Data write loop starting for neural net: " + names);
  gatekeeperTallyGames(*match, logger);
  logger.write("Data write loop finishing for neural net: " + names);
  // Logged before the main thread may go on: once tallyDone is set, the match and the logger may be gone.
  logger.write("Data write loop cleaned up and terminating for " + names);
  // tallyDone changes under the same mutex that run() waits with, so the notification cannot slip
  // between its test and its wait.
  std::lock_guard<std::mutex> lock(candidateMutex);
  tallyDone = true;
  tallyDoneVar.notify_all();
}

// Repeats polling, playing and judging until a signal or a failed game. Every way out of the loop
// deletes the match first, so its evaluators are gone before the backend is shut down.
int Gatekeeper::run() {
  while(true) {
    while(match == nullptr && !shouldStop.load()) {
      match = gatekeeperPollCandidate();
      if(match != nullptr) break;
      // Four one-second sleeps in place of one long one let a stop signal take effect within about
      // a second.
      for(int i = 0; i < 4; i++) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if(shouldStop.load()) break;
      }
    }
    // A signal may arrive while a candidate is being loaded, so a match that is ready but unplayed
    // is dropped here.
    if(shouldStop.load()) {
      delete match;
      match = nullptr;
      break;
    }

    // Reset before the tally thread starts. Left true from the previous match, it would end the
    // wait below at once.
    tallyDone = false;
    std::thread dataWriteThread(&Gatekeeper::gatekeeperDataWriteLoop, this);
    vector<std::thread> gameThreads;
    for(int i = 0; i < numGameThreads; i++)
      gameThreads.emplace_back(&Gatekeeper::gatekeeperGameLoopThread, this, i);
    for(std::thread& t : gameThreads)
      t.join();
    {
      std::unique_lock<std::mutex> lock(candidateMutex);
      // The game threads are joined by now and the thread count is back to 0, so this call itself
      // pushes the end item. The wait then releases candidateMutex, which the tally thread needs
      // to report that it is done.
      match->markNoMoreGames();
      tallyDoneVar.wait(lock, [this] { return tallyDone; });
    }
    // Joined rather than left running, so that nothing of it outlives the command.
    dataWriteThread.join();

    // A match that was cut short gives no verdict, and the candidate's directory stays where it
    // is.
    if(shouldStop.load() || gameFailed.load()) {
      delete match;
      match = nullptr;
      break;
    }

    // Refers to a string inside the match, so it may be used only until the match is deleted.
    const string& name = match->testModelName;
    // A level score accepts the candidate: 100 to 100 goes to the other branch. The small margin
    // keeps rounding in fractional shares from turning a tie into a loss.
    if(match->acceptedScore > match->testScore + 1e-10) {
      logger.write(
          Global::strprintf("Candidate lost match, score %.3f to %.3f in %d games, rejecting candidate %s",
                            match->testScore, match->acceptedScore, match->numGamesTallied, name.c_str()));
      moveCandidate(match->testModelDir, matchModelTime, dirs.rejectedModelsDir, name);
    } else {
      logger.write(
          Global::strprintf("Candidate won match, score %.3f to %.3f in %d games, accepting candidate %s",
                            match->testScore, match->acceptedScore, match->numGamesTallied, name.c_str()));
      moveCandidate(match->testModelDir, matchModelTime, dirs.acceptedModelsDir, name);
    }

    delete match;
    match = nullptr;
    std::this_thread::sleep_for(std::chrono::seconds(2));
  }

  shutdownBackend();
  delete gameRunner;
  // Cleared so that the destructor does not delete it again.
  gameRunner = nullptr;

  if(sigReceived.load()) logger.write("Exited cleanly after signal");
  if(gameFailed.load()) {
    std::cerr << "Error: " << failureMessage << std::endl;
    logger.write("All cleaned up, quitting after the error above");
    return 1;
  }
  logger.write("All cleaned up, quitting");
  return 0;
}

}  // namespace

int gatekeeperMain(int argc, const char* const* argv) {
  // A process may run the command more than once (benchmarks); each run starts unstopped.
  sigReceived.store(false);
  shouldStop.store(false);
  Board::initHash();
  ScoreValueMath::buildExpectedValueTable();
  Rand seedRand;

  GatekeeperDirs dirs;
  string configFile;
  try {
    CommandFrame::CommandLine cmd("Test neural nets to see if they should be accepted");
    TCLAP::ValueArg<string> configFileArg("", "config-file", "Config file to use", true, string(), "FILE");
    TCLAP::ValueArg<string> testModelsDirArg("", "test-models-dir", "Dir to poll and load models from", true,
                                             string(), "DIR");
    TCLAP::ValueArg<string> sgfOutputDirArg("", "sgf-output-dir", "Dir to output sgf files", true, string(),
                                            "DIR");
    TCLAP::ValueArg<string> acceptedModelsDirArg("", "accepted-models-dir", "Dir to write good models to",
                                                 true, string(), "DIR");
    TCLAP::ValueArg<string> rejectedModelsDirArg("", "rejected-models-dir", "Dir to write bad models to",
                                                 true, string(), "DIR");
    cmd.add(configFileArg);
    cmd.add(testModelsDirArg);
    cmd.add(sgfOutputDirArg);
    cmd.add(acceptedModelsDirArg);
    cmd.add(rejectedModelsDirArg);
    cmd.parse(argc, argv);
    configFile = configFileArg.getValue();
    dirs.testModelsDir = testModelsDirArg.getValue();
    dirs.sgfOutputDir = sgfOutputDirArg.getValue();
    dirs.acceptedModelsDir = acceptedModelsDirArg.getValue();
    dirs.rejectedModelsDir = rejectedModelsDirArg.getValue();
  } catch(const TCLAP::ArgException& e) {
    return CommandFrame::reportArgException(e);
  }

  Logger logger;
  // Until the log file is added, errors go to standard error only.
  bool loggerReady = false;
  try {
    // A required option can still be given as an empty string, which the parser accepts.
    if(dirs.testModelsDir.empty()) throw StringError("Empty directory specified for test-models-dir");
    if(dirs.sgfOutputDir.empty()) throw StringError("Empty directory specified for sgf-output-dir");
    if(dirs.acceptedModelsDir.empty()) throw StringError("Empty directory specified for accepted-models-dir");
    if(dirs.rejectedModelsDir.empty()) throw StringError("Empty directory specified for rejected-models-dir");

    ConfigParser cfg(configFile);
    // The output directory has to exist before the log file is opened inside it.
    Global::makeDir(dirs.testModelsDir);
    Global::makeDir(dirs.acceptedModelsDir);
    Global::makeDir(dirs.rejectedModelsDir);
    Global::makeDir(dirs.sgfOutputDir);

    logger.addFile(dirs.sgfOutputDir + "/log" + Global::timestampString() + "-" +
                   Global::uint64ToHexString(seedRand.nextUInt64()) + ".log");
    const bool logToStdout = cfg.getBool("logToStdout");
    logger.setLogToStdout(logToStdout);
    loggerReady = true;
    logger.write("Gatekeeper Engine starting...");

    const int numGameThreads = cfg.getInt("numGameThreads", 1, 16384);
    const string searchRandSeedBase = Global::uint64ToHexString(seedRand.nextUInt64());

    FancyModes fancyModes;
    fancyModes.allowResignation = cfg.getBool("allowResignation");
    fancyModes.resignThreshold = cfg.getDouble("resignThreshold", -1.0, 0.0);
    fancyModes.resignConsecTurns = cfg.getInt("resignConsecTurns", 1, 100);

    // Declared after cfg and logger, so it is destroyed before them. It takes ownership of the
    // GameRunner.
    Gatekeeper gatekeeper(cfg, logger, dirs, numGameThreads,
                          new GameRunner(cfg, searchRandSeedBase, false, fancyModes));

    Setup::initGpuSession(cfg);

    const string watching = "Loaded all config stuff, watching for new neural nets in " + dirs.testModelsDir;
    logger.write(watching);
    // With logging to standard output on, the logger has already shown this line there.
    if(!logToStdout) std::cout << watching << std::endl;

    // Installed just before run(), the first code that polls the flags. During the setup above a
    // signal still has its default effect and ends the process.
    std::signal(SIGINT, gatekeeperSignalHandler);
    std::signal(SIGTERM, gatekeeperSignalHandler);

    return gatekeeper.run();
  } catch(const std::exception& e) {
    if(loggerReady) logger.write(string("Error: ") + e.what());
    std::cerr << "Error: " << e.what() << std::endl;
    return 1;
  }
}
