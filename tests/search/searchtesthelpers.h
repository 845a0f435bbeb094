/*
 * Shared groundwork for the search tests: it fills the global tables, builds an evaluator with
 * random outputs, turns board text into a position and inspects finished search trees. The tables
 * come first, then an evaluator, then a Position, and the tests hand the evaluator to a search or
 * bot as a raw pointer, so it has to outlive them. The tree helpers return bare node pointers into
 * the search's own tree and take no lock, so use them only while no search is running and before
 * the tree is cleared.
 */
#ifndef TESTS_SEARCH_SEARCHTESTHELPERS_H_
#define TESTS_SEARCH_SEARCHTESTHELPERS_H_

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/logger.h"
#include "game/board.h"
#include "game/boardhistory.h"
#include "neuralnet/nneval.h"
#include "neuralnet/scorevalue.h"
#include "search/search.h"

namespace SearchTestHelpers {

inline void initTables() {
  Board::initHash();
  ScoreValueMath::buildExpectedValueTable();
}

struct EvalOptions {
  explicit EvalOptions(int posLenArg = 19, const std::string& seedArg = "search tests")
      : posLen(posLenArg), seed(seedArg) {}
  int posLen;
  int numServerThreads = 1;
  bool alwaysIncludeOwnerMap = false;
  int cacheSizePowerOfTwo = 16;
  std::string seed;
  // Runs on the server thread before each batch; a throw fails the evaluator like a backend failure.
  std::function<void(int)> batchHook;
};

// An evaluator of random outputs: the mock network of every search test.
inline std::unique_ptr<NNEvaluator> makeRandomEvaluator(Logger& logger,
                                                        const EvalOptions& o = EvalOptions()) {
  std::unique_ptr<NNEvaluator> nnEval =
      std::make_unique<NNEvaluator>("random", "/dev/null", 0, 16, 1024, o.posLen, false, false,
                                    o.cacheSizePowerOfTwo, 12, true, o.alwaysIncludeOwnerMap, 1.0f);
  // The hook goes in before the server threads start, so that their first batch already sees it.
  if(o.batchHook) nnEval->setServerBatchHook(o.batchHook);
  // The vector holds one entry per server thread, so its length has to follow numServerThreads.
  nnEval->spawnServerThreads(o.numServerThreads, false, o.seed, 0, logger,
                             std::vector<int>(o.numServerThreads, 0), false, false);
  return nnEval;
}

struct Position {
  Board board;
  BoardHistory hist;
  Player pla;
};

inline Position parsePosition(int xSize, int ySize, const std::string& text, Player pla,
                              const Rules& rules = Rules::makeTrompTaylor()) {
  Board board = Board::parseBoard(xSize, ySize, text);
  return Position{board, BoardHistory(board, pla, rules, 0), pla};
}

// Nothing here checks legality, so the caller has to name a move that is legal for pos.pla. Board,
// history and player advance together; changing one alone would leave the position inconsistent.
inline void playMove(Position& pos, const std::string& move) {
  pos.hist.applyMove(pos.board, Board::parseLoc(move, pos.board), pos.pla, nullptr);
  pos.pla = getOpp(pos.pla);
}

inline std::string treeText(const Search& search, int depth = 1) {
  std::ostringstream out;
  search.printTree(out, search.rootNode, TreePrintOptions().maxDepth(depth));
  return out.str();
}

// Every node below node, the node included.
inline void collectNodes(SearchNode* node, std::vector<SearchNode*>& out) {
  // A search without a tree has a null root, which simply adds no nodes.
  if(node == nullptr) return;
  out.push_back(node);
  for(int i = 0; i < node->numChildren; i++)
    collectNodes(node->children[i], out);
}

// Gives null when no child was reached by loc, which callers use to find unexplored moves. The
// node itself must not be null.
inline SearchNode* childOf(SearchNode* node, Loc loc) {
  for(int i = 0; i < node->numChildren; i++)
    if(node->children[i]->prevMoveLoc == loc) return node->children[i];
  return nullptr;
}

}  // namespace SearchTestHelpers

#endif  // TESTS_SEARCH_SEARCHTESTHELPERS_H_
