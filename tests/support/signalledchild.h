#ifndef TESTS_SUPPORT_SIGNALLEDCHILD_H_
#define TESTS_SUPPORT_SIGNALLEDCHILD_H_

#include <functional>
#include <string>
#include <vector>

#include "tests/support/childprocess.h"

namespace ChildProcess {

struct SignalledResult : Result {
  bool wasReady = false;  // ready() became true before the time limit
};

// Runs the built torvel executable (standard input empty) for commands that run until interrupted: polls
// ready() every 50 ms, and once it is true, or after timeoutSeconds, sends SIGINT and waits for the exit.
SignalledResult runTorvelUntil(const std::vector<std::string>& args, const std::function<bool()>& ready,
                               double timeoutSeconds);

}  // namespace ChildProcess

#endif  // TESTS_SUPPORT_SIGNALLEDCHILD_H_
