#include "search/treelock.h"

#include "core/errors.h"

namespace {
thread_local std::mutex* heldByThisThread = nullptr;
}  // namespace

void TreeLock::lock() {
  if(heldByThisThread != nullptr)
    throw StringError("Search: a thread tried to take a second tree mutex while holding one");
  mutex.lock();
  heldByThisThread = &mutex;
  owns = true;
}

void TreeLock::unlock() {
  heldByThisThread = nullptr;
  owns = false;
  mutex.unlock();
}

bool TreeLock::threadHoldsOne() { return heldByThisThread != nullptr; }
