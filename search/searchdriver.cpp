// Running one whole search: limits from the parameters, the clock and the search factor; the search threads.
#include <cmath>
#include <exception>
#include <mutex>
#include <thread>

#include "core/timer.h"
#include "search/search.h"

namespace {

// Runs one search from its limits to its end. The calling thread works out the limits, prepares
// the root and then runs the same loop as the extra threads, all sharing one argument block that
// counts playouts and holds the first error. A thread that reaches a limit or fails sets the
// shared stop flag, which the others test between playouts. The extra threads are joined before
// the error is looked at or the call returns, so the block can live on the caller's stack.
struct SearchThreadArgs {
  Search* search;
  Timer timer;
  std::atomic<int64_t> numPlayoutsShared;
  int64_t numNonPlayoutVisits;
  bool rootNeedsPlayout;
  Logger* logger;
  std::atomic<bool>& shouldStopNow;
  std::vector<double>* recordUtilities;
  int64_t maxVisits;
  int64_t maxPlayouts;
  double maxTime;

  // The first error of any thread, rethrown by the caller once every thread has been joined.
  std::mutex errorMutex;
  std::exception_ptr firstError;

  SearchThreadArgs(Search* s, Logger* lg, std::atomic<bool>& stop, std::vector<double>* rec)
      : search(s),
        timer(),
        numPlayoutsShared(0),
        numNonPlayoutVisits(0),
        rootNeedsPlayout(false),
        logger(lg),
        shouldStopNow(stop),
        recordUtilities(rec),
        maxVisits(0),
        maxPlayouts(0),
        maxTime(0.0),
        errorMutex(),
        firstError() {}

  // Stops the other threads after their current playout.
  void recordError(std::exception_ptr e) {
    {
      std::lock_guard<std::mutex> lock(errorMutex);
      if(!firstError) firstError = e;
    }
    shouldStopNow.store(true);
  }
};

void logThreadError(Logger* logger, const std::string& message) {
  if(logger != nullptr) logger->write(message);
}

// No exception may leave this function, since one escaping a std::thread would end the process;
// errors are stored for the caller instead.
void searchThreadBody(SearchThreadArgs& args, int threadIdx) {
  Search& search = *args.search;
  try {
    SearchThread thread(threadIdx, search, args.logger);
    int64_t numPlayouts = args.numPlayoutsShared.load();
    while(true) {
      // The clock is ignored until two playouts are counted, so a tiny time limit still allows
      // some search unless another limit ends it.
      if(numPlayouts >= 2 && args.maxTime < 1e12 && args.timer.getSeconds() >= args.maxTime) break;
      // A root kept from a finished game has visits but no children, often more visits than this search may
      // add: its inherited visits must not spare it the playout that gives it a move to choose.
      bool visitsReached = (numPlayouts > 0 || !args.rootNeedsPlayout) &&
                           numPlayouts + args.numNonPlayoutVisits >= args.maxVisits;
      if(numPlayouts >= args.maxPlayouts || visitsReached || args.shouldStopNow.load()) break;
      search.runPlayout(thread);
      // Counting after the playout lets threads overshoot: with 4 threads and a limit of 100
      // playouts, up to 103 can be counted.
      numPlayouts = args.numPlayoutsShared.fetch_add(1) + 1;
      if(search.searchParams.numSearchThreads == 1 && args.recordUtilities != nullptr &&
         numPlayouts <= static_cast<int64_t>(args.recordUtilities->size()))
        (*args.recordUtilities)[numPlayouts - 1] = search.rootUtility();
    }
    // This is the caller's own flag and stays set after the search, so it must be reset before it
    // serves another one.
    args.shouldStopNow.store(true);
  } catch(const std::exception& e) {
    logThreadError(args.logger, std::string("ERROR: Search thread failed: ") + e.what());
    args.recordError(std::current_exception());
  } catch(const std::string& e) {
    logThreadError(args.logger, "ERROR: Search thread failed: " + e);
    args.recordError(std::current_exception());
  } catch(...) {
    logThreadError(args.logger, "ERROR: Search thread failed with unexpected throw");
    args.recordError(std::current_exception());
  }
}

// Scaled counts are capped below 2^63 so that the cast back to int64_t stays in range.
constexpr double MAX_SCALED_COUNT = 4611686018427387904.0;  // 2^62

}  // namespace

void Search::searchToLimits(Logger* logger, std::atomic<bool>& shouldStopNow,
                            std::vector<double>* recordUtilities, bool pondering, const TimeControls& tc,
                            double searchFactor) {
  searchToLimits(logger, shouldStopNow, recordUtilities, pondering, tc, searchFactor,
                 std::function<void()>());
}

