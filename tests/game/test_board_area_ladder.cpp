#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/board.h"
#include "tools/tests.h"

namespace {

class BoardAreaTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Board::initHash(); }
};
using BoardLadderTest = BoardAreaTest;

// The area as rows of 'X', 'O' and '.'.
std::string areaText(const Board& board, bool nonPassAliveStones, bool safeBig, bool unsafeBig,
                     bool suicide) {
  Color result[Board::MAX_ARR_SIZE];
  board.computeArea(result, nonPassAliveStones, safeBig, unsafeBig, suicide);
  std::string text;
  for(int y = 0; y < board.y_size; y++) {
    for(int x = 0; x < board.x_size; x++)
      text += Board::colorChar(result[Board::locOf(x, y, board.x_size)]);
    text += "\n";
  }
  return text;
}

void expectUnchanged(const Board& board, const Board& before) {
  EXPECT_TRUE(Tests::boardsSeemEqual(board, before));
  EXPECT_EQ(board.pos_hash, before.pos_hash);
  EXPECT_EQ(board.ko_loc, before.ko_loc);
  EXPECT_NO_THROW(board.checkConsistency());
}

}  // namespace

TEST_F(BoardAreaTest, EmptyBoardHasNoArea) {
  Board board(7, 5);
  const std::string empty = ".......\n.......\n.......\n.......\n.......\n";
  for(int options = 0; options < 16; options++)
    EXPECT_EQ(areaText(board, options & 1, options & 2, options & 4, options & 8), empty) << options;
}

TEST_F(BoardAreaTest, TwoEyesMakeAPassAliveGroup) {
  Board board = Board::parseBoard(4, 4, R"(
.x.x
xxxx
....
....
)");
  EXPECT_EQ(areaText(board, false, false, false, false), "XXXX\nXXXX\n....\n....\n");
  // The big region below touches only the pass-alive chain and holds no white stone.
  EXPECT_EQ(areaText(board, false, true, false, false), "XXXX\nXXXX\nXXXX\nXXXX\n");
}

TEST_F(BoardAreaTest, OneBigEyeHoldingAWhiteStoneIsNotPassAlive) {
  Board board = Board::parseBoard(5, 5, R"(
xxxxx
x...x
x.o.x
x...x
xxxxx
)");
  const std::string nothing = ".....\n.....\n.....\n.....\n.....\n";
  EXPECT_EQ(areaText(board, false, false, false, false), nothing);
  EXPECT_EQ(areaText(board, false, true, false, false), nothing);
  // The region holds a white stone, so not even the unsafe rule claims it.
  EXPECT_EQ(areaText(board, false, true, true, false), nothing);
  EXPECT_EQ(areaText(board, true, true, true, false), "XXXXX\nX...X\nX.O.X\nX...X\nXXXXX\n");
}

TEST_F(BoardAreaTest, UnsafeBigTerritoriesClaimRegionsWithoutOpponentStones) {
  Board board = Board::parseBoard(5, 5, R"(
.....
.....
xxxxx
.....
.....
)");
  EXPECT_EQ(areaText(board, false, true, false, false), ".....\n.....\n.....\n.....\n.....\n");
  EXPECT_EQ(areaText(board, false, true, true, false), "XXXXX\nXXXXX\n.....\nXXXXX\nXXXXX\n");
  EXPECT_EQ(areaText(board, true, true, true, false), "XXXXX\nXXXXX\nXXXXX\nXXXXX\nXXXXX\n");
}

// Neither black chain has two vital regions. The region on the right touches both only through its white
// stones, yet losing them would open it, so their elimination must disqualify it too.
TEST_F(BoardAreaTest, RegionNextToAnEliminatedChainOnlyThroughOpponentStonesIsNotOwned) {
  Board board = Board::parseBoard(3, 2, R"(
xo.
.xo
)");
  for(int options = 0; options < 16; options++) {
    const bool nonPassAliveStones = options & 1;
    const bool unsafeBig = options & 4;
    const char* expected = nonPassAliveStones ? (unsafeBig ? "XOO\nXXO\n" : "XO.\n.XO\n")
                                              : (unsafeBig ? "..O\nX..\n" : "...\n...\n");
    EXPECT_EQ(areaText(board, nonPassAliveStones, options & 2, unsafeBig, options & 8), expected) << options;
  }
}

