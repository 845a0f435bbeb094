// Faults the search must not have: overflowing scratch, missing ownership maps, failing threads, illegal
// moves after re-evaluation, a tree mutex taken twice, and changing a result the cache shares.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <sstream>

#include "core/errors.h"
#include "neuralnet/nnpos.h"
#include "search/asyncbot.h"
#include "search/treelock.h"
#include "tests/search/searchtesthelpers.h"

using namespace SearchTestHelpers;

namespace {

class SearchFaultTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { initTables(); }
  void SetUp() override {
    logger.setLogToStdout(false);
    logger.setLogTime(false);
    logger.addOStream(logText);
  }
  std::ostringstream logText;
  Logger logger;
};

const char* POSITION_9X9 = R"%%(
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

// A 37 by 37 board and the pass give 1370 values; the last ones must be drawable.
TEST_F(SearchFaultTest, PickIndexByTemperatureHoldsEveryPolicyEntry) {
  const int n = NNPos::MAX_NN_POLICY_SIZE;
  std::vector<double> values(n, 0.0);
  values[1100] = 1.0;
  values[n - 1] = 1.0;
  Rand rand("pick by temperature");
  std::set<int> picked;
  for(int i = 0; i < 400; i++)
    picked.insert(Search::pickIndexByTemperature(rand, values.data(), n, 1.0));
  EXPECT_EQ(picked, (std::set<int>{1100, n - 1}));
  EXPECT_EQ(Search::pickIndexByTemperature(rand, values.data(), n, 0.0), 1100);
  values[1100] = 0.0;
  for(int i = 0; i < 50; i++)
    EXPECT_EQ(Search::pickIndexByTemperature(rand, values.data(), n, 0.5), n - 1);
  EXPECT_EQ(Search::chooseIndexByWeight(rand, values.data(), n), n - 1);
}

// Only the root asks for ownership; the other nodes add nothing of their own instead of failing.
TEST_F(SearchFaultTest, OwnershipAveragingSkipsNodesWithoutAMap) {
  Position pos = parsePosition(9, 9, POSITION_9X9, P_BLACK);
  {
    std::unique_ptr<NNEvaluator> nnEval = makeRandomEvaluator(logger);
    SearchParams params;
    params.maxVisits = 200;
    Search search(params, nnEval.get(), "ownership");
    search.setPosition(pos.pla, pos.board, pos.hist);
    search.searchToLimits(pos.pla, &logger, nullptr);
    std::vector<double> own = search.averageOwnership(1);
    const float* rootMap = search.rootNode->nnOutput->whiteOwnerMap;
    ASSERT_NE(rootMap, nullptr);
    ASSERT_EQ(own.size(), 19u * 19u);
    for(size_t i = 0; i < own.size(); i++)
      ASSERT_NEAR(own[i], rootMap[i], 1e-6);
  }
  {
    EvalOptions options;
    options.alwaysIncludeOwnerMap = true;
    std::unique_ptr<NNEvaluator> nnEval = makeRandomEvaluator(logger, options);
    SearchParams params;
    params.maxVisits = 200;
    Search search(params, nnEval.get(), "ownership");
    search.setPosition(pos.pla, pos.board, pos.hist);
    search.searchToLimits(pos.pla, &logger, nullptr);
    std::vector<double> own = search.averageOwnership(1);
    const float* rootMap = search.rootNode->nnOutput->whiteOwnerMap;
    double maxDiff = 0.0;
    for(size_t i = 0; i < own.size(); i++) {
      ASSERT_LE(std::abs(own[i]), 1.0);
      maxDiff = std::max(maxDiff, std::abs(own[i] - rootMap[i]));
    }
    EXPECT_GT(maxDiff, 1e-3);
  }
}

