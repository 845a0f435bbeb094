/*
 * Checks SHA-256, SHA-384 and SHA-512 against fixed digests over the ways to pass a message and to
 * receive the result. A message can be NUL-terminated text, bytes with a length, or 32-bit words
 * with a count; the digest can come back as hex text, bytes, or 32-bit or 64-bit words. The hex
 * form is checked first against the known values, and the other forms are then compared with it,
 * with known words or with each other. The helpers at the top wrap the hex form, and a shared
 * table supplies the standard messages.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/sha2.h"

namespace {

// Hashes by pointer and length, so zero bytes inside the message count. The buffer holds two
// digits for each of the 32 digest bytes and the terminating NUL.
std::string hex256(const std::string& bytes) {
  char out[65];
  SHA2::hash256Hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
  return out;
}
std::string hex384(const std::string& bytes) {
  // 48 digest bytes give 96 digits, plus the NUL.
  char out[97];
  SHA2::hash384Hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
  return out;
}
std::string hex512(const std::string& bytes) {
  // 64 digest bytes give 128 digits, plus the NUL.
  char out[129];
  SHA2::hash512Hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
  return out;
}

// Builds a repeatable message of n bytes: 11, 48, 85 and so on, wrapping at 256, so neighboring
// bytes differ and a shifted or dropped byte changes the input.
std::string patternBytes(size_t n) {
  std::string s(n, '\0');
  for(size_t i = 0; i < n; i++)
    s[i] = static_cast<char>((i * 37 + 11) & 0xFF);
  return s;
}

// One message with its three expected digests in lower-case hex, the form in which the hash
// functions write them.
struct DigestCase {
  std::string message;
  const char* sha256;
  const char* sha384;
  const char* sha512;
};

// FIPS 180 examples, plus the one-million "a" message.
const std::vector<DigestCase>& fipsCases() {
  // Built once, on the first call, and then shared, which avoids making the million-byte message
  // again for each test. The order matters: another test reads entry 1 and relies on it being
  // "abc". The long digests are split into adjacent literals, which the compiler joins into one
  // string.
  static const std::vector<DigestCase> cases = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b",
       "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b93"
       "1bd4"
       "7417a81a538327af927da3e"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4"
       "4236"
       "43ce80e2a9ac94fa54ca49f"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
       "3391fdddfc8dc7393707a65b1b4709397cf8b1d162af05abfe8f450de5f36bc6b0455a8520bc4e6f5fe95b1fe3c8452b",
       "204a8fc6dda82f0a0ced7beb8e08a41657c16ef468b228a8279be331a703c33596fd15c13b1b07f9aa1d3bea57789ca031ad8"
       "5c7a"
       "71dd70354ec631238ca3445"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopq"
       "rstn"
       "opqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1",
       "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039",
       "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d32"
       "9eeb"
       "6dd26545e96e55b874be909"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
       "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985",
       "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009"
       "c5c2"
       "c49aa2e4eadb217ad8cc09b"},
  };
  return cases;
}

TEST(Sha2Test, FipsExamplesInHex) {
  for(const DigestCase& c : fipsCases()) {
    // Names the case by its length, since printing a message of a million characters would drown
    // the failure.
    SCOPED_TRACE("message length " + std::to_string(c.message.size()));
    EXPECT_EQ(hex256(c.message), c.sha256);
    EXPECT_EQ(hex384(c.message), c.sha384);
    EXPECT_EQ(hex512(c.message), c.sha512);
  }
}

TEST(Sha2Test, TextFormMatchesPointerAndLengthForm) {
  for(const DigestCase& c : fipsCases()) {
    // Here the length is found from the terminating NUL. That is enough because no message in the
    // table contains a zero byte.
    char out256[65], out384[97], out512[129];
    SHA2::hash256Hex(c.message.c_str(), out256);
    SHA2::hash384Hex(c.message.c_str(), out384);
    SHA2::hash512Hex(c.message.c_str(), out512);
    // STREQ compares the characters; EXPECT_EQ on two char pointers would compare addresses.
    EXPECT_STREQ(out256, c.sha256);
    EXPECT_STREQ(out384, c.sha384);
    EXPECT_STREQ(out512, c.sha512);
  }
}

TEST(Sha2Test, EmptyMessageFromNullPointerWithZeroLength) {
  char out[65];
  // The casts select the byte overload and then the word overload. With a length of 0 there is
  // nothing to read, so the result must be the digest of the empty message.
  SHA2::hash256Hex(static_cast<const uint8_t*>(nullptr), 0, out);
  EXPECT_STREQ(out, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  SHA2::hash256Hex(static_cast<const uint32_t*>(nullptr), 0, out);
  EXPECT_STREQ(out, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Sha2Test, EmbeddedNulIsHashedByLengthFormOnly) {
  // The length is given explicitly, as the string would otherwise end at the zero byte and hold
  // just "ab".
  const std::string withNul("ab\0cd", 5);
  EXPECT_EQ(hex256(withNul), "1bd95cf6379b94fd3b6ceb1390b70b822c76442c4bfb8273b941e09d8dfd9b56");
  char out[65];
  // The text form stops at the zero byte and hashes 2 of the 5 bytes.
  SHA2::hash256Hex(withNul.c_str(), out);
  EXPECT_STREQ(out, "fb8e20fc2e4c3f248c60c39bd652f3c1347298bb977b8b4d5903b85055620603");  // "ab"
}

TEST(Sha2Test, WordInputIsTakenMostSignificantByteFirst) {
  // The word stands for the bytes 61 62 63 64 in that order. A little-endian machine stores them
  // reversed, so hashing the raw memory would give another digest there.
  const uint32_t word = 0x61626364;  // "abcd"
  char out[65];
  // The length counts words, not bytes: 1 here means four bytes of message.
  SHA2::hash256Hex(&word, 1, out);
  EXPECT_STREQ(out, "88d4266fd4e6338d13b845fcf289579d209c897823b9217da3e161936f031589");
  char fromText[65];
  SHA2::hash256Hex("abcd", fromText);
  EXPECT_STREQ(out, fromText);

  // Two words make eight bytes, taken word by word in array order and from the top byte down
  // within each word.
  const uint32_t words[2] = {0x61626364, 0x65666768};
  char out512[129], text512[129];
  SHA2::hash512Hex(words, 2, out512);
  SHA2::hash512Hex("abcdefgh", text512);
  EXPECT_STREQ(out512, text512);
}

// Lengths around the point where the bit count no longer fits in the last block.
TEST(Sha2Test, PaddingBoundaries) {
  // The message itself is not stored: the length is enough to rebuild it with patternBytes.
  struct Case {
    size_t len;
    const char* sha256;
    const char* sha384;
    const char* sha512;
  };
  // Padding adds one byte and then the bit count. SHA-256 uses 64-byte blocks and an 8-byte count,
  // so 55 + 1 + 8 just fits and 56 needs another block. The other two use 128-byte blocks and a
  // 16-byte count, so 111 + 1 + 16 just fits and 112 does not. The lengths 63, 64, 127 and 128
  // cover the edges of the blocks themselves.
  const Case cases[] = {
      {55, "2900465fcb533e05a158fd2b3be0e5e3b03740d83060aa3580e0d98a96bf2384",
       "5af70c3661eb084de491e3a9cc1d584c28c2e752933aa13f047f7d2cd5285607b9d9750373e59fc0b5ff84ccf9099738",
       "2fd061a12ae849786141611e02a18ad9dad5d1cf6980f67fd4021fe369e4fef874548e9e5146e53622a919b3dcbd652f9abdd"
       "9578"
       "c4bd0c8e28d38008ea922b5"},
      {56, "31454ff48ef36af2f08fd511bdc37d9d5855ac23e992e5ff5445cb6b7674a674",
       "c1a6736be1fcc8891a626b08a10097fbf2fcce3acd19ec22154761c485f874ac8ca986a1c213b790ebb57adeb0008b52",
       "78ade6b0c755effd2b093d02bbeb8354d57c3e0c36457f941b47e2b384bc0a279c4cdaae1f9968e47bfa1e94438c33af12530"
       "6767"
       "7087890f35f944a6fb8693e"},
      {63, "5f6401b96532c36de4e65beec0409b69b1d181864c8009b7a04f43e5d56350d1",
       "a4664ae68697964c5f1a1e4dde77f0237dab9e9ea7a6e5ceb2e50e984cdfad14bc55fd1c8830a5acff820e564a3c6a34",
       "853d2f48b4e8c74aa7c547ad831787b4f2bb85aa2851241a7fd1a38f651c2eb5816990092a4cd336d86dba73f0191f69a8825"
       "c7f5"
       "f2991bdcc2fb9661af22f46"},
      {64, "94eb5de4943613fd048dc93393ab06877405faa39c11f53e9386083339833e7e",
       "13c3b81071b4ff54bcb80912eeb97bfadc12c29df001f83defaf970a4e43b104aeda6a6e6fa71d0d2cc6c745f2952406",
       "be7cccdacc7551d40828f4f3568f741a224ec5e5274ca547e06ad5dc8313456706033259aa46937a061bc30f9913597e0b591"
       "c649"
       "2da5334e9148bbb91ce805b"},
      {111, "aeca4f5a02aead30b044df2ce00b97f2f4874c25352eaa1916a1831819dcc3dd",
       "d6517d210fc664af0e137a4ca19d7a299465109f40cc0fa9ac7f9d4ac9c77e6687f3cb060890ef7e96f9f5252dc528ab",
       "4d1db900250c96436052fbca79c13acbf378aad9c35b87d94c3803264df61fd22cbd327c8938d024db372abf4208934ee0936"
       "7d57"
       "1d6c670bf74ee07b83e7506"},
      {112, "cec7a189fcea0a38f025f11208b1bd2b12ec291ff00ec5448a325c5c8db0c7ac",
       "76078618f7c580d9ca1f9990c2adb38a899f7feda86153dda507b72f1bbafb046ab835aa8d325a89a67e3deb81ad1ad5",
       "dfb715ca3478a894302ace39c42d1d6646e1044f2247a6274d8b42d155d2fdbe7017195e85cfba96bedc51f84c44638978a54"
       "0039"
       "ff09c64cef6c0c5ccc8f7b6"},
      {127, "0fe729ff19257bd6fec853acc2ea355f6b34b58e6c0f684c3e188fcdfcd9baae",
       "17ed2932ea5246073ae8240a06ec458b15bfd72d792520d0c319b84f97532d408fb7d2c39cd3710165914994f44a70f8",
       "f93a0e7465b294188e8aa2b1cc2e98bc8d5115d46f51c7a9ec599b9d9f96a80fef6a4f226b648c89bd9eac23b3d64264898b5"
       "68d9"
       "15c66666c44cd0319e2ef56"},
      {128, "0aedd4856f8eba0963627336ad5144a9a7dbe12498e6066f0165fc97d8ddee4c",
       "13274b7eaabb6a3203608240e792e825ddb816853a66fde047b368cc7638d61b9f215323c4160677301ae4d178cd8579",
       "0b4815d35f9d07b1a30de2790e1be2a720234295cd7b4d9e9af51719ff90019f1fe6d4e402a7dcc4177085023dc460ab743da"
       "d9b2"
       "c1dda42662bda5d3b2e155b"},
  };
  for(const Case& c : cases) {
    SCOPED_TRACE("length " + std::to_string(c.len));
    const std::string msg = patternBytes(c.len);
    EXPECT_EQ(hex256(msg), c.sha256);
    EXPECT_EQ(hex384(msg), c.sha384);
    EXPECT_EQ(hex512(msg), c.sha512);
  }
}

TEST(Sha2Test, HexOutputIsNulTerminatedAndWritesNothingBeyond) {
  // The filler shows any write past the end. For SHA-256 the digits take indices 0 to 63 and the
  // NUL index 64, so index 65 must still hold the filler.
  std::vector<char> buf(140, '#');
  SHA2::hash256Hex("abc", buf.data());
  EXPECT_EQ(std::strlen(buf.data()), 64u);
  EXPECT_EQ(buf[65], '#');
  // The same buffer is reused from the shortest digest to the longest. Each result overwrites the
  // previous NUL, and the index checked next has not been touched by the calls before it.
  SHA2::hash384Hex("abc", buf.data());
  EXPECT_EQ(std::strlen(buf.data()), 96u);
  EXPECT_EQ(buf[97], '#');
  SHA2::hash512Hex("abc", buf.data());
  EXPECT_EQ(std::strlen(buf.data()), 128u);
  EXPECT_EQ(buf[129], '#');
}

// Turns bytes into lower-case hex with the high half first, so 0xba becomes "ba". This matches the
// hex form of the hash functions and lets raw bytes be compared with the table.
std::string toHex(const uint8_t* bytes, size_t n) {
  static const char* const digits = "0123456789abcdef";
  std::string s;
  for(size_t i = 0; i < n; i++) {
    s += digits[bytes[i] >> 4];
    s += digits[bytes[i] & 0xF];
  }
  return s;
}

TEST(Sha2Test, BytesAndWordFormsAreTheDigestInOrderBigEndian) {
  const char* msg = "abc";
  {
    uint8_t bytes[32];
    uint32_t w32[8];
    uint64_t w64[4];
    SHA2::hash256Bytes(msg, bytes);
    SHA2::hash256Words32(msg, w32);
    SHA2::hash256Words64(msg, w64);
    // Entry 1 of the table is the "abc" message hashed here.
    EXPECT_EQ(toHex(bytes, 32), fipsCases()[1].sha256);
    // The first 32-bit word is the first eight hex digits of the digest, and the last word is the
    // last eight.
    EXPECT_EQ(w32[0], 0xba7816bfu);
    EXPECT_EQ(w32[7], 0xf20015adu);
    // A 64-bit word joins two neighboring 32-bit words with the earlier one on top: ba7816bf and
    // 8f01cfea become ba7816bf8f01cfea.
    EXPECT_EQ(w64[0], 0xba7816bf8f01cfeaULL);
    EXPECT_EQ(w64[3], 0xb410ff61f20015adULL);
  }
  {
    // The 48 digest bytes fill 12 words of 32 bits or 6 words of 64 bits.
    uint8_t bytes[48];
    uint32_t w32[12];
    uint64_t w64[6];
    SHA2::hash384Bytes(msg, bytes);
    SHA2::hash384Words32(msg, w32);
    SHA2::hash384Words64(msg, w64);
    EXPECT_EQ(toHex(bytes, 48), fipsCases()[1].sha384);
    EXPECT_EQ(w32[0], 0xcb00753fu);
    EXPECT_EQ(w32[11], 0x34c825a7u);
    EXPECT_EQ(w64[0], 0xcb00753f45a35e8bULL);
    EXPECT_EQ(w64[5], 0x58baeca134c825a7ULL);
  }
  {
    // The 64 digest bytes fill 16 words of 32 bits or 8 words of 64 bits.
    uint8_t bytes[64];
    uint32_t w32[16];
    uint64_t w64[8];
    SHA2::hash512Bytes(msg, bytes);
    SHA2::hash512Words32(msg, w32);
    SHA2::hash512Words64(msg, w64);
    EXPECT_EQ(toHex(bytes, 64), fipsCases()[1].sha512);
    EXPECT_EQ(w32[0], 0xddaf35a1u);
    EXPECT_EQ(w32[15], 0xa54ca49fu);
    EXPECT_EQ(w64[0], 0xddaf35a193617abaULL);
    EXPECT_EQ(w64[7], 0x2a9ac94fa54ca49fULL);
  }
}

// Every output form of every input form agrees, for all three algorithms.
TEST(Sha2Test, AllOverloadsAgree) {
  // The three words spell "The ", "quic" and "k!!!". The text is twelve bytes long because the
  // word form can express only multiples of four.
  const uint32_t words[3] = {0x54686520, 0x71756963, 0x6b212121};  // "The quick!!!"
  const char* text = "The quick!!!";
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
  const size_t len = std::strlen(text);

  // Three input forms go through one output form per algorithm: 64-bit words for SHA-256, 32-bit
  // words for SHA-384 and bytes for SHA-512. In each group the text result is the reference for
  // the other two.
  uint64_t a256[4], b256[4], c256[4];
  SHA2::hash256Words64(text, a256);
  SHA2::hash256Words64(bytes, len, b256);
  SHA2::hash256Words64(words, 3, c256);
  for(int i = 0; i < 4; i++) {
    EXPECT_EQ(a256[i], b256[i]);
    EXPECT_EQ(a256[i], c256[i]);
  }
  uint32_t a384[12], b384[12], c384[12];
  SHA2::hash384Words32(text, a384);
  SHA2::hash384Words32(bytes, len, b384);
  SHA2::hash384Words32(words, 3, c384);
  for(int i = 0; i < 12; i++) {
    EXPECT_EQ(a384[i], b384[i]);
    EXPECT_EQ(a384[i], c384[i]);
  }
  uint8_t a512[64], b512[64], c512[64];
  SHA2::hash512Bytes(text, a512);
  SHA2::hash512Bytes(bytes, len, b512);
  SHA2::hash512Bytes(words, 3, c512);
  EXPECT_EQ(0, std::memcmp(a512, b512, 64));
  EXPECT_EQ(0, std::memcmp(a512, c512, 64));
  char hex[129];
  SHA2::hash512Hex(words, 3, hex);
  // Links the byte and hex outputs of SHA-512 for the same message, although one came from text
  // and the other from words.
  EXPECT_EQ(toHex(a512, 64), hex);
}

TEST(Sha2Test, QuickBrownFoxFirstWordIsTheLeadingHexDigits) {
  const char* msg = "The quick brown fox jumps over the lazy dog.";
  char hex[65];
  SHA2::hash256Hex(msg, hex);
  EXPECT_STREQ(hex, "ef537f25c895bfa782526529a9b63d97aa631564d5d789c2b765448c8635fb6c");
  uint64_t w64[4];
  SHA2::hash256Words64(msg, w64);
  // Sixteen hex digits are exactly 64 bits. The value starts with ef, so it exceeds the signed
  // range and needs the unsigned conversion.
  EXPECT_EQ(w64[0], std::stoull(std::string(hex, 16), nullptr, 16));
}

}  // namespace
