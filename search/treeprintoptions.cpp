/*
 * Holds the default print limits and the methods that change them. Each of these copies the
 * object, alters one field and returns the copy, so calls can be chained and the original stays as
 * it was.
 */
#include "search/treeprintoptions.h"

TreePrintOptions::TreePrintOptions()
    : maxDepth_(1),
      maxChildrenToShow_(100000),
      minVisitsToShow(1),
      minVisitsToExpand(1),
      minVisitsPropToShow(0.0),
      minVisitsPropToExpand(0.0),
      maxPVDepth(7),
      printSqs(false),
      branch() {}

TreePrintOptions TreePrintOptions::maxDepth(int32_t depth) const {
  TreePrintOptions other(*this);
  other.maxDepth_ = depth;
  return other;
}

TreePrintOptions TreePrintOptions::maxChildrenToShow(int32_t n) const {
  TreePrintOptions other(*this);
  other.maxChildrenToShow_ = n;
  return other;
}

// Replaces an earlier branch instead of extending it.
TreePrintOptions TreePrintOptions::withBranch(const Board& board, const std::string& moves) const {
  TreePrintOptions other(*this);
  other.branch = Board::parseLocList(moves, board);
  return other;
}

TreePrintOptions TreePrintOptions::printSquaredStats(bool b) const {
  TreePrintOptions other(*this);
  other.printSqs = b;
  return other;
}
