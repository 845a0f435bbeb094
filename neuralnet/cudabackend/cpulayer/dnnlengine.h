#ifndef NEURALNET_CUDABACKEND_CPULAYER_DNNLENGINE_H_
#define NEURALNET_CUDABACKEND_CPULAYER_DNNLENGINE_H_

// The CPU layer's engine and its thread policy: how many threads each computation may use.
//
// Every server thread of an evaluator owns one cuDNN handle and computes its batches on its own. The
// policy shares the cores the process may run on among the handles that exist, so that several servers
// with small teams fill the machine without fighting over it, and one server alone gets every core:
// - the usable cores are those of the process's affinity mask (taskset), and no more than OMP_NUM_THREADS
//   or the calling thread's omp_set_num_threads when either is lower;
// - with H live handles, handle slot s (0 .. H-1) may use cores / H threads, one more when s < cores % H,
//   and at least 1 (more handles than cores all run one thread each);
// - a call gets as many of those as its work keeps busy (threadsForWork).
// A handle's team size changes only when handles are created or destroyed, that is when models are
// loaded or freed, so the oneDNN primitives prepared at load (planned for a thread count) are the ones a
// search uses.
//
// One-thread teams never enter an OpenMP parallel region and so never wait at a barrier. Larger teams
// spin only briefly before they sleep (see throttleSpinning in the source): libgomp's default spins for
// milliseconds after every region, which takes the cores other servers and processes need, and a team
// whose threads do not all get a core would spin at every barrier.

#include <mutex>
#include <oneapi/dnnl/dnnl.hpp>

namespace CpuLayer {

// The one oneDNN CPU engine of the process; engines may be shared between threads.
const dnnl::engine& cpuEngine();

// Held while oneDNN primitives are created. Creation goes through oneDNN's process-wide primitive cache,
// whose internal synchronisation a race detector cannot see; creating one shape at a time costs nothing
// after the first call of each shape and keeps ThreadSanitizer runs free of false reports.
std::mutex& primitiveCreationMutex();

// Cores the process may run on: its affinity mask, read once.
int usableCores();

// A cuDNN handle registers when it is created and takes the lowest free slot; the creating thread is then
// that handle's thread (server threads create their own handles), which is how calls that get no handle,
// such as the kernel twins, find their team. Unregistering frees the slot.
int registerHandle();
void unregisterHandle(int slot);
int liveHandles();

// The most threads a computation of this slot may use (slot -1: a thread that owns no handle shares like
// one more handle would, and gets every usable core when no handle exists).
int teamLimit(int slot);

// THE team size of every parallel computation of the CPU layer: how many threads a call doing this many
// floating-point operations gets on the calling thread, between 1 and teamLimit() of the thread's handle.
// Each thread gets at least WORK_PER_THREAD operations, so that waking it pays; a memory-bound pass counts
// each element it reads or writes as about 50 operations (the time a core takes to stream a float).
// Run the work with `#pragma omp parallel for num_threads(threadsForWork(flops))`, or inside
// ScopedThreads for oneDNN, which reads the count when it creates and runs a primitive.
constexpr double WORK_PER_THREAD = 2e7;
int threadsForWork(double flops);
// The same for a given handle slot, for calls that know their handle.
int threadsForWork(double flops, int slot);

// Runs oneDNN on the given number of threads within a scope, and restores the calling thread's setting.
class ScopedThreads {
 public:
  explicit ScopedThreads(int threads);
  ~ScopedThreads();
  ScopedThreads(const ScopedThreads&) = delete;
  ScopedThreads& operator=(const ScopedThreads&) = delete;

 private:
  int previous;
};

}  // namespace CpuLayer

#endif  // NEURALNET_CUDABACKEND_CPULAYER_DNNLENGINE_H_
