// Determinism, tree invariants, limits and tree reuse of the search with random network outputs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>

#include "core/timer.h"
#include "tests/search/searchtesthelpers.h"

using namespace SearchTestHelpers;

namespace {

class SearchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { initTables(); }
  Logger logger;
};

const char* MIDGAME_9X9 = R"%%(
.........
.........
..x..o...
.........
..x...o..
...o.....
..o.x.x..
.........
.........
)%%";

// The tree is kept as text because the search and its nodes are gone when runOnce returns, and two
// whole trees can then be compared as strings.
struct SearchResult {
  std::string tree;
  Loc move;
  int64_t rootVisits;
};

// Everything is built anew on each call, the evaluator included. With a shared evaluator, the
// second run could be answered from the cache of the first and would not start from the same
// state. The default position length of 19 is larger than this board, which the search accepts.
SearchResult runOnce(Logger& logger, const SearchParams& params, const std::string& seed) {
  std::unique_ptr<NNEvaluator> nnEval = makeRandomEvaluator(logger);
  Position pos = parsePosition(9, 9, MIDGAME_9X9, P_BLACK);
  Search search(params, nnEval.get(), seed);
  search.setPosition(pos.pla, pos.board, pos.hist);
  Loc move = search.searchAndChooseMove(pos.pla, &logger, nullptr);
  return SearchResult{treeText(search, 2), move, search.getRootVisits()};
}

TEST_F(SearchTest, OneThreadSearchesAreDeterministic) {
  SearchParams params;
  params.maxVisits = 300;
  SearchResult a = runOnce(logger, params, "determinism");
  SearchResult b = runOnce(logger, params, "determinism");
  EXPECT_EQ(a.tree, b.tree);
  EXPECT_EQ(a.move, b.move);
  EXPECT_EQ(a.rootVisits, 300);
  // A different seed draws different node locks and noise but the same tree without noise; the evaluator's
  // seed is what changes the outputs.
  params.rootNoiseEnabled = true;
  SearchResult c = runOnce(logger, params, "determinism");
  SearchResult d = runOnce(logger, params, "determinism");
  EXPECT_EQ(c.tree, d.tree);
  EXPECT_NE(a.tree, c.tree);
}

// Statistics stay consistent: visits of the root are its children's plus one, no virtual loss is left, and
// every non-terminal node carries an output.
TEST_F(SearchTest, TreeIsConsistentAfterMultithreadedSearch) {
  // One thread gives the plain case. Four threads test that concurrent updates of the statistics
  // and virtual losses still add up once the search is over.
  for(int numThreads : {1, 4}) {
    std::unique_ptr<NNEvaluator> nnEval = makeRandomEvaluator(logger);
    SearchParams params;
    params.maxVisits = 400;
    params.numSearchThreads = numThreads;
    Position pos = parsePosition(9, 9, MIDGAME_9X9, P_BLACK);
    Search search(params, nnEval.get(), "consistency");
    search.setPosition(pos.pla, pos.board, pos.hist);
    search.searchToLimits(pos.pla, &logger, nullptr);
    std::vector<SearchNode*> nodes;
    collectNodes(search.rootNode, nodes);
    for(SearchNode* node : nodes) {
      EXPECT_EQ(node->virtualLosses, 0);
      int64_t childVisits = 0;
      for(int i = 0; i < node->numChildren; i++)
        childVisits += node->children[i]->stats.visits;
      // Applied only to nodes with children: where the game is over there is nothing below to hold
      // further visits, so the sum does not describe such a node.
      if(node->numChildren > 0) {
        EXPECT_EQ(node->stats.visits, childVisits + 1);
        ASSERT_NE(node->nnOutput, nullptr);
      }
      EXPECT_GT(node->stats.weightSum, 0);
    }
    // Threads may overshoot by one playout each.
    EXPECT_GE(search.getRootVisits(), 400);
    // Each of the other threads may already be in a playout when the last needed visit is counted,
    // so four threads end with at most 403 visits and one thread with exactly 400.
    EXPECT_LE(search.getRootVisits(), 400 + numThreads - 1);
  }
}

