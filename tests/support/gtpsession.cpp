/*
 * Runs the engine as a child process joined to the test by two pipes, with its standard error
 * going to a temporary file. Output comes in through fill, which appends what has arrived to
 * buffered; readLine, readReply and readFor cut their results from there, so text beyond one reply
 * waits for the next call. closeAndWait ends the child, and the destructor calls it if that has
 * not happened yet.
 */
#include "tests/support/gtpsession.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/execargs.h"

namespace {
// A steady clock, so a change of the system time cannot stretch or cut a deadline.
double nowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

GtpSession::GtpSession(const std::vector<std::string>& args)
    : pid(-1), toChild(-1), fromChild(-1), buffered(), errPath(), exited(false), exitCode(-1) {
  char name[] = "/tmp/torvel_gtp_err_XXXXXX";
  int errFd = mkstemp(name);
  if(errFd < 0) throw std::runtime_error("mkstemp failed");
  // Taken after mkstemp, which writes the real name over the X's.
  errPath = name;
  int in[2];
  int out[2];
  if(pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
  const ExecArgs program(TORVEL_BINARY, args);
  std::fflush(nullptr);
  pid = fork();
  if(pid < 0) throw std::runtime_error("fork failed");
  if(pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(errFd, STDERR_FILENO);
    close(in[0]);
    // If the child kept this write end of its own input, it would never see end of file when the
    // test closes its side.
    close(in[1]);
    close(out[0]);
    close(out[1]);
    close(errFd);
    program.exec();
    // Reached only when execv fails. _Exit skips the exit handlers the child inherited from the
    // test process.
    std::_Exit(97);
  }
  close(errFd);
  close(in[0]);
  // Without this, the parent's own copy of the write end would hide the end of the child's output.
  close(out[1]);
  toChild = in[1];
  fromChild = out[0];
  // A controller that hangs up must not kill the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
}

GtpSession::~GtpSession() {
  if(!exited) closeAndWait(30);
  if(fromChild >= 0) close(fromChild);
  std::remove(errPath.c_str());
}

void GtpSession::send(const std::string& text) {
  size_t done = 0;
  while(done < text.size()) {
    // A pipe may take only part of the text, so the loop goes on from where the last write
    // stopped.
    ssize_t n = write(toChild, text.data() + done, text.size() - done);
    if(n <= 0) {
      ADD_FAILURE() << "could not write to the engine";
      return;
    }
    done += static_cast<size_t>(n);
  }
}

// Waits for output and appends one read of at most 4096 bytes. False means timeout, end of file or
// error alike.
bool GtpSession::fill(double timeoutSeconds) {
  struct pollfd p = {fromChild, POLLIN, 0};
  int ms = static_cast<int>(timeoutSeconds * 1000);
  // poll takes a negative time as "wait for ever", hence the 0.
  if(poll(&p, 1, ms < 0 ? 0 : ms) <= 0) return false;
  char buf[4096];
  ssize_t n = read(fromChild, buf, sizeof(buf));
  if(n <= 0) return false;
  buffered.append(buf, static_cast<size_t>(n));
  return true;
}

std::string GtpSession::readLine(double timeoutSeconds) {
  double deadline = nowSeconds() + timeoutSeconds;
  while(true) {
    size_t pos = buffered.find('\n');
    if(pos != std::string::npos) {
      std::string line = buffered.substr(0, pos + 1);
      buffered.erase(0, pos + 1);
      return line;
    }
    double left = deadline - nowSeconds();
    // An unfinished line stays in buffered, so a later read can still complete it.
    if(left <= 0 || !fill(left)) return "";
  }
}

std::string GtpSession::readReply(double timeoutSeconds) {
  double deadline = nowSeconds() + timeoutSeconds;
  while(true) {
    size_t pos = buffered.find("\n\n");
    if(pos != std::string::npos) {
      std::string reply = buffered.substr(0, pos + 2);
      buffered.erase(0, pos + 2);
      return reply;
    }
    double left = deadline - nowSeconds();
    if(left <= 0 || !fill(left)) {
      ADD_FAILURE() << "no complete reply; read so far: [" << buffered << "]";
      std::string partial = buffered;
      // The partial text is dropped, or it would be taken for the start of the next reply.
      buffered.clear();
      return partial;
    }
  }
}

std::string GtpSession::command(const std::string& line, double timeoutSeconds) {
  send(line + "\n");
  return readReply(timeoutSeconds);
}

std::string GtpSession::readFor(double seconds) {
  double deadline = nowSeconds() + seconds;
  while(true) {
    double left = deadline - nowSeconds();
    // fill also fails at end of file, so this can end before the time is up.
    if(left <= 0 || !fill(left)) break;
  }
  std::string all = buffered;
  buffered.clear();
  return all;
}

int GtpSession::closeAndWait(double timeoutSeconds) {
  // The child can be reaped only once; later calls repeat the stored result.
  if(exited) return exitCode;
  if(toChild >= 0) {
    close(toChild);
    toChild = -1;
  }
  double deadline = nowSeconds() + timeoutSeconds;
  int status = 0;
  while(true) {
    // Keep draining its output so that it never blocks on a full pipe while ending.
    if(!fill(0.05)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pid_t r = waitpid(pid, &status, WNOHANG);
    if(r == pid) break;
    if(nowSeconds() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      exited = true;
      exitCode = -1;
      return exitCode;
    }
  }
  exited = true;
  // A child ended by a signal has no exit status and gives -1.
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return exitCode;
}

std::string GtpSession::stderrText() const {
  std::ifstream in(errPath, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
