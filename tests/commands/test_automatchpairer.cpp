/*
 * Checks how match results are read back from disk, how games are paired from them, and how
 * networks are loaded and unloaded for those games. The result tests write small files and compare
 * the counts. The pairer tests share a fixture with two networks, an empty results directory and a
 * logger writing to a string, and they judge scheduling mostly by the log lines. Each of them
 * loads its config first and then builds the registry, which needs it.
 */
#include "commands/automatchpairer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "commands/netregistry.h"
#include "core/errors.h"
#include "core/makedir.h"
#include "neuralnet/nneval.h"
#include "tests/support/matchnets.h"
#include "tests/support/tempdir.h"

namespace {

// Splits the captured log into lines and strips a leading ": ", so that tests can match messages
// from their first character.
std::vector<std::string> logLines(const std::ostringstream& text) {
  std::vector<std::string> lines;
  std::istringstream in(text.str());
  std::string line;
  while(std::getline(in, line))
    lines.push_back(line.rfind(": ", 0) == 0 ? line.substr(2) : line);
  return lines;
}

// Counts the lines that start with prefix; rfind with position 0 tests only the start of the line,
// so a match further in does not count.
int countPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  int n = 0;
  for(const std::string& l : lines)
    if(l.rfind(prefix, 0) == 0) n++;
  return n;
}

TEST(MatchResultsTest, ResultCodesAndLines) {
  EXPECT_EQ(MatchResults::resultCode(P_BLACK), "0");
  EXPECT_EQ(MatchResults::resultCode(P_WHITE), "1");
  EXPECT_EQ(MatchResults::resultCode(C_EMPTY), "=");
  EXPECT_EQ(MatchResults::resultLine("a", "b", "a", P_WHITE), "a,b,a,1");
}

// A line holds focus bot, Black, White and result code, in that order. Each bad line breaks one
// rule, so a count that is too high points to the rule that was not applied.
TEST(MatchResultsTest, OnlyWellFormedLinesOfConfiguredBotsCount) {
  TempDir dir("torvel_results");
  std::ofstream(dir.path() + "/run1.results.csv") << "a,b,c,0\n"      // c is no configured bot
                                                  << "a,b,a,2\n"      // no result code
                                                  << "a,b,a,0,x\n"    // five fields
                                                  << "a,b,a\n"        // three fields
                                                  << "  a,b,a,1  \n"  // blanks around the line are trimmed
                                                  << "a, b,a,1\n"     // but not inside it
                                                  << "\n"
                                                  << "a,b,a,=\n"
                                                  << "c,d,c,d,a,0\n"  // a bot name with a comma never counts
                                                  << "a,a,a,0\n";     // one bot as both colours
  // The carriage return must be trimmed for this game to count. The text file lacks the results
  // suffix, and the directory has the suffix but is no file; neither may add a game or raise an
  // error.
  std::ofstream(dir.path() + "/run2.results.csv") << "b,a,b,0\r\n";
  std::ofstream(dir.path() + "/notes.txt") << "a,b,a,0\n";
  Global::makeDir(dir.path() + "/old.results.csv");

  MatchResultCounts counts = MatchResults::readResultsDir(dir.path(), {"a", "b", "c,d"});
  // Four games count. Bot a is the focus in three of them, and its game against itself adds two to
  // its games: 1 + 1 + 2 + 1 = 5. Bot b plays in three.
  EXPECT_EQ(counts.numFocus, (std::vector<int64_t>{3, 1, 0}));
  EXPECT_EQ(counts.numGames, (std::vector<int64_t>{5, 3, 0}));
  auto cell = [&](int row, int col) { return counts.winMatrix[row * 3 + col]; };
  // Row Black, column White: b lost one to a as White and drew one; a beat b as Black; the diagonal
  // holds a's game against itself.
  EXPECT_DOUBLE_EQ(cell(1, 0).firstWins, 0.5);
  // One win for White plus half a point for the draw.
  EXPECT_DOUBLE_EQ(cell(1, 0).secondWins, 1.5);
  EXPECT_DOUBLE_EQ(cell(0, 1).firstWins, 1.0);
  EXPECT_DOUBLE_EQ(cell(0, 1).secondWins, 0.0);
  EXPECT_DOUBLE_EQ(cell(0, 0).firstWins, 1.0);
  EXPECT_DOUBLE_EQ(cell(2, 0).firstWins + cell(0, 2).firstWins, 0.0);
}

