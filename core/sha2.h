#ifndef CORE_SHA2_H_
#define CORE_SHA2_H_

#include <cstddef>
#include <cstdint>

// One-shot SHA-256, SHA-384 and SHA-512 (FIPS 180-2). Every function takes the message in one of three
// forms:
//   - a NUL-terminated text (the bytes before the NUL);
//   - a byte pointer and a length (every byte, NUL bytes included);
//   - a pointer to 32-bit words and a word count (each word's bytes taken most significant first).
// and writes the digest into a caller-supplied buffer:
//   - Hex: lower-case hexadecimal text with a terminating NUL (65, 97 or 129 chars in all);
//   - Bytes: the digest bytes in order;
//   - Words32 / Words64: the digest bytes read big-endian in groups of 4 or 8.
// All functions are re-entrant and keep no state between calls.
namespace SHA2 {

void hash256Hex(const char* msg, char hashResult[65]);
void hash256Hex(const uint8_t* msg, size_t len, char hashResult[65]);
void hash256Hex(const uint32_t* msg, size_t numWords, char hashResult[65]);
void hash256Bytes(const char* msg, uint8_t hashResult[32]);
void hash256Bytes(const uint8_t* msg, size_t len, uint8_t hashResult[32]);
void hash256Bytes(const uint32_t* msg, size_t numWords, uint8_t hashResult[32]);
void hash256Words32(const char* msg, uint32_t hashResult[8]);
void hash256Words32(const uint8_t* msg, size_t len, uint32_t hashResult[8]);
void hash256Words32(const uint32_t* msg, size_t numWords, uint32_t hashResult[8]);
void hash256Words64(const char* msg, uint64_t hashResult[4]);
void hash256Words64(const uint8_t* msg, size_t len, uint64_t hashResult[4]);
void hash256Words64(const uint32_t* msg, size_t numWords, uint64_t hashResult[4]);

void hash384Hex(const char* msg, char hashResult[97]);
void hash384Hex(const uint8_t* msg, size_t len, char hashResult[97]);
void hash384Hex(const uint32_t* msg, size_t numWords, char hashResult[97]);
void hash384Bytes(const char* msg, uint8_t hashResult[48]);
void hash384Bytes(const uint8_t* msg, size_t len, uint8_t hashResult[48]);
void hash384Bytes(const uint32_t* msg, size_t numWords, uint8_t hashResult[48]);
void hash384Words32(const char* msg, uint32_t hashResult[12]);
void hash384Words32(const uint8_t* msg, size_t len, uint32_t hashResult[12]);
void hash384Words32(const uint32_t* msg, size_t numWords, uint32_t hashResult[12]);
void hash384Words64(const char* msg, uint64_t hashResult[6]);
void hash384Words64(const uint8_t* msg, size_t len, uint64_t hashResult[6]);
void hash384Words64(const uint32_t* msg, size_t numWords, uint64_t hashResult[6]);

void hash512Hex(const char* msg, char hashResult[129]);
void hash512Hex(const uint8_t* msg, size_t len, char hashResult[129]);
void hash512Hex(const uint32_t* msg, size_t numWords, char hashResult[129]);
void hash512Bytes(const char* msg, uint8_t hashResult[64]);
void hash512Bytes(const uint8_t* msg, size_t len, uint8_t hashResult[64]);
void hash512Bytes(const uint32_t* msg, size_t numWords, uint8_t hashResult[64]);
void hash512Words32(const char* msg, uint32_t hashResult[16]);
void hash512Words32(const uint8_t* msg, size_t len, uint32_t hashResult[16]);
void hash512Words32(const uint32_t* msg, size_t numWords, uint32_t hashResult[16]);
void hash512Words64(const char* msg, uint64_t hashResult[8]);
void hash512Words64(const uint8_t* msg, size_t len, uint64_t hashResult[8]);
void hash512Words64(const uint32_t* msg, size_t numWords, uint64_t hashResult[8]);

}  // namespace SHA2

#endif  // CORE_SHA2_H_
