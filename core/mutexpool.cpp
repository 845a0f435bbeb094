#include "core/mutexpool.h"

#include <string>

#include "core/global.h"

MutexPool::MutexPool(uint32_t n) : mutexes(new std::mutex[n]), numMutexes(n) {}

MutexPool::~MutexPool() {}

std::mutex& MutexPool::getMutex(uint32_t idx) {
  // One compare is nothing next to the lock that follows, and a stray index would otherwise lock
  // memory that is not a mutex.
  if(idx >= numMutexes)
    throw StringError("MutexPool::getMutex - index " + std::to_string(idx) + " out of range for " +
                      std::to_string(numMutexes) + " mutexes");
  return mutexes[idx];
}

uint32_t MutexPool::getNumMutexes() const { return numMutexes; }