TEST(MatchResultsTest, OfTwoBotsOfOneNameTheLaterCounts) {
  TempDir dir("torvel_results");
  std::ofstream(dir.path() + "/r.results.csv") << "x,x,y,0\n";
  MatchResultCounts counts = MatchResults::readResultsDir(dir.path(), {"x", "y", "x"});
  // The game goes to x at index 2, and index 0 stays at zero, so the matrix entry checked below is
  // row 2, column 1.
  EXPECT_EQ(counts.numFocus, (std::vector<int64_t>{0, 0, 1}));
  EXPECT_EQ(counts.numGames, (std::vector<int64_t>{0, 1, 1}));
  EXPECT_DOUBLE_EQ(counts.winMatrix[2 * 3 + 1].firstWins, 1.0);
}

TEST(MatchResultsTest, AResultsFileThatCannotBeReadRaises) {
  TempDir dir("torvel_results");
  // A link to a missing target appears in the directory listing but cannot be opened, which makes
  // the read fail regardless of the user's file permissions.
  ASSERT_EQ(symlink((dir.path() + "/missing").c_str(), (dir.path() + "/gone.results.csv").c_str()), 0);
  EXPECT_THROW(MatchResults::readResultsDir(dir.path(), {"a", "b"}), IOError);
}

// Members are destroyed in reverse order, so the logger goes before the string stream it writes
// to, and the temporary directory goes last.
class AutoMatchPairerTest : public testing::Test {
 protected:
  TempDir tmp{"torvel_automatch"};
  std::ostringstream logText;
  Logger logger;
  std::unique_ptr<ConfigParser> cfg;
  std::string fileA, fileB, resultsDir;

  void SetUp() override {
    // Times in front of the messages would defeat the prefix checks.
    logger.setLogTime(false);
    logger.addOStream(logText);
    fileA = tmp.path() + "/a.txt";
    fileB = tmp.path() + "/b.txt";
    MatchNets::writeNet(fileA, false);
    MatchNets::writeNet(fileB, true);
    resultsDir = tmp.path() + "/results";
    Global::makeDir(resultsDir);
  }

  // Until this has run cfg is null, so a test calls it before building its registry or pairer.
  // Text in extra is added after the total number of games.
  void loadConfig(const std::string& extra) {
    const std::string path = tmp.path() + "/auto.cfg";
    std::ofstream(path) << MatchNets::fastConfig("numGamesTotal = 100\n" + extra);
    // The temporary stream above was closed at the end of its statement, so the parser finds the
    // complete file.
    cfg = std::make_unique<ConfigParser>(path);
  }
};

