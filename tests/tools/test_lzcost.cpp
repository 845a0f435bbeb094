/*
 * Tests the command that estimates, for each Leela Zero data file, how many visits its policies
 * were made with. The estimate is the inverse of an approximate common divisor of a position's
 * probabilities, and is checked directly on small vectors. The fixture writes data files whose
 * estimates are known, and the remaining tests run the executable on them and check its exit code,
 * messages and results file.
 */
#include "tools/lzcost.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/global.h"
#include "tests/support/childprocess.h"
#include "tests/support/lzdatawriter.h"
#include "tests/support/tempdir.h"
#include "tests/support/textfile.h"

namespace {

// One move of 1300 visits and 300 of one visit each: 1600 in all.
std::string visits1600() {
  // The same distribution as p1600 in the estimate test: 1300 / 1600 = 0.8125 for move 300 and 1 /
  // 1600 for each of moves 0 to 299.
  std::string v = "[[300, 1300]";
  for(int p = 0; p < 300; p++)
    v += ", [" + std::to_string(p) + ", 1]";
  return v + "]";
}

// Parsing this record fails with an illegal implied move, which is reported and skipped; the other
// records of the file still count.
const char* const BAD_RECORD = R"({"moves": [[3,3],[4,4],[5,5]], "recolor": [4,4]})";

class LZCostTest : public ::testing::Test {
 protected:
  TempDir dir{"lzcost"};
  std::string data;  // the data directory
  std::string outFile;

  void SetUp() override {
    data = dir.path() + "/data";
    ASSERT_EQ(mkdir(data.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((data + "/sub").c_str(), 0755), 0);
    outFile = dir.path() + "/results.csv";
    // a.gz: estimates 1600 and 10, largest probabilities 0.8125 and 0.6.
    LZDataWriter::write(R"({"gzip": true, "records": [{"moves": [[3,3]], "visits": )" + visits1600() +
                            R"(}, {"moves": [], "visits": [[0, 6], [1, 3], [2, 1]]}]})",
                        data + "/a.gz");
    // b.gz, plain text under a .gz name: estimates 4, 1, (a record that does not parse), 10 (from
    // visits 35, 21 and 14: the divisor of the probabilities, not their total), 2 (a probability below
    // 5e-5 ignored) and 4 (a probability above 1 ignored), largest probabilities 0.5, 1, 0.5, 0.5, 0.75.
    LZDataWriter::write(std::string(R"({"gzip": false, "records": [
        {"moves": [], "visits": [[0, 2], [1, 1], [2, 1]]},
        {"moves": [[9,9]], "visits": [[361, 1]]},
        )") + BAD_RECORD + R"(,
        {"moves": [], "visits": [[0, 35], [1, 21], [2, 14]]},
        {"moves": [], "probs": [[0, "0.5"], [1, "0.5"], [2, "0.00001"]]},
        {"moves": [], "probs": [[0, "1.5"], [1, "0.25"], [2, "0.75"]]}]})",
                        data + "/b.gz");
    // c.gz: nothing counted.
    LZDataWriter::write(std::string(R"({"gzip": true, "records": [)") + BAD_RECORD + "]}", data + "/c.gz");
    LZDataWriter::write(R"({"gzip": true, "records": [{"moves": [], "visits": )" + visits1600() + "}]}",
                        data + "/sub/d.gz");
    std::ofstream(data + "/notes.txt") << "not data\n";
  }

  // The expected line of c.gz, whose means are 0/0.
  static bool isNanLine(const std::string& line, const std::string& path) {
    // The sign of a NaN from 0/0 and its printed form differ between platforms, so both spellings
    // pass.
    return line == path + ",0,nan,0,nan" || line == path + ",0,-nan,0,-nan";
  }
};

TEST(LZCostEstimates, WorkedExamples) {
  struct Case {
    std::vector<float> policy;
    double visits;
  };
  std::vector<float> p1600(362, 0.0f);
  p1600[300] = 1300.0f / 1600.0f;
  for(int p = 0; p < 300; p++)
    p1600[p] = 1.0f / 1600.0f;
  // The estimate is one over the common divisor: 0.5, 0.3 and 0.2 share 0.1, which gives 10. In
  // the last row 1.5 is ignored, and 0.25 and 0.75 share 0.25, which gives 4.
  const Case cases[] = {
      {p1600, 1600},
      {{0.6f, 0.3f, 0.1f}, 10},
      {{0.5f, 0.25f, 0.25f}, 4},
      {{0.0f, 1.0f, 0.0f}, 1},
      {{0.5f, 0.3f, 0.2f}, 10},
      {{0.5f, 0.5f, 0.00001f}, 2},
      {{1.5f, 0.25f, 0.75f}, 4},
  };
  for(const Case& c : cases) {
    double v = LZCost::visitEstimate(c.policy.data(), static_cast<int>(c.policy.size()));
    // Compared as printed text, so rounding error too small to print does not fail a case.
    EXPECT_EQ(Global::doubleToString(v), Global::doubleToString(c.visits)) << v;
  }
  const float big[] = {1.5f, 0.25f, 0.75f};
  EXPECT_EQ(LZCost::largestProb(big, 3), 0.75);
  const float zeros[] = {0.0f, 0.0f};
  EXPECT_EQ(LZCost::largestProb(zeros, 2), 0.0);
  EXPECT_NEAR(LZCost::approxGcd(0.25, 0.75), 0.25, 1e-12);
  EXPECT_NEAR(LZCost::approxGcd(0.1, 0.3), 0.1, 1e-12);
}

