/*
 * Runs the executable as a child whose output goes to temporary files, polls until it is ready,
 * gone or out of time, then interrupts it if it is still running. The files are read only once the
 * child has been reaped.
 */
#include "tests/support/signalledchild.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "tests/support/capturedchild.h"
#include "tests/support/execargs.h"

ChildProcess::SignalledResult ChildProcess::runTorvelUntil(const std::vector<std::string>& args,
                                                           const std::function<bool()>& ready,
                                                           double timeoutSeconds) {
  const ExecArgs program(TORVEL_BINARY, args);
  const std::string outPath = CapturedChild::makeTempFile("/tmp/torvel_signalled_");
  const std::string errPath = CapturedChild::makeTempFile("/tmp/torvel_signalled_");
  pid_t pid = CapturedChild::fork([&program]() { program.exec(); }, "", outPath, errPath);

  SignalledResult result;
  int status = 0;
  bool exited = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  while(std::chrono::steady_clock::now() < deadline) {
    // A reaped pid may be reused, so a child that ended by itself must not be signalled below.
    if(waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
      break;
    }
    if(ready()) {
      result.wasReady = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if(!exited) {
    kill(pid, SIGINT);
    waitpid(pid, &status, 0);
  }
  // A child killed by a signal leaves exitCode at its initial value.
  if(WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  result.out = CapturedChild::readAndRemove(outPath);
  result.err = CapturedChild::readAndRemove(errPath);
  return result;
}
