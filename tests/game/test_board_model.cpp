// Random games played on the board and, in parallel, on a naive flood-fill model of the rules. After every
// move and every undo the incremental state (stones, chains, liberties, captures, ko point, hash) must equal
// what the model computes from scratch.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/rand.h"
#include "game/board.h"
#include "tools/tests.h"

namespace {

// Reference model that stores nothing about chains: groups, liberties and hash are worked out from
// the grid on each request. A point is the index y * xSize + x, without walls, so it must be
// converted with locOf before it is used on a Board.
class NaiveBoard {
 public:
  NaiveBoard(int xSize, int ySize) : xSize(xSize), ySize(ySize), grid(xSize * ySize, C_EMPTY) {}

  int xSize;
  int ySize;
  std::vector<Color> grid;
  // Both counters hold stones lost by that colour, not stones it took, and suicides count as well.
  int blackCaptures = 0;
  int whiteCaptures = 0;
  // Point that may not be played on the next move, or -1 when there is none.
  int koPoint = -1;

  Color at(int p) const { return grid[p]; }
  Loc locOf(int p) const { return Board::locOf(p % xSize, p / xSize, xSize); }

  // Holds up to four points in place, and begin and end let a range-for visit only the first count
  // entries; the rest are uninitialised.
  struct Neighbours {
    int count = 0;
    int points[4];
    const int* begin() const { return points; }
    const int* end() const { return points + count; }
  };

  Neighbours neighbours(int p) const {
    Neighbours out;
    int x = p % xSize;
    int y = p / xSize;
    // The edge tests stop an index from running into another row: on width 5, point 5 is the start
    // of row 1, and 5 - 1 = 4 would be the end of row 0.
    if(y > 0) out.points[out.count++] = p - xSize;
    if(x > 0) out.points[out.count++] = p - 1;
    if(x < xSize - 1) out.points[out.count++] = p + 1;
    if(y < ySize - 1) out.points[out.count++] = p + xSize;
    return out;
  }

  // Flood fill in which the result list is also the work queue: stones appended during the loop
  // are visited later by the same loop. Marking a point as seen when it is appended keeps it from
  // being listed twice.
  std::vector<int> group(int p) const {
    std::vector<int> members;
    members.reserve(grid.size());
    members.push_back(p);
    std::vector<char> seen(grid.size(), 0);
    seen[p] = 1;
    for(size_t i = 0; i < members.size(); i++) {
      for(int q : neighbours(members[i])) {
        if(!seen[q] && grid[q] == grid[p]) {
          seen[q] = 1;
          members.push_back(q);
        }
      }
    }
    return members;
  }

  int liberties(const std::vector<int>& members) const {
    // An empty point next to two stones of the group is one liberty, so points already counted are
    // marked.
    std::vector<char> counted(grid.size(), 0);
    int n = 0;
    for(int m : members) {
      for(int q : neighbours(m)) {
        if(grid[q] == C_EMPTY && !counted[q]) {
          counted[q] = 1;
          n++;
        }
      }
    }
    return n;
  }

  // Outcome holds a NaiveBoard by value and so can be defined only once this class is complete.
  struct Outcome;
  Outcome simulate(int p, Player pla) const;

  bool isLegal(int p, Player pla, bool multiStoneSuicideLegal) const;