TEST_F(LZCostTest, EveryFileSampledGivesOneLinePerFileInPathOrder) {
  ChildProcess::Result r =
      ChildProcess::runTorvel({"lzcost", "-lzdir", data, "-sampleprob", "1", "-out", outFile});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Command: lzcost -lzdir " + data + " -sampleprob 1 -out " + outFile + " \n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("Found 4 leela zero gz files!\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Done\n"), std::string::npos);

  std::vector<std::string> lines = Global::split(r.out, '\n');
  ASSERT_EQ(lines.size(), 6u) << r.out;
  // Path, largest estimate, mean estimate, record count and mean largest probability: (1600 + 10)
  // / 2 = 805 and (0.8125 + 0.6) / 2 = 0.70625.
  EXPECT_EQ(lines[0], data + "/a.gz,1600,805,2,0.70625");
  EXPECT_EQ(lines[1], "Error reading: " + data + "/b.gz sample 2: Leela zero illegal implied move");
  // The bad record is left out of both sums and the count: (4 + 1 + 10 + 2 + 4) / 5 = 4.2 and (0.5
  // + 1 + 0.5 + 0.5 + 0.75) / 5 = 0.65.
  EXPECT_EQ(lines[2], data + "/b.gz,10,4.2,5,0.65");
  EXPECT_EQ(lines[3], "Error reading: " + data + "/c.gz sample 0: Leela zero illegal implied move");
  EXPECT_TRUE(isNanLine(lines[4], data + "/c.gz")) << lines[4];
  EXPECT_EQ(lines[5], data + "/sub/d.gz,1600,1600,1,0.8125");

  // The error lines are not copied to the results file, so it has four lines against six on
  // standard output.
  std::vector<std::string> results = Global::split(TextFile::read(outFile), '\n');
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0], lines[0]);
  EXPECT_EQ(results[1], lines[2]);
  EXPECT_EQ(results[2], lines[4]);
  EXPECT_EQ(results[3], lines[5]);
}

TEST_F(LZCostTest, NoFileSampledLeavesTheResultsEmpty) {
  // The old text must be gone even though no line is written in its place.
  std::ofstream(outFile) << "old contents\n";
  ChildProcess::Result r =
      ChildProcess::runTorvel({"lzcost", "-lzdir", data, "-sampleprob", "0", "-out", outFile});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(TextFile::read(outFile), "");
}

TEST_F(LZCostTest, DirectoryGivenTwiceIsWalkedTwice) {
  ChildProcess::Result r = ChildProcess::runTorvel(
      {"lzcost", "-lzdir", data + "/sub", "-lzdir", data + "/sub", "-sampleprob", "1", "-out", outFile});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Found 2 leela zero gz files!\n"), std::string::npos) << r.err;
  std::string line = data + "/sub/d.gz,1600,1600,1,0.8125\n";
  EXPECT_EQ(r.out, line + line);
  EXPECT_EQ(TextFile::read(outFile), line + line);
}

TEST_F(LZCostTest, RecordCutShortEndsTheCommandKeepingEarlierLines) {
  // Replaces the b.gz from SetUp. Unlike a record that does not parse, a truncated one ends the
  // run, so only the line for a.gz, which comes first in path order, is in the results.
  LZDataWriter::write(R"({"gzip": true, "records": [{"moves": []}, {"moves": []}], "cut_last_to": 17})",
                      data + "/b.gz");
  ChildProcess::Result r =
      ChildProcess::runTorvel({"lzcost", "-lzdir", data, "-sampleprob", "1", "-out", outFile});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(
      r.err.find("Error: LZ data file " + data + "/b.gz: record 1 is cut short after 17 of its 19 lines\n"),
      std::string::npos)
      << r.err;
  EXPECT_EQ(TextFile::read(outFile), data + "/a.gz,1600,805,2,0.70625\n");
}

TEST_F(LZCostTest, DamagedGzipIsAnError) {
  // The whole file is read before the stream below truncates it, so half of the gzip data can be
  // written back.
  std::string gz = TextFile::read(data + "/sub/d.gz");
  std::ofstream(data + "/sub/d.gz", std::ios::binary) << gz.substr(0, gz.size() / 2);
  ChildProcess::Result r =
      ChildProcess::runTorvel({"lzcost", "-lzdir", data + "/sub", "-sampleprob", "1", "-out", outFile});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Error: "), std::string::npos) << r.err;
}

TEST_F(LZCostTest, OptionAndOutputErrorsReadNothing) {
  ChildProcess::Result r = ChildProcess::runTorvel({"lzcost", "-lzdir", data, "-sampleprob", "1"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("out"), std::string::npos) << r.err;
  // Result lines start with the data path, so its absence shows that no file was reported on.
  EXPECT_EQ(r.out.find(data), std::string::npos);

  r = ChildProcess::runTorvel({"lzcost", "-lzdir", data, "-sampleprob", "x", "-out", outFile});
  EXPECT_EQ(r.exitCode, 1);

  // An output file that cannot be written is reported before any file is read.
  r = ChildProcess::runTorvel(
      {"lzcost", "-lzdir", data, "-sampleprob", "1", "-out", dir.path() + "/missing/results.csv"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(
      r.err.find("Error: could not open results file for writing: " + dir.path() + "/missing/results.csv"),
      std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "");
}

}  // namespace