// A failing evaluation stops every thread and reaches the caller as an error.
TEST_F(SearchFaultTest, FailedSearchThreadIsRethrownInTheCaller) {
  Position pos = parsePosition(9, 9, POSITION_9X9, P_BLACK);
  for(int numThreads : {1, 4}) {
    std::atomic<int> numBatches(0);
    EvalOptions options;
    options.batchHook = [&numBatches](int) {
      if(numBatches.fetch_add(1) >= 30) throw StringError("simulated backend failure");
    };
    std::unique_ptr<NNEvaluator> nnEval = makeRandomEvaluator(logger, options);
    SearchParams params;
    params.maxVisits = 100000;
    params.numSearchThreads = numThreads;
    Search search(params, nnEval.get(), "failing");
    search.setPosition(pos.pla, pos.board, pos.hist);
    std::atomic<bool> stop(false);
    EXPECT_THROW(search.searchToLimits(&logger, stop, nullptr, false, TimeControls(), 1.0), StringError);
    EXPECT_TRUE(stop.load());
    EXPECT_NE(logText.str().find("ERROR: Search thread failed: "), std::string::npos);
    EXPECT_LT(search.getRootVisits(), 1000);
    // The playouts cut short leave no virtual losses to skew a later search.
    std::vector<SearchNode*> nodes;
    collectNodes(search.rootNode, nodes);
    for(SearchNode* node : nodes)
      EXPECT_EQ(node->virtualLosses, 0);
  }
}

// A bot whose search failed releases its waiters and refuses further requests without hanging.
TEST_F(SearchFaultTest, DeadBotThreadReleasesItsWaiters) {
  Position pos = parsePosition(9, 9, POSITION_9X9, P_BLACK);
  std::atomic<int> numBatches(0);
  EvalOptions options;
  options.batchHook = [&numBatches](int) {
    if(numBatches.fetch_add(1) >= 20) throw StringError("simulated backend failure");
  };
  std::unique_ptr<NNEvaluator> nnEval = makeRandomEvaluator(logger, options);
  SearchParams params;
  params.maxVisits = 100000;
  params.numSearchThreads = 2;
  {
    AsyncBot bot(params, nnEval.get(), &logger, "dead bot");
    bot.setPosition(pos.pla, pos.board, pos.hist);
    EXPECT_THROW(bot.genMoveBlocking(P_BLACK, TimeControls()), StringError);
    EXPECT_TRUE(bot.hasFailed());
    bot.haltAndWait();
    EXPECT_THROW(bot.genMoveBlocking(P_BLACK, TimeControls()), StringError);
    EXPECT_THROW(bot.genMove(P_BLACK, 3, TimeControls(), [](Loc, int) {}), StringError);
    bot.ponder();
    bot.haltAndWait();
    // Position changes still work on the search itself.
    EXPECT_TRUE(bot.makeMove(Board::parseLoc("E5", pos.board), P_BLACK));
  }
  EXPECT_NE(logText.str().find("ERROR: Async bot thread failed: "), std::string::npos);
}

// An output that marks an occupied point as playable is regenerated once; the search goes on legally.
TEST_F(SearchFaultTest, IllegalChoiceRegeneratesTheOutput) {
  Position pos = parsePosition(9, 9, POSITION_9X9, P_BLACK);
  std::unique_ptr<NNEvaluator> nnEval = makeRandomEvaluator(logger);
  SearchParams params;
  params.maxVisits = 50;
  Search search(params, nnEval.get(), "regenerate");
  search.setPosition(pos.pla, pos.board, pos.hist);
  search.searchToLimits(pos.pla, &logger, nullptr);
  Loc occupied = Board::parseLoc("C7", pos.board);
  std::shared_ptr<NNOutput> bad = std::make_shared<NNOutput>(*search.rootNode->nnOutput);
  bad->policyProbs[search.posOf(occupied)] = 1.0f;
  search.rootNode->nnOutput = bad;
  search.searchParams.maxVisits = 60;
  search.searchToLimits(pos.pla, &logger, nullptr);
  EXPECT_EQ(search.getRootVisits(), 60);
  EXPECT_NE(logText.str().find("WARNING: Chosen move not legal so regenerated nn output, nnhash="),
            std::string::npos);
  EXPECT_LT(search.rootNode->nnOutput->policyProbs[search.posOf(occupied)], 0.0f);
  EXPECT_EQ(childOf(search.rootNode, occupied), nullptr);
}

// When the regenerated output still points at an illegal move, the playout fails instead of playing it.
// Here the search reads the policy with a grid side that is not the evaluator's, so that the only positive
// entry it can see, the pass, lands on a white stone at E2.
TEST_F(SearchFaultTest, StillIllegalAfterRegeneratingIsAnError) {
  Position pos = parsePosition(5, 5, R"%%(
xxxoo
..xoo
xx..o
xxxoo
.xxoo
)%%",
                               P_BLACK);
  std::unique_ptr<NNEvaluator> nnEval = makeRandomEvaluator(logger, EvalOptions(5));
  SearchParams params;
  params.maxVisits = 20;
  Search search(params, nnEval.get(), "still illegal");
  search.posLen = 7;
  search.policySize = NNPos::getPolicySize(7);
  search.setPosition(pos.pla, pos.board, pos.hist);
  try {
    search.searchToLimits(pos.pla, &logger, nullptr);
    FAIL() << "an illegal move was played";
  } catch(const StringError& e) {
    EXPECT_NE(std::string(e.what()).find("is still not legal after regenerating nn output"),
              std::string::npos)
        << e.what();
  }
  EXPECT_NE(logText.str().find("ERROR: Search thread failed: Search error: chosen move E2"),
            std::string::npos)
      << logText.str();
}

