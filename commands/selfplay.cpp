// The selfplay subcommand: plays games of the newest network against itself on many game threads and
// writes them as training data and SGF, switching to each newer network that appears in the models
// directory.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <exception>
#include <fstream>
#include <iostream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "commands/commandframe.h"
#include "commands/commandmains.h"
#include "commands/newestmodel.h"
#include "commands/selfplaywrite.h"
#include "commands/setup.h"
#include "commands/sgfsfile.h"
#include "commands/threadsafequeue.h"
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
#include "play/initialposition.h"
#include "play/matchpairer.h"
#include "play/trainingdatawriter.h"

using std::string;
using std::vector;

namespace {

// Set by the signal handler alone and read at the end of the run to log why it stopped.
std::atomic<bool> sigReceived(false);
// The common stop flag of all threads. The handler, failWorker and run set it, and runGame
// receives it as a stop condition.
std::atomic<bool> shouldStop(false);

// Does nothing but store to atomics, since locking or notifying is not allowed in a signal
// handler. The loader therefore notices the flag at its next wake-up.
void selfplaySignalHandler(int signal) {
  if(signal == SIGINT || signal == SIGTERM) {
    sigReceived.store(true);
    shouldStop.store(true);
  }
}

// Many machines may write into one shared output directory: every name drawn from these generators must
// differ between machines and processes, not only between runs of one process.
string processUniqueSeed() {
  // One byte less than the buffer is offered and the buffer starts zeroed, so a truncated host
  // name is still terminated.
  char host[256] = {0};
  if(gethostname(host, sizeof(host) - 1) != 0) host[0] = '\0';
  // Each draw gives 32 bits, so two are combined into each of the four 64-bit words below.
  std::random_device device;
  string seed = string(host) + "|" + Global::int64ToString(static_cast<int64_t>(getpid())) + "|";
  for(int i = 0; i < 4; i++)
    seed += Global::uint64ToHexString((static_cast<uint64_t>(device()) << 32) ^ device()) + "|";
  seed += Global::uint64ToHexString(Rand().nextUInt64());
  return seed;
}

// Everything that belongs to one loaded network.
struct NetAndStuff {
  string modelName;
  NNEvaluator* nnEval;
  MatchPairer* matchPairer;
  double validationProp;
  int maxDataQueueSize;
  ThreadSafeQueue finishedGameQueue;
  // Game threads playing on this network, and whether no game may start on it any more; both guarded by
  // the command's netAndStuffsMutex.
  int numGameThreads;
  bool isDraining;
  TrainingDataWriter* tdataWriter;
  TrainingDataWriter* vdataWriter;
  SgfsFile* sgfOut;
  Rand rand;

  // Owns the evaluator, writers and SGF file only once it has completed. If it throws, the
  // destructor does not run and loadLatestNet frees them.
  NetAndStuff(ConfigParser& cfg, const string& name, NNEvaluator* eval, int maxQueueSize,
              TrainingDataWriter* tdWriter, TrainingDataWriter* vdWriter, SgfsFile* sOut, double vProp)
      : modelName(name),
        nnEval(eval),
        matchPairer(nullptr),
        validationProp(vProp),
        maxDataQueueSize(maxQueueSize),
        finishedGameQueue(static_cast<uint64_t>(maxQueueSize)),
        numGameThreads(0),
        isDraining(false),
        tdataWriter(tdWriter),
        vdataWriter(vdWriter),
        sgfOut(sOut),
        rand(processUniqueSeed()) {
    vector<SearchParams> paramss = Setup::loadSearchParams(cfg);
    if(paramss.size() != 1) throw StringError("Can only specify one set of search parameters for self-play");
    matchPairer = new MatchPairer(cfg, 1, {modelName}, {nnEval}, paramss, true, false);
  }

  ~NetAndStuff() {
    // The pairer goes first, because it was built with a pointer to the evaluator.
    delete matchPairer;
    delete nnEval;
    delete tdataWriter;
    delete vdataWriter;
    delete sgfOut;
  }

