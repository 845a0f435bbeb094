/*
 * Sets up a board's arrays, fills the random tables behind its position hash, and can verify that
 * its redundant state agrees. Points lie in a one-dimensional array with a wall border, so
 * neighbours are reached by adding fixed offsets. initHash has to run before the first board is
 * constructed, because the constructor takes its starting pos_hash from the size tables.
 * checkConsistency rebuilds the derived data from the colours and chain links and throws
 * StringError at the first disagreement.
 */
#include "game/board.h"

#include <cstring>

#include "core/global.h"
#include "core/rand.h"

bool Board::hashTablesInitialized = false;
Hash128 Board::ZOBRIST_SIZE_X_HASH[MAX_LEN + 1];
Hash128 Board::ZOBRIST_SIZE_Y_HASH[MAX_LEN + 1];
Hash128 Board::ZOBRIST_BOARD_HASH[MAX_ARR_SIZE][4];
Hash128 Board::ZOBRIST_PLAYER_HASH[4];
Hash128 Board::ZOBRIST_KO_LOC_HASH[MAX_ARR_SIZE];
Hash128 Board::ZOBRIST_KO_PROHIB_HASH[MAX_ARR_SIZE][4];
Hash128 Board::ZOBRIST_ENCORE_HASH[3];

LocList::LocList() : size_(0) {
  for(int i = 0; i < CAPACITY; i++)
    list[i] = 0;
  // Zero is a real position in list, so absence needs -1.
  for(int i = 0; i < INDEX_SIZE; i++)
    indices[i] = -1;
}

Board::Board() : Board(19, 19) {}

Board::Board(int xSize, int ySize) : ko_loc(NULL_LOC), empty_list(), pos_hash() {
  // The chain arrays carry no meaning off the stones, but zeroing them once keeps every read of them
  // (and every copy of a fresh board) well defined.
  std::memset(chain_data, 0, sizeof(chain_data));
  std::memset(chain_head, 0, sizeof(chain_head));
  std::memset(next_in_chain, 0, sizeof(next_in_chain));
  init(xSize, ySize);
}

// Expects empty_list to be empty, since the points are appended without clearing it or looking for
// duplicates. A zero size is accepted and leaves only wall.
void Board::init(int xSize, int ySize) {
  if(xSize < 0 || ySize < 0 || xSize > MAX_LEN || ySize > MAX_LEN)
    throw StringError("Board::init - invalid board size");
  x_size = xSize;
  y_size = ySize;

  // Cells beyond a smaller board stay wall too, which is what isOnBoard tests. NULL_LOC and
  // PASS_LOC fall in the top wall row.
  for(int i = 0; i < MAX_ARR_SIZE; i++)
    colors[i] = C_WALL;
  for(int y = 0; y < ySize; y++) {
    for(int x = 0; x < xSize; x++) {
      Loc loc = locOf(x, y, xSize);
      colors[loc] = C_EMPTY;
      empty_list.add(loc);
    }
  }

  ko_loc = NULL_LOC;
  // Separate tables per axis let 9x13 and 13x9 start from different hashes.
  pos_hash = ZOBRIST_SIZE_Y_HASH[y_size] ^ ZOBRIST_SIZE_X_HASH[x_size];
  num_black_captures = 0;
  num_white_captures = 0;
  computeAdjOffsets(x_size, adj_offsets);
}

void Board::initHash() {
  // A plain flag without a lock, so the first call must finish before other threads use the
  // tables.
  if(hashTablesInitialized) return;
  // The tables share one random stream with a fixed seed, so reordering the loops or draws changes
  // the hashes that follow.
  Rand rand("Board::initHash()");
  auto nextHash = [&rand]() {
    Hash128 h;
    h.hash0 = rand.nextUInt64();
    h.hash1 = rand.nextUInt64();
    return h;
  };

  for(int i = 0; i < 4; i++)
    ZOBRIST_PLAYER_HASH[i] = nextHash();
  for(int i = 0; i < 3; i++)
    ZOBRIST_ENCORE_HASH[i] = nextHash();
  for(int loc = 0; loc < MAX_ARR_SIZE; loc++) {
    for(int c = 0; c < 4; c++) {
      if(c == C_BLACK || c == C_WHITE) {
        ZOBRIST_BOARD_HASH[loc][c] = nextHash();
        ZOBRIST_KO_PROHIB_HASH[loc][c] = nextHash();
      } else {
        // Empty and wall contribute zero, so only stones need to be XORed into a position hash.
        ZOBRIST_BOARD_HASH[loc][c] = Hash128();
        ZOBRIST_KO_PROHIB_HASH[loc][c] = Hash128();
      }
    }
    ZOBRIST_KO_LOC_HASH[loc] = nextHash();
  }

  // Seeding again keeps the size hashes independent of how many values were drawn above.
  rand.init("Board::initHash() for ZOBRIST_SIZE hashes");
  for(int i = 0; i <= MAX_LEN; i++) {
    ZOBRIST_SIZE_X_HASH[i] = nextHash();
    ZOBRIST_SIZE_Y_HASH[i] = nextHash();
  }
  hashTablesInitialized = true;
}

// The wall column keeps row ends apart: at width 19, the last point of row 0 is 39 and the first
// of row 1 is 41.
bool Board::areAdjacent(Loc a, Loc b, int xSize) {
  int d = a > b ? a - b : b - a;
  return d == 1 || d == xSize + 1;
}

