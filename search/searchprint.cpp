// Text forms of the tree: the tree itself, principal variations, and the root's policy and ownership.
#include <cmath>
#include <limits>

#include "core/global.h"
#include "search/search.h"
#include "search/treelock.h"

// The starting node has no parent to compare with, so its prior and weight factor are NaN, which
// printSubtree leaves out.
void Search::printTree(std::ostream& out, SearchNode* node, const TreePrintOptions& options) const {
  if(node == nullptr) return;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  MoveAnalysis record;
  analyzeChild(record, node, node->prevMoveLoc, nan, 0.0, 0.0, 0.0, 0.0, 0.0, options.maxPVDepth);
  record.weightFactor = nan;
  std::string prefix;
  printSubtree(out, node, options, prefix, 0, 0, record);
}

// Prints the node's line, then recurses into selected children. One prefix string is shared by the
// recursion, and topVisits is fixed at depth 0 so the proportions refer to the starting node.
void Search::printSubtree(std::ostream& out, SearchNode* node, const TreePrintOptions& options,
                          std::string& prefix, int64_t topVisits, int depth, const MoveAnalysis& r) const {
  if(node == nullptr) return;
  if(depth == 0) topVisits = r.numVisits;

  out << prefix << ": ";
  if(r.numVisits > 0) {
    out << Global::strprintf("T %6.2fc ", r.utility * 100);
    out << Global::strprintf("W %6.2fc ", r.resultUtility * 100);
    out << Global::strprintf("S %6.2fc (%+5.1f) ", r.scoreUtility * 100, r.scoreMean);
  }
  // White to move next means black made the move leading here, so the bound's sign is flipped to
  // white's view.
  if(depth > 0 && !std::isnan(r.lcb))
    out << Global::strprintf("LCB %7.2fc ", (node->nextPla == P_WHITE ? -r.lcb : r.lcb) * 100);
  if(!std::isnan(r.policyPrior)) out << Global::strprintf("P %5.2f%% ", r.policyPrior * 100);
  if(!std::isnan(r.weightFactor)) out << Global::strprintf("WF %5.2f%% ", r.weightFactor * 100);
  if(r.playSelectionValue >= 0 && depth > 0) out << Global::strprintf("PSV %7.0f ", r.playSelectionValue);
  if(options.printSqs) {
    NodeStats s = node->copyStats();
    out << Global::strprintf("SMSQ %5.1f USQ %7.5f W %6.2f WSQ %8.2f ", s.scoreMeanSqSum / s.weightSum,
                             s.utilitySqSum / s.weightSum, s.weightSum, s.weightSqSum);
  }
  out << Global::strprintf("N %7llu  --  ", static_cast<unsigned long long>(r.numVisits));
  printLocs(out, r.pv);
  out << "\n";

  const int b = static_cast<int>(options.branch.size());
  // Nodes on the requested branch are expanded whatever their visits; the limits start at its end.
  // With a branch of 2 moves and maxDepth_ 1, lines go down to depth 3.
  if(depth >= b) {
    if(depth >= b + options.maxDepth_ || r.numVisits < options.minVisitsToExpand ||
       topVisits * options.minVisitsPropToExpand > r.numVisits)
      return;
  }
  if(depth == b) {
    out << "---" << Board::colorName(node->nextPla) << "(" << (node->nextPla == P_WHITE ? "^" : "v") << ")---"
        << "\n";
  }

  std::vector<MoveAnalysis> records;
  collectAnalysis(*node, records, 0, true, options.maxPVDepth);
  const int n = static_cast<int>(records.size());
  int last = n - 1;
  // Only the tail is trimmed, up to the last child with enough visits. With a minimum of 10 and
  // visits 50, 3, 20, 1, the first three remain, including the one with 3. The first child is not
  // tested, so it survives this step.
  if(last > 0) {
    int found = 0;
    for(int i = n - 1; i >= 1; i--) {
      if(records[i].numVisits >= options.minVisitsToShow &&
         records[i].numVisits >= topVisits * options.minVisitsPropToShow) {
        found = i;
        break;
      }
    }
    last = found;
  }
  int shown = std::min(std::min(last + 1, options.maxChildrenToShow_), n);

  for(int i = 0; i < n; i++) {
    const MoveAnalysis& child = records[i];
    // Along the branch just the matching move is followed, even if it ranks beyond the display
    // limit.
    if(depth < b) {
      if(child.move != options.branch[depth]) continue;
    } else if(i >= shown) {
      continue;
    }
    size_t oldLen = prefix.size();
    std::string moveText =
        child.move == Board::PASS_LOC ? std::string("pss") : Board::locToString(child.move, rootBoard);
    prefix += moveText + " ";
    // Pads short moves to four characters so columns line up; the resize after the recursion
    // restores the prefix for the next sibling.
    while(prefix.size() < oldLen + 4)
      prefix += " ";
    printSubtree(out, child.node, options, prefix, topVisits, depth + 1, child);
    prefix.resize(oldLen);
  }
}

// appendPV fills three lists, of which only the moves are printed.
void Search::printPV(std::ostream& out, SearchNode* node, int maxDepth) const {
  std::vector<Loc> pv;
  std::vector<Loc> locs;
  std::vector<double> values;
  appendPV(pv, locs, values, node, maxDepth);
  printLocs(out, pv);
}

void Search::printLocs(std::ostream& out, const std::vector<Loc>& locs) const {
  bool first = true;
  for(Loc loc : locs) {
    if(loc == Board::NULL_LOC) continue;
    // A flag rather than an index decides the separator, because skipped entries would otherwise
    // leave a leading space.
    if(!first) out << " ";
    out << Board::locToString(loc, rootBoard);
    first = false;
  }
}

// Prints nothing without an output or an ownership map. Rows are posLen apart, not the board's
// width: on a 9-wide board with posLen 19, the second row starts at index 19.
void Search::printOwnership(std::ostream& out) const {
  if(rootNode == nullptr) return;
  std::shared_ptr<NNOutput> nnOutput = nodeOutput(*rootNode);
  if(nnOutput == nullptr || nnOutput->whiteOwnerMap == nullptr) return;
  for(int y = 0; y < rootBoard.y_size; y++) {
    for(int x = 0; x < rootBoard.x_size; x++)
      out << Global::strprintf("%6.1f ", nnOutput->whiteOwnerMap[x + y * nnOutput->posLen] * 100);
    out << "\n";
  }
  out << "\n";
}

// Uses the same row spacing as printOwnership. Just the board's points are printed, so the pass
// move's policy does not appear, and a negative entry shows as a negative percentage.
void Search::printPolicy(std::ostream& out) const {
  if(rootNode == nullptr) return;
  std::shared_ptr<NNOutput> nnOutput = nodeOutput(*rootNode);
  if(nnOutput == nullptr) return;
  for(int y = 0; y < rootBoard.y_size; y++) {
    for(int x = 0; x < rootBoard.x_size; x++)
      out << Global::strprintf("%6.1f ", nnOutput->policyProbs[x + y * nnOutput->posLen] * 100);
    out << "\n";
  }
  out << "\n";
}
