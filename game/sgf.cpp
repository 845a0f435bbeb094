/*
 * Turns SGF text into trees of nodes and replays a game's main line onto a board. SgfParser builds
 * an SgfTree, whose nodes keep their first move in a compact field and everything else in a
 * property map. SgfRecord condenses a tree into size, komi, placements and the moves along its
 * deepest line. setupPositionAtTurn replays those moves once setupStartPosition has placed the
 * stones and chosen the rules, and only there is the legality of moves tested. Bad input is
 * reported by exceptions; the loaders of several files catch StringError per file and carry on.
 */
#include "game/sgf.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iostream>
#include <unordered_map>
#include <utility>

#include "core/global.h"
#include "core/sha2.h"
#include "game/kohashlookup.h"

namespace {

// The largest board side on which "tt" names a pass rather than a point (the convention of FF[3]).
constexpr int MAX_SIZE_WITH_TT_PASS = 19;
constexpr uint8_t TT_COORD = 19;

// A letter pair on a board of side boardSize: "aa" is the top left point.
void parseSgfCoords(const std::string& s, int boardSize, int& x, int& y) {
  if(s.length() != 2) throw IOError("Invalid location: " + s);
  // Going through signed char makes bytes above 127 negative on every platform, so the range test
  // below refuses them.
  x = static_cast<int>(static_cast<signed char>(s[0])) - 'a';
  y = static_cast<int>(static_cast<signed char>(s[1])) - 'a';
  if(x < 0 || x >= boardSize || y < 0 || y >= boardSize) throw IOError("Invalid location: " + s);
}

Loc parseSgfLoc(const std::string& s, int boardSize) {
  int x;
  int y;
  parseSgfCoords(s, boardSize, x, y);
  return Board::locOf(x, y, boardSize);
}

Loc parseSgfLocOrPass(const std::string& s, int boardSize) {
  if(s.length() == 0 || (s == "tt" && boardSize <= MAX_SIZE_WITH_TT_PASS)) return Board::PASS_LOC;
  return parseSgfLoc(s, boardSize);
}

// Recursive descent over the text, with the nesting of trees kept on an explicit stack so that deeply
// nested variations cannot overflow the call stack.
class SgfParser {
 public:
  // Keeps a reference to s, so the text must outlive the parser. Positions are ints, hence the
  // length limit.
  explicit SgfParser(const std::string& s) : str(s), len(0), pos(0) {
    if(s.size() > static_cast<size_t>(INT_MAX)) throw IOError("Sgf text too long");
    len = static_cast<int>(s.size());
    // A UTF-8 byte-order mark, as some editors write, is not part of the game.
    if(len >= 3 && s.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
  }

  // Each open tree stays on the stack until its closing paren is read. For "(;B[aa](;W[bb]))" the
  // root is pushed, its node read, the child pushed and read, then both are popped. The loop ends
  // when the root closes, so text after that paren is not looked at.
  std::unique_ptr<SgfTree> parse() {
    if(pos >= len) throwError("No sgf tree found", pos);
    if(nextChar() != '(') {
      pos--;
      throwError("No sgf tree found", pos);
    }
    std::unique_ptr<SgfTree> root(new SgfTree());
    struct OpenTree {
      SgfTree* tree;
      int entryPos;
    };
    std::vector<OpenTree> open;
    open.push_back({root.get(), pos});
    readNodes(*root);
    while(!open.empty()) {
      // This reference goes stale once open.push_back runs, which is why the branch below finishes
      // with cur before pushing and then continues.
      OpenTree& cur = open.back();
      if(pos < len) {
        if(nextChar() == '(') {
          cur.tree->children.emplace_back(new SgfTree());
          SgfTree* child = cur.tree->children.back().get();
          open.push_back({child, pos});
          readNodes(*child);
          continue;
        }
        pos--;
      }
      // At the end of the text nextChar throws by itself, so an unclosed tree is reported as an
      // unexpected end rather than a missing paren.
      if(nextChar() != ')')
        throw IOError("Expected closing paren for sgf tree (entryPos " + Global::intToString(cur.entryPos) +
                      "): (pos " + Global::intToString(pos) + "):" + str);
      open.pop_back();
    }
    return root;
  }

  [[noreturn]] void throwError(const std::string& msg, int atPos) const {
    throw IOError(msg + " (pos " + Global::intToString(atPos) + "):" + str);
  }

 private:
  const std::string& str;
  int len;
  int pos;

  // Skips whitespace and consumes one character. Callers put that character back with pos--, which
  // works because pos then stands right behind it, whatever whitespace came before.
  char nextChar() {
    while(pos < len && Global::isWhitespace(str[pos]))
      pos++;
    if(pos >= len) throwError("Unexpected end of str", len);
    return str[pos++];
  }

  // For use inside property values, where whitespace belongs to the text.
  char nextRawChar() {
    if(pos >= len) throwError("Unexpected end of str", len);
    return str[pos++];
  }

  // Reads nodes up to the first character that is not a semicolon and leaves it unread, so that
  // parse can decide between a variation and a closing paren. A tree may end up with no nodes at
  // all.
  void readNodes(SgfTree& tree) {
    while(true) {
      if(nextChar() != ';') {
        pos--;
        return;
      }
      std::unique_ptr<SgfNode> node(new SgfNode());
      while(readProperty(*node)) {
      }
      tree.nodes.push_back(std::move(node));
    }
  }

  // Reads one property with all its values, or returns false when no letter follows, which ends
  // the node. Whitespace between the letters of a key is dropped. "AB[aa][bb]" calls storeValue
  // twice with the key AB, so the values gather in one list in text order.
  bool readProperty(SgfNode& node) {
    std::string key;
    while(pos < len) {
      char c = str[pos];
      if(Global::isAlpha(c))
        key += c;
      else if(!Global::isWhitespace(c))
        break;
      pos++;
    }
    if(key.empty()) return false;

    bool anyValue = false;
    while(true) {
      if(nextChar() != '[') {
        // Anything but an opening bracket belongs to the next property or ends the node, so it is
        // left for the caller.
        pos--;
        if(!anyValue) throwError("No property values for property " + key, pos);
        return true;
      }
      std::string value = readValue();
      if(nextChar() != ']') throwError("Expected closing bracket", pos);
      storeValue(node, key, value);
      anyValue = true;
    }
  }

  // Leaves the position on the closing bracket.
  std::string readValue() {
    // A backslash makes the next character literal, so "a\]b" yields "a]b" and only an unescaped
    // bracket ends the value. Tabs become spaces.
    std::string value;
    while(true) {
      char c = nextRawChar();
      if(c == ']') {
        pos--;
        return value;
      }
      if(c == '\\') {
        c = nextRawChar();
        if(c == '\n' || c == '\r') {
          // A soft line break: the escaped break and any that follow it directly vanish.
          while(pos < len && (str[pos] == '\n' || str[pos] == '\r'))
            pos++;
          continue;
        }
      }
      value += (c == '\t' ? ' ' : c);
    }
  }

  void storeValue(SgfNode& node, const std::string& key, const std::string& value) {
    // Only the first move of a node takes the compact field, with pla 0 meaning that it is still
    // free. A further B or W in the same node falls through to the property map, and accumMoves
    // reads both places.
    if((key == "B" || key == "W") && node.move.pla == 0) {
      if(value.empty()) {
        node.move.x = SgfNodeMove::PASS_COORD;
        node.move.y = SgfNodeMove::PASS_COORD;
      } else {
        // Any pair of letters is taken here; the real board size is checked by accumMoves.
        int x;
        int y;
        // With PASS_COORD as the limit, a parsed coordinate stays below it and can't be mistaken
        // for the pass marker. "tt" is stored as 19,19 and its meaning settled later, when the
        // board size is known.
        parseSgfCoords(value, SgfNodeMove::PASS_COORD, x, y);
        node.move.x = static_cast<uint8_t>(x);
        node.move.y = static_cast<uint8_t>(y);
      }
      node.move.pla = (key == "B" ? P_BLACK : P_WHITE);
      return;
    }
    if(node.props == nullptr) node.props.reset(new SgfPropertyMap());
    (*node.props)[key].push_back(value);
  }
};

// Resolves a stored move against the real board size. 19,19 is a pass on a board of side 19 or
// less, but on a side of 25 it is an ordinary point. The pass tests must come before the bounds
// test, which would refuse both pass forms on a small board.
void appendNodeMove(const SgfNodeMove& move, int boardSize, std::vector<Move>& moves) {
  if(move.x == SgfNodeMove::PASS_COORD && move.y == SgfNodeMove::PASS_COORD) {
    moves.push_back(Move(Board::PASS_LOC, move.pla));
    return;
  }
  if(move.x == TT_COORD && move.y == TT_COORD && boardSize <= MAX_SIZE_WITH_TT_PASS) {
    moves.push_back(Move(Board::PASS_LOC, move.pla));
    return;
  }
  if(move.x >= boardSize || move.y >= boardSize)
    throw IOError("Move out of bounds: " + Global::intToString(move.x) + "," + Global::intToString(move.y));
  moves.push_back(Move(Board::locOf(move.x, move.y, boardSize), move.pla));
}

// Strips prefix from the front of s when s begins with it.
bool consumePrefix(std::string& s, const std::string& prefix) {
  if(!Global::isPrefix(s, prefix)) return false;
  s = s.substr(prefix.size());
  return true;
}

const char* const KO_RULE_WORDS[4] = {"simple", "positional", "situational", "spight"};
const int KO_RULE_VALUES[4] = {Rules::SIMPLE, Rules::POSITIONAL, Rules::SITUATIONAL, Rules::SPIGHT};

// Our own compact form, "ko" + ko rule + "score" + scoring rule + "sui" + 0 or 1. Other rule names that
// happen to start with "ko" (Korean) are not it.
bool isCompactRulesText(const std::string& lower) {
  for(const char* word : KO_RULE_WORDS) {
    if(Global::isPrefix(lower, std::string("ko") + word)) return true;
  }
  return false;
}

Rules parseCompactRules(const std::string& lower, const Rules& defaultRules) {
  // Starting from the defaults carries their komi through, since the text read here sets only the
  // other three fields.
  Rules rules = defaultRules;
  std::string s = lower;
  auto fail = [&]() { throw StringError("Could not parse rules in sgf: " + lower); };
  if(!consumePrefix(s, "ko")) fail();
  bool foundKo = false;
  for(int i = 0; i < 4 && !foundKo; i++) {
    // Each match cuts the word off, so s always starts at the next part:
    // "kopositionalscoreareasui1" shrinks to "positionalscoreareasui1", then "scoreareasui1", and
    // so on. Whatever follows the final digit is not read.
    if(consumePrefix(s, KO_RULE_WORDS[i])) {
      rules.koRule = KO_RULE_VALUES[i];
      foundKo = true;
    }
  }
  if(!foundKo) fail();
  if(!consumePrefix(s, "score")) fail();
  if(consumePrefix(s, "area"))
    rules.scoringRule = Rules::AREA;
  else if(consumePrefix(s, "territory"))
    rules.scoringRule = Rules::TERRITORY;
  else
    fail();
  if(!consumePrefix(s, "sui")) fail();
  if(consumePrefix(s, "1"))
    rules.multiStoneSuicideLegal = true;
  else if(consumePrefix(s, "0"))
    rules.multiStoneSuicideLegal = false;
  else
    fail();
  return rules;
}

Player parsePlayerToMove(const std::string& value) {
  std::string s = Global::toLower(Global::trim(value));
  if(s == "b" || s == "black") return P_BLACK;
  if(s == "w" || s == "white") return P_WHITE;
  throw IOError("Could not parse PL in sgf: " + value);
}

// The depth of every tree under root: its own node count plus the greatest depth among its children. A
// post-order walk with an explicit stack, so that deep nesting costs neither recursion nor repeated walks.
void computeAllDepths(const SgfTree& root, std::unordered_map<const SgfTree*, int>& depths) {
  // The flag tells whether the tree's children have been pushed already. On the first visit the
  // tree goes back below its children, so by the second visit all their depths are in the map.
  std::vector<std::pair<const SgfTree*, bool>> stack;
  stack.push_back({&root, false});
  while(!stack.empty()) {
    std::pair<const SgfTree*, bool> top = stack.back();
    stack.pop_back();
    const SgfTree* tree = top.first;
    if(!top.second) {
      stack.push_back({tree, true});
      for(const std::unique_ptr<SgfTree>& child : tree->children)
        stack.push_back({child.get(), false});
      continue;
    }
    int maxChildDepth = 0;
    for(const std::unique_ptr<SgfTree>& child : tree->children)
      maxChildDepth = std::max(maxChildDepth, depths[child.get()]);
    // A tree of 2 nodes whose children have depths 1 and 3 gets depth 5.
    depths[tree] = static_cast<int>(tree->nodes.size()) + maxChildDepth;
  }
}

void printLoadProgress(size_t i, size_t count, size_t every) {
  if(i % every == 0) std::cout << "Loaded " << i << "/" << count << " files" << std::endl;
}

void printSkippedFile(const std::string& file, const StringError& e) {
  std::cout << "Skipping sgf file: " << file << ": " << e.what() << std::endl;
}

// Loads one object per file with T::fromFile, skipping the files that fail to read or parse.
template <typename T>
std::vector<std::unique_ptr<T>> loadEachFile(const std::vector<std::string>& files) {
  // Skipped files leave no gap, so positions in the result need not match positions in files.
  std::vector<std::unique_ptr<T>> loaded;
  for(size_t i = 0; i < files.size(); i++) {
    printLoadProgress(i, files.size(), 10000);
    try {
      loaded.emplace_back(T::fromFile(files[i]));
    } catch(const StringError& e) {
      printSkippedFile(files[i], e);
    }
  }
  return loaded;
}

}  // namespace

// SgfNode --------------------------------------------------------------------------------------------------

SgfNode::SgfNode() : props(), move() {}

// Copies the map itself, so the two nodes never share properties; a node without a map stays
// without one.
SgfNode::SgfNode(const SgfNode& other)
    : props(other.props == nullptr ? nullptr : new SgfPropertyMap(*other.props)), move(other.move) {}

SgfNode::SgfNode(SgfNode&& other) noexcept : props(std::move(other.props)), move(other.move) {}

SgfNode& SgfNode::operator=(const SgfNode& other) {
  if(this == &other) return *this;
  props.reset(other.props == nullptr ? nullptr : new SgfPropertyMap(*other.props));
  move = other.move;
  return *this;
}

SgfNode& SgfNode::operator=(SgfNode&& other) noexcept {
  props = std::move(other.props);
  move = other.move;
  return *this;
}

SgfNode::~SgfNode() {}

// Looks only in the map. A node's first move sits in the move field instead, so this can be false
// for "B" on a node where Black plays.
bool SgfNode::hasProperty(const std::string& key) const {
  return props != nullptr && props->find(key) != props->end();
}

// Demands exactly one value. Repeating a property, as in KM[6.5]KM[7.5], adds to the same list and
// is therefore refused here.
std::string SgfNode::getSingleProperty(const std::string& key) const {
  if(!hasProperty(key)) throw IOError("SGF does not contain property: " + key);
  const std::vector<std::string>& values = props->at(key);
  if(values.size() != 1) throw IOError("SGF property is not a singleton: " + key);
  return values[0];
}

bool SgfNode::hasPlacements() const { return hasProperty("AB") || hasProperty("AW") || hasProperty("AE"); }

// Appends in the fixed order black, white, empty, whatever the order in the text. Each value must
// be a single letter pair within the board, or parseSgfLoc throws.
void SgfNode::accumPlacements(std::vector<Move>& moves, int boardSize) const {
  if(props == nullptr) return;
  const std::pair<const char*, Player> kinds[3] = {{"AB", P_BLACK}, {"AW", P_WHITE}, {"AE", C_EMPTY}};
  for(const auto& kind : kinds) {
    auto it = props->find(kind.first);
    if(it == props->end()) continue;
    for(const std::string& value : it->second)
      moves.push_back(Move(parseSgfLoc(value, boardSize), kind.second));
  }
}

// Black's moves come before White's when one node holds both, and within a colour the compact move
// comes before those from the map.
void SgfNode::accumMoves(std::vector<Move>& moves, int boardSize) const {
  const std::pair<const char*, Player> kinds[2] = {{"B", P_BLACK}, {"W", P_WHITE}};
  for(const auto& kind : kinds) {
    if(move.pla == kind.second) appendNodeMove(move, boardSize, moves);
    if(props == nullptr) continue;
    auto it = props->find(kind.first);
    if(it == props->end()) continue;
    for(const std::string& value : it->second)
      moves.push_back(Move(parseSgfLocOrPass(value, boardSize), kind.second));
  }
}

// A missing or unrecognised rule name quietly gives the defaults, but text that begins like the
// compact form and then breaks off throws. Komi is never changed here.
Rules SgfNode::getRules(const Rules& defaultRules) const {
  if(!hasProperty("RU")) return defaultRules;
  std::string s = Global::toLower(getSingleProperty("RU"));
  Rules rules = defaultRules;
  if(s == "japanese") {
    rules.koRule = Rules::SIMPLE;
    rules.scoringRule = Rules::TERRITORY;
    rules.multiStoneSuicideLegal = false;
  } else if(s == "chinese") {
    rules.koRule = Rules::SIMPLE;
    rules.scoringRule = Rules::AREA;
    rules.multiStoneSuicideLegal = false;
  } else if(s == "aga") {
    rules.koRule = Rules::SITUATIONAL;
    rules.scoringRule = Rules::AREA;
    rules.multiStoneSuicideLegal = false;
  } else if(s == "nz") {
    rules.koRule = Rules::SITUATIONAL;
    rules.scoringRule = Rules::AREA;
    rules.multiStoneSuicideLegal = true;
  } else if(s == "tromp-taylor" || s == "tromp taylor" || s == "tromptaylor") {
    rules.koRule = Rules::POSITIONAL;
    rules.scoringRule = Rules::AREA;
    rules.multiStoneSuicideLegal = true;
  } else if(isCompactRulesText(s)) {
    rules = parseCompactRules(s, defaultRules);
  }
  return rules;
}

std::vector<std::string> map_get(const SgfPropertyMap& props, const std::string& key) {
  auto it = props.find(key);
  if(it == props.end()) Global::fatalError("map_get: key \"" + key + "\" not found");
  return it->second;
}

// SgfTree --------------------------------------------------------------------------------------------------

SgfTree::SgfTree() : fileName(), nodes(), children(), hash() {}

SgfTree::~SgfTree() {
  // Free the variations iteratively: a deeply nested tree must not recurse once per level.
  std::vector<std::unique_ptr<SgfTree>> pending = std::move(children);
  while(!pending.empty()) {
    std::unique_ptr<SgfTree> tree = std::move(pending.back());
    pending.pop_back();
    // Taking the grandchildren out first leaves this tree childless when it is destroyed at the
    // end of the loop body, so its own destructor has nothing left to walk.
    for(std::unique_ptr<SgfTree>& child : tree->children)
      pending.push_back(std::move(child));
    tree->children.clear();
  }
}

// The caller owns the result. The hash is taken from the raw text, not from the moves, so the same
// game with different spacing gets a different hash.
SgfTree* SgfTree::fromString(const std::string& str) {
  SgfParser parser(str);
  std::unique_ptr<SgfTree> tree = parser.parse();
  uint64_t words[4];
  SHA2::hash256Words64(str.c_str(), words);
  tree->hash = Hash128(words[0], words[1]);
  if(tree->nodes.empty()) parser.throwError("Empty sgf", 0);
  return tree.release();
}

SgfTree* SgfTree::fromFile(const std::string& file) {
  std::string str = Global::readFile(file);
  SgfTree* tree = fromString(str);
  tree->fileName = file;
  return tree;
}

std::vector<std::unique_ptr<SgfTree>> SgfTree::loadFiles(const std::vector<std::string>& files) {
  return loadEachFile<SgfTree>(files);
}

// Expects one whole game per line and skips blank lines. A line that fails to parse throws, and
// the trees read before it are freed with the vector.
std::vector<std::unique_ptr<SgfTree>> SgfTree::loadSgfsFile(const std::string& file) {
  std::vector<std::unique_ptr<SgfTree>> trees;
  std::vector<std::string> lines = Global::readFileLines(file, '\n');
  for(const std::string& rawLine : lines) {
    std::string line = Global::trim(rawLine);
    if(line.empty()) continue;
    trees.emplace_back(fromString(line));
    trees.back()->fileName = file;
  }
  return trees;
}

std::vector<std::unique_ptr<SgfTree>> SgfTree::loadSgfsFiles(const std::vector<std::string>& files) {
  std::vector<std::unique_ptr<SgfTree>> trees;
  for(size_t i = 0; i < files.size(); i++) {
    printLoadProgress(i, files.size(), 500);
    try {
      // Collected separately before being appended, so a file with one bad line adds none of its
      // games.
      std::vector<std::unique_ptr<SgfTree>> fileTrees = loadSgfsFile(files[i]);
      for(std::unique_ptr<SgfTree>& tree : fileTrees)
        trees.push_back(std::move(tree));
    } catch(const StringError& e) {
      printSkippedFile(files[i], e);
    }
  }
  return trees;
}

const SgfNode& SgfTree::rootNode() const {
  if(nodes.empty()) throw StringError("Empty sgf");
  return *nodes[0];
}

// A missing SZ means 19. The value must be a single integer, so a rectangular size such as 19:13
// is an error.
int SgfTree::getBoardSize() const {
  const SgfNode& root = rootNode();
  if(!root.hasProperty("SZ")) return 19;
  int boardSize;
  if(!Global::tryStringToInt(root.getSingleProperty("SZ"), boardSize))
    throw IOError("Could not parse board size in sgf");
  if(boardSize <= 0) throw IOError("Board size in sgf is <= 0");
  if(boardSize > Board::MAX_LEN)
    throw IOError(Global::strprintf(
        "Board size in sgf %d is > Board::MAX_LEN = %d, if larger sizes are desired, consider increasing and "
        "recompiling",
        boardSize, Board::MAX_LEN));
  return boardSize;
}

// Unlike the board size, komi has no default: a root without KM throws in getSingleProperty.
float SgfTree::getKomi() const {
  const SgfNode& root = rootNode();
  float komi;
  if(!Global::tryStringToFloat(root.getSingleProperty("KM"), komi))
    throw IOError("Could not parse komi in sgf");
  if(!std::isfinite(komi)) throw IOError("Komi in sgf is not finite");
  if(!Rules::isIntOrHalfIntKomi(komi)) throw IOError("Komi in sgf is not integer or half-integer");
  return komi;
}

void SgfTree::getPlacements(std::vector<Move>& moves, int boardSize) const {
  moves.clear();
  rootNode().accumPlacements(moves, boardSize);
}

// Follows the deepest child at every branching. In "(;B[aa](;W[bb])(;W[cc];B[dd]))" the children
// have depths 1 and 2, so the second is taken and the moves are aa, cc, dd. Depths are computed
// once up front, so the walk down doesn't measure the subtrees again.
void SgfTree::getMoves(std::vector<Move>& moves, int boardSize) const {
  moves.clear();
  const SgfNode* root = &rootNode();
  std::unordered_map<const SgfTree*, int> depths;
  computeAllDepths(*this, depths);
  const SgfTree* tree = this;
  while(true) {
    // Reached when the chosen variation has no nodes of its own but deeper ones below it.
    if(tree->nodes.empty()) throw StringError("Empty sgf");
    for(const std::unique_ptr<SgfNode>& node : tree->nodes) {
      // Placements are kept in one list that is applied before the first move, so stones set up in
      // mid-game have no place in it.
      if(node.get() != root && node->hasPlacements()) throw IOError("Found stone placements after the root");
      node->accumMoves(moves, boardSize);
    }
    const SgfTree* next = nullptr;
    int bestDepth = 0;
    for(const std::unique_ptr<SgfTree>& child : tree->children) {
      int d = depths[child.get()];
      // The strict comparison lets the first of equally deep children win, and a child of depth 0
      // is never followed.
      if(d > bestDepth) {
        bestDepth = d;
        next = child.get();
      }
    }
    if(next == nullptr) return;
    tree = next;
  }
}

int SgfTree::depth() const {
  std::unordered_map<const SgfTree*, int> depths;
  computeAllDepths(*this, depths);
  return depths[this];
}

Rules SgfTree::getRules(const Rules& defaultRules) const { return rootNode().getRules(defaultRules); }

// SgfRecord ------------------------------------------------------------------------------------------------

void SgfRecord::build(const SgfTree& tree) {
  // Comes first because the placements and moves below are checked and located by this size.
  boardSize = tree.getBoardSize();
  depth = tree.depth();
  komi = tree.getKomi();
  hash = tree.hash;
  tree.getPlacements(placements, boardSize);
  tree.getMoves(moves, boardSize);
}

SgfRecord::SgfRecord(SgfTree&& tree)
    : fileName(), rootNode(), placements(), moves(), boardSize(0), depth(0), komi(0.0f), hash() {
  // Has to run before the root node is moved out, as it reads size, komi and placements from that
  // node.
  build(tree);
  if(tree.nodes.empty()) throw StringError("Empty sgf");
  fileName = std::move(tree.fileName);
  rootNode = std::move(tree.nodes[0]);
  // nodes[0] is now a null pointer. Clearing the list makes the tree count as empty, so a later
  // rootNode() throws instead of dereferencing null.
  tree.nodes.clear();
  tree.children.clear();
}

SgfRecord::SgfRecord(const SgfTree& tree)
    : fileName(), rootNode(), placements(), moves(), boardSize(0), depth(0), komi(0.0f), hash() {
  build(tree);
  if(tree.nodes.empty()) throw StringError("Empty sgf");
  fileName = tree.fileName;
  // The tree stays untouched, so the record needs its own deep copy of the root.
  rootNode.reset(new SgfNode(*tree.nodes[0]));
}

SgfRecord::~SgfRecord() {}

SgfRecord* SgfRecord::fromString(const std::string& str) {
  std::unique_ptr<SgfTree> tree(SgfTree::fromString(str));
  return new SgfRecord(std::move(*tree));
}

SgfRecord* SgfRecord::fromFile(const std::string& file) {
  std::unique_ptr<SgfTree> tree(SgfTree::fromFile(file));
  SgfRecord* record = new SgfRecord(std::move(*tree));
  record->fileName = file;
  return record;
}

std::vector<std::unique_ptr<SgfRecord>> SgfRecord::loadFiles(const std::vector<std::string>& files) {
  return loadEachFile<SgfRecord>(files);
}

// Overwrites board, nextPla and hist with the position before the first move. The rules come from
// the root's RU over defaultRules, but komi is always the record's own, which getRules passes
// through.
void SgfRecord::setupStartPosition(const Rules& defaultRules, Board& board, Player& nextPla,
                                   BoardHistory& hist) const {
  Rules rules = defaultRules;
  rules.komi = komi;
  rules = rootNode->getRules(rules);

  board = Board(boardSize, boardSize);
  bool anyBlack = false;
  bool anyWhite = false;
  for(const Move& placement : placements) {
    if(!board.setStone(placement.loc, placement.pla))
      throw IOError("Invalid set-up stone in sgf: " + Board::locToString(placement.loc, board));
    anyBlack = anyBlack || placement.pla == P_BLACK;
    anyWhite = anyWhite || placement.pla == P_WHITE;
  }

  // An explicit PL wins, then the colour of the first recorded move. With neither, a set-up of
  // black stones only is taken as a handicap game, so White starts; otherwise Black does.
  if(rootNode->hasProperty("PL"))
    nextPla = parsePlayerToMove(rootNode->getSingleProperty("PL"));
  else if(!moves.empty() && (moves[0].pla == P_BLACK || moves[0].pla == P_WHITE))
    nextPla = moves[0].pla;
  else if(anyBlack && !anyWhite)
    nextPla = P_WHITE;
  else
    nextPla = P_BLACK;

  hist = BoardHistory(board, nextPla, rules, 0);
}

// Gives the position after the first turnNumber moves: 0 is the start position and moves.size()
// the end of the record. If a move is illegal it throws, leaving the outputs at the position just
// before that move.
void SgfRecord::setupPositionAtTurn(const Rules& defaultRules, Board& board, Player& nextPla,
                                    BoardHistory& hist, int turnNumber) const {
  setupStartPosition(defaultRules, board, nextPla, hist);
  int numMoves = static_cast<int>(moves.size());
  if(turnNumber < 0 || turnNumber > numMoves)
    throw StringError(Global::strprintf(
        "Attempting to set up position from SGF for invalid turn number %d, valid values are %d to %d",
        turnNumber, 0, numMoves));

  // Long records of ko fights under superko would otherwise rescan the whole game for every point and move.
  KoHashLookup koHashLookup;
  for(int i = 0; i < turnNumber; i++) {
    Loc loc = moves[i].loc;
    Player pla = moves[i].pla;
    // In an encore a ko-prohibited player's move at the ko is a pass for ko, which the history takes as it
    // is.
    bool passForKo = hist.encorePhase > 0 && (pla == P_BLACK || pla == P_WHITE) && board.isOnBoard(loc) &&
                     board.colors[loc] == C_EMPTY && hist.isKoProhibited(pla, loc);
    if(!passForKo && !board.isLegal(loc, pla, hist.rules.multiStoneSuicideLegal)) {
      // The reasons are tried in order and the last is reached by elimination. The on-board test
      // has to precede the lookup in board.colors.
      std::string why;
      if(pla != P_BLACK && pla != P_WHITE)
        why = "has no player";
      else if(!board.isOnBoard(loc))
        why = "is not on the board";
      else if(board.colors[loc] != C_EMPTY)
        why = "is on an occupied point";
      else if(board.isKoBanned(loc))
        why = "retakes a ko";
      else
        why = "is suicide";
      throw IOError("Illegal move in sgf: move " + Global::intToString(i + 1) + " " + Board::colorName(pla) +
                    " " + Board::locToString(loc, board) + " " + why);
    }
    // Must come before applyMove, so that the index covers every ko hash recorded up to the
    // current position. Usually this adds only the newest entries; if the history's id or start
    // index has changed, extend rebuilds.
    koHashLookup.extend(hist);
    hist.applyMove(board, loc, pla, &koHashLookup);
    // Derived from the player who actually moved, so records where one side plays twice in a row
    // still end with the right opponent to move.
    nextPla = getOpp(pla);
  }
}
