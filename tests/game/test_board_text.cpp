/*
 * These tests pin down the text side of Board: turning locations into names and back, printing a
 * position as a diagram, and reading a diagram into a board. Small helpers capture printed output
 * or a parse error as a string, so most checks are exact string comparisons. Printing and parsing
 * share one orientation: y counts down from the top row, while row labels count up from the
 * bottom.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/global.h"
#include "game/board.h"

namespace {

// Hash setup runs once, ahead of the first test in the group, because the tests build boards and
// compare or print their pos_hash.
class BoardTextTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Board::initHash(); }
};

// With no move list the output starts at the hash; passing one adds the move number and the digits
// for recent moves.
std::string printed(const Board& board, Loc highlight = Board::NULL_LOC,
                    const std::vector<Move>* moves = nullptr) {
  std::ostringstream out;
  Board::print(out, board, highlight, moves);
  return out.str();
}

// The diagram without its hash line.
std::string diagram(const std::string& text) { return text.substr(text.find('\n') + 1); }

// Gives the message of a StringError, or an empty string when parsing succeeds. An exception of
// another type is not caught here and fails the test.
std::string parseError(int xSize, int ySize, const std::string& text) {
  try {
    Board::parseBoard(xSize, ySize, text);
  } catch(const StringError& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST_F(BoardTextTest, LocationNames) {
  // The row label is ySize - y, here 19 - 15 = 4, and x = 3 is the fourth letter, D.
  EXPECT_EQ(Board::locToString(Board::locOf(3, 15, 19), 19, 19), "D4");
  EXPECT_EQ(Board::locToString(Board::PASS_LOC, 19, 19), "pass");
  EXPECT_EQ(Board::locToString(Board::NULL_LOC, 19, 19), "null");
  // Column letters skip I, which leaves 25, so a board 30 wide falls back to coordinates. The skip
  // also makes x = 8 print as J and x = 24 as Z.
  EXPECT_EQ(Board::locToString(Board::locOf(3, 15, 30), 30, 30), "(3,15)");
  EXPECT_EQ(Board::locToString(Board::locOf(24, 0, 25), 25, 25), "Z25");
  EXPECT_EQ(Board::locToString(Board::locOf(8, 0, 19), 19, 19), "J19");
  EXPECT_EQ(Board::locToCoordString(Board::locOf(3, 15, 19), 19), "(3,15)");
  EXPECT_EQ(Board::locToCoordString(Board::PASS_LOC, 19), "pass");
  Board board(9, 9);
  EXPECT_EQ(Board::locToString(Board::locOf(0, 8, 9), board), "A1");
  EXPECT_EQ(Board::locToCoordString(Board::locOf(0, 8, 9), board), "(0,8)");
  EXPECT_EQ(Board::colorName(C_EMPTY), "Empty");
  EXPECT_EQ(Board::colorName(C_BLACK), "Black");
  EXPECT_EQ(Board::colorName(C_WHITE), "White");
  EXPECT_EQ(Board::colorName(C_WALL), "Wall");
  EXPECT_EQ(Board::colorName(-1), "Wall");
  EXPECT_EQ(Board::colorChar(C_WALL), '#');
}

TEST_F(BoardTextTest, ParsingLocations) {
  const Loc d4 = Board::locOf(3, 15, 19);
  for(const char* text : {"d4", "D4", "  D4 \t\r\n", "(3,15)"}) {
    Loc loc = Board::NULL_LOC;
    EXPECT_TRUE(Board::tryParseLoc(text, 19, 19, loc)) << text;
    EXPECT_EQ(loc, d4) << text;
  }
  for(const char* text : {"PASS", "Pass", "pss", " pass "})
    EXPECT_EQ(Board::parseLoc(text, 19, 19), Board::PASS_LOC);
  for(const char* text : {"I5", "i5", "Z1", "D0", "D20", "(19,0)", "(0,19)", "(-1,0)", "(3,15", "(3)",
                          "(3,15,1)", "(a,b)", "D4x", "", "E", "4D", "@4"}) {
    // 77 is a marker: a failed parse must leave the caller's location untouched.
    Loc loc = 77;
    EXPECT_FALSE(Board::tryParseLoc(text, 19, 19, loc)) << text;
    EXPECT_EQ(loc, 77) << text;
  }
  // Coordinates parse on boards of any width, letters only up to the board's width.
  EXPECT_EQ(Board::parseLoc("(3,15)", 9, 16), Board::locOf(3, 15, 9));
  EXPECT_EQ(Board::parseLoc("(30,2)", 37, 37), Board::locOf(30, 2, 37));
  EXPECT_EQ(Board::parseLoc("Z1", 25, 25), Board::locOf(24, 24, 25));
  Loc loc;
  EXPECT_FALSE(Board::tryParseLoc("K1", 9, 9, loc));

  try {
    Board::parseLoc("E", 19, 19);
    FAIL();
  } catch(const StringError& e) {
    EXPECT_STREQ(e.what(), "Could not parse board location: E");
  }

  Board board(9, 9);
  EXPECT_EQ(Board::parseLocList("  A1 B2  pass ", board),
            (std::vector<Loc>{Board::locOf(0, 8, 9), Board::locOf(1, 7, 9), Board::PASS_LOC}));
  EXPECT_TRUE(Board::parseLocList("   ", board).empty());
  // One bad entry makes the whole list throw, even after a valid one.
  EXPECT_THROW(Board::parseLocList("A1 Q9", board), StringError);
}

TEST_F(BoardTextTest, PrintsTheDiagram) {
  Board board(6, 5);
  board.setStone(Board::parseLoc("B2", board), C_BLACK);
  std::ostringstream hashText;
  // The hash text comes from the board itself, so the expected output does not depend on
  // particular hash values.
  hashText << board.pos_hash;
  const std::string expected = "HASH: " + hashText.str() +
                               "\n"
                               "   A B C D E F\n"
                               " 5 . . . . . .\n"
                               " 4 . . . . . .\n"
                               " 3 . . . . . .\n"
                               " 2 . X . . . .\n"
                               " 1 . . . . . .\n"
                               "\n";
  std::ostringstream out;
  out << board;
  EXPECT_EQ(out.str(), expected);
  EXPECT_EQ(printed(board), expected);
  EXPECT_EQ(
      diagram(printed(board, Board::parseLoc("C3", board))),
      "   A B C D E F\n 5 . . . . . .\n 4 . . . . . .\n 3 . . @ . . .\n 2 . X . . . .\n 1 . . . . . .\n\n");
  // Only an empty point shows the highlight.
  EXPECT_EQ(printed(board, Board::parseLoc("B2", board)), expected);
}

TEST_F(BoardTextTest, MarksTheLastThreeMoves) {
  Board board(4, 3);
  std::vector<Move> moves;
  // Black moves when the count so far is even, so A3 and D2 are black, B3 and D3 white.
  for(const char* text : {"A3", "B3", "D2", "D3"}) {
    Loc loc = Board::parseLoc(text, board);
    Player pla = moves.size() % 2 == 0 ? P_BLACK : P_WHITE;
    board.playUnchecked(loc, pla);
    moves.push_back(Move(loc, pla));
  }
  std::string text = printed(board, Board::NULL_LOC, &moves);
  EXPECT_EQ(text.substr(0, 17), "MoveNum: 4 HASH: ");
  // A digit replaces the separating space; on the last column it is followed by the line end.
  EXPECT_EQ(diagram(text), "   A B C D\n 3 X O1. O3\n 2 . . . X2\n 1 . . . .\n\n");

  // Digits align to the newest move: with two moves they are 2 and 3, not 1 and 2. Stones still
  // come from the board, so D2 and D3 appear unmarked.
  std::vector<Move> two(moves.begin(), moves.begin() + 2);
  EXPECT_EQ(diagram(printed(board, Board::NULL_LOC, &two)),
            "   A B C D\n 3 X2O3. O\n 2 . . . X\n 1 . . . .\n\n");

  // Moves on the same point: the oldest of the last three gives the digit.
  std::vector<Move> repeated = {Move(Board::parseLoc("A3", board), P_BLACK), Move(Board::PASS_LOC, P_WHITE),
                                Move(Board::parseLoc("A3", board), P_BLACK)};
  EXPECT_EQ(diagram(printed(board, Board::NULL_LOC, &repeated)),
            "   A B C D\n 3 X1O . O\n 2 . . . X\n 1 . . . .\n\n");
}

TEST_F(BoardTextTest, WideBoardsHaveNoLabels) {
  Board board(26, 2);
  std::string text = diagram(printed(board));
  std::string row;
  for(int x = 0; x < 26; x++)
    row += x < 25 ? ". " : ".\n";
  EXPECT_EQ(text, row + row + "\n");
  // Height counts too: 26 rows drop the labels although three columns would fit.
  Board tall(3, 26);
  EXPECT_EQ(diagram(printed(tall)).substr(0, 6), ". . .\n");
}

TEST_F(BoardTextTest, ParsesCompactAndSpacedDiagrams) {
  Board expected(3, 3);
  expected.setStone(Board::locOf(1, 0, 3), C_BLACK);
  expected.setStone(Board::locOf(0, 2, 3), C_WHITE);
  // Each row is read on its own: three characters are compact, five are spaced, and one diagram
  // may mix both. In the compact row "O ." the inner space stands for an empty point.
  for(const char* text : {"A B C\n3 . X .\n2 . . .\n1 O . .\n", "3 . X .\n2 . . .\n1 O . .", ".x.\n...\no..",
                          "\n\n  .X`\n*,.  \r\n O .\n\n", ".x.\n...\no . ."}) {
    Board board = Board::parseBoard(3, 3, text);
    for(int i = 0; i < Board::MAX_ARR_SIZE; i++)
      ASSERT_EQ(board.colors[i], expected.colors[i]) << text;
    EXPECT_EQ(board.pos_hash, expected.pos_hash);
    board.checkConsistency();
  }

  EXPECT_EQ(parseError(3, 3, ". X . .\n...\n..."),
            "Board::parseBoard - line length not compatible with xSize");
  EXPECT_EQ(parseError(3, 3, "....\n...\n..."), "Board::parseBoard - line length not compatible with xSize");
  EXPECT_EQ(parseError(3, 3, "...\n..."),
            "Board::parseBoard - string has different number of board rows than ySize");
  // A header must start at A to be skipped; this one counts as a fourth row, and the row count is
  // checked before the characters.
  EXPECT_EQ(parseError(3, 3, "B C D\n...\n...\n..."),
            "Board::parseBoard - string has different number of board rows than ySize");
  EXPECT_EQ(parseError(3, 3, "...\n.#.\n..."), "Board::parseBoard - could not parse board character: #");
  // The size is rejected first, although this text would not fit the width either.
  EXPECT_EQ(parseError(38, 1, "."), "Board::init - invalid board size");

  // A diagram that leaves a chain without liberties yields the position after the capture.
  Board captured = Board::parseBoard(2, 2, "xo\no.");
  // Black at the top left has only two neighbours, both white, so it is removed and counted as one
  // black capture.
  EXPECT_EQ(captured.colors[Board::locOf(0, 0, 2)], C_EMPTY);
  EXPECT_EQ(captured.num_black_captures, 1);
  captured.checkConsistency();

  // A zero-sized board is accepted and simply has no empty points.
  Board none = Board::parseBoard(0, 0, "");
  EXPECT_EQ(none.empty_list.size(), 0);
}
