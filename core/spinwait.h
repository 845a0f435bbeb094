#ifndef CORE_SPINWAIT_H_
#define CORE_SPINWAIT_H_

#include <chrono>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// A bounded busy wait to try before blocking on a condition variable or a mutex. Waking a thread that
// sleeps costs tens of microseconds on a virtual machine, far more than most hand-offs between threads
// take; but a spin that outlasts its budget only burns a core that another thread or process could use,
// so each caller sizes its budget to the waits it expects and blocks when it runs out: a few microseconds
// for a tree lock, tens for an evaluator's requests and answers, and hundreds for the CPU layer's teams
// (workteam.h), which stay awake through the short gaps inside a forward pass rather than pay a wake-up
// for each of its hundreds of parallel calls.
namespace SpinWait {

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

// True as soon as ready() is, false when it was still false after budget. A zero budget tests once.
template <typename Ready>
bool spinUntil(Ready&& ready, std::chrono::nanoseconds budget) {
  if(ready()) return true;
  if(budget.count() <= 0) return false;
  const std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + budget;
  for(unsigned i = 1;; i++) {
    cpuRelax();
    if(ready()) return true;
    // About a microsecond of pauses between looks at the clock. No yield: beside a busy process, the
    // scheduler would hand it a whole time slice.
    if((i & 31) == 0 && std::chrono::steady_clock::now() >= deadline) return ready();
  }
}

}  // namespace SpinWait

#endif  // CORE_SPINWAIT_H_
