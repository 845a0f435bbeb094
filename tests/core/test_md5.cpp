/*
 * Compares the MD5 state words of known messages with fixed values. Each message is hashed through
 * a pointer and a length, and the four 32-bit state words come back packed in pairs into two
 * 64-bit words.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/md5.h"

namespace {

struct Md5Case {
  std::string message;
  uint64_t word0;
  uint64_t word1;
};

// Builds a repeatable message of n bytes from a simple formula: 11, 48, 85 and so on, wrapping at
// 256.
std::string patternBytes(size_t n) {
  std::string s(n, '\0');
  for(size_t i = 0; i < n; i++)
    s[i] = static_cast<char>((i * 37 + 11) & 0xFF);
  return s;
}

// RFC 1321 examples and lengths around the padding boundary; word 0 is A:B, word 1 is C:D, so the usual
// digest d41d8cd9... reads as A = 0xd98c1dd4.
TEST(Md5Test, StateWordsOfKnownMessages) {
  // Padding adds one byte and an 8-byte length to 64-byte blocks: 55 + 1 + 8 fills one block
  // exactly, while 56 spills into a second and 120 into a third.
  const Md5Case cases[] = {
      {"", 0xD98C1DD404B2008FULL, 0x980980E97E42F8ECULL},
      {"abc", 0x98500190B04FD23CULL, 0x7D3F96D6727FE128ULL},
      {"message digest", 0x7D696BF98D93B77CULL, 0x312F5A52D061F1AAULL},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       0xA2F4ED5755C9E32BULL, 0x2EDA49AC7AB60721ULL},
      {patternBytes(55), 0x04AA72D8A94DA273ULL, 0xC54ACE9567E7AD18ULL},
      {patternBytes(56), 0x646735E27C674658ULL, 0x0FE85D201B087997ULL},
      {patternBytes(64), 0xB723E17148A67A0CULL, 0x47FEFC261CCD9426ULL},
      {patternBytes(120), 0x8B0B24BFA3FB0774ULL, 0xECDE5A80773BA063ULL},
  };
  for(const Md5Case& c : cases) {
    SCOPED_TRACE("length " + std::to_string(c.message.size()));
    uint64_t out[2];
    MD5::hashWords64(reinterpret_cast<const uint8_t*>(c.message.data()), c.message.size(), out);
    EXPECT_EQ(out[0], c.word0);
    EXPECT_EQ(out[1], c.word1);
  }
}

}  // namespace
