#ifndef CORE_HASH_H_
#define CORE_HASH_H_

#include <cstdint>
#include <ostream>

// A 128-bit hash: the identity of a position, of a game text and of a cached net input.
// Hashes are combined by word-wise XOR, so adding the same term twice removes it.
struct Hash128 {
  uint64_t hash0;  // low word, printed second
  uint64_t hash1;  // high word, printed first

  constexpr Hash128() : hash0(0), hash1(0) {}
  constexpr Hash128(uint64_t h0, uint64_t h1) : hash0(h0), hash1(h1) {}

  constexpr bool operator==(const Hash128& other) const {
    return hash0 == other.hash0 && hash1 == other.hash1;
  }
  constexpr bool operator!=(const Hash128& other) const { return !(*this == other); }

  constexpr Hash128 operator^(const Hash128& other) const {
    return Hash128(hash0 ^ other.hash0, hash1 ^ other.hash1);
  }
  Hash128& operator^=(const Hash128& other) {
    hash0 ^= other.hash0;
    hash1 ^= other.hash1;
    return *this;
  }
};

// 32 upper-case hexadecimal digits, hash1 first, each word zero-padded to 16 digits.
std::ostream& operator<<(std::ostream& out, const Hash128& hash);

namespace Hash {

// One step of a 64-bit linear congruential generator.
constexpr uint64_t lcgStep(uint64_t x) { return x * 0x27bb2ee687b0b0fdULL + 0xb504f32dULL; }

// The 64-bit finalizer of MurmurHash3.
constexpr uint64_t murmurMix64(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

// Folds a signed integer into a hash through its two's-complement bit pattern. Folding the same value
// twice cancels out.
inline void foldInt64(Hash128& hash, int64_t value) {
  uint64_t mixed = murmurMix64(static_cast<uint64_t>(value));
  hash.hash0 ^= mixed;
  hash.hash1 ^= lcgStep(mixed);
}

}  // namespace Hash

#endif  // CORE_HASH_H_
