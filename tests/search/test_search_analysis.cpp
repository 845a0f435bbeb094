// Play selection values, confidence bounds, value weights, analysis records and tree printing, on trees
// built by hand and on searched trees.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <sstream>
#include <thread>

#include "core/global.h"
#include "neuralnet/nnpos.h"
#include "search/treelock.h"
#include "tests/search/searchtesthelpers.h"

using namespace SearchTestHelpers;

namespace {

class SearchAnalysisTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { initTables(); }
  Logger logger;
};

// A root with a uniform policy over the legal moves of an empty 9 by 9 board and children of given visits,
// each child's utility u for every sample.
struct HandTree {
  // Declared before the search, so it is destroyed after it: the search keeps a raw pointer to
  // this evaluator.
  std::unique_ptr<NNEvaluator> nnEval;
  std::unique_ptr<Search> search;

  // No playout is run. prepareSearch makes the root, and the constructor then writes the outputs
  // and statistics that a search would have gathered, so the expected values in the tests can be
  // worked out by hand. Utilities are from White's side: a positive one is bad for Black, who
  // moves at the root.
  HandTree(Logger& logger, const SearchParams& params,
           const std::vector<std::pair<const char*, int64_t>>& kids, double utility = 0.0) {
    nnEval = makeRandomEvaluator(logger, EvalOptions(9));
    search = std::make_unique<Search>(params, nnEval.get(), "hand tree");
    Board board(9, 9);
    search->setPosition(P_BLACK, board, BoardHistory(board, P_BLACK, Rules::makeTrompTaylor(), 0));
    search->prepareSearch(nullptr);
    // Needed only because the SearchNode constructor takes a thread; it never plays a move.
    SearchThread thread(0, *search, nullptr);
    SearchNode* root = search->rootNode;
    auto output = std::make_shared<NNOutput>();
    // A negative probability marks a move as illegal, which puctValue answers with -1e50. Starting
    // every entry there leaves only the moves set below as candidates.
    for(int i = 0; i < NNPos::MAX_NN_POLICY_SIZE; i++)
      output->policyProbs[i] = -1.0f;
    // The 81 points and the pass make 82 moves of 1/82 each, so the policy sums to 1. Index 81
    // stands for the pass, whose slot comes from locToPos; the other indices can be used directly
    // because posLen equals the board size.
    for(int pos = 0; pos <= 81; pos++)
      output->policyProbs[pos == 81 ? NNPos::locToPos(Board::PASS_LOC, 9, 9) : pos] = 1.0f / 82;
    output->whiteWinProb = 0.5f;
    output->whiteLossProb = 0.5f;
    output->whiteNoResultProb = 0.0f;
    output->whiteScoreMean = 0.0f;
    output->whiteScoreMeanSq = 0.0f;
    output->posLen = 9;
    // The root and all children share this one output object. A test that wants to change the
    // root's policy has to copy it first, or the children change too.
    root->nnOutput = output;
    int64_t total = 0;
    for(const auto& kid : kids) {
      // Black moves at the root, so White is to move in each child.
      thread.pla = P_WHITE;
      SearchNode* child = new SearchNode(*search, thread, Board::parseLoc(kid.first, board));
      child->nnOutput = output;
      child->stats.visits = kid.second;
      // Every visit counts as one sample of weight 1, so both weight sums equal the visits and the
      // effective sample size does too: 30 visits give 30 * 30 / 30 = 30.
      child->stats.weightSum = static_cast<double>(kid.second);
      child->stats.weightSqSum = static_cast<double>(kid.second);
      child->stats.winValueSum = 0.5 * kid.second;
      // With n identical samples of utility u the sums are n * u and n * u * u, so the samples
      // have no variance.
      child->stats.utilitySum = utility * kid.second;
      child->stats.utilitySqSum = utility * utility * kid.second;
      // Capacity has to be secured before the write, as the children sit in an array that grows on
      // demand.
      root->ensureCapacityFor(root->numChildren);
      root->children[root->numChildren++] = child;
      total += kid.second;
    }
    // The root has one visit of its own besides those of its children, as in a searched tree:
    // children of 100, 30 and 1 visits give 132.
    root->stats.visits = total + 1;
    root->stats.weightSum = static_cast<double>(total + 1);
    root->stats.weightSqSum = static_cast<double>(total + 1);
    root->stats.winValueSum = 0.5 * (total + 1);
  }
  // The values come back in the order in which the children were given. The check is an EXPECT
  // because the ASSERT macros return without a value and so cannot be used in a function that
  // returns one.
  std::vector<double> playSelectionValues() {
    std::vector<Loc> locs;
    std::vector<double> values, lcb, radius;
    EXPECT_TRUE(search->playSelectionValues(*search->rootNode, locs, values, 0.0, false, false, lcb, radius));
    return values;
  }
};

