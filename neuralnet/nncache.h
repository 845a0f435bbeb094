#ifndef NEURALNET_NNCACHE_H_
#define NEURALNET_NNCACHE_H_

#include <cstdint>
#include <memory>

#include "core/hash.h"
#include "core/mutexpool.h"
#include "neuralnet/nnoutput.h"

// The evaluator's result cache: a directly indexed table from position hash to shared result, striped over
// a pool of mutexes. A new result always replaces whatever sits in its slot. Any thread may call get and
// set; a thread holds at most one of the cache's mutexes and runs no destructor under it.
class NNCacheTable {
 public:
  // Throws StringError when sizePowerOfTwo >= 64 or mutexPoolSizePowerOfTwo >= 32 (tested unsigned, so a
  // negative value fails too).
  NNCacheTable(int sizePowerOfTwo, int mutexPoolSizePowerOfTwo);
  ~NNCacheTable();

  NNCacheTable(const NNCacheTable&) = delete;
  NNCacheTable& operator=(const NNCacheTable&) = delete;

  // out is emptied first, so it is empty after a miss.
  bool get(Hash128 hash, std::shared_ptr<NNOutput>& out);
  // Stored in the slot of result->nnHash.
  void set(const std::shared_ptr<NNOutput>& result);
  void clear();

 private:
  std::unique_ptr<std::shared_ptr<NNOutput>[]> entries;
  MutexPool* mutexPool;
  uint64_t tableSize;
  uint64_t tableMask;
  uint32_t mutexPoolMask;
};

#endif  // NEURALNET_NNCACHE_H_
