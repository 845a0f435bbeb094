#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "core/timer.h"

namespace {

bool isWholeMilliseconds(double seconds) {
  double ms = seconds * 1000.0;
  return std::fabs(ms - std::round(ms)) < 1e-6;
}

}  // namespace

TEST(TimerTest, CountsWholeMillisecondsFromTheLastReset) {
  Timer timer;
  double first = timer.getSeconds();
  EXPECT_GE(first, 0.0);
  EXPECT_TRUE(isWholeMilliseconds(first)) << first;

  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  double later = timer.getSeconds();
  EXPECT_GE(later, 0.030);
  EXPECT_TRUE(isWholeMilliseconds(later)) << later;

  // A copy keeps the start; a reset moves it to now.
  Timer copy = timer;
  auto beforeReset = std::chrono::steady_clock::now();
  timer.reset();
  double afterReset = timer.getSeconds();
  double sinceBeforeReset =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - beforeReset).count();
  EXPECT_GE(afterReset, 0.0);
  // Millisecond truncation of both readings can add up to one millisecond.
  EXPECT_LE(afterReset, sinceBeforeReset + 0.001);
  EXPECT_GE(copy.getSeconds(), later);
}

TEST(TimerTest, ReadingsNeverGoBackwards) {
  Timer timer;
  double previous = timer.getSeconds();
  for(int i = 0; i < 1000; i++) {
    double now = timer.getSeconds();
    ASSERT_GE(now, previous);
    previous = now;
  }
}

TEST(TimerTest, TickCountAdvancesInMilliseconds) {
  uint32_t t0 = Timer::getTickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  uint32_t t1 = Timer::getTickCount();
  // Unsigned difference, so the check holds across the 32-bit wrap too.
  EXPECT_GE(static_cast<uint32_t>(t1 - t0), 20u);
}
