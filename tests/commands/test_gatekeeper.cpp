// The gatekeeper command as a user runs it: generated networks in a candidates directory, the verdicts
// moving them to the accepted or rejected networks.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <utime.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/global.h"
#include "core/makedir.h"
#include "tests/support/matchnets.h"
#include "tests/support/signalledchild.h"
#include "tests/support/tempdir.h"
#include "tests/support/textfile.h"

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while(std::getline(in, line))
    lines.push_back(line);
  return lines;
}

// The text of every log line without its time stamp.
std::vector<std::string> logMessages(const std::string& text) {
  std::vector<std::string> messages;
  for(const std::string& line : linesOf(text)) {
    size_t sep = line.find(": ");
    messages.push_back(sep == std::string::npos ? line : line.substr(sep + 2));
  }
  return messages;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  for(const std::string& l : lines)
    if(l == line) return true;
  return false;
}

class GatekeeperTest : public testing::Test {
 public:
  TempDir tmp{"torvel_gatekeeper"};
  std::string testDir, acceptedDir, rejectedDir, sgfDir, stagingDir, configFile;

  void TearDown() override {
    for(const std::string& name : TempDir::listOf(tmp.path()))
      std::filesystem::remove_all(tmp.path() + "/" + name);
  }

  void SetUp() override {
    testDir = tmp.path() + "/test";
    acceptedDir = tmp.path() + "/accepted";
    rejectedDir = tmp.path() + "/rejected";
    sgfDir = tmp.path() + "/sgf";
    stagingDir = tmp.path() + "/staging";
    for(const std::string& d : {testDir, acceptedDir, rejectedDir, stagingDir})
      Global::makeDir(d);
    writeConfig("numGamesPerGating = 2\n");
  }

  void writeConfig(const std::string& extra) {
    configFile = tmp.path() + "/gatekeeper.cfg";
    std::ofstream(configFile) << MatchNets::fastConfig(extra);
  }

  // Written elsewhere and moved in whole, the way a trainer publishes a network.
  void publishCandidate(const std::string& name, bool passer, const std::string& seed = "matchnets") {
    MatchNets::writeNetDir(stagingDir, name, passer, seed);
    ASSERT_EQ(std::rename((stagingDir + "/" + name).c_str(), (testDir + "/" + name).c_str()), 0);
  }

  std::vector<std::string> args() const {
    return {"gatekeeper", "-config-file",         configFile, "-test-models-dir",
            testDir,      "-sgf-output-dir",      sgfDir,     "-accepted-models-dir",
            acceptedDir,  "-rejected-models-dir", rejectedDir};
  }

  std::string logText() const {
    if(!exists(sgfDir)) return "";
    for(const std::string& name : TempDir::listOf(sgfDir))
      if(name.rfind("log", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".log")
        return TextFile::read(sgfDir + "/" + name);
    return "";
  }

  // The one .sgfs file of a candidate's match, as lines.
  std::vector<std::string> sgfLines(const std::string& name) const {
    if(!exists(sgfDir + "/" + name)) return {};
    for(const std::string& file : TempDir::listOf(sgfDir + "/" + name))
      if(file.size() > 5 && file.substr(file.size() - 5) == ".sgfs")
        return linesOf(TextFile::read(sgfDir + "/" + name + "/" + file));
    return {};
  }
};

TEST_F(GatekeeperTest, AcceptsACopyOfTheAcceptedNetworkAndRejectsAWorseOne) {
  MatchNets::writeNetDir(acceptedDir, "good", false);
  publishCandidate("copy", false);

  bool badPublished = false;
  auto result = ChildProcess::runTorvelUntil(
      args(),
      [&]() {
        // The second candidate comes once the first has its verdict, so that it is the newer one.
        if(!badPublished && exists(acceptedDir + "/copy")) {
          publishCandidate("bad", true);
          badPublished = true;
        }
        return exists(rejectedDir + "/bad");
      },
      60);
  ASSERT_TRUE(result.wasReady) << result.out << result.err << logText();
  EXPECT_EQ(result.exitCode, 0) << result.err;

  const std::vector<std::string> log = logMessages(logText());
  // Two copies play the same game with either colour order: one point each, and a tie accepts. When the
  // candidate's colour comes first, its win decides the match before the second game can end.
  EXPECT_TRUE(
      contains(log, "Candidate won match, score 1.000 to 1.000 in 2 games, accepting candidate copy") ||
      (contains(log, "Candidate won match, score 1.000 to 0.000 in 1 games, accepting candidate copy") &&
       contains(log, "Candidate has already won enough games, terminating remaning games")))
      << logText();
  EXPECT_TRUE(contains(log, "Moving " + testDir + "/copy to " + acceptedDir + "/copy"));
  // A network that always passes loses every game, whichever colour it plays.
  EXPECT_TRUE(contains(log, "Candidate lost match, score 0.000 to 2.000 in 2 games, rejecting candidate bad"))
      << logText();
  EXPECT_TRUE(contains(log, "Moving " + testDir + "/bad to " + rejectedDir + "/bad"));
  EXPECT_TRUE(contains(log, "Found new candidate neural net bad"));
  // The tallying thread is done logging before the verdict, which may end the command.
  auto indexOf = [&](const std::string& prefix) {
    for(size_t i = 0; i < log.size(); i++)
      if(log[i].rfind(prefix, 0) == 0) return static_cast<long>(i);
    return -1L;
  };
  EXPECT_GE(indexOf("Data write loop cleaned up and terminating for "), 0);
  EXPECT_LT(indexOf("Data write loop cleaned up and terminating for "), indexOf("Candidate won match"));
  // Of two accepted networks written in the same second, the first listed counts as the newest.
  EXPECT_TRUE(contains(log, "Loaded accepted neural net good from: " + acceptedDir + "/good/model.txt") ||
              contains(log, "Loaded accepted neural net copy from: " + acceptedDir + "/copy/model.txt"));
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "Exited cleanly after signal");
  EXPECT_EQ(log.back(), "All cleaned up, quitting");

