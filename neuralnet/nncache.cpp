/*
 * Keeps at most one result per slot, the slot being the low bits of hash0 and its mutex the low
 * bits of the slot index. All three operations derive the mutex the same way, so a slot is guarded
 * by one mutex throughout.
 */
#include "neuralnet/nncache.h"

#include "core/errors.h"
#include "core/global.h"

NNCacheTable::NNCacheTable(int sizePowerOfTwo, int mutexPoolSizePowerOfTwo) {
  if(static_cast<uint32_t>(sizePowerOfTwo) >= 64)
    throw StringError("NNCacheTable: Invalid sizePowerOfTwo: " + Global::intToString(sizePowerOfTwo));
  if(static_cast<uint32_t>(mutexPoolSizePowerOfTwo) >= 32)
    throw StringError("NNCacheTable: Invalid mutexPoolSizePowerOfTwo: " +
                      Global::intToString(mutexPoolSizePowerOfTwo));
  tableSize = static_cast<uint64_t>(1) << sizePowerOfTwo;
  tableMask = tableSize - 1;
  entries.reset(new std::shared_ptr<NNOutput>[tableSize]);
  uint32_t mutexPoolSize = static_cast<uint32_t>(1) << mutexPoolSizePowerOfTwo;
  mutexPoolMask = mutexPoolSize - 1;
  mutexPool = new MutexPool(mutexPoolSize);
}

NNCacheTable::~NNCacheTable() {
  // No lock is taken, so no other thread may still be using the table.
  entries.reset();
  delete mutexPool;
}

bool NNCacheTable::get(Hash128 hash, std::shared_ptr<NNOutput>& out) {
  out.reset();
  // With 16 slots and 4 mutexes, a hash0 of 37 goes to slot 5 under mutex 1.
  uint64_t idx = hash.hash0 & tableMask;
  std::mutex& mutex = mutexPool->getMutex(static_cast<uint32_t>(idx) & mutexPoolMask);
  std::lock_guard<std::mutex> lock(mutex);
  const std::shared_ptr<NNOutput>& slot = entries[idx];
  // Different hashes share a slot, so the full hash must match.
  if(slot != nullptr && slot->nnHash == hash) {
    out = slot;
    return true;
  }
  return false;
}

void NNCacheTable::set(const std::shared_ptr<NNOutput>& result) {
  // result must not be null, as its hash is read next.
  std::shared_ptr<NNOutput> ref = result;
  uint64_t idx = ref->nnHash.hash0 & tableMask;
  std::mutex& mutex = mutexPool->getMutex(static_cast<uint32_t>(idx) & mutexPoolMask);
  {
    std::lock_guard<std::mutex> lock(mutex);
    entries[idx].swap(ref);
  }
  // ref now holds the previous occupant, released here outside the lock.
}

// Slots are emptied one by one, so a concurrent set may refill one already passed.
void NNCacheTable::clear() {
  for(uint64_t idx = 0; idx < tableSize; idx++) {
    std::shared_ptr<NNOutput> old;
    std::mutex& mutex = mutexPool->getMutex(static_cast<uint32_t>(idx) & mutexPoolMask);
    {
      std::lock_guard<std::mutex> lock(mutex);
      entries[idx].swap(old);
    }
  }
}
