/*
 * Plays games through GameRunner, which draws board size, rules and komi from a configuration, and
 * checks that seeds repeat games, that stopped games leave nothing behind and that threads can
 * share a runner. It also calls Play::offerForkedStart directly, which derives a new start
 * position from a played game. Finished records and forked positions come back as raw pointers
 * that the caller has to free, so the tests put them into a unique_ptr soon after the call. To
 * stop a game at a known point, a test sets the stop flag from inside the net provider, which the
 * game calls on its own thread.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <thread>

#include "core/errors.h"
#include "play/forkedstart.h"
#include "play/gamerunner.h"
#include "search/search.h"
#include "tests/play/gametesthelpers.h"
#include "tests/support/tempdir.h"
#include "tools/tests.h"

using GameTestHelpers::debugText;
using GameTestHelpers::numRecordedTurns;
using GameTestHelpers::SelfPlayGame;

namespace {

// Fixture with silenced console output and no times in the log. A test must fill nnEval before it
// calls spec, because the spec keeps the bare pointer.
class GameRunnerTest : public testing::Test {
 protected:
  TempDir dir{"torvel_gamerunner"};
  Logger logger;
  std::ostringstream logText;
  std::unique_ptr<NNEvaluator> nnEval;
  int numConfigs = 0;

  void SetUp() override {
    SearchTestHelpers::initTables();
    logger.setLogToStdout(false);
    logger.setLogTime(false);
    logger.addOStream(logText);
  }

  // Writes a numbered file, so several configurations in one test do not overwrite each other. The
  // lines in extra go at the end.
  std::unique_ptr<ConfigParser> config(const std::string& extra = "") {
    std::string path = dir.path() + "/runner" + std::to_string(numConfigs++) + ".cfg";
    std::ofstream out(path);
    // Board sizes stay at 5 and 6, so each game fits the data size of 7 that the self-play tests
    // pass to runGame.
    out << "logSearchInfo = false\nlogMoves = false\nmaxMovesPerGame = 50\n"
           "koRules = SIMPLE,POSITIONAL\nscoringRules = AREA,TERRITORY\nmultiStoneSuicideLegals = "
           "false,true\n"
           "bSizes = 5,6\nbSizeRelProbs = 1,1\nkomiMean = 7.5\nkomiStdev = 1.0\nkomiAllowIntegerProb = 0.5\n"
           "handicapProb = 0.0\nkomiBigStdevProb = 0.0\nkomiBigStdev = 0.0\n"
        << extra;
    // Closing writes out the buffered text; the parser opens the file by its path and would
    // otherwise find it incomplete.
    out.close();
    return std::make_unique<ConfigParser>(path);
  }

  PlayerSpec spec(int idx, const std::string& name) {
    SearchParams params;
    params.maxVisits = 20;
    // One thread, since with more the order of visits would depend on scheduling and equal seeds
    // would no longer give equal games.
    params.numSearchThreads = 1;
    return PlayerSpec(idx, name, nnEval.get(), params);
  }

  FancyModes selfPlayModes() {
    FancyModes fm;
    fm.initGamesWithPolicy = true;
    fm.forkSidePositionProb = 0.5;
    fm.earlyForkGameProb = 0.5;
    fm.earlyForkGameExpectedMoveProp = 0.1;
    fm.komiEstimateVisits = 5;
    return fm;
  }

  // One self-play game of a fresh runner and evaluator seeded with seed; the text of its record and fork.
  std::string selfPlayText(const std::string& seed, int64_t gameIdx) {
    // A new evaluator per call, so no results cached by an earlier game can influence this one.
    nnEval = SearchTestHelpers::makeRandomEvaluator(logger, SearchTestHelpers::EvalOptions(19, seed));
    std::unique_ptr<ConfigParser> cfg = config();
    GameRunner runner(*cfg, seed, true, selfPlayModes(), seed + "init");
    InitialPosition* forked = nullptr;
    std::unique_ptr<FinishedGameData> gameData(
        runner.runGame(gameIdx, spec(0, "a"), spec(0, "a"), nullptr, &forked, logger, 7, {}, nullptr));
    // Takes ownership at once. With a fork probability of one half the pointer may well be null,
    // and the position is then left out of the text.
    std::unique_ptr<InitialPosition> forkedOwner(forked);
    std::ostringstream out;
    gameData->printDebug(out);
    if(forked != nullptr) forked->hist.debugPrint(out, forked->board);
    return out.str();
  }
};

TEST_F(GameRunnerTest, SeededRunnersPlayTheSameGames) {
  for(int64_t gameIdx : {0, 7}) {
    std::string first = selfPlayText("runnerseed", gameIdx);
    EXPECT_EQ(first, selfPlayText("runnerseed", gameIdx));
    // The game index takes part in the seeding: the next index must give another game from the
    // same seed.
    EXPECT_NE(first, selfPlayText("runnerseed", gameIdx + 1));
  }
}

TEST_F(GameRunnerTest, SelfPlayRecordsFullDataAndMatchesRecordNone) {
  nnEval = SearchTestHelpers::makeRandomEvaluator(logger);
  std::unique_ptr<ConfigParser> cfg = config();
  {
    GameRunner runner(*cfg, "sp", true, selfPlayModes(), "init");
    std::unique_ptr<FinishedGameData> gameData(
        runner.runGame(0, spec(0, "a"), spec(0, "a"), nullptr, nullptr, logger, 7, {}, nullptr));
    ASSERT_NE(gameData, nullptr);
    EXPECT_TRUE(gameData->hasFullData);
    EXPECT_EQ(gameData->whiteValueTargetsByTurn.size(), static_cast<size_t>(numRecordedTurns(*gameData) + 1));
    // 0 for a game with a start position of the runner's own making; a supplied one gives 1, as
    // the test of initial positions shows.
    EXPECT_EQ(gameData->modeMeta2, 0);
  }
  {
    GameRunner runner(*cfg, "match", false, FancyModes(), "init");
    std::unique_ptr<FinishedGameData> gameData(
        runner.runGame(3, spec(0, "a"), spec(1, "b"), nullptr, nullptr, logger, 19, {}, nullptr));
    ASSERT_NE(gameData, nullptr);
    EXPECT_FALSE(gameData->hasFullData);
    // Stays at -1 although 19 was passed in, because without full data there are no arrays for it
    // to describe.
    EXPECT_EQ(gameData->posLen, -1);
    EXPECT_TRUE(gameData->targetWeightByTurn.empty());
    EXPECT_TRUE(gameData->sidePositions.empty());
    EXPECT_EQ(gameData->bName, "a");
    EXPECT_EQ(gameData->wName, "b");
    EXPECT_EQ(gameData->bIdx, 0);
    EXPECT_EQ(gameData->wIdx, 1);
    EXPECT_TRUE(gameData->endHist.isGameFinished || gameData->hitTurnLimit);
  }
}

TEST_F(GameRunnerTest, AnInitialPositionIsContinued) {
  nnEval = SearchTestHelpers::makeRandomEvaluator(logger);
  std::unique_ptr<ConfigParser> cfg = config();
  GameRunner runner(*cfg, "init", true, selfPlayModes(), "init");
  SearchTestHelpers::Position pos =
      SearchTestHelpers::parsePosition(6, 6, "x.....\n......\n..o...\n......\n......\n......\n", P_WHITE);
  InitialPosition initial(pos.board, pos.hist, P_WHITE);
  std::unique_ptr<FinishedGameData> gameData(
      runner.runGame(0, spec(0, "a"), spec(0, "a"), &initial, nullptr, logger, 7, {}, nullptr));
  EXPECT_EQ(gameData->modeMeta2, 1);
  EXPECT_EQ(gameData->startPla, P_WHITE);
  EXPECT_TRUE(Tests::boardsSeemEqual(gameData->startBoard, pos.board));  // no policy opening
}

TEST_F(GameRunnerTest, StoppedGamesAreDiscardedWhole) {
  nnEval = SearchTestHelpers::makeRandomEvaluator(logger);
  std::unique_ptr<ConfigParser> cfg = config();
  FancyModes fm = selfPlayModes();
  // Side positions and forks are certain with these settings, so if none come back it is the stop
  // that removed them.
  fm.forkSidePositionProb = 1.0;
  fm.earlyForkGameProb = 1.0;
  GameRunner runner(*cfg, "stop", true, fm, "init");

  std::atomic<bool> stop(true);
  // Gives the slot a non-null value, so the test can see that the runner clears it. It lives on
  // the stack, so the runner may overwrite the pointer but not delete what it points to.
  InitialPosition dummy(Board(5, 5), BoardHistory(), P_BLACK);
  InitialPosition* forked = &dummy;
  EXPECT_EQ(runner.runGame(0, spec(0, "a"), spec(0, "a"), nullptr, &forked, logger, 7, {&stop}, nullptr),
            nullptr);
  EXPECT_EQ(forked, nullptr);

  // Stopped from the game's own thread at different points: in the move loop or among the side positions.
  for(int stopAtCall = 1; stopAtCall <= 6; stopAtCall++) {
    std::atomic<bool> flag(false);
    int calls = 0;
    NewNetProvider provider = [&]() -> NNEvaluator* {
      // The comparison is for equality, so the flag is raised once, at the chosen call. The game
      // has to reach at least six calls for the last round to be stopped at all.
      if(++calls == stopAtCall) flag.store(true);
      return nullptr;
    };
    forked = &dummy;
    EXPECT_EQ(runner.runGame(stopAtCall, spec(0, "a"), spec(0, "a"), nullptr, &forked, logger, 7, {&flag},
                             &provider),
              nullptr);
    EXPECT_EQ(forked, nullptr);
  }
}

// Game threads share one runner and one evaluator.
TEST_F(GameRunnerTest, ManyThreadsPlayThroughOneRunner) {
  nnEval = SearchTestHelpers::makeRandomEvaluator(logger);
  std::unique_ptr<ConfigParser> cfg = config();
  GameRunner runner(*cfg, "threads", true, selfPlayModes(), "init");
  std::vector<std::thread> threads;
  // Each thread writes only its own element and the main thread reads after the joins, so no lock
  // is needed.
  std::vector<int> numFinished(3, 0);
  for(int t = 0; t < 3; t++)
    threads.emplace_back([&, t]() {
      InitialPosition* forked = nullptr;
      for(int g = 0; g < 2; g++) {
        // Takes over the fork left by the previous game before runGame overwrites the pointer. It
        // must live until the end of the round, as the new game starts from it.
        std::unique_ptr<InitialPosition> previous(forked);
        // Indices 0 to 5, none used twice, so no two threads play the same game.
        std::unique_ptr<FinishedGameData> gameData(runner.runGame(
            t * 2 + g, spec(0, "a"), spec(0, "a"), previous.get(), &forked, logger, 7, {}, nullptr));
        if(gameData != nullptr && gameData->hasFullData) numFinished[t]++;
      }
      // The fork offered by the last game has no next game to take it over.
      delete forked;
    });
  for(std::thread& th : threads)
    th.join();
  EXPECT_EQ(numFinished, std::vector<int>(3, 2));
}

// The record of a stopped game holds the turns it played, complete, and nothing of an end it never had.
TEST(StoppedGameTest, StoppedGamesKeepNoHalfRecordedEnd) {
  int numStoppedInPlay = 0;
  for(int seed = 0; seed < 4; seed++) {
    std::atomic<bool> flag(false);
    NewNetProvider provider = [&]() -> NNEvaluator* {
      // Raised at the first call already. Where that call falls depends on the game, so several
      // seeds are tried.
      flag.store(true);
      return nullptr;
    };
    SelfPlayGame game;
    game.boardSize = 7;
    game.fancyModes.forkSidePositionProb = 1.0;
    game.stopConditions = {&flag};
    game.newNetProvider = &provider;
    game.maxMoves = 200;
    std::unique_ptr<FinishedGameData> gameData = game.play("stopped" + std::to_string(seed));
    ASSERT_TRUE(flag.load());
    if(gameData->endHist.isGameFinished) continue;  // stopped among the side positions
    numStoppedInPlay++;
    const int T = numRecordedTurns(*gameData);
    EXPECT_GT(T, 0);
    EXPECT_FALSE(gameData->hasFullData);
    EXPECT_EQ(gameData->finalOwnership, nullptr);
    EXPECT_EQ(gameData->posLen, -1);
    EXPECT_EQ(gameData->targetWeightByTurn.size(), static_cast<size_t>(T));
    EXPECT_EQ(gameData->policyTargetsByTurn.size(), static_cast<size_t>(T));
    // T entries and not T + 1: the extra one holds a final result, and a stopped game has none.
    EXPECT_EQ(gameData->whiteValueTargetsByTurn.size(), static_cast<size_t>(T));
    EXPECT_TRUE(gameData->sidePositions.empty());
  }
  // Without this the test would pass even if each seed took the continue above.
  EXPECT_GT(numStoppedInPlay, 0);
}

class ForkedStartTest : public testing::Test {
 protected:
  Logger logger;
  std::unique_ptr<NNEvaluator> nnEval;
  std::unique_ptr<Search> bot;

  void SetUp() override {
    SearchTestHelpers::initTables();
    logger.setLogToStdout(false);
    nnEval = SearchTestHelpers::makeRandomEvaluator(logger);
    bot.reset(new Search(SearchParams(), nnEval.get(), "fork"));
  }

  // A finished record of the given moves from an empty 5x5 board.
  std::unique_ptr<FinishedGameData> record(const std::vector<std::string>& moves) {
    std::unique_ptr<FinishedGameData> gameData(new FinishedGameData());
    Board board(5, 5);
    BoardHistory hist(board, P_BLACK, Rules::makeTrompTaylor(), 0);
    // Start board and history are copied before any move is applied; the end history is taken
    // after the last one.
    gameData->startBoard = board;
    gameData->startHist = hist;
    Player pla = P_BLACK;
    for(const std::string& m : moves) {
      hist.applyMove(board, Board::parseLoc(m, board), pla, nullptr);
      pla = getOpp(pla);
    }
    gameData->endHist = hist;
    return gameData;
  }

  // Three choices exactly, a fork for certain and komi left alone, so the only things still open
  // are the depth and the move.
  FancyModes modes(double expectedMoveProp) {
    FancyModes fm;
    fm.earlyForkGameProb = 1.0;
    fm.earlyForkGameExpectedMoveProp = expectedMoveProp;
    fm.earlyForkGameMinChoices = 3;
    fm.earlyForkGameMaxChoices = 3;
    fm.noCompensateKomiProb = 1.0;
    return fm;
  }
};

TEST_F(ForkedStartTest, ForkDepthStaysWithinTheGame) {
  struct Case {
    std::vector<std::string> moves;
    double expectedMoveProp;
    size_t replayed;  // moves of the game replayed before the fork move
  };
  // In the third case the expected depth lies far beyond the game and is cut to 3 - 1 = 2, so D4
  // is replaced by the fork's own move.
  const std::vector<Case> cases = {
      {{}, 10.0, 0},                   // a game without moves forks from its start
      {{"C3"}, 10.0, 0},               // never the last move
      {{"C3", "B2", "D4"}, 100.0, 2},  // at most all but the last
      {{"C3", "B2", "D4"}, 0.0, 0},    // no depth: from the initial board
  };
  for(const Case& c : cases) {
    // The depth is drawn at random, so the limits are tried with several seeds.
    for(int seed = 0; seed < 5; seed++) {
      std::unique_ptr<FinishedGameData> gameData = record(c.moves);
      Rand rand("forkdepth" + std::to_string(seed));
      InitialPosition* forked = nullptr;
      Play::offerForkedStart(gameData.get(), &forked, modes(c.expectedMoveProp), rand, bot.get(), logger);
      ASSERT_NE(forked, nullptr) << c.moves.size();
      std::unique_ptr<InitialPosition> owner(forked);
      // The replayed moves plus the one the fork adds.
      ASSERT_EQ(forked->hist.moveHistory.size(), c.replayed + 1);
      for(size_t i = 0; i < c.replayed; i++)
        EXPECT_EQ(forked->hist.moveHistory[i].loc, gameData->endHist.moveHistory[i].loc);
      // With 2 moves replayed and 1 added, three moves have been made from Black's start and White
      // is to play.
      EXPECT_EQ(forked->pla, c.replayed % 2 == 0 ? P_WHITE : P_BLACK);
      EXPECT_EQ(forked->hist.rules.komi, 7.5f);
    }
  }
}

TEST_F(ForkedStartTest, NoForkWithoutSlotChanceOrTooManyChoices) {
  std::unique_ptr<FinishedGameData> gameData = record({"C3", "B2"});
  Rand rand("nofork");
  // A null slot means that nobody wants a fork; the call just has to return.
  Play::offerForkedStart(gameData.get(), nullptr, modes(0.1), rand, bot.get(), logger);
  FancyModes never = modes(0.1);
  never.earlyForkGameProb = 0.0;
  // Any non-null address will do, as it is only there to be overwritten with null and is never
  // read through.
  InitialPosition* forked = reinterpret_cast<InitialPosition*>(&rand);
  Play::offerForkedStart(gameData.get(), &forked, never, rand, bot.get(), logger);
  EXPECT_EQ(forked, nullptr);

  FancyModes tooMany = modes(0.0);
  tooMany.earlyForkGameMaxChoices = 1371;
  try {
    Play::offerForkedStart(gameData.get(), &forked, tooMany, rand, bot.get(), logger);
    FAIL();
  } catch(const StringError& e) {
    EXPECT_STREQ(e.what(), "fancyModes.earlyForkGameMaxChoices > NNPos::MAX_NN_POLICY_SIZE");
  }

  // Komi evened out for the side to move unless noCompensateKomiProb says otherwise.
  FancyModes balance = modes(0.0);
  balance.noCompensateKomiProb = 0.0;
  balance.komiEstimateVisits = 5;
  Play::offerForkedStart(gameData.get(), &forked, balance, rand, bot.get(), logger);
  ASSERT_NE(forked, nullptr);
  std::unique_ptr<InitialPosition> owner(forked);
  EXPECT_EQ(forked->hist.rules.komi * 2, std::round(forked->hist.rules.komi * 2));
  // 25 is the number of points on the 5x5 board, beyond which komi would decide the game by
  // itself.
  EXPECT_LE(std::abs(forked->hist.rules.komi), 25.0f);
}

}  // namespace
