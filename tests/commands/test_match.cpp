// The match and matchauto commands as a user runs them, with generated networks whose play is known: a
// "player" beats a network that always passes, with either colour.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/global.h"
#include "core/makedir.h"
#include "game/sgf.h"
#include "tests/support/childprocess.h"
#include "tests/support/matchnets.h"
#include "tests/support/signalledchild.h"
#include "tests/support/tempdir.h"
#include "tests/support/textfile.h"

namespace {

// Follows symbolic links and accepts directories as well as files; a failed stat for whatever
// reason counts as absent.
bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// A trailing newline adds no empty last line, and a last line without one still counts: "a\nb\n"
// and "a\nb" both give two lines, empty text gives none.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while(std::getline(in, line))
    lines.push_back(line);
  return lines;
}

// Drops the time stamp in front of each log line so that messages can be compared exactly. A line
// without the "+0000: " mark is kept whole.
std::vector<std::string> logMessages(const std::string& text) {
  std::vector<std::string> messages;
  for(const std::string& line : linesOf(text)) {
    size_t sep = line.find("+0000: ");
    // 7 is the length of "+0000: ", so the message starts right behind the space.
    messages.push_back(sep == std::string::npos ? line : line.substr(sep + 7));
  }
  return messages;
}

// Compares whole lines: "Started 4 games" does not match a longer line that merely begins with it.
bool contains(const std::vector<std::string>& lines, const std::string& line) {
  for(const std::string& l : lines)
    if(l == line) return true;
  return false;
}

