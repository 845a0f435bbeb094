/*
 * Checks the deep-copy behaviour of NNOutput and the lookup rules of NNCacheTable, which hands out
 * shared pointers to stored outputs. The helper builds outputs whose hash is chosen by the caller,
 * so a test decides which slot an entry lands in and when two entries collide. Single-threaded
 * cases pin down hits, misses and eviction first. A final case then runs mixed reads and writes
 * from several threads on one table.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "neuralnet/nncache.h"
#include "neuralnet/nnoutput.h"

namespace {

std::shared_ptr<NNOutput> outputWithHash(uint64_t h0, uint64_t h1, float win = 0.5f) {
  auto out = std::make_shared<NNOutput>();
  out->nnHash = Hash128(h0, h1);
  out->whiteWinProb = win;
  out->posLen = 5;
  return out;
}

}  // namespace

TEST(NNOutputTest, CopiesOwnTheirOwnerMap) {
  NNOutput a;
  EXPECT_EQ(a.nnHash, Hash128());
  EXPECT_EQ(a.whiteOwnerMap, nullptr);
  a.posLen = 3;
  a.whiteWinProb = 0.25f;
  for(int i = 0; i < NNPos::MAX_NN_POLICY_SIZE; i++)
    a.policyProbs[i] = i;
  NNOutput noMap(a);
  EXPECT_EQ(noMap.whiteOwnerMap, nullptr);
  // 37 * 37 = 1369, so this is the entry just past the board points of the largest area, and a
  // copy that stopped at the points would miss it.
  EXPECT_EQ(noMap.policyProbs[1369], 1369.0f);

  a.whiteOwnerMap = new float[9];
  for(int i = 0; i < 9; i++)
    a.whiteOwnerMap[i] = 0.1f * i;
  NNOutput b(a);
  ASSERT_NE(b.whiteOwnerMap, nullptr);
  EXPECT_NE(b.whiteOwnerMap, a.whiteOwnerMap);
  EXPECT_EQ(b.whiteOwnerMap[8], a.whiteOwnerMap[8]);
  noMap = b;
  ASSERT_NE(noMap.whiteOwnerMap, nullptr);
  EXPECT_NE(noMap.whiteOwnerMap, b.whiteOwnerMap);
  // The reference makes this a self-assignment at run time. An assignment that freed its own map
  // before copying would read freed memory here.
  NNOutput& self = noMap;
  noMap = self;
  EXPECT_EQ(noMap.whiteOwnerMap[8], a.whiteOwnerMap[8]);
  NNOutput plain;
  plain.posLen = 3;
  noMap = plain;
  EXPECT_EQ(noMap.whiteOwnerMap, nullptr);
}

TEST(NNCacheTableTest, ConstructorLimits) {
  // Returns the exception text, or an empty string when construction succeeds.
  auto messageOf = [](int size, int mutexes) -> std::string {
    try {
      NNCacheTable table(size, mutexes);
    } catch(const StringError& e) {
      return e.what();
    }
    return "";
  };
  EXPECT_EQ(messageOf(64, 0), "NNCacheTable: Invalid sizePowerOfTwo: 64");
  EXPECT_EQ(messageOf(-1, 0), "NNCacheTable: Invalid sizePowerOfTwo: -1");
  EXPECT_EQ(messageOf(4, 32), "NNCacheTable: Invalid mutexPoolSizePowerOfTwo: 32");
  EXPECT_EQ(messageOf(4, -2), "NNCacheTable: Invalid mutexPoolSizePowerOfTwo: -2");
  EXPECT_EQ(messageOf(0, 0), "");
}

TEST(NNCacheTableTest, SlotsHitsMissesAndEviction) {
  // 2^4 = 16 slots guarded by 2^2 = 4 mutexes. Both 0x13 and 0x23 have low four bits 3, so they
  // compete for slot 3.
  NNCacheTable table(4, 2);
  std::shared_ptr<NNOutput> out = outputWithHash(99, 99);
  EXPECT_FALSE(table.get(Hash128(1, 2), out));
  EXPECT_EQ(out, nullptr);  // emptied by the miss

  auto a = outputWithHash(0x13, 7);
  table.set(a);
  EXPECT_TRUE(table.get(Hash128(0x13, 7), out));
  EXPECT_EQ(out, a);
  // Same slot and same hash0, other hash1: a miss that leaves the entry in place.
  EXPECT_FALSE(table.get(Hash128(0x13, 8), out));
  EXPECT_TRUE(table.get(Hash128(0x13, 7), out));
  // Another hash0 with the same low bits evicts it.
  auto b = outputWithHash(0x23, 7);
  table.set(b);
  EXPECT_FALSE(table.get(Hash128(0x13, 7), out));
  EXPECT_TRUE(table.get(Hash128(0x23, 7), out));
  table.clear();
  EXPECT_FALSE(table.get(Hash128(0x23, 7), out));

  // A table of 2^0 = 1 slot, where the second entry has to replace the first whatever its hash.
  NNCacheTable one(0, 0);
  one.set(outputWithHash(1, 1));
  one.set(outputWithHash(2, 2));
  EXPECT_FALSE(one.get(Hash128(1, 1), out));
  EXPECT_TRUE(one.get(Hash128(2, 2), out));
}

TEST(NNCacheTableTest, ConcurrentGetAndSet) {
  // 200 possible hashes share 64 slots, so entries keep evicting each other while being read. Each
  // output carries its hash as win probability, which exposes a hit that returns another key's
  // entry.
  NNCacheTable table(6, 3);
  std::atomic<int> wrong(0);
  std::vector<std::thread> threads;
  for(int t = 0; t < 8; t++) {
    threads.emplace_back([&, t]() {
      std::shared_ptr<NNOutput> out;
      for(int i = 0; i < 2000; i++) {
        uint64_t h = (i * 7 + t) % 200;
        if(i % 3 == 0)
          table.set(outputWithHash(h, h * 3, static_cast<float>(h)));
        else if(table.get(Hash128(h, h * 3), out) && out->whiteWinProb != static_cast<float>(h))
          wrong++;
      }
    });
  }
  for(std::thread& t : threads)
    t.join();
  EXPECT_EQ(wrong.load(), 0);
}
