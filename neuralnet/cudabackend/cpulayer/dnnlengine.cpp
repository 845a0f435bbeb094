#include "neuralnet/cudabackend/cpulayer/dnnlengine.h"

#include <omp.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

#include "core/global.h"
#include "neuralnet/cudabackend/cpulayer/threadstart.h"

// libgomp's entry for a parallel region, what GCC compiles `#pragma omp parallel` into: fn(data) on each
// of a team of numThreads. Called directly because the team must be libgomp's, the runtime oneDNN runs
// on, and only GCC compiles OpenMP for it (clang's -fopenmp=libgomp drops the pragma).
extern "C" void GOMP_parallel(void (*fn)(void*), void* data, unsigned numThreads, unsigned flags);

namespace CpuLayer {

namespace {

// libgomp spins for milliseconds before a waiting thread sleeps (at every barrier and between parallel
// regions), unless more OpenMP threads exist than cores it may use: then it spins briefly (libgomp's
// documented throttling) and sleeps. Its wait policy is read when it is loaded, before this program can
// set one, so the layer parks an idle team that is one thread larger than those cores for the life of the
// process: every other team then waits almost passively, and threads that get no core do not burn the
// cores that others need. Users who choose a policy (OMP_WAIT_POLICY, GOMP_SPINCOUNT) keep theirs. A
// process refused the thread goes without the parked team: its teams then only spin longer.
void throttleSpinning() {
  if(std::getenv("OMP_WAIT_POLICY") != nullptr || std::getenv("GOMP_SPINCOUNT") != nullptr) return;
  const int parkedTeam = omp_get_num_procs() + 1;
  try {
    startThread([parkedTeam] {
      std::mutex parked;
      std::unique_lock<std::mutex> lock(parked);
      // The team only has to exist; its threads return to libgomp's pool at once and sleep there.
      GOMP_parallel([](void*) {}, nullptr, static_cast<unsigned>(parkedTeam), 0);
      std::condition_variable forever;
      forever.wait(lock, [] { return false; });
    }).detach();
  } catch(const std::system_error&) {
  }
}

void ensureThrottledSpinning() {
  static std::once_flag once;
  std::call_once(once, throttleSpinning);
}

// oneDNN keeps 1024 primitives by default; a few handles with their shapes for every batch size and two
// team sizes hold more, and a primitive evicted there is compiled again by the next handle that asks.
constexpr int PRIMITIVE_CACHE_CAPACITY = 8192;

struct HandleRegistry {
  std::mutex mutex;
  std::vector<bool> used;
  std::atomic<int> live{0};
};

HandleRegistry& registry() {
  static HandleRegistry* r = new HandleRegistry();  // never destroyed: handles may outlive static objects
  return *r;
}

thread_local int threadSlot = -1;

int countAffinityCores() {
  for(int cpus = 1024; cpus <= (1 << 16); cpus *= 4) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if(set == nullptr) break;
    const size_t bytes = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(bytes, set);
    if(sched_getaffinity(0, bytes, set) == 0) {
      const int count = CPU_COUNT_S(bytes, set);
      CPU_FREE(set);
      return std::max(1, count);
    }
    CPU_FREE(set);
  }
  return std::max(1, omp_get_num_procs());
}

}  // namespace

const dnnl::engine& cpuEngine() {
  static const dnnl::engine* engine = [] {
    ensureThrottledSpinning();
    dnnl::set_primitive_cache_capacity(PRIMITIVE_CACHE_CAPACITY);
    return new dnnl::engine(dnnl::engine::kind::cpu, 0);
  }();
  return *engine;
}

std::mutex& primitiveCreationMutex() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}

int usableCores() {
  static const int cores = countAffinityCores();
  return cores;
}

int registerHandle() {
  ensureThrottledSpinning();
  HandleRegistry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  int slot = 0;
  while(slot < static_cast<int>(r.used.size()) && r.used[slot])
    slot++;
  if(slot == static_cast<int>(r.used.size())) r.used.push_back(false);
  r.used[slot] = true;
  r.live++;
  threadSlot = slot;
  return slot;
}

void unregisterHandle(int slot) {
  HandleRegistry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  if(slot < 0 || slot >= static_cast<int>(r.used.size()) || !r.used[slot]) return;
  r.used[slot] = false;
  r.live--;
  if(threadSlot == slot) threadSlot = -1;
}

int liveHandles() { return registry().live.load(); }

namespace {

// Handle slot s of H live handles gets cores / H threads, one more when s < cores % H.
int shareOf(int cores, int slot) {
  const int handles = liveHandles();
  if(handles <= 0) return cores;
  int share = cores / handles;
  if(slot >= 0 && slot < cores % handles) share++;
  return std::max(1, share);
}

// A developer setting, read once: TORVEL_CPULAYER_TEAM_THREADS=n caps the layer's own teams at n threads
// in place of the OpenMP thread count, which then bounds oneDNN alone. libgomp is not instrumented, so the
// ThreadSanitizer run holds OpenMP to one thread and still race-checks the teams through this. Unset, or
// not a positive number, the teams follow OpenMP as oneDNN does.
int ownTeamThreadsSetting() {
  static const int setting = [] {
    const char* text = std::getenv("TORVEL_CPULAYER_TEAM_THREADS");
    int threads = 0;
    if(text == nullptr || !Global::tryStringToInt(text, threads) || threads < 1) return 0;
    return threads;
  }();
  return setting;
}

int ownTeamLimit(int slot) {
  const int setting = ownTeamThreadsSetting();
  return setting > 0 ? shareOf(std::min(usableCores(), setting), slot) : teamLimit(slot);
}

int threadsFor(double flops, double perThread, int limit) {
  const double wanted = flops / perThread;
  if(wanted <= 1.0) return 1;
  return wanted >= limit ? limit : static_cast<int>(wanted);
}

}  // namespace

int teamLimit(int slot) { return shareOf(std::min(usableCores(), std::max(1, omp_get_max_threads())), slot); }

int threadsForWork(double flops, int slot) { return threadsFor(flops, WORK_PER_THREAD, teamLimit(slot)); }

int threadsForWork(double flops) { return threadsForWork(flops, threadSlot); }

int threadsForTeamWork(double flops) {
  return threadsFor(flops, TEAM_WORK_PER_THREAD, ownTeamLimit(threadSlot));
}

ScopedThreads::ScopedThreads(int threads) : previous(omp_get_max_threads()) { omp_set_num_threads(threads); }
ScopedThreads::~ScopedThreads() { omp_set_num_threads(previous); }

}  // namespace CpuLayer
