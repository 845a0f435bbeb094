// The built-in board suites end the process on their first failure, so each runs in a child process here
// and must exit with code 0.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "game/board.h"
#include "tests/support/childprocess.h"
#include "tools/testassert.h"
#include "tools/tests.h"

namespace {

template <typename Suite>
void expectSuitePasses(Suite suite) {
  EXPECT_EXIT(
      {
        Board::initHash();
        suite();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

std::string readSource(const std::string& relativePath) {
  std::ifstream in(std::string(TORVEL_SOURCE_DIR) + "/" + relativePath);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

TEST(BoardSuites, BoardIOTests) { expectSuitePasses(Tests::runBoardIOTests); }
TEST(BoardSuites, BoardBasicTests) { expectSuitePasses(Tests::runBoardBasicTests); }
TEST(BoardSuites, BoardAreaTests) { expectSuitePasses(Tests::runBoardAreaTests); }
TEST(BoardSuites, BoardUndoTests) { expectSuitePasses(Tests::runBoardUndoTests); }
TEST(BoardSuites, BoardStressTests) { expectSuitePasses(Tests::runBoardStressTests); }

// The suites compare against texts embedded in their sources; these are the published values that those
// texts must keep, so that an edit of an expected text cannot quietly make a suite agree with a fault.
TEST(BoardSuites, EmbeddedExpectedTextsKeepPublishedValues) {
  const std::string basic = readSource("tools/testboardbasic.cpp");
  ASSERT_FALSE(basic.empty());
  const char* basicValues[] = {
      "HASH: FF41A6A8C248603FA60347F93F085846",
      "HASH: 6B93B11D3BA70C1DF1D07EE065566210",
      " 2 . X . . . .\n 1 . . . . . O\n",
      "regularMoveCount 2431\npassCount 482\nkoCaptureCount 25\nsuicideCount 87\n",
      ("regularMoveCount 37692\npassCount 280\nkoCaptureCount 164\nkoBanCount 25\nsuicideCount 445\n"
       "Caps 4862 4732\nCaps 4590 4745\nCaps 4890 5071\nCaps 4364 4393\n"),
      // Liberties of position A
      ".........\n.....4...\n..55..4..\n..3......\n......55.\n..3..35..\n.2366.222\n3366.4.22\n.3.....22\n",
      // Ladders 1 Lib
      "01.0..010\n0100..0..\n000......\n..0.0....\n10..000..\n0..0000..\n.....00..\n0000..00.\n.1100.001\n",
      // Ladders 2 Libs
      "11.1..000\n11.0..0..\n110......\n..0.0....\n10..00...\n...0010..\n.....10..\n1110..01.\n.11.0.000\n",
      // LaddersKo-1
      "....10.......00...\n..01110....00000..\n..01010....00000..\n",
      // LaddersKo-2, third position
      "....01.......01...\n....011......011..\n...00.10....00.00.\n",
      // WholeBoardLadder: exactly the seven stones on the bottom edge
      ".0....1111111.0....\n",
      // CubicLadder: the white stone at K9
      "00......01.........\n",
  };
  for(const char* value : basicValues)
    EXPECT_NE(basic.find(value), std::string::npos) << value;

  const std::string area = readSource("tools/testboardarea.cpp");
  ASSERT_FALSE(area.empty());
  const char* areaValues[] = {
      // Area 1 with unsafe big territories and non-pass-alive stones
      "OOOOO.XXX\nOOOOO.XXX\nOO.....XX\n.........\n.........\nX......OO\nXXX...OOO\nXXX..OOOO\nXXXX.OOOO\n",
      // Area 2, first position, 1111
      "X.OOOOOOO\nOOX..XX.O\nO...XOX.O\nO...X.X.O\nOXXXXXX.O\nOX..X...O\nO.XOX...O\nO.XXX...O\nOOOOOOOOO\n",
      // Pass alive bug-derived test case
      "OOOOOXXXX\nOOOOOOXXX\nOOOOOOXXX\nOXOOOOXXX\nXXOOOOXXX\nXXOOOXXXX\nXXOOOOOOX\nXXXOXXXXX\nXXXXXXXXX\n",
      // One more simple test case, 1110 and 1111
      "..OOO..\n..XXX..\nXXXXXXX\n.....XX\nOOOOOXX\n.O..OXX\n.X..OXX\n",
      // Bug-derived test case, in more colors and orientations
      "XXXXXXXXX\nXXXXXXXXX\nXXXXXXXXX\nXXXX.....\nXXXOOOOOO\n..OOOOOOO\nOOOOOOOOO\n",
      // isNonPassAliveSelfConnection
      "NonPassAliveSelfConn black\n0-0--1--0\n---0----1\n0-0------\n---0000-1\n00-00-1--\n--0-010-0\n",
      "NonPassAliveSelfConn white\n0-0--0--0\n---0----0\n0-0------\n---0000-0\n11-10-0--\n--1-000-0\n",
  };
  for(const char* value : areaValues)
    EXPECT_NE(area.find(value), std::string::npos) << value;
}

// Colours at every location and both capture counts decide; the hash and the ko point do not.
TEST(BoardSuites, BoardsSeemEqualComparesColoursAndCaptureCounts) {
  Board::initHash();
  const Board board = Board::parseBoard(5, 5, ".xo..\nxo.o.\n.xo..\n.....\n.....\n");
  Board ko = board;
  ASSERT_TRUE(ko.tryPlayMove(Board::locOf(2, 1, 5), P_BLACK, false));
  ASSERT_NE(ko.ko_loc, Board::NULL_LOC);
  Board sameColours = ko;
  sameColours.ko_loc = Board::NULL_LOC;
  sameColours.pos_hash = Hash128();
  EXPECT_TRUE(Tests::boardsSeemEqual(ko, sameColours));

  Board blackCaptures = ko;
  blackCaptures.num_black_captures++;
  EXPECT_FALSE(Tests::boardsSeemEqual(ko, blackCaptures));
  Board whiteCaptures = ko;
  whiteCaptures.num_white_captures++;
  EXPECT_FALSE(Tests::boardsSeemEqual(ko, whiteCaptures));
  Board wall = ko;
  wall.colors[Board::MAX_ARR_SIZE - 1] = C_EMPTY;
  EXPECT_FALSE(Tests::boardsSeemEqual(ko, wall));
  EXPECT_FALSE(Tests::boardsSeemEqual(ko, board));
}

TEST(TestAssert, FailureReportsExpressionFileAndLineAndExits) {
  ChildProcess::Result direct =
      ChildProcess::run([] { Tests::failTestAssert("false", "tools/testnninputs.cpp", 68); });
  EXPECT_EQ(direct.exitCode, 1);
  EXPECT_EQ(direct.out,
            "\nFATAL ERROR:\nFailed test assert: false\nfile: tools/testnninputs.cpp\nline: 68\n");

  const int line = __LINE__ + 1;
  ChildProcess::Result viaMacro = ChildProcess::run([] { testAssert(1 + 1 == 3); });
  EXPECT_EQ(viaMacro.exitCode, 1);
  EXPECT_EQ(viaMacro.out, "\nFATAL ERROR:\nFailed test assert: 1 + 1 == 3\nfile: " + std::string(__FILE__) +
                              "\nline: " + std::to_string(line) + "\n");

  ChildProcess::Result passing = ChildProcess::run([] { testAssert(2 + 2 == 4); });
  EXPECT_EQ(passing.exitCode, 0);
  EXPECT_EQ(passing.out, "");
}
