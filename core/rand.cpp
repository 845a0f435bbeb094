/*
 * Turns seed text into generator state and draws weighted indexes, normals and gamma variates from
 * it. The constructors and the other init overloads all lead to init(const string&), which hashes
 * the seed text with a running number until the xorshift and PCG32 states are filled. From then on
 * a result depends on the seed and on the draws made before it, so the order and number of draws
 * inside a method are part of what it returns. runTests pins this down by comparing output from
 * fixed seeds, and SHA-2 digests, with stored values.
 */
#include "core/rand.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <iostream>
#include <locale>
#include <sstream>
#include <vector>

#include "core/global.h"
#include "core/randselftest.h"
#include "core/sha2.h"
#include "core/test.h"
#include "core/timer.h"

using std::string;

namespace {

// Makes clock-seeded generators built at the same moment on different threads differ.
std::atomic<int32_t> clockSeedCounter(0);

// The first eight digest bytes, read as one big-endian number. The text goes in as a C string, so
// it counts up to its first zero byte.
uint64_t sha256FirstWord(const string& text) {
  uint64_t words[4];
  SHA2::hash256Words64(text.c_str(), words);
  return words[0];
}

// The first 24 draws of Rand("abc"). The first sixteen stand again in decimal at the top of
// EXPECTED_RAND_TESTS (0x8D25293F is 2368022847), so a change to seeding or to nextUInt() touches
// both tables.
constexpr uint32_t ABC_EXPECTED[24] = {
    0x8D25293F, 0xE87BE2D9, 0xC5424597, 0xE0608F99, 0x55DD51F1, 0x8BEC9862, 0xF2AAA3BC, 0x077E767D,
    0xA9E3208E, 0x68BF343D, 0xD8F91FA9, 0xE703DF24, 0xD382C1FE, 0xBCFCB106, 0x10FC902E, 0x4E88FF31,
    0x8F003FD8, 0xDEBEB950, 0x73A832CF, 0x8B04A3ED, 0x5CB5A5C9, 0x36FD9D1F, 0xA5D6E74F, 0x274E20A5};

constexpr uint32_t PCG32_EXPECTED[16] = {
    0xB3766CBD, 0x65FDD305, 0x2A3B9B9C, 0x09A2DEE9, 0x1A86AABC, 0x36A98234, 0x82E6E2B4, 0x10C077E5,
    0x29755FC7, 0xF7FA7B5C, 0x1CB7AE7D, 0xCCE0E3D9, 0x065EC08B, 0x505D1CDB, 0x8B778F3C, 0xDB72F217};

// Placeholder state of a Rand under construction; init replaces it before any draw.
constexpr uint64_t UNSEEDED_STATE[16] = {};

// Multiples of the golden-ratio constant 0x9E3779B97F4A7C15.
constexpr uint64_t XORMULT_TEST_STATE[16] = {
    0x9E3779B97F4A7C15ULL, 0x3C6EF372FE94F82AULL, 0xDAA66D2C7DDF743FULL, 0x78DDE6E5FD29F054ULL,
    0x1715609F7C746C69ULL, 0xB54CDA58FBBEE87EULL, 0x538454127B096493ULL, 0xF1BBCDCBFA53E0A8ULL,
    0x8FF34785799E5CBDULL, 0x2E2AC13EF8E8D8D2ULL, 0xCC623AF8783354E7ULL, 0x6A99B4B1F77DD0FCULL,
    0x08D12E6B76C84D11ULL, 0xA708A824F612C926ULL, 0x454021DE755D453BULL, 0xE3779B97F4A7C150ULL};

constexpr uint32_t XORMULT_EXPECTED[32] = {
    0x25D86741, 0x2B6B7C57, 0x27900A0B, 0xFF2F5C5E, 0x3E2545ED, 0xB738237D, 0x1C3E39A7, 0x352A5BE6,
    0xF0488CEA, 0x599520CB, 0x2F367508, 0xBB84595A, 0xC53D20C9, 0x9964BD04, 0xB82BD8EE, 0x49628F7B,
    0xEDF05818, 0x704710C6, 0x4376A9E0, 0xE609BB8A, 0x8F378D5D, 0x707F5321, 0x49BA7C11, 0x1DBCC80B,
    0x2A9DFA6F, 0x609C49BC, 0xBD0C657C, 0x9AEDF4A7, 0xCCE2E749, 0xE31F72D3, 0xEE69A3EE, 0x49269F95};

const char* const EXPECTED_HASH_TEST = R"%%(

e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855
aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa
21ec055b38ce759cd4d0f477e9bdec2c5b8199945db4439bae334a964df6246c
aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaabbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
530324237c4062cee93afcc3433135c4a4729e6b234ecd83b08992a6032efafb
aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaabbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbccccccccccccccccccccccccccccccccccccc
acc0500a6ebb7fc2c7b265db4e22d1ad1d55908dfdc89913520ba9be50a7720d
aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaabbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbcccccccccccccccccccccccccccccccccccccddddddddddddddddddddddddddddddddddddd
280a8797e00868c757e92d9e13e8e51eaffc4673c53a1d1a8e361cdbf010a328
aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaabbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbcccccccccccccccccccccccccccccccccccccdddddddddddddddddddddddddddddddddddddeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee
1e01ec99dbb0c2f3fd950046138824070024554faeab5bf1e52207d445de223c
aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaabbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbcccccccccccccccccccccccccccccccccccccdddddddddddddddddddddddddddddddddddddeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeefffffffffffffffffffffffffffffffffffff
e5d833a44b2d96fc759f6fbed2e7f303bb7da4400fedb8b3faf395a2fde67c10
aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaabbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbcccccccccccccccccccccccccccccccccccccdddddddddddddddddddddddddddddddddddddeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeefffffffffffffffffffffffffffffffffffffggggggggggggggggggggggggggggggggggggg
d1add41e943cf0a880d20847366b573c9fa5181c83ac0284066186d1838c76e0
aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaabbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbcccccccccccccccccccccccccccccccccccccdddddddddddddddddddddddddddddddddddddeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeefffffffffffffffffffffffffffffffffffffggggggggggggggggggggggggggggggggggggghhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh
2bbaf6f3a2feef7c8edd672aad9919ce18db46919ab18844ab07585188de0860
aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaabbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbcccccccccccccccccccccccccccccccccccccdddddddddddddddddddddddddddddddddddddeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeefffffffffffffffffffffffffffffffffffffggggggggggggggggggggggggggggggggggggghhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii
d1cb4132d32c95e9146d1f439b1a58c8dcc27c0fc15939cfbe2e1bbad8099c0f

cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e
aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa
ae77859a42c40e3973aa42bc8fbe8713444f65173580507d7c4bcc7c85d7f8c93204f433d506e912504ea37c766af17e649bdf6c8356f6e8e65bf4e9321987cb
aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaabbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
5e7e8082ac407147815aeb5419db505d456d7d4cdd4f20c62433f4e2bf09a5c8f649f5f032d55e650f7e696408b5aa24226153988dad515eb5338e2c142c7a84
aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaabbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbccccccccccccccccccccccccccccccccccccc
714169c309360077960236926fb18c77b5dfa407729b6574105dd1fd8806d04e17f9fff91c99235e1d45a307699039a41753f30cadb2759aed84c4e97d14d382
aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaabbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbcccccccccccccccccccccccccccccccccccccddddddddddddddddddddddddddddddddddddd
3f427dadf9a6ca0e194236c243f51f37b0be5811ce17abc43c80fea7dd0fc73a76a26416192b68fb2bf49be8c2f07ce365ea041672293c81cf76b9ed8f106bcb
aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaabbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbcccccccccccccccccccccccccccccccccccccdddddddddddddddddddddddddddddddddddddeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee
52ac4b2cf1588a5804800cb26b9356824c75044a1ed5c0dbf0a088e8de77557dcec5a36f60691392eb4b7ed54243e90dc6d743143b336ce36bd30ba8c4dd787d
aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaabbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbcccccccccccccccccccccccccccccccccccccdddddddddddddddddddddddddddddddddddddeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeefffffffffffffffffffffffffffffffffffff
1c2983945b90a8f520becaa4d7f2ece194116e1e5f2fec15dd2838e97f4df3a7a2133b8a4353339f3952fc9c1c566783e5f8519457d5bbdcc6e5ec168173dba8
aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaabbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbcccccccccccccccccccccccccccccccccccccdddddddddddddddddddddddddddddddddddddeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeefffffffffffffffffffffffffffffffffffffggggggggggggggggggggggggggggggggggggg
06d9cf68dca1e30acbf0e4a02896262ef698580da1a531506f791e3189747226be5da53b085aeba40795f20aa2771b1c6ab69cb320e7b6dc3c1adb3bdac475c1
aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaabbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbcccccccccccccccccccccccccccccccccccccdddddddddddddddddddddddddddddddddddddeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeefffffffffffffffffffffffffffffffffffffggggggggggggggggggggggggggggggggggggghhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh
a9fda6993a622f9e72076492050cd04625dbd85140bfbba6d08a3fb24eb42143dbc7b1c4f8cd61cf6ccd67eb8b9825f448f8c44b312a6c762c7c1ca5eb5f34b7
aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaabbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbcccccccccccccccccccccccccccccccccccccdddddddddddddddddddddddddddddddddddddeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeefffffffffffffffffffffffffffffffffffffggggggggggggggggggggggggggggggggggggghhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii
404c54bfd3552a11352a3c70172d706b159506b4cc0d40126a4291b48e3c1e506ab882d8b6a8380442b5fd7cdca1fc4e9e9ff51379447181fe214a2a07b477ff
)%%";

