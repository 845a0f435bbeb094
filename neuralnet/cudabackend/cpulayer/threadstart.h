#ifndef NEURALNET_CUDABACKEND_CPULAYER_THREADSTART_H_
#define NEURALNET_CUDABACKEND_CPULAYER_THREADSTART_H_

// How the CPU layer starts threads of its own (its teams' members, the parked libgomp team).
//
// The system may refuse a thread, as it does at a container's task limit: starting one then throws
// std::system_error (EAGAIN) as the std::thread constructor does, and the caller goes on without it.

#include <functional>
#include <thread>

namespace CpuLayer {

std::thread startThread(std::function<void()> run);

// For tests: refuses the thread start that follows the next `allowed` ones, once, as the system refuses
// one; a negative count cancels a refusal not yet made. Returns the starts the previous request still
// allowed, -1 once its refusal was made.
int refuseThreadStartAfter(int allowed);

}  // namespace CpuLayer

#endif  // NEURALNET_CUDABACKEND_CPULAYER_THREADSTART_H_
