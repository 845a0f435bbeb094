/*
 * Reads the steady clock in whole milliseconds through one helper, which supplies both the start
 * stamp and later readings.
 */
#include "core/timer.h"

#include <chrono>

int64_t Timer::nowMillis() {
  // 64 bits of milliseconds never wrap, unlike a 32-bit tick counter.
  auto sinceEpoch = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count());
}

Timer::Timer() { reset(); }

Timer::~Timer() {}

void Timer::reset() { startTime = nowMillis(); }

// A start of 2000 read at 3500 gives 1.5.
double Timer::getSeconds() const { return static_cast<double>(nowMillis() - startTime) / 1000.0; }

uint32_t Timer::getTickCount() { return static_cast<uint32_t>(nowMillis()); }
