#include "commands/selfplaywrite.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "game/sgf.h"
#include "tests/support/finishedgames.h"
#include "tests/support/npzdump.h"
#include "tests/support/tempdir.h"

namespace {

FinishedGameData* namedGame(int numTurns) {
  FinishedGameData* g = FinishedGames::makeGame(9, numTurns, -1);
  g->bName = "net";
  g->wName = "net";
  return g;
}

// A record whose per-turn lists are shorter than its moves: the writer refuses it.
FinishedGameData* brokenGame() {
  FinishedGameData* g = namedGame(6);
  g->targetWeightByTurn.resize(2);
  return g;
}

int64_t numRowsIn(const std::string& dir) {
  int64_t rows = 0;
  for(const std::string& name : TempDir::listOf(dir)) {
    NpzDump::Archive a = NpzDump::read(dir + "/" + name);
    EXPECT_TRUE(a.ok) << a.error;
    rows += a.arrays["globalInputNC"].shape[0];
  }
  return rows;
}

TEST(SelfplayWriteTest, ABadGameIsReportedAndTheGamesBehindItAreStillWritten) {
  TempDir tmp("selfplaywrite");
  const std::string tdir = tmp.path() + "/tdata";
  const std::string vdir = tmp.path() + "/vdata";
  ASSERT_EQ(mkdir(tdir.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(vdir.c_str(), 0755), 0);
  std::ostringstream log;
  Logger logger;
  logger.setLogTime(false);
  logger.addOStream(log);
  TrainingDataWriter twriter(tdir, 5, 1000, 1.0, 9, "t");
  TrainingDataWriter vwriter(vdir, 5, 1000, 1.0, 9, "v");
  std::ostringstream sgf;

  ThreadSafeQueue queue(100);
  queue.waitPush(namedGame(5));
  queue.waitPush(brokenGame());
  queue.waitPush(namedGame(7));
  queue.forcePush(nullptr);
  Rand rand("fixed");
  int64_t failed = selfplayWriteGames(queue, 100, 0.0, rand, twriter, vwriter, &sgf, logger);

  EXPECT_EQ(failed, 1);
  EXPECT_NE(log.str().find("ERROR: could not write the training rows of a game of net"), std::string::npos)
      << log.str();
  // Rows: 5 + 7 turns and one side position of weight 1 per good game.
  if(NpzDump::available()) {
    EXPECT_EQ(numRowsIn(tdir), 5 + 1 + 7 + 1);
  }
  EXPECT_TRUE(TempDir::listOf(vdir).empty());
  // Every game, the broken one too, is an SGF line that reads back.
  std::istringstream lines(sgf.str());
  std::string line;
  int numLines = 0;
  while(std::getline(lines, line)) {
    std::unique_ptr<SgfTree> tree(SgfTree::fromString(line));
    EXPECT_EQ(tree->getBoardSize(), 9);
    numLines++;
  }
  EXPECT_EQ(numLines, 3);
}

TEST(SelfplayWriteTest, AFailingTrainingDirectoryLosesNeitherValidationRowsNorGames) {
  TempDir tmp("selfplaywrite");
  // A plain file where the training directory should be: no file can be made in it, not even by root.
  const std::string tdir = tmp.path() + "/tdata";
  const std::string vdir = tmp.path() + "/vdata";
  std::ofstream(tdir) << "not a directory";
  ASSERT_EQ(mkdir(vdir.c_str(), 0755), 0);
  std::ostringstream log;
  Logger logger;
  logger.setLogTime(false);
  logger.addOStream(log);
  TrainingDataWriter twriter(tdir, 5, 4, 1.0, 9, "t");
  TrainingDataWriter vwriter(vdir, 5, 4, 1.0, 9, "v");
  twriter.setLogger(&logger);
  vwriter.setLogger(&logger);
  std::ostringstream sgf;

  ThreadSafeQueue queue(100);
  const int numGames = 12;
  for(int i = 0; i < numGames; i++)
    queue.waitPush(namedGame(3));
  queue.forcePush(nullptr);
  Rand rand("split");
  // Half the games on average to each writer.
  selfplayWriteGames(queue, 100, 0.5, rand, twriter, vwriter, &sgf, logger);

  EXPECT_GT(twriter.numFailedFiles(), 0);
  EXPECT_EQ(vwriter.numFailedFiles(), 0);
  EXPECT_NE(log.str().find("could not write training data file " + tdir), std::string::npos) << log.str();
  EXPECT_EQ(queue.size(), 0u);
  int numLines = 0;
  std::istringstream lines(sgf.str());
  std::string line;
  while(std::getline(lines, line))
    numLines++;
  EXPECT_EQ(numLines, numGames);
  // The validation games' rows all arrived: 4 rows per game.
  Rand replay("split");
  int numValidation = 0;
  for(int i = 0; i < numGames; i++)
    if(0.5 > replay.nextDouble()) numValidation++;
  ASSERT_GT(numValidation, 0);
  if(NpzDump::available()) {
    EXPECT_EQ(numRowsIn(vdir), 4 * numValidation);
  }
}

TEST(SelfplayWriteTest, ABacklogAboveHalfTheBoundWarnsBeforeEachPop) {
  TempDir tmp("selfplaywrite");
  std::ostringstream log;
  Logger logger;
  logger.setLogTime(false);
  logger.addOStream(log);
  TrainingDataWriter twriter(tmp.path(), 5, 1000, 1.0, 9, "t");
  TrainingDataWriter vwriter(tmp.path(), 5, 1000, 1.0, 9, "v");
  ThreadSafeQueue queue(10);
  // 5 games and the end item: 6, 5, ... queued before each pop; only counts above 10 / 2 = 5 warn.
  for(int i = 0; i < 5; i++)
    queue.waitPush(namedGame(1));
  queue.forcePush(nullptr);
  Rand rand("w");
  selfplayWriteGames(queue, 10, 0.0, rand, twriter, vwriter, nullptr, logger);
  EXPECT_EQ(log.str(), ": WARNING: Struggling to keep up writing data, 6 games enqueued out of 10 max\n");
}

}  // namespace