  // Covers board size and stones only. The ko point and the player to move stay out, as Board's
  // pos_hash is compared with this value directly.
  Hash128 hashFromScratch() const {
    Hash128 h = Board::ZOBRIST_SIZE_X_HASH[xSize] ^ Board::ZOBRIST_SIZE_Y_HASH[ySize];
    for(size_t p = 0; p < grid.size(); p++) {
      if(grid[p] != C_EMPTY) h ^= Board::ZOBRIST_BOARD_HASH[locOf(static_cast<int>(p))][grid[p]];
    }
    return h;
  }
};

struct NaiveBoard::Outcome {
  NaiveBoard after;
  int captured;  // opponent stones removed
  int ownLibs;   // liberties of the new chain after the captures, 0 for a suicide
  int ownSize;
};

// Plays on a copy and leaves this board as it is. The point must be empty; legality is not tested,
// because isLegal itself uses the result. Opponent groups are removed before the new chain's
// liberties are counted, since a capture can provide its only liberty.
NaiveBoard::Outcome NaiveBoard::simulate(int p, Player pla) const {
  Outcome o{*this, 0, 0, 0};
  NaiveBoard& b = o.after;
  Player opp = getOpp(pla);
  b.grid[p] = pla;
  int lastCaptured = -1;
  for(int q : b.neighbours(p)) {
    // A group touching the new stone on two sides is counted once: after its removal the second
    // neighbour is empty and is skipped here.
    if(b.grid[q] != opp) continue;
    std::vector<int> g = b.group(q);
    if(b.liberties(g) > 0) continue;
    for(int m : g)
      b.grid[m] = C_EMPTY;
    o.captured += static_cast<int>(g.size());
    lastCaptured = q;
  }
  std::vector<int> own = b.group(p);
  o.ownLibs = b.liberties(own);
  o.ownSize = static_cast<int>(own.size());
  // A ko needs one stone captured by a lone stone whose single liberty is the point just emptied.
  // With exactly one stone captured, lastCaptured is that point. Capturing two stones, or
  // connecting to a friend, leaves no ko.
  b.koPoint = (o.captured == 1 && o.ownSize == 1 && o.ownLibs == 1) ? lastCaptured : -1;
  if(pla == P_BLACK)
    b.whiteCaptures += o.captured;
  else
    b.blackCaptures += o.captured;
  // No liberties at this stage means nothing was captured either, as a captured neighbour would
  // have left one. The whole chain comes off and is charged to the player who moved.
  if(o.ownLibs == 0) {
    for(int m : own)
      b.grid[m] = C_EMPTY;
    if(pla == P_BLACK)
      b.blackCaptures += o.ownSize;
    else
      b.whiteCaptures += o.ownSize;
  }
  return o;
}

// The ko point is refused to both colours, which matters because a player may move twice in a row
// in these games. Suicide of a single stone is illegal under either rule setting; the flag admits
// it only for chains of two or more.
bool NaiveBoard::isLegal(int p, Player pla, bool multiStoneSuicideLegal) const {
  if(grid[p] != C_EMPTY || p == koPoint) return false;
  Outcome o = simulate(p, pla);
  if(o.ownLibs > 0) return true;
  return multiStoneSuicideLegal && o.ownSize > 1;
}

// Location of a point of the model, or -1 when loc is not a point of the board.
int pointOf(const NaiveBoard& model, Loc loc) {
  // Values outside the array are rejected before decoding. Walls and the pass location then fail
  // the coordinate test: on width 19, 20 gives x = -1, and 21 is point 0.
  if(loc < 0 || loc >= Board::MAX_ARR_SIZE) return -1;
  int x = Board::locX(loc, model.xSize);
  int y = Board::locY(loc, model.xSize);
  if(x < 0 || x >= model.xSize || y < 0 || y >= model.ySize) return -1;
  return y * model.xSize + x;
}

::testing::AssertionResult wallsIntact(const Board& board, const NaiveBoard& model) {
  for(int i = 0; i < Board::MAX_ARR_SIZE; i++) {
    // Only entries that are no point of the board are examined; stones and empty points are left
    // to matchesModel.
    if(board.colors[i] != C_WALL && pointOf(model, static_cast<Loc>(i)) < 0)
      return ::testing::AssertionFailure() << "no wall at " << i;
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult matchesModel(const Board& board, const NaiveBoard& model) {
  for(size_t p = 0; p < model.grid.size(); p++) {
    if(board.colors[model.locOf(static_cast<int>(p))] != model.grid[p])
      return ::testing::AssertionFailure() << "colour at " << model.locOf(static_cast<int>(p));
  }
  if(board.num_black_captures != model.blackCaptures || board.num_white_captures != model.whiteCaptures)
    return ::testing::AssertionFailure() << "captures";
  Loc expectedKo = model.koPoint < 0 ? Board::NULL_LOC : model.locOf(model.koPoint);
  if(board.ko_loc != expectedKo) return ::testing::AssertionFailure() << "ko point";
  if(board.pos_hash != model.hashFromScratch()) return ::testing::AssertionFailure() << "hash";
  if(board.empty_list.size() != std::count(model.grid.begin(), model.grid.end(), C_EMPTY))
    return ::testing::AssertionFailure() << "empty list size";

  // Chains: the same stones share a head exactly when the model puts them in one group.
  std::vector<int> groupOf(model.grid.size(), -1);
  std::vector<Loc> headOfGroup;
  std::vector<int> groupOfHead(Board::MAX_ARR_SIZE, -1);
  for(size_t p = 0; p < model.grid.size(); p++) {
    // Each group is handled once, at its first stone in index order.
    if(model.grid[p] == C_EMPTY || groupOf[p] >= 0) continue;
    std::vector<int> g = model.group(static_cast<int>(p));
    int id = static_cast<int>(headOfGroup.size());
    for(int m : g)
      groupOf[m] = id;
    Loc head = board.chain_head[model.locOf(static_cast<int>(p))];
    // Two groups with one head fail here, and one group with two heads fails in the loop below.
    // Together these tests make heads and groups correspond one to one.
    if(groupOfHead[head] >= 0) return ::testing::AssertionFailure() << "two chains share head " << head;
    groupOfHead[head] = id;
    headOfGroup.push_back(head);
    int libs = model.liberties(g);
    for(int m : g) {
      Loc loc = model.locOf(m);
      if(board.chain_head[loc] != head) return ::testing::AssertionFailure() << "chain head at " << loc;
      if(board.getNumLiberties(loc) != libs) return ::testing::AssertionFailure() << "liberties at " << loc;
    }
    if(board.chain_data[head].num_locs != static_cast<int>(g.size()))
      return ::testing::AssertionFailure() << "chain size at " << head;
  }
  return ::testing::AssertionSuccess();
}

// The queries a move's caller relies on, checked against the model before the move is played.
void checkMoveQueries(const Board& board, const NaiveBoard& model, int p, Player pla,
                      const NaiveBoard::Outcome& outcome) {
  Loc loc = model.locOf(p);
  int libs = outcome.ownLibs;
  // The count is cut off at the cap: a chain with three liberties must give 1, 2, 3, 3 and 3.
  for(int cap : {1, 2, 3, 4, 1000})
    ASSERT_EQ(board.getNumLibertiesAfterPlay(loc, pla, cap), std::min(cap, libs));
  ASSERT_EQ(board.posHashAfterMove(loc, pla), outcome.after.hashFromScratch());
  // The new chain having no liberties already rules out a capture, so the second condition states
  // the rule in full.
  ASSERT_EQ(board.isSuicide(loc, pla), libs == 0 && outcome.captured == 0);
  ASSERT_EQ(board.wouldBeKoCapture(loc, pla), outcome.after.koPoint >= 0);
}

struct GameShape {
  int xSize;
  int ySize;
  int maxMoves;
};

// Plays forward while keeping the model's state before each move and the board's undo record, then
// unwinds both in reverse. The generator is shared with the caller, so a game depends on all draws
// made before it, and adding or moving a draw changes every later game.
void playRandomGame(Rand& rand, const GameShape& shape, bool readLaddersAndArea) {
  Board board(shape.xSize, shape.ySize);
  NaiveBoard model(shape.xSize, shape.ySize);
  const bool multiStoneSuicideLegal = rand.nextUInt(2) == 0;
  const int numPoints = shape.xSize * shape.ySize;
  std::vector<NaiveBoard> history;
  std::vector<Board::UndoRecord> records;
  std::vector<Loc> buf;
  std::vector<Loc> working;
  Player pla = P_BLACK;

  for(int moveIdx = 0; moveIdx < shape.maxMoves; moveIdx++) {
    // Arbitrary locations, walls and outside values included, agree with the model's legality.
    for(int k = 0; k < 2; k++) {
      // Shifting the draw down by 10 lets it fall below zero as well as past the end of the array.
      Loc loc = static_cast<Loc>(static_cast<int>(rand.nextUInt(Board::MAX_ARR_SIZE + 20)) - 10);
      int p = pointOf(model, loc);
      bool expected = loc == Board::PASS_LOC || (p >= 0 && model.isLegal(p, pla, multiStoneSuicideLegal));
      ASSERT_EQ(board.isLegal(loc, pla, multiStoneSuicideLegal), expected) << loc;
      // A refused move on an empty point, such as a ko or a suicide, must also be turned down by
      // tryPlayMove without touching the board.
      if(p >= 0 && model.at(p) == C_EMPTY && !expected) {
        Board before = board;
        ASSERT_FALSE(board.tryPlayMove(loc, pla, multiStoneSuicideLegal));
        ASSERT_TRUE(Tests::boardsSeemEqual(board, before));
      }
    }

    int chosen = -1;
    // About one turn in twenty is a deliberate pass. A turn also becomes a pass when eight random
    // points are all illegal, or when the board has no points, where drawing a point would be
    // meaningless.
    if(numPoints > 0 && rand.nextUInt(20) != 0) {
      for(int tries = 0; tries < 8 && chosen < 0; tries++) {
        int p = static_cast<int>(rand.nextUInt(static_cast<uint32_t>(numPoints)));
        if(model.isLegal(p, pla, multiStoneSuicideLegal)) chosen = p;
      }
    }

    // Saved before the move, so history[n] is the state that undoing records[n] must restore.
    history.push_back(model);
    if(chosen < 0) {
      ASSERT_TRUE(board.isLegal(Board::PASS_LOC, pla, multiStoneSuicideLegal));
      records.push_back(board.playWithUndo(Board::PASS_LOC, pla));
      // A pass changes nothing in the model except lifting the ko ban.
      model.koPoint = -1;
    } else {
      Loc loc = model.locOf(chosen);
      ASSERT_TRUE(board.isLegal(loc, pla, multiStoneSuicideLegal));
      NaiveBoard::Outcome outcome = model.simulate(chosen, pla);
      checkMoveQueries(board, model, chosen, pla, outcome);
      // A failed assertion in the helper returns only from the helper, so the game has to be
      // stopped here.
      if(::testing::Test::HasFatalFailure()) return;
      records.push_back(board.playWithUndo(loc, pla));
      model = outcome.after;
    }
    ASSERT_TRUE(matchesModel(board, model)) << board;
    if(moveIdx % 3 == 0) {
      ASSERT_NO_THROW(board.checkConsistency());
    }

    if(readLaddersAndArea && moveIdx % 8 == 0 && numPoints > 0) {
      Board before = board;
      // The ladder answers are not compared with anything; what is tested is that reading, from
      // stones and empty points alike, leaves the board as it was.
      for(int k = 0; k < 3; k++) {
        Loc loc = model.locOf(static_cast<int>(rand.nextUInt(static_cast<uint32_t>(numPoints))));
        board.isLadderCaptured(loc, true, buf);
        board.isLadderCaptured(loc, false, buf);
        board.isLadderCapturedTwoLibs(loc, buf, working);
      }
      Color plain[Board::MAX_ARR_SIZE];
      Color withStones[Board::MAX_ARR_SIZE];
      bool safe = rand.nextUInt(2) == 0;
      bool unsafe = rand.nextUInt(2) == 0;
      board.computeArea(plain, false, safe, unsafe, multiStoneSuicideLegal);
      board.computeArea(withStones, true, safe, unsafe, multiStoneSuicideLegal);
      for(int i = 0; i < Board::MAX_ARR_SIZE; i++) {
        // Stones that are not pass-alive show their own colour; nothing else changes.
        Color expected =
            plain[i] != C_EMPTY || !board.isOnBoard(static_cast<Loc>(i)) ? plain[i] : board.colors[i];
        ASSERT_EQ(withStones[i], expected) << i;
      }
      ASSERT_TRUE(matchesModel(board, model)) << "ladder or area reading changed the board";
      ASSERT_EQ(board.pos_hash, before.pos_hash);
    }

    // In about a quarter of the turns the same player moves again, which leads to positions that
    // strict alternation would not reach.
    if(rand.nextUInt(4) != 0) pla = getOpp(pla);
  }

  // The decrement happens inside the test, so three records are undone as 2, 1, 0 and the unsigned
  // index never wraps within the body.
  for(size_t n = records.size(); n-- > 0;) {
    board.undo(records[n]);
    ASSERT_TRUE(matchesModel(board, history[n])) << "after undoing move " << n << "\n" << board;
    if(n % 3 == 0) {
      ASSERT_NO_THROW(board.checkConsistency());
    }
  }
  // The walls depend only on the board's size, so the model from the end of the game serves here
  // although the moves are undone.
  ASSERT_TRUE(wallsIntact(board, model));
}

class BoardModelTest : public ::testing::Test {
 protected:
  // The tables must be filled before the first game, because both the board and hashFromScratch
  // read them.
  static void SetUpTestSuite() { Board::initHash(); }
};

}  // namespace

TEST_F(BoardModelTest, RandomGamesMatchTheNaiveModelOnSmallBoards) {
  Rand rand("BoardModelTest small boards");
  for(int game = 0; game < 8100; game++) {
    int xSize = 1 + static_cast<int>(rand.nextUInt(6));
    int ySize = 1 + static_cast<int>(rand.nextUInt(6));
    // The limit exceeds the number of points, 118 turns on 6x6 and 13 on 1x1, so boards can fill
    // up and see captures and recaptures. Every fourth game adds the ladder and area readings.
    playRandomGame(rand, GameShape{xSize, ySize, 3 * xSize * ySize + 10}, game % 4 == 0);
    if(HasFatalFailure()) FAIL() << "game " << game << " on " << xSize << "x" << ySize;
  }
}

TEST_F(BoardModelTest, RandomGamesMatchTheNaiveModelOnMediumBoards) {
  Rand rand("BoardModelTest medium boards");
  for(int game = 0; game < 1600; game++) {
    int xSize = 1 + static_cast<int>(rand.nextUInt(13));
    int ySize = 1 + static_cast<int>(rand.nextUInt(13));
    // The cap takes over on larger boards: 13x13 would allow 348 turns and gets 250.
    playRandomGame(rand, GameShape{xSize, ySize, std::min(2 * xSize * ySize + 10, 250)}, true);
    if(HasFatalFailure()) FAIL() << "game " << game << " on " << xSize << "x" << ySize;
  }
}

TEST_F(BoardModelTest, RandomGamesMatchTheNaiveModelOnLargeAndExtremeBoards) {
  Rand rand("BoardModelTest large boards");
  // The fixed shapes cover the extremes: no points at all, single rows and columns, and the
  // largest size. On 0x0 each turn is a pass.
  std::vector<GameShape> shapes = {{0, 0, 5},     {1, 1, 20},    {1, 2, 20},   {2, 1, 20},     {1, 37, 150},
                                   {37, 1, 150},  {2, 37, 200},  {37, 2, 200}, {37, 37, 1200}, {19, 19, 800},
                                   {25, 26, 400}, {26, 25, 400}, {37, 36, 300}};
  for(int game = 0; game < 360; game++) {
    // Sides range from 14 to 37, the largest a board accepts.
    int xSize = 14 + static_cast<int>(rand.nextUInt(24));
    int ySize = 14 + static_cast<int>(rand.nextUInt(24));
    shapes.push_back(GameShape{xSize, ySize, 120});
  }
  for(size_t i = 0; i < shapes.size(); i++) {
    playRandomGame(rand, shapes[i], i % 2 == 0);
    if(HasFatalFailure()) FAIL() << "game " << i << " on " << shapes[i].xSize << "x" << shapes[i].ySize;
  }
}
