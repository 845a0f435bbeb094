#ifndef CORE_TIMER_H_
#define CORE_TIMER_H_

#include <cstdint>

// Elapsed time on the monotonic clock, with millisecond resolution, read as seconds. Reading is safe from
// many threads at once; start a new timer by constructing one rather than resetting one others read.
class Timer {
 public:
  Timer();
  ~Timer();

  void reset();
  double getSeconds() const;

  // Milliseconds of the monotonic clock, cut to 32 bits (it wraps; use it only as a seed ingredient).
  static uint32_t getTickCount();

 private:
  static int64_t nowMillis();

  int64_t startTime;
};

#endif  // CORE_TIMER_H_
