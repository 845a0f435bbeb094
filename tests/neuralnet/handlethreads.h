#ifndef TESTS_NEURALNET_HANDLETHREADS_H_
#define TESTS_NEURALNET_HANDLETHREADS_H_

// Server threads each own a cuDNN handle; the CPU layer's tests run its calls that way at once.

#include <cudnn.h>
#include <gtest/gtest.h>

#include <functional>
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

}  // namespace CpuLayerTest

#endif  // TESTS_NEURALNET_HANDLETHREADS_H_