bool endsWith(const std::string& s, const std::string& suffix) {
  // The size is tested first because the unsigned subtraction would wrap for a string shorter than
  // the suffix.
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Every line of every file with this suffix directly in dir.
std::vector<std::string> linesOfFiles(const std::string& dir, const std::string& suffix) {
  std::vector<std::string> lines;
  // The polling conditions call this while the command may not have made the directory yet, so a
  // missing one simply has no lines.
  if(!exists(dir)) return lines;
  for(const std::string& name : TempDir::listOf(dir))
    if(endsWith(name, suffix))
      for(const std::string& line : linesOf(TextFile::read(dir + "/" + name)))
        lines.push_back(line);
  return lines;
}

// Gives each test its own temporary directory with the two networks in it. The log, SGF and
// results paths are only names here: nothing exists at them until a command runs, which lets a
// test check that nothing was written.
class MatchCommandTest : public testing::Test {
 protected:
  TempDir tmp{"torvel_match"};
  std::string goodFile, badFile, configFile, logFile, sgfDir, resultsDir;

  void SetUp() override {
    goodFile = tmp.path() + "/good.txt";
    badFile = tmp.path() + "/bad.txt";
    // The flag picks the losing network: good.txt is written with false and bad.txt with true, and
    // the tests rely on good winning.
    MatchNets::writeNet(goodFile, false);
    MatchNets::writeNet(badFile, true);
    logFile = tmp.path() + "/match.log";
    sgfDir = tmp.path() + "/sgfs";
    resultsDir = tmp.path() + "/results";
  }

  // Games long enough to end by two passes, so that every record has its result.
  void writeConfig(const std::string& bots) {
    // The path is set here and not in SetUp, so this must run before a test passes configFile to a
    // command. A second call replaces the earlier text.
    configFile = tmp.path() + "/match.cfg";
    // The temporary stream closes at the end of this statement, so the whole text is on disk
    // before a child process opens it.
    std::ofstream(configFile) << MatchNets::fastConfig("maxMovesPerGame = 200\n" + bots);
  }

  // The index ties a name to its model file: bot 0 is good, bot 1 is bad. The text ends in a
  // newline so that callers can append further keys.
  std::string twoBots() const {
    return "numBots = 2\nbotName0 = good\nbotName1 = bad\nnnModelFile0 = " + goodFile +
           "\nnnModelFile1 = " + badFile + "\n";
  }
};

TEST_F(MatchCommandTest, PlaysEveryGameAndWritesItsRecord) {
  writeConfig(twoBots() + "numGamesTotal = 4\nnumGameThreads = 2\n");
  auto result = ChildProcess::runTorvel(
      {"match", "-config-file", configFile, "-log-file", logFile, "-sgf-output-dir", sgfDir});
  ASSERT_EQ(result.exitCode, 0) << result.err << TextFile::read(logFile);
  EXPECT_EQ(result.out, "Loaded all config stuff, starting matches\n");

  const std::vector<std::string> log = logMessages(TextFile::read(logFile));
  EXPECT_EQ(log.front(), "Match Engine starting...");
  EXPECT_TRUE(contains(log, "Loaded neural net"));
  EXPECT_TRUE(contains(log, "Started 4 games"));
  EXPECT_EQ(log.back(), "All cleaned up, quitting");

  // One file per game thread, one game per line, each won by the player whatever its colour.
  size_t numSgfFiles = 0;
  for(const std::string& name : TempDir::listOf(sgfDir))
    if(endsWith(name, ".sgfs")) numSgfFiles++;
  EXPECT_EQ(numSgfFiles, 2u);
  const std::vector<std::string> games = linesOfFiles(sgfDir, ".sgfs");
  ASSERT_EQ(games.size(), 4u);
  int goodBlack = 0;
  for(const std::string& game : games) {
    // The two tests cannot both fail for a valid record: good holds one colour and bad the other.
    // The result looked for below depends on which one it is.
    const bool isGoodBlack = game.find("PB[good]PW[bad]") != std::string::npos;
    const bool isGoodWhite = game.find("PB[bad]PW[good]") != std::string::npos;
    ASSERT_TRUE(isGoodBlack || isGoodWhite) << game;
    goodBlack += isGoodBlack ? 1 : 0;
    EXPECT_NE(game.find(isGoodBlack ? "RE[B+" : "RE[W+"), std::string::npos) << game;
    EXPECT_EQ(game.find("C["), std::string::npos) << "no training comments: " << game;
  }
  // Both colour orders of the pair, twice.
  EXPECT_EQ(goodBlack, 2);
}

// Evaluators are numbered after the duplicates are gone, so their index is not the bot's: the bad
// network is nnModelFile2 in the configuration but nnModelFile1 in the log.
TEST_F(MatchCommandTest, BotsNamingOneModelFileShareOneEvaluator) {
  writeConfig("numBots = 3\nbotName0 = a\nbotName1 = b\nbotName2 = c\nnnModelFile0 = " + goodFile +
              "\nnnModelFile1 = " + goodFile + "\nnnModelFile2 = " + badFile + "\nnumGamesTotal = 1\n");
  auto result = ChildProcess::runTorvel({"match", "-config-file", configFile, "-log-file", logFile});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::vector<std::string> log = logMessages(TextFile::read(logFile));
  EXPECT_TRUE(contains(log, "After dedups: nnModelFile0 = " + goodFile + " useFP16 false useNHWC false"));
  EXPECT_TRUE(contains(log, "After dedups: nnModelFile1 = " + badFile + " useFP16 false useNHWC false"));
  int numLoads = 0;
  // rfind with position 0 is a test for a prefix. Counting the lines shows that there is no third
  // load besides the two found above.
  for(const std::string& line : log)
    if(line.rfind("After dedups: ", 0) == 0) numLoads++;
  EXPECT_EQ(numLoads, 2);
  // Without an SGF directory the games are played but nothing is written.
  EXPECT_TRUE(contains(log, "Started 1 games"));
  EXPECT_FALSE(exists(sgfDir));
}

// A plain key may stand in for the indexed model files of several bots, but not for their names:
// in the last case bot 1 has only botName, and the command refuses.
TEST_F(MatchCommandTest, BotNamesAndModelFilesFromPlainKeys) {
  struct Case {
    const char* label;
    std::string bots;
    int exitCode;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"one bot with the plain keys", "botName = solo\nnnModelFile = " + goodFile + "\n", 0, ""},
      {"several bots share the plain model file",
       "numBots = 2\nbotName0 = x\nbotName1 = y\nnnModelFile = " + goodFile + "\n", 0, ""},
      {"several bots need their own names",
       "numBots = 2\nbotName0 = x\nbotName = y\nnnModelFile = " + goodFile + "\n", 1,
       "Error: If more than one bot, must specify botName0, botName1,... individually\n"},
  };
  for(const Case& c : cases) {
    SCOPED_TRACE(c.label);
    writeConfig(c.bots + "numGamesTotal = 1\n");
    auto result = ChildProcess::runTorvel({"match", "-config-file", configFile, "-log-file", logFile});
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    // The error text is compared only where a failure is expected, so output on stderr does not
    // fail a successful case.
    if(c.exitCode != 0) {
      EXPECT_EQ(result.err, c.err);
    }
  }
}

