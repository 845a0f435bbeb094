/*
 * Hands requests from calling threads to one bot thread through a single slot of queued fields. A
 * request stops the running search, waits for isRunning to drop, fills the slot, raises isRunning
 * and wakes botThreadBody, which copies the slot, searches unlocked, delivers the move and drops
 * isRunning again. While isRunning is set the Search belongs to the bot thread; once it is clear,
 * callers may change it. An optional further thread runs the analysis callbacks and is joined
 * before the move is chosen. An error that escapes ends the bot thread for good and is kept for
 * later requests.
 */
#include "search/asyncbot.h"

#include <chrono>
#include <exception>
#include <memory>

#include "core/errors.h"

AsyncBot::AsyncBot(SearchParams params, NNEvaluator* nnEval, Logger* lg, const std::string& randSeed)
    : search(nullptr),
      logger(lg),
      controlMutex(),
      threadWaitingToSearch(),
      userWaitingForStop(),
      searchThread(),
      isRunning(false),
      isPondering(false),
      isKilled(false),
      shouldStopNow(false),
      queuedSearchId(0),
      queuedOnMove(),
      timeControls(),
      searchFactor(1.0),
      analyzeCallbackPeriod(-1.0),
      analyzeCallback(),
      threadFailed(false),
      threadFailureMessage() {
  search = new Search(params, nnEval, randSeed);
  searchThread = std::thread(botThreadEntry, this, logger);
}

// Halting comes first because the thread looks at isKilled only between searches. The Search is
// deleted after the join, when the bot thread can no longer use it; a thread that has failed is
// joined the same way.
AsyncBot::~AsyncBot() {
  haltAndWait();
  {
    std::lock_guard<std::mutex> lock(controlMutex);
    isKilled = true;
  }
  threadWaitingToSearch.notify_all();
  searchThread.join();
  delete search;
}

void AsyncBot::setPosition(Player pla, const Board& board, const BoardHistory& history) {
  haltAndWait();
  search->setPosition(pla, board, history);
}
void AsyncBot::setPlayerToMove(Player pla) {
  haltAndWait();
  // Search::setPlayerToMove drops the tree and the move history, so it is skipped when the side is
  // already right.
  if(pla != search->rootPla) search->setPlayerToMove(pla);
}
void AsyncBot::setRules(const Rules& rules) {
  haltAndWait();
  search->setRules(rules, search->rootHistory.encorePhase);
}
void AsyncBot::setRootPassLegal(bool b) {
  haltAndWait();
  search->setRootPassLegal(b);
}
void AsyncBot::setParams(SearchParams params) {
  haltAndWait();
  search->setParams(params);
}
void AsyncBot::updateKomi(float komi) {
  haltAndWait();
  search->updateKomi(komi);
}
bool AsyncBot::makeMove(Loc loc, Player movePla) {
  haltAndWait();
  return search->makeMove(loc, movePla);
}
void AsyncBot::clearSearch() {
  haltAndWait();
  search->clearSearch();
}

bool AsyncBot::hasFailed() {
  std::lock_guard<std::mutex> lock(controlMutex);
  return threadFailed;
}

void AsyncBot::throwIfFailedLocked() const {
  if(threadFailed)
    throw StringError("AsyncBot: the bot thread failed and takes no more requests: " + threadFailureMessage);
}

// The wait gives up controlMutex while it sleeps, so the bot thread can take it to finish, and
// holds it again on return.
void AsyncBot::waitForSearchEndLocked(std::unique_lock<std::mutex>& lock) {
  while(isRunning)
    userWaitingForStop.wait(lock);
}

void AsyncBot::stopAndWaitLocked(std::unique_lock<std::mutex>& lock) {
  shouldStopNow.store(true);
  waitForSearchEndLocked(lock);
}

