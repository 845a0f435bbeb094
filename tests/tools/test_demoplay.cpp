/*
 * Checks the demo command at three levels. The opening book, its symmetry images and the matching
 * of played moves are tested as plain functions. The status line and the game setup run inside the
 * test process, with a bot on a random evaluator and a pause callback that does not sleep. The
 * last group starts the real executable and mostly stops it with signals. Status lines are split
 * at white space and values found by position; the counts inside a line decide where its later
 * fields start.
 */
#include "tools/demoplay.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/global.h"
#include "game/rules.h"
#include "search/asyncbot.h"
#include "tests/search/searchtesthelpers.h"
#include "tests/support/childprocess.h"
#include "tests/support/runningchild.h"
#include "tests/support/tempdir.h"
#include "tests/support/textfile.h"

namespace {

using DemoOpening::isCompatible;
using DemoOpening::isNear;

Loc L(int x, int y) { return Board::locOf(x, y, 19); }

// Splits at any run of white space, so an empty field would vanish rather than appear as an empty
// string, and would shift the positions of those after it.
std::vector<std::string> fieldsOf(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  std::string f;
  while(in >> f)
    fields.push_back(f);
  return fields;
}

// ---------------------------------------------------------------------------------------------------------
// Opening book
// ---------------------------------------------------------------------------------------------------------

TEST(DemoOpening, BookLinesStartWithBlackAndAlternate) {
  for(int i = 0; i < DemoOpening::NUM_LINES; i++) {
    std::vector<Move> line = DemoOpening::bookLine(i);
    ASSERT_FALSE(line.empty()) << i;
    for(size_t j = 0; j < line.size(); j++) {
      EXPECT_EQ(line[j].pla, j % 2 == 0 ? P_BLACK : P_WHITE) << i;
      // NULL_LOC marks a move that the line leaves free, so it takes its turn in the alternation
      // but has no point to check.
      if(line[j].loc != Board::NULL_LOC) {
        Board board(19, 19);
        EXPECT_TRUE(board.isOnBoard(line[j].loc)) << i;
      }
    }
  }
  EXPECT_EQ(
      DemoOpening::bookLine(0),
      (std::vector<Move>{Move(L(3, 3), P_BLACK), Move(Board::NULL_LOC, P_WHITE), Move(L(15, 3), P_BLACK),
                         Move(Board::NULL_LOC, P_WHITE), Move(L(9, 3), P_BLACK)}));
  EXPECT_EQ(DemoOpening::bookLine(1), DemoOpening::bookLine(2));
  EXPECT_EQ(DemoOpening::bookLine(5), DemoOpening::bookLine(6));
  EXPECT_EQ(DemoOpening::bookLine(7), DemoOpening::bookLine(8));
  EXPECT_EQ(DemoOpening::bookLine(42).size(), 4u);
  EXPECT_EQ(DemoOpening::bookLine(43).back(), Move(L(9, 10), P_BLACK));
  // Index 43 still gives a line and 44 must throw, which fixes where the book ends.
  EXPECT_THROW(DemoOpening::bookLine(44), StringError);
}

TEST(DemoOpening, SymmetryImages) {
  // (15,2) under k = 0..7: mirror x (bit 0), mirror y (bit 1), then swap (bit 2).
  const int expected[8][2] = {{15, 2}, {3, 2}, {15, 16}, {3, 16}, {2, 15}, {2, 3}, {16, 15}, {16, 3}};
  // For k = 5, bits 0 and 2 are set: mirroring x takes (15,2) to (3,2), and the swap then gives
  // (2,3). Swapping first would give (2,15) and then (16,15), so the order matters.
  for(int k = 0; k < 8; k++)
    EXPECT_EQ(DemoOpening::symmetryImage(Move(L(15, 2), P_WHITE), k),
              Move(L(expected[k][0], expected[k][1]), P_WHITE))
        << k;
  // Free moves and passes have no coordinates to transform, and the centre point (9,9) maps to
  // itself under all eight symmetries.
  for(int k = 0; k < 8; k++) {
    EXPECT_EQ(DemoOpening::symmetryImage(Move(Board::NULL_LOC, P_BLACK), k), Move(Board::NULL_LOC, P_BLACK));
    EXPECT_EQ(DemoOpening::symmetryImage(Move(Board::PASS_LOC, P_BLACK), k), Move(Board::PASS_LOC, P_BLACK));
    EXPECT_EQ(DemoOpening::symmetryImage(Move(L(9, 9), P_BLACK), k), Move(L(9, 9), P_BLACK));
  }
}

// Near means that neither x nor y differs by more than one, so the point itself and its diagonal
// neighbours count. The two ends of an edge are not near, and NULL_LOC and PASS_LOC do not count
// as points, PASS_LOC not even against itself.
TEST(DemoOpening, NearPoints) {
  EXPECT_TRUE(isNear(L(3, 3), L(3, 3)));
  EXPECT_TRUE(isNear(L(3, 3), L(4, 4)));
  EXPECT_TRUE(isNear(L(3, 3), L(2, 3)));
  EXPECT_FALSE(isNear(L(3, 3), L(5, 3)));
  EXPECT_FALSE(isNear(L(3, 3), L(3, 1)));
  EXPECT_FALSE(isNear(L(0, 0), L(18, 0)));
  EXPECT_FALSE(isNear(Board::NULL_LOC, L(0, 0)));
  EXPECT_FALSE(isNear(Board::PASS_LOC, Board::PASS_LOC));
}

TEST(DemoOpening, CompatibilityWithTheMovesPlayed) {
  // Line 1 as it stands: B(3,3), W free, B(15,3), W free, B(9,3).
  const std::vector<Move> image = DemoOpening::bookLine(0);
  // book and free split the played moves into those that took a fixed point and those that filled
  // a free turn; played keeps them all in order.
  struct Case {
    const char* what;
    std::vector<Loc> played, book, free;
    bool compatible;
  };
  // The fixed moves played must agree with the line, and free moves must not be near its fixed
  // points, whether already played or next. With (15,3) next, a free stone at (16,4) is one away
  // in both directions and rules the line out, while (17,5) is two away and does not.
  const Case cases[] = {
      {"nothing played", {}, {}, {}, true},
      {"its first move played", {L(3, 3)}, {L(3, 3)}, {}, true},
      {"another first move", {L(15, 15)}, {L(15, 15)}, {}, false},
      {"a free move away from the book moves", {L(3, 3), L(16, 16)}, {L(3, 3)}, {L(16, 16)}, true},
      {"a free move next to a book move", {L(3, 3), L(4, 4)}, {L(3, 3)}, {L(4, 4)}, false},
      {"the next book move next to a free move", {L(3, 3), L(16, 4)}, {L(3, 3)}, {L(16, 4)}, false},
      {"the next book move two lines from a free move", {L(3, 3), L(17, 5)}, {L(3, 3)}, {L(17, 5)}, true},
      {"the line played out",
       {L(3, 3), L(16, 16), L(15, 3), L(16, 10), L(9, 3)},
       {L(3, 3), L(15, 3), L(9, 3)},
       {L(16, 16), L(16, 10)},
       true},
      {"more played than the line holds",
       {L(3, 3), L(16, 16), L(15, 3), L(16, 10), L(9, 3), L(0, 0)},
       {L(3, 3), L(15, 3), L(9, 3)},
       {L(16, 16), L(16, 10)},
       false},
  };
  for(const Case& c : cases)
    EXPECT_EQ(isCompatible(image, c.played, c.book, c.free), c.compatible) << c.what;

  // The image mirrored in x follows a free move that crowds the original's next book move.
  std::vector<Move> mirrored;
  for(const Move& m : image)
    mirrored.push_back(DemoOpening::symmetryImage(m, 1));  // B(15,3), W free, B(3,3), ...
  const std::vector<Loc> played = {L(15, 3), L(4, 4)};
  // The first move agrees, but the next fixed point (3,3) is near the free stone at (4,4).
  EXPECT_FALSE(isCompatible(mirrored, played, {L(15, 3)}, {L(4, 4)}));
  std::vector<Move> flipped;
  for(const Move& m : image)
    flipped.push_back(DemoOpening::symmetryImage(m, 7));  // B(15,15), W free, B(15,3), ...
  // This image does contain (15,3), but as its third move; it opens at (15,15), so the moves
  // played do not follow it.
  EXPECT_FALSE(isCompatible(flipped, played, {L(15, 3)}, {L(4, 4)}));
  std::vector<Move> swapped;
  for(const Move& m : image)
    swapped.push_back(DemoOpening::symmetryImage(m, 5));  // B(3,15)...
  EXPECT_FALSE(isCompatible(swapped, played, {L(15, 3)}, {L(4, 4)}));
  std::vector<Move> down;
  for(const Move& m : image)
    down.push_back(DemoOpening::symmetryImage(m, 6));  // B(15,3), W free, B(15,15), ...
  EXPECT_TRUE(isCompatible(down, played, {L(15, 3)}, {L(4, 4)}));
}

// ---------------------------------------------------------------------------------------------------------
// Status line and game setup, in process on random network outputs
// ---------------------------------------------------------------------------------------------------------

class DemoInProcessTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { SearchTestHelpers::initTables(); }

