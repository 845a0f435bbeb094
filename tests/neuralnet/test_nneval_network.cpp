// The evaluator end to end with a real network on the backend: results through the cache, batches of
// every size, several server threads at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "core/logger.h"
#include "game/board.h"
#include "game/boardhistory.h"
#include "game/rules.h"
#include "neuralnet/nneval.h"
#include "tests/support/modelwriter.h"

namespace {

// Batch limit of the evaluators from makeEvaluator. The batching test goes up to two clients
// beyond it.
const int MAX_BATCH = 6;

// Paths to delete when the suite ends. The function-local static is built on first use and shared
// by the helpers and the fixture.
std::vector<std::string>& writtenModels() {
  static std::vector<std::string> files;
  return files;
}

// Writes a small random network of the given version and returns its path. The shape and seed are
// fixed, so the version is the one thing that differs between calls.
std::string writeTestModel(int version) {
  ModelWriter::RandomModelShape shape;
  shape.version = version;
  shape.blocks = "ogd";
  shape.trunkChannels = 12;
  shape.regularChannels = 8;
  shape.dilatedChannels = 4;
  shape.gpoolChannels = 4;
  shape.seed = "evaluator network test";
  // Tests may run as parallel processes: each writes files of its own.
  std::string path = testing::TempDir() + "/nneval_network_" + std::to_string(getpid()) + "_v" +
                     std::to_string(version) + ".txt.gz";
  ModelWriter::writeModelFile(path, ModelWriter::randomModelDesc(shape), true);
  writtenModels().push_back(path);
  return path;
}

struct Position {
  Board board;
  BoardHistory hist;
  Player pla;
};

// Distinct positions on two board sizes, so that masked and full-area rows share batches.
Position makePosition(int idx) {
  // Index 1 gives a 9 x 9 board and two moves: point 7 is (7, 0) and point 20 is (2, 2), after
  // which Black is to move again. An illegal point is skipped without passing the turn.
  int size = idx % 3 == 0 ? 7 : 9;
  Position p{Board(size, size), BoardHistory(), P_BLACK};
  p.hist.clear(p.board, P_BLACK, Rules::makeTrompTaylor(), 0);
  for(int m = 0; m <= idx % 4; m++) {
    int point = (idx * 7 + m * 13) % (size * size);
    Loc loc = Board::locOf(point % size, point / size, size);
    if(p.hist.isLegal(p.board, loc, p.pla)) {
      p.hist.applyMove(p.board, loc, p.pla, nullptr);
      p.pla = getOpp(p.pla);
    }
  }
  return p;
}

class NNEvalNetworkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Board::initHash(); }
  // Runs once after the last test of the suite. Clearing the list keeps a repeated run in the same
  // process from removing old paths again.
  static void TearDownTestSuite() {
    for(const std::string& file : writtenModels())
      std::remove(file.c_str());
    writtenModels().clear();
  }

  // Returns an evaluator for a 9 x 9 area with its servers already started, so callers can
  // evaluate at once. Each server thread is given GPU index 0.
  std::unique_ptr<NNEvaluator> makeEvaluator(const std::string& modelFile, int numServerThreads,
                                             bool fp16 = false) {
    auto nnEval = std::make_unique<NNEvaluator>("test", modelFile, 0, MAX_BATCH, 64, 9, false, false, 10, 4,
                                                false, false, 1.0f);
    nnEval->spawnServerThreads(numServerThreads, false, "seed", 0, logger,
                               std::vector<int>(numServerThreads, 0), fp16, false);
    return nnEval;
  }

  // Outlives the evaluators, which are locals of the test bodies and are destroyed before the
  // fixture.
  Logger logger;
};