TEST_F(SearchTest, VisitAndPlayoutLimitsCountReusedVisits) {
  std::unique_ptr<NNEvaluator> nnEval = makeRandomEvaluator(logger);
  Position pos = parsePosition(9, 9, MIDGAME_9X9, P_BLACK);
  SearchParams params;
  params.maxVisits = 500;
  Search search(params, nnEval.get(), "limits");
  search.setPosition(pos.pla, pos.board, pos.hist);
  search.searchToLimits(pos.pla, &logger, nullptr);
  EXPECT_EQ(search.getRootVisits(), 500);

  // Visits already in the tree count towards maxVisits.
  search.searchParams.maxVisits = 600;
  // The tree already has 500 visits, so this search adds only 100.
  search.searchToLimits(pos.pla, &logger, nullptr);
  EXPECT_EQ(search.getRootVisits(), 600);
  search.searchParams.maxVisits = 550;
  // The tree is already past the limit of 550, so no playout is added and nothing is removed.
  search.searchToLimits(pos.pla, &logger, nullptr);
  EXPECT_EQ(search.getRootVisits(), 600);

  // Playouts count only this search.
  search.searchParams.maxVisits = (int64_t)1 << 50;
  // With the visit limit moved out of reach, only this limit counts: 600 visits in the tree plus
  // 37 new ones make 637.
  search.searchParams.maxPlayouts = 37;
  search.searchToLimits(pos.pla, &logger, nullptr);
  EXPECT_EQ(search.getRootVisits(), 637);
  search.searchParams.maxPlayouts = 1;
  // Without clearing, the single playout would only raise the count to 638 and the root would keep
  // its children.
  search.clearSearch();
  search.searchToLimits(pos.pla, &logger, nullptr);
  EXPECT_EQ(search.getRootVisits(), 1);
  // One playout: the root has an output and no children, and the move comes from the policy.
  EXPECT_EQ(search.rootNode->numChildren, 0);
  Loc move = search.chooseMoveLoc();
  EXPECT_NE(move, Board::NULL_LOC);
  EXPECT_TRUE(search.rootHistory.isLegal(search.rootBoard, move, search.rootPla));
}

TEST_F(SearchTest, SearchFactorScalesTheLimits) {
  std::unique_ptr<NNEvaluator> nnEval = makeRandomEvaluator(logger);
  Position pos = parsePosition(9, 9, MIDGAME_9X9, P_BLACK);
  SearchParams params;
  params.maxVisits = 1001;
  Search search(params, nnEval.get(), "factor");
  search.setPosition(pos.pla, pos.board, pos.hist);
  std::atomic<bool> stop(false);
  search.searchToLimits(&logger, stop, nullptr, false, TimeControls(), 0.5);
  // 1001 * 0.5 is 500.5, and the scaled limit is rounded up to 501.
  EXPECT_EQ(search.getRootVisits(), 501);

  // After one opponent pass, then after two.
  search.searchParams.maxVisits = 100;
  search.searchParams.searchFactorAfterOnePass = 0.5;
  search.searchParams.searchFactorAfterTwoPass = 0.25;
  // Black plays E5 and White passes, so Black is to move after one pass by the opponent, and 100 *
  // 0.5 = 50.
  playMove(pos, "E5");
  playMove(pos, "pass");
  search.setPosition(pos.pla, pos.board, pos.hist);
  // The flag is shared by the calls and may have been raised as the previous search ended, so it
  // is lowered before each new one; left raised, it could stop the next search at once.
  stop = false;
  search.searchToLimits(&logger, stop, nullptr, false, TimeControls(), 1.0);
  EXPECT_EQ(search.getRootVisits(), 50);
  // Black's move stands between the two white passes, yet both count, as the factor follows the
  // opponent's passes: 100 * 0.25 = 25. setPosition drops the old tree, otherwise its 50 visits
  // would already exceed this limit.
  playMove(pos, "G2");
  playMove(pos, "pass");
  search.setPosition(pos.pla, pos.board, pos.hist);
  stop = false;
  search.searchToLimits(&logger, stop, nullptr, false, TimeControls(), 1.0);
  EXPECT_EQ(search.getRootVisits(), 25);
}

TEST_F(SearchTest, TimeLimitsStopTheSearch) {
  std::unique_ptr<NNEvaluator> nnEval = makeRandomEvaluator(logger);
  Position pos = parsePosition(9, 9, MIDGAME_9X9, P_BLACK);
  for(int numThreads : {1, 3}) {
    SearchParams params;
    params.maxTime = 0.3;
    params.numSearchThreads = numThreads;
    Search search(params, nnEval.get(), "time");
    search.setPosition(pos.pla, pos.board, pos.hist);
    Timer timer;
    search.searchToLimits(pos.pla, &logger, nullptr);
    double elapsed = timer.getSeconds();
    // The lower bound sits just under the limit of 0.3 s to allow for timer differences. The upper
    // one is loose and only catches a search that fails to stop, even on a busy machine.
    EXPECT_GE(elapsed, 0.29);
    EXPECT_LT(elapsed, 10.0);
    EXPECT_GE(search.getRootVisits(), 2);
  }
  // The clock's recommendation caps the time: one byo-yomi period of 1.5 s with lag 1 leaves 0.5 s.
  SearchParams params;
  // The search's own limit is far above the clock's 0.5 s. The final bound of 5 s lies below it,
  // so a search that ignored the clock would fail the test.
  params.maxTime = 10;
  params.lagBuffer = 1.0;
  Search search(params, nnEval.get(), "clock");
  search.setPosition(pos.pla, pos.board, pos.hist);
  TimeControls tc;
  tc.mainTimeLeft = 0;
  tc.inOvertime = true;
  tc.numStonesPerPeriod = 1;
  tc.perPeriodTime = 1.5;
  tc.numPeriodsLeftIncludingCurrent = 1;
  tc.numStonesLeftInPeriod = 1;
  tc.timeLeftInPeriod = 1.5;
  std::atomic<bool> stop(false);
  Timer timer;
  search.searchToLimits(&logger, stop, nullptr, false, tc, 1.0);
  double elapsed = timer.getSeconds();
  EXPECT_GE(elapsed, 0.49);
  EXPECT_LT(elapsed, 5.0);
}