  Logger logger;
  std::unique_ptr<NNEvaluator> nnEval;
  std::unique_ptr<AsyncBot> bot;

  // posLen is the side of the evaluator's grid and may exceed the board, as in the test with a 7x7
  // board on a 9x9 grid. The bot gets a raw pointer to the evaluator, so each test calls this
  // once: a second call would destroy the evaluator under the old bot.
  void makeBot(int posLen) {
    SearchTestHelpers::EvalOptions o(posLen, "demo tests");
    o.alwaysIncludeOwnerMap = true;
    nnEval = SearchTestHelpers::makeRandomEvaluator(logger, o);
    SearchParams params;
    params.maxVisits = 10;
    params.numSearchThreads = 1;
    bot = std::make_unique<AsyncBot>(params, nnEval.get(), &logger, "demo bot");
  }
  // The bot goes first because it holds a raw pointer to the evaluator.
  void TearDown() override {
    bot.reset();
    nnEval.reset();
  }

  // The candidates come from the bot's search and the game state from hist, so the bot must have
  // been given the matching position first. The history lists default to empty, which prints as a
  // lone 0 for each.
  std::string statusOf(const BoardHistory& hist, const std::vector<double>& wl = {},
                       const std::vector<double>& score = {}, const std::vector<double>& stdev = {}) {
    std::ostringstream out;
    demoPlayPrintStatus(out, bot->getSearch(), hist, wl, score, stdev);
    return out.str();
  }
};

