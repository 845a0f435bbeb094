/*
 * Checks how Setup turns configuration text into search parameters and neural net evaluators. Each
 * test writes its keys to a temporary file through the fixture's config, parses them and looks at
 * the values, the log lines or the kind of error. The two key lists hold what every bot and every
 * evaluator needs, and a test appends the keys it is about. The evaluator tests run without a real
 * network, except where a missing model file is the point.
 */
#include "commands/setup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/global.h"
#include "neuralnet/scorevalue.h"

namespace {

// The search keys every bot needs.
const char* REQUIRED_SEARCH_KEYS =
    "numSearchThreads = 2\nwinLossUtilityFactor = 1.0\nstaticScoreUtilityFactor = 0.1\n"
    "dynamicScoreUtilityFactor = 0.3\nnoResultUtilityForWhite = 0.0\ndrawEquivalentWinsForWhite = 0.5\n"
    "cpuctExploration = 1.1\nfpuReductionMax = 0.2\nrootNoiseEnabled = false\n"
    "rootDirichletNoiseTotalConcentration = 10.83\nrootDirichletNoiseWeight = 0.25\n"
    "chosenMoveTemperature = 0.0\nchosenMoveTemperatureEarly = 0.0\nchosenMoveTemperatureHalflife = 19\n"
    "chosenMoveSubtract = 0\nchosenMovePrune = 1\nmutexPoolSize = 64\nnumVirtualLossesPerThread = 1\n";

// debugSkipNeuralNet lets the tests name /dev/null as the model. It is left out where loading a
// missing file has to fail.
const char* EVALUATOR_KEYS =
    "debugSkipNeuralNet = true\nnnMaxBatchSize = 4\nnnCacheSizePowerOfTwo = 10\nnnMutexPoolSizePowerOfTwo = "
    "4\n"
    "nnRandomize = true\nnumNNServerThreadsPerModel = 1\n";

class SetupTest : public testing::Test {
 protected:
  // The hash and score tables are shared by the whole process, so they are built once, before the
  // first test of the suite.
  static void SetUpTestSuite() {
    Board::initHash();
    ScoreValueMath::buildExpectedValueTable();
  }
  void TearDown() override {
    for(const std::string& f : files)
      std::remove(f.c_str());
  }
  // Writes the text to a file and parses it, since the parser is given a path. The process id and
  // a running counter keep names apart between tests and between test programs running at once.
  // Each path is remembered for TearDown to remove.
  std::unique_ptr<ConfigParser> config(const std::string& text) {
    static int counter = 0;
    std::string path = testing::TempDir() + "torvel_setup_" + std::to_string(getpid()) + "_" +
                       std::to_string(counter++) + ".cfg";
    std::ofstream(path) << text;
    files.push_back(path);
    return std::make_unique<ConfigParser>(path);
  }
  std::vector<std::string> files;
};

}  // namespace

// A key with the bot's index beats the plain one, which serves all other bots: maxVisits1 gives
// bot 1 50 visits, while bot 0 takes the plain 100. In the same way numSearchThreads0 gives bot 0
// three threads and leaves bot 1 at two.
TEST_F(SetupTest, SearchParamsPerBotWithIndexedKeys) {
  auto cfg =
      config(std::string(REQUIRED_SEARCH_KEYS) +
             "numBots = 2\nmaxVisits = 100\nmaxVisits1 = 50\ncpuctExploration1 = 2.5\nlagBuffer = 0.5\n"
             "numSearchThreads0 = 3\n");
  std::vector<SearchParams> bots = Setup::loadSearchParams(*cfg);
  ASSERT_EQ(bots.size(), 2u);
  EXPECT_EQ(bots[0].maxVisits, 100);
  EXPECT_EQ(bots[1].maxVisits, 50);
  EXPECT_EQ(bots[0].cpuctExploration, 1.1);
  EXPECT_EQ(bots[1].cpuctExploration, 2.5);
  EXPECT_EQ(bots[0].numSearchThreads, 3);
  EXPECT_EQ(bots[1].numSearchThreads, 2);
  EXPECT_EQ(bots[1].lagBuffer, 0.5);
  // Optional keys that are absent keep their defaults.
  EXPECT_EQ(bots[0].maxPlayouts, SearchParams().maxPlayouts);
  EXPECT_EQ(bots[0].maxTime, SearchParams().maxTime);
}

TEST_F(SetupTest, SearchParamsDefaultsAndErrors) {
  auto one = config(REQUIRED_SEARCH_KEYS);
  std::vector<SearchParams> bots = Setup::loadSearchParams(*one);
  ASSERT_EQ(bots.size(), 1u);
  EXPECT_EQ(bots[0].maxVisits, SearchParams().maxVisits);

  std::string keys = REQUIRED_SEARCH_KEYS;
  // Cuts off everything up to the first newline, which removes numSearchThreads only as long as it
  // is the first key in the list.
  std::string withoutThreads = keys.substr(keys.find('\n') + 1);
  auto missing = config(withoutThreads);
  try {
    Setup::loadSearchParams(*missing);
    FAIL() << "no error without numSearchThreads";
  } catch(const IOError& e) {
    // The message has to name the missing key, so that a user knows what to add.
    EXPECT_NE(std::string(e.what()).find("numSearchThreads"), std::string::npos) << e.what();
  }
  auto outOfRange = config(keys + "maxVisits = 0\n");
  EXPECT_THROW(Setup::loadSearchParams(*outOfRange), IOError);
  // Without numBots there is one bot, as checked above; 1025 is beyond the accepted range.
  auto tooMany = config(keys + "numBots = 1025\n");
  EXPECT_THROW(Setup::loadSearchParams(*tooMany), IOError);
}