// Compares two outputs field by field, with posLen first because it bounds the loops. Score mean
// and mean square get 10 and 100 times the tolerance, so 2e-5 becomes 2e-4 and 2e-3. A failed
// ASSERT leaves this helper but not the calling test.
void expectSameOutput(const NNOutput& a, const NNOutput& b, double tol, const std::string& what) {
  ASSERT_EQ(a.posLen, b.posLen) << what;
  for(int i = 0; i < NNPos::getPolicySize(a.posLen); i++)
    ASSERT_NEAR(a.policyProbs[i], b.policyProbs[i], tol) << what << " policy " << i;
  ASSERT_NEAR(a.whiteWinProb, b.whiteWinProb, tol) << what;
  ASSERT_NEAR(a.whiteLossProb, b.whiteLossProb, tol) << what;
  ASSERT_NEAR(a.whiteNoResultProb, b.whiteNoResultProb, tol) << what;
  ASSERT_NEAR(a.whiteScoreMean, b.whiteScoreMean, tol * 10) << what;
  ASSERT_NEAR(a.whiteScoreMeanSq, b.whiteScoreMeanSq, tol * 100) << what;
  // Both maps must be present or both absent, which makes it enough to test one pointer before
  // reading the two arrays.
  ASSERT_EQ(a.whiteOwnerMap == nullptr, b.whiteOwnerMap == nullptr) << what;
  if(a.whiteOwnerMap != nullptr) {
    for(int i = 0; i < a.posLen * a.posLen; i++)
      ASSERT_NEAR(a.whiteOwnerMap[i], b.whiteOwnerMap[i], tol) << what << " ownership " << i;
  }
}

// The returned pointer keeps the output alive after the local buffer is gone. It is the
// evaluator's own pointer and not a copy, so callers can recognise a cache hit by comparing
// pointers.
std::shared_ptr<NNOutput> evaluateOne(NNEvaluator& nnEval, const Position& p, bool skipCache,
                                      bool ownership) {
  NNResultBuf buf;
  nnEval.evaluate(p.board, p.hist, p.pla, 0.5, buf, nullptr, skipCache, ownership);
  return buf.result;
}

}  // namespace

TEST_F(NNEvalNetworkTest, SamePositionSameResultThroughTheCache) {
  for(int version : {2, 3, 6}) {
    SCOPED_TRACE("version " + std::to_string(version));
    if(version == 2) {
      // Version 2 networks take the 37 x 37 area only.
      auto nnEval = std::make_unique<NNEvaluator>("test", writeTestModel(2), 0, 2, 8, 37, false, false, 10, 4,
                                                  false, false, 1.0f);
      nnEval->spawnServerThreads(1, false, "seed", 0, logger, {0}, false, false);
      Position p = makePosition(1);
      std::shared_ptr<NNOutput> first = evaluateOne(*nnEval, p, false, false);
      EXPECT_EQ(evaluateOne(*nnEval, p, false, false), first);
      // Skipping the cache forces a second run of the network, and tolerance 0.0 demands exactly
      // equal numbers.
      expectSameOutput(*evaluateOne(*nnEval, p, true, false), *first, 0.0, "recomputed");
      EXPECT_EQ(first->whiteNoResultProb, 0.0f);
      continue;
    }
    auto nnEval = makeEvaluator(writeTestModel(version), 1);
    Position p = makePosition(1);
    std::shared_ptr<NNOutput> first = evaluateOne(*nnEval, p, false, true);
    ASSERT_NE(first->whiteOwnerMap, nullptr);
    // A cache hit hands back the very same result; a recomputation gives the same numbers.
    EXPECT_EQ(evaluateOne(*nnEval, p, false, true), first);
    // Still one row after two evaluations, which shows that the second never reached the network.
    EXPECT_EQ(nnEval->numRowsProcessed(), 1u);
    expectSameOutput(*evaluateOne(*nnEval, p, true, true), *first, 0.0, "recomputed");
    EXPECT_EQ(nnEval->numRowsProcessed(), 2u);
    float sum = 0.0f;
    // Illegal moves hold a negative value and are left out, so the legal ones alone must sum to 1.
    for(int i = 0; i < NNPos::getPolicySize(9); i++)
      if(first->policyProbs[i] >= 0) sum += first->policyProbs[i];
    EXPECT_NEAR(sum, 1.0f, 1e-4);
    EXPECT_NEAR(first->whiteWinProb + first->whiteLossProb + first->whiteNoResultProb, 1.0f, 1e-4);
  }
}

