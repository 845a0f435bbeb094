/*
 * Feeds made-up finished games to TrainingDataWriter and checks the rows it puts out, as .npz
 * files in a directory or as text on a stream. Rows collect across games: writeGame writes a file
 * whenever the limit is reached, and flushPending writes what is left. File contents are read back
 * through NpzDump where NumPy is available. The later tests cover refused arguments and records,
 * and how rows, failure count and log behave when a file cannot be written or its name is taken.
 */
#include "play/trainingdatawriter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/logger.h"
#include "neuralnet/nnpos.h"
#include "tests/support/finishedgames.h"
#include "tests/support/npzdump.h"
#include "tests/support/tempdir.h"
#include "tests/support/textfile.h"

namespace {

using FinishedGames::makeGame;

// Accepts sixteen digits or capital letters A to F followed by ".npz". The length is tested first,
// which keeps substr and the indexing within the string.
bool isFinishedName(const std::string& name) {
  if(name.size() != 20 || name.substr(16) != ".npz") return false;
  for(int i = 0; i < 16; i++)
    if(!std::isdigit(static_cast<unsigned char>(name[i])) && !(name[i] >= 'A' && name[i] <= 'F'))
      return false;
  return true;
}

TEST(TrainingDataWriterTest, FilesOfBoundedSizeHoldEveryRowInOrder) {
  if(!NpzDump::available()) GTEST_SKIP() << "python3 with numpy not available";
  TempDir dir("torvel_tdw");
  std::unique_ptr<FinishedGameData> game(makeGame(7, 12, 10, {3}));
  {
    // At most 4 rows go into a file, and the proportion 1.0 keeps the first file from getting a
    // smaller random limit, so the split is predictable.
    TrainingDataWriter writer(dir.path(), 5, 4, 1.0, 9, "files");
    writer.writeGame(*game);
    writer.flushPending();
    writer.flushPending();  // nothing left: no empty file
    EXPECT_EQ(writer.numFailedFiles(), 0);
  }
  // 11 weighted turns and one weighted side position: files of 4, 4, 4 rows.
  std::vector<std::string> names = dir.list();
  ASSERT_EQ(names.size(), 3u);
  std::vector<double> turns, side, switchesLeft, nextPolicy;
  int64_t total = 0;
  for(const std::string& name : names) {
    EXPECT_TRUE(isFinishedName(name)) << name;
    NpzDump::Archive a = NpzDump::read(dir.path() + "/" + name);
    ASSERT_TRUE(a.ok) << a.error;
    const NpzDump::Array& t = a.arrays.at("globalTargetsNC");
    ASSERT_EQ(t.shape.size(), 2u);
    EXPECT_EQ(t.shape[0], 4);
    EXPECT_EQ(a.arrays.at("binaryInputNCHWPacked").shape, (std::vector<int64_t>{4, 13, 11}));
    EXPECT_EQ(a.arrays.at("valueTargetsNCHW").shape, (std::vector<int64_t>{4, 1, 9, 9}));
    total += t.shape[0];
    for(int64_t r = 0; r < t.shape[0]; r++) {
      // The values are stored flat, row after row with 56 columns each, so column c of row r is at
      // r * 56 + c.
      turns.push_back(t.values[r * 56 + 46]);
      side.push_back(t.values[r * 56 + 53]);
      switchesLeft.push_back(t.values[r * 56 + 45]);
      nextPolicy.push_back(t.values[r * 56 + 29]);
    }
  }
  EXPECT_EQ(total, 12);
  // The files' names are random, so compare the rows as a set ordered by turn.
  std::vector<std::tuple<double, double, double, double>> rows;
  for(size_t i = 0; i < turns.size(); i++)
    rows.push_back({side[i], turns[i], switchesLeft[i], nextPolicy[i]});
  // Tuples compare their first member first, so the side position, marked 1, ends up behind all
  // the game's own turns.
  std::sort(rows.begin(), rows.end());
  std::vector<std::tuple<double, double, double, double>> expected;
  // Turn 3 has no weight and yields no row. The third value drops to 0 from turn 10 on, and the
  // fourth at turn 11, which has no following move.
  for(int t = 0; t < 12; t++)
    if(t != 3) expected.push_back({0, t, t < 10 ? 1 : 0, t < 11 ? 1 : 0});
  expected.push_back({1, 12, 1, 0});
  EXPECT_EQ(rows, expected);
}

TEST(TrainingDataWriterTest, TextModeStrideAndFirstFileLimits) {
  std::unique_ptr<FinishedGameData> game(makeGame(5, 9, -1));
  std::ostringstream out;
  TrainingDataWriter writer(&out, 3, 100, 1.0, 5, 3, "text");
  writer.writeGame(*game);
  // The second game shows that the stride counts on across games: starting over would print turn 0
  // again where turn 2 is expected.
  writer.writeGame(*game);
  writer.flushPending();
  // Two games of 10 candidate rows: rows 0, 3, ..., 18 are printed, 7 in all.
  std::string text = out.str();
  size_t at = text.find("globalTargetsNC\n");
  ASSERT_NE(at, std::string::npos);
  std::istringstream in(text.substr(at));
  std::string line;
  // The first line is the array's name and the second its header, whose shape gives the number of
  // rows that follow.
  std::getline(in, line);
  std::getline(in, line);
  EXPECT_NE(line.find("'shape':(7,56)"), std::string::npos) << line;
  std::vector<int> turnNumbers;
  for(int r = 0; r < 7; r++) {
    std::getline(in, line);
    std::istringstream row(line);
    std::vector<double> values;
    for(double v; row >> v;)
      values.push_back(v);
    // Stops the test on a short or malformed row before column 46 is read from it.
    ASSERT_EQ(values.size(), 56u);
    turnNumbers.push_back(static_cast<int>(values[46]));
  }
  // Candidate k is turn k % 10 of its game, the side position being turn 9.
  EXPECT_EQ(turnNumbers, (std::vector<int>{0, 3, 6, 9, 2, 5, 8}));

  // A game with nothing of weight adds nothing and prints nothing.
  std::unique_ptr<FinishedGameData> empty(makeGame(5, 3, -1, {0, 1, 2}));
  // The list passed to makeGame covers only the turns; the side position has a weight of its own
  // that must be cleared separately.
  empty->sidePositions[0]->targetWeight = 0.0f;
  std::ostringstream none;
  TrainingDataWriter quiet(&none, 3, 100, 1.0, 5, 1, "quiet");
  quiet.writeGame(*empty);
  quiet.flushPending();
  EXPECT_EQ(none.str(), "");

  // The first file's limit lies between 1 and maxRowsPerFile; the files after it are full-sized.
  for(int seed = 0; seed < 20; seed++) {
    std::ostringstream o;
    // The proportion 0.0 allows the widest range for the first limit. There is no flush, so only
    // full files are printed: a first limit of 1 gives 1, 4 and 4 rows and leaves the tenth
    // pending.
    TrainingDataWriter w(&o, 3, 4, 0.0, 5, 1, "first" + std::to_string(seed));
    std::unique_ptr<FinishedGameData> g(makeGame(5, 9, -1));
    w.writeGame(*g);
    std::string s = o.str();
    std::istringstream lines(s);
    std::vector<int> dumps;
    // A file prints several arrays, so the float header with 56 columns is taken as the mark of
    // one file. The offset 9 is the length of the searched text, and stoi stops at the comma after
    // the row count.
    for(std::string l; std::getline(lines, l);)
      if(l.find("{'descr':'<f4'") != std::string::npos && l.find(",56)") != std::string::npos)
        dumps.push_back(std::stoi(l.substr(l.find("'shape':(") + 9)));
    ASSERT_GE(dumps.size(), 2u);
    EXPECT_GE(dumps[0], 1);
    EXPECT_LE(dumps[0], 4);
    for(size_t i = 1; i < dumps.size(); i++)
      EXPECT_EQ(dumps[i], 4);
  }
}

TEST(TrainingDataWriterTest, ConstructionErrors) {
  auto message = [](const std::function<void()>& fn) {
    try {
      fn();
    } catch(const StringError& e) {
      return std::string(e.what());
    }
    return std::string("no exception");
  };
  std::ostringstream out;
  EXPECT_EQ(message([&]() { TrainingDataWriter w(&out, 2, 10, 1.0, 9, 1, "x"); }),
            "TrainingDataWriter: Unsupported inputs version: 2");
  // The proportion is invalid as well, so this message also shows that the version is checked
  // first.
  EXPECT_EQ(message([&]() { TrainingDataWriter w(&out, 6, 10, 1.5, 9, 1, "x"); }),
            "TrainingDataWriter: Unsupported inputs version: 6");
  EXPECT_EQ(message([&]() { TrainingDataWriter w(&out, 3, 10, 1.5, 9, 1, "x"); }),
            "TrainingDataWriter: firstFileMinRandProp not in [0,1]: 1.5");
  EXPECT_EQ(message([&]() { TrainingDataWriter w(&out, 3, 10, -0.1, 9, 1, "x"); }),
            "TrainingDataWriter: firstFileMinRandProp not in [0,1]: -0.1");
  // The row limit becomes the first dimension of the buffers, and NumpyBuffer refuses a dimension
  // of 0.
  EXPECT_EQ(message([&]() { TrainingDataWriter w(&out, 3, 0, 1.0, 9, 1, "x"); }),
            "NumpyBuffer shape overflows");
}

TEST(TrainingDataWriterTest, OversizedBoardIsRefusedWithoutWritingPastTheRows) {
  std::unique_ptr<FinishedGameData> game(makeGame(9, 4, -1));
  std::ostringstream out;
  TrainingDataWriter writer(&out, 3, 10, 1.0, 7, 1, "big");
  EXPECT_THROW(writer.writeGame(*game), StringError);
  // Flushing after the refusal shows that the game left no half-filled row counted as pending.
  writer.flushPending();
  EXPECT_EQ(out.str(), "");

  // A record with fewer weights than moves is refused before any of its rows.
  std::unique_ptr<FinishedGameData> shortRecord(makeGame(5, 4, -1));
  shortRecord->targetWeightByTurn.pop_back();
  // A board of 5 fits into 7, so the exception below can only come from the shortened record.
  TrainingDataWriter fits(&out, 3, 10, 1.0, 7, 1, "short");
  EXPECT_THROW(fits.writeGame(*shortRecord), StringError);
  fits.flushPending();
  EXPECT_EQ(out.str(), "");
}

// A failed write does not throw out of writeGame or flushPending; it shows only in numFailedFiles
// and the log, so these tests capture the log text.
class TrainingDataWriterFailureTest : public testing::Test {
 protected:
  std::ostringstream logText;
  Logger logger;
  void SetUp() override {
    logger.setLogTime(false);
    logger.addOStream(logText);
  }
};

TEST_F(TrainingDataWriterFailureTest, UnwritableDirectoryLosesOnlyTheFileBeingWritten) {
  TempDir dir("torvel_tdw_fail");
  const std::string outDir = dir.path() + "/notyet";
  std::unique_ptr<FinishedGameData> game(makeGame(5, 6, -1));
  // The directory does not exist yet, and constructing the writer must succeed all the same.
  TrainingDataWriter writer(outDir, 3, 4, 1.0, 5, "fail");
  writer.setLogger(&logger);
  // Seven rows: one full file that fails, three rows pending.
  writer.writeGame(*game);
  EXPECT_EQ(writer.numFailedFiles(), 1);
  EXPECT_NE(logText.str().find("TrainingDataWriter: could not write training data file " + outDir + "/"),
            std::string::npos)
      << logText.str();
  EXPECT_NE(logText.str().find("lost its 4 rows"), std::string::npos) << logText.str();

  // Once the directory exists, the rows after the failed file are written.
  ASSERT_EQ(mkdir(outDir.c_str(), 0755), 0);
  writer.flushPending();
  // Still 1: the count is a running total, and the flush added no failure.
  EXPECT_EQ(writer.numFailedFiles(), 1);
  std::vector<std::string> names = TempDir::listOf(outDir);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(isFinishedName(names[0]));
  if(NpzDump::available()) {
    NpzDump::Archive a = NpzDump::read(outDir + "/" + names[0]);
    ASSERT_TRUE(a.ok) << a.error;
    // These are the last three of the seven rows; the four of the failed file are not tried again.
    EXPECT_EQ(a.arrays.at("globalTargetsNC").shape[0], 3);
  }

  // A path through a plain file fails the same way, and writing goes on.
  const std::string blocker = dir.path() + "/plainfile";
  std::ofstream(blocker) << "x";
  TrainingDataWriter blocked(blocker, 3, 4, 1.0, 5, "blocked");
  blocked.setLogger(&logger);
  blocked.writeGame(*game);
  blocked.writeGame(*game);
  blocked.flushPending();
  // Two games of seven rows make 14: three full files fail during writeGame and the remaining two
  // rows fail in the flush.
  EXPECT_EQ(blocked.numFailedFiles(), 4);
  EXPECT_EQ(TextFile::read(blocker), "x");

  // Without write permission (not enforced for root), likewise.
  const std::string readOnly = dir.path() + "/readonly";
  ASSERT_EQ(mkdir(readOnly.c_str(), 0555), 0);
  TrainingDataWriter denied(readOnly, 3, 4, 1.0, 5, "denied");
  denied.setLogger(&logger);
  denied.writeGame(*game);
  denied.flushPending();
  // Root ignores the permission bits, so the result is checked only for other users: one failure
  // from the full file and one from the flush.
  if(geteuid() != 0) {
    EXPECT_EQ(denied.numFailedFiles(), 2);
    EXPECT_TRUE(TempDir::listOf(readOnly).empty());
  }
}

TEST_F(TrainingDataWriterFailureTest, TakenNameIsNeverReplaced) {
  TempDir dir("torvel_tdw_taken");
  std::unique_ptr<FinishedGameData> game(makeGame(5, 3, -1));
  std::string firstName;
  {
    // The fixed seed makes the file name repeatable, which the second writer below depends on.
    TrainingDataWriter writer(dir.path(), 3, 100, 1.0, 5, "same seed");
    writer.writeGame(*game);
    writer.flushPending();
    ASSERT_EQ(dir.list().size(), 1u);
    firstName = dir.list()[0];
  }
  const std::string firstPath = dir.path() + "/" + firstName;
  const std::string firstContents = TextFile::read(firstPath);

  // The same seed draws the same name again: the existing file stays, the data goes to a fresh name.
  TrainingDataWriter again(dir.path(), 3, 100, 1.0, 5, "same seed");
  again.setLogger(&logger);
  // As many rows as before, so the same draws come before the name; other contents.
  std::unique_ptr<FinishedGameData> other(makeGame(5, 3, -1));
  // A different hash makes the rows differ, so replacing the first file would show in the
  // comparison of its contents.
  other->gameHash = Hash128(1, 2);
  again.writeGame(*other);
  again.flushPending();
  // Meeting a taken name is not a failure, because the rows still reach the disk under another
  // name.
  EXPECT_EQ(again.numFailedFiles(), 0);
  EXPECT_EQ(TextFile::read(firstPath), firstContents);
  std::vector<std::string> names = dir.list();
  ASSERT_EQ(names.size(), 2u);
  for(const std::string& n : names)
    EXPECT_TRUE(isFinishedName(n)) << n;
  EXPECT_NE(logText.str().find("training data file " + firstPath + " already exists"), std::string::npos)
      << logText.str();
}

}  // namespace
