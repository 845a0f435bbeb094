/*
 * Checks the random generator mostly by running two generators from the same seed side by side.
 * One calls the method under test while the other repeats its expected arithmetic on plain draws,
 * so both the result and the number of draws consumed are pinned. This works only while the two
 * stay in step, which expectSameStream verifies by drawing further from both. Where no exact
 * formula is checked, the tests look at ranges, frequencies or means instead.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/global.h"
#include "core/rand.h"

namespace {

// Advances both generators by n draws, so a later comparison starts from there. The first mismatch
// ends this helper but not the test that called it.
void expectSameStream(Rand& a, Rand& b, int n = 64) {
  for(int i = 0; i < n; i++)
    ASSERT_EQ(a.nextUInt(), b.nextUInt()) << "draw " << i;
}

TEST(RandSeedTest, SameSeedTextGivesSameStream) {
  Rand a("some seed");
  Rand b(std::string("some seed"));
  expectSameStream(a, b);
  Rand c("some seed!");
  Rand d("some seed");
  int same = 0;
  for(int i = 0; i < 64; i++)
    same += c.nextUInt() == d.nextUInt();
  // Unrelated 32-bit streams may agree on a draw by chance, so a few matches in 64 are tolerated.
  EXPECT_LT(same, 4);
}

// An integer seed must act like its text in upper-case hex, padded with zeros to sixteen digits:
// 0x1234 seeds the same stream as "0000000000001234".
TEST(RandSeedTest, Uint64SeedIsItsSixteenHexDigitText) {
  const uint64_t seeds[] = {0ULL, 0x1234ULL, 0xFEDCBA9876543210ULL};
  const char* texts[] = {"0000000000000000", "0000000000001234", "FEDCBA9876543210"};
  for(int i = 0; i < 3; i++) {
    Rand a(seeds[i]);
    Rand b(texts[i]);
    expectSameStream(a, b);
  }
}

TEST(RandSeedTest, KnownFirstDraws) {
  Rand rand("abc");
  EXPECT_EQ(rand.nextUInt(), 2368022847u);
  EXPECT_EQ(rand.nextUInt(), 0xE87BE2D9u);
  PCG32 pcg(123);
  EXPECT_EQ(pcg.nextUInt(), 0xB3766CBDu);
  EXPECT_EQ(pcg.nextUInt(), 0x65FDD305u);
  EXPECT_EQ(pcg.nextUInt(), 0x2A3B9B9Cu);
}

TEST(RandSeedTest, ReseedingRestartsTheStreamAndDropsTheCachedGaussian) {
  Rand a("first");
  a.nextGaussian();  // leaves the second value of the pair cached
  a.init("second");
  Rand b("second");
  // If init kept the cached value, a would return the leftover of the "first" stream here.
  EXPECT_EQ(a.nextGaussian(), b.nextGaussian());
  expectSameStream(a, b);

  Rand c("x");
  c.nextUInt();
  c.init(0x77ULL);
  Rand d("0000000000000077");
  expectSameStream(c, d);
}

TEST(RandSeedTest, ClockSeededGeneratorsDiffer) {
  Rand a;
  Rand b;
  int same = 0;
  for(int i = 0; i < 16; i++)
    same += a.nextUInt() == b.nextUInt();
  EXPECT_LT(same, 2);
}

TEST(RandSeedTest, ClockSeededGeneratorsDifferAcrossThreads) {
  const int numThreads = 8;
  std::vector<uint64_t> firsts(numThreads);
  std::vector<std::thread> threads;
  for(int t = 0; t < numThreads; t++) {
    threads.emplace_back([&firsts, t]() {
      Rand rand;
      // Each thread writes its own element of a vector that is already full size, so no lock is
      // needed.
      firsts[t] = rand.nextUInt64();
    });
  }
  for(std::thread& th : threads)
    th.join();
  // The set drops duplicates, so its size equals the thread count only if all first draws differ.
  EXPECT_EQ(std::set<uint64_t>(firsts.begin(), firsts.end()).size(), static_cast<size_t>(numThreads));
}

// Accepting x only below the largest multiple of n that fits is the same rule as the block test.
TEST(RandBoundedTest, NextUIntRedrawsTheIncompleteLastBlock) {
  const uint32_t bounds[] = {1, 2, 27, 1000, 0x80000001u, 0xFFFFFFFFu};
  for(uint32_t n : bounds) {
    SCOPED_TRACE(n);
    Rand a("bounded");
    Rand b("bounded");
    // For n = 27 the limit is 4294967274, so the top 22 of the 2^32 values are redrawn; keeping
    // them would favor small remainders. The sum is done in 64 bits because 2^32 itself does not
    // fit in 32.
    const uint64_t limit = (0x100000000ULL / n) * n;
    int redraws = 0;
    for(int i = 0; i < 200; i++) {
      uint32_t x = b.nextUInt();
      while(x >= limit) {
        x = b.nextUInt();
        redraws++;
      }
      ASSERT_EQ(a.nextUInt(n), x % n);
    }
    // Here only one block of 2^31 + 1 values fits, so nearly half of all draws are rejected. With
    // n = 1 the limit is 2^32 and nothing is.
    if(n == 0x80000001u) {
      EXPECT_GT(redraws, 50);
    }
    if(n == 1) {
      EXPECT_EQ(redraws, 0);
    }
  }
}

TEST(RandBoundedTest, NextUInt64RedrawsTheIncompleteLastBlock) {
  const uint64_t bounds[] = {1, 3, 0xFFFFFFFFFFULL, 0x8000000000000001ULL, 0xFFFFFFFFFFFFFFFFULL};
  for(uint64_t n : bounds) {
    SCOPED_TRACE(n);
    Rand a("bounded64");
    Rand b("bounded64");
    // 2^64 does not fit in the type, so the remainder is taken from UINT64_MAX and corrected by
    // one. For n = 3 that gives (0 + 1) % 3 = 1, so just the largest value is redrawn; for n = 1
    // the outer modulo turns 1 into 0.
    const uint64_t rem = (UINT64_MAX % n + 1) % n;  // 2^64 mod n: the size of the incomplete last block
    int redraws = 0;
    for(int i = 0; i < 200; i++) {
      uint64_t x = b.nextUInt64();
      while(rem != 0 && x > UINT64_MAX - rem) {
        x = b.nextUInt64();
        redraws++;
      }
      ASSERT_EQ(a.nextUInt64(n), x % n);
    }
    if(n == 0x8000000000000001ULL) {
      EXPECT_GT(redraws, 50);
    }
  }
}

TEST(RandBoundedTest, NextIntCoversBothEnds) {
  Rand rand("range");
  std::set<int> seen;
  for(int i = 0; i < 2000; i++) {
    int x = rand.nextInt(-8, 8);
    ASSERT_GE(x, -8);
    ASSERT_LE(x, 8);
    seen.insert(x);
  }
  // Both ends are inclusive: from -8 to 8 there are 17 values.
  EXPECT_EQ(seen.size(), 17u);
  for(int i = 0; i < 10; i++)
    EXPECT_EQ(rand.nextInt(5, 5), 5);
  for(int i = 0; i < 100; i++) {
    // Ranges that touch the limits of int must come out right without overflowing.
    int x = rand.nextInt(INT_MAX - 1, INT_MAX);
    ASSERT_TRUE(x == INT_MAX - 1 || x == INT_MAX);
    int y = rand.nextInt(INT_MIN, INT_MIN + 2);
    ASSERT_TRUE(y >= INT_MIN && y <= INT_MIN + 2);
  }
}

// The full range holds 2^32 values, a count that does not fit in 32 bits, so it cannot go through
// a bounded 32-bit draw.
TEST(RandBoundedTest, FullRangeNextIntIsPlainNextInt) {
  Rand a("full");
  Rand b("full");
  for(int i = 0; i < 100; i++)
    ASSERT_EQ(a.nextInt(INT_MIN, INT_MAX), b.nextInt());
}

TEST(RandBoundedTest, NextIntOffsetsAnUnsignedDraw) {
  Rand a("offset");
  Rand b("offset");
  // The count is 1000 - (-1000) + 1 = 2001, and the draw is shifted up from the lower end.
  for(int i = 0; i < 100; i++)
    ASSERT_EQ(a.nextInt(-1000, 1000), -1000 + static_cast<int>(b.nextUInt(2001)));
}

TEST(RandDoubleTest, ComposedFromTwoDrawsLowWordFirst) {
  Rand a("double");
  Rand b("double");
  for(int i = 0; i < 100; i++) {
    uint64_t x1 = b.nextUInt();
    uint64_t x2 = b.nextUInt();
    // The first draw gives the low 32 bits and the second 21 more, 53 in all. Dividing by 2^53 is
    // exact in a double, and the largest result, (2^53 - 1) / 2^53, stays below 1.
    double expected = static_cast<double>(x1 | ((x2 & 0x1FFFFF) << 32)) / 9007199254740992.0;
    double d = a.nextDouble();
    ASSERT_EQ(d, expected);
    ASSERT_GE(d, 0.0);
    ASSERT_LT(d, 1.0);
  }
  Rand c("double");
  Rand e("double");
  EXPECT_EQ(c.nextDouble(12.0), e.nextDouble() * 12.0);
  EXPECT_EQ(c.nextDouble(-100.0, 100.0), e.nextDouble() * 200.0 - 100.0);
}

TEST(RandDoubleTest, Uint64IsLowWordFirst) {
  Rand a("u64");
  Rand b("u64");
  uint64_t x1 = b.nextUInt();
  uint64_t x2 = b.nextUInt();
  EXPECT_EQ(a.nextUInt64(), x1 + (x2 << 32));
}

TEST(RandDoubleTest, ExponentialAndLogisticFollowTheUniform) {
  Rand a("tails");
  Rand b("tails");
  for(int i = 0; i < 200; i++) {
    double x = b.nextDouble();
    // One uniform draw per value, mapped through the inverse of the logistic distribution
    // function.
    ASSERT_EQ(a.nextLogistic(), std::log(x / (1.0 - x)));
  }
  for(int i = 0; i < 200; i++) {
    double x;
    // Uniform draws of 1e-16 or less are redrawn, which keeps the logarithm finite and caps the
    // result at about 36.8.
    do {
      x = b.nextDouble();
    } while(x <= 1e-16);
    double e = a.nextExponential();
    ASSERT_EQ(e, -std::log(x));
    ASSERT_LE(e, -std::log(1e-16));
  }
}

TEST(RandGaussianTest, SecondOfEachPairComesFromTheCache) {
  Rand a("gauss");
  Rand b("gauss");
  a.nextGaussian();
  a.nextGaussian();  // the cached value: no draw
  b.nextGaussian();
  // b still holds its cached value; after taking it both are in step again.
  b.nextGaussian();
  expectSameStream(a, b, 16);
}

TEST(RandGaussianTest, GammaKeepsItsOwnNormalsApartFromTheGaussianCache) {
  Rand a("apart");
  Rand b("apart");
  a.nextGaussian();
  b.nextGaussian();
  // Runs between the two halves of a Gaussian pair, on a alone. The next value of a must still be
  // the cached one, which b returns without having drawn anything in between.
  a.nextGamma(2.0);
  EXPECT_EQ(a.nextGaussian(), b.nextGaussian());
}

TEST(RandWeightedTest, WalksTheWeightsInOrder) {
  const int32_t weights[] = {2, 0, 3};
  Rand a("weights");
  Rand b("weights");
  for(int i = 0; i < 500; i++) {
    // The weights total 5: draws 0 and 1 fall to index 0, draws 2 to 4 to index 2, and index 1
    // with weight 0 is skipped.
    uint64_t r = b.nextUInt64(5);
    ASSERT_EQ(a.nextUInt(weights, 3), r < 2 ? 0u : 2u);
  }
}

TEST(RandWeightedTest, SinglePositiveWeightAlwaysWinsAndStillDraws) {
  const int32_t weights[] = {0, 0, 7, 0};
  Rand a("single");
  Rand b("single");
  for(int i = 0; i < 50; i++) {
    ASSERT_EQ(a.nextUInt(weights, 4), 2u);
    // The outcome is certain, yet a draw bounded by the total of 7 is still consumed; b repeats it
    // to stay in step.
    b.nextUInt64(7);
  }
  expectSameStream(a, b, 8);
}

TEST(RandWeightedTest, FrequenciesFollowTheWeights) {
  const int32_t weights[] = {1, 0, 3, 6};
  Rand rand("freq");
  int counts[4] = {0, 0, 0, 0};
  const int n = 100000;
  for(int i = 0; i < n; i++)
    counts[rand.nextUInt(weights, 4)]++;
  // The weights total 10, so the expected shares are 0.1, 0, 0.3 and 0.6. A weight of 0 must not
  // win even once.
  EXPECT_EQ(counts[1], 0);
  EXPECT_NEAR(counts[0] / double(n), 0.1, 0.01);
  EXPECT_NEAR(counts[2] / double(n), 0.3, 0.01);
  EXPECT_NEAR(counts[3] / double(n), 0.6, 0.01);
}

TEST(RandGammaTest, PositiveAndBoostedBelowShapeOne) {
  Rand rand("gamma");
  for(double shape : {0.03, 0.1, 0.5, 1.0, 4.0, 100.0}) {
    double sum = 0.0;
    const int n = 20000;
    for(int i = 0; i < n; i++) {
      double g = rand.nextGamma(shape);
      ASSERT_GE(g, 0.0);
      ASSERT_TRUE(std::isfinite(g));
      sum += g;
    }
    // The mean of a gamma distribution with unit scale equals its shape. The fixed 0.01 leaves
    // room for small shapes, where 5 percent is very little: 0.0015 for 0.03.
    EXPECT_NEAR(sum / n, shape, 0.05 * shape + 0.01) << "shape " << shape;
  }
}

// Broken preconditions throw before any draw, so the stream goes on as if the call never happened.
TEST(RandPreconditionTest, ThrowWithoutDrawing) {
  const int32_t zeros[] = {0, 0};
  // The total is 7, so a check of the total alone would let this row through; the negative entry
  // has to be found by itself.
  const int32_t negative[] = {5, -1, 3};
  struct Case {
    const char* message;
    std::function<void(Rand&)> call;
  };
  // A count of 0 or below leaves no weights to add, so it is reported like a total of zero. NaN is
  // rejected as a shape because it is not greater than 0.
  const std::vector<Case> cases = {
      {"Rand::nextUInt - n must be at least 1", [](Rand& r) { r.nextUInt(0u); }},
      {"Rand::nextUInt64 - n must be at least 1", [](Rand& r) { r.nextUInt64(0ULL); }},
      {"Rand::nextInt - a must not exceed b", [](Rand& r) { r.nextInt(3, 2); }},
      {"Rand::nextInt - a must not exceed b", [](Rand& r) { r.nextInt(INT_MAX, INT_MIN); }},
      {"Rand::nextUInt - weights must have a positive total", [&](Rand& r) { r.nextUInt(zeros, 2); }},
      {"Rand::nextUInt - weights must have a positive total", [&](Rand& r) { r.nextUInt(zeros, 0); }},
      {"Rand::nextUInt - weights must have a positive total", [&](Rand& r) { r.nextUInt(zeros, -3); }},
      {"Rand::nextUInt - negative weight", [&](Rand& r) { r.nextUInt(negative, 3); }},
      {"Rand::nextGamma - shape must be greater than 0", [](Rand& r) { r.nextGamma(0.0); }},
      {"Rand::nextGamma - shape must be greater than 0", [](Rand& r) { r.nextGamma(-1.0); }},
      {"Rand::nextGamma - shape must be greater than 0", [](Rand& r) { r.nextGamma(std::nan("")); }},
  };
  for(const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Rand a("precondition");
    Rand b("precondition");
    // Moves both generators past the start, so that a call which wrongly reseeded or rewound one
    // would show.
    a.nextUInt();
    b.nextUInt();
    try {
      c.call(a);
      FAIL() << "no exception";
    } catch(const StringError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    expectSameStream(a, b, 8);
  }
}

}  // namespace