TEST_F(NNEvalNetworkTest, EveryBatchSizeGivesTheResultsOfSingleRows) {
  std::string model = writeTestModel(5);
  const int numPositions = 24;
  std::vector<std::shared_ptr<NNOutput>> singles;
  {
    // Reference results, computed one at a time. The inner block destroys this evaluator before
    // the batched ones are created.
    auto nnEval = makeEvaluator(model, 1);
    for(int i = 0; i < numPositions; i++)
      singles.push_back(evaluateOne(*nnEval, makePosition(i), true, true));
    // A lone client waits for each answer before asking again, so requests can't share a batch and
    // 24 positions make 24 batches.
    EXPECT_EQ(nnEval->numBatchesProcessed(), (uint64_t)numPositions);
  }
  // Runs with 2, 5 and 8 clients. Eight exceeds the batch limit of 6, so requests may also have to
  // wait for a later batch.
  for(int numClients = 2; numClients <= MAX_BATCH + 2; numClients += 3) {
    SCOPED_TRACE("clients " + std::to_string(numClients));
    auto nnEval = makeEvaluator(model, 1);
    std::vector<std::shared_ptr<NNOutput>> results(numPositions);
    std::vector<std::thread> clients;
    for(int t = 0; t < numClients; t++)
      clients.emplace_back([&, t]() {
        // Clients take interleaved positions: with 5 clients, client 1 handles 1, 6, 11, 16 and
        // 21. No two threads write the same element, so the vector needs no lock, and it is read
        // after the joins.
        for(int i = t; i < numPositions; i += numClients)
          results[i] = evaluateOne(*nnEval, makePosition(i), true, true);
      });
    for(std::thread& th : clients)
      th.join();
    for(int i = 0; i < numPositions; i++)
      expectSameOutput(*results[i], *singles[i], 2e-5, "position " + std::to_string(i));
    // How requests group depends on thread timing, so just the upper limit is checked.
    EXPECT_LE(nnEval->meanBatchSize(), (double)MAX_BATCH);
  }
}

TEST_F(NNEvalNetworkTest, SeveralServerThreadsServeOneModel) {
  std::string model = writeTestModel(6);
  const int numPositions = 40;
  for(bool fp16 : {false, true}) {
    SCOPED_TRACE(fp16 ? "fp16" : "fp32");
    std::vector<std::shared_ptr<NNOutput>> singles;
    {
      // The reference uses the same precision as the run it is compared with, so a difference
      // points to the threading and not to fp16 itself.
      auto nnEval = makeEvaluator(model, 1, fp16);
      for(int i = 0; i < numPositions; i++)
        singles.push_back(evaluateOne(*nnEval, makePosition(i), true, false));
    }
    auto nnEval = makeEvaluator(model, 3, fp16);
    std::vector<std::shared_ptr<NNOutput>> results(numPositions);
    std::vector<std::thread> clients;
    for(int t = 0; t < 8; t++)
      clients.emplace_back([&, t]() {
        for(int i = t; i < numPositions; i += 8)
          results[i] = evaluateOne(*nnEval, makePosition(i), false, false);
      });
    for(std::thread& th : clients)
      th.join();
    // Half precision rounds more coarsely, so its tolerance is 1e-3, which the helper widens to
    // 1e-2 for the score mean and 0.1 for the mean square.
    for(int i = 0; i < numPositions; i++)
      expectSameOutput(*results[i], *singles[i], fp16 ? 1e-3 : 2e-5, "position " + std::to_string(i));
    // The cache is in use here, unlike for the reference. Exactly 40 rows means each position was
    // computed once, with none answered from another's entry.
    EXPECT_EQ(nnEval->numRowsProcessed(), (uint64_t)numPositions);
  }
}