TEST_F(DemoInProcessTest, StatusLineOfAnEmptyBoard) {
  makeBot(19);
  Board board(19, 19);
  BoardHistory hist(board, P_BLACK, Rules::makeTrompTaylor(), 0);
  bot->setPosition(P_BLACK, board, hist);
  std::string line = statusOf(hist);
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(line.back(), '\n');
  // rfind with position 0 can only match at the start, so this is a prefix check. With no last
  // move the ninth field is 380 = 19 * 20.
  EXPECT_EQ(line.rfind("19 19 19 19 7.5 - false 0 380 0 0 0 " + std::string(361, '.') + " 0 ", 0), 0u)
      << line;
  std::vector<std::string> f = fieldsOf(line);
  // 14 fields, 361 ownership values, two empty history lists.
  ASSERT_EQ(f.size(), 14u + 361u + 2u);
  EXPECT_EQ(f[f.size() - 1], "0");
  EXPECT_EQ(f[f.size() - 2], "0");
}

TEST_F(DemoInProcessTest, StatusLineDuringAndAfterAGame) {
  makeBot(9);
  Board board(7, 7);
  BoardHistory hist(board, P_BLACK, Rules::makeTrompTaylor(), 0);
  hist.applyMove(board, Board::locOf(2, 3, 7), P_BLACK, nullptr);
  hist.applyMove(board, Board::locOf(4, 3, 7), P_WHITE, nullptr);
  bot->setPosition(P_BLACK, board, hist);
  // The search fills the candidate list. The chosen move is not applied to hist, so the status
  // line still reports two moves.
  Loc move = bot->genMoveBlocking(P_BLACK, TimeControls());
  ASSERT_NE(move, Board::NULL_LOC);

  std::string line = statusOf(hist, {0.25, -0.5}, {1.5, -2}, {10, 12});
  std::vector<std::string> f = fieldsOf(line);
  ASSERT_GE(f.size(), 14u);
  EXPECT_EQ(f[0], "7");
  EXPECT_EQ(f[2], "9");
  EXPECT_EQ(f[3], "9");
  EXPECT_EQ(f[8], std::to_string(4 + 3 * 9));  // White's last move at (4,3) on the 9-wide grid
  EXPECT_EQ(f[9], "2");
  // The picture is 7 wide, unlike the last move above: Black at (2,3) has index 3 * 7 + 2 = 23,
  // White at (4,3) index 25, and 23 points follow.
  EXPECT_EQ(f[12], std::string(23, '.') + "x.o" + std::string(23, '.'));
  const int numCandidates = std::stoi(f[13]);
  EXPECT_GT(numCandidates, 0);
  // Six fields per candidate, one ownership value for each of the 49 board points rather than the
  // 81 of the grid, a count with two win-loss values, and a count with two score and deviation
  // pairs.
  ASSERT_EQ(f.size(), 14u + 6u * numCandidates + 49u + 3u + 5u);
  int64_t visits = 0;
  for(int c = 0; c < numCandidates; c++)
    visits += std::stoll(f[14 + 6 * c + 1]);
  EXPECT_GT(visits, 0);
  const std::vector<std::string> tail(f.end() - 8, f.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"2", "0.25", "-0.5", "2", "1.5", "10", "-2", "12"}));

  // Finished games show the result and no candidates.
  BoardHistory resigned = hist;
  resigned.finishByResignation(P_WHITE);
  f = fieldsOf(statusOf(resigned));
  // Winner, resignation flag and final score; the score stays 0 after a resignation, while the
  // scored game below has flag 0 and its real score.
  EXPECT_EQ(std::vector<std::string>(f.begin() + 5, f.begin() + 8),
            (std::vector<std::string>{"White", "1", "0"}));
  EXPECT_EQ(f[13], "0");
  EXPECT_EQ(f.size(), 14u + 49u + 2u);

  BoardHistory scored = hist;
  scored.finishGameByScore(board);
  f = fieldsOf(statusOf(scored));
  EXPECT_EQ(f[5], Board::colorName(scored.winner));
  EXPECT_EQ(f[6], "0");
  EXPECT_EQ(f[7], Global::floatToString(scored.finalWhiteMinusBlackScore));
}