TEST_F(SearchTest, RecordedUtilitiesFollowTheRoot) {
  std::unique_ptr<NNEvaluator> nnEval = makeRandomEvaluator(logger);
  Position pos = parsePosition(9, 9, MIDGAME_9X9, P_BLACK);
  SearchParams params;
  params.maxPlayouts = 300;
  Search search(params, nnEval.get(), "utilities");
  search.setPosition(pos.pla, pos.board, pos.hist);
  // The vector's size sets how many playouts are recorded, and 12345 marks an entry that was not
  // written. With 300 playouts all 256 entries here are filled, and the playouts beyond them have
  // to be dropped without writing past the end.
  std::vector<double> record(256, 12345.0);
  std::vector<double> longer(400, 12345.0);
  search.searchToLimits(pos.pla, &logger, &record);
  EXPECT_NE(record[0], 12345.0);
  EXPECT_NE(record[255], 12345.0);
  // The second search starts from an empty tree, so its first entry belongs to its first playout.
  search.clearSearch();
  search.searchToLimits(pos.pla, &logger, &longer);
  // Entry i holds the root utility after playout i + 1, so 300 playouts fill entries 0 to 299 and
  // leave 300 untouched. The last one written has to equal the final root utility.
  EXPECT_NE(longer[299], 12345.0);
  EXPECT_EQ(longer[300], 12345.0);
  EXPECT_DOUBLE_EQ(longer[299], search.rootUtility());
}

TEST_F(SearchTest, MakeMoveKeepsTheSubtreeOfTheMovePlayed) {
  std::unique_ptr<NNEvaluator> nnEval = makeRandomEvaluator(logger);
  Position pos = parsePosition(9, 9, MIDGAME_9X9, P_BLACK);
  SearchParams params;
  params.maxVisits = 300;
  Search search(params, nnEval.get(), "reuse");
  search.setPosition(pos.pla, pos.board, pos.hist);
  search.searchToLimits(pos.pla, &logger, nullptr);
  SearchNode* child = search.rootNode->children[0];
  // Move, visits and child count are copied now because makeMove turns this node into the root,
  // and the pointer should not be used afterwards.
  Loc move = child->prevMoveLoc;
  int64_t childVisits = child->stats.visits;
  int childChildren = child->numChildren;
  // With a single visit the child would have no subtree, and the checks on what is kept would show
  // little.
  ASSERT_GT(childVisits, 1);
  ASSERT_TRUE(search.makeMove(move, P_BLACK));
  EXPECT_EQ(search.rootPla, P_WHITE);
  EXPECT_EQ(search.getRootVisits(), childVisits);
  EXPECT_EQ(search.rootNode->numChildren, childChildren);
  // The kept node was reached by a move, but as a root it must have none before it.
  EXPECT_EQ(search.rootNode->prevMoveLoc, Board::NULL_LOC);
  // The next search adds to the kept visits and refreshes the root's output with ownership.
  search.searchParams.maxVisits = childVisits + 50;
  search.searchToLimits(P_WHITE, &logger, nullptr);
  EXPECT_EQ(search.getRootVisits(), childVisits + 50);
  ASSERT_NE(search.rootNode->nnOutput->whiteOwnerMap, nullptr);

  // A move without a child leaves no tree; an illegal move changes nothing.
  Loc occupied = Board::parseLoc("C7", search.rootBoard);
  // C7 holds the x of the diagram's third row, so the move is refused and the tree has to survive.
  EXPECT_FALSE(search.makeMove(occupied, P_WHITE));
  EXPECT_NE(search.rootNode, nullptr);
  Loc unexplored = Board::NULL_LOC;
  // The break leaves only the inner loop; the outer condition then ends the scan at the first
  // legal point without a child.
  for(int y = 0; y < 9 && unexplored == Board::NULL_LOC; y++)
    for(int x = 0; x < 9; x++) {
      Loc loc = Board::locOf(x, y, 9);
      if(search.isLegal(loc, P_WHITE) && childOf(search.rootNode, loc) == nullptr) {
        unexplored = loc;
        break;
      }
    }
  ASSERT_NE(unexplored, Board::NULL_LOC);
  EXPECT_TRUE(search.makeMove(unexplored, P_WHITE));
  EXPECT_EQ(search.rootNode, nullptr);

  // A move by the player not to move restarts the history and drops the tree.
  search.searchToLimits(P_BLACK, &logger, nullptr);
  size_t numMoves = search.rootHistory.moveHistory.size();
  EXPECT_GT(numMoves, 0u);
  // Black is to move, so this is one of Black's candidate moves. Playing it as White's instead
  // makes it a move out of turn.
  Loc whiteMove = search.rootNode->children[0]->prevMoveLoc;
  // If the first child is a pass, the out-of-turn check is skipped.
  if(whiteMove != Board::PASS_LOC) {
    ASSERT_TRUE(search.makeMove(whiteMove, P_WHITE));
    EXPECT_EQ(search.rootNode, nullptr);
    // The restarted history holds only the move just played, whatever numMoves was before.
    EXPECT_EQ(search.rootHistory.moveHistory.size(), 1u);
  }
}

