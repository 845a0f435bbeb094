#include "neuralnet/cudabackend/cpulayer/threadstart.h"

#include <atomic>
#include <cerrno>
#include <system_error>

namespace CpuLayer {

namespace {

// Starts allowed before the refused one; negative when none is to be refused.
std::atomic<int> startsBeforeRefusal{-1};

}  // namespace

std::thread startThread(std::function<void()> run) {
  int left = startsBeforeRefusal.load(std::memory_order_relaxed);
  while(left >= 0 && !startsBeforeRefusal.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
  }
  if(left == 0) throw std::system_error(EAGAIN, std::generic_category(), "thread refused for a test");
  return std::thread(std::move(run));
}

int refuseThreadStartAfter(int allowed) { return startsBeforeRefusal.exchange(allowed < 0 ? -1 : allowed); }

}  // namespace CpuLayer
