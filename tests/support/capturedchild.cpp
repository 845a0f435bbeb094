/*
 * Runs a callback in a forked child whose output lands in files: the caller creates those files,
 * forks with their paths, waits for the child itself, and only then reads and removes them.
 */
#include "tests/support/capturedchild.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include "tests/support/textfile.h"

std::string CapturedChild::makeTempFile(const std::string& prefix) {
  std::string name = prefix + "XXXXXX";
  int fd = mkstemp(name.data());
  if(fd < 0) throw std::runtime_error("mkstemp failed");
  close(fd);
  return name;
}

std::string CapturedChild::readAndRemove(const std::string& path) {
  std::string text = TextFile::read(path);
  std::remove(path.c_str());
  return text;
}

pid_t CapturedChild::fork(const std::function<void()>& inChild, const std::string& inPath,
                          const std::string& outPath, const std::string& errPath) {
  // Anything still buffered would otherwise be written a second time by the child.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);

  pid_t pid = ::fork();
  if(pid < 0) throw std::runtime_error("fork failed");
  if(pid == 0) {
    int inFd = open(inPath.empty() ? "/dev/null" : inPath.c_str(), O_RDONLY);
    // There is no O_CREAT, so both output files must already exist, as makeTempFile leaves them;
    // otherwise the child ends with 98.
    int outFd = open(outPath.c_str(), O_WRONLY | O_TRUNC);
    int errFd = open(errPath.c_str(), O_WRONLY | O_TRUNC);
    if(inFd < 0 || outFd < 0 || errFd < 0) std::_Exit(98);
    dup2(inFd, STDIN_FILENO);
    dup2(outFd, STDOUT_FILENO);
    dup2(errFd, STDERR_FILENO);
    inChild();
    // Reached when inChild returns; _Exit keeps the child from running the parent's exit handlers.
    std::_Exit(97);
  }
  return pid;
}