// Width 19 gives -20, -1, 1, 20, then -21, -19, 19, 21. At the largest size, the diagonals of the
// corner points still reach only indices 0 and 1482, the ends of the array.
void Board::computeAdjOffsets(int xSize, int16_t out[8]) {
  int w = xSize;
  out[0] = static_cast<int16_t>(-(w + 1));
  out[1] = -1;
  out[2] = 1;
  out[3] = static_cast<int16_t>(w + 1);
  out[4] = static_cast<int16_t>(-(w + 2));
  out[5] = static_cast<int16_t>(-w);
  out[6] = static_cast<int16_t>(w);
  out[7] = static_cast<int16_t>(w + 2);
}

bool Board::isEmpty() const {
  for(int y = 0; y < y_size; y++) {
    for(int x = 0; x < x_size; x++) {
      if(colors[locOf(x, y, x_size)] != C_EMPTY) return false;
    }
  }
  return true;
}

void Board::checkConsistency() const {
  const std::string prefix = "Board::checkConsistency(): ";
  auto fail = [&prefix](const char* msg) { throw StringError(prefix + msg); };

  bool visited[MAX_ARR_SIZE];
  for(int i = 0; i < MAX_ARR_SIZE; i++)
    visited[i] = false;
  std::vector<Loc> buf;
  Hash128 expectedHash = ZOBRIST_SIZE_Y_HASH[y_size] ^ ZOBRIST_SIZE_X_HASH[x_size];
  int emptyCount = 0;

  // Walks the circular list once from start. The head is used as an index into chain_data only
  // after the walk has met it.
  auto checkChain = [&](Loc start) {
    Color color = colors[start];
    Loc head = chain_head[start];
    Loc cur = start;
    int count = 0;
    int pseudoLibs = 0;
    bool foundHead = false;
    while(true) {
      visited[cur] = true;
      if(colors[cur] != color) fail("Chain is not all the same color");
      if(chain_head[cur] != head) fail("Chain does not all have the same head");
      count++;
      // An empty point beside two stones of the chain counts twice, so this sum is an upper bound
      // on the real liberties.
      pseudoLibs += countEmptyNeighbours(cur);
      // Ends the walk when the links enter a loop that never returns to start.
      if(count > MAX_POINTS) fail("Chain exceeds size of board - broken circular list?");
      Loc next = next_in_chain[cur];
      if(next < 0 || next >= MAX_ARR_SIZE)
        fail("Chain location is outside of board bounds, data corruption?");
      if(cur == head) foundHead = true;
      cur = next;
      if(cur == start) break;
    }
    if(!foundHead) fail("Chain loop does not contain head");
    const ChainData& data = chain_data[head];
    if(data.owner != color) fail("Chain data owner does not match stones");
    if(data.num_locs != count) fail("Chain data num_locs does not match actual stone count");
    if(data.num_liberties > pseudoLibs) fail("Chain data liberties exceeds pseudoliberties");
    if(data.num_liberties <= 0) fail("Chain data liberties is nonpositive");
    int numLibs = findLiberties(start, buf, 0, 0);
    if(numLibs != data.num_liberties) fail("FindLiberties found a different number of libs");
  };

  // x and y of each location are tracked incrementally (locX and locY of loc, without dividing).
  const int stride = x_size + 1;
  // Location 0 is (-1, -1). At width 19 the stride is 20, so location 20 wraps to (-1, 0) and 21
  // is (0, 0), matching locOf.
  int x = -1;
  int y = -1;
  for(int loc = 0; loc < MAX_ARR_SIZE; loc++, x++) {
    if(x == stride - 1) {
      x = -1;
      y++;
    }
    if(x >= 0 && x < x_size && y >= 0 && y < y_size) {
      Color c = colors[loc];
      if(c == C_BLACK || c == C_WHITE) {
        // Stones marked by an earlier walk are skipped, so a chain is checked once.
        if(!visited[loc]) checkChain(static_cast<Loc>(loc));
        if(empty_list.contains(static_cast<Loc>(loc))) fail("Empty list contains filled location");
        expectedHash ^= ZOBRIST_BOARD_HASH[loc][c];
      } else if(c == C_EMPTY) {
        if(!empty_list.contains(static_cast<Loc>(loc))) fail("Empty list doesn't contain empty location");
        emptyCount++;
      } else {
        fail("Non-(black,white,empty) value within board legal area");
      }
    } else {
      if(colors[loc] != C_WALL) fail("Non-WALL value outside of board legal area");
    }
  }

  if(expectedHash != pos_hash) fail("Pos hash does not match expected");
  if(emptyCount != empty_list.size()) fail("Empty list size is not the number of empty points");
  // contains only tests for -1, so this confirms that list and indices point at each other, which
  // remove relies on.
  for(int i = 0; i < emptyCount; i++) {
    Loc loc = empty_list.list[i];
    if(!isOnBoard(loc)) fail("Invalid empty list loc");
    if(empty_list.indices[loc] != i) fail("Empty list index for loc in index i is not i");
  }

  // A ko point is where a single stone was just taken, so its neighbours must be stones or wall.
  if(ko_loc != NULL_LOC) {
    if(!isOnBoard(ko_loc)) fail("Invalid simple ko loc");
    if(countEmptyNeighbours(ko_loc) > 0) fail("Simple ko loc has immediate liberties");
  }

  int16_t offsets[8];
  computeAdjOffsets(x_size, offsets);
  for(int i = 0; i < 8; i++) {
    if(offsets[i] != adj_offsets[i]) fail("Corrupted adj_offsets array");
  }
}
