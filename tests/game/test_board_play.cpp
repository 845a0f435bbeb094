#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/board.h"
#include "tools/tests.h"

namespace {

class BoardPlayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Board::initHash(); }
};

Loc at(const Board& board, const char* text) { return Board::parseLoc(text, board); }

// Chains as sets: two boards agree when the same stones share a chain and each chain has the same liberty
// count.
void expectSameChains(const Board& a, const Board& b) {
  for(int i = 0; i < Board::MAX_ARR_SIZE; i++) {
    ASSERT_EQ(a.colors[i], b.colors[i]) << i;
    if(a.colors[i] != C_BLACK && a.colors[i] != C_WHITE) continue;
    EXPECT_EQ(a.getNumLiberties(static_cast<Loc>(i)), b.getNumLiberties(static_cast<Loc>(i))) << i;
    for(int j = 0; j < Board::MAX_ARR_SIZE; j++) {
      if(a.colors[j] != a.colors[i]) continue;
      ASSERT_EQ(a.chain_head[i] == a.chain_head[j], b.chain_head[i] == b.chain_head[j]) << i << " " << j;
    }
  }
  EXPECT_EQ(a.pos_hash, b.pos_hash);
  EXPECT_EQ(a.ko_loc, b.ko_loc);
  EXPECT_TRUE(Tests::boardsSeemEqual(a, b));
}

}  // namespace

TEST_F(BoardPlayTest, PassOnlyClearsKoAndUndoRestoresIt) {
  Board board = Board::parseBoard(5, 5, R"(
.xo..
xo.o.
.xo..
.....
.....
)");
  ASSERT_TRUE(board.tryPlayMove(at(board, "C4"), P_BLACK, false));
  ASSERT_EQ(board.ko_loc, at(board, "B4"));
  Board before = board;
  Board::UndoRecord record = board.playWithUndo(Board::PASS_LOC, P_WHITE);
  EXPECT_EQ(board.ko_loc, Board::NULL_LOC);
  EXPECT_TRUE(Tests::boardsSeemEqual(board, before));
  EXPECT_EQ(board.pos_hash, before.pos_hash);
  board.undo(record);
  EXPECT_EQ(board.ko_loc, at(board, "B4"));
  board.checkConsistency();
}

TEST_F(BoardPlayTest, SimpleKoOnlyForOneStoneTakingOneStone) {
  // Black C4 takes B4 and is left with one liberty: ko at B4; White may not retake at once.
  Board ko = Board::parseBoard(5, 5, R"(
.xo..
xo.o.
.xo..
.....
.....
)");
  ASSERT_TRUE(ko.tryPlayMove(at(ko, "C4"), P_BLACK, false));
  EXPECT_EQ(ko.ko_loc, at(ko, "B4"));
  EXPECT_EQ(ko.num_white_captures, 1);
  EXPECT_FALSE(ko.isLegal(at(ko, "B4"), P_WHITE, true));
  EXPECT_TRUE(ko.isLegalApartFromKo(at(ko, "B4"), P_WHITE, true));
  EXPECT_TRUE(ko.isKoBanned(at(ko, "B4")));
  ko.checkConsistency();

  // The capturing stone joins a chain: no ko.
  Board joined = Board::parseBoard(5, 5, R"(
.xo..
xo.o.
.xx..
.....
.....
)");
  ASSERT_TRUE(joined.tryPlayMove(at(joined, "C4"), P_BLACK, false));
  EXPECT_EQ(joined.num_white_captures, 1);
  EXPECT_EQ(joined.ko_loc, Board::NULL_LOC);

  // The capturing stone keeps two liberties: no ko.
  Board twoLibs = Board::parseBoard(5, 5, R"(
.xo..
xo...
.x...
.....
.....
)");
  ASSERT_TRUE(twoLibs.tryPlayMove(at(twoLibs, "C4"), P_BLACK, false));
  EXPECT_EQ(twoLibs.num_white_captures, 1);
  EXPECT_EQ(twoLibs.ko_loc, Board::NULL_LOC);

  // Several separate single stones taken at once: no ko, each of them counted.
  Board two = Board::parseBoard(5, 5, R"(
.x.x.
xo.ox
.xox.
..x..
.....
)");
  ASSERT_TRUE(two.tryPlayMove(at(two, "C4"), P_BLACK, false));
  EXPECT_EQ(two.num_white_captures, 3);
  EXPECT_EQ(two.num_black_captures, 0);
  EXPECT_EQ(two.ko_loc, Board::NULL_LOC);
  two.checkConsistency();
}

