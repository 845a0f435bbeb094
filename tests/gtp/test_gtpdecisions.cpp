#include "commands/gtpdecisions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class GtpDecisionsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { Board::initHash(); }
};

// A 19x19 history starting from three black stones, then numMoves moves on fresh points.
BoardHistory handicapGame(Player initialPla, int numMoves, float komi = 7.5f) {
  Board board(19, 19);
  for(int x : {3, 9, 15})
    board.setStone(Board::locOf(x, 3, 19), P_BLACK);
  BoardHistory hist(board, initialPla, Rules(Rules::POSITIONAL, Rules::AREA, true, komi), 0);
  Player pla = initialPla;
  for(int i = 0; i < numMoves; i++) {
    Loc loc = Board::locOf(i % 19, 6 + i / 19, 19);
    EXPECT_TRUE(hist.isLegal(board, loc, pla));
    hist.applyMove(board, loc, pla, nullptr);
    pla = getOpp(pla);
  }
  return hist;
}

}  // namespace

TEST_F(GtpDecisionsTest, HandicapStones) {
  EXPECT_EQ(GtpDecisions::countHandicapStones(handicapGame(P_WHITE, 4)), 3);
  Board board(9, 9);
  board.setStone(Board::locOf(2, 2, 9), P_BLACK);
  board.setStone(Board::locOf(6, 6, 9), P_WHITE);
  EXPECT_EQ(GtpDecisions::countHandicapStones(BoardHistory(board, P_BLACK, Rules(), 0)), 0);
  EXPECT_EQ(GtpDecisions::countHandicapStones(BoardHistory(Board(9, 9), P_BLACK, Rules(), 0)), 0);
}

TEST_F(GtpDecisionsTest, Resignation) {
  const double threshold = -0.9;
  // Black resigns once White's value is beyond the threshold, however early.
  EXPECT_TRUE(GtpDecisions::shouldResign(handicapGame(P_WHITE, 0), P_BLACK, 0.95, 50, threshold));
  EXPECT_FALSE(GtpDecisions::shouldResign(handicapGame(P_WHITE, 0), P_BLACK, 0.85, 50, threshold));
  EXPECT_FALSE(GtpDecisions::shouldResign(handicapGame(P_WHITE, 0), P_WHITE, 0.95, 50, threshold));
  // At the default threshold of -1 nobody is ever losing.
  EXPECT_FALSE(GtpDecisions::shouldResign(handicapGame(P_WHITE, 0), P_BLACK, 1.0, 300, -1.0));

  // White giving three stones (45 handicap points with Black first, 30 with White first, whose first stone
  // is a move) holds on through the first 361/6 + 1 = 61 moves.
  struct Case {
    Player initialPla;
    int numMoves;
    double expectedScore;
    bool resigns;
  };
  const std::vector<Case> cases = {
      {P_BLACK, 60, -1000, false},
      // At 61 moves the bound is -(45) - 5 - 0.15*45 = -56.75.
      {P_BLACK, 61, -56.75, true},
      {P_BLACK, 61, -56.5, false},
      // White first: 30 points, bound -(30) - 5 - 4.5 = -39.5.
      {P_WHITE, 61, -39.5, true},
      {P_WHITE, 61, -39.0, false},
      // Later in the game the bound rises: after 61 + 78 moves, halfway through A = 0.6*361 - 61 = 155.6.
      {P_BLACK, 61 + 78, -(77.6 / 155.6 * 45) - 5 - 6.75, true},
      {P_BLACK, 61 + 78, -(77.6 / 155.6 * 45) - 5 - 6.75 + 0.01, false},
  };
  for(const Case& c : cases) {
    BoardHistory hist = handicapGame(c.initialPla, c.numMoves);
    EXPECT_EQ(GtpDecisions::shouldResign(hist, P_WHITE, -0.95, c.expectedScore, threshold), c.resigns)
        << c.numMoves << " moves, score " << c.expectedScore;
  }
  // Without a handicap White resigns like Black, from the first move on.
  Board empty(19, 19);
  BoardHistory even(empty, P_BLACK, Rules(), 0);
  EXPECT_TRUE(GtpDecisions::shouldResign(even, P_WHITE, -0.95, 20, threshold));
}

// Black's pass-alive wall holds a dead white stone at B5:
//    A B C D E
//  5 . O . X .
//  4 X X X X X
//  3 . . . . .
TEST_F(GtpDecisionsTest, CleanupMoveCapturesWhatAPassWouldLeave) {
  Board board = Board::parseBoard(5, 5, ".o.x.\nxxxxx\n.....\n.....\n.....\n");
  BoardHistory hist(board, P_BLACK, Rules(Rules::POSITIONAL, Rules::AREA, false, 7.5f), 0);
  Color safeArea[Board::MAX_ARR_SIZE];
  board.computeArea(safeArea, false, false, false, false);
  ASSERT_EQ(safeArea[Board::locOf(1, 0, 5)], C_BLACK);
  EXPECT_EQ(Board::locToString(GtpDecisions::cleanupMoveBeforePass(board, hist, P_BLACK, safeArea), board),
            "A5");
  // White has no safe area, and without a stone to capture there is nothing to clean up.
  EXPECT_EQ(GtpDecisions::cleanupMoveBeforePass(board, hist, P_WHITE, safeArea), Board::PASS_LOC);
  Board clean = Board::parseBoard(5, 5, "...x.\nxxxxx\n.....\n.....\n.....\n");
  BoardHistory cleanHist(clean, P_BLACK, hist.rules, 0);
  clean.computeArea(safeArea, false, false, false, false);
  EXPECT_EQ(GtpDecisions::cleanupMoveBeforePass(clean, cleanHist, P_BLACK, safeArea), Board::PASS_LOC);
}