TEST_F(AutoMatchPairerTest, ARefitSchedulesTenPassesOfRepeatedGamesAndReservesTheirNetworks) {
  loadConfig("matchRepFactor = 3\n");
  NetRegistry registry(cfg.get(), 16);
  std::vector<SearchParams> params(2);
  // Different visit limits show below that each player gets the parameters of its own bot.
  params[0].maxVisits = 11;
  params[1].maxVisits = 22;
  AutoMatchPairer pairer(*cfg, resultsDir, 2, {"a", "b"}, {fileA, fileB}, params, "pairer seed");

  std::vector<ScheduledGame> games;
  for(int i = 0; i < 30; i++) {
    int64_t gameIdx;
    std::string focus;
    PlayerSpec b, w;
    ASSERT_TRUE(pairer.getMatchup(registry, gameIdx, focus, b, w, logger));
    EXPECT_EQ(gameIdx, i);
    ASSERT_NE(b.nnEval, nullptr);
    EXPECT_EQ(b.nnEval->getModelFileName(), b.botIdx == 0 ? fileA : fileB);
    EXPECT_EQ(w.baseParams.maxVisits, w.botIdx == 0 ? 11 : 22);
    EXPECT_NE(b.botIdx, w.botIdx);
    const int focusIdx = focus == "a" ? 0 : 1;
    EXPECT_TRUE(focusIdx == b.botIdx || focusIdx == w.botIdx);
    games.push_back(ScheduledGame{focusIdx, b.botIdx, w.botIdx});
    // Gives back both networks of the game. The unloading expected after the loop depends on these
    // calls, as a use not released would keep its network loaded.
    registry.release(b.nnEval->getModelFileName());
    registry.release(w.nnEval->getModelFileName());
  }
  const std::vector<std::string> log = logLines(logText);
  // One refit for all 30 games: ten passes of three games.
  EXPECT_EQ(countPrefix(log, "Computed elos!"), 1);
  EXPECT_EQ(countPrefix(log, "Scheduling game "), 10);
  // The results directory is empty, so both ratings are 0. Either bot may be the focus, which is
  // named first; the two counts together must cover all ten passes.
  EXPECT_EQ(
      countPrefix(log, "Scheduling game a vs belos 0 0") + countPrefix(log, "Scheduling game b vs aelos 0 0"),
      10);
  EXPECT_EQ(countPrefix(log, "Started "), 30);
  // Each network was loaded once; its last reserved use unloaded it.
  EXPECT_EQ(countPrefix(log, "After dedups: nnModelFile0 = "), 2);
  EXPECT_FALSE(registry.isLoaded(fileA));
  EXPECT_FALSE(registry.isLoaded(fileB));
  // The three games of a pass share their focus; with two bots the scheduled load makes it alternate.
  for(int pass = 0; pass < 10; pass++) {
    for(int g = 1; g < 3; g++)
      EXPECT_EQ(games[pass * 3 + g].focusIdx, games[pass * 3].focusIdx);
    // The first pass has no predecessor to compare with.
    if(pass > 0) {
      EXPECT_NE(games[pass * 3].focusIdx, games[pass * 3 - 3].focusIdx);
    }
  }

  // The 31st game needs a new refit, which loads the networks again.
  int64_t gameIdx;
  std::string focus;
  PlayerSpec b, w;
  // Game numbers run on across refits: the first 30 games used 0 to 29.
  ASSERT_TRUE(pairer.getMatchup(registry, gameIdx, focus, b, w, logger));
  EXPECT_EQ(gameIdx, 30);
  EXPECT_EQ(countPrefix(logLines(logText), "Computed elos!"), 2);
  EXPECT_TRUE(registry.isLoaded(fileA));
  registry.release(b.nnEval->getModelFileName());
  registry.release(w.nnEval->getModelFileName());
}