  NetAndStuff(const NetAndStuff&) = delete;
  NetAndStuff& operator=(const NetAndStuff&) = delete;

  // Both with netAndStuffsMutex held. Exactly one end item reaches the queue, after the last game.
  void markNoMoreGames() {
    // The loader marks all older networks again at each new one and once more at its end, so a
    // repeated call must not queue another end item.
    if(isDraining) return;
    isDraining = true;
    // With no game thread left, nobody would unregister later to push the end item, so it is
    // pushed here. Otherwise the last unregisterGameThread does it.
    if(numGameThreads <= 0) finishedGameQueue.forcePush(nullptr);
  }
  void unregisterGameThread() {
    // A thread queues its game before it calls this, so the end item cannot overtake that game.
    numGameThreads--;
    if(isDraining && numGameThreads <= 0) finishedGameQueue.forcePush(nullptr);
  }
};

// Filled by selfplayMain from the command line and then the configuration. Selfplay keeps a
// constant copy that its threads read without locking.
struct SelfplaySettings {
  string modelsDir;
  string outputDir;
  int inputsVersion = 0;
  int numGameThreads = 0;
  int dataPosLen = 0;
  int maxDataQueueSize = 0;
  int maxRowsPerTrainFile = 0;
  int maxRowsPerValFile = 0;
  double firstFileRandMinProp = 0.0;
  double validationProp = 0.0;
  // Decides whether runGame is given the callback that moves a running game to a newer network.
  bool switchNetsMidGame = false;
  double modelPollIntervalSeconds = 20.0;
};

// Runs three kinds of thread around one list of networks. Game threads play on the last entry and
// queue their games there, one writer thread per network empties its queue and finally deletes the
// network, and a loader appends newer networks and drains the older ones. netAndStuffsMutex guards
// the list, the game thread counts and the bookkeeping of the writers.
class Selfplay {
 public:
  Selfplay(ConfigParser& c, Logger& l, const SelfplaySettings& s)
      : cfg(c), logger(l), settings(s), numActiveWriteThreads(0), gameRunner(nullptr), workerFailed(false) {}

  ~Selfplay() { delete gameRunner; }

  // Takes ownership. It must be called before run, whose game threads use the runner without a
  // null check.
  void setGameRunner(GameRunner* runner) { gameRunner = runner; }
  int run();

 private:
  ConfigParser& cfg;
  Logger& logger;
  const SelfplaySettings settings;

  vector<NetAndStuff*> netAndStuffs;  // oldest first; the last is the current network
  std::mutex netAndStuffsMutex;
  // Writers started and not yet at their last step. The run may not end before this is zero.
  int numActiveWriteThreads;
  std::condition_variable writeThreadsDoneVar;
  // Data-writing threads are joined, not detached, so that none is still exiting (its thread-local
  // clean-up included) when the process ends. Finished ones are joined at each poll.
  vector<std::thread> dataWriteThreads;
  // Each writer adds its own id as it ends, which tells the joiner which threads will not block
  // it.
  vector<std::thread::id> finishedWriteThreadIds;
  // Cuts the loader's wait between two polls short when the run ends.
  std::condition_variable loaderWakeVar;

  GameRunner* gameRunner;
  std::atomic<bool> workerFailed;
  std::mutex failureMutex;
  // The first failure, repeated on stderr at the end of the run.
  string failureMessage;

