/*
 * Checks the 128-bit hash value, and the 64-bit mixing functions that fold integers into it,
 * against fixed results. The constructor takes the low word first while printing puts the high
 * word first, so an expected text reads as the two arguments swapped. The folding tests rest on
 * equality and XOR: a value folded in twice cancels itself, whatever was folded in between.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "core/hash.h"

namespace {

std::string printed(const Hash128& h) {
  std::ostringstream out;
  out << h;
  return out.str();
}

TEST(Hash128Test, PrintsHighWordFirstAsZeroPaddedUpperCaseHex) {
  EXPECT_EQ(printed(Hash128()), "00000000000000000000000000000000");
  EXPECT_EQ(printed(Hash128(0xA60347F93F085846ULL, 0xFF41A6A8C248603FULL)),
            "FF41A6A8C248603FA60347F93F085846");
  EXPECT_EQ(printed(Hash128(0xABCULL, 0)),
            "0000000000000000"
            "0000000000000ABC");
  // The 1 is the second argument, the high word, so it ends the first sixteen digits rather than
  // the last.
  EXPECT_EQ(printed(Hash128(0, 1)),
            "0000000000000001"
            "0000000000000000");
}

TEST(Hash128Test, StreamOperatorReturnsTheStream) {
  std::ostringstream out;
  out << Hash128(1, 2) << "|" << Hash128(3, 4);
  EXPECT_EQ(out.str(), "00000000000000020000000000000001|00000000000000040000000000000003");
}

TEST(Hash128Test, EqualityNeedsBothWords) {
  const Hash128 a(1, 2);
  EXPECT_TRUE(a == Hash128(1, 2));
  EXPECT_FALSE(a != Hash128(1, 2));
  EXPECT_TRUE(a != Hash128(1, 3));
  EXPECT_TRUE(a != Hash128(0, 2));
  EXPECT_TRUE(a != Hash128(2, 1));
}

TEST(Hash128Test, XorIsWordWiseSelfInverseAndOrderFree) {
  const Hash128 a(0x1111000011110000ULL, 0x0F0F0F0F0F0F0F0FULL);
  const Hash128 b(0x0101010101010101ULL, 0xFFFF0000FFFF0000ULL);
  const Hash128 c(0x123456789ABCDEF0ULL, 0x0FEDCBA987654321ULL);
  EXPECT_EQ(a ^ b, Hash128(0x1010010110100101ULL, 0xF0F00F0FF0F00F0FULL));
  EXPECT_EQ(a ^ a, Hash128());

  // h1 takes the values in the order a, b, c and h2 in the order c, a, b; both must land on the
  // same hash.
  Hash128 h1 = a;
  h1 ^= b;
  h1 ^= c;
  Hash128 h2 = c;
  h2 ^= a;
  h2 ^= b;
  EXPECT_EQ(h1, h2);
  // The second b cancels the first: a ^ b ^ c ^ b leaves a ^ c.
  h1 ^= b;
  EXPECT_EQ(h1, a ^ c);
}

TEST(HashMixTest, KnownValues) {
  EXPECT_EQ(Hash::murmurMix64(0), 0u);
  EXPECT_EQ(Hash::lcgStep(0), 0xb504f32dULL);
  // Reference values computed independently.
  EXPECT_EQ(Hash::murmurMix64(1), 0xB456BCFC34C2CB2CULL);
  EXPECT_EQ(Hash::murmurMix64(0x0123456789ABCDEFULL), 0x87CBFBFE89022CEAULL);
  EXPECT_EQ(Hash::murmurMix64(0xFFFFFFFFFFFFFFFFULL), 0x64B5720B4B825F21ULL);
  EXPECT_EQ(Hash::lcgStep(1), 0x27BB2EE73CB5A42AULL);
  EXPECT_EQ(Hash::lcgStep(0xFFFFFFFFFFFFFFFFULL), 0xD844D11A2D544230ULL);
}

TEST(HashMixTest, FoldingUsesTheTwosComplementPattern) {
  Hash128 h(5, 7);
  // murmurMix64(0) is 0, so the low word stays 5, while lcgStep(0) is nonzero and still changes
  // the high word.
  Hash::foldInt64(h, 0);
  EXPECT_EQ(h, Hash128(5, 7 ^ 0xb504f32dULL));

  Hash128 pos;
  Hash::foldInt64(pos, 1920);
  EXPECT_EQ(pos, Hash128(0xD4CC333D6C445B50ULL, 0xC09DC329AA5A313DULL));
  Hash128 neg;
  Hash::foldInt64(neg, -1920);
  EXPECT_EQ(neg, Hash128(0x477B29F9A82893B7ULL, 0xFB91B98CD97CBF08ULL));
  Hash128 minusOne;
  Hash::foldInt64(minusOne, -1);
  EXPECT_EQ(minusOne, Hash128(0x64B5720B4B825F21ULL, 0x6AA38885C3F3A6CAULL));
}

TEST(HashMixTest, FoldingTwiceCancels) {
  const Hash128 start(0xDEADBEEFULL, 0xFEEDFACEULL);
  Hash128 h = start;
  Hash::foldInt64(h, 12345);
  // Guards the last check, which a fold that did nothing would also pass.
  EXPECT_NE(h, start);
  Hash::foldInt64(h, -77);
  Hash::foldInt64(h, 12345);
  Hash::foldInt64(h, -77);
  EXPECT_EQ(h, start);
}

}  // namespace
