// The bot thread: move requests, pondering, analysis callbacks and stopping, with several search threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "search/asyncbot.h"
#include "tests/search/searchtesthelpers.h"

using namespace SearchTestHelpers;

namespace {

// Each test builds its bot as a local variable, so the bot is destroyed before the fixture's
// evaluator and logger that it points to. The logger is declared before the evaluator for the same
// reason: members are destroyed in reverse order.
class AsyncBotTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { initTables(); }
  void SetUp() override {
    EvalOptions options(9);
    options.numServerThreads = 2;
    nnEval = makeRandomEvaluator(logger, options);
    pos = parsePosition(9, 9, R"%%(
.........
.........
..x..o...
.........
..x...o..
...o.....
..o.x.x..
.........
.........
)%%",
                        P_BLACK);
  }
  // Three search threads by default, so these tests exercise concurrent playouts unless they ask
  // for something else.
  SearchParams params(int64_t maxVisits, int numThreads = 3) const {
    SearchParams p;
    p.maxVisits = maxVisits;
    p.numSearchThreads = numThreads;
    return p;
  }
  Logger logger;
  std::unique_ptr<NNEvaluator> nnEval;
  Position pos;
};

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TEST_F(AsyncBotTest, GenMoveBlockingSearchesToTheLimit) {
  AsyncBot bot(params(300), nnEval.get(), &logger, "bot");
  bot.setPosition(pos.pla, pos.board, pos.hist);
  Loc move = bot.genMoveBlocking(P_BLACK, TimeControls());
  ASSERT_NE(move, Board::NULL_LOC);
  EXPECT_TRUE(pos.hist.isLegal(pos.board, move, P_BLACK));
  // A lower bound rather than equality, because several threads can each finish a playout after
  // the limit is reached.
  EXPECT_GE(bot.getSearch()->getRootVisits(), 300);
  // The tree stays for the move played.
  SearchNode* child = childOf(bot.getSearch()->rootNode, move);
  ASSERT_NE(child, nullptr);
  // The count is copied before makeMove, which turns this child's subtree into the new root; the
  // old pointer should not be relied on after that.
  int64_t childVisits = child->stats.visits;
  EXPECT_TRUE(bot.makeMove(move, P_BLACK));
  EXPECT_EQ(bot.getRootPla(), P_WHITE);
  EXPECT_EQ(bot.getSearch()->getRootVisits(), childVisits);
  // A move request for the other player restarts the history for it.
  Loc whiteMove = bot.genMoveBlocking(P_WHITE, TimeControls(), 0.5);
  EXPECT_TRUE(bot.getRootHist().isLegal(bot.getRootBoard(), whiteMove, P_WHITE));
}

TEST_F(AsyncBotTest, PonderingStopsOnRequest) {
  // The limit of 20 applies to move searches. Passing it below shows that pondering runs under its
  // own limits.
  SearchParams p = params(20);
  AsyncBot bot(p, nnEval.get(), &logger, "ponder");
  bot.setPosition(pos.pla, pos.board, pos.hist);
  bot.ponder();  // pondering limits are unlimited
  sleepMs(300);
  bot.haltAndWait();
  int64_t visits = bot.getSearch()->getRootVisits();
  EXPECT_GT(visits, 20);
  sleepMs(50);
  // An equal count 50 ms later shows that no search thread was still adding playouts when
  // haltAndWait returned.
  EXPECT_EQ(bot.getSearch()->getRootVisits(), visits);
  // Halting an idle bot returns at once.
  bot.haltAndWait();
}

TEST_F(AsyncBotTest, MoveRequestStopsPonderingAndPonderLeavesAMoveSearchAlone) {
  std::atomic<int> numMoveCallbacks(0);
  // The limit is high so that the move search is likely to be still running when the second ponder
  // and the halt arrive.
  AsyncBot bot(params(100000), nnEval.get(), &logger, "ponder then move");
  bot.setPosition(pos.pla, pos.board, pos.hist);
  bot.ponder();
  sleepMs(50);
  std::mutex m;
  std::condition_variable cv;
  Loc result = Board::NULL_LOC;
  bool done = false;
  // The callback writes to locals of this test through references, so the test must not return
  // before it has run; the wait on cv below guarantees that.
  bot.genMove(P_BLACK, 7, TimeControls(), 1.0, [&](Loc loc, int searchId) {
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(searchId, 7);
    result = loc;
    done = true;
    numMoveCallbacks++;
    cv.notify_all();
  });
  // The running move search is not replaced by a pondering request.
  bot.ponder();
  sleepMs(50);
  bot.haltAndWait();
  // The lock is taken only after haltAndWait returns. The callback needs the same mutex, so
  // holding it while waiting for the search to end could deadlock.
  std::unique_lock<std::mutex> lock(m);
  // The predicate covers a callback that ran before this wait began, whose notification would
  // otherwise be missed.
  cv.wait(lock, [&] { return done; });
  EXPECT_NE(result, Board::NULL_LOC);
  EXPECT_EQ(numMoveCallbacks.load(), 1);
}