// The sections follow each other in one stream of draws. The 17th value of ABC_EXPECTED,
// 0x8F003FD8 or 2399158232, leaves 8 modulo 27, which is the first value under rand.nextUInt(27).
// A method that draws once more or once less therefore shifts the sections after its own.
const char* const EXPECTED_RAND_TESTS = R"%%(
rand.nextUInt()
2368022847
3900433113
3309454743
3764424601
1440567793
2347538530
4071269308
125728381
2850234510
1757361213
3640205225
3875790628
3548561918
3170676998
284987438
1317601073
rand.nextUInt(27)
8
14
24
21
24
9
20
5
4
25
19
19
22
21
9
12
rand.nextInt()
2032136641
-1484690267
-1162496884
-740885019
1341706441
277308650
546758271
1569362505
1722893617
-280154620
-1420292415
-570959358
631721904
-1703885216
2121986197
1409159894
rand.nextInt(-8,8)
8
1
6
0
0
-5
-2
8
-8
8
-8
0
4
-8
-6
-7
rand.nextUInt64()
14418078273872605708
15656272520058952416
1815003353704009443
16763916499353172813
12487021701330837924
3078632268415805218
5899695363489918344
2316637589152137835
3936601489392549938
3172688217440043471
8729586732234677986
4188965795452063568
10742528258072691946
11328279065428005175
9328994114736784186
16748335411137583871
rand.nextUInt64(0xFFffffFFFFULL)
000000A3B324F34A
0000004458B3422E
000000E1C37C2662
00000098B80D8319
0000004FC0DC3BCF
000000A13B506E1D
000000C71DAF87D8
00000034A1026F53
000000450CAF1770
000000CE1FD7E402
000000318460E228
0000009FBECC5B03
000000602629752A
0000005C170F3F7E
000000924AE74CD1
0000000DFEDC1D82
rand.nextDouble()
0.080862
0.547609
0.796694
0.577365
0.997252
0.993346
0.997749
0.881844
0.186606
0.930101
0.500096
0.258518
0.987045
0.384286
0.343331
0.501281
rand.nextDouble(12)
8.04997
9.68375
6.79008
5.47923
2.05584
3.74097
9.23618
3.24588
0.506804
6.11743
2.44672
6.41922
3.01077
7.08368
10.1102
3.49022
rand.nextDouble(-100,100)
24.5489
-91.3789
-30.2139
4.20313
-4.4925
4.33685
82.1587
-23.792
26.9889
-1.93572
60.4881
-54.8498
37.7642
77.027
68.3438
-11.1699
rand.nextGaussian()
-1.04102
1.02086
-2.21387
1.18239
0.464025
0.201022
0.924891
-1.77215
0.783248
0.43083
1.22297
-0.779088
0.437384
-0.712373
0.921093
-0.690558
rand.nextLogistic()
-0.949963
-0.309666
1.25673
0.0234923
-4.13501
1.48687
-2.68628
-0.197865
-2.87159
-4.15327
4.69788
0.164818
1.87224
-0.208472
-1.73322
-0.607461
rand.nextGamma(1)
0.274704
0.0744126
0.471163
0.0774803
0.963182
0.165412
0.213661
0.730311
2.24201
0.468865
0.0571607
0.905897
2.60238
0.64582
0.158352
0.685324
rand.nextGamma(0.1)
0.000316875
3.15072e-09
1.08349e-06
0.108733
0.00341049
2.32469e-11
4.49661e-07
0.0029474
0.669966
1.00563e-08
0.64905
7.22175e-13
1.2857e-07
0.0177569
1.85445e-09
3.17753e-07
rand.nextGamma(4)
1.57075
4.32638
1.22375
2.30653
2.28736
5.2053
3.4774
3.89106
3.4363
1.49415
3.48808
6.74786
3.68859
1.31681
2.39111
2.90081
)%%";