  EXPECT_TRUE(TempDir::listOf(testDir).empty());
  EXPECT_GE(sgfLines("copy").size(), 1u);
  EXPECT_EQ(sgfLines("bad").size(), 2u);
  // The games reach the move limit and are scored on their final boards.
  int goodWins = 0;
  bool inSecondMatch = false;
  for(const std::string& line : log) {
    if(line == "Found new candidate neural net bad") inSecondMatch = true;
    if(!inSecondMatch || line.rfind("Game ", 0) != 0) continue;
    EXPECT_EQ(line.find(" bad RE["), std::string::npos) << line;
    if(line.find(": winner black ") != std::string::npos || line.find(": winner white ") != std::string::npos)
      goodWins++;
  }
  EXPECT_EQ(goodWins, 2);
  for(const std::string& line : sgfLines("bad"))
    EXPECT_EQ(line.rfind("(;FF[4]GM[1]SZ[7]", 0), 0u) << line;
}

// A verdict whose move fails is logged and kept: the candidate stays where it was, is not played again by
// later polls, and whatever was at the destination is untouched.
TEST_F(GatekeeperTest, AFailedMoveIsLoggedAndNeverReplaysTheMatch) {
  struct Case {
    const char* label;
    std::function<void(GatekeeperTest&)> prepare;
    const char* reason;
    bool onceRunning;  // the command makes its directories at start
  };
  const std::vector<Case> cases = {
      {"network of the same name already rejected",
       [](GatekeeperTest& t) { MatchNets::writeNetDir(t.rejectedDir, "bad", true, "earlier"); },
       "the destination already exists", false},
      {"empty directory of that name", [](GatekeeperTest& t) { Global::makeDir(t.rejectedDir + "/bad"); },
       "the destination already exists", false},
      {"rejected directory gone", [](GatekeeperTest& t) { std::remove(t.rejectedDir.c_str()); },
       "No such file or directory", true},
  };
  for(const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TearDown();
    SetUp();
    MatchNets::writeNetDir(acceptedDir, "good", false);
    publishCandidate("bad", true);
    if(!c.onceRunning) c.prepare(*this);
    const std::string earlierModel = TextFile::read(rejectedDir + "/bad/model.txt");

    std::chrono::steady_clock::time_point failedAt;
    bool failed = false;
    bool prepared = false;
    auto result = ChildProcess::runTorvelUntil(
        args(),
        [&]() {
          if(c.onceRunning && !prepared && logText().find("Found new candidate") != std::string::npos) {
            c.prepare(*this);
            prepared = true;
          }
          if(!failed && logText().find("is not tested again") != std::string::npos) {
            failed = true;
            failedAt = std::chrono::steady_clock::now();
          }
          // Past the pause after the verdict, so that at least one more poll has seen the candidate.
          return failed && std::chrono::steady_clock::now() - failedAt > std::chrono::milliseconds(3000);
        },
        60);
    ASSERT_TRUE(result.wasReady) << result.err << logText();
    EXPECT_EQ(result.exitCode, 0);

    const std::vector<std::string> log = logMessages(logText());
    const std::string from = testDir + "/bad";
    const std::string to = rejectedDir + "/bad";
    EXPECT_TRUE(contains(log, "Error: could not move " + from + " to " + to + ": " + c.reason)) << logText();
    EXPECT_TRUE(
        contains(log, "Candidate bad stays in " + testDir +
                          " and is not tested again until its directory changes or the gatekeeper restarts"));
    int numMatches = 0;
    for(const std::string& line : log)
      if(line.rfind("Candidate lost match", 0) == 0) numMatches++;
    EXPECT_EQ(numMatches, 1);
    EXPECT_TRUE(exists(from + "/model.txt"));
    EXPECT_EQ(TextFile::read(rejectedDir + "/bad/model.txt"), earlierModel);
  }
}

