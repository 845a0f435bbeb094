// Records that come from outside: files that fail to parse, very long ko fights, and numbers that must
// survive a write and a read.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/global.h"
#include "game/kohashlookup.h"
#include "game/sgf.h"
#include "game/sgfwriter.h"

namespace {

// Prepares the board hashes before each test and deletes afterwards the files that were written
// through writeFile, also when an assertion ended the test early.
class SgfOutsideRecordsTest : public testing::Test {
 protected:
  void SetUp() override { Board::initHash(); }
  void TearDown() override {
    for(const std::string& file : files)
      std::remove(file.c_str());
  }
  std::string writeFile(const std::string& name, const std::string& contents) {
    std::string path = testing::TempDir() + "torvel_outside_" + name;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a loader can open it.
    std::ofstream(path, std::ios::binary) << contents;
    files.push_back(path);
    return path;
  }
  std::vector<std::string> files;
};

// Gives a location as the writer spells it inside a move's brackets, so the text built here uses
// the same notation as written records.
std::string sgfLoc(Loc loc, int size) {
  std::ostringstream out;
  SgfWriter::writeLoc(out, loc, size);
  return out.str();
}

// Random non-pass moves on a small board under positional superko: captures and refills make a long
// game whose every position must be checked against the whole history.
void playLongGame(int size, int numMoves, uint32_t seed, Board& board, BoardHistory& hist, std::string& sgf) {
  board = Board(size, size);
  hist = BoardHistory(board, P_BLACK, Rules(Rules::POSITIONAL, Rules::AREA, true, 7.5f), 0);
  // The generator's sequence is fixed by the standard, and the move is picked with a plain
  // remainder, not a library distribution, so a seed gives the same choices on every platform.
  std::mt19937 rand(seed);
  KoHashLookup lookup;
  sgf = "(;FF[4]SZ[" + Global::intToString(size) + "]KM[7.5]RU[koPOSITIONALscoreAREAsui1]";
  Player pla = P_BLACK;
  for(int i = 0; i < numMoves && !hist.isGameFinished; i++) {
    std::vector<Loc> legal;
    for(int y = 0; y < size; y++)
      for(int x = 0; x < size; x++) {
        Loc loc = Board::locOf(x, y, size);
        if(hist.isLegal(board, loc, pla)) legal.push_back(loc);
      }
    // Passes only when no point is legal, which keeps the game going as long as possible.
    Loc loc = legal.empty() ? Board::PASS_LOC : legal[rand() % legal.size()];
    // The lookup has to cover the history up to the current position before the move is applied,
    // because applyMove consults it when working out the superko bans.
    lookup.extend(hist);
    hist.applyMove(board, loc, pla, &lookup);
    sgf += (pla == P_BLACK ? ";B[" : ";W[") + sgfLoc(loc, size) + "]";
    pla = getOpp(pla);
  }
  sgf += ")";
}

// Copies the raw ban array, borders included, into a value that can be compared with ==.
std::vector<bool> bansOf(const BoardHistory& hist) {
  return std::vector<bool>(hist.superKoBanned, hist.superKoBanned + Board::MAX_ARR_SIZE);
}

}  // namespace

TEST_F(SgfOutsideRecordsTest, LoadersSkipFilesWithAnyParseError) {
  const std::string good = writeFile("good.sgf", "(;FF[4]SZ[9]KM[6.5];B[cc];W[gg])");
  const std::vector<std::string> bad = {
      writeFile("empty_variation.sgf", "(;SZ[9]KM[7.5]((;B[aa])))"),  // "Empty sgf" while reading the moves
      writeFile("empty_tree.sgf", "()"),
      writeFile("garbage.sgf", "not an sgf at all"),
      writeFile("bad_size.sgf", "(;SZ[abc];B[aa])"),
      testing::TempDir() + "torvel_outside_missing.sgf",
  };
  std::vector<std::string> all = bad;
  // The good file goes between the bad ones, so the loaders must carry on after a failure as well
  // as before one.
  all.insert(all.begin() + 2, good);

  testing::internal::CaptureStdout();
  std::vector<std::unique_ptr<SgfRecord>> records = SgfRecord::loadFiles(all);
  std::vector<std::unique_ptr<SgfTree>> trees = SgfTree::loadFiles(all);
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]->moves.size(), 2u);
  // The good file, the bad size and the empty variation make three; the empty tree, the garbage
  // and the missing file fail even as trees.
  ASSERT_EQ(trees.size(), 3u);  // the bad size and the empty variation show only once read as records
  EXPECT_NE(out.find("Skipping sgf file: " + bad[0] + ": "), std::string::npos) << out;

  const std::string sgfsGood = writeFile("good.sgfs", "(;SZ[9];B[aa])\n(;SZ[9];W[bb])\n");
  const std::string sgfsBad = writeFile("bad.sgfs", "(;SZ[9];B[aa])\n()\n");
  const std::string sgfsMissing = testing::TempDir() + "torvel_outside_missing.sgfs";
  testing::internal::CaptureStdout();
  std::vector<std::unique_ptr<SgfTree>> lines = SgfTree::loadSgfsFiles({sgfsBad, sgfsMissing, sgfsGood});
  out = testing::internal::GetCapturedStdout();
  // Both games come from the good file. The bad file's first line is a valid game too, but one
  // broken line drops the whole file.
  EXPECT_EQ(lines.size(), 2u);
  EXPECT_NE(out.find("Skipping sgf file: " + sgfsBad), std::string::npos) << out;
}