// The sample lines record one run from a fixed seed, so a change to a draw method moves them. The
// expected lines are theoretical moments and stay the same.
const char* const EXPECTED_MOMENT_TESTS = R"%%(
Uniform sample: Mean 0.499714 Variance 0.083704 Skew 0.003446 ExcessKurt -1.202311
Uniform expected: Mean 0.500000 Variance 0.083333 Skew 0.000000 ExcessKurt -1.200000
Gaussian sample: Mean -0.000782 Variance 1.001046 Skew 0.015581 ExcessKurt 0.012558
Gaussian expected: Mean 0.000000 Variance 1.000000 Skew 0.000000 ExcessKurt 0.000000
Logistic sample: Mean 0.003819 Variance 3.283142 Skew 0.003153 ExcessKurt 1.149271
Logistic expected: Mean 0.000000 Variance 3.289868 Skew 0.000000 ExcessKurt 1.200000
Gamma sample: Mean 0.499243 Variance 0.497366 Skew 2.832579 ExcessKurt 12.005515
Gamma expected: Mean 0.500000 Variance 0.500000 Skew 2.828427 ExcessKurt 12.000000
Gamma sample: Mean 3.998701 Variance 3.992548 Skew 0.986482 ExcessKurt 1.410314
Gamma expected: Mean 4.000000 Variance 4.000000 Skew 1.000000 ExcessKurt 1.500000
Exponential sample: Mean 0.993535 Variance 0.978654 Skew 1.999058 ExcessKurt 5.925246
Exponential expected: Mean 1.000000 Variance 1.000000 Skew 2.000000 ExcessKurt 6.000000
)%%";

