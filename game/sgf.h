#ifndef GAME_SGF_H_
#define GAME_SGF_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/hash.h"
#include "game/board.h"
#include "game/boardhistory.h"
#include "game/rules.h"

typedef std::map<std::string, std::vector<std::string>> SgfPropertyMap;

// A node's own move, read before the board size is known: the two letters minus 'a'. An empty value (a
// pass) is stored as PASS_COORD twice; "tt" is kept as the point 19,19 and decided once the size is known.
struct SgfNodeMove {
  static constexpr uint8_t PASS_COORD = 128;

  uint8_t x;
  uint8_t y;
  Player pla;  // 0 when the node has no move

  SgfNodeMove() : x(0), y(0), pla(0) {}
};

// One node of a parsed SGF tree. The first B or W property becomes the node's move; every further B or W
// value is kept in props like any other property.
struct SgfNode {
  std::unique_ptr<SgfPropertyMap> props;  // null until a property is stored
  SgfNodeMove move;

  SgfNode();
  SgfNode(const SgfNode& other);
  SgfNode(SgfNode&& other) noexcept;
  SgfNode& operator=(const SgfNode& other);
  SgfNode& operator=(SgfNode&& other) noexcept;
  ~SgfNode();

  bool hasProperty(const std::string& key) const;
  // IOError when the key is absent or has more or fewer than one value.
  std::string getSingleProperty(const std::string& key) const;
  bool hasPlacements() const;

  // Appends AB, then AW, then AE stones (AE with player 0), for a board of side boardSize.
  void accumPlacements(std::vector<Move>& moves, int boardSize) const;
  // Appends the node's move and any further B and W values, Black's before White's.
  void accumMoves(std::vector<Move>& moves, int boardSize) const;
  // The rules that RU names, over the given ones; komi is never changed.
  Rules getRules(const Rules& defaultRules) const;
};

// Copy of the key's values. Every caller tests hasProperty first: a missing key is a fatal error.
std::vector<std::string> map_get(const SgfPropertyMap& props, const std::string& key);

// One parenthesised game tree: its own sequence of nodes, then its variations.
struct SgfTree {
  std::string fileName;
  std::vector<std::unique_ptr<SgfNode>> nodes;
  std::vector<std::unique_ptr<SgfTree>> children;
  Hash128 hash;  // of the whole text the tree was read from

  SgfTree();
  SgfTree(const SgfTree& other) = delete;
  SgfTree& operator=(const SgfTree& other) = delete;
  ~SgfTree();

  // Caller owns the result. IOError on malformed text, with the byte position and the whole text.
  static SgfTree* fromString(const std::string& str);
  static SgfTree* fromFile(const std::string& file);

  // Files that fail to read or parse are reported on standard output and skipped.
  static std::vector<std::unique_ptr<SgfTree>> loadFiles(const std::vector<std::string>& files);
  // A bad line (any read or parse error) skips its whole file.
  static std::vector<std::unique_ptr<SgfTree>> loadSgfsFiles(const std::vector<std::string>& files);
  // One game a line; blank lines are passed over and every error propagates.
  static std::vector<std::unique_ptr<SgfTree>> loadSgfsFile(const std::string& file);

  int getBoardSize() const;
  float getKomi() const;
  void getPlacements(std::vector<Move>& moves, int boardSize) const;
  // The main line: at each fork, the first of the deepest variations.
  void getMoves(std::vector<Move>& moves, int boardSize) const;
  int depth() const;
  Rules getRules(const Rules& defaultRules) const;

 private:
  const SgfNode& rootNode() const;
};

// An SGF game reduced to what the engine needs: the root node, board size, komi, set-up stones and the
// main line.
struct SgfRecord {
  std::string fileName;
  std::unique_ptr<SgfNode> rootNode;
  std::vector<Move> placements;  // AB, then AW, then AE (player 0)
  std::vector<Move> moves;
  int32_t boardSize;
  int32_t depth;
  float komi;
  Hash128 hash;

  // Takes the root node and file name out of the tree and frees the rest of it.
  explicit SgfRecord(SgfTree&& tree);
  // Leaves the tree intact, copying its root node.
  explicit SgfRecord(const SgfTree& tree);
  SgfRecord(const SgfRecord& other) = delete;
  SgfRecord& operator=(const SgfRecord& other) = delete;
  ~SgfRecord();

  // Caller owns the result.
  static SgfRecord* fromString(const std::string& str);
  static SgfRecord* fromFile(const std::string& file);
  // Files that fail to read or parse are reported on standard output and skipped.
  static std::vector<std::unique_ptr<SgfRecord>> loadFiles(const std::vector<std::string>& files);

  // The position before the first move: the record's size, set-up stones, komi and rules (RU over the
  // default ones). The player to move is the PL property, else the colour of the first move, else White
  // after black-only set-up stones (a handicap), else Black.
  void setupStartPosition(const Rules& defaultRules, Board& board, Player& nextPla, BoardHistory& hist) const;
  // The position after the first turnNumber moves. A move that is not legal on the board is refused with
  // IOError before it is played; board, player and history then hold the position before that move.
  void setupPositionAtTurn(const Rules& defaultRules, Board& board, Player& nextPla, BoardHistory& hist,
                           int turnNumber) const;

 private:
  void build(const SgfTree& tree);
};

#endif  // GAME_SGF_H_
