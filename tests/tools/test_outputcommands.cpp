/*
 * Starts the program with its test commands and checks exit code, standard output and error text.
 * Long transcripts are not compared whole: findInOrder checks that chosen texts appear in
 * sequence, and the detailed tests first cut the output into one piece per game, using the seed
 * lines as borders. A text found in a piece therefore belongs to that game and not to a neighbour.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/childprocess.h"

namespace {

// Positions of each text in order, failing when one is missing.
std::vector<size_t> findInOrder(const std::string& out, const std::vector<std::string>& texts) {
  std::vector<size_t> found;
  size_t pos = 0;
  for(const std::string& text : texts) {
    // The search resumes at the start of the last match, not behind it. A text that begins the
    // previous one can match at the same place, as "start" does after "startPla ".
    pos = out.find(text, pos);
    EXPECT_NE(pos, std::string::npos) << text;
    // Nothing can be searched for from npos, so the first missing text ends the loop with one
    // failure, and the result is shorter than the list.
    if(pos == std::string::npos) break;
    found.push_back(pos);
  }
  return found;
}

TEST(RunOutputTestsCommand, RunsEverySuiteInOrderWithoutClosingLine) {
  // The second command line shows that an extra argument changes nothing that is checked here.
  for(const std::vector<std::string>& args :
      std::vector<std::vector<std::string>>{{"runoutputtests"}, {"runoutputtests", "extra"}}) {
    ChildProcess::Result result = ChildProcess::runTorvel(args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out.rfind("Running NN inputs V2 tests\n", 0), 0u);
    findInOrder(result.out, {"Running NN inputs V2 tests\n", "Running NN inputs V3V4V5 tests\n",
                             "Running neuralnetless search tests\n", "Running training write tests\n",
                             "Running time controls tests\n", "Running score and utility tests\n"});
    EXPECT_EQ(result.out.find("All tests passed"), std::string::npos);
  }
}

// The training write suite: four games, each followed by its rows as text in the seven arrays.
TEST(RunOutputTestsCommand, TrainingWriteSuitePrintsFourGamesWithTheirRows) {
  ChildProcess::Result result = ChildProcess::runTorvel({"runoutputtests"});
  ASSERT_EQ(result.exitCode, 0);
  const size_t begin = result.out.find("Running training write tests\n");
  const size_t end = result.out.find("Running time controls tests\n");
  ASSERT_NE(begin, std::string::npos);
  // The start is asserted first because substr throws when it lies beyond the text.
  const std::string suite = result.out.substr(begin, end - begin);
  const std::vector<std::string> seeds = {"testtrainingwrite-tt", "testtrainingwrite-jp",
                                          "testtrainingwrite-gooddraws", "testtrainingwrite-tt-v5"};
  for(size_t i = 0; i < seeds.size(); i++) {
    // The line end belongs to the search: without it "testtrainingwrite-tt" would also match the
    // seed "testtrainingwrite-tt-v5".
    const size_t at = suite.find("seedBase: " + seeds[i] + "\n");
    ASSERT_NE(at, std::string::npos) << seeds[i];
    const size_t next = i + 1 < seeds.size() ? suite.find("seedBase: " + seeds[i + 1] + "\n") : suite.size();
    const std::string game = suite.substr(at, next - at);
    findInOrder(game, {"   A B C D E\n", "Last moves ", "binaryInputNCHWPacked\n", "globalInputNC\n",
                       "policyTargetsNCMove\n", "globalTargetsNC\n", "scoreDistrN\n", "selfBonusScoreN\n",
                       "valueTargetsNCHW\n"});
    // Rows laid out on the writer's 5x5, the version 5 case with its own plane count.
    const std::string shape = i == 3 ? ",13,4)" : ",22,4)";
    // The last 4 fits 25 points packed eight to a byte: three full bytes and one for the remaining
    // point.
    EXPECT_NE(game.find(shape), std::string::npos) << seeds[i];
    EXPECT_NE(game.find(",1,5,5)}"), std::string::npos) << seeds[i];
  }
  EXPECT_NE(suite.find("Rules koSIMPLEscoreTERRITORYsui0komi5\n"), std::string::npos);
}

TEST(RunSelfplayInitTestsCommand, NeedsExactlyOneModelFile) {
  for(const std::vector<std::string>& args :
      std::vector<std::vector<std::string>>{{"runselfplayinittests"}, {"runselfplayinittests", "a", "b"}}) {
    ChildProcess::Result result = ChildProcess::runTorvel(args);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "Must supply exactly one argument: MODEL_FILE\n");
    // The argument count is checked before anything is printed, so standard output stays empty.
    EXPECT_EQ(result.out, "");
  }
}

// Without a network the thirty cases still run every initialisation device on random outputs.
TEST(RunSelfplayInitTestsCommand, ThirtyCasesOnRandomOutputs) {
  ChildProcess::Result result = ChildProcess::runTorvel({"runselfplayinittests", "/dev/null"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out.rfind("Running test for selfplay initialization with NN\n", 0), 0u);
  std::vector<std::string> seeds;
  // Three groups of ten seeds, in the order of the games. The position in this list later gives
  // the expected number of extra Black stones.
  for(const char* group : {"testselfplayinit", "testselfplayinith1-", "testselfplayinith2-"})
    for(int i = 0; i < 10; i++)
      seeds.push_back(std::string(group) + std::to_string(i));
  const std::string ruler(100, '=');
  int numForks = 0;
  for(size_t i = 0; i < seeds.size(); i++) {
    const size_t at = result.out.find(ruler + "\n" + ruler + "\n" + ruler + "\nseedBase: " + seeds[i] + "\n");
    ASSERT_NE(at, std::string::npos) << seeds[i];
    // The search starts behind the game's own three rulers, 3 * 101 = 303 characters on, or it
    // would find them again and cut the game to nothing. The last game has no ruler after it and
    // runs to the end.
    const size_t next = result.out.find(ruler, at + 3 * (ruler.size() + 1));
    const std::string game = result.out.substr(at, next == std::string::npos ? std::string::npos : next - at);
    // Seeds 0 to 9 expect 0 extra stones, 10 to 19 expect 1 and 20 to 29 expect 2. Seed 23 is
    // "testselfplayinith2-3" and expects 2.
    const int extra = static_cast<int>(i / 10);
    findInOrder(game, {"bName test\n", "startPla ", "start", "end", "gameHash ", "hitTurnLimit 1\n",
                       "numExtraBlack " + std::to_string(extra) + "\n", "hasFullData 1\n", "posLen 11\n",
                       "targetWeightByTurn 0 ", "policyTargetsByTurn 0 unreducedNumVisits ",
                       "whiteValueTargetsByTurn 0 ", "whiteValueTargetsByTurn 1 "});
    EXPECT_EQ(game.find("targetWeightByTurn 1 "), std::string::npos) << "one recorded turn";
    // A game counts once however many times the text appears in it.
    if(game.find("Forking to initial position ") != std::string::npos) numForks++;
  }
  // Half of the games offer a forked start.
  EXPECT_GT(numForks, 5);
  // Out of 30 games about 15 forks are expected; the two limits accept 6 to 24.
  EXPECT_LT(numForks, 25);
}

// A model file the evaluator cannot load ends the suite with the evaluator's own error, before any case.
TEST(RunSelfplayInitTestsCommand, UnloadableModelFileFails) {
  ChildProcess::Result result =
      ChildProcess::runTorvel({"runselfplayinittests", "/nonexistent/model.bin.gz"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "Error: File does not exist or could not be opened\n");
  EXPECT_EQ(result.out.find("seedBase: "), std::string::npos);
}

}  // namespace