// The result type of draw decides the format: integers print in full, doubles with the stream's
// default six significant digits, strings as they are.
template <typename Draw>
void writeSection(std::ostream& out, const char* header, Draw draw) {
  out << header << "\n";
  for(int i = 0; i < 16; i++)
    out << draw() << "\n";
}

// Moments are accumulated in sample order, so the printed text is the same on every platform.
void writeMoments(std::ostream& out, const char* name, const std::vector<double>& sample, double expectedMean,
                  double expectedVariance, double expectedSkew, double expectedExcessKurt) {
  double sum1 = 0.0, sum2 = 0.0, sum3 = 0.0, sum4 = 0.0;
  for(double x : sample) {
    sum1 += x;
    sum2 += x * x;
    sum3 += x * x * x;
    sum4 += x * x * x * x;
  }
  double n = static_cast<double>(sample.size());
  double mean = sum1 / n;
  double ex2 = sum2 / n;
  double ex3 = sum3 / n;
  double ex4 = sum4 / n;
  // These formulas turn raw moments into central ones, with divisor n rather than n - 1. The
  // exponential distribution has raw moments 1, 2, 6 and 24, which give a variance of 2 - 1 = 1, a
  // skew of (6 - 3 - 1) / 1 = 2 and an excess of (24 - 24 + 12 - 3) / 1 - 3 = 6.
  double variance = ex2 - mean * mean;
  double skew = (ex3 - 3 * mean * variance - mean * mean * mean) / std::sqrt(variance * variance * variance);
  double excessKurt =
      (ex4 - 4 * mean * ex3 + 6 * mean * mean * ex2 - 3 * mean * mean * mean * mean) / (variance * variance) -
      3;
  out << Global::strprintf("%s sample: Mean %f Variance %f Skew %f ExcessKurt %f", name, mean, variance, skew,
                           excessKurt)
      << "\n";
  out << Global::strprintf("%s expected: Mean %f Variance %f Skew %f ExcessKurt %f", name, expectedMean,
                           expectedVariance, expectedSkew, expectedExcessKurt)
      << "\n";
}

}  // namespace

