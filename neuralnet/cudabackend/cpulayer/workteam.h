#ifndef NEURALNET_CUDABACKEND_CPULAYER_WORKTEAM_H_
#define NEURALNET_CUDABACKEND_CPULAYER_WORKTEAM_H_

// The thread teams of the CPU layer's own kernels (Winograd, the element-wise twins).
//
// Each thread that computes (a server thread, through its cuDNN handle) owns a team of helper threads,
// created on its first parallel call and ended with it, so servers never wait on one another's workers.
// A forward pass is a few hundred short parallel calls: waking sleeping threads for each of them cost
// more than the calls themselves on eight threads. So a team stays awake between calls for a little
// longer than the gaps inside one pass, then sleeps until the next pass: idle between passes, awake
// through one. Everything is bounded: a spin that outlasts its budget blocks.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace CpuLayer {

// A generation counter that threads wait on to change: spinning first, then blocking.
class TeamEvent {
 public:
  uint64_t generation() const { return gen.load(std::memory_order_acquire); }
  // Returns once the generation differs from seen, spinning up to spinNanos before blocking.
  void waitPast(uint64_t seen, int64_t spinNanos);
  void signal();

 private:
  std::atomic<uint64_t> gen{0};
  std::atomic<int> sleepers{0};
  std::mutex mutex;
  std::condition_variable changed;
};

// Runs body(member, size) for every member 0 .. size-1 of a team of `threads` threads (at least 1), the
// calling thread being member 0, and returns when all have returned. Body must not throw. A team that the
// system refuses a thread keeps the members it has and runs every call on them from then on: size is
// then smaller than threads, and bodies split their work by size.
void runTeam(int threads, const std::function<void(int member, int size)>& body);

// Starts the calling thread's members for a call of `threads` and returns the size that runTeam(threads,
// ...) will run it with on this thread: size a TeamBarrier by it.
int prepareTeam(int threads);

// A barrier for the members of one runTeam call.
class TeamBarrier {
 public:
  explicit TeamBarrier(int size) : size(size) {}
  void arriveAndWait();

 private:
  const int size;
  std::atomic<int> arrived{0};
  TeamEvent released;
};

// Budgets of the spins, in nanoseconds: a team between two calls, and a member at a barrier or the caller
// waiting for its team. The first is longer than the gaps between the kernels of one pass (the short
// single-threaded steps there) and far shorter than a pass.
constexpr int64_t TEAM_IDLE_SPIN_NANOS = 500000;
constexpr int64_t TEAM_BARRIER_SPIN_NANOS = 200000;

}  // namespace CpuLayer

#endif  // NEURALNET_CUDABACKEND_CPULAYER_WORKTEAM_H_
