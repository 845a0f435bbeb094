/*
 * Prints a 128-bit hash as fixed-width hexadecimal, high word first.
 */
#include "core/hash.h"

#include "core/global.h"

std::ostream& operator<<(std::ostream& out, const Hash128& hash) {
  out << Global::uint64ToHexString(hash.hash1) << Global::uint64ToHexString(hash.hash0);
  return out;
}