// With a single stripe every parent shares its child's mutex: searching, analysing, printing and pruning
// must never take a stripe twice.
TEST_F(SearchFaultTest, NoTreeMutexIsTakenTwice) {
  Position pos = parsePosition(9, 9, POSITION_9X9, P_BLACK);
  EvalOptions options;
  options.alwaysIncludeOwnerMap = true;
  std::unique_ptr<NNEvaluator> nnEval = makeRandomEvaluator(logger, options);
  SearchParams params;
  params.mutexPoolSize = 1;
  params.maxVisits = 400;
  params.numSearchThreads = 4;
  params.useLcbForSelection = true;
  params.rootDesiredPerChildVisitsCoeff = 2;
  params.rootEndingBonusPoints = 0.5;
  params.dynamicScoreUtilityFactor = 0.3;
  params.rootNoiseEnabled = true;
  Search search(params, nnEval.get(), "one stripe");
  search.setPosition(pos.pla, pos.board, pos.hist);
  search.searchToLimits(pos.pla, &logger, nullptr);
  std::vector<MoveAnalysis> analysis;
  search.collectAnalysis(analysis, 10, true, 10);
  EXPECT_GE(analysis.size(), 10u);
  std::ostringstream out;
  search.printTree(out, search.rootNode, TreePrintOptions().maxDepth(3).printSquaredStats(true));
  search.printRootEndingBonus(out);
  search.printPV(out, search.rootNode, 20);
  search.printOwnership(out);
  search.averageOwnership(2);
  SearchValues values = search.rootValuesChecked();
  EXPECT_GE(values.winValue, 0.0);
  search.chooseMoveLoc();
  ASSERT_TRUE(search.makeMove(analysis[0].move, P_BLACK));
  search.prepareSearch(&logger);

  // And while a bot searches, its analysis callback reads the same tree.
  AsyncBot bot(params, nnEval.get(), &logger, "one stripe bot");
  bot.setPosition(pos.pla, pos.board, pos.hist);
  std::atomic<int> numCalls(0);
  Loc move = bot.genMoveBlockingWithAnalysis(P_BLACK, TimeControls(), 1.0, 0.0, [&numCalls](Search* s) {
    std::vector<MoveAnalysis> buf;
    s->collectAnalysis(buf, 5, true, 5);
    s->averageOwnership(1);
    numCalls++;
  });
  EXPECT_NE(move, Board::NULL_LOC);
  EXPECT_FALSE(bot.hasFailed());

  std::mutex a;
  std::mutex b;
  TreeLock first(a);
  EXPECT_THROW(TreeLock second(b), StringError);
}

