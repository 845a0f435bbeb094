#include "tests/support/signalledchild.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

std::string makeTempFile() {
  char name[] = "/tmp/torvel_signalled_XXXXXX";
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

ChildProcess::SignalledResult ChildProcess::runTorvelUntil(const std::vector<std::string>& args,
                                                           const std::function<bool()>& ready,
                                                           double timeoutSeconds) {
  std::vector<std::string> argvStrings{TORVEL_BINARY};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for(std::string& s : argvStrings)
    argv.push_back(s.data());
  argv.push_back(nullptr);

  const std::string outPath = makeTempFile();
  const std::string errPath = makeTempFile();
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);

  pid_t pid = fork();
  if(pid < 0) throw std::runtime_error("fork failed");
  if(pid == 0) {
    int inFd = open("/dev/null", O_RDONLY);
    int outFd = open(outPath.c_str(), O_WRONLY | O_TRUNC);
    int errFd = open(errPath.c_str(), O_WRONLY | O_TRUNC);
    if(inFd < 0 || outFd < 0 || errFd < 0) std::_Exit(98);
    dup2(inFd, STDIN_FILENO);
    dup2(outFd, STDOUT_FILENO);
    dup2(errFd, STDERR_FILENO);
    execv(argv[0], argv.data());
    std::_Exit(97);
  }

  SignalledResult result;
  int status = 0;
  bool exited = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  while(std::chrono::steady_clock::now() < deadline) {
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
  if(WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  result.out = readAndRemove(outPath);
  result.err = readAndRemove(errPath);
  return result;
}
