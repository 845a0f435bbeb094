/*
 * Runs a function in a forked child whose standard output and error go to temporary files, then
 * returns both texts with the exit code.
 */
#include "tests/core/childprocess.h"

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

ChildProcess::Result ChildProcess::run(const std::function<void()>& fn) {
  const std::string outPath = makeTempFile();
  const std::string errPath = makeTempFile();
  // Anything still buffered would otherwise be written a second time by the child.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);

  pid_t pid = fork();
  if(pid < 0) throw std::runtime_error("fork failed");
  if(pid == 0) {
    std::FILE* outFile = std::fopen(outPath.c_str(), "w");
    std::FILE* errFile = std::fopen(errPath.c_str(), "w");
    // Codes 98 and 99 tell a failed setup and an escaped exception apart from a normal end with 0.
    if(outFile == nullptr || errFile == nullptr) std::_Exit(98);
    dup2(fileno(outFile), STDOUT_FILENO);
    dup2(fileno(errFile), STDERR_FILENO);
    int code = 0;
    try {
      fn();
    } catch(...) {
      code = 99;
    }
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    // _Exit runs no exit handlers or static destructors copied from the parent, and need not flush
    // streams, hence the flushes above.
    std::_Exit(code);
  }

  Result result;
  int status = 0;
  // A child ended by a signal has no exit status, so exitCode keeps its initial value.
  if(waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  result.out = readAndRemove(outPath);
  result.err = readAndRemove(errPath);
  return result;
}
