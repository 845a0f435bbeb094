/*
 * Pins down the order, size and blocking rules of ThreadSafeQueue. Single-threaded tests keep
 * below the capacity so that waitPush cannot block them; the others start a producer or consumer
 * thread, give it a moment to block, and then release it from the test thread. Results gathered by
 * a thread are read after join, or through an atomic while it still runs.
 */
#include "commands/threadsafequeue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "play/finishedgamedata.h"

namespace {

// Distinct pointers that are never dereferenced by the queue.
struct Items {
  // Owned here, not by the queue: each test declares its Items before the queue, so the pointers
  // outlive it.
  std::vector<FinishedGameData*> games;
  explicit Items(int n) {
    for(int i = 0; i < n; i++)
      games.push_back(new FinishedGameData());
  }
  ~Items() {
    for(FinishedGameData* g : games)
      delete g;
  }
  FinishedGameData* operator[](int i) const { return games[i]; }
};

void sleepBriefly() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

TEST(ThreadSafeQueueTest, ItemsComeOutInPushOrderAcrossCompactions) {
  Items items(40);
  ThreadSafeQueue queue(1000);
  // Pushes and pops interleaved in uneven runs, so that compaction meets every fill level.
  int pushed = 0;
  int popped = 0;
  // Round 1 pushes 2 and pops 2, round 2 pushes 3 and pops 3, round 3 pushes 4 and pops 1, which
  // leaves 3 queued. The capacity of 1000 is far above the 40 items, so no push waits.
  for(int round = 1; pushed < 40; round++) {
    for(int i = 0; i < round % 5 + 1 && pushed < 40; i++)
      queue.waitPush(items[pushed++]);
    for(int i = 0; i < round % 3 + 1 && popped < pushed; i++)
      ASSERT_EQ(queue.waitPop(), items[popped++]) << "at pop " << popped;
    ASSERT_EQ(queue.size(), static_cast<uint64_t>(pushed - popped));
  }
  while(popped < pushed)
    ASSERT_EQ(queue.waitPop(), items[popped++]);
  EXPECT_EQ(queue.size(), 0u);
}

TEST(ThreadSafeQueueTest, SizeCountsQueuedItemsOnly) {
  Items items(3);
  ThreadSafeQueue queue(10);
  for(int i = 0; i < 3; i++)
    queue.waitPush(items[i]);
  queue.waitPop();
  EXPECT_EQ(queue.size(), 2u);
  queue.waitPop();
  queue.waitPop();
  EXPECT_EQ(queue.size(), 0u);
}

TEST(ThreadSafeQueueTest, PopWaitsForAnItemAndTheEndItem) {
  Items items(1);
  ThreadSafeQueue queue(4);
  std::atomic<int> numPopped(0);
  std::vector<FinishedGameData*> got;
  // The null item is recorded before the loop ends, so got holds both the game and the end mark.
  // The vector needs no lock because the test reads it only after join.
  std::thread consumer([&] {
    while(true) {
      FinishedGameData* g = queue.waitPop();
      got.push_back(g);
      numPopped++;
      if(g == nullptr) break;
    }
  });
  sleepBriefly();
  EXPECT_EQ(numPopped.load(), 0);
  queue.waitPush(items[0]);
  queue.forcePush(nullptr);
  consumer.join();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], items[0]);
  EXPECT_EQ(got[1], nullptr);
}

TEST(ThreadSafeQueueTest, BoundedPushWaitsUntilAPopMakesRoom) {
  Items items(2);
  ThreadSafeQueue queue(1);
  queue.waitPush(items[0]);
  std::atomic<bool> secondPushed(false);
  std::thread producer([&] {
    queue.waitPush(items[1]);
    secondPushed = true;
  });
  sleepBriefly();
  EXPECT_FALSE(secondPushed.load());
  EXPECT_EQ(queue.waitPop(), items[0]);
  producer.join();
  EXPECT_TRUE(secondPushed.load());
  EXPECT_EQ(queue.waitPop(), items[1]);
}

TEST(ThreadSafeQueueTest, ForcePushOntoAFullQueueReturnsAtOnceAndWaitersWakeOnlyWhenRoomIsBack) {
  Items items(3);
  ThreadSafeQueue queue(2);
  queue.waitPush(items[0]);
  queue.waitPush(items[1]);
  std::atomic<bool> blockedPushed(false);
  std::thread producer([&] {
    queue.waitPush(items[2]);
    blockedPushed = true;
  });
  sleepBriefly();
  queue.forcePush(nullptr);  // count 3 of 2
  EXPECT_EQ(queue.size(), 3u);
  EXPECT_EQ(queue.waitPop(), items[0]);  // count back to 2: still full
  sleepBriefly();
  EXPECT_FALSE(blockedPushed.load());
  EXPECT_EQ(queue.waitPop(), items[1]);  // popped from exactly full: the pusher wakes
  producer.join();
  EXPECT_TRUE(blockedPushed.load());
  // The null was forced in while the producer was still blocked, so it comes out ahead of
  // items[2].
  EXPECT_EQ(queue.waitPop(), nullptr);
  EXPECT_EQ(queue.waitPop(), items[2]);
}

TEST(ThreadSafeQueueTest, ManyProducersOneConsumerLoseNothing) {
  const int numProducers = 4;
  const int perProducer = 200;
  Items items(numProducers * perProducer);
  // Room for 3 items with 4 producers makes pushes compete for space.
  ThreadSafeQueue queue(3);
  std::vector<std::thread> producers;
  for(int p = 0; p < numProducers; p++) {
    producers.emplace_back([&, p] {
      for(int i = 0; i < perProducer; i++)
        queue.waitPush(items[p * perProducer + i]);
    });
  }
  // Starting at -1 lets a producer's item 0 pass the strictly greater check.
  std::vector<int> lastSeen(numProducers, -1);
  for(int n = 0; n < numProducers * perProducer; n++) {
    FinishedGameData* g = queue.waitPop();
    int idx = -1;
    // The position in items tells the producer and its place: index 405 is producer 405 / 200 = 2,
    // item 405 % 200 = 5. A pointer that is not in items leaves idx at -1.
    for(int k = 0; k < numProducers * perProducer; k++)
      if(items[k] == g) idx = k;
    ASSERT_GE(idx, 0);
    // Each producer's items keep their order.
    ASSERT_GT(idx % perProducer, lastSeen[idx / perProducer]);
    lastSeen[idx / perProducer] = idx % perProducer;
  }
  for(std::thread& t : producers)
    t.join();
  EXPECT_EQ(queue.size(), 0u);
}

}  // namespace
