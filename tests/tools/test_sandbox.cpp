/*
 * Runs the sandbox command on small generated models and checks the numbers it prints, its log
 * file and its error messages. The fixture creates models in its temporary directory with a
 * separate generator program, and the tests pass their paths to the command. A version 3 model
 * must print five equal blocks, while a version 6 model must be refused.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/global.h"
#include "tests/support/childprocess.h"
#include "tests/support/scopedenv.h"
#include "tests/support/tempdir.h"
#include "tests/support/textfile.h"

namespace {

class SandboxTest : public ::testing::Test {
 protected:
  TempDir dir{"sandbox"};

  // The commands run with one CPU-layer thread: its thread teams come from an OpenMP runtime that
  // ThreadSanitizer cannot see into, and the outputs do not depend on them.
  ScopedEnv oneThread{"OMP_NUM_THREADS", "1"};

  // Only the format version and the file name vary; the network's size is fixed, so models made
  // here differ in nothing else that is requested.
  std::string genModel(int version, const std::string& name) {
    std::string path = dir.path() + "/" + name;
    ChildProcess::Result r = ChildProcess::runProgram({TORVEL_GENMODEL_BINARY,
                                                       "-modelVersion",
                                                       std::to_string(version),
                                                       "-gzip",
                                                       "-output",
                                                       path,
                                                       "-trunkChannels",
                                                       "8",
                                                       "-regularChannels",
                                                       "6",
                                                       "-dilatedChannels",
                                                       "2",
                                                       "-midChannels",
                                                       "8",
                                                       "-gpoolChannels",
                                                       "4",
                                                       "-p1Channels",
                                                       "4",
                                                       "-g1Channels",
                                                       "4",
                                                       "-v1Channels",
                                                       "4",
                                                       "-v2Channels",
                                                       "8",
                                                       "-blocks",
                                                       "odg"});
    // A fatal assertion cannot be used in a function that returns a value. If the generator fails,
    // the path is still returned and the command that reads it fails as well.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return path;
  }
};

TEST_F(SandboxTest, PrintsFiveIdenticalBlocksOfRawOutputs) {
  std::string model = genModel(3, "model.txt.gz");
  std::string logFile = dir.path() + "/sandbox.log";
  ChildProcess::Result r = ChildProcess::runTorvel({"sandbox", "-model", model, "-log-file", logFile});
  ASSERT_EQ(r.exitCode, 0) << r.err;

  // A block has 14 + 1 + 3 = 18 lines, so the whole output has 2 + 90 + 1 = 93. The size is
  // asserted before any line is used, because the indices below depend on it.
  std::vector<std::string> lines = Global::split(r.out, '\n');
  // Two log lines, five blocks of 14 policy rows, the pass value and three values, then "Done".
  ASSERT_EQ(lines.size(), 2u + 5u * 18u + 1u) << r.out;
  // Only the text from the colon on is looked for, so whatever the log puts before it may vary.
  EXPECT_NE(lines[0].find(": Cuda backend: Found GPU "), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(": Cuda backend: Model version 3"), std::string::npos) << lines[1];
  EXPECT_EQ(lines.back(), "Done");
  // The log file must hold the same two log lines as standard output and none of the printed
  // results.
  EXPECT_EQ(TextFile::read(logFile), lines[0] + "\n" + lines[1] + "\n");

  const std::vector<std::string> first(lines.begin() + 2, lines.begin() + 20);
  for(int b = 1; b < 5; b++)
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2 + 18 * b, lines.begin() + 20 + 18 * b), first) << b;
  // Five blocks full of zeros would be equal too, so at least one policy value has to differ from
  // 0.
  bool anyNonZero = false;
  for(int y = 0; y < 14; y++) {
    // Each value as "%7.4f " : 14 fields of width 7, blank-separated.
    EXPECT_EQ(first[y].size(), 14u * 8u) << first[y];
    for(int x = 0; x < 14; x++) {
      // Value x starts at column 8 * x; the seven characters leave out the blank behind it. The
      // last one, x = 13, covers columns 104 to 110 of 112. Text that is no number makes stod
      // throw and fails the test.
      std::string field = Global::trim(first[y].substr(8 * x, 7));
      double v = std::stod(field);
      if(v != 0.0) anyNonZero = true;
    }
  }
  EXPECT_TRUE(anyNonZero);
  // Fatal, because back() must not be called on an empty string.
  ASSERT_FALSE(first[14].empty());
  EXPECT_EQ(first[14].back(), ' ');  // "%6.4f "
  EXPECT_NO_THROW(std::stod(first[14]));
  for(int i = 15; i < 18; i++)
    EXPECT_NO_THROW(std::stod(first[i])) << first[i];
}

TEST_F(SandboxTest, BadArgumentsAndModelsAreReported) {
  // Without a model the command fails, and the error has to mention what is missing.
  ChildProcess::Result r = ChildProcess::runTorvel({"sandbox"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("model"), std::string::npos) << r.err;

  r = ChildProcess::runTorvel({"sandbox", "-model", dir.path() + "/none.txt.gz"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Error: Error parsing model file " + dir.path() + "/none.txt.gz"), std::string::npos)
      << r.err;

  // Rows of inputs version 3 would not fit a model of another input shape.
  std::string v6 = genModel(6, "v6.txt.gz");
  // The file exists and is generated just like the version 3 model that works above, so the
  // refusal comes from the version alone. The message names it.
  r = ChildProcess::runTorvel({"sandbox", "-model", v6});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Error: sandbox: the model's inputs differ from inputs version 3 (model version 6)"),
            std::string::npos)
      << r.err;
  // The refused run must not reach the closing line.
  EXPECT_EQ(r.out.find("Done"), std::string::npos);
}

}  // namespace