void AsyncBot::queueLocked(Player movePla, int searchId, const TimeControls& tc, double factor,
                           bool pondering, const MoveCallback& onMove, double callbackPeriod,
                           const AnalyzeCallback& callback) {
  // Checked before any field changes, so a refused request leaves the slot and the position as
  // they were.
  throwIfFailedLocked();
  if(movePla != search->rootPla) search->setPlayerToMove(movePla);
  queuedSearchId = searchId;
  queuedOnMove = onMove;
  isRunning = true;
  isPondering = pondering;
  // Cleared only here, after the old search has ended; clearing it sooner could let that search
  // run on.
  shouldStopNow.store(false);
  timeControls = tc;
  searchFactor = factor;
  analyzeCallbackPeriod = callbackPeriod;
  analyzeCallback = callback;
}

void AsyncBot::genMove(Player movePla, int searchId, const TimeControls& tc, double factor,
                       const MoveCallback& onMove, double callbackPeriod, const AnalyzeCallback& callback) {
  {
    // Waiting and queueing share one lock, so no other request can take the slot between the two
    // steps.
    std::unique_lock<std::mutex> lock(controlMutex);
    stopAndWaitLocked(lock);
    queueLocked(movePla, searchId, tc, factor, false, onMove, callbackPeriod, callback);
  }
  threadWaitingToSearch.notify_all();
}

void AsyncBot::genMove(Player movePla, int searchId, const TimeControls& tc, double factor,
                       const MoveCallback& onMove) {
  genMove(movePla, searchId, tc, factor, onMove, -1.0, AnalyzeCallback());
}

void AsyncBot::genMove(Player movePla, int searchId, const TimeControls& tc, const MoveCallback& onMove) {
  genMove(movePla, searchId, tc, 1.0, onMove);
}

Loc AsyncBot::waitForMove(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Loc>& result) {
  waitForSearchEndLocked(lock);
  // The search died with the thread: no move was chosen, and saying so is the caller's business.
  if(threadFailed && *result == Board::NULL_LOC) throwIfFailedLocked();
  return *result;
}

Loc AsyncBot::genMoveBlocking(Player movePla, const TimeControls& tc, double factor) {
  return genMoveBlockingWithAnalysis(movePla, tc, factor, -1.0, AnalyzeCallback());
}

Loc AsyncBot::genMoveBlocking(Player movePla, const TimeControls& tc) {
  return genMoveBlocking(movePla, tc, 1.0);
}

Loc AsyncBot::genMoveBlockingWithAnalysis(Player movePla, const TimeControls& tc, double factor,
                                          double callbackPeriod, const AnalyzeCallback& callback) {
  // Shared, because queuedOnMove keeps its copy of the lambda after this call has returned.
  // NULL_LOC stays in it if the search dies before a move is delivered.
  std::shared_ptr<Loc> result = std::make_shared<Loc>(Board::NULL_LOC);
  MoveCallback onMove = [result](Loc loc, int) { *result = loc; };
  genMove(movePla, 0, tc, factor, onMove, callbackPeriod, callback);
  std::unique_lock<std::mutex> lock(controlMutex);
  return waitForMove(lock, result);
}

void AsyncBot::ponder(double factor) {
  {
    std::unique_lock<std::mutex> lock(controlMutex);
    // A busy or failed bot makes this a silent no-op, where analyze would stop the search or
    // throw.
    if(isRunning || threadFailed) return;
    queueLocked(
        search->rootPla, 0, TimeControls(), factor, true, [](Loc, int) {}, -1.0, AnalyzeCallback());
  }
  threadWaitingToSearch.notify_all();
}

void AsyncBot::ponder() { ponder(1.0); }

void AsyncBot::analyze(Player movePla, double factor, double callbackPeriod,
                       const AnalyzeCallback& callback) {
  {
    std::unique_lock<std::mutex> lock(controlMutex);
    stopAndWaitLocked(lock);
    queueLocked(
        movePla, 0, TimeControls(), factor, true, [](Loc, int) {}, callbackPeriod, callback);
  }
  threadWaitingToSearch.notify_all();
}

void AsyncBot::haltAndWait() {
  shouldStopNow.store(true);
  std::unique_lock<std::mutex> lock(controlMutex);
  waitForSearchEndLocked(lock);
}