TEST_F(BoardPlayTest, SuicideRules) {
  const char* position = R"(
.x...
xx...
o....
.o...
o....
)";
  // White A5 would be a lone stone without liberties.
  Board board = Board::parseBoard(5, 5, position);
  Loc a5 = at(board, "A5");
  EXPECT_TRUE(board.isIllegalSuicide(a5, P_WHITE, false));
  EXPECT_TRUE(board.isIllegalSuicide(a5, P_WHITE, true));
  EXPECT_FALSE(board.isLegal(a5, P_WHITE, true));
  EXPECT_TRUE(board.isSuicide(a5, P_WHITE));
  EXPECT_EQ(board.posHashAfterMove(a5, P_WHITE), board.pos_hash);
  EXPECT_EQ(board.getNumLibertiesAfterPlay(a5, P_WHITE, 10), 0);

  Board multi = Board::parseBoard(4, 2, R"(
xx.o
ooo.
)");
  Loc c2 = at(multi, "C2");
  EXPECT_TRUE(multi.isSuicide(c2, P_BLACK));
  EXPECT_TRUE(multi.isIllegalSuicide(c2, P_BLACK, false));
  EXPECT_FALSE(multi.isLegal(c2, P_BLACK, false));
  EXPECT_FALSE(multi.isIllegalSuicide(c2, P_BLACK, true));
  ASSERT_TRUE(multi.isLegal(c2, P_BLACK, true));
  Hash128 predicted = multi.posHashAfterMove(c2, P_BLACK);
  Board before = multi;
  Board::UndoRecord record = multi.playWithUndo(c2, P_BLACK);
  EXPECT_EQ(record.capDirs, Board::UndoRecord::SUICIDE_CAP_DIRS);
  EXPECT_EQ(multi.colors[c2], C_EMPTY);
  EXPECT_EQ(multi.colors[at(multi, "A2")], C_EMPTY);
  EXPECT_EQ(multi.num_black_captures, 3);
  EXPECT_EQ(multi.pos_hash, predicted);
  multi.checkConsistency();
  multi.undo(record);
  expectSameChains(multi, before);
  multi.checkConsistency();
}

TEST_F(BoardPlayTest, WouldBeKoCaptureNeedsExactlyOneLoneStoneInAtari) {
  Board board = Board::parseBoard(6, 5, R"(
.xo...
xo.o..
.xo...
...xo.
..xo.o
)");
  EXPECT_TRUE(board.wouldBeKoCapture(at(board, "C4"), P_BLACK));
  // An empty neighbour.
  EXPECT_FALSE(board.wouldBeKoCapture(at(board, "E5"), P_BLACK));
  // An own neighbour.
  Board own = board;
  own.setStone(at(own, "C3"), C_BLACK);
  EXPECT_FALSE(own.wouldBeKoCapture(at(own, "C4"), P_BLACK));
  // Two neighbours in atari.
  Board twoAtari = Board::parseBoard(5, 3, R"(
xo.ox
.xox.
.....
)");
  EXPECT_FALSE(twoAtari.wouldBeKoCapture(at(twoAtari, "C3"), P_BLACK));
  twoAtari.setStone(at(twoAtari, "E3"), C_EMPTY);
  EXPECT_TRUE(twoAtari.wouldBeKoCapture(at(twoAtari, "C3"), P_BLACK));
  // Against the edge, walls count as surrounding.
  EXPECT_TRUE(board.wouldBeKoCapture(at(board, "E1"), P_BLACK));
  EXPECT_FALSE(board.wouldBeKoCapture(at(board, "B4"), P_BLACK));
}

TEST_F(BoardPlayTest, UndoOfConnectionRebuildsSeparateChains) {
  Board board = Board::parseBoard(5, 5, R"(
.....
..x..
.x.x.
.....
.....
)");
  Board before = board;
  Board::UndoRecord record = board.playWithUndo(at(board, "C3"), P_BLACK);
  EXPECT_EQ(board.chain_data[board.chain_head[at(board, "C4")]].num_locs, 4);
  EXPECT_EQ(board.getNumLiberties(at(board, "C4")), 8);
  board.undo(record);
  board.checkConsistency();
  expectSameChains(board, before);
  EXPECT_NE(board.chain_head[at(board, "C4")], board.chain_head[at(board, "B3")]);
  EXPECT_EQ(board.getNumLiberties(at(board, "B3")), 4);
}

