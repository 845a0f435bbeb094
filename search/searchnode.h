#ifndef SEARCH_SEARCHNODE_H_
#define SEARCH_SEARCHNODE_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "core/spinwait.h"
#include "game/board.h"
#include "neuralnet/nnoutput.h"
#include "search/nodestats.h"

class Search;
struct SearchThread;

// One node of the search tree. children, numChildren, childrenCapacity and nnOutput are read and written
// only under the node's stripe of the tree's mutex pool (lockIdx); stats and virtualLosses only under
// statsLock, a spin lock taken for short copies and updates, with no other lock taken inside it.
struct SearchNode {
  uint32_t lockIdx;
  std::atomic<int32_t> statsLock;
  Player nextPla;
  Loc prevMoveLoc;

  std::shared_ptr<NNOutput> nnOutput;

  SearchNode** children;  // owned, in creation order
  uint16_t numChildren;
  uint16_t childrenCapacity;

  NodeStats stats;
  int32_t virtualLosses;

  SearchNode(Search& search, SearchThread& thread, Loc prevMoveLoc);
  ~SearchNode();

  // Take over the other node's output and children, leaving it empty.
  SearchNode(SearchNode&& other) noexcept;
  SearchNode& operator=(SearchNode&& other) noexcept;
  SearchNode(const SearchNode&) = delete;
  SearchNode& operator=(const SearchNode&) = delete;

  void lockStats() {
    // Held for a few copies only, so a short spin almost always wins; past that the holder has likely lost
    // its core (more threads than free cores), and yielding lets it run rather than burning our time slice.
    for(unsigned spins = 0; statsLock.exchange(1, std::memory_order_acquire) != 0;) {
      while(statsLock.load(std::memory_order_relaxed) != 0) {
        if(++spins < 1024)
          SpinWait::cpuRelax();
        else
          std::this_thread::yield();
      }
    }
  }
  void unlockStats() { statsLock.store(0, std::memory_order_release); }

  // One locked copy of the statistics.
  NodeStats copyStats() {
    lockStats();
    NodeStats s = stats;
    unlockStats();
    return s;
  }
  NodeStats copyStats(int32_t& virtualLossesOut) {
    lockStats();
    NodeStats s = stats;
    virtualLossesOut = virtualLosses;
    unlockStats();
    return s;
  }
  void addVirtualLosses(int32_t n) {
    lockStats();
    virtualLosses += n;
    unlockStats();
  }

  // Called with the node's pool mutex held. Grows the array by a quarter when full.
  void ensureCapacityFor(int childIndex);
};

#endif  // SEARCH_SEARCHNODE_H_