TEST_F(DemoInProcessTest, GameSetupsFollowTheSizeWeightsAndShowEveryOpeningMove) {
  makeBot(19);
  Rand gameRand("demo setup test");
  std::map<int, int> sizeCounts;
  int openings = 0;
  const int numGames = 150;
  double pausedTotal = 0;
  // Adds up the requested time without sleeping; returning true tells the setup to go on.
  const DemoPause pause = [&](double seconds) {
    pausedTotal += seconds;
    return true;
  };
  for(int g = 0; g < numGames; g++) {
    Board board;
    BoardHistory hist;
    Player pla = P_BLACK;
    std::ostringstream out;
    pausedTotal = 0;
    ASSERT_TRUE(demoPlaySetupGame(board, hist, pla, gameRand, bot.get(), logger, out, pause));
    sizeCounts[board.x_size]++;
    EXPECT_EQ(board.x_size, board.y_size);
    EXPECT_TRUE(hist.moveHistory.empty());
    EXPECT_EQ(bot->getRootBoard().pos_hash, board.pos_hash);

    // The stone count stands in for the number of opening moves, which holds as long as no opening
    // captures.
    int stones = 0;
    for(int y = 0; y < board.y_size; y++)
      for(int x = 0; x < board.x_size; x++)
        stones += board.colors[Board::locOf(x, y, board.x_size)] != C_EMPTY ? 1 : 0;
    std::vector<std::string> lines = Global::split(out.str(), '\n');
    if(stones == 0) {
      // No opening: one status line, the 2 second pause and the plain komi.
      EXPECT_EQ(lines.size(), 1u);
      EXPECT_EQ(pausedTotal, 2.0);
      EXPECT_EQ(hist.rules.komi, 7.5f);
      EXPECT_EQ(pla, P_BLACK);
    } else {
      openings++;
      EXPECT_EQ(board.x_size, 19);
      // One status line and one second per opening move, then the closing line.
      EXPECT_EQ(static_cast<int>(lines.size()), stones + 1);
      // For five opening moves this means six lines and 5 + 2 = 7 seconds.
      EXPECT_EQ(pausedTotal, stones + 2.0);
      EXPECT_EQ(hist.rules.komi * 2, std::round(hist.rules.komi * 2));
      EXPECT_EQ(pla, stones % 2 == 0 ? P_BLACK : P_WHITE);
    }
    for(const std::string& l : lines)
      EXPECT_EQ(l.rfind(std::to_string(board.x_size) + " " + std::to_string(board.x_size) + " 19 19 ", 0),
                0u);
  }
  const std::set<int> allowed(DemoOpening::BOARD_SIZES,
                              DemoOpening::BOARD_SIZES + DemoOpening::NUM_BOARD_SIZES);
  for(const auto& kv : sizeCounts)
    EXPECT_TRUE(allowed.count(kv.first)) << kv.first;
  // 240/282 of the games on 19x19, and a book opening in 60% of those.
  EXPECT_GT(sizeCounts[19], numGames * 70 / 100);
  // About 150 * 0.85 * 0.6 = 77 openings are expected; the bounds come to 52 and 105.
  EXPECT_GT(openings, numGames * 35 / 100);
  EXPECT_LT(openings, numGames * 70 / 100);
}

