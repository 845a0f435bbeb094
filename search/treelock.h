#ifndef SEARCH_TREELOCK_H_
#define SEARCH_TREELOCK_H_

#include <chrono>
#include <mutex>

// A held stripe of the tree's mutex pool. A thread holds at most one stripe at a time: a parent and its
// child may share a stripe, so taking a second one would deadlock on itself. Taking one while holding
// another is reported as a StringError instead.
class TreeLock {
 public:
  explicit TreeLock(std::mutex& m) : mutex(m), owns(false) { lock(); }
  ~TreeLock() {
    if(owns) unlock();
  }
  TreeLock(const TreeLock&) = delete;
  TreeLock& operator=(const TreeLock&) = delete;

  void lock();
  void unlock();

  static bool threadHoldsOne();

  // Benchmark seam: how long lock() spins on a taken mutex before it blocks; 0 blocks at once.
  static void setSpinBeforeBlocking(std::chrono::nanoseconds budget);
  static std::chrono::nanoseconds getSpinBeforeBlocking();

 private:
  std::mutex& mutex;
  bool owns;
};

#endif  // SEARCH_TREELOCK_H_