TEST_F(MatchCommandTest, ASignalStopsTheGamesAndCleansUp) {
  // Far more games than can be played before the condition below holds, so only the signal can end
  // the run.
  writeConfig(twoBots() + "numGamesTotal = 100000\n");
  // Waiting for the second start, not the first, lets one game finish before the signal. That game
  // is the record counted at the end.
  auto result = ChildProcess::runTorvelUntil(
      {"match", "-config-file", configFile, "-log-file", logFile, "-sgf-output-dir", sgfDir},
      [&]() { return TextFile::read(logFile).find("Started 2 games") != std::string::npos; }, 60);
  // Without readiness the child was not stopped at the intended point, and the checks below would
  // say nothing about the signal.
  ASSERT_TRUE(result.wasReady) << result.err;
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const std::vector<std::string> log = logMessages(TextFile::read(logFile));
  // Keeps the index log.size() - 2 from wrapping below zero.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "Exited cleanly after signal");
  EXPECT_EQ(log.back(), "All cleaned up, quitting");
  // The game in progress at the signal is lost; the finished one stays.
  EXPECT_GE(linesOfFiles(sgfDir, ".sgfs").size(), 1u);
}

TEST_F(MatchCommandTest, AFullDiskKeepsOnlyWholeRecords) {
  // A game record takes about 600 bytes here: the limit cuts the sixth of eight in the middle, while the
  // log still has room.
  writeConfig(twoBots() + "numGamesTotal = 8\n");
  // At about 600 bytes a record, five fill the 3000 bytes. The command is still expected to exit
  // with 0: a lost record is logged and does not end the match.
  auto result = ChildProcess::runTorvelWithFileSizeLimit(
      {"match", "-config-file", configFile, "-log-file", logFile, "-sgf-output-dir", sgfDir}, 3000);
  EXPECT_EQ(result.exitCode, 0) << result.err << TextFile::read(logFile);
  std::vector<std::string> sgfsFiles;
  for(const std::string& name : TempDir::listOf(sgfDir))
    if(endsWith(name, ".sgfs")) sgfsFiles.push_back(sgfDir + "/" + name);
  // The error message checked at the end names this one file, so there must be exactly one.
  ASSERT_EQ(sgfsFiles.size(), 1u);
  const std::string text = TextFile::read(sgfsFiles[0]);
  ASSERT_FALSE(text.empty());
  // A last newline shows that the part of the record that did get written was cut off again.
  EXPECT_EQ(text.back(), '\n') << text;
  const std::vector<std::string> games = linesOf(text);
  // Fewer than the eight games played proves that the limit was really reached; otherwise the
  // other checks would pass without testing it.
  EXPECT_LT(games.size(), 8u);
  // Parsing each line finds a record that is damaged inside, which the newline check alone would
  // miss. The unique_ptr frees the tree.
  for(const std::string& game : games)
    EXPECT_NO_THROW(std::unique_ptr<SgfTree>(SgfTree::fromString(game))) << game;
  EXPECT_TRUE(
      contains(logMessages(TextFile::read(logFile)),
               "ERROR: could not write the SGF file " + sgfsFiles[0] + ", games will be missing from it"))
      << TextFile::read(logFile);
}

// Reuses the networks and configuration of the match tests and adds the results directory, polling
// on its files and a reader for the logged ratings.
class MatchAutoCommandTest : public MatchCommandTest {
 protected:
  // Reads the paths when called, so a test can change resultsDir or write its configuration first
  // and have the command see it.
  std::vector<std::string> args() const {
    return {"matchauto",    "-config-file", configFile,        "-log-file", logFile,
            "-results-dir", resultsDir,     "-sgf-output-dir", sgfDir};
  }

  // Runs until the results directory holds at least this many lines in all.
  ChildProcess::SignalledResult runUntilResults(size_t numLines) {
    // Counts over all results files, those of earlier runs included. A second run in the same
    // directory must therefore wait for more than the old total, or the condition holds at once.
    return ChildProcess::runTorvelUntil(
        args(), [&]() { return linesOfFiles(resultsDir, ".results.csv").size() >= numLines; }, 60);
  }

  // The -1 marks a row that was not in the table: looking up a missing name in the map creates
  // this default, and no real game count equals it.
  struct Rating {
    double elo = 0.0;
    int64_t numGames = -1;
  };
  // The "<name> elo <rating> stdev <stdev> ngames <games>" lines of the first Elo table logged.
  static std::map<std::string, Rating> firstTable(const std::vector<std::string>& log) {
    std::map<std::string, Rating> table;
    size_t i = 0;
    // If the heading never comes, i stops at the end, the loop below does not run and the table
    // stays empty.
    while(i < log.size() && log[i] != "Computed elos!")
      i++;
    for(i++; i < log.size(); i++) {
      std::istringstream in(log[i]);
      std::string name, eloWord, stdevWord, ngamesWord;
      Rating r;
      double stdev;
      // The first line that does not fit the row pattern ends the table. Later tables are never
      // read, so the ratings are those fitted before the run added games.
      if(!(in >> name >> eloWord >> r.elo >> stdevWord >> stdev >> ngamesWord >> r.numGames) ||
         eloWord != "elo")
        break;
      table[name] = r;
    }
    return table;
  }
};

