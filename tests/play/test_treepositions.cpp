/*
 * Runs one real search on a small board and checks which nodes of its tree are recorded as side
 * positions, and with what data. Each recorded position is traced back through the tree by the
 * moves it adds to the root's history, so its visits can be compared with the required minimum.
 */
#include <gtest/gtest.h>

#include <map>

#include "play/treepositions.h"
#include "search/search.h"
#include "tests/search/searchtesthelpers.h"

namespace {

// Visits of the node reached from the root by the moves, or -1.
int64_t visitsAlong(SearchNode* node, const std::vector<Move>& moves, size_t from) {
  // Moves before the given index belong to the game before the root and are skipped.
  for(size_t i = from; i < moves.size(); i++) {
    node = SearchTestHelpers::childOf(node, moves[i].loc);
    if(node == nullptr) return -1;
  }
  return node->stats.visits;
}

TEST(TreePositionsTest, WellVisitedNodesBecomeWeightedSidePositions) {
  SearchTestHelpers::initTables();
  Logger logger;
  logger.setLogToStdout(false);
  std::unique_ptr<NNEvaluator> nnEval = SearchTestHelpers::makeRandomEvaluator(logger);
  SearchParams params;
  params.maxVisits = 400;
  // One thread and a fixed seed string keep the tree from depending on thread timing.
  params.numSearchThreads = 1;
  Search bot(params, nnEval.get(), "tree");
  SearchTestHelpers::Position pos =
      SearchTestHelpers::parsePosition(5, 5, ".....\n.x...\n..o..\n.....\n.....\n", P_BLACK);
  bot.setPosition(pos.pla, pos.board, pos.hist);
  Loc chosen = bot.searchAndChooseMove(pos.pla, &logger, nullptr);

  for(int minVisits : {1, 20}) {
    FinishedGameData gameData;
    std::vector<Loc> locs;
    std::vector<double> values;
    Play::recordTreePositions(&gameData, pos.board, pos.hist, pos.pla, &bot, minVisits, 0.4f, 2, locs, values,
                              chosen, Board::NULL_LOC);
    // Stops here if nothing was recorded, since the loop below would then check nothing.
    ASSERT_FALSE(gameData.sidePositions.empty());
    const size_t rootMoves = pos.hist.moveHistory.size();
    std::map<size_t, int> byDepth;
    for(const SidePosition* sp : gameData.sidePositions) {
      const size_t depth = sp->hist.moveHistory.size() - rootMoves;
      byDepth[depth]++;
      EXPECT_GE(depth, 1u);
      EXPECT_LE(depth, 5u);
      EXPECT_NE(sp->hist.moveHistory[rootMoves].loc, chosen) << "the excluded move";
      // A missing node gives -1, which is below both minimums and fails too.
      EXPECT_GE(visitsAlong(bot.rootNode, sp->hist.moveHistory, rootMoves), minVisits);
      EXPECT_EQ(sp->targetWeight, 0.4f);
      EXPECT_EQ(sp->numNetChangesWhenRecorded, 2);
      EXPECT_EQ(sp->unreducedNumVisits, bot.numRootVisits());
      EXPECT_FALSE(sp->policyTarget.empty());
      // Black is to move at the root, so White moves at odd depths.
      EXPECT_EQ(sp->pla, depth % 2 == 1 ? P_WHITE : P_BLACK);
      EXPECT_FALSE(sp->whiteValueTargets.hasMctsUtility);
    }
    // Several children of the root, then one line of best children below the best of them.
    EXPECT_GT(byDepth[1], 1) << minVisits;
    for(size_t d = 2; d <= 5; d++)
      EXPECT_LE(byDepth[d], byDepth[1]) << d;
    if(minVisits == 20) {
      EXPECT_LT(gameData.sidePositions.size(), 40u);
    }
  }
}

}  // namespace