TEST_F(SearchTest, KomiChangesClearTheTreeOnlyWhenTheKomiChanges) {
  std::unique_ptr<NNEvaluator> nnEval = makeRandomEvaluator(logger);
  Position pos = parsePosition(9, 9, MIDGAME_9X9, P_BLACK);
  SearchParams params;
  params.maxVisits = 50;
  Search search(params, nnEval.get(), "komi");
  search.setPosition(pos.pla, pos.board, pos.hist);
  search.searchToLimits(pos.pla, &logger, nullptr);
  // This is the komi the search already has, so the statistics remain valid and the tree has to
  // stay.
  search.updateKomi(pos.hist.rules.komi);
  EXPECT_NE(search.rootNode, nullptr);
  // A different komi shifts every score, so statistics gathered under the old one must not be
  // reused.
  search.updateKomi(6.5f);
  EXPECT_EQ(search.rootNode, nullptr);
  EXPECT_EQ(search.rootHistory.rules.komi, 6.5f);
}

// Every search thread plays on its own copy of the root history, which keeps the root's history id, so the
// root's superko lookup stays trusted below the root.
TEST_F(SearchTest, SearchThreadsCopyTheRootHistory) {
  std::unique_ptr<NNEvaluator> nnEval = makeRandomEvaluator(logger);
  Position pos = parsePosition(9, 9, MIDGAME_9X9, P_BLACK);
  Search search(SearchParams(), nnEval.get(), "thread copy");
  search.setPosition(pos.pla, pos.board, pos.hist);
  // The thread is built directly, with no search prepared, so setPosition alone has to have set up
  // the history and the lookup that are checked here.
  SearchThread thread(0, search, nullptr);
  EXPECT_EQ(thread.history.historyId, search.rootHistory.historyId);
  EXPECT_TRUE(search.rootKoHashLookup->describesStartOf(thread.history));
  EXPECT_EQ(thread.pla, P_BLACK);
}

TEST_F(SearchTest, PreparationErrors) {
  std::unique_ptr<NNEvaluator> nnEval = makeRandomEvaluator(logger, EvalOptions(9));
  Search search(SearchParams(), nnEval.get(), "errors");
  // An 11 by 11 board does not fit the evaluator's position length of 9. setPosition accepts it,
  // and the mismatch is reported only when a search is prepared.
  Board board(11, 11);
  search.setPosition(P_BLACK, board, BoardHistory(board, P_BLACK, Rules(), 0));
  try {
    search.prepareSearch(&logger);
    // Reached only if nothing was thrown; FAIL then leaves the test at once.
    FAIL();
  } catch(const StringError& e) {
    EXPECT_STREQ(e.what(),
                 "Search got from NNEval posLen = 9 but was asked to search board with larger x or y size");
  }
  // This board fits the evaluator, so preparation gets past the size check and reaches the one on
  // the options.
  Board small(9, 9);
  search.setPosition(P_BLACK, small, BoardHistory(small, P_BLACK, Rules(), 0));
  search.setRootPassLegal(false);
  search.searchParams.rootPruneUselessMoves = true;
  try {
    search.prepareSearch(&logger);
    FAIL();
  } catch(const StringError& e) {
    EXPECT_STREQ(
        e.what(),
        "Both rootPassLegal=false and searchParams.rootPruneUselessMoves=true are specified, this could "
        "leave the bot without legal moves!");
  }
  // Both refusals have to come before a root is made, so a failed preparation leaves no partial
  // tree behind.
  EXPECT_EQ(search.rootNode, nullptr);
}

}  // namespace
