/*
 * Runs the built-in self tests of the generators and hashes, together with the helpers that report
 * a mismatch. A failing check ends its process with exit code 1, so each run happens in a child
 * process whose exit code and output are then compared. Success means exit code 0 and, apart from
 * the one heading line of runTests, no output.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/rand.h"
#include "core/randselftest.h"
#include "tests/support/childprocess.h"

namespace {

TEST(RandSelfTestTest, RunTestsPasses) {
  ChildProcess::Result result = ChildProcess::run([]() { Rand::runTests(); });
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_EQ(result.out, "Running rng and hash tests\n");
}

TEST(RandSelfTestTest, GeneratorSequenceChecksPass) {
  ChildProcess::Result result = ChildProcess::run([]() {
    PCG32::test();
    XorShift1024Mult::test();
  });
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_EQ(result.out, "");
}

TEST(RandSelfTestTest, SequenceMismatchReportsTheFirstDifferenceAndFails) {
  // The arrays differ at indices 2 and 3, but the report stops at the first: the index, then the
  // produced and the expected value as eight hex digits.
  const uint32_t produced[4] = {1, 2, 0xABCDEF, 4};
  const uint32_t expected[4] = {1, 2, 0x12, 5};
  ChildProcess::Result result = ChildProcess::run(
      [&]() { RandSelfTest::expectSequence(produced, expected, 4, "Rand generated unexpected values"); });
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "2\n00ABCDEF\n00000012\n\nFATAL ERROR:\nRand generated unexpected values\n");
}

TEST(RandSelfTestTest, SequenceMatchReturns) {
  const uint32_t values[3] = {7, 8, 9};
  ChildProcess::Result result =
      ChildProcess::run([&]() { RandSelfTest::expectSequence(values, values, 3, "unexpected"); });
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "");
}

// A wrong digest changes every seed, so it must fail the run rather than only print.
TEST(RandSelfTestTest, Sha256MismatchFailsTheRun) {
  ChildProcess::Result result = ChildProcess::run([]() {
    // The expected digest belongs to a different sentence, so the check must fail. The digest
    // printed is the one computed for "abc".
    RandSelfTest::expectSha256Hex("abc", "ef537f25c895bfa782526529a9b63d97aa631564d5d789c2b765448c8635fb6c");
  });
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out,
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n"
            "\nFATAL ERROR:\nSHA2 generated unexpected hash\n");
}

TEST(RandSelfTestTest, Sha256MatchReturns) {
  ChildProcess::Result result = ChildProcess::run([]() {
    RandSelfTest::expectSha256Hex("The quick brown fox jumps over the lazy dog.",
                                  "ef537f25c895bfa782526529a9b63d97aa631564d5d789c2b765448c8635fb6c");
  });
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "");
}

}  // namespace
