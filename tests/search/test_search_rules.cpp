// Small positions where the search, even with random network outputs, must keep to the rules.
#include <gtest/gtest.h>

#include <memory>

#include "tests/search/searchtesthelpers.h"

using namespace SearchTestHelpers;

namespace {

class SearchRulesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { initTables(); }
  Logger logger;
};

// Replays every edge of the tree on its own board and history and checks that the move was legal there.
// Positions live on the heap: they are large and the tree may be deep.
struct ReplayPosition {
  Board board;
  BoardHistory hist;
};

void expectSubtreeLegal(SearchNode* node, const ReplayPosition& pos, Player pla) {
  if(pos.hist.isGameFinished) return;
  for(int i = 0; i < node->numChildren; i++) {
    SearchNode* child = node->children[i];
    Loc loc = child->prevMoveLoc;
    ASSERT_TRUE(pos.hist.isLegal(pos.board, loc, pla)) << Board::locToString(loc, pos.board) << "\n"
                                                       << pos.board;
    EXPECT_EQ(child->nextPla, getOpp(pla));
    auto next = std::make_unique<ReplayPosition>(pos);
    next->hist.applyMove(next->board, loc, pla, nullptr);
    expectSubtreeLegal(child, *next, getOpp(pla));
  }
}

void expectTreeLegal(const Search& search) {
  auto root = std::make_unique<ReplayPosition>(ReplayPosition{search.rootBoard, search.rootHistory});
  expectSubtreeLegal(search.rootNode, *root, search.rootPla);
}

// Black has just taken the ko at B4; White may not take back at once, and Black may not fill a suicide point.
TEST_F(SearchRulesTest, NeverPlaysAnIllegalMove) {
  Rules rules(Rules::POSITIONAL, Rules::AREA, false, 7.5f);
  Position pos = parsePosition(5, 5, R"%%(
.xo..
xo.o.
.xo..
oo...
.o...
)%%",
                               P_BLACK, rules);
  playMove(pos, "C4");  // captures B4
  ASSERT_EQ(pos.board.ko_loc, Board::parseLoc("B4", pos.board));
  for(int numThreads : {1, 4}) {
    for(const char* seed : {"legal a", "legal b", "legal c"}) {
      std::unique_ptr<NNEvaluator> nnEval = makeRandomEvaluator(logger, EvalOptions(9, seed));
      SearchParams params;
      params.maxVisits = 600;
      params.numSearchThreads = numThreads;
      params.chosenMoveTemperature = 1.0;
      Search search(params, nnEval.get(), seed);
      search.setPosition(pos.pla, pos.board, pos.hist);
      search.searchToLimits(pos.pla, &logger, nullptr);
      EXPECT_EQ(childOf(search.rootNode, Board::parseLoc("B4", pos.board)), nullptr);
      expectTreeLegal(search);
      for(int i = 0; i < 200; i++) {
        Loc move = search.chooseMoveLoc();
        ASSERT_TRUE(pos.hist.isLegal(pos.board, move, pos.pla)) << Board::locToString(move, pos.board);
      }
    }
  }
}

// Three kos: after Black's fifth move White may not play F3, which would repeat the position.
const char* TRIPLE_KO = R"%%(
ooooooo
oxo.o.o
x.xoxox
xxxxxxx
ooooooo
.......
)%%";

Position tripleKoAfter(int numMoves) {
  Position pos = parsePosition(7, 6, TRIPLE_KO, P_BLACK, Rules(Rules::POSITIONAL, Rules::AREA, false, 0.5f));
  const int moves[][2] = {{3, 1}, {1, 2}, {5, 1}, {3, 2}, {1, 1}};
  for(int i = 0; i < numMoves; i++) {
    pos.hist.applyMove(pos.board, Board::locOf(moves[i][0], moves[i][1], 7), pos.pla, nullptr);
    pos.pla = getOpp(pos.pla);
  }
  return pos;
}

TEST_F(SearchRulesTest, SuperkoBansHoldAtTheRoot) {
  Position pos = tripleKoAfter(5);
  Loc banned = Board::locOf(5, 2, 7);
  ASSERT_EQ(pos.pla, P_WHITE);
  ASSERT_TRUE(pos.board.isLegal(banned, P_WHITE, false));
  ASSERT_FALSE(pos.hist.isLegal(pos.board, banned, P_WHITE));
  std::unique_ptr<NNEvaluator> nnEval = makeRandomEvaluator(logger, EvalOptions(7));
  SearchParams params;
  params.maxVisits = 800;
  params.numSearchThreads = 2;
  params.chosenMoveTemperature = 1.0;
  Search search(params, nnEval.get(), "superko root");
  search.setPosition(pos.pla, pos.board, pos.hist);
  search.searchToLimits(pos.pla, &logger, nullptr);
  EXPECT_EQ(childOf(search.rootNode, banned), nullptr);
  expectTreeLegal(search);
  for(int i = 0; i < 300; i++)
    ASSERT_NE(search.chooseMoveLoc(), banned);
  // After a single playout the move comes straight from the policy, which marks the ban too.
  search.clearSearch();
  search.searchParams.maxPlayouts = 1;
  search.searchToLimits(pos.pla, &logger, nullptr);
  for(int i = 0; i < 300; i++)
    ASSERT_NE(search.chooseMoveLoc(), banned);
}

