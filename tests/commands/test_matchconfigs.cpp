// The example configurations of the gatekeeper and match commands run as given, but for the networks
// and the sizes that keep a test short, and every key in them is read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "core/makedir.h"
#include "tests/support/childprocess.h"
#include "tests/support/matchnets.h"
#include "tests/support/signalledchild.h"
#include "tests/support/tempdir.h"
#include "tests/support/textfile.h"

namespace {

// The example with the values of these keys replaced; every key must be in the example.
std::string exampleWith(const std::string& name, const std::map<std::string, std::string>& values) {
  // The examples are read from the source tree, so the files users get are the ones tested, not
  // copies.
  std::istringstream in(TextFile::read(std::string(TORVEL_SOURCE_DIR) + "/configs/" + name));
  std::ostringstream out;
  std::map<std::string, bool> replaced;
  std::string line;
  while(std::getline(in, line)) {
    const size_t eq = line.find(" = ");
    // Comments, blank lines and lines without " = " pass through unchanged. A key that is
    // commented out is therefore never replaced and is reported below as missing.
    if(line.empty() || line[0] == '#' || eq == std::string::npos) {
      out << line << "\n";
      continue;
    }
    const std::string key = line.substr(0, eq);
    auto it = values.find(key);
    // A replaced line is rebuilt from key and value, so anything behind the old value on that line
    // is lost.
    out << (it == values.end() ? line : key + " = " + it->second) << "\n";
    if(it != values.end()) replaced[key] = true;
  }
  // Looking up a key that was never replaced yields false, which catches a key renamed or removed
  // in the example. EXPECT is used because ASSERT cannot return from a function with a result.
  for(const auto& kv : values)
    EXPECT_TRUE(replaced[kv.first]) << kv.first << " is not in " << name;
  return out.str();
}

// Both examples are run with these values, so each key here must be present in both files, or
// exampleWith reports it.
const std::map<std::string, std::string> SMALL = {{"logToStdout", "false"},
                                                  {"numGameThreads", "1"},
                                                  {"maxMovesPerGame", "40"},
                                                  {"bSizes", "7"},
                                                  {"maxVisits", "2"},
                                                  {"maxBoardSizeForNNBuffer", "7"},
                                                  {"nnMaxBatchSize", "4"},
                                                  {"nnCacheSizePowerOfTwo", "12"},
                                                  {"nnMutexPoolSizePowerOfTwo", "8"}};

TEST(MatchConfigsTest, TheMatchExampleRunsBothMatchCommandsWithEveryKeyRead) {
  TempDir tmp("torvel_matchcfg");
  const std::string strong = tmp.path() + "/strong.txt";
  const std::string weak = tmp.path() + "/weak.txt";
  MatchNets::writeNet(strong, false);
  MatchNets::writeNet(weak, true);
  // A copy, so that the keys added for this command do not reach the other test, whose example
  // need not have them.
  std::map<std::string, std::string> values = SMALL;
  values["nnModelFile0"] = strong;
  values["nnModelFile1"] = weak;
  values["numGamesTotal"] = "2";
  const std::string cfgFile = tmp.path() + "/match.cfg";
  std::ofstream(cfgFile) << exampleWith("match_example.cfg", values);

  auto match =
      ChildProcess::runTorvel({"match", "-config-file", cfgFile, "-log-file", tmp.path() + "/m.log"});
  EXPECT_EQ(match.exitCode, 0) << match.err;
  // A key that nothing reads would show as a warning on stderr, so this check covers the whole
  // file and not just the replaced keys.
  EXPECT_EQ(match.err.find("WARNING"), std::string::npos) << match.err;

  const std::string resultsDir = tmp.path() + "/results";
  // The same configuration file serves matchauto, which is stopped as soon as any results file has
  // content.
  auto matchAuto = ChildProcess::runTorvelUntil(
      {"matchauto", "-config-file", cfgFile, "-log-file", tmp.path() + "/a.log", "-results-dir", resultsDir},
      [&]() {
        struct stat st;
        // The command makes the directory itself, so it may be missing at the first polls.
        if(stat(resultsDir.c_str(), &st) != 0) return false;
        for(const std::string& name : TempDir::listOf(resultsDir))
          if(!TextFile::read(resultsDir + "/" + name).empty()) return true;
        return false;
      },
      60);
  EXPECT_TRUE(matchAuto.wasReady) << matchAuto.err;
  EXPECT_EQ(matchAuto.exitCode, 0) << matchAuto.err;
  // secondaryBots is match's alone and stays commented out in the example.
  EXPECT_EQ(matchAuto.err.find("WARNING"), std::string::npos) << matchAuto.err;
}

// The networks come from directories here, not from configuration keys, so only the sizes and the
// number of games are replaced.
TEST(MatchConfigsTest, TheGatekeeperExampleRunsWithEveryKeyRead) {
  TempDir tmp("torvel_gatekeepercfg");
  std::map<std::string, std::string> values = SMALL;
  values["numGamesPerGating"] = "2";
  const std::string cfgFile = tmp.path() + "/gatekeeper.cfg";
  std::ofstream(cfgFile) << exampleWith("gatekeeper_example.cfg", values);
  const std::string testDir = tmp.path() + "/candidates";
  const std::string acceptedDir = tmp.path() + "/models";
  Global::makeDir(testDir);
  Global::makeDir(acceptedDir);
  // "first" is the network already accepted and "second" the candidate. Both must be in place
  // before the command starts, so that it finds a pair to play.
  MatchNets::writeNetDir(acceptedDir, "first", false);
  MatchNets::writeNetDir(testDir, "second", false);

  auto result = ChildProcess::runTorvelUntil(
      {"gatekeeper", "-config-file", cfgFile, "-test-models-dir", testDir, "-sgf-output-dir",
       tmp.path() + "/sgf", "-accepted-models-dir", acceptedDir, "-rejected-models-dir",
       tmp.path() + "/rejected"},
      [&]() {
        struct stat st;
        // The candidate's name appearing among the accepted models shows that the gating games
        // were played and decided; only then is the command stopped.
        return stat((acceptedDir + "/second").c_str(), &st) == 0;
      },
      60);
  EXPECT_TRUE(result.wasReady) << result.err;
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err.find("WARNING"), std::string::npos) << result.err;
}

}  // namespace