void RandSelfTest::expectSequence(const uint32_t* produced, const uint32_t* expected, size_t n,
                                  const char* failMessage) {
  for(size_t i = 0; i < n; i++) {
    if(produced[i] != expected[i]) {
      std::cout << i << "\n";
      std::cout << Global::uint32ToHexString(produced[i]) << "\n";
      std::cout << Global::uint32ToHexString(expected[i]) << "\n";
      Global::fatalError(failMessage);
    }
  }
}

void RandSelfTest::expectSha256Hex(const char* message, const char* expectedHex) {
  char hash[65];
  SHA2::hash256Hex(message, hash);
  if(std::strcmp(hash, expectedHex) != 0) {
    std::cout << hash << "\n";
    // A broken digest would silently change every seed, so it must fail the run.
    Global::fatalError("SHA2 generated unexpected hash");
  }
}

// Both generator tests start from a given state instead of a seed text, so SHA-2 plays no part and
// a failure points at the generator step itself.
void PCG32::test() {
  PCG32 pcg(123);
  uint32_t produced[16];
  for(uint32_t& x : produced)
    x = pcg.nextUInt();
  RandSelfTest::expectSequence(produced, PCG32_EXPECTED, 16, "PCG32 generated unexpected values");
}

void XorShift1024Mult::test() {
  XorShift1024Mult xorMult(XORMULT_TEST_STATE);
  uint32_t produced[32];
  for(uint32_t& x : produced)
    x = xorMult.nextUInt();
  RandSelfTest::expectSequence(produced, XORMULT_EXPECTED, 32,
                               "XorShift1024Mult generated unexpected values");
}

// Neither generator has a default constructor, so both get placeholder values here. init sets the
// Gaussian fields a second time because it must also work on a Rand that has been used.
Rand::Rand() : xorMult(UNSEEDED_STATE), pcg32(0), hasGaussian(false), storedGaussian(0.0) { init(); }
Rand::Rand(const char* seed) : xorMult(UNSEEDED_STATE), pcg32(0), hasGaussian(false), storedGaussian(0.0) {
  init(seed);
}
Rand::Rand(const string& seed) : xorMult(UNSEEDED_STATE), pcg32(0), hasGaussian(false), storedGaussian(0.0) {
  init(seed);
}
Rand::Rand(uint64_t seed) : xorMult(UNSEEDED_STATE), pcg32(0), hasGaussian(false), storedGaussian(0.0) {
  init(seed);
}

// Gathers values that differ between calls, moments and processes into one text and hashes it to a
// 64-bit word. That word is passed on as hexadecimal text, so the stream is the one init(uint64_t)
// gives for the same word.
void Rand::init() {
  int32_t counter = clockSeedCounter.fetch_add(1);
  uint64_t timeNow = static_cast<uint64_t>(static_cast<int64_t>(std::time(nullptr)));
  uint32_t clockTicks = static_cast<uint32_t>(std::clock());
  uint32_t tickCount = Timer::getTickCount();
  int64_t pid = static_cast<int64_t>(getpid());
  // The bars close decimal fields of varying length. Without the first, a tick count of 12 with
  // process id 3 would read the same as 1 with 23.
  string text = Global::intToString(counter) + Global::uint64ToHexString(timeNow) +
                Global::uint32ToHexString(clockTicks) + Global::uint64ToString(tickCount) + "|" +
                Global::int64ToString(pid) + "|";
  init(Global::uint64ToHexString(sha256FirstWord(text)));
}

