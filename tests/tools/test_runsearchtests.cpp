// The argument handling of the two network search suites. The suites themselves run from CTest on
// generated models (torvel_runsearchtests*).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/childprocess.h"

namespace {

const char* const FIVE_ARGS =
    "Must supply exactly five arguments: MODEL_FILE INPUTSNHWC CUDANHWC SYMMETRY FP16\n";

TEST(RunSearchTestsCommand, NeedsExactlyFiveArguments) {
  for(const char* word : {"runsearchtests", "runsearchtestsv3"}) {
    for(const std::vector<std::string>& rest : std::vector<std::vector<std::string>>{
            {}, {"model.txt", "true", "false", "0"}, {"model.txt", "true", "false", "0", "false", "extra"}}) {
      std::vector<std::string> args = {word};
      args.insert(args.end(), rest.begin(), rest.end());
      ChildProcess::Result result = ChildProcess::runTorvel(args);
      EXPECT_EQ(result.exitCode, 1) << word;
      EXPECT_EQ(result.err, FIVE_ARGS) << word;
      EXPECT_EQ(result.out, "") << word;
    }
  }
}

TEST(RunSearchTestsCommand, BooleansInAnyCaseAndBadArgumentsBeforeAnySuite) {
  // The booleans parse in any letter case; the suite then starts and fails on the missing model file.
  ChildProcess::Result result =
      ChildProcess::runTorvel({"runsearchtests", "/nonexistent/model.txt", "TRUE", "False", "0", "false"});
  EXPECT_NE(result.exitCode, 0);
  EXPECT_EQ(result.out.rfind("Running search tests\n", 0), 0u) << result.out;
  EXPECT_NE((result.out + result.err).find("File does not exist or could not be opened"), std::string::npos);

  result = ChildProcess::runTorvel({"runsearchtests", "model.txt", "yes", "false", "0", "false"});
  EXPECT_NE(result.exitCode, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("could not parse bool: yes"), std::string::npos) << result.err;

  result = ChildProcess::runTorvel({"runsearchtestsv3", "model.txt", "true", "false", "x1", "false"});
  EXPECT_NE(result.exitCode, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("could not parse int: x1"), std::string::npos) << result.err;
}

}  // namespace
