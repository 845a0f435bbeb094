#ifndef CORE_MD5_H_
#define CORE_MD5_H_

#include <cstddef>
#include <cstdint>

namespace MD5 {

// MD5 (RFC 1321) of len bytes. hashResult[0] holds state word A in its upper 32 bits and B in its lower,
// hashResult[1] holds C and D, each word as the algorithm keeps it at the end (so the conventional digest
// bytes are each word's bytes in little-endian order).
void hashWords64(const uint8_t* msg, size_t len, uint64_t hashResult[2]);

}  // namespace MD5

#endif  // CORE_MD5_H_