// The explicit string selects the overload below; passing the pointer on as it is would call this
// function again without end. The pointer must not be null.
void Rand::init(const char* seed) { init(string(seed)); }

// Seed "abc" hashes "abc0", "abc1" and so on up to "abc16", which makes 17 words if none of them
// is zero.
void Rand::init(const string& seed) {
  // Sixteen words for the xorshift state, then one for PCG32, skipping zero words (an all-zero xorshift
  // state would stay zero forever).
  uint64_t words[XorShift1024Mult::XORMULT_LEN + 1];
  int numWords = 0;
  // k counts attempts and numWords counts accepted words, so a zero word uses up its number but
  // leaves no gap in the array.
  for(int32_t k = 0; numWords < XorShift1024Mult::XORMULT_LEN + 1; k++) {
    uint64_t word = sha256FirstWord(seed + Global::intToString(k));
    if(word != 0) words[numWords++] = word;
  }
  xorMult.init(words);
  pcg32.init(words[XorShift1024Mult::XORMULT_LEN]);
  // Otherwise the first nextGaussian after reseeding could return a value left over from the old
  // stream.
  hasGaussian = false;
  storedGaussian = 0.0;
}

void Rand::init(uint64_t seed) { init(Global::uint64ToHexString(seed)); }

void Rand::failPrecondition(const char* message) { throw StringError(message); }

// Draws r below the total weight and walks along the weights until r falls inside one. With
// weights 2, 0, 3 the total is 5: r = 0 and 1 give index 0, and r = 2, 3 and 4 give index 2. Index
// 1 cannot come up, because subtracting 0 never makes r negative.
uint32_t Rand::nextUInt(const int32_t* relProbs, int32_t n) {
  // Fewer than 2^31 weights, each below 2^31, sum to less than 2^62, so 64 bits cannot overflow.
  int64_t total = 0;
  for(int32_t i = 0; i < n; i++) {
    if(relProbs[i] < 0) failPrecondition("Rand::nextUInt - negative weight");
    total += relProbs[i];
  }
  // This also catches n <= 0, where the loop adds nothing, so n - 1 below is a valid index.
  if(total <= 0) failPrecondition("Rand::nextUInt - weights must have a positive total");
  int64_t r = static_cast<int64_t>(nextUInt64(static_cast<uint64_t>(total)));
  for(int32_t i = 0; i < n; i++) {
    r -= relProbs[i];
    if(r < 0) return static_cast<uint32_t>(i);
  }
  // r < total, so the walk always ends above; kept in range regardless.
  return static_cast<uint32_t>(n - 1);
}

// One call computes two normals and returns the first; the next call hands out the stored one and
// draws nothing from the stream. Other draws made in between leave the stored value alone, while
// init discards it.
double Rand::nextGaussian() {
  if(hasGaussian) {
    hasGaussian = false;
    return storedGaussian;
  }
  double p, q, s;
  // Picks points in the square from -1 to 1 until one lies inside the unit circle, which about 79
  // percent do. The centre is refused because log(s) / s is not finite at s = 0. Drawing p and q
  // in separate statements fixes their order, which the stream depends on.
  do {
    p = 2.0 * nextDouble() - 1.0;
    q = 2.0 * nextDouble() - 1.0;
    s = p * p + q * q;
  } while(s >= 1.0 || s == 0.0);
  // One factor turns the point into two independent normals. With p = 0.6 and q = -0.6, s is 0.72
  // and m about 0.955, so this call returns about 0.573 and the next about -0.573.
  double m = std::sqrt(-2.0 * std::log(s) / s);
  storedGaussian = q * m;
  hasGaussian = true;
  return p * m;
}