TEST_F(AsyncBotTest, HaltingABlockingRequestReturnsTheMoveSoFar) {
  // A limit of 2^50 visits cannot be reached in a test, so only the halt can end this search.
  AsyncBot bot(params((int64_t)1 << 50), nnEval.get(), &logger, "halt");
  bot.setPosition(pos.pla, pos.board, pos.hist);
  // The halt has to come from a second thread, since genMoveBlocking holds this one until the
  // search ends. The 150 ms give the search time to have a move to return.
  std::thread halter([&bot]() {
    sleepMs(150);
    bot.haltAndWait();
  });
  Loc move = bot.genMoveBlocking(P_BLACK, TimeControls());
  halter.join();
  EXPECT_NE(move, Board::NULL_LOC);
  EXPECT_TRUE(pos.hist.isLegal(pos.board, move, P_BLACK));
}

TEST_F(AsyncBotTest, AnalysisCallbacksComeOnlyWhileSearching) {
  AsyncBot bot(params(3000), nnEval.get(), &logger, "analysis");
  bot.setPosition(pos.pla, pos.board, pos.hist);
  std::atomic<int> numCalls(0);
  std::atomic<bool> searching(true);
  std::atomic<bool> calledAfterEnd(false);
  // The callback may run off the test thread, hence the atomics. It records a late call in a flag
  // instead of failing on the spot, and the flag is read once the search is over.
  auto callback = [&](Search* search) {
    if(!searching.load()) calledAfterEnd = true;
    std::vector<MoveAnalysis> buf;
    search->collectAnalysis(buf, 3, false, 5);
    numCalls++;
  };
  bot.genMoveBlockingWithAnalysis(P_BLACK, TimeControls(), 1.0, 0.0, callback);
  searching = false;
  EXPECT_GT(numCalls.load(), 0);
  // This pause gives a stray late callback time to show up before the flag is read.
  sleepMs(20);
  EXPECT_FALSE(calledAfterEnd.load());

  // Neither period may produce a call: a negative one turns callbacks off, and 1e7 seconds is far
  // longer than a search of 3000 visits lasts.
  for(double period : {-1.0, 1e7}) {
    numCalls = 0;
    bot.genMoveBlockingWithAnalysis(P_BLACK, TimeControls(), 1.0, period, callback);
    EXPECT_EQ(numCalls.load(), 0) << period;
  }

  // Analysis is a pondering search: it runs until stopped, calling back every period.
  numCalls = 0;
  searching = true;
  // The fixture has Black to move, so asking for White also tests the change of root player. A
  // period of 0.02 s leaves room for about ten calls in 200 ms; the test asks for only three, to
  // allow for slow machines.
  bot.analyze(P_WHITE, 1.0, 0.02, callback);
  sleepMs(200);
  bot.haltAndWait();
  searching = false;
  EXPECT_GT(numCalls.load(), 2);
  EXPECT_EQ(bot.getRootPla(), P_WHITE);
}

TEST_F(AsyncBotTest, DestroyingASearchingBotStopsItAndCallsBack) {
  std::atomic<int> numMoveCallbacks(0);
  {
    // The inner scope destroys the bot in the middle of its search. The counter lives outside it,
    // so the reference held by the callback stays valid, and the count is read with no further
    // wait: the callback must have finished by the time the destructor returns.
    AsyncBot bot(params((int64_t)1 << 50), nnEval.get(), &logger, "destroy");
    bot.setPosition(pos.pla, pos.board, pos.hist);
    bot.genMove(P_BLACK, 1, TimeControls(), [&](Loc, int) { numMoveCallbacks++; });
    sleepMs(50);
  }
  EXPECT_EQ(numMoveCallbacks.load(), 1);
}

TEST_F(AsyncBotTest, ParameterAndPositionChangesStopTheSearchFirst) {
  AsyncBot bot(params((int64_t)1 << 50), nnEval.get(), &logger, "changes");
  bot.setPosition(pos.pla, pos.board, pos.hist);
  bot.ponder();
  sleepMs(30);
  // The bot is pondering at this point. Reading rootNode directly on the next line is sound only
  // because setParams has already stopped the search threads.
  bot.setParams(params(50, 2));
  EXPECT_EQ(bot.getSearch()->rootNode, nullptr);
  EXPECT_EQ(bot.getParams().maxVisits, 50);
  bot.ponder();
  sleepMs(30);
  bot.updateKomi(3.5f);
  EXPECT_EQ(bot.getRootHist().rules.komi, 3.5f);
  bot.clearSearch();
  EXPECT_EQ(bot.getSearch()->rootNode, nullptr);
  bot.setRules(Rules::makeSimpleTerritory());
  EXPECT_EQ(bot.getRootHist().rules.scoringRule, Rules::TERRITORY);
  bot.setRootPassLegal(false);
  // This search ends because setParams lowered the limit to 50 visits; with the bot's first limit
  // of 2^50 the call would block forever. With passing forbidden at the root, the move has to be a
  // point on the board.
  Loc move = bot.genMoveBlocking(P_BLACK, TimeControls());
  EXPECT_NE(move, Board::PASS_LOC);
  EXPECT_NE(move, Board::NULL_LOC);
}

}  // namespace
