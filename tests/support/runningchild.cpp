/*
 * Starts the program by fork, with its standard output on a pipe and its standard error in a
 * temporary file. readLine() and waitExit() both move pipe data into the same buffer, so lines
 * drained while waiting can still be read afterwards. Once the child has been reaped, exited keeps
 * later calls from using a pid that the system may have given to another process.
 */
#include "tests/support/runningchild.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/execargs.h"

namespace {
double nowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

RunningChild::RunningChild(const std::vector<std::string>& args)
    : pid(-1), fromChild(-1), buffered(), errPath(), exited(false), exitCode(-1) {
  char name[] = "/tmp/torvel_child_err_XXXXXX";
  int errFd = mkstemp(name);
  if(errFd < 0) throw std::runtime_error("mkstemp failed");
  errPath = name;
  int out[2];
  if(pipe(out) != 0) throw std::runtime_error("pipe failed");
  const ExecArgs program(TORVEL_BINARY, args);
  // Leaves no pending stdio output to be copied into the child.
  std::fflush(nullptr);
  pid = fork();
  if(pid < 0) throw std::runtime_error("fork failed");
  if(pid == 0) {
    int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(errFd, STDERR_FILENO);
    close(out[0]);
    close(out[1]);
    close(errFd);
    close(devNull);
    program.exec();
    // Reached only when exec fails; _Exit skips the exit handlers copied from the test process.
    std::_Exit(97);
  }
  close(errFd);
  // While the parent held this write end open, reading would never report the end of the output.
  close(out[1]);
  fromChild = out[0];
}

RunningChild::~RunningChild() {
  if(!exited && pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  if(fromChild >= 0) close(fromChild);
  std::remove(errPath.c_str());
}

bool RunningChild::readLine(std::string& line, double timeoutSeconds) {
  const double deadline = nowSeconds() + timeoutSeconds;
  while(true) {
    // Buffered lines are served before the deadline is checked, so even a zero timeout returns
    // them. A last piece without a newline stays in the buffer.
    size_t end = buffered.find('\n');
    if(end != std::string::npos) {
      line = buffered.substr(0, end);
      buffered.erase(0, end + 1);
      return true;
    }
    double left = deadline - nowSeconds();
    if(left <= 0) return false;
    pollfd pfd{fromChild, POLLIN, 0};
    // The extra millisecond keeps a remainder such as 0.0004 s from becoming a zero timeout and a
    // busy loop.
    int r = poll(&pfd, 1, static_cast<int>(left * 1000) + 1);
    if(r < 0) return false;
    if(r == 0) continue;
    char buf[65536];
    ssize_t n = read(fromChild, buf, sizeof(buf));
    if(n <= 0) return false;
    buffered.append(buf, static_cast<size_t>(n));
  }
}

void RunningChild::signal(int sig) {
  if(!exited) kill(pid, sig);
}

int RunningChild::waitExit(double timeoutSeconds) {
  if(exited) return exitCode;
  const double deadline = nowSeconds() + timeoutSeconds;
  // Keep draining the output so that a child blocked on a full pipe can still finish.
  while(nowSeconds() < deadline) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if(r == pid) {
      exited = true;
      exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return exitCode;
    }
    pollfd pfd{fromChild, POLLIN, 0};
    // After the output has ended poll returns at once, so the sleep below keeps this loop from
    // spinning.
    if(poll(&pfd, 1, 20) > 0) {
      char buf[65536];
      ssize_t n = read(fromChild, buf, sizeof(buf));
      if(n > 0)
        buffered.append(buf, static_cast<size_t>(n));
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  kill(pid, SIGKILL);
  // Reaps the killed child so that no zombie remains.
  waitpid(pid, nullptr, 0);
  exited = true;
  exitCode = -1;
  return -1;
}

std::string RunningChild::stderrText() const {
  std::ifstream in(errPath);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