void AsyncBot::botThreadEntry(AsyncBot* bot, Logger* logger) {
  std::string failure;
  try {
    // A normal return happens only after isKilled; errors land in the handlers below. Unwinding
    // releases the body's lock first, so controlMutex can be taken again afterwards.
    bot->botThreadBody();
    return;
  } catch(const std::exception& e) {
    failure = e.what();
    if(logger != nullptr) logger->write(std::string("ERROR: Async bot thread failed: ") + e.what());
  } catch(const std::string& e) {
    failure = e;
    if(logger != nullptr) logger->write("ERROR: Async bot thread failed: " + e);
  } catch(...) {
    failure = "unexpected throw";
    if(logger != nullptr) logger->write("ERROR: Async bot thread failed with unexpected throw");
  }
  // Release everyone who waits for a search that will never end by itself.
  {
    std::lock_guard<std::mutex> lock(bot->controlMutex);
    bot->threadFailed = true;
    bot->threadFailureMessage = failure;
    bot->isRunning = false;
    bot->isPondering = false;
  }
  bot->userWaitingForStop.notify_all();
}

void AsyncBot::botThreadBody() {
  std::unique_lock<std::mutex> lock(controlMutex);
  while(true) {
    while(!isRunning) {
      if(isKilled) return;
      threadWaitingToSearch.wait(lock);
    }
    if(isKilled) return;

    bool pondering = isPondering;
    TimeControls tc = timeControls;
    double factor = searchFactor;
    double period = analyzeCallbackPeriod;
    AnalyzeCallback callback = analyzeCallback;
    lock.unlock();

    // So long a period counts as no callbacks, which also bounds the conversion to clock ticks:
    // 1e10 seconds would be 1e19 nanoseconds, more than a signed 64-bit count holds.
    if(period >= 1e7) period = -1.0;
    std::condition_variable callbackDoneCond;
    std::atomic<bool> searchDone(false);
    std::thread callbackThread;
    // The callbacks read the tree, so they start only once the root preparation has finished changing it.
    auto startCallbackThread = [&]() {
      if(period >= 0)
        callbackThread = std::thread(&AsyncBot::analysisCallbackLoop, this, period, callback,
                                     &callbackDoneCond, &searchDone);
    };
    auto stopCallbackThread = [&]() {
      if(!callbackThread.joinable()) return;
      {
        // Setting the flag under controlMutex closes the gap between the loop's test and its
        // sleep, where a notification would be lost. The lock is dropped before the join, since
        // the loop needs it to finish.
        std::lock_guard<std::mutex> guard(controlMutex);
        searchDone.store(true);
      }
      callbackDoneCond.notify_all();
      callbackThread.join();
    };

    try {
      search->searchToLimits(logger, shouldStopNow, nullptr, pondering, tc, factor, startCallbackThread);
    } catch(...) {
      // The callback thread uses locals of this loop pass, and destroying a joinable std::thread
      // terminates the program, so it is joined before the error leaves.
      stopCallbackThread();
      throw;
    }
    // No callback comes after the search, and the move draw's generator is the bot thread's alone.
    stopCallbackThread();
    Loc moveLoc = search->chooseMoveLoc();

    lock.lock();
    // Called before isRunning drops, so that a thread in waitForMove wakes to a filled-in result.
    // An exception thrown here ends the bot thread.
    queuedOnMove(moveLoc, queuedSearchId);
    isRunning = false;
    isPondering = false;
    userWaitingForStop.notify_all();
  }
}

// The first callback comes after one full period, and each later period is counted from the end of
// the previous callback: 0.5 s with a callback taking 0.2 s gives a start about every 0.7 s.
void AsyncBot::analysisCallbackLoop(double period, AnalyzeCallback callback,
                                    std::condition_variable* doneCond, std::atomic<bool>* searchDone) {
  std::unique_lock<std::mutex> lock(controlMutex);
  while(true) {
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(period));
    doneCond->wait_until(lock, deadline, [searchDone]() { return searchDone->load(); });
    if(searchDone->load()) return;
    // Unlocked, so callers can use the bot meanwhile. The callback itself must not wait for the
    // search to end: the bot thread joins this thread before it clears isRunning, so both would
    // hang.
    lock.unlock();
    try {
      callback(search);
    } catch(const std::exception& e) {
      if(logger != nullptr) logger->write(std::string("ERROR: Analysis callback failed: ") + e.what());
      return;
    }
    lock.lock();
  }
}
