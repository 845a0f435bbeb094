#ifndef GAME_BOARD_H_
#define GAME_BOARD_H_

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/hash.h"

// A point colour. Player and Color share their numbers, so a player byte is also the colour of its stones.
typedef int8_t Color;
constexpr Color C_EMPTY = 0;
constexpr Color C_BLACK = 1;
constexpr Color C_WHITE = 2;
constexpr Color C_WALL = 3;

typedef int8_t Player;
constexpr Player P_BLACK = 1;
constexpr Player P_WHITE = 2;

inline Player getOpp(Player pla) { return static_cast<Player>(pla ^ 3); }

// A board location: (x+1)+(y+1)*(xSize+1), so that a ring of wall points surrounds the board.
typedef int16_t Loc;

struct Move {
  Loc loc;
  Player pla;

  Move() : loc(0), pla(0) {}
  Move(Loc l, Player p) : loc(l), pla(p) {}
  bool operator==(const Move& other) const { return loc == other.loc && pla == other.pla; }
  bool operator!=(const Move& other) const { return !(*this == other); }
};

// Only meaningful at a chain's head location.
struct ChainData {
  Color owner;
  int16_t num_locs;
  int16_t num_liberties;
};

// A set of locations with constant-time insert and delete.
struct LocList {
  static constexpr int CAPACITY = 1369;    // Board::MAX_POINTS
  static constexpr int INDEX_SIZE = 1483;  // Board::MAX_ARR_SIZE

  Loc list[CAPACITY];
  int32_t indices[INDEX_SIZE];  // position of each location in list, -1 when absent
  int32_t size_;

  LocList();
  LocList(const LocList& other) = default;
  LocList& operator=(const LocList& other) = default;

  void add(Loc loc) {
    list[size_] = loc;
    indices[loc] = size_;
    size_++;
  }
  void remove(Loc loc) {
    int32_t i = indices[loc];
    Loc last = list[size_ - 1];
    list[i] = last;
    list[size_ - 1] = 0;
    indices[last] = i;
    indices[loc] = -1;
    size_--;
  }
  bool contains(Loc loc) const { return indices[loc] != -1; }
  int32_t size() const { return size_; }
  Loc operator[](int32_t i) const { return list[i]; }
};

struct Board {
  static constexpr int MAX_LEN = 37;
  static constexpr int MAX_POINTS = MAX_LEN * MAX_LEN;
  static constexpr int MAX_ARR_SIZE = (MAX_LEN + 1) * (MAX_LEN + 2) + 1;
  static constexpr Loc NULL_LOC = 0;
  static constexpr Loc PASS_LOC = 1;

  static_assert(MAX_POINTS == LocList::CAPACITY, "LocList capacity");
  static_assert(MAX_ARR_SIZE == LocList::INDEX_SIZE, "LocList index size");

  // Zobrist tables, zero until initHash runs; constant afterwards.
  static bool hashTablesInitialized;
  static Hash128 ZOBRIST_SIZE_X_HASH[MAX_LEN + 1];
  static Hash128 ZOBRIST_SIZE_Y_HASH[MAX_LEN + 1];
  static Hash128 ZOBRIST_BOARD_HASH[MAX_ARR_SIZE][4];
  static Hash128 ZOBRIST_PLAYER_HASH[4];
  static Hash128 ZOBRIST_KO_LOC_HASH[MAX_ARR_SIZE];
  static Hash128 ZOBRIST_KO_PROHIB_HASH[MAX_ARR_SIZE][4];
  static Hash128 ZOBRIST_ENCORE_HASH[3];

  // What undo needs to revert one move. capDirs bit i: the neighbour in direction i (adj_offsets order)
  // was a captured opponent chain; SUICIDE_CAP_DIRS alone: the move captured nothing and killed itself.
  struct UndoRecord {
    static constexpr uint8_t SUICIDE_CAP_DIRS = 16;
    Player pla;
    Loc loc;
    Loc ko_loc;
    uint8_t capDirs;
  };

  int32_t x_size;
  int32_t y_size;
  Color colors[MAX_ARR_SIZE];
  ChainData chain_data[MAX_ARR_SIZE];
  Loc chain_head[MAX_ARR_SIZE];
  Loc next_in_chain[MAX_ARR_SIZE];
  Loc ko_loc;
  LocList empty_list;
  Hash128 pos_hash;
  int32_t num_black_captures;
  int32_t num_white_captures;
  int16_t adj_offsets[8];  // up, left, right, down, then up-left, up-right, down-left, down-right

  Board();
  Board(int xSize, int ySize);
  Board(const Board& other) = default;
  Board& operator=(const Board& other) = default;

  static void initHash();