TEST_F(BoardPlayTest, UndoOfExtensionKeepsOrMovesTheHead) {
  Board board = Board::parseBoard(5, 5, R"(
.....
.....
.xx..
.....
.....
)");
  Loc b3 = at(board, "B3");
  Loc head = board.chain_head[b3];
  Board::UndoRecord record = board.playWithUndo(at(board, "D3"), P_BLACK);
  board.undo(record);
  board.checkConsistency();
  EXPECT_EQ(board.chain_head[b3], head);
  EXPECT_EQ(board.chain_head[at(board, "C3")], head);
  EXPECT_EQ(board.getNumLiberties(b3), 6);

  // Undoing a suicide restores the chain headed at the played stone, which then hands the head to its
  // successor in the restored circle (C2, then B2 and A2 in fill order, A2 filled last).
  Board suicide = Board::parseBoard(4, 2, R"(
xx.o
ooo.
)");
  Loc c2 = at(suicide, "C2");
  Board before = suicide;
  Board::UndoRecord r2 = suicide.playWithUndo(c2, P_BLACK);
  suicide.undo(r2);
  suicide.checkConsistency();
  EXPECT_EQ(suicide.chain_head[at(suicide, "B2")], at(suicide, "A2"));
  EXPECT_EQ(suicide.chain_head[at(suicide, "A2")], at(suicide, "A2"));
  expectSameChains(suicide, before);
}

TEST_F(BoardPlayTest, UndoRestoresCapturedChains) {
  // A4 takes two separate white chains, B4-C4 and A3.
  Board shape = Board::parseBoard(4, 4, R"(
.oox
oxx.
x...
....
)");
  Board before = shape;
  Board::UndoRecord record = shape.playWithUndo(at(shape, "A4"), P_BLACK);
  EXPECT_EQ(record.capDirs, (1 << 2) | (1 << 3));
  EXPECT_EQ(shape.num_white_captures, 3);
  shape.undo(record);
  shape.checkConsistency();
  expectSameChains(shape, before);

  // The white ring touches C3 from all four sides: it is restored once, with exactly one liberty.
  Board ring = Board::parseBoard(5, 5, R"(
.xxx.
xooox
xo.ox
xooox
.xxx.
)");
  Loc c3 = at(ring, "C3");
  ASSERT_EQ(ring.getNumLiberties(at(ring, "B4")), 1);
  Board surrounded = ring;
  Board::UndoRecord r2 = ring.playWithUndo(c3, P_BLACK);
  EXPECT_EQ(r2.capDirs, 15);
  EXPECT_EQ(ring.num_white_captures, 8);
  ring.checkConsistency();
  ring.undo(r2);
  ring.checkConsistency();
  expectSameChains(ring, surrounded);
  EXPECT_EQ(ring.getNumLiberties(at(ring, "B4")), 1);
  EXPECT_EQ(ring.num_white_captures, 0);
}

TEST_F(BoardPlayTest, SetStoneRefusesBadInput) {
  Board board(5, 5);
  const Board empty = board;
  EXPECT_FALSE(board.setStone(0, C_BLACK));
  EXPECT_FALSE(board.setStone(Board::locOf(5, 0, 5), C_BLACK));
  EXPECT_FALSE(board.setStone(1483, C_BLACK));
  EXPECT_FALSE(board.setStone(-1, C_BLACK));
  EXPECT_FALSE(board.setStone(Board::locOf(2, 2, 5), C_WALL));
  EXPECT_FALSE(board.setStone(Board::locOf(2, 2, 5), 4));
  // Colours are signed: negative values must not reach the colour tables.
  EXPECT_FALSE(board.setStone(Board::locOf(2, 2, 5), -1));
  EXPECT_FALSE(board.setStone(Board::locOf(2, 2, 5), -128));
  EXPECT_TRUE(Tests::boardsSeemEqual(board, empty));
  EXPECT_EQ(board.pos_hash, empty.pos_hash);
  board.checkConsistency();
}