// Extending a lookup move by move answers exactly as scanning the whole history does.
TEST_F(SgfOutsideRecordsTest, ExtendedLookupAgreesWithFullScan) {
  for(int32_t koRule : {Rules::POSITIONAL, Rules::SITUATIONAL, Rules::SIMPLE, Rules::SPIGHT}) {
    Board boardA(5, 5);
    BoardHistory withLookup(boardA, P_BLACK, Rules(koRule, Rules::AREA, true, 0.5f), 0);
    Board boardB(boardA);
    // Both games start from the same state and receive the same moves; the difference is that one
    // uses the lookup and the other passes null and scans its history.
    BoardHistory without(withLookup);
    KoHashLookup lookup;
    std::mt19937 rand(7 + static_cast<int>(koRule));
    Player pla = P_BLACK;
    for(int i = 0; i < 600 && !without.isGameFinished; i++) {
      std::vector<Loc> legal;
      // Runs over raw array indices, borders included, so isOnBoard must come first to keep
      // isLegal to real points.
      for(int loc = 0; loc < Board::MAX_ARR_SIZE; loc++)
        if(boardB.isOnBoard(static_cast<Loc>(loc)) && without.isLegal(boardB, static_cast<Loc>(loc), pla))
          legal.push_back(static_cast<Loc>(loc));
      // Besides forced passes, about one move in thirty is a pass, so that passes are mixed into
      // the history too.
      Loc loc = (legal.empty() || rand() % 30 == 0) ? Board::PASS_LOC : legal[rand() % legal.size()];
      lookup.extend(withLookup);
      withLookup.applyMove(boardA, loc, pla, &lookup);
      without.applyMove(boardB, loc, pla, nullptr);
      // Stops at the first difference, since the two games would drift apart from there and later
      // mismatches would say little.
      ASSERT_EQ(bansOf(withLookup), bansOf(without)) << "move " << i;
      ASSERT_EQ(withLookup.isGameFinished, without.isGameFinished);
      // Asks for the count of each past position after each move, so old entries of the lookup are
      // checked again as it grows.
      for(const Hash128& h : without.koHashHistory)
        ASSERT_EQ(withLookup.numberOfKoHashOccurrencesInHistory(h, &lookup),
                  without.numberOfKoHashOccurrencesInHistory(h, nullptr));
      pla = getOpp(pla);
    }
  }
}

// A long record of ko fights sets up to the same position and bans as the game it was written from.
TEST_F(SgfOutsideRecordsTest, LongSuperkoRecordSetsUpExactly) {
  Board played;
  BoardHistory playedHist;
  std::string sgf;
  playLongGame(7, 6000, 11, played, playedHist, sgf);
  // Guards the test itself: a game that ended early or captured little would make the comparisons
  // below pass without exercising superko.
  ASSERT_GT(playedHist.moveHistory.size(), 3000u);
  ASSERT_GT(played.num_black_captures + played.num_white_captures, 500);

  std::unique_ptr<SgfRecord> rec(SgfRecord::fromString(sgf));
  Board board;
  Player pla;
  BoardHistory hist;
  // The record is replayed from its text through the last move; board, player and history are
  // outputs.
  rec->setupPositionAtTurn(Rules(), board, pla, hist, static_cast<int>(rec->moves.size()));
  EXPECT_EQ(board.pos_hash, played.pos_hash);
  EXPECT_EQ(hist.koHashHistory, playedHist.koHashHistory);
  EXPECT_EQ(bansOf(hist), bansOf(playedHist));
}

TEST_F(SgfOutsideRecordsTest, KomiAndScoreReadBackExactly) {
  struct Case {
    float komi;
    const char* text;
  };
  const std::vector<Case> cases = {{7.5f, "7.5"},           {6.0f, "6"},
                                   {-3.5f, "-3.5"},         {0.0f, "0"},
                                   {100000.5f, "100000.5"}, {-1234567.5f, "-1234567.5"},
                                   {361.0f, "361"},         {1000000.0f, "1000000"}};
  for(const Case& c : cases) {
    BoardHistory hist(Board(9, 9), P_BLACK, Rules(Rules::POSITIONAL, Rules::AREA, true, c.komi), 0);
    // The result is filled in by hand. With no moves played, the final score is simply the komi,
    // and its sign decides the winner.
    hist.isGameFinished = true;
    hist.winner = c.komi >= 0 ? P_WHITE : P_BLACK;
    hist.finalWhiteMinusBlackScore = c.komi;
    std::ostringstream out;
    SgfWriter::writeGame(out, "b", "w", hist.rules, hist, nullptr);
    const std::string text = out.str();
    // Default stream formatting keeps six significant digits and would turn -1234567.5 into
    // -1.23457e+06, so the exact text matters.
    EXPECT_NE(text.find(std::string("KM[") + c.text + "]"), std::string::npos) << text;
    std::unique_ptr<SgfRecord> rec(SgfRecord::fromString(text));
    EXPECT_EQ(rec->komi, c.komi) << text;
    // A zero score has no winner and so no number behind the result to read back.
    if(c.komi != 0.0f) {
      std::string re = rec->rootNode->getSingleProperty("RE");
      // Skips the winner's letter and the plus sign: a komi of -3.5 gives "B+3.5", which reads
      // back as 3.5 without its sign.
      float score = Global::stringToFloat(re.substr(2));
      EXPECT_EQ(score, c.komi >= 0 ? c.komi : -c.komi) << re;
    }
  }
}