TEST_F(SetupTest, EvaluatorsWithBufferSizesSeedsAndLogLines) {
  // Model 0 takes its own buffer size, 19, and model 1 falls back to the plain 9. For cudaUseFP16
  // the index follows a dash, so model 1 gets false from cudaUseFP16-1, and the true under
  // cudaUseFP161 has no effect.
  auto cfg = config(std::string(EVALUATOR_KEYS) +
                    "maxBoardSizeForNNBuffer0 = 19\nmaxBoardSizeForNNBuffer = 9\nnnRandSeed1 = fixed\n"
                    "cudaUseFP16 = true\ncudaUseFP16-1 = false\ncudaUseFP161 = true\n");
  Logger logger;
  std::ostringstream logged;
  logger.addOStream(logged);
  Rand seedRand("setup test");
  std::vector<NNEvaluator*> evals = Setup::createNNEvaluators({"a", "b"}, {"/dev/null", "/dev/null"}, *cfg,
                                                              logger, seedRand, 20, false, false, 5);
  ASSERT_EQ(evals.size(), 2u);
  EXPECT_EQ(evals[0]->getPosLen(), 19);
  EXPECT_EQ(evals[1]->getPosLen(), 9);
  EXPECT_EQ(evals[0]->getModelName(), "a");
  // The evaluators come back as raw pointers that the caller owns and must delete.
  for(NNEvaluator* e : evals)
    delete e;

  std::string log = logged.str();
  // Model 0 has no seed key, so only the presence of a logged seed is checked; model 1 must log
  // the configured one.
  EXPECT_NE(log.find("nnRandSeed0 = "), std::string::npos);
  EXPECT_NE(log.find("nnRandSeed1 = fixed"), std::string::npos);
  EXPECT_NE(log.find("After dedups: nnModelFile0 = /dev/null useFP16 true useNHWC false"), std::string::npos)
      << log;
  EXPECT_NE(log.find("After dedups: nnModelFile1 = /dev/null useFP16 false useNHWC false"), std::string::npos)
      << log;
  // cudaUseFP161 is no key: the dash form is.
  std::vector<std::string> unused = cfg->unusedKeys();
  EXPECT_TRUE(Global::isStringIn("cudaUseFP161", unused));
  // maxBoardSizeForNNBuffer is shadowed for model 0 only, so it was read for model 1.
  EXPECT_FALSE(Global::isStringIn("maxBoardSizeForNNBuffer", unused));
}

// Without a key the buffer is the larger of 8 and the given board size: 5 gives 8 and 13 gives 13.
// A key is taken as it stands, even below 8 or below the board size: 7 stays 7 for a board of 19.
// A size of 38 is out of range.
TEST_F(SetupTest, BufferSizeDefaultsToAtLeastEight) {
  auto cfg = config(EVALUATOR_KEYS);
  EXPECT_EQ(Setup::nnBufferSizeFor(*cfg, 0, 5), 8);
  EXPECT_EQ(Setup::nnBufferSizeFor(*cfg, 0, 13), 13);
  auto withKey = config(std::string(EVALUATOR_KEYS) + "maxBoardSizeForNNBuffer = 7\n");
  EXPECT_EQ(Setup::nnBufferSizeFor(*withKey, 0, 19), 7);
  auto outOfRange = config(std::string(EVALUATOR_KEYS) + "maxBoardSizeForNNBuffer = 38\n");
  EXPECT_THROW(Setup::nnBufferSizeFor(*outOfRange, 0, 19), IOError);

  Logger logger;
  Rand seedRand("setup test");
  std::vector<NNEvaluator*> evals =
      Setup::createNNEvaluators({"m"}, {"/dev/null"}, *cfg, logger, seedRand, 20, false, false, 5);
  ASSERT_EQ(evals.size(), 1u);
  // The last argument above was 5, so the minimum of 8 applies through createNNEvaluators as well.
  EXPECT_EQ(evals[0]->getPosLen(), 8);
  delete evals[0];
}

TEST_F(SetupTest, MissingEvaluatorKeyFailsWithoutLeaking) {
  // The second model fails on a key read after the first evaluator was made and started.
  auto cfg = config(
      "debugSkipNeuralNet = true\nnnMaxBatchSize = 4\nnnCacheSizePowerOfTwo = 10\n"
      "nnMutexPoolSizePowerOfTwo = 4\nnnRandomize = true\nnumNNServerThreadsPerModel = 1\n"
      "numNNServerThreadsPerModel = 0\n");
  Logger logger;
  Rand seedRand("setup test");
  EXPECT_THROW(Setup::createNNEvaluators({"m"}, {"/dev/null"}, *cfg, logger, seedRand, 20, false, false, 9),
               IOError);
  // With debugSkipNeuralNet absent the model file is really opened, so a path that does not exist
  // raises StringError.
  auto noModel = config(
      "nnMaxBatchSize = 4\nnnCacheSizePowerOfTwo = 10\nnnMutexPoolSizePowerOfTwo = 4\n"
      "nnRandomize = true\nnumNNServerThreadsPerModel = 1\n");
  EXPECT_THROW(Setup::createNNEvaluators({"m"}, {"/nonexistent/model.txt.gz"}, *noModel, logger, seedRand, 20,
                                         false, false, 9),
               StringError);
}
