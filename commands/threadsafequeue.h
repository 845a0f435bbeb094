#ifndef COMMANDS_THREADSAFEQUEUE_H_
#define COMMANDS_THREADSAFEQUEUE_H_

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

struct FinishedGameData;

// A bounded queue of finished games from any number of producers to one consumer. A null item ends the
// stream. The queue owns nothing it carries: the popper deletes what it pops, and the queue must be empty
// when it is destroyed.
class ThreadSafeQueue {
 public:
  explicit ThreadSafeQueue(uint64_t maxSize);
  ~ThreadSafeQueue();
  ThreadSafeQueue(const ThreadSafeQueue&) = delete;
  ThreadSafeQueue& operator=(const ThreadSafeQueue&) = delete;

  // Waits while maxSize items are queued.
  void waitPush(FinishedGameData* item);
  // Never waits; the end item goes in this way so that it cannot be held up by a full queue.
  void forcePush(FinishedGameData* item);
  // Waits for an item; returns the oldest.
  FinishedGameData* waitPop();
  uint64_t size();

 private:
  // Items before headIdx are already popped and wait to be compacted away.
  std::vector<FinishedGameData*> items;
  uint64_t headIdx;
  uint64_t maxSize;
  std::mutex mutex;
  std::condition_variable notEmpty;
  std::condition_variable notFull;

  uint64_t countLocked() const { return items.size() - headIdx; }
};

#endif  // COMMANDS_THREADSAFEQUEUE_H_