// Turns a normal z into v = (1 + c * z)^3 and accepts d * v with a probability that corrects its
// distribution. Rejections make the number of draws vary from call to call.
double Rand::nextGamma(double shape) {
  // Written as a negation so that NaN, for which every such comparison is false, is refused too.
  if(!(shape > 0.0)) failPrecondition("Rand::nextGamma - shape must be greater than 0");
  // The method needs a shape of at least 1, so a smaller one is raised by 1 here and corrected at
  // the end. Shape 0.5 gives b = 1.5, d about 1.167 and c about 0.309.
  double b = shape >= 1.0 ? shape : shape + 1.0;
  double d = b - 1.0 / 3.0;
  double c = 1.0 / std::sqrt(9.0 * d);

  // Normals come in pairs from the canonical uniform; the second of a pair belongs to this call only and is
  // separate from the cache of nextGaussian.
  bool hasKeptNormal = false;
  double keptNormal = 0.0;
  // Differs from nextGaussian in ways that shape the stream: it returns the y value first and
  // keeps x, it accepts r = 1 exactly, and its uniforms come from nextCanonicalDouble. Calling
  // nextGaussian here would change the gamma values and make them depend on its cache.
  auto nextNormal = [&]() {
    if(hasKeptNormal) {
      hasKeptNormal = false;
      return keptNormal;
    }
    double x, y, r;
    do {
      double u1 = nextCanonicalDouble();
      double u2 = nextCanonicalDouble();
      x = 2.0 * u1 - 1.0;
      y = 2.0 * u2 - 1.0;
      r = x * x + y * y;
    } while(r > 1.0 || r == 0.0);
    double m = std::sqrt(-2.0 * std::log(r) / r);
    keptNormal = x * m;
    hasKeptNormal = true;
    return y * m;
  };

  double v;
  while(true) {
    double z;
    // The logarithm of v is taken below, so v has to be positive. For shape 4, c is about 0.174
    // and a z below about -5.74 is drawn again.
    do {
      z = nextNormal();
      v = 1.0 + c * z;
    } while(v <= 0.0);
    v = v * v * v;
    double u = nextCanonicalDouble();
    // The first comparison saves work: at z = 1, a u up to 0.9669 is accepted without a logarithm.
    // Beyond that the exact test decides, so a rejection needs both to hold. v is already the cube
    // at this point, as the formula requires.
    if(u > 1.0 - 0.0331 * z * z * z * z && std::log(u) > 0.5 * z * z + d * ((1.0 - v) + std::log(v)))
      continue;
    break;
  }
  if(shape >= 1.0) return d * v;
  // Boost for shapes below 1: gamma(a) = gamma(a+1) * u^(1/a).
  double u;
  do {
    u = nextCanonicalDouble();
  } while(u == 0.0);
  // With shape 0.1 the power is u^10, so u = 0.5 scales the result by about 0.001, which explains
  // the tiny values under rand.nextGamma(0.1). For very small shapes the power can underflow to 0.
  return std::pow(u, 1.0 / shape) * d * v;
}

