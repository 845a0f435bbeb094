#ifndef SEARCH_MOVEANALYSIS_H_
#define SEARCH_MOVEANALYSIS_H_

#include <cstdint>
#include <vector>

#include "game/board.h"

struct SearchNode;

// What the search thinks of one move at a node. Values are White's point of view unless named otherwise.
struct MoveAnalysis {
  Loc move;
  int64_t numVisits;
  double playSelectionValue;
  double lcb;     // for the player to move at the node
  double radius;  // half-width of that bound
  double utility;
  double resultUtility;
  double scoreUtility;
  double winLossValue;
  double policyPrior;
  double scoreMean;
  double scoreStdev;
  double ess;
  double weightFactor;
  int32_t order;
  std::vector<Loc> pv;  // the move, then its principal variation
  SearchNode* node;     // the child, or null; valid while the tree is unchanged

  MoveAnalysis()
      : move(Board::NULL_LOC),
        numVisits(0),
        playSelectionValue(0.0),
        lcb(0.0),
        radius(0.0),
        utility(0.0),
        resultUtility(0.0),
        scoreUtility(0.0),
        winLossValue(0.0),
        policyPrior(0.0),
        scoreMean(0.0),
        scoreStdev(0.0),
        ess(0.0),
        weightFactor(0.0),
        order(0),
        pv(),
        node(nullptr) {}

  // Larger play selection value first, then more visits, then larger policy.
  static bool sortsBefore(const MoveAnalysis& a, const MoveAnalysis& b) {
    if(a.playSelectionValue != b.playSelectionValue) return a.playSelectionValue > b.playSelectionValue;
    if(a.numVisits != b.numVisits) return a.numVisits > b.numVisits;
    return a.policyPrior > b.policyPrior;
  }
};

#endif  // SEARCH_MOVEANALYSIS_H_
