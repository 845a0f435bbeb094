#ifndef SEARCH_ASYNCBOT_H_
#define SEARCH_ASYNCBOT_H_

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "core/logger.h"
#include "search/search.h"
#include "search/searchparams.h"
#include "search/timecontrols.h"

// Runs one Search on a thread of its own: move requests, pondering and analysis with a periodic callback,
// and stopping at any moment. controlMutex guards every field below it; the move callback runs with it
// held and so must not call back into the bot.
//
// If the bot thread dies of an error, waiters are released, blocking requests throw StringError, and
// the bot accepts no further work.
class AsyncBot {
 public:
  AsyncBot(SearchParams params, NNEvaluator* nnEval, Logger* logger, const std::string& randSeed);
  ~AsyncBot();
  AsyncBot(const AsyncBot&) = delete;
  AsyncBot& operator=(const AsyncBot&) = delete;

  // Read without a lock; call only while nothing changes the position.
  Search* getSearch() { return search; }
  const Search* getSearch() const { return search; }
  const Board& getRootBoard() const { return search->rootBoard; }
  const BoardHistory& getRootHist() const { return search->rootHistory; }
  Player getRootPla() const { return search->rootPla; }
  SearchParams getParams() const { return search->searchParams; }
  bool isLegal(Loc loc, Player movePla) const { return search->isLegal(loc, movePla); }

  // Each stops any search first.
  void setPosition(Player pla, const Board& board, const BoardHistory& history);
  void setPlayerToMove(Player pla);
  void setRules(const Rules& rules);
  void setRootPassLegal(bool b);
  void setParams(SearchParams params);
  void updateKomi(float komi);
  bool makeMove(Loc loc, Player movePla);
  void clearSearch();

  typedef std::function<void(Loc, int)> MoveCallback;
  typedef std::function<void(Search*)> AnalyzeCallback;

  // Queue a move search, stopping whatever runs. The move callback gets the chosen move and the search id.
  void genMove(Player movePla, int searchId, const TimeControls& tc, double searchFactor,
               const MoveCallback& onMove);
  void genMove(Player movePla, int searchId, const TimeControls& tc, const MoveCallback& onMove);
  void genMove(Player movePla, int searchId, const TimeControls& tc, double searchFactor,
               const MoveCallback& onMove, double callbackPeriod, const AnalyzeCallback& callback);
  // Block until the search ends; the move it chose, or Board::NULL_LOC when there was none.
  Loc genMoveBlocking(Player movePla, const TimeControls& tc, double searchFactor);
  Loc genMoveBlocking(Player movePla, const TimeControls& tc);
  Loc genMoveBlockingWithAnalysis(Player movePla, const TimeControls& tc, double searchFactor,
                                  double callbackPeriod, const AnalyzeCallback& callback);

  // Think on the opponent's time, only when no search runs.
  void ponder(double searchFactor);
  void ponder();
  // A pondering search for movePla with periodic analysis callbacks; stops whatever runs first.
  void analyze(Player movePla, double searchFactor, double callbackPeriod, const AnalyzeCallback& callback);

  // Stop the search and wait until it has ended. Returns at once on an idle bot.
  void haltAndWait();

  // Whether the bot thread ended on an error (then it accepts no further work).
  bool hasFailed();

 private:
  Search* search;
  Logger* logger;

  std::mutex controlMutex;
  std::condition_variable threadWaitingToSearch;
  std::condition_variable userWaitingForStop;
  std::thread searchThread;

  bool isRunning;
  bool isPondering;
  bool isKilled;
  std::atomic<bool> shouldStopNow;
  int32_t queuedSearchId;
  MoveCallback queuedOnMove;
  TimeControls timeControls;
  double searchFactor;
  double analyzeCallbackPeriod;
  AnalyzeCallback analyzeCallback;

  bool threadFailed;
  std::string threadFailureMessage;

  static void botThreadEntry(AsyncBot* bot, Logger* logger);
  void botThreadBody();
  void analysisCallbackLoop(double period, AnalyzeCallback callback, std::condition_variable* doneCond,
                            std::atomic<bool>* searchDone);
  // With controlMutex held: stop what runs and wait for it to end.
  void stopAndWaitLocked(std::unique_lock<std::mutex>& lock);
  void waitForSearchEndLocked(std::unique_lock<std::mutex>& lock);
  void queueLocked(Player movePla, int searchId, const TimeControls& tc, double factor, bool pondering,
                   const MoveCallback& onMove, double callbackPeriod, const AnalyzeCallback& callback);
  void throwIfFailedLocked() const;
  Loc waitForMove(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Loc>& result);
};

#endif  // SEARCH_ASYNCBOT_H_
