#ifndef TESTS_NEURALNET_HANDLETHREADS_H_
#define TESTS_NEURALNET_HANDLETHREADS_H_

// Server threads each own a cuDNN handle; the CPU layer's tests run its calls that way at once.

#include <cudnn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace CpuLayerTest {

// Runs body(handle, i) on numThreads threads at once, each with a handle of its own, and expects that no
// thread counts a failure; body returns the failures it saw.
inline void expectNoFailuresOnHandleThreads(int numThreads,
                                            const std::function<int(cudnnHandle_t, int)>& body) {
  std::vector<std::thread> threads;
  std::vector<int> failures(numThreads, 0);
  for(int i = 0; i < numThreads; i++)
    threads.emplace_back([i, &failures, &body] {
      cudnnHandle_t handle;
      if(cudnnCreate(&handle) != CUDNN_STATUS_SUCCESS) {
        failures[i]++;
        return;
      }
      failures[i] += body(handle, i);
      cudnnDestroy(handle);
    });
  for(std::thread& t : threads)
    t.join();
  for(int i = 0; i < numThreads; i++)
    EXPECT_EQ(failures[i], 0) << "thread " << i;
}

// Runs f on a new thread, whose team starts empty, and ends the thread with its team. A team waiting on
// a member that never started would hold the test until CTest's timeout: this fails it in a minute.
inline void runOnNewThread(const std::function<void()>& f) {
  std::promise<void> returned;
  std::future<void> done = returned.get_future();
  std::thread t([&] {
    f();
    returned.set_value();
  });
  if(done.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
    std::fputs("a call on a new thread hung\n", stderr);
    std::abort();
  }
  t.join();
}

}  // namespace CpuLayerTest

#endif  // TESTS_NEURALNET_HANDLETHREADS_H_