TEST_F(MatchAutoCommandTest, AppendsResultsAndRefitsFromEveryRunInTheDirectory) {
  // More games than the test waits for, so each run is ended by the signal and not by the total.
  writeConfig(twoBots() + "numGamesTotal = 1000\n");
  auto first = runUntilResults(3);
  ASSERT_TRUE(first.wasReady) << first.err << TextFile::read(logFile);
  EXPECT_EQ(first.exitCode, 0) << first.err;

  std::vector<std::string> log = logMessages(TextFile::read(logFile));
  EXPECT_EQ(log.front(), "Auto Match Engine starting...");
  // The first refit finds no results: both bots at 0.
  EXPECT_TRUE(contains(log, "Computed elos!"));
  EXPECT_TRUE(contains(log, "good elo 0 stdev 857.701 ngames 0")) << TextFile::read(logFile);
  EXPECT_TRUE(contains(log, "bad elo 0 stdev 857.701 ngames 0"));
  // Either bot may be named first, so both orders are accepted.
  EXPECT_TRUE(contains(log, "Scheduling game good vs badelos 0 0") ||
              contains(log, "Scheduling game bad vs goodelos 0 0"));
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "Exited cleanly after signal");
  EXPECT_EQ(log.back(), "All cleaned up, quitting");

  const std::vector<std::string> results = linesOfFiles(resultsDir, ".results.csv");
  ASSERT_GE(results.size(), 3u);
  // The last field is 0 for a Black win and 1 for a White win: in good,bad,good,1 the focus is
  // good, Black is bad, White is good, and White won.
  for(const std::string& line : results) {
    // Focus, Black, White, result: the player wins with either colour.
    EXPECT_TRUE(line == "good,good,bad,0" || line == "good,bad,good,1" || line == "bad,good,bad,0" ||
                line == "bad,bad,good,1")
        << line;
  }
  // Results and game records must stay in step even though a signal ended the run: one line in
  // each for every finished game.
  EXPECT_EQ(linesOfFiles(sgfDir, ".sgfs").size(), results.size());

  // A second run in the same directory starts from the games of the first.
  const size_t firstRunGames = results.size();
  // With the old log gone, the first table found below can only be the second run's.
  std::remove(logFile.c_str());
  auto second = runUntilResults(firstRunGames + 1);
  ASSERT_TRUE(second.wasReady) << second.err << TextFile::read(logFile);
  EXPECT_EQ(second.exitCode, 0);
  log = logMessages(TextFile::read(logFile));
  std::map<std::string, Rating> table = firstTable(log);
  ASSERT_EQ(table.size(), 2u) << TextFile::read(logFile);
  EXPECT_GT(table["good"].elo, 100.0);
  EXPECT_LT(table["bad"].elo, -100.0);
  // Only two bots play, so each took part in every game of the first run and both counts equal its
  // number of results.
  EXPECT_EQ(table["good"].numGames, static_cast<int64_t>(firstRunGames));
  EXPECT_EQ(table["bad"].numGames, static_cast<int64_t>(firstRunGames));
  size_t numResultFiles = 0;
  for(const std::string& file : TempDir::listOf(resultsDir))
    if(endsWith(file, ".results.csv")) numResultFiles++;
  // Each run opens a results file of its own and leaves the earlier one in place.
  EXPECT_EQ(numResultFiles, 2u);
}

TEST_F(MatchAutoCommandTest, ConfigurationsThatCanScheduleNothingFailClearly) {
  writeConfig("botName = solo\nnnModelFile = " + goodFile + "\nnumGamesTotal = 10\n");
  auto single = ChildProcess::runTorvel(args());
  EXPECT_EQ(single.exitCode, 1);
  EXPECT_EQ(single.err,
            "Error: matchauto needs at least two bots to rate against each other, numBots is 1\n");
}

TEST_F(MatchAutoCommandTest, AResultsFileThatCannotBeOpenedIsAnError) {
  writeConfig(twoBots() + "numGamesTotal = 10\n");
  const std::string notADir = tmp.path() + "/plainfile";
  std::ofstream(notADir) << "x";
  // A directory cannot be made beneath a plain file, whatever rights the user has. The path must
  // change before args() is called.
  resultsDir = notADir + "/results";
  auto result = ChildProcess::runTorvel(args());
  EXPECT_EQ(result.exitCode, 1);
  // Only the start is compared, since the file name after the directory is chosen by the command.
  EXPECT_EQ(result.err.rfind("Error: Could not open results file " + resultsDir + "/", 0), 0u) << result.err;
  // The command gives up before any game record is written.
  EXPECT_TRUE(linesOfFiles(sgfDir, ".sgfs").empty());
}

}  // namespace
