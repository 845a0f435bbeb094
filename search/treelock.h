#ifndef SEARCH_TREELOCK_H_
#define SEARCH_TREELOCK_H_

#include <mutex>

#include "core/errors.h"

// A held stripe of the tree's mutex pool. A thread holds at most one stripe at a time: a parent and its
// child may share a stripe, so taking a second one would deadlock on itself. Taking one while holding
// another is reported as an error instead.
class TreeLock {
 public:
  explicit TreeLock(std::mutex& m) : mutex(m), owns(false) { lock(); }
  ~TreeLock() {
    if(owns) unlock();
  }
  TreeLock(const TreeLock&) = delete;
  TreeLock& operator=(const TreeLock&) = delete;

  void lock() {
    if(heldByThisThread != nullptr)
      throw StringError("Search: a thread tried to take a second tree mutex while holding one");
    mutex.lock();
    heldByThisThread = &mutex;
    owns = true;
  }
  void unlock() {
    heldByThisThread = nullptr;
    owns = false;
    mutex.unlock();
  }

  static bool threadHoldsOne() { return heldByThisThread != nullptr; }

 private:
  std::mutex& mutex;
  bool owns;
  static thread_local std::mutex* heldByThisThread;
};

#endif  // SEARCH_TREELOCK_H_