// The network the build bundles for trying the engine out: it loads, and a full 19x19 evaluation through
// the evaluator gives a finished result.
TEST_F(NNEvalNetworkTest, TheBundledModelEvaluatesA19x19Board) {
  std::string binary = TORVEL_BINARY;
  // Replaces the program's file name with the model path, so /build/app leads to
  // /build/models/default.txt.gz.
  std::string file = binary.substr(0, binary.rfind('/')) + "/models/default.txt.gz";
  auto nnEval = std::make_unique<NNEvaluator>("default", file, 0, 2, 8, 19, false, false, 10, 4, false, false,
                                              1.0f);
  nnEval->spawnServerThreads(1, false, "seed", 0, logger, {0}, false, false);
  Board board(19, 19);
  BoardHistory hist(board, P_BLACK, Rules::makeTrompTaylor(), 0);
  std::shared_ptr<NNOutput> out = evaluateOne(*nnEval, Position{board, hist, P_BLACK}, false, true);
  float sum = 0.0f;
  for(int i = 0; i < NNPos::getPolicySize(19); i++) {
    // Checked before summing because NaN >= 0 is false: a NaN would otherwise drop out of the sum
    // unnoticed.
    ASSERT_TRUE(std::isfinite(out->policyProbs[i]));
    if(out->policyProbs[i] >= 0) sum += out->policyProbs[i];
  }
  EXPECT_NEAR(sum, 1.0f, 1e-4);
  EXPECT_NEAR(out->whiteWinProb + out->whiteLossProb + out->whiteNoResultProb, 1.0f, 1e-4);
}

// A model that parses but cannot be built fails where the server threads are started, with the reason,
// however many threads there are; the evaluator can then be deleted as usual.
TEST_F(NNEvalNetworkTest, AModelThatCannotBeBuiltFailsWhenTheServersStart) {
  std::string text = ModelWriter::modelText(ModelWriter::randomModelDesc(ModelWriter::quickShape()));
  // The version stands on the second line of the text, right after the first newline. The
  // assertion below stops the test if that layout changes, before a wrong character is
  // overwritten.
  const size_t versionAt = text.find('\n') + 1;
  ASSERT_EQ(text.substr(versionAt, 2), "6\n");
  // Changes the label alone. The weights still have the 13 input channels of version 6, while
  // version 5 expects 22, so the text parses and the mismatch surfaces when the network is built.
  text[versionAt] = '5';
  const std::string file =
      testing::TempDir() + "/nneval_network_" + std::to_string(getpid()) + "_relabelled.txt";
  // The temporary stream closes at the end of this statement, so the text is on disk before an
  // evaluator opens the file.
  std::ofstream(file) << text;
  writtenModels().push_back(file);
  for(int numThreads : {1, 3}) {
    SCOPED_TRACE(numThreads);
    // Built outside the try block, because parsing is expected to succeed: an exception here would
    // fail the test instead of being taken for the expected one.
    auto nnEval = std::make_unique<NNEvaluator>("test", file, 0, MAX_BATCH, 64, 9, false, false, 10, 4, false,
                                                false, 1.0f);
    try {
      // With three threads the failure must still arrive as one exception in the calling thread.
      // The evaluator is then destroyed at the end of each round, after a failed start.
      nnEval->spawnServerThreads(numThreads, false, "seed", 0, logger, std::vector<int>(numThreads, 0), false,
                                 false);
      FAIL() << "the servers started";
    } catch(const StringError& e) {
      EXPECT_EQ(std::string(e.what()), "NNEvaluator: could not build the network of model file " + file +
                                           ": Neural net numInputChannels (13) was not the expected number "
                                           "based on version (22)");
    }
  }
}