TEST_F(BoardPlayTest, SetStoneReplacesRemovesAndCaptures) {
  Board board = Board::parseBoard(5, 5, R"(
.xo..
xo.o.
.xo..
.....
.....
)");
  ASSERT_TRUE(board.tryPlayMove(at(board, "C4"), P_BLACK, false));
  ASSERT_NE(board.ko_loc, Board::NULL_LOC);
  Board before = board;
  // Same colour: only the ko point goes.
  EXPECT_TRUE(board.setStone(at(board, "C4"), C_BLACK));
  EXPECT_EQ(board.ko_loc, Board::NULL_LOC);
  EXPECT_TRUE(Tests::boardsSeemEqual(board, before));

  // Removing a stone from the middle of a chain splits it.
  Board line = Board::parseBoard(5, 2, "xxxxx\n.....");
  EXPECT_TRUE(line.setStone(at(line, "C2"), C_EMPTY));
  line.checkConsistency();
  EXPECT_NE(line.chain_head[at(line, "A2")], line.chain_head[at(line, "E2")]);
  EXPECT_EQ(line.getNumLiberties(at(line, "A2")), 3);
  EXPECT_EQ(line.getNumLiberties(at(line, "E2")), 3);
  EXPECT_EQ(line.num_black_captures, 0);

  // Replacing colour: a white stone that leaves the black stone without liberties captures it.
  Board corner = Board::parseBoard(3, 3, R"(
xo.
x..
...
)");
  EXPECT_TRUE(corner.setStone(at(corner, "A1"), C_WHITE));
  EXPECT_TRUE(corner.setStone(at(corner, "B2"), C_WHITE));
  corner.checkConsistency();
  EXPECT_EQ(corner.colors[at(corner, "A3")], C_EMPTY);
  EXPECT_EQ(corner.colors[at(corner, "A2")], C_EMPTY);
  EXPECT_EQ(corner.num_black_captures, 2);

  // A suicidal setup stone on an empty point removes itself.
  Board eye = Board::parseBoard(3, 3, R"(
.o.
o..
...
)");
  EXPECT_TRUE(eye.setStone(at(eye, "A3"), C_BLACK));
  EXPECT_EQ(eye.colors[at(eye, "A3")], C_EMPTY);
  EXPECT_EQ(eye.num_black_captures, 1);
  eye.checkConsistency();

  // Replacing a stone with one that would have no liberty only removes the old stone: the new one is not
  // placed, so it neither kills itself nor counts as a capture.
  Board surrounded = Board::parseBoard(3, 3, R"(
xx.
x..
...
)");
  EXPECT_TRUE(surrounded.setStone(at(surrounded, "A3"), C_WHITE));
  surrounded.checkConsistency();
  EXPECT_EQ(surrounded.colors[at(surrounded, "A3")], C_EMPTY);
  EXPECT_EQ(surrounded.colors[at(surrounded, "B3")], C_BLACK);
  EXPECT_EQ(surrounded.colors[at(surrounded, "A2")], C_BLACK);
  EXPECT_EQ(surrounded.getNumLiberties(at(surrounded, "B3")), 3);
  EXPECT_EQ(surrounded.num_black_captures, 0);
  EXPECT_EQ(surrounded.num_white_captures, 0);
}

TEST_F(BoardPlayTest, IllegalPlayersAndLocationsAreRefused) {
  Board board(9, 9);
  const Board before = board;
  for(Player pla : {0, 3, -1}) {
    EXPECT_FALSE(board.isLegal(Board::PASS_LOC, pla, true));
    EXPECT_FALSE(board.tryPlayMove(at(board, "E5"), pla, true));
  }
  for(Loc loc : {-10, -1, 0, 10, 1483, 2000, 32767}) {
    EXPECT_FALSE(board.isLegal(loc, P_BLACK, true)) << loc;
    EXPECT_FALSE(board.tryPlayMove(loc, P_WHITE, false)) << loc;
  }
  EXPECT_TRUE(Tests::boardsSeemEqual(board, before));
  EXPECT_EQ(board.pos_hash, before.pos_hash);
  EXPECT_TRUE(board.isLegal(Board::PASS_LOC, P_WHITE, false));
}

TEST_F(BoardPlayTest, LibertyQueries) {
  Board board = Board::parseBoard(5, 5, R"(
.x...
xo.o.
.xo..
..x..
.....
)");
  Loc c4 = at(board, "C4");
  EXPECT_EQ(board.countEmptyNeighbours(c4), 1);
  EXPECT_TRUE(board.touchesPlayer(c4, P_WHITE));
  EXPECT_FALSE(board.touchesPlayer(at(board, "E1"), P_BLACK));
  // Black C4 captures B4: liberties C5 and B4.
  EXPECT_EQ(board.getNumLibertiesAfterPlay(c4, P_BLACK, 10), 2);
  // White C4 joins B4, D4 and C3: liberties C5, D5, E4 and D3, each counted once.
  EXPECT_EQ(board.getNumLibertiesAfterPlay(c4, P_WHITE, 100), 4);
  EXPECT_EQ(board.getNumLibertiesAfterPlay(c4, P_WHITE, 2), 2);
  EXPECT_TRUE(board.isAdjacentToChain(c4, board.chain_head[at(board, "C3")]));
  EXPECT_FALSE(board.isAdjacentToChain(at(board, "E1"), board.chain_head[at(board, "C3")]));

  std::vector<Loc> buf;
  int n = board.findLiberties(at(board, "B4"), buf, 0, 0);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(buf[0], c4);
  // Entries already present from bufStart on are skipped.
  n = board.findLiberties(at(board, "C3"), buf, 0, 1);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(buf[1], at(board, "D3"));
}
