/*
 * Starts a forked child or another program, waits for it, and returns its exit code with what it
 * wrote. The public functions all end in runForked, which captures output through temporary files
 * rather than pipes, so a child with much output cannot block on a full pipe. Functions that start
 * a program prepare its arguments before the fork and exec it inside the child.
 */
#include "tests/support/childprocess.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "tests/support/capturedchild.h"
#include "tests/support/execargs.h"

namespace {

// The child calls inChild, which must not return, and the parent collects the exit code and output.
ChildProcess::Result runForked(const std::function<void()>& inChild, const std::string& inPath = "") {
  const std::string outPath = CapturedChild::makeTempFile("/tmp/torvel_child_");
  const std::string errPath = CapturedChild::makeTempFile("/tmp/torvel_child_");
  pid_t pid = CapturedChild::fork(inChild, inPath, outPath, errPath);

  ChildProcess::Result result;
  int status = 0;
  if(waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  result.out = CapturedChild::readAndRemove(outPath);
  result.err = CapturedChild::readAndRemove(errPath);
  return result;
}

}  // namespace

ChildProcess::Result ChildProcess::run(const std::function<void()>& fn) {
  return runForked([&fn]() {
    int code = 0;
    try {
      fn();
    } catch(...) {
      code = 99;
    }
    // _Exit does not flush stream buffers, so without these calls buffered output would be missing
    // from the result.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(code);
  });
}

ChildProcess::Result ChildProcess::runTorvel(const std::vector<std::string>& args, const std::string& input) {
  std::vector<std::string> argv{TORVEL_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv, input);
}

ChildProcess::Result ChildProcess::runTorvelWithFileSizeLimit(const std::vector<std::string>& args,
                                                              long maxFileBytes) {
  const ExecArgs program(TORVEL_BINARY, args);
  // Only the child is limited, and only after its captured output files have been opened; the limit and
  // the ignored signal carry over into the program it starts.
  return runForked([&program, maxFileBytes]() {
    struct rlimit limit;
    if(getrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(96);
    // Only the soft limit changes; a maxFileBytes above the existing hard limit makes setrlimit
    // fail, and the child exits with 96.
    limit.rlim_cur = static_cast<rlim_t>(maxFileBytes);
    if(setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(96);
    signal(SIGXFSZ, SIG_IGN);
    program.exec();
  });
}

ChildProcess::Result ChildProcess::runProgram(const std::vector<std::string>& argvIn,
                                              const std::string& input) {
  const std::string inPath = CapturedChild::makeTempFile("/tmp/torvel_child_");
  // The temporary stream closes at the end of this statement, so the input is in the file before
  // the child opens it.
  std::ofstream(inPath, std::ios::binary) << input;
  const ExecArgs program(argvIn);
  Result result = runForked([&program]() { program.exec(); }, inPath);
  std::remove(inPath.c_str());
  return result;
}