TEST_F(GatekeeperTest, ACandidateOlderThanTheAcceptedNetworkIsRejectedWithoutAMatch) {
  MatchNets::writeNetDir(acceptedDir, "good", false);
  publishCandidate("old", false);
  struct utimbuf times;
  times.actime = 1000000000;
  times.modtime = 1000000000;
  ASSERT_EQ(utime((testDir + "/old").c_str(), &times), 0);

  auto result = ChildProcess::runTorvelUntil(
      args(), [&]() { return exists(rejectedDir + "/old"); }, 60);
  ASSERT_TRUE(result.wasReady) << result.err << logText();
  EXPECT_EQ(result.exitCode, 0);
  const std::vector<std::string> log = logMessages(logText());
  EXPECT_TRUE(contains(log, "Found new candidate neural net old"));
  EXPECT_TRUE(
      contains(log, "Rejecting " + testDir + "/old automatically since older than best accepted model"));
  EXPECT_TRUE(contains(log, "Moving " + testDir + "/old to " + rejectedDir + "/old"));
  for(const std::string& line : log)
    EXPECT_EQ(line.find("Loaded candidate"), std::string::npos) << line;
  EXPECT_FALSE(exists(sgfDir + "/old"));
}

// With no accepted network yet, the first candidate meets the random network; a match without games is a
// tie, which accepts.
TEST_F(GatekeeperTest, NoAcceptedNetworkMeansTheRandomNetworkAndNoGamesMeansATie) {
  writeConfig("numGamesPerGating = 0\n");
  publishCandidate("first", false);
  auto result = ChildProcess::runTorvelUntil(
      args(), [&]() { return exists(acceptedDir + "/first"); }, 60);
  ASSERT_TRUE(result.wasReady) << result.err << logText();
  EXPECT_EQ(result.exitCode, 0);
  const std::vector<std::string> log = logMessages(logText());
  EXPECT_TRUE(contains(log, "Loaded accepted neural net random from: /dev/null"));
  EXPECT_TRUE(
      contains(log, "Candidate won match, score 0.000 to 0.000 in 0 games, accepting candidate first"));
  EXPECT_EQ(sgfLines("first").size(), 0u);
  EXPECT_EQ(TempDir::listOf(sgfDir + "/first").size(), 2u);  // the configuration copy and the empty .sgfs
}

TEST_F(GatekeeperTest, ASignalDuringAMatchGivesNoVerdict) {
  writeConfig("numGamesPerGating = 1000\n");
  MatchNets::writeNetDir(acceptedDir, "good", false);
  publishCandidate("cand", false);
  auto result = ChildProcess::runTorvelUntil(
      args(), [&]() { return logText().find("Game 1: ") != std::string::npos; }, 60);
  ASSERT_TRUE(result.wasReady) << result.err << logText();
  EXPECT_EQ(result.exitCode, 0);
  const std::vector<std::string> log = logMessages(logText());
  for(const std::string& line : log) {
    EXPECT_EQ(line.find("Candidate won"), std::string::npos);
    EXPECT_EQ(line.find("Candidate lost"), std::string::npos);
  }
  EXPECT_TRUE(exists(testDir + "/cand/model.txt"));
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "Exited cleanly after signal");
  EXPECT_EQ(log.back(), "All cleaned up, quitting");
  // Every game tallied before the stop is in the SGF file.
  EXPECT_GE(sgfLines("cand").size(), 2u);
}

TEST_F(GatekeeperTest, OptionAndDirectoryErrors) {
  auto missing = ChildProcess::runTorvel({"gatekeeper", "-config-file", configFile});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("Required arguments missing"), std::string::npos) << missing.err;

  std::vector<std::string> a = args();
  a[4] = "";
  auto empty = ChildProcess::runTorvel(a);
  EXPECT_EQ(empty.exitCode, 1);
  EXPECT_EQ(empty.err, "Error: Empty directory specified for test-models-dir\n");
}

}  // namespace
