#include "search/treelock.h"

#include <atomic>

#include "core/errors.h"
#include "core/spinwait.h"

namespace {
thread_local std::mutex* heldByThisThread = nullptr;
// Tree mutexes are held for one node's selection or statistics copy, a few microseconds; sleeping on a
// taken one and being woken costs far more than that.
std::atomic<int64_t> spinNanos(5000);
}  // namespace

void TreeLock::lock() {
  if(heldByThisThread != nullptr)
    throw StringError("Search: a thread tried to take a second tree mutex while holding one");
  if(!SpinWait::spinUntil([this]() { return mutex.try_lock(); }, getSpinBeforeBlocking())) mutex.lock();
  heldByThisThread = &mutex;
  owns = true;
}

void TreeLock::unlock() {
  heldByThisThread = nullptr;
  owns = false;
  mutex.unlock();
}

bool TreeLock::threadHoldsOne() { return heldByThisThread != nullptr; }

void TreeLock::setSpinBeforeBlocking(std::chrono::nanoseconds budget) {
  spinNanos.store(budget.count(), std::memory_order_relaxed);
}

std::chrono::nanoseconds TreeLock::getSpinBeforeBlocking() {
  return std::chrono::nanoseconds(spinNanos.load(std::memory_order_relaxed));
}