void Rand::runTests() {
  std::cout << "Running rng and hash tests" << std::endl;

  {
    Rand rand("abc");
    uint32_t produced[24];
    for(uint32_t& x : produced)
      x = rand.nextUInt();
    RandSelfTest::expectSequence(produced, ABC_EXPECTED, 24, "Rand generated unexpected values");
  }

  RandSelfTest::expectSha256Hex("The quick brown fox jumps over the lazy dog.",
                                "ef537f25c895bfa782526529a9b63d97aa631564d5d789c2b765448c8635fb6c");

  std::ostringstream out;
  // A global locale with a decimal comma or digit grouping would otherwise change the streamed
  // numbers and make them differ from the stored text.
  out.imbue(std::locale::classic());

  {
    char hash256[65];
    char hash512[129];
    string s;
    // The message grows by 37 letters a round, from 0 to 333 bytes, and so ends at different
    // places in a block. At 185 bytes, 57 remain after two 64-byte blocks and SHA-256 needs an
    // extra block for the length. At 111 bytes, SHA-512 just fits its marker and length into one
    // 128-byte block.
    for(int i = 0; i < 10; i++) {
      SHA2::hash256Hex(s.c_str(), hash256);
      out << s << "\n" << hash256 << "\n";
      s += string(37, static_cast<char>('a' + i));
    }
    s.clear();
    for(int i = 0; i < 10; i++) {
      SHA2::hash512Hex(s.c_str(), hash512);
      out << s << "\n" << hash512 << "\n";
      s += string(37, static_cast<char>('a' + i));
    }
    Tests::expectOutput("hash test", out, EXPECTED_HASH_TEST);
  }

  {
    // The same seed as in the first block repeats that stream from its start. The sections share
    // this one Rand, so their order must stay that of the expected text.
    Rand rand("abc");
    writeSection(out, "rand.nextUInt()", [&]() { return rand.nextUInt(); });
    writeSection(out, "rand.nextUInt(27)", [&]() { return rand.nextUInt(27); });
    writeSection(out, "rand.nextInt()", [&]() { return rand.nextInt(); });
    writeSection(out, "rand.nextInt(-8,8)", [&]() { return rand.nextInt(-8, 8); });
    writeSection(out, "rand.nextUInt64()", [&]() { return rand.nextUInt64(); });
    writeSection(out, "rand.nextUInt64(0xFFffffFFFFULL)",
                 [&]() { return Global::uint64ToHexString(rand.nextUInt64(0xFFffffFFFFULL)); });
    writeSection(out, "rand.nextDouble()", [&]() { return rand.nextDouble(); });
    writeSection(out, "rand.nextDouble(12)", [&]() { return rand.nextDouble(12); });
    writeSection(out, "rand.nextDouble(-100,100)", [&]() { return rand.nextDouble(-100, 100); });
    writeSection(out, "rand.nextGaussian()", [&]() { return rand.nextGaussian(); });
    writeSection(out, "rand.nextLogistic()", [&]() { return rand.nextLogistic(); });
    writeSection(out, "rand.nextGamma(1)", [&]() { return rand.nextGamma(1); });
    writeSection(out, "rand.nextGamma(0.1)", [&]() { return rand.nextGamma(0.1); });
    writeSection(out, "rand.nextGamma(4)", [&]() { return rand.nextGamma(4); });
    Tests::expectOutput("Rand tests", out, EXPECTED_RAND_TESTS);
  }

  {
    Rand rand("test");
    std::vector<double> sample(100000);
    auto fill = [&](auto draw) {
      for(double& x : sample)
        x = draw();
    };
    const double pi = 3.14159265358979323846;
    fill([&]() { return rand.nextDouble(); });
    writeMoments(out, "Uniform", sample, 0.5, 1.0 / 12.0, 0.0, -1.2);
    fill([&]() { return rand.nextGaussian(); });
    writeMoments(out, "Gaussian", sample, 0.0, 1.0, 0.0, 0.0);
    fill([&]() { return rand.nextLogistic(); });
    writeMoments(out, "Logistic", sample, 0.0, pi * pi / 3.0, 0.0, 1.2);
    fill([&]() { return rand.nextGamma(0.5); });
    // A gamma of shape a and scale 1 has mean and variance a, skew 2 / sqrt(a) and excess 6 / a.
    // Shape 0.5 exercises the correction for shapes below 1, and shape 4 the direct path.
    writeMoments(out, "Gamma", sample, 0.5, 0.5, 2.0 / std::sqrt(0.5), 6.0 / 0.5);
    fill([&]() { return rand.nextGamma(4); });
    writeMoments(out, "Gamma", sample, 4.0, 4.0, 2.0 / std::sqrt(4.0), 6.0 / 4.0);
    fill([&]() { return rand.nextExponential(); });
    writeMoments(out, "Exponential", sample, 1.0, 1.0, 2.0, 6.0);
    Tests::expectOutput("Rand moment tests", out, EXPECTED_MOMENT_TESTS);
  }
}
