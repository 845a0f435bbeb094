/*
 * Walks a search tree down from its root and stores chosen nodes in the game record as side
 * positions with their own policy and value targets. A node qualifies when the side to move there
 * has played only most-visited moves since the root, whatever the other side chose. Each step
 * plays its move on fresh copies of the board and history, so sibling branches do not disturb each
 * other.
 */
#include "play/treepositions.h"

#include <mutex>

#include "play/trainingtargets.h"
#include "search/search.h"

namespace {

constexpr int MAX_TREE_DEPTH = 5;

struct ChildView {
  SearchNode* node;
  Loc move;
  int64_t visits;
};

// Takes a snapshot under the node's lock, which is released on return, so the recursion does not
// hold locks of nodes above it.
std::vector<ChildView> childrenOf(const Search* bot, SearchNode* node) {
  std::vector<ChildView> children;
  std::lock_guard<std::mutex> lock(bot->mutexPool->getMutex(node->lockIdx));
  for(int i = 0; i < node->numChildren; i++) {
    SearchNode* child = node->children[i];
    children.push_back(ChildView{child, child->prevMoveLoc, child->copyStats().visits});
  }
  return children;
}

struct TreeRecorder {
  FinishedGameData* gameData;
  const Search* bot;
  int minVisits;
  float weight;
  int numNeuralNetsBehind;
  std::vector<Loc>& locsBuf;
  std::vector<double>& valuesBuf;

  // recordThis says that the side to move has played only most-visited moves so far, expandAll
  // that the other side has; the two trade places at each move. Below a root child that is not the
  // most visited, only its top reply is followed. That reply is not recorded, but its children can
  // be.
  void rec(SearchNode* node, const Board& board, const BoardHistory& hist, Player pla, int depth,
           bool recordThis, bool expandAll, Loc excludeLoc0, Loc excludeLoc1) {
    std::vector<ChildView> children = childrenOf(bot, node);
    if(children.empty()) return;

    if(recordThis && node != bot->rootNode) {
      SidePosition* sp = new SidePosition(board, hist, pla, numNeuralNetsBehind);
      Play::collectPolicyTarget(sp->policyTarget, bot, node, locsBuf, valuesBuf);
      Play::collectValueTargets(sp->whiteValueTargets, bot, node, nullptr);
      sp->targetWeight = weight;
      // These are the visits of the whole search, not of this node.
      sp->unreducedNumVisits = bot->numRootVisits();
      gameData->sidePositions.push_back(sp);
    }
    if(depth >= MAX_TREE_DEPTH) return;

    // The first of equal counts wins. The choice comes before the exclusions, so an excluded best
    // child is not replaced by the runner-up.
    size_t best = 0;
    for(size_t i = 1; i < children.size(); i++)
      if(children[i].visits > children[best].visits) best = i;

    for(size_t i = 0; i < children.size(); i++) {
      const bool isBest = recordThis && i == best;
      if(!(expandAll || isBest)) continue;
      const ChildView& child = children[i];
      if(child.move == excludeLoc0 || child.move == excludeLoc1) continue;
      if(child.visits < minVisits) continue;
      Board childBoard(board);
      BoardHistory childHist(hist);
      childHist.applyMove(childBoard, child.move, pla, nullptr);
      rec(child.node, childBoard, childHist, getOpp(pla), depth + 1, expandAll, isBest, Board::NULL_LOC,
          Board::NULL_LOC);
    }
  }
};

}  // namespace

void Play::recordTreePositions(FinishedGameData* gameData, const Board& board, const BoardHistory& hist,
                               Player pla, const Search* bot, int minVisits, float recordTreeTargetWeight,
                               int numNeuralNetsBehind, std::vector<Loc>& locsBuf,
                               std::vector<double>& playSelectionValuesBuf, Loc excludeLoc0,
                               Loc excludeLoc1) {
  if(bot->rootNode == nullptr) return;
  TreeRecorder recorder{
      gameData, bot, minVisits, recordTreeTargetWeight, numNeuralNetsBehind, locsBuf, playSelectionValuesBuf};
  recorder.rec(bot->rootNode, board, hist, pla, 0, true, true, excludeLoc0, excludeLoc1);
}