  static Loc locOf(int x, int y, int xSize) { return static_cast<Loc>((x + 1) + (y + 1) * (xSize + 1)); }
  static int locX(Loc loc, int xSize) { return (loc % (xSize + 1)) - 1; }
  static int locY(Loc loc, int xSize) { return (loc / (xSize + 1)) - 1; }
  static bool areAdjacent(Loc a, Loc b, int xSize);
  static void computeAdjOffsets(int xSize, int16_t out[8]);

  bool isOnBoard(Loc loc) const { return loc >= 0 && loc < MAX_ARR_SIZE && colors[loc] != C_WALL; }
  bool isEmpty() const;
  void checkConsistency() const;

  // Queries; none changes the board.
  bool isKoBanned(Loc loc) const { return loc == ko_loc; }
  bool isIllegalSuicide(Loc loc, Player pla, bool multiStoneSuicideLegal) const;
  bool isSuicide(Loc loc, Player pla) const;
  bool isLegal(Loc loc, Player pla, bool multiStoneSuicideLegal) const;
  bool isLegalApartFromKo(Loc loc, Player pla, bool multiStoneSuicideLegal) const;
  bool wouldBeKoCapture(Loc loc, Player pla) const;
  int getNumLiberties(Loc loc) const { return chain_data[chain_head[loc]].num_liberties; }
  int countEmptyNeighbours(Loc loc) const;
  bool touchesPlayer(Loc loc, Player pla) const;
  bool isAdjacentToChain(Loc loc, Loc head) const;
  int getNumLibertiesAfterPlay(Loc loc, Player pla, int cap) const;
  Hash128 posHashAfterMove(Loc loc, Player pla) const;
  int findLiberties(Loc loc, std::vector<Loc>& buf, int bufStart, int bufIdx) const;
  int findAtariNeighbourLiberties(Loc loc, std::vector<Loc>& buf, int bufStart, int bufIdx) const;
  bool canCaptureAdjacentAtari(Loc loc) const;
  void libertyBoundsAfterPlay(Loc loc, Player pla, int& lower, int& upper) const;
  int connectionValue(Loc loc, Player pla) const;
  bool isEyeShape(Loc loc, Player pla) const;

  // Changes. playUnchecked assumes a legal move (test with isLegal first).
  void playUnchecked(Loc loc, Player pla);
  bool tryPlayMove(Loc loc, Player pla, bool multiStoneSuicideLegal);
  UndoRecord playWithUndo(Loc loc, Player pla);
  void undo(const UndoRecord& record);
  void clearKoLoc() { ko_loc = NULL_LOC; }
  bool setStone(Loc loc, Color color);
  int removeChain(Loc loc);
  void removeSingleStone(Loc loc);

  // Pass-alive area. result has MAX_ARR_SIZE entries.
  void computeArea(Color* result, bool nonPassAliveStones, bool safeBigTerritories, bool unsafeBigTerritories,
                   bool multiStoneSuicideLegal) const;
  void computeAreaForPlayer(Player pla, bool safeBigTerritories, bool unsafeBigTerritories,
                            bool multiStoneSuicideLegal, Color* result) const;
  bool isNonPassAliveSelfConnection(Loc loc, Player pla, const Color* area) const;

  // Ladders. The board is played on and restored exactly.
  bool isLadderCaptured(Loc loc, bool defenderFirst, std::vector<Loc>& buf);
  bool isLadderCapturedTwoLibs(Loc loc, std::vector<Loc>& buf, std::vector<Loc>& workingMoves);

  // Text forms.
  static char colorChar(Color c);
  static std::string colorName(Color c);
  static std::string locToString(Loc loc, int xSize, int ySize);
  static std::string locToString(Loc loc, const Board& board);
  static std::string locToCoordString(Loc loc, int xSize);
  static std::string locToCoordString(Loc loc, const Board& board);
  static bool tryParseLoc(const std::string& text, int xSize, int ySize, Loc& out);
  static bool tryParseLoc(const std::string& text, const Board& board, Loc& out);
  static Loc parseLoc(const std::string& text, int xSize, int ySize);
  static Loc parseLoc(const std::string& text, const Board& board);
  static std::vector<Loc> parseLocList(const std::string& text, const Board& board);
  static void print(std::ostream& out, const Board& board, Loc highlightLoc = NULL_LOC,
                    const std::vector<Move>* moves = nullptr);
  static Board parseBoard(int xSize, int ySize, const std::string& text);

 private:
  void init(int xSize, int ySize);
  void mergeChains(Loc a, Loc b);
  void changeLibertiesOfAdjacentChains(Loc loc, Color color, int delta);
  void restoreChain(Loc loc, Color color);
  void rebuildChain(Loc loc, Color color);
};

std::ostream& operator<<(std::ostream& out, const Board& board);

#endif  // GAME_BOARD_H_
