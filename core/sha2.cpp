/*
 * Computes SHA-256, SHA-384 and SHA-512 digests and writes them as hexadecimal text, bytes or
 * big-endian words. A Message reduces the three input forms to a pointer and a length; digestOf
 * chooses the context for the algorithm, feeds it through update and closes it with finish, and a
 * writer formats the bytes. The two context types offer the same members, so update and finish are
 * written once as templates. finish pads the buffer and changes the state, so it comes last and
 * once per context. Contexts, message schedules and the writers' digest copies are zeroed after
 * use.
 */
#include "core/sha2.h"

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t SHA256_INIT[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// Each entry equals the upper half of the SHA512_K entry with the same index, and SHA256_INIT
// relates to SHA512_INIT in the same way, which helps when checking the tables.
constexpr uint32_t SHA256_K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// SHA-384 runs the SHA-512 rounds; this starting state and the cut to 48 digest bytes are what set
// it apart.
constexpr uint64_t SHA384_INIT[8] = {0xcbbb9d5dc1059ed8ULL, 0x629a292a367cd507ULL, 0x9159015a3070dd17ULL,
                                     0x152fecd8f70e5939ULL, 0x67332667ffc00b31ULL, 0x8eb44a8768581511ULL,
                                     0xdb0c2e0d64f98fa7ULL, 0x47b5481dbefa4fa4ULL};

constexpr uint64_t SHA512_INIT[8] = {0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL,
                                     0xa54ff53a5f1d36f1ULL, 0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL,
                                     0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};

constexpr uint64_t SHA512_K[80] = {
    0x428a2f98d728ae22ULL, 0x7137449123ef65cdULL, 0xb5c0fbcfec4d3b2fULL, 0xe9b5dba58189dbbcULL,
    0x3956c25bf348b538ULL, 0x59f111f1b605d019ULL, 0x923f82a4af194f9bULL, 0xab1c5ed5da6d8118ULL,
    0xd807aa98a3030242ULL, 0x12835b0145706fbeULL, 0x243185be4ee4b28cULL, 0x550c7dc3d5ffb4e2ULL,
    0x72be5d74f27b896fULL, 0x80deb1fe3b1696b1ULL, 0x9bdc06a725c71235ULL, 0xc19bf174cf692694ULL,
    0xe49b69c19ef14ad2ULL, 0xefbe4786384f25e3ULL, 0x0fc19dc68b8cd5b5ULL, 0x240ca1cc77ac9c65ULL,
    0x2de92c6f592b0275ULL, 0x4a7484aa6ea6e483ULL, 0x5cb0a9dcbd41fbd4ULL, 0x76f988da831153b5ULL,
    0x983e5152ee66dfabULL, 0xa831c66d2db43210ULL, 0xb00327c898fb213fULL, 0xbf597fc7beef0ee4ULL,
    0xc6e00bf33da88fc2ULL, 0xd5a79147930aa725ULL, 0x06ca6351e003826fULL, 0x142929670a0e6e70ULL,
    0x27b70a8546d22ffcULL, 0x2e1b21385c26c926ULL, 0x4d2c6dfc5ac42aedULL, 0x53380d139d95b3dfULL,
    0x650a73548baf63deULL, 0x766a0abb3c77b2a8ULL, 0x81c2c92e47edaee6ULL, 0x92722c851482353bULL,
    0xa2bfe8a14cf10364ULL, 0xa81a664bbc423001ULL, 0xc24b8b70d0f89791ULL, 0xc76c51a30654be30ULL,
    0xd192e819d6ef5218ULL, 0xd69906245565a910ULL, 0xf40e35855771202aULL, 0x106aa07032bbd1b8ULL,
    0x19a4c116b8d2d0c8ULL, 0x1e376c085141ab53ULL, 0x2748774cdf8eeb99ULL, 0x34b0bcb5e19b48a8ULL,
    0x391c0cb3c5c95a63ULL, 0x4ed8aa4ae3418acbULL, 0x5b9cca4f7763e373ULL, 0x682e6ff3d6b2b8a3ULL,
    0x748f82ee5defb2fcULL, 0x78a5636f43172f60ULL, 0x84c87814a1f0ab72ULL, 0x8cc702081a6439ecULL,
    0x90befffa23631e28ULL, 0xa4506cebde82bde9ULL, 0xbef9a3f7b2c67915ULL, 0xc67178f2e372532bULL,
    0xca273eceea26619cULL, 0xd186b8c721c0c207ULL, 0xeada7dd6cde0eb1eULL, 0xf57d4f7fee6ed178ULL,
    0x06f067aa72176fbaULL, 0x0a637dc5a2c898a6ULL, 0x113f9804bef90daeULL, 0x1b710b35131c471bULL,
    0x28db77f523047d84ULL, 0x32caab7b40c72493ULL, 0x3c9ebe0a15c9bebcULL, 0x431d67c49c100d4cULL,
    0x4cc5d4becb3e42b6ULL, 0x597f299cfc657e2aULL, 0x5fcb6fab3ad6faecULL, 0x6c44198c4a475817ULL};

// n must lie between 1 and 31, or 1 and 63 for rotr64, because a shift by the full width is
// undefined.
inline uint32_t rotr32(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
inline uint64_t rotr64(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

// Going byte by byte works at any alignment and on hosts of either byte order: 01 02 03 04 gives
// 0x01020304. The casts come before the shifts because a byte would otherwise be promoted to
// signed int, which a shift by 24 can overflow.
inline uint32_t loadBE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline uint64_t loadBE64(const uint8_t* p) {
  return (uint64_t(loadBE32(p)) << 32) | uint64_t(loadBE32(p + 4));
}
inline void storeBE32(uint32_t x, uint8_t* p) {
  for(int i = 0; i < 4; i++)
    p[i] = uint8_t(x >> (24 - 8 * i));
}
inline void storeBE64(uint64_t x, uint8_t* p) {
  for(int i = 0; i < 8; i++)
    p[i] = uint8_t(x >> (56 - 8 * i));
}

// The compiler may drop a plain memset of a context that is about to die.
void secureZero(void* p, size_t len) {
  volatile uint8_t* v = static_cast<volatile uint8_t*>(p);
  for(size_t i = 0; i < len; i++)
    v[i] = 0;
}

// Running state of one SHA-256 computation. buffer keeps the bytes that do not yet fill a block,
// and between calls of update bufferLen stays below BLOCK_LEN.
struct Sha256Context {
  static constexpr size_t BLOCK_LEN = 64;
  uint32_t state[8];
  uint64_t bitCount;
  uint8_t buffer[BLOCK_LEN];
  size_t bufferLen;

  Sha256Context() : bitCount(0), bufferLen(0) {
    for(int i = 0; i < 8; i++)
      state[i] = SHA256_INIT[i];
    std::memset(buffer, 0, sizeof(buffer));
  }
  ~Sha256Context() { secureZero(this, sizeof(*this)); }

  void compress(const uint8_t* block) {
    uint32_t w[64];
    for(int i = 0; i < 16; i++)
      w[i] = loadBE32(block + 4 * i);
    // Extends the 16 message words to 64, each from four earlier ones: w[16] comes from w[0],
    // w[1], w[9] and w[14].
    for(int i = 16; i < 64; i++) {
      uint32_t s0 = rotr32(w[i - 15], 7) ^ rotr32(w[i - 15], 18) ^ (w[i - 15] >> 3);
      uint32_t s1 = rotr32(w[i - 2], 17) ^ rotr32(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for(int i = 0; i < 64; i++) {
      uint32_t sum1 = rotr32(e, 6) ^ rotr32(e, 11) ^ rotr32(e, 25);
      // ch takes the bit of f where e has a 1 and the bit of g where it has a 0; maj below takes
      // the value that at least two of a, b and c share.
      uint32_t ch = (e & f) ^ (~e & g);
      uint32_t t1 = h + sum1 + ch + SHA256_K[i] + w[i];
      uint32_t sum0 = rotr32(a, 2) ^ rotr32(a, 13) ^ rotr32(a, 22);
      uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
      uint32_t t2 = sum0 + maj;
      // The shift runs from h towards a so that each variable takes its neighbour's old value; the
      // reverse order would spread one value through them all.
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    // Adding to the old state, rather than replacing it, chains each block to those before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
    secureZero(w, sizeof(w));
  }

  void addBitCount(size_t len) { bitCount += static_cast<uint64_t>(len) << 3; }

  void writeLength(uint8_t* dst) const { storeBE64(bitCount, dst); }
  static constexpr size_t LENGTH_BYTES = 8;

  void digestBytes(uint8_t* out, size_t numBytes) const {
    for(size_t i = 0; i < numBytes / 4; i++)
      storeBE32(state[i], out + 4 * i);
  }
};

struct Sha512Context {
  static constexpr size_t BLOCK_LEN = 128;
  uint64_t state[8];
  uint64_t bitCountLow;
  uint64_t bitCountHigh;
  uint8_t buffer[BLOCK_LEN];
  size_t bufferLen;

  explicit Sha512Context(const uint64_t* init) : bitCountLow(0), bitCountHigh(0), bufferLen(0) {
    for(int i = 0; i < 8; i++)
      state[i] = init[i];
    std::memset(buffer, 0, sizeof(buffer));
  }
  ~Sha512Context() { secureZero(this, sizeof(*this)); }

  void compress(const uint8_t* block) {
    uint64_t w[80];
    for(int i = 0; i < 16; i++)
      w[i] = loadBE64(block + 8 * i);
    for(int i = 16; i < 80; i++) {
      uint64_t s0 = rotr64(w[i - 15], 1) ^ rotr64(w[i - 15], 8) ^ (w[i - 15] >> 7);
      uint64_t s1 = rotr64(w[i - 2], 19) ^ rotr64(w[i - 2], 61) ^ (w[i - 2] >> 6);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
    for(int i = 0; i < 80; i++) {
      uint64_t sum1 = rotr64(e, 14) ^ rotr64(e, 18) ^ rotr64(e, 41);
      uint64_t ch = (e & f) ^ (~e & g);
      uint64_t t1 = h + sum1 + ch + SHA512_K[i] + w[i];
      uint64_t sum0 = rotr64(a, 28) ^ rotr64(a, 34) ^ rotr64(a, 39);
      uint64_t maj = (a & b) ^ (a & c) ^ (b & c);
      uint64_t t2 = sum0 + maj;
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
    secureZero(w, sizeof(w));
  }

  // A 128-bit count: the bits of len * 8 that do not fit the low word go to the high word, plus the carry.
  void addBitCount(size_t len) {
    uint64_t lenBytes = static_cast<uint64_t>(len);
    uint64_t addLow = lenBytes << 3;
    bitCountHigh += lenBytes >> 61;
    bitCountLow += addLow;
    // An unsigned sum smaller than one of its addends has wrapped. A low word of 2^64 - 8 plus 16
    // gives 8, which is below 16, so the carry is added.
    if(bitCountLow < addLow) bitCountHigh++;
  }

  void writeLength(uint8_t* dst) const {
    storeBE64(bitCountHigh, dst);
    storeBE64(bitCountLow, dst + 8);
  }
  static constexpr size_t LENGTH_BYTES = 16;

  // SHA-384 asks for 48 bytes and gets the first six state words; the last two are left out.
  void digestBytes(uint8_t* out, size_t numBytes) const {
    for(size_t i = 0; i < numBytes / 8; i++)
      storeBE64(state[i], out + 8 * i);
  }
};

// Tops up a partly filled buffer first, then compresses whole blocks straight from msg, then
// stores the rest. With 10 bytes buffered and 100 more for SHA-256, 54 complete the block and the
// other 46 wait in the buffer.
template <typename Context>
void update(Context& ctx, const uint8_t* msg, size_t len) {
  if(len == 0) return;
  ctx.addBitCount(len);
  if(ctx.bufferLen > 0) {
    size_t room = Context::BLOCK_LEN - ctx.bufferLen;
    // Strictly less, so input that exactly fills the block is compressed at once. The buffer is
    // therefore never full on return, and finish has room for its marker byte.
    if(len < room) {
      std::memcpy(ctx.buffer + ctx.bufferLen, msg, len);
      ctx.bufferLen += len;
      return;
    }
    std::memcpy(ctx.buffer + ctx.bufferLen, msg, room);
    ctx.compress(ctx.buffer);
    ctx.bufferLen = 0;
    msg += room;
    len -= room;
  }
  while(len >= Context::BLOCK_LEN) {
    ctx.compress(msg);
    msg += Context::BLOCK_LEN;
    len -= Context::BLOCK_LEN;
  }
  if(len > 0) {
    std::memcpy(ctx.buffer, msg, len);
    ctx.bufferLen = len;
  }
}

template <typename Context>
void finish(Context& ctx, uint8_t* digest, size_t digestLen) {
  constexpr size_t lengthPos = Context::BLOCK_LEN - Context::LENGTH_BYTES;
  ctx.buffer[ctx.bufferLen++] = 0x80;
  // The length field must end the last block. For SHA-256 it starts at byte 56: with 55 bytes left
  // the marker ends just before it and one block is enough, while 56 bytes push the marker into
  // the field, so this block is zero-filled and compressed and the length goes into another.
  if(ctx.bufferLen > lengthPos) {
    std::memset(ctx.buffer + ctx.bufferLen, 0, Context::BLOCK_LEN - ctx.bufferLen);
    ctx.compress(ctx.buffer);
    ctx.bufferLen = 0;
  }
  // Clears bytes of earlier blocks that may still lie in the buffer and would otherwise be hashed.
  std::memset(ctx.buffer + ctx.bufferLen, 0, lengthPos - ctx.bufferLen);
  ctx.writeLength(ctx.buffer + lengthPos);
  ctx.compress(ctx.buffer);
  ctx.digestBytes(digest, digestLen);
}

enum class Algo { SHA256, SHA384, SHA512 };

constexpr size_t MAX_DIGEST_LEN = 64;

size_t digestLength(Algo algo) {
  switch(algo) {
    case Algo::SHA256:
      return 32;
    case Algo::SHA384:
      return 48;
    default:
      return 64;
  }
}

// digest must have room for digestLength(algo) bytes. The context wipes itself when its scope
// ends.
void digestOf(Algo algo, const uint8_t* msg, size_t len, uint8_t* digest) {
  if(algo == Algo::SHA256) {
    Sha256Context ctx;
    update(ctx, msg, len);
    finish(ctx, digest, digestLength(algo));
  } else {
    Sha512Context ctx(algo == Algo::SHA384 ? SHA384_INIT : SHA512_INIT);
    update(ctx, msg, len);
    finish(ctx, digest, digestLength(algo));
  }
}

// One message in any of the three input forms.
struct Message {
  // Points into the caller's memory for text and bytes, which must stay valid during the call, and
  // into wordBytes for words. A copy of a word Message would still point into the original's
  // vector, so the writers take it by reference.
  const uint8_t* bytes;
  size_t len;
  std::vector<uint8_t> wordBytes;

  // The terminating zero is not hashed, and text must not be null.
  explicit Message(const char* text)
      : bytes(reinterpret_cast<const uint8_t*>(text)), len(std::strlen(text)) {}
  Message(const uint8_t* msg, size_t n) : bytes(msg), len(n) {}
  // Words are hashed in big-endian byte order, so 0x61626364 gives the digest of "abcd" on any
  // host. bytes is set in the body because it is declared, and so initialized, before wordBytes.
  Message(const uint32_t* words, size_t numWords) : bytes(nullptr), len(0), wordBytes(numWords * 4) {
    for(size_t i = 0; i < numWords; i++)
      storeBE32(words[i], wordBytes.data() + 4 * i);
    bytes = wordBytes.data();
    len = wordBytes.size();
  }
};

// out needs two characters per digest byte and one for the terminator: 65, 97 or 129.
void writeHex(Algo algo, const Message& m, char* out) {
  static const char* const DIGITS = "0123456789abcdef";
  uint8_t digest[MAX_DIGEST_LEN];
  digestOf(algo, m.bytes, m.len, digest);
  size_t n = digestLength(algo);
  for(size_t i = 0; i < n; i++) {
    out[2 * i] = DIGITS[digest[i] >> 4];
    out[2 * i + 1] = DIGITS[digest[i] & 0xF];
  }
  out[2 * n] = '\0';
  secureZero(digest, sizeof(digest));
}

void writeBytes(Algo algo, const Message& m, uint8_t* out) { digestOf(algo, m.bytes, m.len, out); }

// Writes 8, 12 or 16 words depending on the algorithm; writeWords64 writes half as many.
void writeWords32(Algo algo, const Message& m, uint32_t* out) {
  uint8_t digest[MAX_DIGEST_LEN];
  digestOf(algo, m.bytes, m.len, digest);
  for(size_t i = 0; i < digestLength(algo) / 4; i++)
    out[i] = loadBE32(digest + 4 * i);
  secureZero(digest, sizeof(digest));
}

void writeWords64(Algo algo, const Message& m, uint64_t* out) {
  uint8_t digest[MAX_DIGEST_LEN];
  digestOf(algo, m.bytes, m.len, digest);
  for(size_t i = 0; i < digestLength(algo) / 8; i++)
    out[i] = loadBE64(digest + 8 * i);
  secureZero(digest, sizeof(digest));
}

}  // namespace

// Defines the three input overloads of one SHA2 function. The temporary Message lives until the
// writer call has finished, so the bytes it owns stay valid throughout. OUT_TYPE has to match the
// output parameter of WRITER.
#define TORVEL_SHA2_FORMS(NAME, ALGO, WRITER, OUT_TYPE)                                              \
  void SHA2::NAME(const char* msg, OUT_TYPE* hashResult) { WRITER(ALGO, Message(msg), hashResult); } \
  void SHA2::NAME(const uint8_t* msg, size_t len, OUT_TYPE* hashResult) {                            \
    WRITER(ALGO, Message(msg, len), hashResult);                                                     \
  }                                                                                                  \
  void SHA2::NAME(const uint32_t* msg, size_t numWords, OUT_TYPE* hashResult) {                      \
    WRITER(ALGO, Message(msg, numWords), hashResult);                                                \
  }

TORVEL_SHA2_FORMS(hash256Hex, Algo::SHA256, writeHex, char)
TORVEL_SHA2_FORMS(hash256Bytes, Algo::SHA256, writeBytes, uint8_t)
TORVEL_SHA2_FORMS(hash256Words32, Algo::SHA256, writeWords32, uint32_t)
TORVEL_SHA2_FORMS(hash256Words64, Algo::SHA256, writeWords64, uint64_t)
TORVEL_SHA2_FORMS(hash384Hex, Algo::SHA384, writeHex, char)
TORVEL_SHA2_FORMS(hash384Bytes, Algo::SHA384, writeBytes, uint8_t)
TORVEL_SHA2_FORMS(hash384Words32, Algo::SHA384, writeWords32, uint32_t)
TORVEL_SHA2_FORMS(hash384Words64, Algo::SHA384, writeWords64, uint64_t)
TORVEL_SHA2_FORMS(hash512Hex, Algo::SHA512, writeHex, char)
TORVEL_SHA2_FORMS(hash512Bytes, Algo::SHA512, writeBytes, uint8_t)
TORVEL_SHA2_FORMS(hash512Words32, Algo::SHA512, writeWords32, uint32_t)
TORVEL_SHA2_FORMS(hash512Words64, Algo::SHA512, writeWords64, uint64_t)

#undef TORVEL_SHA2_FORMS