TEST_F(BoardAreaTest, AreaLeavesTheBoardUnchanged) {
  Board board = Board::parseBoard(5, 5, R"(
.xo..
xo.o.
.xo..
.....
.....
)");
  ASSERT_TRUE(board.tryPlayMove(Board::parseLoc("C4", board), P_BLACK, false));
  Board before = board;
  areaText(board, true, true, true, true);
  expectUnchanged(board, before);
}

TEST_F(BoardLadderTest, LibertyCountsDecideWithoutReading) {
  Board board = Board::parseBoard(5, 5, R"(
.x...
xo...
.x...
.....
..o..
)");
  std::vector<Loc> buf;
  Loc atari = Board::parseLoc("B4", board);
  Loc free = Board::parseLoc("C1", board);
  // The attacker to move takes a chain with one liberty at once.
  EXPECT_TRUE(board.isLadderCaptured(atari, false, buf));
  EXPECT_FALSE(board.isLadderCaptured(free, false, buf));
  EXPECT_FALSE(board.isLadderCaptured(free, true, buf));
  std::vector<Loc> working;
  EXPECT_FALSE(board.isLadderCapturedTwoLibs(free, buf, working));
  EXPECT_FALSE(board.isLadderCaptured(Board::parseLoc("E5", board), true, buf));
  EXPECT_FALSE(board.isLadderCaptured(-3, true, buf));
  EXPECT_FALSE(board.isLadderCaptured(Board::MAX_ARR_SIZE, true, buf));
}

TEST_F(BoardLadderTest, WholeBoardLadderWorksUnlessBroken) {
  // Black's only working atari is from the left: White R3 then runs up and left across the empty board.
  const char* ladder = R"(
...................
...................
...................
...................
...................
...................
...................
...................
...................
...................
...................
...................
...................
...................
...................
.................x.
................ox.
................x..
...................
)";
  std::vector<Loc> buf;
  std::vector<Loc> working;
  Board board = Board::parseBoard(19, 19, ladder);
  Loc white = Board::locOf(16, 16, 19);
  ASSERT_EQ(board.getNumLiberties(white), 2);
  Board before = board;
  EXPECT_TRUE(board.isLadderCapturedTwoLibs(white, buf, working));
  expectUnchanged(board, before);
  EXPECT_EQ(working, std::vector<Loc>{Board::locOf(15, 16, 19)});

  // A white stone on the ladder's path breaks it.
  Board broken = board;
  broken.setStone(Board::locOf(6, 6, 19), C_WHITE);
  EXPECT_FALSE(broken.isLadderCapturedTwoLibs(white, buf, working));

  // A black stone next to the chain that White can capture breaks it too.
  Board weak = board;
  weak.setStone(Board::locOf(15, 17, 19), C_WHITE);
  weak.setStone(Board::locOf(17, 17, 19), C_WHITE);
  ASSERT_EQ(weak.getNumLiberties(Board::locOf(16, 17, 19)), 1);
  EXPECT_FALSE(weak.isLadderCapturedTwoLibs(white, buf, working));
}

TEST_F(BoardLadderTest, TwoLibertyLadderListsEveryWorkingStart) {
  // A lone white stone in the corner is caught along either edge.
  Board board = Board::parseBoard(5, 5, R"(
o....
.....
.....
.....
.....
)");
  std::vector<Loc> buf;
  std::vector<Loc> working = {Board::PASS_LOC};
  Loc corner = Board::locOf(0, 0, 5);
  ASSERT_TRUE(board.isLadderCapturedTwoLibs(corner, buf, working));
  ASSERT_EQ(working.size(), 2u);
  EXPECT_EQ(working[0], Board::locOf(1, 0, 5));
  EXPECT_EQ(working[1], Board::locOf(0, 1, 5));

  // Nothing works: the list is left as it was.
  Board open(9, 9);
  open.setStone(Board::locOf(4, 4, 9), C_WHITE);
  open.setStone(Board::locOf(3, 4, 9), C_BLACK);
  open.setStone(Board::locOf(5, 4, 9), C_BLACK);
  working = {Board::PASS_LOC};
  EXPECT_FALSE(open.isLadderCapturedTwoLibs(Board::locOf(4, 4, 9), buf, working));
  EXPECT_EQ(working, std::vector<Loc>{Board::PASS_LOC});
}

