#include "commands/threadsafequeue.h"

#include <algorithm>

ThreadSafeQueue::ThreadSafeQueue(uint64_t maxSz) : items(), headIdx(0), maxSize(maxSz) {}

ThreadSafeQueue::~ThreadSafeQueue() {}

void ThreadSafeQueue::waitPush(FinishedGameData* item) {
  std::unique_lock<std::mutex> lock(mutex);
  while(countLocked() >= maxSize)
    notFull.wait(lock);
  items.push_back(item);
  if(countLocked() == 1) notEmpty.notify_all();
}

void ThreadSafeQueue::forcePush(FinishedGameData* item) {
  std::lock_guard<std::mutex> lock(mutex);
  items.push_back(item);
  if(countLocked() == 1) notEmpty.notify_all();
}

FinishedGameData* ThreadSafeQueue::waitPop() {
  std::unique_lock<std::mutex> lock(mutex);
  while(countLocked() == 0)
    notEmpty.wait(lock);
  if(countLocked() == maxSize) notFull.notify_all();
  FinishedGameData* item = items[headIdx];
  headIdx++;
  // Popping only advances the head; the rest moves to the front once more than half the vector is
  // spent, so a pop costs constant time on average and the storage is reused.
  const uint64_t n = items.size();
  if(headIdx > n / 2) {
    std::move(items.begin() + static_cast<std::ptrdiff_t>(headIdx), items.end(), items.begin());
    items.resize(n - headIdx);
    headIdx = 0;
  }
  return item;
}

uint64_t ThreadSafeQueue::size() {
  std::lock_guard<std::mutex> lock(mutex);
  return countLocked();
}
