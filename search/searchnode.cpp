/*
 * Builds, moves and frees tree nodes and grows their child arrays. A node owns its children, so
 * deleting one frees the whole subtree by recursion. Both moves steal the array and empty the
 * source, and a statsLock starts unlocked rather than being copied.
 */
#include "search/searchnode.h"

#include "core/errors.h"
#include "search/search.h"
#include "search/searchthread.h"

SearchNode::SearchNode(Search& search, SearchThread& thread, Loc prevLoc)
    : lockIdx(thread.rand.nextUInt(search.mutexPool->getNumMutexes())),
      statsLock(0),
      nextPla(thread.pla),
      prevMoveLoc(prevLoc),
      nnOutput(),
      children(nullptr),
      numChildren(0),
      childrenCapacity(0),
      stats(),
      virtualLosses(0) {}

SearchNode::~SearchNode() {
  for(int i = 0; i < numChildren; i++)
    delete children[i];
  delete[] children;
}

SearchNode::SearchNode(SearchNode&& other) noexcept
    : lockIdx(other.lockIdx),
      statsLock(0),
      nextPla(other.nextPla),
      prevMoveLoc(other.prevMoveLoc),
      nnOutput(std::move(other.nnOutput)),
      children(other.children),
      numChildren(other.numChildren),
      childrenCapacity(other.childrenCapacity),
      stats(other.stats),
      virtualLosses(other.virtualLosses) {
  // Without this the source's destructor would delete the children that now belong here.
  other.children = nullptr;
  other.numChildren = 0;
  other.childrenCapacity = 0;
}

SearchNode& SearchNode::operator=(SearchNode&& other) noexcept {
  // A self-move would otherwise delete the children it is about to keep.
  if(this == &other) return *this;
  for(int i = 0; i < numChildren; i++)
    delete children[i];
  delete[] children;
  lockIdx = other.lockIdx;
  statsLock.store(0);
  nextPla = other.nextPla;
  prevMoveLoc = other.prevMoveLoc;
  nnOutput = std::move(other.nnOutput);
  children = other.children;
  numChildren = other.numChildren;
  childrenCapacity = other.childrenCapacity;
  stats = other.stats;
  virtualLosses = other.virtualLosses;
  other.children = nullptr;
  other.numChildren = 0;
  other.childrenCapacity = 0;
  return *this;
}

void SearchNode::ensureCapacityFor(int childIndex) {
  if(childIndex < childrenCapacity) return;
  // One call grows by one step, so childIndex may be at most the current capacity. The extra 1
  // lets growth start from zero: 0, 1, 2, 3, 4, 6, 8, 11.
  int newCapacity = childrenCapacity + childrenCapacity / 4 + 1;
  // The counts are 16-bit, so a larger capacity would wrap in the cast below.
  if(newCapacity > 65535) throw StringError("SearchNode: too many children");
  SearchNode** newChildren = new SearchNode*[newCapacity];
  for(int i = 0; i < numChildren; i++)
    newChildren[i] = children[i];
  for(int i = numChildren; i < newCapacity; i++)
    newChildren[i] = nullptr;
  delete[] children;
  children = newChildren;
  childrenCapacity = static_cast<uint16_t>(newCapacity);
}
