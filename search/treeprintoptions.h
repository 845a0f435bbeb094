#ifndef SEARCH_TREEPRINTOPTIONS_H_
#define SEARCH_TREEPRINTOPTIONS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "game/board.h"

// How much of a search tree Search::printTree prints.
struct TreePrintOptions {
  int32_t maxDepth_;
  int32_t maxChildrenToShow_;
  int64_t minVisitsToShow;
  int64_t minVisitsToExpand;
  double minVisitsPropToShow;
  double minVisitsPropToExpand;
  int32_t maxPVDepth;
  bool printSqs;
  std::vector<Loc> branch;  // followed from the top before the depth limit starts

  TreePrintOptions();
  TreePrintOptions(const TreePrintOptions& other) = default;
  TreePrintOptions& operator=(const TreePrintOptions& other) = default;

  // Modified copies.
  TreePrintOptions maxDepth(int32_t depth) const;
  TreePrintOptions maxChildrenToShow(int32_t n) const;
  TreePrintOptions withBranch(const Board& board, const std::string& moves) const;
  TreePrintOptions printSquaredStats(bool b) const;
};

#endif  // SEARCH_TREEPRINTOPTIONS_H_