  NetAndStuff* loadLatestNet(const string* lastNetName);
  void startDataWriteThreadLocked(NetAndStuff* netAndStuff);
  void joinFinishedWriteThreadsLocked();
  void dataWriteLoop(NetAndStuff* netAndStuff);
  void gameLoopThread(int threadIdx);
  void modelLoadingLoop();
  void failWorker(const string& message);
};

void Selfplay::failWorker(const string& message) {
  logger.write("ERROR: " + message);
  {
    std::lock_guard<std::mutex> lock(failureMutex);
    // Several threads may fail for one reason. The first message is kept, the others are found in
    // the log.
    if(failureMessage.empty()) failureMessage = message;
  }
  workerFailed.store(true);
  // The remaining games are abandoned and what is queued is written, as after a signal.
  shouldStop.store(true);
}

// Returns a network that the caller owns, or null when there is nothing new to play. Only the name
// is compared, and only with the current network: a new file under the current name is not loaded,
// while an earlier network whose directory becomes the newest again is. A null lastNetName skips
// the comparison.
NetAndStuff* Selfplay::loadLatestNet(const string* lastNetName) {
  string modelName;
  string modelFile;
  string modelDir;
  int64_t modelTime = 0;
  if(!findNewestModel(settings.modelsDir, logger, modelName, modelFile, modelDir, modelTime)) return nullptr;
  if(lastNetName != nullptr && *lastNetName == modelName) return nullptr;

  logger.write("Found new neural net " + modelName);
  // findNewestModel gives this path when the models directory has no subdirectory.
  const bool isRandom = modelFile == "/dev/null";

  const int numSearchThreads = cfg.getInt("numSearchThreads", 1, 1024);
  Rand rand(processUniqueSeed());
  // With 2 search threads and 100 game threads this is 2 * 100 * 2 + 16 = 416. The largest
  // permitted values, 1024 and 16384, give 33554448, which fits an int.
  const int maxConcurrentEvals = numSearchThreads * settings.numGameThreads * 2 + 16;
  vector<NNEvaluator*> nnEvals = Setup::createNNEvaluators({modelName}, {modelFile}, cfg, logger, rand,
                                                           maxConcurrentEvals, isRandom, false, 37);
  NNEvaluator* nnEval = nnEvals[0];
  logger.write("Loaded latest neural net " + modelName + " from: " + modelFile);

  // All three start as null so that the handler below can delete whatever had been created when an
  // exception came.
  TrainingDataWriter* tdataWriter = nullptr;
  TrainingDataWriter* vdataWriter = nullptr;
  SgfsFile* sgfOut = nullptr;
  try {
    const string netDir = settings.outputDir + "/" + modelName;
    Global::makeDir(netDir);
    Global::makeDir(netDir + "/sgfs");
    Global::makeDir(netDir + "/tdata");
    Global::makeDir(netDir + "/vdata");

    {
      // Each load leaves a copy of the configuration beside the data it governs. The random name
      // keeps processes that share the directory from overwriting each other's copy.
      std::ofstream cfgOut(netDir + "/selfplay-" + Global::uint64ToHexString(rand.nextUInt64()) + ".cfg");
      cfgOut << cfg.getContents();
    }

    // Both writers get a fresh random string from the process-unique generator, so that their
    // output can be told apart from that of other processes.
    tdataWriter = new TrainingDataWriter(netDir + "/tdata", settings.inputsVersion,
                                         settings.maxRowsPerTrainFile, settings.firstFileRandMinProp,
                                         settings.dataPosLen, Global::uint64ToHexString(rand.nextUInt64()));
    vdataWriter = new TrainingDataWriter(netDir + "/vdata", settings.inputsVersion,
                                         settings.maxRowsPerValFile, settings.firstFileRandMinProp,
                                         settings.dataPosLen, Global::uint64ToHexString(rand.nextUInt64()));
    tdataWriter->setLogger(&logger);
    vdataWriter->setLogger(&logger);

    const string sgfFile = netDir + "/sgfs/" + Global::uint64ToHexString(rand.nextUInt64()) + ".sgfs";
    sgfOut = new SgfsFile(sgfFile);
    // A missing SGF file does not stop the load, because the training data does not depend on it.
    if(!sgfOut->good())
      logger.write("ERROR: could not open " + sgfFile + ", this network's games get no SGF");

    return new NetAndStuff(cfg, modelName, nnEval, settings.maxDataQueueSize, tdataWriter, vdataWriter,
                           sgfOut, settings.validationProp);
  } catch(...) {
    // Deleting a null pointer does nothing, so this works at any stage of the set-up. The rethrown
    // exception ends the command on the first load, while the loader logs it and tries again.
    delete sgfOut;
    delete vdataWriter;
    delete tdataWriter;
    delete nnEval;
    throw;
  }
}

// Called with netAndStuffsMutex held. The count rises here and not in the new thread, so a writer
// that has not begun to run is already waited for.
void Selfplay::startDataWriteThreadLocked(NetAndStuff* netAndStuff) {
  numActiveWriteThreads++;
  dataWriteThreads.emplace_back(&Selfplay::dataWriteLoop, this, netAndStuff);
}

// A thread counts as finished under the mutex as its last act, so joining it with the mutex held is safe.
void Selfplay::joinFinishedWriteThreadsLocked() {
  for(size_t i = 0; i < dataWriteThreads.size();) {
    std::thread::id id = dataWriteThreads[i].get_id();
    auto found = std::find(finishedWriteThreadIds.begin(), finishedWriteThreadIds.end(), id);
    if(found == finishedWriteThreadIds.end()) {
      i++;
      continue;
    }
    // Must come before the erase, since destroying a thread that is still joinable terminates the
    // process. The index stays put afterwards because the next thread slides into this place.
    dataWriteThreads[i].join();
    dataWriteThreads.erase(dataWriteThreads.begin() + static_cast<std::ptrdiff_t>(i));
    // The system may give a joined thread's id to a new one. A stale id would then match a running
    // writer, and joining that one with the mutex held would deadlock.
    finishedWriteThreadIds.erase(found);
  }
}

void Selfplay::dataWriteLoop(NetAndStuff* netAndStuff) {
  const string name = netAndStuff->modelName;
  logger.write("Data write loop starting for neural net: " + name);
  // Runs without netAndStuffsMutex, so game threads can register and unregister while games are
  // being written.
  selfplayWriteGames(netAndStuff->finishedGameQueue, netAndStuff->maxDataQueueSize,
                     netAndStuff->validationProp, netAndStuff->rand, *netAndStuff->tdataWriter,
                     *netAndStuff->vdataWriter, netAndStuff->sgfOut, logger);
  if(netAndStuff->sgfOut != nullptr) netAndStuff->sgfOut->close();
  logger.write("Data write loop finishing for neural net: " + name);

  {
    // The network leaves the list before it is deleted, because other threads reach networks
    // through the list. It is searched by pointer, as positions shift whenever another network
    // leaves.
    std::lock_guard<std::mutex> lock(netAndStuffsMutex);
    for(size_t i = 0; i < netAndStuffs.size(); i++) {
      if(netAndStuffs[i] == netAndStuff) {
        netAndStuffs.erase(netAndStuffs.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
  }

  // The statistics have to be read before the delete below destroys the evaluator.
  NNEvaluator* nnEval = netAndStuff->nnEval;
  logger.write(nnEval->getModelFileName());
  logger.write("NN rows: " + Global::uint64ToString(nnEval->numRowsProcessed()));
  logger.write("NN batches: " + Global::uint64ToString(nnEval->numBatchesProcessed()));
  logger.write("NN avg batch size: " + Global::doubleToString(nnEval->meanBatchSize()));

  // Done with the mutex free, so that game threads do not wait while the evaluator shuts down.
  delete netAndStuff;
  logger.write("Data write loop cleaned up and terminating for " + name);

  std::lock_guard<std::mutex> lock(netAndStuffsMutex);
  finishedWriteThreadIds.push_back(std::this_thread::get_id());
  numActiveWriteThreads--;
  if(numActiveWriteThreads == 0) writeThreadsDoneVar.notify_all();
}

// Plays one game per turn until stopped. The mutex is held at the top of each turn and free while
// the game runs, and the registration made in between keeps the network alive.
void Selfplay::gameLoopThread(int threadIdx) {
  const string threadName = Global::intToString(threadIdx);
  vector<std::atomic<bool>*> stopConditions = {&shouldStop};
  string lastModelName;
  // A start position that one game may leave for the next. It passes between games through this
  // pointer and belongs to this thread.
  InitialPosition* nextInitialPosition = nullptr;
  NetAndStuff* netAndStuff = nullptr;

  // runGame calls this on the same thread in the middle of a game, when the mutex is not held.
  // Null means that the game stays on its network.
  NewNetProvider checkForNewNet = [&]() -> NNEvaluator* {
    std::unique_lock<std::mutex> lock(netAndStuffsMutex);
    NetAndStuff* newest = netAndStuffs.back();
    if(newest == netAndStuff) return nullptr;
    // After this the old network may drain and be deleted by its writer, so the game must continue
    // on the returned evaluator alone.
    netAndStuff->unregisterGameThread();
    newest->numGameThreads++;
    lock.unlock();
    // Captured by reference: the finished game goes into the queue of the network it ended on, and
    // that network is the one unregistered.
    netAndStuff = newest;
    lastModelName = newest->modelName;
    logger.write("Game loop thread " + threadName + " changing midgame to new neural net: " + lastModelName);
    return newest->nnEval;
  };

  std::unique_lock<std::mutex> lock(netAndStuffsMutex);
  while(!shouldStop.load()) {
    netAndStuff = netAndStuffs.back();
    // Counted under the same hold of the mutex as the stop test and the choice of network, so the
    // network cannot be drained in between. Its writer gets no end item while this count is above
    // zero.
    netAndStuff->numGameThreads++;
    lock.unlock();

    if(netAndStuff->modelName != lastModelName) {
      lastModelName = netAndStuff->modelName;
      logger.write("Game loop thread " + threadName + " starting game on new neural net: " + lastModelName);
    }

    // Taken out of the variable first, because runGame may store the following game's position
    // there.
    InitialPosition* initialPosition = nextInitialPosition;
    nextInitialPosition = nullptr;

    FinishedGameData* gameData = nullptr;
    try {
      int64_t gameIdx;
      PlayerSpec botSpecB;
      PlayerSpec botSpecW;
      // When there is no further matchup, gameData stays null, which ends this thread below
      // without counting as a failure.
      if(netAndStuff->matchPairer->getMatchup(gameIdx, botSpecB, botSpecW, logger)) {
        gameData = gameRunner->runGame(gameIdx, botSpecB, botSpecW, initialPosition, &nextInitialPosition,
                                       logger, settings.dataPosLen, stopConditions,
                                       settings.switchNetsMidGame ? &checkForNewNet : nullptr);
      }
    } catch(const std::exception& e) {
      // A game that cannot be played (a failed evaluator, an inconsistent setting) would fail the same way
      // on every thread: stop the command cleanly, keeping every game already finished.
      failWorker("Game loop thread " + threadName + " failed: " + e.what());
      gameData = nullptr;
    }
    // Freed on every path, including after an exception.
    delete initialPosition;

    // Must precede unregisterGameThread, which may queue the end item: a game pushed after that
    // item would be lost. The mutex is free here, so a push that has to wait does not hold up the
    // other threads.
    if(gameData != nullptr) netAndStuff->finishedGameQueue.waitPush(gameData);

    lock.lock();
    netAndStuff->unregisterGameThread();
    // The network may be deleted as soon as the mutex is released, so the pointer is dropped.
    netAndStuff = nullptr;
    if(gameData == nullptr) break;
  }
  lock.unlock();
  // The last game may have left a position that no further game will use.
  delete nextInitialPosition;
  logger.write("Game loop thread " + threadName + " terminating");
}

// Polls for a newer network, loading it with the mutex free so that games continue meanwhile. The
// mutex is held wherever the list is touched, and again when the loop is left, since the final
// draining needs it.
void Selfplay::modelLoadingLoop() {
  logger.write("Model loading loop thread starting");
  std::unique_lock<std::mutex> lock(netAndStuffsMutex);
  while(!shouldStop.load()) {
    if(netAndStuffs.empty()) {
      logger.write("Model loop thread UNEXPECTEDLY found 0 netAndStuffs... terminating now..?");
      break;
    }
    // A copy, because the mutex is released before the name is used.
    const string lastNetName = netAndStuffs.back()->modelName;
    lock.unlock();
    NetAndStuff* newNet = nullptr;
    try {
      newNet = loadLatestNet(&lastNetName);
    } catch(const std::exception& e) {
      // A network directory that is still being written, or damaged, must not end a long run: keep playing
      // the current network and look again at the next poll.
      logger.write("ERROR: could not load the newest neural net in " + settings.modelsDir + ", still using " +
                   lastNetName + ", trying again in " +
                   Global::doubleToString(settings.modelPollIntervalSeconds) + " seconds: " + e.what());
      newNet = nullptr;
    }
    lock.lock();

    // The run was stopped during the load. The new network is in no list and has no writer to
    // delete it, so it is deleted here, with the mutex released for that time.
    if(shouldStop.load()) {
      lock.unlock();
      delete newNet;
      lock.lock();
      break;
    }
    joinFinishedWriteThreadsLocked();
    if(newNet != nullptr) {
      logger.write("Model loading loop thread loaded new neural net " + newNet->modelName);
      // Appended before the others are drained, all under one hold of the mutex, so game threads
      // find either the old network open or the new one in place.
      netAndStuffs.push_back(newNet);
      // Leaves out the last entry: with three networks, 0 and 1 are marked and 2 stays open.
      for(size_t i = 0; i + 1 < netAndStuffs.size(); i++)
        netAndStuffs[i]->markNoMoreGames();
      startDataWriteThreadLocked(newNet);
    }

    // A steady clock keeps the interval right when the system time is changed. The cast turns
    // fractional seconds into the clock's own unit.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(settings.modelPollIntervalSeconds));
    // The predicate makes a spurious wake-up go back to waiting. After a signal, which does not
    // notify, the wait ends at the deadline or when run notifies, whichever is first.
    loaderWakeVar.wait_until(lock, deadline, [] { return shouldStop.load(); });
  }
  // Now the current network is drained as well. Without this its writer would get no end item and
  // run would wait forever.
  for(NetAndStuff* netAndStuff : netAndStuffs)
    netAndStuff->markNoMoreGames();
  lock.unlock();
  logger.write("Model loading loop thread terminating");
}

// Starts the writer, the game threads and the loader, then ends them in the order of the data:
// first those who make games, then the loader that drains the networks, then the writers. An
// exception from the first load reaches selfplayMain before any thread exists.
int Selfplay::run() {
  NetAndStuff* first = loadLatestNet(nullptr);
  if(first == nullptr)
    throw StringError(
        "No neural net to start self-play with: the newest subdirectory of " + settings.modelsDir +
        " has no model.txt or model.txt.gz (an empty models directory plays the random network)");
  {
    // The list must hold a network before the game threads start, because they take its last entry
    // without checking for an empty list.
    std::lock_guard<std::mutex> lock(netAndStuffsMutex);
    netAndStuffs.push_back(first);
    startDataWriteThreadLocked(first);
  }

  // Comes after the first load, so the keys which that load reads are not reported as unused.
  cfg.warnUnusedKeys(std::cerr, &logger);

  vector<std::thread> gameThreads;
  for(int i = 0; i < settings.numGameThreads; i++)
    gameThreads.emplace_back(&Selfplay::gameLoopThread, this, i);
  std::thread modelLoadingThread(&Selfplay::modelLoadingLoop, this);

  for(std::thread& t : gameThreads)
    t.join();
  {
    // The flag is set under the mutex so that the loader cannot test it, miss the notification and
    // then go to sleep. This also stops the loader when the games simply ran out.
    std::lock_guard<std::mutex> lock(netAndStuffsMutex);
    shouldStop.store(true);
    loaderWakeVar.notify_all();
  }
  // The loader starts further writers and drains the last network, so a writer count of zero is
  // final only after it has ended.
  modelLoadingThread.join();
  {
    std::unique_lock<std::mutex> lock(netAndStuffsMutex);
    writeThreadsDoneVar.wait(lock, [this] { return numActiveWriteThreads == 0; });
    joinFinishedWriteThreadsLocked();
  }

  // By now the writers have deleted their networks, so no evaluator is left on the backend.
  shutdownBackend();
  delete gameRunner;
  // Cleared so that the destructor does not delete the runner a second time.
  gameRunner = nullptr;

  if(sigReceived.load()) logger.write("Exited cleanly after signal");
  // A failure decides the exit code even when a signal came too. The message is read without
  // failureMutex because the game threads, which write it, have been joined.
  if(workerFailed.load()) {
    std::cerr << "Error: " << failureMessage << std::endl;
    logger.write("All cleaned up, quitting after the error above");
    return 1;
  }
  logger.write("All cleaned up, quitting");
  return 0;
}

}  // namespace

// Reads the command line, then the configuration, and hands both to Selfplay. Parser errors are
// reported in their own way, and other exceptions end in the handler at the bottom with exit code
// 1.
int selfplayMain(int argc, const char* const* argv) {
  // A process may run the command more than once (benchmarks); each run starts unstopped.
  sigReceived.store(false);
  shouldStop.store(false);
  // These process-wide preparations are made before any thread is started.
  Board::initHash();
  ScoreValueMath::buildExpectedValueTable();
  Rand seedRand(processUniqueSeed());

  SelfplaySettings settings;
  string configFile;
  try {
    CommandFrame::CommandLine cmd("Generate training data via self play");
    TCLAP::ValueArg<string> configFileArg("", "config-file", "Config file to use", true, string(), "FILE");
    TCLAP::ValueArg<int> inputsVersionArg(
        "", "inputs-version", "Version of neural net input features to use for data", true, 0, "INT");
    TCLAP::ValueArg<string> modelsDirArg("", "models-dir", "Dir to poll and load models from", true, string(),
                                         "DIR");
    TCLAP::ValueArg<string> outputDirArg("", "output-dir", "Dir to output files", true, string(), "DIR");
    cmd.add(configFileArg);
    cmd.add(inputsVersionArg);
    cmd.add(modelsDirArg);
    cmd.add(outputDirArg);
    cmd.parse(argc, argv);
    configFile = configFileArg.getValue();
    settings.inputsVersion = inputsVersionArg.getValue();
    settings.modelsDir = modelsDirArg.getValue();
    settings.outputDir = outputDirArg.getValue();
  } catch(const TCLAP::ArgException& e) {
    return CommandFrame::reportArgException(e);
  }

  // Outlives the try block, so that a failure is logged too.
  Logger logger;
  // Until the log file is attached, a failure is reported on stderr alone.
  bool loggerReady = false;
  try {
    if(settings.modelsDir.empty()) throw StringError("Empty directory specified for models-dir");
    if(settings.outputDir.empty()) throw StringError("Empty directory specified for output-dir");

    // Read before the directories are made, so an exception from it leaves nothing behind on disk.
    ConfigParser cfg(configFile);
    Global::makeDir(settings.outputDir);
    Global::makeDir(settings.modelsDir);

    // The random part separates the logs of processes that start at the same moment.
    logger.addFile(settings.outputDir + "/log" + Global::timestampString() + "-" +
                   Global::uint64ToHexString(seedRand.nextUInt64()) + ".log");
    const bool logToStdout = cfg.getBool("logToStdout");
    logger.setLogToStdout(logToStdout);
    loggerReady = true;
    logger.write("Self Play Engine starting...");

    settings.numGameThreads = cfg.getInt("numGameThreads", 1, 16384);
    // The base of the search seeds, drawn anew in each run, so repeated runs do not replay the
    // same searches.
    const string searchRandSeedBase = Global::uint64ToHexString(seedRand.nextUInt64());

    FancyModes fancyModes;
    settings.dataPosLen = cfg.getInt("dataPosLen", 9, 37);
    settings.maxDataQueueSize = cfg.getInt("maxDataQueueSize", 1, 1000000);
    settings.maxRowsPerTrainFile = cfg.getInt("maxRowsPerTrainFile", 1, 100000000);
    settings.maxRowsPerValFile = cfg.getInt("maxRowsPerValFile", 1, 100000000);
    settings.firstFileRandMinProp = cfg.getDouble("firstFileRandMinProp", 0.0, 1.0);
    settings.validationProp = cfg.getDouble("validationProp", 0.0, 0.5);
    settings.switchNetsMidGame = cfg.getBool("switchNetsMidGame");
    fancyModes.initGamesWithPolicy = cfg.getBool("initGamesWithPolicy");
    fancyModes.forkSidePositionProb = cfg.getDouble("forkSidePositionProb", 0.0, 1.0);
    fancyModes.noCompensateKomiProb = cfg.getDouble("noCompensateKomiProb", 0.0, 1.0);
    fancyModes.earlyForkGameProb = cfg.getDouble("earlyForkGameProb", 0.0, 0.5);
    fancyModes.earlyForkGameExpectedMoveProp = cfg.getDouble("earlyForkGameExpectedMoveProp", 0.0, 1.0);
    fancyModes.earlyForkGameMinChoices = cfg.getInt("earlyForkGameMinChoices", 1, 30);
    fancyModes.earlyForkGameMaxChoices = cfg.getInt("earlyForkGameMaxChoices", 1, 30);
    fancyModes.cheapSearchProb = cfg.getDouble("cheapSearchProb", 0.0, 1.0);
    fancyModes.cheapSearchVisits = cfg.getInt("cheapSearchVisits", 1, 10000000);
    fancyModes.cheapSearchTargetWeight = cfg.getFloat("cheapSearchTargetWeight", 0.0f, 1.0f);
    fancyModes.reduceVisits = cfg.getBool("reduceVisits");
    fancyModes.reduceVisitsThreshold = cfg.getDouble("reduceVisitsThreshold", 0.0, 0.999999);
    fancyModes.reduceVisitsThresholdLookback = cfg.getInt("reduceVisitsThresholdLookback", 0, 1000);
    fancyModes.reducedVisitsMin = cfg.getInt("reducedVisitsMin", 1, 10000000);
    fancyModes.reducedVisitsWeight = cfg.getFloat("reducedVisitsWeight", 0.0f, 1.0f);
    fancyModes.recordTreePositions = cfg.getBool("recordTreePositions");
    fancyModes.recordTreeThreshold = cfg.getInt("recordTreeThreshold", 1, 100000000);
    fancyModes.recordTreeTargetWeight = cfg.getFloat("recordTreeTargetWeight", 0.0f, 1.0f);
    fancyModes.komiEstimateVisits = 20;
    // Only tests and experiments poll faster than the usual 20 seconds.
    if(cfg.contains("modelPollIntervalSeconds"))
      settings.modelPollIntervalSeconds = cfg.getDouble("modelPollIntervalSeconds", 0.01, 86400.0);

    // Copies the settings, so they must be complete by this line. It holds references to the
    // configuration and the logger, both of which are declared earlier and outlive it.
    Selfplay selfplay(cfg, logger, settings);
    GameRunner* gameRunner = new GameRunner(cfg, searchRandSeedBase, true, fancyModes);
    // Handed over at once, so that an exception from the following check still frees the runner
    // through the destructor.
    selfplay.setGameRunner(gameRunner);
    // A board larger than the rows' posLen could never be written: refuse it now, not games later.
    gameRunner->getGameInitializer()->checkBoardSizesFit(settings.dataPosLen);

    // Has to precede run, which creates the first evaluator.
    Setup::initGpuSession(cfg);

    logger.write("Loaded all config stuff, starting self play");
    // With logging to stdout on, the logger has already printed this line there.
    if(!logToStdout) std::cout << "Loaded all config stuff, starting self play" << std::endl;

    // Installed before run starts its threads. A signal during the first load just sets the flags;
    // the threads then start, find the stop flag and finish in the usual order.
    std::signal(SIGINT, selfplaySignalHandler);
    std::signal(SIGTERM, selfplaySignalHandler);

    return selfplay.run();
  } catch(const std::exception& e) {
    if(loggerReady) logger.write(string("Error: ") + e.what());
    std::cerr << "Error: " << e.what() << std::endl;
    return 1;
  }
}