// Both kinds of setup pause at least once, so the refusal is met whether or not an opening is
// drawn, and it must end the setup at once with false.
TEST_F(DemoInProcessTest, SetupStopsWhenAPauseSaysSo) {
  makeBot(19);
  Rand gameRand("demo stop test");
  Board board;
  BoardHistory hist;
  Player pla = P_BLACK;
  std::ostringstream out;
  int pauses = 0;
  EXPECT_FALSE(demoPlaySetupGame(board, hist, pla, gameRand, bot.get(), logger, out, [&](double) {
    pauses++;
    return false;
  }));
  EXPECT_EQ(pauses, 1);
}

// ---------------------------------------------------------------------------------------------------------
// The command
// ---------------------------------------------------------------------------------------------------------

const char* const DEMO_CONFIG = R"(
numSearchThreads = 1
winLossUtilityFactor = 1.0
staticScoreUtilityFactor = 0.1
dynamicScoreUtilityFactor = 0.3
noResultUtilityForWhite = 0.0
drawEquivalentWinsForWhite = 0.5
cpuctExploration = 1.1
fpuReductionMax = 0.2
rootNoiseEnabled = false
rootDirichletNoiseTotalConcentration = 10.83
rootDirichletNoiseWeight = 0.25
chosenMoveTemperature = 0.0
chosenMoveTemperatureEarly = 0.0
chosenMoveTemperatureHalflife = 19
chosenMoveSubtract = 0
chosenMovePrune = 1
useLcbForSelection = true
lcbStdevs = 4.0
minVisitPropForLCB = 0.05
mutexPoolSize = 1024
numVirtualLossesPerThread = 1
debugSkipNeuralNet = true
nnMaxBatchSize = 4
nnCacheSizePowerOfTwo = 14
nnMutexPoolSizePowerOfTwo = 8
nnRandomize = true
nnRandSeed = demo
numNNServerThreadsPerModel = 1
cudaUseFP16 = false
cudaUseNHWC = false
)";

class DemoCommandTest : public ::testing::Test {
 protected:
  TempDir dir{"demoplay"};
  std::string cfgFile;
  std::string logFile;

  void writeConfig(const std::string& extra) {
    cfgFile = dir.path() + "/demo.cfg";
    logFile = dir.path() + "/demo.log";
    // Opening truncates the file, so a second call replaces the config. The temporary stream
    // closes at the end of the statement, before a child can read it.
    std::ofstream(cfgFile) << DEMO_CONFIG << extra;
  }
  std::vector<std::string> args() const {
    // The config sets debugSkipNeuralNet, so /dev/null will do as the model path.
    return {"demoplay", "-config", cfgFile, "-model", "/dev/null", "-log-file", logFile};
  }

