#include "tests/support/childprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace {

std::string makeTempFile() {
  char name[] = "/tmp/torvel_child_XXXXXX";
  int fd = mkstemp(name);
  if(fd < 0) throw std::runtime_error("mkstemp failed");
  close(fd);
  return name;
}

std::string readAndRemove(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  std::remove(path.c_str());
  return s.str();
}

}  // namespace

namespace {

// Forks; the child points its standard streams at the given files (input at /dev/null when none is
// given), calls inChild, which must not return, and the parent collects the exit code and output.
ChildProcess::Result runForked(const std::function<void()>& inChild, const std::string& inPath = "") {
  const std::string outPath = makeTempFile();
  const std::string errPath = makeTempFile();
  // Anything still buffered would otherwise be written a second time by the child.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);

  pid_t pid = fork();
  if(pid < 0) throw std::runtime_error("fork failed");
  if(pid == 0) {
    int inFd = open(inPath.empty() ? "/dev/null" : inPath.c_str(), O_RDONLY);
    int outFd = open(outPath.c_str(), O_WRONLY | O_TRUNC);
    int errFd = open(errPath.c_str(), O_WRONLY | O_TRUNC);
    if(inFd < 0 || outFd < 0 || errFd < 0) std::_Exit(98);
    dup2(inFd, STDIN_FILENO);
    dup2(outFd, STDOUT_FILENO);
    dup2(errFd, STDERR_FILENO);
    inChild();
    std::_Exit(97);
  }

  ChildProcess::Result result;
  int status = 0;
  if(waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  result.out = readAndRemove(outPath);
  result.err = readAndRemove(errPath);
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
  std::vector<std::string> argvStrings{TORVEL_BINARY};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for(std::string& s : argvStrings)
    argv.push_back(s.data());
  argv.push_back(nullptr);
  // Only the child is limited, and only after its captured output files have been opened; the limit and
  // the ignored signal carry over into the program it starts.
  return runForked([&argv, maxFileBytes]() {
    struct rlimit limit;
    if(getrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(96);
    limit.rlim_cur = static_cast<rlim_t>(maxFileBytes);
    if(setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(96);
    signal(SIGXFSZ, SIG_IGN);
    execv(argv[0], argv.data());
  });
}

ChildProcess::Result ChildProcess::runProgram(const std::vector<std::string>& argvIn,
                                              const std::string& input) {
  const std::string inPath = makeTempFile();
  std::ofstream(inPath, std::ios::binary) << input;
  std::vector<std::string> argvStrings = argvIn;
  std::vector<char*> argv;
  for(std::string& s : argvStrings)
    argv.push_back(s.data());
  argv.push_back(nullptr);
  Result result = runForked([&argv]() { execv(argv[0], argv.data()); }, inPath);
  std::remove(inPath.c_str());
  return result;
}
