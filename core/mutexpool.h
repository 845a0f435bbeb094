#ifndef CORE_MUTEXPOOL_H_
#define CORE_MUTEXPOOL_H_

#include <cstdint>
#include <memory>
#include <mutex>

// A fixed array of mutexes chosen by index, so that many small objects can share a bounded number of
// locks. The pool never changes after construction; locking the returned mutexes is the caller's business.
class MutexPool {
 public:
  explicit MutexPool(uint32_t numMutexes);
  ~MutexPool();

  MutexPool(const MutexPool&) = delete;
  MutexPool& operator=(const MutexPool&) = delete;

  // Throws StringError when idx is not below getNumMutexes().
  std::mutex& getMutex(uint32_t idx);
  uint32_t getNumMutexes() const;

 private:
  std::unique_ptr<std::mutex[]> mutexes;
  uint32_t numMutexes;
};

#endif  // CORE_MUTEXPOOL_H_