// One move earlier the ban arises two plies below the root, and only the game before the root shows it.
TEST_F(SearchRulesTest, SuperkoBansHoldBelowTheRoot) {
  Position pos = tripleKoAfter(4);
  Loc blackMove = Board::locOf(1, 1, 7);
  Loc banned = Board::locOf(5, 2, 7);
  std::unique_ptr<NNEvaluator> nnEval = makeRandomEvaluator(logger, EvalOptions(7));
  SearchParams params;
  params.maxVisits = 3000;
  params.numSearchThreads = 3;
  params.rootDesiredPerChildVisitsCoeff = 50;  // visit every root move
  Search search(params, nnEval.get(), "superko below");
  search.setPosition(pos.pla, pos.board, pos.hist);
  search.searchToLimits(pos.pla, &logger, nullptr);
  SearchNode* child = childOf(search.rootNode, blackMove);
  ASSERT_NE(child, nullptr);
  EXPECT_GT(child->numChildren, 3);
  EXPECT_EQ(childOf(child, banned), nullptr);
  expectTreeLegal(search);
}

// White leads on the board by 2.5 with komi 7.5 and Black has just passed. Under area scoring White's pass
// ends the game with a known result; under territory scoring it only starts the encore.
const char* SPLIT_5X5 = R"%%(
..xo.
..xo.
..xo.
..xo.
..xo.
)%%";

TEST_F(SearchRulesTest, PassEndsTheGameUnderAreaScoring) {
  for(float komi : {7.5f, 0.5f}) {
    Position pos = parsePosition(5, 5, SPLIT_5X5, P_BLACK, Rules(Rules::POSITIONAL, Rules::AREA, true, komi));
    playMove(pos, "pass");
    std::unique_ptr<NNEvaluator> nnEval = makeRandomEvaluator(logger, EvalOptions(5));
    SearchParams params;
    params.maxVisits = 500;
    Search search(params, nnEval.get(), "pass ends");
    search.setPosition(pos.pla, pos.board, pos.hist);
    Loc move = search.searchAndChooseMove(pos.pla, &logger, nullptr);
    SearchNode* pass = childOf(search.rootNode, Board::PASS_LOC);
    ASSERT_NE(pass, nullptr);
    EXPECT_EQ(pass->nnOutput, nullptr);  // a finished game is never evaluated
    NodeStats s = pass->stats;
    bool whiteWins = komi > 5;
    EXPECT_DOUBLE_EQ(s.winValueSum / s.weightSum, whiteWins ? 1.0 : 0.0);
    EXPECT_DOUBLE_EQ(s.scoreMeanSum / s.weightSum, whiteWins ? 2.5 : -4.5);
    EXPECT_NEAR(s.weightSqSum, 0.001 * s.visits, 1e-9);
    if(whiteWins) {
      EXPECT_EQ(move, Board::PASS_LOC);
    } else {
      EXPECT_NE(move, Board::PASS_LOC);
    }
  }
}

TEST_F(SearchRulesTest, PassStartsTheEncoreUnderTerritoryScoring) {
  Position pos = parsePosition(5, 5, SPLIT_5X5, P_BLACK, Rules::makeSimpleTerritory());
  playMove(pos, "pass");
  std::unique_ptr<NNEvaluator> nnEval = makeRandomEvaluator(logger, EvalOptions(5));
  SearchParams params;
  params.maxVisits = 300;
  Search search(params, nnEval.get(), "pass encore");
  search.setPosition(pos.pla, pos.board, pos.hist);
  search.searchToLimits(pos.pla, &logger, nullptr);
  SearchNode* pass = childOf(search.rootNode, Board::PASS_LOC);
  ASSERT_NE(pass, nullptr);
  EXPECT_NE(pass->nnOutput, nullptr);
  expectTreeLegal(search);
}

// With the opponent's last four moves passes, moves inside pass-alive areas are barred at the root.
TEST_F(SearchRulesTest, UselessMovesArePrunedAtTheRoot) {
  Position pos = parsePosition(7, 7, R"%%(
..xx...
xx.xxxx
x.xx.xx
.xxoooo
xxxo..x
ooooooo
o..oo.x
)%%",
                               P_BLACK);
  for(const char* move : {"B5", "pass", "C6", "pass", "G7", "pass", "F3", "pass"})
    playMove(pos, move);
  std::unique_ptr<NNEvaluator> nnEval = makeRandomEvaluator(logger, EvalOptions(7));
  SearchParams params;
  params.maxVisits = 300;
  params.rootPruneUselessMoves = true;
  Search search(params, nnEval.get(), "prune");
  search.setPosition(pos.pla, pos.board, pos.hist);
  search.searchToLimits(pos.pla, &logger, nullptr);
  for(int i = 0; i < search.rootNode->numChildren; i++) {
    Loc loc = search.rootNode->children[i]->prevMoveLoc;
    if(loc == Board::PASS_LOC) continue;
    EXPECT_EQ(search.rootSafeArea[loc], C_EMPTY) << Board::locToString(loc, pos.board);
  }
  // Without the pruning the same search visits moves in the pass-alive area.
  search.searchParams.rootPruneUselessMoves = false;
  search.clearSearch();
  search.searchToLimits(pos.pla, &logger, nullptr);
  bool anyInSafeArea = false;
  for(int i = 0; i < search.rootNode->numChildren; i++) {
    Loc loc = search.rootNode->children[i]->prevMoveLoc;
    if(loc != Board::PASS_LOC && search.rootSafeArea[loc] != C_EMPTY) anyInSafeArea = true;
  }
  EXPECT_TRUE(anyInSafeArea);
}

}  // namespace