TEST_F(SearchAnalysisTest, PlaySelectionValuesPruneAndSubtract) {
  SearchParams params;
  {
    HandTree tree(logger, params, {{"E5", 100}, {"D4", 30}, {"C3", 1}});
    EXPECT_EQ(tree.playSelectionValues(), (std::vector<double>{100, 30, 1}));
  }
  params.chosenMoveSubtract = 5;
  {
    // The amount subtracted is not the full 5: it is capped at a 64th of the largest value, 100 /
    // 64 = 1.5625. C3 would fall to 1 - 1.5625, below zero, and is set to 0.
    HandTree tree(logger, params, {{"E5", 100}, {"D4", 30}, {"C3", 1}});
    std::vector<double> values = tree.playSelectionValues();
    EXPECT_DOUBLE_EQ(values[0], 100 - 1.5625);
    EXPECT_DOUBLE_EQ(values[1], 30 - 1.5625);
    EXPECT_EQ(values[2], 0.0);
  }
  params.chosenMoveSubtract = 0;
  params.chosenMovePrune = 40;
  {
    // Here a 64th of the largest value is 6400 / 64 = 100, above 40, so the cap does not apply and
    // the threshold is the full 40. A value of 39 is dropped, while one of exactly 40 stays.
    HandTree tree(logger, params, {{"E5", 6400}, {"D4", 39}, {"C3", 40}});
    EXPECT_EQ(tree.playSelectionValues(), (std::vector<double>{6400, 0, 40}));
  }
}

// Scaling, and the choice at temperature 0: the most valuable move, the first of equal ones.
TEST_F(SearchAnalysisTest, ChoosesTheMostValuableMoveAtTemperatureZero) {
  SearchParams params;
  HandTree tree(logger, params, {{"E5", 30}, {"D4", 50}, {"C3", 50}});
  std::vector<Loc> locs;
  std::vector<double> values;
  // The largest value, 50, is brought to 1000, a factor of 20, so 30 becomes 600.
  ASSERT_TRUE(tree.search->computePlayWeights(locs, values, 1000.0));
  EXPECT_EQ(values, (std::vector<double>{600, 1000, 1000}));
  // D4 and C3 tie, and D4 comes first among the children. If the tie were broken at random, twenty
  // repeats would almost surely choose C3 at least once.
  for(int i = 0; i < 20; i++)
    EXPECT_EQ(tree.search->chooseMoveLoc(), Board::parseLoc("D4", tree.search->rootBoard));
}

TEST_F(SearchAnalysisTest, ForcedVisitsAreTakenBackAtMoveChoice) {
  SearchParams params;
  params.rootDesiredPerChildVisitsCoeff = 1;
  // The minor children are bad for Black, so PUCT wanted none of their visits: up to
  // ceil(sqrt(9022 / 82)) = 11 of them are taken back.
  HandTree tree(logger, params, {{"E5", 9000}, {"D4", 20}, {"C3", 2}});
  // Child 0, E5, keeps utility 0. The other two get 0.5 per sample in White's favour, and 0.25 is
  // its square, so the sums still describe identical samples.
  for(int i = 1; i <= 2; i++) {
    SearchNode* child = tree.search->rootNode->children[i];
    child->stats.utilitySum = 0.5 * child->stats.weightSum;
    child->stats.utilitySqSum = 0.25 * child->stats.weightSum;
  }
  // C3 keeps both: with one visit fewer its exploration term would outweigh its bad utility.
  EXPECT_EQ(tree.playSelectionValues(), (std::vector<double>{9000, 9, 2}));
  // With equal utilities exploration still favours them, and nothing is taken back.
  HandTree equal(logger, params, {{"E5", 9000}, {"D4", 20}, {"C3", 2}});
  EXPECT_EQ(equal.playSelectionValues(), (std::vector<double>{9000, 20, 2}));
}

