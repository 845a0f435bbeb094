/*
 * Checks a fixed-size pool of mutexes reached by index: each index maps to one stable mutex, the
 * mutexes lock independently, and an index outside the pool throws. The last test uses the pool as
 * lock striping, where several counters share a mutex.
 */
#include "core/mutexpool.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/global.h"

TEST(MutexPoolTest, SameIndexSameMutexDistinctIndicesDistinctMutexes) {
  MutexPool pool(8);
  EXPECT_EQ(pool.getNumMutexes(), 8u);
  for(uint32_t i = 0; i < 8; i++) {
    EXPECT_EQ(&pool.getMutex(i), &pool.getMutex(i));
    for(uint32_t j = i + 1; j < 8; j++)
      EXPECT_NE(&pool.getMutex(i), &pool.getMutex(j));
  }
}

TEST(MutexPoolTest, MutexesStartUnlockedAndLockIndependently) {
  MutexPool pool(4);
  std::unique_lock<std::mutex> held(pool.getMutex(1));
  // The attempt has to come from another thread, because try_lock on a std::mutex that the calling
  // thread already owns is undefined behavior.
  std::thread other([&pool]() {
    EXPECT_FALSE(pool.getMutex(1).try_lock());
    for(uint32_t i : {0u, 2u, 3u}) {
      ASSERT_TRUE(pool.getMutex(i).try_lock());
      pool.getMutex(i).unlock();
    }
  });
  other.join();
}

TEST(MutexPoolTest, IndexOutOfRangeThrowsInsteadOfTouchingMemory) {
  MutexPool pool(4);
  EXPECT_THROW(pool.getMutex(4), StringError);
  EXPECT_THROW(pool.getMutex(UINT32_MAX), StringError);
  try {
    pool.getMutex(5);
    ADD_FAILURE() << "no throw";
  } catch(const StringError& e) {
    EXPECT_STREQ(e.what(), "MutexPool::getMutex - index 5 out of range for 4 mutexes");
  }
  // With no mutexes even index 0 is out of range.
  MutexPool empty(0);
  EXPECT_EQ(empty.getNumMutexes(), 0u);
  EXPECT_THROW(empty.getMutex(0), StringError);
}

TEST(MutexPoolTest, StripedCountersStayExactUnderContention) {
  const uint32_t numMutexes = 4;
  const int numThreads = 8;
  const int itersPerThread = 20000;
  MutexPool pool(numMutexes);
  std::vector<int64_t> counters(16, 0);
  std::vector<std::thread> threads;
  for(int t = 0; t < numThreads; t++) {
    threads.emplace_back([&, t]() {
      for(int i = 0; i < itersPerThread; i++) {
        const size_t slot = (size_t)((i * 7 + t) % 16);
        // The mask works as a modulo because 4 is a power of two. Slots 1, 5, 9 and 13 all lock
        // mutex 1, so a given slot is guarded by the same mutex in every thread.
        std::lock_guard<std::mutex> lock(pool.getMutex((uint32_t)slot & (numMutexes - 1)));
        counters[slot]++;
      }
    });
  }
  for(std::thread& th : threads)
    th.join();
  int64_t total = 0;
  for(int64_t c : counters)
    total += c;
  // An unguarded increment could lose updates and leave the total below 160000.
  EXPECT_EQ(total, (int64_t)numThreads * itersPerThread);
}