void Search::searchToLimits(Logger* logger, std::atomic<bool>& shouldStopNow,
                            std::vector<double>* recordUtilities, bool pondering, const TimeControls& tc,
                            double searchFactor, const std::function<void()>& onRootPrepared) {
  SearchThreadArgs args(this, logger, shouldStopNow, recordUtilities);

  int64_t maxVisits = pondering ? searchParams.maxVisitsPondering : searchParams.maxVisits;
  int64_t maxPlayouts = pondering ? searchParams.maxPlayoutsPondering : searchParams.maxPlayouts;
  double maxTime = pondering ? searchParams.maxTimePondering : searchParams.maxTime;

  double minTime, recommendedTime, maxTimeFromClock;
  tc.getTime(rootBoard, rootHistory, searchParams.lagBuffer, minTime, recommendedTime, maxTimeFromClock);
  maxTime = std::min(maxTime, recommendedTime);

  double factor = searchFactor;
  const std::vector<Move>& moves = rootHistory.moveHistory;
  size_t n = moves.size();
  // The two-pass factor replaces the one-pass factor. It applies when the last move and the one
  // two before it are both passes, whatever lies between.
  if(n >= 1 && moves[n - 1].loc == Board::PASS_LOC) {
    if(n >= 3 && moves[n - 3].loc == Board::PASS_LOC)
      factor *= searchParams.searchFactorAfterTwoPass;
    else
      factor *= searchParams.searchFactorAfterOnePass;
  }
  // Rounding up keeps a positive product at 1 or more: 1001 visits at 0.25 give 251. A factor of
  // 1.0 skips the conversion to double, which cannot hold all large counts exactly.
  if(factor != 1.0) {
    maxVisits = static_cast<int64_t>(std::ceil(std::min(maxVisits * factor, MAX_SCALED_COUNT)));
    maxPlayouts = static_cast<int64_t>(std::ceil(std::min(maxPlayouts * factor, MAX_SCALED_COUNT)));
    maxTime *= factor;
  }
  args.maxVisits = maxVisits;
  args.maxPlayouts = maxPlayouts;
  args.maxTime = maxTime;

  prepareSearch(logger);
  // Visits kept from an earlier search count towards maxVisits but not maxPlayouts: with 300
  // inherited and a limit of 1000 visits, 700 playouts remain.
  args.numNonPlayoutVisits = getRootVisits();
  args.rootNeedsPlayout = rootNode->numChildren == 0;
  if(onRootPrepared) onRootPrepared();

  if(searchParams.numSearchThreads <= 1) {
    searchThreadBody(args, 0);
  } else {
    std::vector<std::thread> threads;
    try {
      // The index is captured by value because the loop goes on changing it.
      for(int i = 1; i < searchParams.numSearchThreads; i++)
        threads.emplace_back([&args, i]() { searchThreadBody(args, i); });
    } catch(...) {
      // Could not start every thread: stop and join those that run before reporting it.
      shouldStopNow.store(true);
      // Destroying a std::thread that is still joinable would terminate the program.
      for(std::thread& t : threads)
        t.join();
      throw;
    }
    searchThreadBody(args, 0);
    for(std::thread& t : threads)
      t.join();
  }

  // The threads are joined by now, so the error is read without its mutex and no running playout
  // still needs its virtual losses.
  if(args.firstError) {
    if(rootNode != nullptr) clearVirtualLosses(*rootNode);
    std::rethrow_exception(args.firstError);
  }
}

void Search::searchToLimits(Logger* logger, std::atomic<bool>& shouldStopNow,
                            std::vector<double>* recordUtilities, bool pondering) {
  searchToLimits(logger, shouldStopNow, recordUtilities, pondering, TimeControls(), 1.0);
}

void Search::searchToLimits(Player movePla, Logger* logger, std::vector<double>* recordUtilities,
                            bool pondering) {
  // Setting the player deletes the tree, so it is skipped when nothing changes.
  if(movePla != rootPla) setPlayerToMove(movePla);
  std::atomic<bool> shouldStopNow(false);
  searchToLimits(logger, shouldStopNow, recordUtilities, pondering);
}

void Search::searchToLimits(Player movePla, Logger* logger, std::vector<double>* recordUtilities) {
  searchToLimits(movePla, logger, recordUtilities, false);
}

Loc Search::searchAndChooseMove(Player movePla, Logger* logger, std::vector<double>* recordUtilities,
                                bool pondering) {
  searchToLimits(movePla, logger, recordUtilities, pondering);
  return chooseMoveLoc();
}

Loc Search::searchAndChooseMove(Player movePla, Logger* logger, std::vector<double>* recordUtilities) {
  return searchAndChooseMove(movePla, logger, recordUtilities, false);
}

// Zeroes the counts outright instead of subtracting, which is right only while no playout is under
// way.
void Search::clearVirtualLosses(SearchNode& node) {
  for(SearchNode* child : nodeChildren(node))
    clearVirtualLosses(*child);
  node.lockStats();
  node.virtualLosses = 0;
  node.unlockStats();
}