TEST_F(SearchAnalysisTest, LowerConfidenceBoundsNeedThreeSamples) {
  SearchParams params;
  // Two samples are one short of the three needed, while 300 are plenty, so the two children cover
  // both cases.
  HandTree tree(logger, params, {{"E5", 2}, {"D4", 300}});
  double lcb, radius;
  SearchNode* root = tree.search->rootNode;
  tree.search->lcbAndRadius(*root, *root->children[0], lcb, radius);
  double maxUtility = params.winLossUtilityFactor + params.staticScoreUtilityFactor;
  // With too few samples the radius is as wide as the utility range allows. The child's mean
  // utility is 0, so the bound is 0 - 2 * maxUtility.
  EXPECT_DOUBLE_EQ(lcb, -2 * maxUtility);
  EXPECT_DOUBLE_EQ(radius, 2 * maxUtility);
  tree.search->lcbAndRadius(*root, *root->children[1], lcb, radius);
  // All 300 samples are equal, so their own spread is zero. The radius must still come out above
  // zero, or the bound would claim certainty.
  EXPECT_GT(radius, 0);
  EXPECT_LT(radius, 0.1);
}

TEST_F(SearchAnalysisTest, ValueWeightsAndDistributionTable) {
  SearchParams params;
  // The weights depend only on the arrays passed in; the tree without children just supplies a
  // Search to call.
  HandTree tree(logger, params, {});
  const Search& search = *tree.search;
  std::vector<double> out;
  double u1[] = {0.3};
  int64_t v1[] = {10};
  search.valueWeights(1, u1, v1, out);
  // A lone child takes the whole weight, whatever its utility.
  EXPECT_EQ(out, std::vector<double>{1.0});
  // The better of two equally visited children has to weigh more. The third has no visits and has
  // to get exactly 0, leaving the first two to share the total of 1.
  double u3[] = {0.5, 0.0, -0.5};
  int64_t v3[] = {100, 100, 0};
  search.valueWeights(3, u3, v3, out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_GT(out[0], out[1]);
  EXPECT_EQ(out[2], 0.0);
  EXPECT_NEAR(out[0] + out[1], 1.0, 1e-12);
  const SampledFunctionTable& table = *search.valueWeightDistribution;
  // The table covers -50 to 50. Arguments beyond its ends take the value at the end, as -60 does,
  // and the symmetry of the distribution puts 0.5 at 0.
  EXPECT_EQ(table.getCdf(-50), 0.0);
  EXPECT_EQ(table.getCdf(-60), 0.0);
  EXPECT_EQ(table.getCdf(50), 1.0);
  EXPECT_NEAR(table.getCdf(0), 0.5, 1e-12);
}

TEST_F(SearchAnalysisTest, PuctAndFirstPlayUrgency) {
  SearchParams params;
  params.rootDesiredPerChildVisitsCoeff = 2;
  HandTree tree(logger, params, {{"E5", 4}});
  const Search& search = *tree.search;
  EXPECT_EQ(search.puctValue(-1.0, 100, 0, 0.5, P_WHITE), -1e50);
  // A small 0.01 is added under the root, so 99.99 gives sqrt(100) = 10, and the divisor is one
  // visit plus 1. The exploration term is 0.25 * 10 / 2 = 1.25, which gives 1.35 for White and,
  // with the utility's sign turned, 1.15 for Black.
  EXPECT_DOUBLE_EQ(search.puctValue(0.25, 99.99, 1, 0.1, P_WHITE), 0.1 + 0.25 * 10 / 2);
  EXPECT_DOUBLE_EQ(search.puctValue(0.25, 99.99, 1, 0.1, P_BLACK), -0.1 + 0.25 * 10 / 2);
  // Forced at the root while fewer than sqrt(100 * 0.1 * 2) visits, virtual losses included.
  SearchNode* root = search.rootNode;
  SearchNode* child = root->children[0];
  // The copy keeps the policy change away from the child, which still points to the shared output.
  root->nnOutput = std::make_shared<NNOutput>(*root->nnOutput);
  root->nnOutput->policyProbs[search.posOf(child->prevMoveLoc)] = 0.1f;
  // The threshold is sqrt(20), about 4.47: the child's 4 visits fall short of it, so it is forced
  // with a score of 1e20, while the 5 visits set next are past it.
  EXPECT_EQ(search.explorationScore(*root, *child, 100, 0.0, true), 1e20);
  child->stats.visits = 5;
  EXPECT_LT(search.explorationScore(*root, *child, 100, 0.0, true), 1e20);
  EXPECT_LT(search.explorationScore(*root, *child, 100, 0.0, false), 1e20);
  // A child being evaluated elsewhere counts at first-play urgency, moved towards a loss.
  child->stats.visits = 0;
  child->virtualLosses = 3;
  double withLosses = search.explorationScore(*root, *child, 100, 0.0, false);
  child->virtualLosses = 0;
  double without = search.explorationScore(*root, *child, 100, 0.0, false);
  EXPECT_LT(withLosses, without);
  double parentUtility;
  // The 0.25 is the policy mass already visited, and the reduction grows with its square root,
  // 0.5. Utilities are White's, so a reduction raises the value for Black and lowers it for White.
  // The root and the inner nodes each have their own maximum, chosen by the bool. parentUtility is
  // filled in by the call.
  double fpu = search.firstPlayUrgencyValue(*root, P_BLACK, true, 0.25, parentUtility);
  EXPECT_DOUBLE_EQ(fpu, parentUtility + params.rootFpuReductionMax * 0.5);
  fpu = search.firstPlayUrgencyValue(*root, P_WHITE, false, 0.25, parentUtility);
  EXPECT_DOUBLE_EQ(fpu, parentUtility - params.fpuReductionMax * 0.5);
}

TEST_F(SearchAnalysisTest, AnalysisFillsUpWithUnvisitedMoves) {
  SearchParams params;
  HandTree tree(logger, params, {{"E5", 30}, {"D4", 20}, {"C3", 10}});
  std::vector<MoveAnalysis> buf;
  // Ten records are asked for and only three moves have children, so seven are made from the
  // policy alone and follow the visited ones.
  tree.search->collectAnalysis(buf, 10, true, 5);
  ASSERT_EQ(buf.size(), 10u);
  double parentUtility;
  // Recomputed independently of the records: the three visited children have a policy of 1/82
  // each, so the visited mass is 3/82.
  double fpu =
      tree.search->firstPlayUrgencyValue(*tree.search->rootNode, P_BLACK, true, 3.0 / 82, parentUtility);
  for(size_t i = 0; i < buf.size(); i++) {
    EXPECT_EQ(buf[i].order, static_cast<int>(i));
    if(i < 3) {
      EXPECT_GT(buf[i].numVisits, 0);
      EXPECT_GT(buf[i].ess, 0);
      EXPECT_NE(buf[i].node, nullptr);
    } else {
      EXPECT_EQ(buf[i].numVisits, 0);
      EXPECT_NEAR(buf[i].utility, fpu, 1e-6);
      EXPECT_EQ(buf[i].ess, 0.0);
      EXPECT_EQ(buf[i].node, nullptr);
      // Nothing has been searched below an unvisited move, so its variation is that move alone.
      EXPECT_EQ(buf[i].pv, std::vector<Loc>{buf[i].move});
    }
  }
  EXPECT_EQ(buf[0].move, Board::parseLoc("E5", tree.search->rootBoard));
  // Only the visited children carry weight, so these three shares make up the whole.
  double weightSum = buf[0].weightFactor + buf[1].weightFactor + buf[2].weightFactor;
  EXPECT_NEAR(weightSum, 1.0, 1e-12);
}

// A search thread may replace the root's output while analysis reads the root (a refresh with ownership,
// noise, a regenerated output). Without the parent average, first-play urgency comes from the output, and it
// must be the output whose policy the records show.
TEST_F(SearchAnalysisTest, AnalysisReadsOneRootOutputWhileASearchReplacesIt) {
  SearchParams params;
  params.fpuUseParentAverage = false;
  HandTree tree(logger, params, {{"E5", 30}, {"D4", 20}, {"C3", 10}});
  Search& search = *tree.search;
  SearchNode* root = search.rootNode;
  // F6 has no child, so its utility can only come from first-play urgency. Its policy of 0.5 or
  // 0.25 is far above the 1/82 of the rest, which makes it the first unvisited move and hence the
  // fourth of the four records requested.
  const Loc probe = Board::parseLoc("F6", search.rootBoard);
  // Each output pairs its own win probability with its own probe policy, so a record tells which
  // output its policy came from, and its utility shows whether that came from the same one.
  auto outputWith = [&](float whiteWinProb, float probePolicy) {
    std::shared_ptr<NNOutput> o = std::make_shared<NNOutput>(*root->nnOutput);
    o->whiteWinProb = whiteWinProb;
    o->whiteLossProb = 1.0f - whiteWinProb;
    o->policyProbs[search.posOf(probe)] = probePolicy;
    return o;
  };
  // Both are made before the root's output is first replaced, since outputWith copies whatever the
  // root holds at that moment.
  const std::shared_ptr<NNOutput> outputs[2] = {outputWith(0.9f, 0.5f), outputWith(0.1f, 0.25f)};
  auto probeRecord = [&]() {
    std::vector<MoveAnalysis> buf;
    search.collectAnalysis(buf, 4, false, 2);
    for(const MoveAnalysis& r : buf)
      if(r.move == probe) return r;
    // This records a failure without leaving the lambda, so a record still has to be returned.
    ADD_FAILURE() << "no record of the unvisited move of highest policy";
    return MoveAnalysis();
  };
  // Reference utilities for each output, taken while nothing else touches the root.
  double fpu[2];
  for(int k = 0; k < 2; k++) {
    root->nnOutput = outputs[k];
    fpu[k] = probeRecord().utility;
  }
  // If the two utilities were close, a mixed record would look like a consistent one and the test
  // would prove nothing. The check stands before the thread starts because a failing ASSERT
  // returns at once, and destroying a thread that was not joined ends the program.
  ASSERT_GT(std::abs(fpu[0] - fpu[1]), 0.5);

  std::atomic<bool> done(false);
  std::thread searchThread([&]() {
    for(int i = 0; !done.load(); i++) {
      // The writer takes the root's own mutex from the pool, as the pointer must not be assigned
      // while analysis copies it. The lock is released after each swap, so the reader gets its
      // turn.
      TreeLock lock(search.mutexPool->getMutex(root->lockIdx));
      root->nnOutput = outputs[i % 2];
    }
  });
  int numMixed = 0;
  for(int i = 0; i < 20000; i++) {
    MoveAnalysis r = probeRecord();
    // The comparison is exact because 0.5 and 0.25 are both representable as float. A record with
    // policy 0.5 has to carry fpu[0], any other fpu[1].
    int k = r.policyPrior == 0.5 ? 0 : 1;
    if(std::abs(r.utility - fpu[k]) > 1e-9) numMixed++;
  }
  // Has to come before the join, since the writer loops until it sees the flag.
  done.store(true);
  searchThread.join();
  EXPECT_EQ(numMixed, 0);
}

TEST_F(SearchAnalysisTest, TreePrintingLayout) {
  std::unique_ptr<NNEvaluator> nnEval = makeRandomEvaluator(logger, EvalOptions(9));
  SearchParams params;
  params.maxVisits = 200;
  Search search(params, nnEval.get(), "print");
  Board board(9, 9);
  BoardHistory hist(board, P_BLACK, Rules::makeTrompTaylor(), 0);
  search.setPosition(P_BLACK, board, hist);
  // Before any search: only the root line, without values.
  search.prepareSearch(nullptr);
  std::ostringstream empty;
  search.printTree(empty, search.rootNode, TreePrintOptions());
  EXPECT_EQ(empty.str(), ": N       0  --  \n");

  search.searchToLimits(P_BLACK, &logger, nullptr);
  std::vector<std::string> lines = Global::split(treeText(search), '\n');
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind(": T ", 0), 0u);
  // These fields compare a move with its siblings or depend on its parent, so the root line has
  // none of them.
  EXPECT_EQ(lines[0].find("LCB"), std::string::npos);
  EXPECT_EQ(lines[0].find(" P "), std::string::npos);
  EXPECT_EQ(lines[0].find("PSV"), std::string::npos);
  EXPECT_NE(lines[0].find("N     200  --  "), std::string::npos);
  EXPECT_EQ(lines[1], "---Black(v)---");
  for(size_t i = 2; i < lines.size(); i++) {
    for(const char* field : {" T ", " LCB ", " P ", " WF ", " PSV ", " N "})
      EXPECT_NE(lines[i].find(field), std::string::npos) << lines[i];
  }
  // The root line, the marker and one line per child; the split must give no empty entry for the
  // final newline.
  EXPECT_EQ(lines.size(), 2u + search.rootNode->numChildren);

  std::ostringstream depth0;
  search.printTree(depth0, search.rootNode, TreePrintOptions().maxDepth(0));
  EXPECT_EQ(Global::split(depth0.str(), '\n').size(), 1u);

  // A branch of two moves: one line per level, then the marker of the player to move below the branch.
  SearchNode* first = search.rootNode->children[0];
  // The second move has to have children of its own, or there would be nothing to list below the
  // branch.
  SearchNode* second = nullptr;
  for(int i = 0; i < first->numChildren && second == nullptr; i++)
    if(first->children[i]->numChildren > 0) second = first->children[i];
  ASSERT_NE(second, nullptr);
  std::string branchText =
      Board::locToString(first->prevMoveLoc, board) + " " +
      (second->prevMoveLoc == Board::PASS_LOC ? std::string("pass")
                                              : Board::locToString(second->prevMoveLoc, board));
  std::ostringstream branched;
  search.printTree(branched, search.rootNode, TreePrintOptions().withBranch(board, branchText));
  std::vector<std::string> branchLines = Global::split(branched.str(), '\n');
  ASSERT_GE(branchLines.size(), 4u);
  EXPECT_EQ(branchLines[3], "---Black(v)---");
  EXPECT_EQ(branchLines.size(), 4u + second->numChildren);

  // A pass is written "pss" in the prefix and "pass" in a principal variation.
  search.clearSearch();
  TreePrintOptions options;
  Position pos = parsePosition(5, 5, "..xo.\n..xo.\n..xo.\n..xo.\n..xo.\n", P_BLACK);
  playMove(pos, "pass");
  // This board is 5 by 5, so it gets an evaluator of that size instead of the one used above.
  std::unique_ptr<NNEvaluator> nnEval5 = makeRandomEvaluator(logger, EvalOptions(5));
  Search passSearch(params, nnEval5.get(), "print pass");
  passSearch.setPosition(pos.pla, pos.board, pos.hist);
  passSearch.searchToLimits(pos.pla, &logger, nullptr);
  std::string passTree = treeText(passSearch);
  // Black has just passed, so White is to move, and White's own pass has to appear as a child of
  // the root.
  EXPECT_NE(passTree.find("\npss : "), std::string::npos) << passTree;
  EXPECT_NE(passTree.find("--  pass"), std::string::npos) << passTree;
}

}  // namespace