// After both players passed, the root is a finished game that the earlier search reached many times but
// never evaluated, often with more visits than the next search may add. The next search still gives it an
// output, and a playout unless it is stopped at once; a move and the root's values follow either way.
TEST_F(SearchFaultTest, RootKeptFromAFinishedGameGetsValuesAndAMove) {
  for(int numThreads : {1, 4}) {
    for(bool stopAtOnce : {false, true}) {
      SCOPED_TRACE("threads " + std::to_string(numThreads) + (stopAtOnce ? ", stopped at once" : ""));
      Position pos = parsePosition(3, 3, "...\n.o.\n...\n", P_BLACK);
      playMove(pos, "pass");
      std::unique_ptr<NNEvaluator> nnEval = makeRandomEvaluator(logger);
      SearchParams params;
      params.maxVisits = 2000;
      params.numSearchThreads = numThreads;
      Search search(params, nnEval.get(), "two passes");
      search.setPosition(pos.pla, pos.board, pos.hist);
      search.searchToLimits(P_WHITE, &logger, nullptr);
      SearchNode* gameEnd = childOf(search.rootNode, Board::PASS_LOC);
      ASSERT_NE(gameEnd, nullptr);
      ASSERT_EQ(gameEnd->nnOutput, nullptr);
      int64_t inherited = gameEnd->stats.visits;
      ASSERT_GT(inherited, 1);

      ASSERT_TRUE(search.makeMove(Board::PASS_LOC, P_WHITE));
      ASSERT_TRUE(search.rootHistory.isGameFinished);
      ASSERT_EQ(search.getRootVisits(), inherited);
      search.searchParams.maxVisits = inherited - 1;
      std::atomic<bool> stop(stopAtOnce);
      search.searchToLimits(&logger, stop, nullptr, false, TimeControls(), 1.0);

      ASSERT_NE(search.rootNode->nnOutput, nullptr);
      EXPECT_NE(search.rootNode->nnOutput->whiteOwnerMap, nullptr);
      EXPECT_NO_THROW(search.rootValuesChecked());
      if(!stopAtOnce) {
        EXPECT_GT(search.getRootVisits(), inherited);
        EXPECT_LE(search.getRootVisits(), inherited + numThreads);
        EXPECT_GT(search.rootNode->numChildren, 0);
      }
      Loc move = search.chooseMoveLoc();
      ASSERT_NE(move, Board::NULL_LOC);
      EXPECT_TRUE(search.rootHistory.isLegal(search.rootBoard, move, P_BLACK));
    }
  }
}

// Root temperature and noise change a copy: the evaluator's cache keeps the original result.
TEST_F(SearchFaultTest, RootNoiseChangesACopyOfTheCachedResult) {
  Position pos = parsePosition(9, 9, POSITION_9X9, P_BLACK);
  std::unique_ptr<NNEvaluator> nnEval = makeRandomEvaluator(logger);
  NNResultBuf buf;
  nnEval->evaluate(pos.board, pos.hist, pos.pla, 0.5, buf, nullptr, false, true);
  std::shared_ptr<NNOutput> original = buf.result;
  std::vector<float> originalPolicy(original->policyProbs, original->policyProbs + NNPos::MAX_NN_POLICY_SIZE);

  SearchParams params;
  params.maxVisits = 100;
  params.rootPolicyTemperature = 2.0;
  params.rootNoiseEnabled = true;
  Search search(params, nnEval.get(), "noise copy");
  search.setPosition(pos.pla, pos.board, pos.hist);
  search.searchToLimits(pos.pla, &logger, nullptr);

  EXPECT_NE(search.rootNode->nnOutput.get(), original.get());
  NNResultBuf again;
  nnEval->evaluate(pos.board, pos.hist, pos.pla, 0.5, again, nullptr, false, true);
  EXPECT_EQ(again.result.get(), original.get());
  bool rootDiffers = false;
  double legalSum = 0.0;
  for(int i = 0; i < NNPos::MAX_NN_POLICY_SIZE; i++) {
    ASSERT_EQ(again.result->policyProbs[i], originalPolicy[i]);
    float rootP = search.rootNode->nnOutput->policyProbs[i];
    if(rootP != originalPolicy[i]) rootDiffers = true;
    if(originalPolicy[i] < 0) {
      EXPECT_EQ(rootP, originalPolicy[i]);
    } else {
      legalSum += rootP;
    }
  }
  EXPECT_TRUE(rootDiffers);
  EXPECT_NEAR(legalSum, 1.0, 1e-4);

  // Noise alone keeps at least three quarters of every legal move's policy.
  search.searchParams.rootPolicyTemperature = 1.0;
  search.clearSearch();
  search.searchToLimits(pos.pla, &logger, nullptr);
  EXPECT_NE(search.rootNode->nnOutput.get(), original.get());
  legalSum = 0.0;
  for(int i = 0; i < NNPos::MAX_NN_POLICY_SIZE; i++) {
    if(originalPolicy[i] < 0) continue;
    float rootP = search.rootNode->nnOutput->policyProbs[i];
    EXPECT_GE(rootP, 0.75 * originalPolicy[i] - 1e-6);
    legalSum += rootP;
  }
  EXPECT_NEAR(legalSum, 1.0, 1e-4);

  // Without temperature and noise the root shares the cached result.
  search.searchParams.rootPolicyTemperature = 1.0;
  search.searchParams.rootNoiseEnabled = false;
  search.clearSearch();
  search.searchToLimits(pos.pla, &logger, nullptr);
  EXPECT_EQ(search.rootNode->nnOutput.get(), original.get());
}

}  // namespace