  // A status line as the display reads it: its fields are consistent with its own board size.
  static void checkStatusLine(const std::string& line) {
    std::vector<std::string> f = fieldsOf(line);
    ASSERT_GE(f.size(), 14u) << line;
    const int w = std::stoi(f[0]);
    const int h = std::stoi(f[1]);
    EXPECT_EQ(w, h);
    EXPECT_EQ(f[2], "37");
    EXPECT_EQ(f[3], "37");
    EXPECT_EQ(f[12].size(), static_cast<size_t>(w * h));
    const size_t numCandidates = std::stoul(f[13]);
    // Skips the header, the candidates and the ownership values to reach the first list count: for
    // a 9x9 board with two candidates, 14 + 12 + 81 = 107.
    size_t i = 14 + 6 * numCandidates + w * h;
    ASSERT_LT(i, f.size()) << line;
    size_t numWinLoss = std::stoul(f[i]);
    i += 1 + numWinLoss;
    ASSERT_LT(i, f.size()) << line;
    size_t numScores = std::stoul(f[i]);
    EXPECT_EQ(f.size(), i + 1 + 2 * numScores) << line;
  }
};

TEST_F(DemoCommandTest, PrintsStatusLinesAndStopsCleanlyOnSigterm) {
  writeConfig("maxVisits = 5\n");
  RunningChild child(args());
  std::string line;
  ASSERT_TRUE(child.readLine(line, 30)) << child.stderrText();
  checkStatusLine(line);
  // The first line comes before any komi change: the first book move or the bare start.
  std::vector<std::string> f = fieldsOf(line);
  EXPECT_EQ(std::vector<std::string>(f.begin() + 4, f.begin() + 12),
            (std::vector<std::string>{"7.5", "-", "false", "0", "1406", "0", "0", "0"}));
  child.signal(SIGTERM);
  EXPECT_EQ(child.waitExit(10), 0) << child.stderrText();
  std::string log = TextFile::read(logFile);
  EXPECT_NE(log.find("Loaded all config stuff, starting demo"), std::string::npos) << log;
  EXPECT_NE(log.find("Exited cleanly after signal"), std::string::npos) << log;
  EXPECT_NE(log.find("All cleaned up, quitting"), std::string::npos) << log;
}

TEST_F(DemoCommandTest, InterruptStopsARunningSearch) {
  // A search without an end of its own: only the interrupt can end it.
  writeConfig("maxVisits = 1000000000\nmaxPlayouts = 1000000000\n");
  RunningChild child(args());
  std::string line;
  bool sawSearch = false;
  while(child.readLine(line, 30)) {
    checkStatusLine(line);
    std::vector<std::string> f = fieldsOf(line);
    // The size is tested again because a failed check in checkStatusLine returns only from that
    // helper and does not end this test.
    if(f.size() > 13 && f[13] != "0") {
      sawSearch = true;
      break;
    }
  }
  ASSERT_TRUE(sawSearch) << child.stderrText();
  child.signal(SIGINT);
  EXPECT_EQ(child.waitExit(10), 0) << child.stderrText();
  EXPECT_NE(TextFile::read(logFile).find("Exited cleanly after signal"), std::string::npos);
}

TEST_F(DemoCommandTest, StartUpErrors) {
  writeConfig("numBots = 2\n");
  ChildProcess::Result r = ChildProcess::runTorvel(args());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Error: Config specifies more than one bot but demoplay supports only one"),
            std::string::npos)
      << r.err;

  writeConfig("allowResignation = true\nresignThreshold = -0.9\n");
  r = ChildProcess::runTorvel(args());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("resignScoreThreshold"), std::string::npos) << r.err;

  // The config on disk is still the incomplete one, so this message also shows that missing
  // arguments are reported before the config is judged.
  r = ChildProcess::runTorvel({"demoplay", "-config", cfgFile});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Required arguments missing: log-file, model"), std::string::npos) << r.err;
}

// allowResignation is not set here, so the threshold goes unread, which ends in a warning rather
// than an error.
TEST_F(DemoCommandTest, ResignThresholdWithoutResignationIsNeverRead) {
  writeConfig("maxVisits = 5\nresignThreshold = -0.9\n");
  RunningChild child(args());
  std::string line;
  ASSERT_TRUE(child.readLine(line, 30)) << child.stderrText();
  child.signal(SIGTERM);
  EXPECT_EQ(child.waitExit(10), 0);
  EXPECT_NE(child.stderrText().find("WARNING: Unused key 'resignThreshold' in " + cfgFile), std::string::npos)
      << child.stderrText();
}

}  // namespace