TEST_F(AutoMatchPairerTest, TheFocusIsTheBotWithTheFewestGamesInTheResults) {
  loadConfig("");
  // c has played least; a and b have many games between them.
  std::ofstream out(resultsDir + "/old.results.csv");
  for(int i = 0; i < 20; i++)
    out << "a,a,b,0\n";
  // Here c is the focus and Black, and loses its one game to a.
  out << "c,c,a,1\n";
  // Closing writes out the buffered lines before the pairer reads the directory.
  out.close();
  NetRegistry registry(cfg.get(), 16);
  AutoMatchPairer pairer(*cfg, resultsDir, 3, {"a", "b", "c"}, {fileA, fileB, fileA},
                         std::vector<SearchParams>(3), "focus seed");
  int64_t gameIdx;
  std::string focus;
  PlayerSpec b, w;
  ASSERT_TRUE(pairer.getMatchup(registry, gameIdx, focus, b, w, logger));
  const std::vector<std::string> log = logLines(logText);
  // The table lists every bot with its games.
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[1], "Computed elos!");
  // Bot a has 20 games against b and one against c, hence 21; b has 20 and c has 1.
  EXPECT_NE(log[2].find(" ngames 21"), std::string::npos) << log[2];
  EXPECT_NE(log[3].find(" ngames 20"), std::string::npos) << log[3];
  EXPECT_NE(log[4].find(" ngames 1"), std::string::npos) << log[4];
  // c (1 game + 2 x 1 as focus) is scheduled first; the first pass's game is handed out last.
  bool cScheduledFirst = false;
  for(const std::string& line : log)
    if(line.rfind("Scheduling game ", 0) == 0) {
      // Just the first scheduling line decides; the loop stops there, as later passes may pick
      // another focus.
      cScheduledFirst = line.rfind("Scheduling game c vs ", 0) == 0;
      break;
    }
  EXPECT_TRUE(cScheduledFirst) << logText.str();
  registry.release(b.nnEval->getModelFileName());
  registry.release(w.nnEval->getModelFileName());
}

// A lone bot has no opponent to draw, so asking for a game must raise an error. The try block is
// used because the message is checked too.
TEST_F(AutoMatchPairerTest, OneBotCannotBeScheduled) {
  loadConfig("");
  NetRegistry registry(cfg.get(), 16);
  AutoMatchPairer pairer(*cfg, resultsDir, 1, {"a"}, {fileA}, std::vector<SearchParams>(1), "single");
  int64_t gameIdx;
  std::string focus;
  PlayerSpec b, w;
  try {
    pairer.getMatchup(registry, gameIdx, focus, b, w, logger);
    // FAIL records the failure and returns from the test, so the handler below does not hide it.
    FAIL() << "a single bot was scheduled";
  } catch(const StringError& e) {
    EXPECT_STREQ(e.what(), "Negative relative probabilities for matchauto");
  }
}

TEST_F(AutoMatchPairerTest, RegistryLoadsLazilyAndUnloadsAtTheLastReservedUse) {
  loadConfig("");
  NetRegistry registry(cfg.get(), 16);
  // The last argument is the number of uses: a gets two, b one. The network is expected to be
  // loaded straight after this call, before the first acquire.
  registry.reserve(fileA, &logger, 2);
  registry.reserve(fileB, &logger, 1);
  EXPECT_TRUE(registry.isLoaded(fileA));
  NNEvaluator* first = registry.acquire(fileA);
  NNEvaluator* second = registry.acquire(fileA);
  // Both uses share one evaluator, not two copies of the network.
  EXPECT_EQ(first, second);
  // The first release leaves one reserved use, so a stays loaded; the second uses up the
  // reservation and unloads it. The count is kept per file, so b is not affected.
  registry.release(fileA);
  EXPECT_TRUE(registry.isLoaded(fileA));
  registry.release(fileA);
  EXPECT_FALSE(registry.isLoaded(fileA));
  EXPECT_TRUE(registry.isLoaded(fileB));

  // Loaded again for a later reservation; every network reads its per-model keys with index 0.
  registry.reserve(fileA, &logger, 1);
  const std::vector<std::string> log = logLines(logText);
  // Two loads of a, one per reservation, although it was acquired twice in between; b was loaded
  // once.
  EXPECT_EQ(countPrefix(log, "After dedups: nnModelFile0 = " + fileA), 2);
  EXPECT_EQ(countPrefix(log, "After dedups: nnModelFile0 = " + fileB), 1);
  EXPECT_EQ(countPrefix(log, "After dedups: nnModelFile1"), 0);

  // A file that cannot be loaded leaves no entry.
  EXPECT_ANY_THROW(registry.reserve(tmp.path() + "/missing.txt", &logger, 1));
  EXPECT_FALSE(registry.isLoaded(tmp.path() + "/missing.txt"));
}

}  // namespace
