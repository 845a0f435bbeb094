/*
 * Runs the program once to its end and returns its exit code and output. All three standard
 * streams are files in a fresh temporary directory, so the child cannot block on a full pipe and
 * the parent can simply wait, then read.
 */
#include "tests/support/runprocess.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {
std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
}  // namespace

TestSupport::ProcessResult TestSupport::runTorvel(const std::vector<std::string>& args, const std::string& input) {
  char dirTemplate[] = "/tmp/torvel_proc_XXXXXX";
  const char* dir = mkdtemp(dirTemplate);
  if(dir == nullptr)
    throw std::runtime_error("mkdtemp failed");
  const std::string inPath = std::string(dir) + "/in", outPath = std::string(dir) + "/out",
                    errPath = std::string(dir) + "/err";
  // The temporary stream closes at the end of this statement, so the input is on file before the
  // fork.
  std::ofstream(inPath, std::ios::binary) << input;

  std::vector<std::string> argvStrings;
  argvStrings.push_back(TORVEL_BINARY);
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  // These pointers refer into argvStrings, which must stay unchanged until execv.
  std::vector<char*> argv;
  for(std::string& s : argvStrings)
    argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if(pid < 0)
    throw std::runtime_error("fork failed");
  if(pid == 0) {
    int inFd = open(inPath.c_str(), O_RDONLY);
    int outFd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if(inFd < 0 || outFd < 0 || errFd < 0)
      _exit(127);
    dup2(inFd, 0);
    dup2(outFd, 1);
    dup2(errFd, 2);
    execv(argv[0], argv.data());
    // Reached only when execv fails, which the caller sees as exit code 127.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ProcessResult result;
  // A child ended by a signal has no exit code and gives -1.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = readWhole(outPath);
  result.err = readWhole(errPath);
  std::remove(inPath.c_str());
  std::remove(outPath.c_str());
  std::remove(errPath.c_str());
  // rmdir removes only an empty directory, so the files go first.
  rmdir(dir);
  return result;
}
