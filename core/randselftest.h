#ifndef CORE_RANDSELFTEST_H_
#define CORE_RANDSELFTEST_H_

#include <cstddef>
#include <cstdint>

// The fixed-value checks behind Rand::runTests, PCG32::test and XorShift1024Mult::test.
namespace RandSelfTest {

// At the first index where produced and expected differ, prints the index (decimal), the produced and the
// expected value (8 upper-case hexadecimal digits), each on its own line to standard output, and ends the
// process through Global::fatalError with failMessage.
void expectSequence(const uint32_t* produced, const uint32_t* expected, size_t n, const char* failMessage);

// If the lower-case hexadecimal SHA-256 of message is not expectedHex, prints the computed digest on its
// own line and ends the process through Global::fatalError with "SHA2 generated unexpected hash".
void expectSha256Hex(const char* message, const char* expectedHex);

}  // namespace RandSelfTest

#endif  // CORE_RANDSELFTEST_H_
