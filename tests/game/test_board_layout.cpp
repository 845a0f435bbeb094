/*
 * Pins down how a board is stored, using fixed sizes and positions with expected values worked out
 * by hand. Board::initHash fills the shared Zobrist tables before the first test runs, and board
 * hashes are built from those tables. The tests go from fresh boards and location arithmetic to
 * the tables themselves, the list of empty points and copying. The last one damages consistent
 * boards and matches the text that checkConsistency throws, so both the wording and which check
 * reports first are part of what is tested.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/global.h"
#include "core/rand.h"
#include "game/board.h"

namespace {

class BoardLayoutTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Board::initHash(); }
};

// Turns the throwing check into a value: an empty string means the board passed, otherwise the
// exception's text comes back. Only StringError is caught, so an exception of another type still
// fails the test.
std::string consistencyError(const Board& board) {
  try {
    board.checkConsistency();
  } catch(const StringError& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST_F(BoardLayoutTest, FreshBoardListsEveryPointInRowMajorOrder) {
  Board board;
  EXPECT_EQ(board.x_size, 19);
  EXPECT_EQ(board.y_size, 19);
  // This has to be fatal, because the loop below indexes the list up to 18 * 19 + 18 = 360.
  ASSERT_EQ(board.empty_list.size(), 361);
  for(int y = 0; y < 19; y++) {
    for(int x = 0; x < 19; x++)
      EXPECT_EQ(board.empty_list[y * 19 + x], Board::locOf(x, y, 19));
  }
  EXPECT_EQ(board.ko_loc, Board::NULL_LOC);
  EXPECT_EQ(board.num_black_captures, 0);
  EXPECT_EQ(board.num_white_captures, 0);
  EXPECT_TRUE(board.isEmpty());
  EXPECT_NO_THROW(board.checkConsistency());
}

TEST_F(BoardLayoutTest, SizesFromZeroToThirtySeven) {
  Board zero(0, 0);
  EXPECT_EQ(zero.empty_list.size(), 0);
  // With no stones on the board, only the two size entries go into the hash.
  EXPECT_EQ(zero.pos_hash, Board::ZOBRIST_SIZE_X_HASH[0] ^ Board::ZOBRIST_SIZE_Y_HASH[0]);
  EXPECT_NO_THROW(zero.checkConsistency());
  for(int i = 0; i < Board::MAX_ARR_SIZE; i++)
    EXPECT_FALSE(zero.isOnBoard(static_cast<Loc>(i)));

  Board largest(37, 37);
  EXPECT_EQ(largest.empty_list.size(), 1369);
  // The last point's down-right neighbour is the last array entry.
  Loc last = Board::locOf(36, 36, 37);
  EXPECT_TRUE(largest.isOnBoard(last));
  // Rows are 38 entries apart here, so the last point is 37 + 37 * 38 = 1443, and the offset of 39
  // leads to 1482.
  EXPECT_EQ(last + largest.adj_offsets[7], Board::MAX_ARR_SIZE - 1);
  EXPECT_NO_THROW(largest.checkConsistency());

  // Each pair steps just outside the range 0 to 37 on one axis. ADD_FAILURE is not fatal, so the
  // remaining sizes are still tried after one is wrongly accepted.
  for(auto size : std::vector<std::pair<int, int>>{{38, 19}, {-1, 5}, {19, 38}, {5, -1}}) {
    try {
      Board bad(size.first, size.second);
      ADD_FAILURE() << size.first << "x" << size.second << " accepted";
    } catch(const StringError& e) {
      EXPECT_STREQ(e.what(), "Board::init - invalid board size");
    }
  }
}

TEST_F(BoardLayoutTest, LocationEncoding) {
  // A row takes x_size + 1 entries, and one wall row and one wall column come first. On width 19
  // the point (0, 0) is therefore 1 + 1 * 20 = 21.
  EXPECT_EQ(Board::locOf(0, 0, 19), 21);
  EXPECT_EQ(Board::locX(21, 19), 0);
  EXPECT_EQ(Board::locY(21, 19), 0);
  // A pass decodes to the row above the board, so a range check on y is enough to tell it from a
  // point.
  EXPECT_EQ(Board::locX(Board::PASS_LOC, 19), 0);
  EXPECT_EQ(Board::locY(Board::PASS_LOC, 19), -1);
  for(int y = 0; y < 7; y++) {
    for(int x = 0; x < 13; x++) {
      Loc loc = Board::locOf(x, y, 13);
      EXPECT_EQ(Board::locX(loc, 13), x);
      EXPECT_EQ(Board::locY(loc, 13), y);
    }
  }
  // On width 9 the point (3, 3) is 44. Its neighbours 54 and 43 differ from it by 10 and 1, the
  // diagonal point 55 by 11.
  EXPECT_TRUE(Board::areAdjacent(Board::locOf(3, 3, 9), Board::locOf(3, 4, 9), 9));
  EXPECT_TRUE(Board::areAdjacent(Board::locOf(3, 3, 9), Board::locOf(2, 3, 9), 9));
  EXPECT_FALSE(Board::areAdjacent(Board::locOf(3, 3, 9), Board::locOf(4, 4, 9), 9));

  int16_t offsets[8];
  Board::computeAdjOffsets(19, offsets);
  // The four direct neighbours come first, as up, left, right and down, followed by the four
  // diagonals.
  const int16_t expected[8] = {-20, -1, 1, 20, -21, -19, 19, 21};
  for(int i = 0; i < 8; i++)
    EXPECT_EQ(offsets[i], expected[i]);
}

TEST_F(BoardLayoutTest, IsOnBoard) {
  Board board(9, 9);
  // Points of a 9x9 board lie between 11 and 99. The values 10, 20, 100 and 110 are multiples of
  // the row step 10 and so decode to x = -1, while -5 and 1483 are outside the array altogether.
  for(Loc loc : {-5, 0, 1, 1483, 10, 20, 100, 110})
    EXPECT_FALSE(board.isOnBoard(loc)) << loc;
  int onBoard = 0;
  for(int i = 0; i < Board::MAX_ARR_SIZE; i++)
    onBoard += board.isOnBoard(static_cast<Loc>(i)) ? 1 : 0;
  EXPECT_EQ(onBoard, 81);
  for(int i = 0; i < board.empty_list.size(); i++)
    EXPECT_TRUE(board.isOnBoard(board.empty_list[i]));
}

TEST_F(BoardLayoutTest, HashOfEmptyBoardsDependsOnlyOnSize) {
  EXPECT_EQ(Board(19, 19).pos_hash, Board(19, 19).pos_hash);
  EXPECT_NE(Board(19, 19).pos_hash, Board(19, 13).pos_hash);
  // Width and height need separate tables: with a single one, XOR would give 13x19 and 19x13 the
  // same hash.
  EXPECT_NE(Board(13, 19).pos_hash, Board(19, 13).pos_hash);
}

TEST_F(BoardLayoutTest, ZobristTablesFollowTheirFixedSeeds) {
  // A second initHash must rebuild identical values, or hashes already held by existing boards
  // would no longer match the tables.
  Hash128 before = Board::ZOBRIST_BOARD_HASH[100][1];
  Board::initHash();
  EXPECT_EQ(Board::ZOBRIST_BOARD_HASH[100][1], before);

  // The first draws of the main seed go to the player hashes, then the encore hashes, then location 0.
  Rand rand("Board::initHash()");
  auto next = [&rand]() {
    // The draws are separate statements because C++ does not fix the order in which function
    // arguments are evaluated, and a swap would exchange the two halves of the hash.
    uint64_t h0 = rand.nextUInt64();
    uint64_t h1 = rand.nextUInt64();
    return Hash128(h0, h1);
  };
  for(int i = 0; i < 4; i++)
    EXPECT_EQ(Board::ZOBRIST_PLAYER_HASH[i], next());
  for(int i = 0; i < 3; i++)
    EXPECT_EQ(Board::ZOBRIST_ENCORE_HASH[i], next());
  EXPECT_EQ(Board::ZOBRIST_BOARD_HASH[0][1], next());
  EXPECT_EQ(Board::ZOBRIST_KO_PROHIB_HASH[0][1], next());
  EXPECT_EQ(Board::ZOBRIST_BOARD_HASH[0][2], next());
  EXPECT_EQ(Board::ZOBRIST_KO_PROHIB_HASH[0][2], next());
  EXPECT_EQ(Board::ZOBRIST_KO_LOC_HASH[0], next());

  Rand sizeRand("Board::initHash() for ZOBRIST_SIZE hashes");
  uint64_t x0 = sizeRand.nextUInt64();
  uint64_t x1 = sizeRand.nextUInt64();
  EXPECT_EQ(Board::ZOBRIST_SIZE_X_HASH[0], Hash128(x0, x1));

  // Colour values 0 and 3 keep a default Hash128 at every location, whereas a stone of colour 1
  // must leave a mark in the hash wherever it stands.
  for(int loc = 0; loc < Board::MAX_ARR_SIZE; loc++) {
    for(int c : {0, 3}) {
      EXPECT_EQ(Board::ZOBRIST_BOARD_HASH[loc][c], Hash128());
      EXPECT_EQ(Board::ZOBRIST_KO_PROHIB_HASH[loc][c], Hash128());
    }
    EXPECT_NE(Board::ZOBRIST_BOARD_HASH[loc][1], Hash128());
  }
}

TEST_F(BoardLayoutTest, LocListRemovalKeepsIndicesExact) {
  LocList list;
  list.add(30);
  list.add(31);
  list.add(32);
  // Removal moves the last entry into the gap: [30, 31, 32] becomes [30, 32], so the stored index
  // of 32 has to drop from 2 to 1.
  list.remove(31);
  EXPECT_EQ(list.size(), 2);
  EXPECT_EQ(list[1], 32);
  EXPECT_EQ(list.indices[32], 1);
  // Here the removed entry is itself the last one, so its index must end as -1 and its old slot as
  // 0.
  list.remove(32);
  EXPECT_EQ(list.indices[32], -1);
  EXPECT_EQ(list.list[1], 0);
  EXPECT_FALSE(list.contains(32));
  EXPECT_TRUE(list.contains(30));
}

TEST_F(BoardLayoutTest, CopiesAreExactImages) {
  Board board = Board::parseBoard(5, 5, "x.o..\n.xo..\n.....\n..x..\no....\n");
  // White's stone joins the chain at (2, 0) and (2, 1), so the copied state includes a chain
  // extended by play.
  board.playUnchecked(Board::locOf(1, 0, 5), P_WHITE);
  // A failed ASSERT_EQ leaves only this lambda, so the second comparison below still runs.
  auto expectSameImage = [](const Board& a, const Board& b) {
    EXPECT_EQ(a.x_size, b.x_size);
    EXPECT_EQ(a.y_size, b.y_size);
    for(int i = 0; i < Board::MAX_ARR_SIZE; i++) {
      ASSERT_EQ(a.colors[i], b.colors[i]);
      ASSERT_EQ(a.chain_head[i], b.chain_head[i]);
      ASSERT_EQ(a.next_in_chain[i], b.next_in_chain[i]);
      ASSERT_EQ(a.chain_data[i].owner, b.chain_data[i].owner);
      ASSERT_EQ(a.chain_data[i].num_locs, b.chain_data[i].num_locs);
      ASSERT_EQ(a.chain_data[i].num_liberties, b.chain_data[i].num_liberties);
      ASSERT_EQ(a.empty_list.indices[i], b.empty_list.indices[i]);
    }
    for(int i = 0; i < Board::MAX_POINTS; i++)
      ASSERT_EQ(a.empty_list.list[i], b.empty_list.list[i]);
    EXPECT_EQ(a.empty_list.size(), b.empty_list.size());
    EXPECT_EQ(a.ko_loc, b.ko_loc);
    EXPECT_EQ(a.pos_hash, b.pos_hash);
    EXPECT_EQ(a.num_black_captures, b.num_black_captures);
    EXPECT_EQ(a.num_white_captures, b.num_white_captures);
    for(int i = 0; i < 8; i++)
      EXPECT_EQ(a.adj_offsets[i], b.adj_offsets[i]);
  };
  Board copy(board);
  expectSameImage(copy, board);
  // Starting from another size shows that assignment also replaces the dimensions and the
  // neighbour offsets.
  Board assigned(3, 3);
  assigned = board;
  expectSameImage(assigned, board);
}

// Each corruption of a consistent board is reported with its own message.
TEST_F(BoardLayoutTest, ConsistencyCheckNamesTheBrokenInvariant) {
  const std::string position = ".....\n.xx..\n..o..\n.....\n.....\n";
  const Loc b1 = Board::locOf(1, 1, 5);
  const Loc b2 = Board::locOf(2, 1, 5);
  const Loc w = Board::locOf(2, 2, 5);
  const Loc empty = Board::locOf(4, 4, 5);

  struct Case {
    std::function<void(Board&)> corrupt;
    std::string message;
  };
  // The black pair has five liberties and touches five empty neighbours in total. A count of 9
  // therefore breaks the upper bound, while 4 passes it and is caught only by the real liberty
  // search. Several corruptions upset more than one rule, and the expected text is that of the
  // check that fires first.
  const std::vector<Case> cases = {
      {[&](Board& b) { b.colors[0] = C_EMPTY; }, "Non-WALL value outside of board legal area"},
      {[&](Board& b) { b.colors[empty] = C_WALL; }, "Non-(black,white,empty) value within board legal area"},
      {[&](Board& b) { b.colors[empty] = -1; }, "Non-(black,white,empty) value within board legal area"},
      {[&](Board& b) { b.colors[b2] = C_WHITE; }, "Chain is not all the same color"},
      {[&](Board& b) { b.chain_head[b2] = b2; }, "Chain does not all have the same head"},
      {[&](Board& b) { b.next_in_chain[b.chain_head[b1]] = 2000; },
       "Chain location is outside of board bounds, data corruption?"},
      {[&](Board& b) { b.chain_data[b.chain_head[b1]].owner = C_WHITE; },
       "Chain data owner does not match stones"},
      {[&](Board& b) { b.chain_data[b.chain_head[b1]].num_locs = 3; },
       "Chain data num_locs does not match actual stone count"},
      {[&](Board& b) { b.chain_data[b.chain_head[b1]].num_liberties = 9; },
       "Chain data liberties exceeds pseudoliberties"},
      {[&](Board& b) { b.chain_data[b.chain_head[w]].num_liberties = 0; },
       "Chain data liberties is nonpositive"},
      {[&](Board& b) { b.chain_data[b.chain_head[b1]].num_liberties = 4; },
       "FindLiberties found a different number of libs"},
      {[&](Board& b) { b.empty_list.add(w); }, "Empty list contains filled location"},
      {[&](Board& b) { b.empty_list.remove(empty); }, "Empty list doesn't contain empty location"},
      {[&](Board& b) { b.pos_hash.hash0 ^= 1; }, "Pos hash does not match expected"},
      {[&](Board& b) { b.ko_loc = 3; }, "Invalid simple ko loc"},
      {[&](Board& b) { b.ko_loc = empty; }, "Simple ko loc has immediate liberties"},
      {[&](Board& b) { b.adj_offsets[5] = 0; }, "Corrupted adj_offsets array"},
  };
  // Every case gets a freshly parsed board that is first shown to be consistent, so the error can
  // come only from its own corruption.
  for(const Case& c : cases) {
    Board board = Board::parseBoard(5, 5, position);
    ASSERT_EQ(consistencyError(board), "");
    c.corrupt(board);
    EXPECT_EQ(consistencyError(board), "Board::checkConsistency(): " + c.message);
  }

  // A head outside the circle, and a circle that never returns to its start.
  Board headless = Board::parseBoard(5, 5, position);
  // Both stones get the same wrong head, so they still agree with each other and only the missing
  // head can be reported.
  headless.chain_head[b1] = empty;
  headless.chain_head[b2] = empty;
  EXPECT_EQ(consistencyError(headless), "Board::checkConsistency(): Chain loop does not contain head");
  Board looped = Board::parseBoard(5, 5, position);
  // A walk from b1 goes to b2 and then stays there, so it can end only through a limit on the
  // number of steps.
  looped.next_in_chain[b1] = b2;
  looped.next_in_chain[b2] = b2;
  EXPECT_EQ(consistencyError(looped),
            "Board::checkConsistency(): Chain exceeds size of board - broken circular list?");
}