TEST_F(BoardLadderTest, ReadingThatRunsOutOfBudgetLeavesTheBoardAsItWas) {
  // Repeated ladder shapes whose reading exceeds the node budget, plus a ko on the left.
  Board board = Board::parseBoard(19, 19, R"(
x.oooox.oooox.ooooo
oxxxxooxxxxooxxxxxo
ox..xxox..xxox...xo
o....xox...xox...xo
......ox....ox...xo
.................xo
...............xxoo
...............ooox
................xx.
.................xo
...xo............xo
..xo.o...........xo
...xo..........xxoo
...............ooox
................xx.
.................xo
.................xo
.x...x..........x.o
...............ooo.
)");
  const Board start = board;
  const Loc koCapture = Board::locOf(4, 11, 19);
  const Loc koPoint = Board::locOf(3, 11, 19);
  ASSERT_TRUE(board.tryPlayMove(koCapture, P_BLACK, false));
  ASSERT_EQ(board.ko_loc, koPoint);
  const Board before = board;
  std::vector<Loc> buf;
  std::vector<Loc> working;
  for(int i = 0; i < Board::MAX_ARR_SIZE; i++) {
    Loc loc = static_cast<Loc>(i);
    if(board.colors[loc] != C_BLACK && board.colors[loc] != C_WHITE) continue;
    board.isLadderCaptured(loc, true, buf);
    board.isLadderCaptured(loc, false, buf);
    board.isLadderCapturedTwoLibs(loc, buf, working);
    ASSERT_TRUE(Tests::boardsSeemEqual(board, before));
    ASSERT_EQ(board.pos_hash, before.pos_hash);
    ASSERT_EQ(board.ko_loc, before.ko_loc);
  }
  board.checkConsistency();

  // The same chains already in atari, with the ko on the board: reading with the defender first clears the
  // ko point for itself and must put it back also when it gives up at the budget.
  int numReads = 0;
  for(int i = 0; i < Board::MAX_ARR_SIZE; i++) {
    Loc loc = static_cast<Loc>(i);
    if(start.colors[loc] != C_BLACK && start.colors[loc] != C_WHITE) continue;
    if(start.chain_head[loc] != loc || start.getNumLiberties(loc) != 2) continue;
    std::vector<Loc> libs;
    start.findLiberties(loc, libs, 0, 0);
    for(int j = 0; j < 2; j++) {
      Board atari = start;
      if(!atari.tryPlayMove(libs[j], getOpp(start.colors[loc]), false)) continue;
      if(!atari.tryPlayMove(koCapture, P_BLACK, false) || atari.ko_loc != koPoint) continue;
      const Board atariBefore = atari;
      EXPECT_FALSE(atari.isLadderCaptured(loc, true, buf)) << Board::locToString(loc, atari);
      ASSERT_TRUE(Tests::boardsSeemEqual(atari, atariBefore));
      ASSERT_EQ(atari.pos_hash, atariBefore.pos_hash);
      ASSERT_EQ(atari.ko_loc, koPoint);
      numReads++;
    }
  }
  EXPECT_GT(numReads, 0);
}

TEST_F(BoardLadderTest, LongLadderOnTheLargestBoard) {
  // The deepest reading the per-depth records must hold comes from the largest board.
  Board board(37, 37);
  board.setStone(Board::locOf(34, 35, 37), C_WHITE);
  board.setStone(Board::locOf(35, 35, 37), C_BLACK);
  board.setStone(Board::locOf(34, 36, 37), C_BLACK);
  board.setStone(Board::locOf(35, 34, 37), C_BLACK);
  std::vector<Loc> buf;
  std::vector<Loc> working;
  Board before = board;
  EXPECT_TRUE(board.isLadderCapturedTwoLibs(Board::locOf(34, 35, 37), buf, working));
  expectUnchanged(board, before);
  board.setStone(Board::locOf(2, 2, 37), C_WHITE);
  EXPECT_FALSE(board.isLadderCapturedTwoLibs(Board::locOf(34, 35, 37), buf, working));
}
