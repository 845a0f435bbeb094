#ifndef CORE_RAND_H_
#define CORE_RAND_H_

#include <cmath>
#include <cstdint>
#include <string>

#include "core/errors.h"

// Permuted congruential generator (PCG-XSH-RR 64/32), used from the given state with no warm-up.
class PCG32 {
 public:
  explicit PCG32(uint64_t state) : s(state) {}
  void init(uint64_t state) { s = state; }

  // The output is taken from the advanced state.
  uint32_t nextUInt() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    uint32_t x = static_cast<uint32_t>(((s >> 18) ^ s) >> 27);
    uint32_t r = static_cast<uint32_t>(s >> 59);
    return (x >> r) | (x << ((32 - r) & 31));
  }

  // Fixed-sequence check; ends the process through Global::fatalError on a difference.
  static void test();

 private:
  uint64_t s;
};

// xorshift1024* with shifts 31, 11, 30, returning the upper half of the low 64 bits of the product.
class XorShift1024Mult {
 public:
  static constexpr int XORMULT_LEN = 16;

  explicit XorShift1024Mult(const uint64_t* initState) { init(initState); }
  void init(const uint64_t* initState) {
    for(int i = 0; i < XORMULT_LEN; i++)
      a[i] = initState[i];
    aIdx = 0;
  }

  uint32_t nextUInt() {
    uint64_t s0 = a[aIdx];
    aIdx = (aIdx + 1) & (XORMULT_LEN - 1);
    uint64_t s1 = a[aIdx];
    s1 ^= s1 << 31;
    a[aIdx] = s1 ^ s0 ^ (s1 >> 11) ^ (s0 >> 30);
    return static_cast<uint32_t>((a[aIdx] * 1181783497276652981ULL) >> 32);
  }

  // Fixed-sequence check; ends the process through Global::fatalError on a difference.
  static void test();

 private:
  uint64_t a[XORMULT_LEN];
  uint64_t aIdx;
};

// The seeded random generator. Every draw is built on one 32-bit draw in a fixed way, so a generator
// seeded with the same text yields the same stream on every platform. No locks: one thread per Rand.
//
// Broken preconditions (a bound of 0, a > b, a negative weight or a zero total weight, a shape that is not
// positive) throw StringError before anything is drawn, so valid calls keep their streams.
class Rand {
 public:
  // Seeded from a process-wide counter, the clock and the process id: different at every construction.
  Rand();
  explicit Rand(const char* seed);
  explicit Rand(const std::string& seed);
  // The same stream as the text of the seed's 16 upper-case hexadecimal digits.
  explicit Rand(uint64_t seed);

  // Reseeding gives exactly the stream of a new Rand with the same seed.
  void init();
  void init(const char* seed);
  void init(const std::string& seed);
  void init(uint64_t seed);

  // Uniform 32-bit draw: the sum of one PCG32 and one XorShift1024Mult output.
  uint32_t nextUInt() { return pcg32.nextUInt() + xorMult.nextUInt(); }
  // Uniform in [0, n); n must be at least 1.
  uint32_t nextUInt(uint32_t n);
  // Index in [0, n) with probability relProbs[i] / sum; weights non-negative with a positive sum.
  uint32_t nextUInt(const int32_t* relProbs, int32_t n);

  int32_t nextInt() { return static_cast<int32_t>(nextUInt()); }
  // Uniform in [a, b], both ends included; requires a <= b.
  int32_t nextInt(int32_t a, int32_t b);

  // Two draws, the first the low half.
  uint64_t nextUInt64() {
    uint64_t x1 = nextUInt();
    uint64_t x2 = nextUInt();
    return x1 | (x2 << 32);
  }
  // Uniform in [0, n); n must be at least 1.
  uint64_t nextUInt64(uint64_t n);

  // Uniform in [0, 1) from 53 bits: 0 is possible, 1 is not.
  double nextDouble() { return static_cast<double>(nextUInt64() & 0x1FFFFFFFFFFFFFULL) * DOUBLE_SCALE; }
  double nextDouble(double max) { return nextDouble() * max; }
  double nextDouble(double a, double b) { return nextDouble() * (b - a) + a; }

  // Polar method; the second value of each pair is cached for the next call.
  double nextGaussian();
  // Negative infinity when the uniform draw is 0.
  double nextLogistic() {
    double x = nextDouble();
    return std::log(x / (1.0 - x));
  }
  // Mean 1, never above -ln(1e-16).
  double nextExponential() {
    double x;
    do {
      x = nextDouble();
    } while(x <= 1e-16);
    return -std::log(x);
  }
  // Marsaglia-Tsang with scale 1; the shape must be greater than 0.
  double nextGamma(double shape);

  // Self-test of the generator and of SHA-2; ends the process on the first failure.
  static void runTests();

 private:
  static constexpr double DOUBLE_SCALE = 1.1102230246251565e-16;  // 2^-53

  XorShift1024Mult xorMult;
  PCG32 pcg32;
  bool hasGaussian;
  double storedGaussian;

  // Uniform in [0, 1], rounded to nearest: sums close to 2^64 give exactly 1.0. Only for gamma variates.
  double nextCanonicalDouble();
  [[noreturn]] static void failPrecondition(const char* message);
};

inline uint32_t Rand::nextUInt(uint32_t n) {
  if(n == 0) failPrecondition("Rand::nextUInt - n must be at least 1");
  while(true) {
    uint32_t x = nextUInt();
    uint32_t r = x % n;
    // Redraw when the block of n values holding x is cut off by the end of the 32-bit range.
    if(static_cast<uint64_t>(x - r) + (n - 1) <= 0xFFFFFFFFULL) return r;
  }
}

inline uint64_t Rand::nextUInt64(uint64_t n) {
  if(n == 0) failPrecondition("Rand::nextUInt64 - n must be at least 1");
  while(true) {
    uint64_t x = nextUInt64();
    uint64_t r = x % n;
    if(x - r <= UINT64_MAX - (n - 1)) return r;
  }
}

inline int32_t Rand::nextInt(int32_t a, int32_t b) {
  if(a > b) failPrecondition("Rand::nextInt - a must not exceed b");
  uint32_t span = static_cast<uint32_t>(b) - static_cast<uint32_t>(a) + 1U;
  if(span == 0) return nextInt();
  return static_cast<int32_t>(static_cast<uint32_t>(a) + nextUInt(span));
}

inline double Rand::nextCanonicalDouble() {
  double x1 = static_cast<double>(nextUInt());
  double x2 = static_cast<double>(nextUInt());
  return (x1 + x2 * 4294967296.0) / 18446744073709551616.0;
}

#endif  // CORE_RAND_H_
