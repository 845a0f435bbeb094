#ifndef TESTS_SUPPORT_RUNNINGCHILD_H_
#define TESTS_SUPPORT_RUNNINGCHILD_H_

#include <sys/types.h>

#include <string>
#include <vector>

// The built torvel executable running beside the test: its standard output read line by line as it comes,
// signals sent to it, and a bounded wait for its end. Standard input is empty; standard error goes to a
// file. A child still running at destruction is killed.
class RunningChild {
 public:
  explicit RunningChild(const std::vector<std::string>& args);
  ~RunningChild();
  RunningChild(const RunningChild&) = delete;
  RunningChild& operator=(const RunningChild&) = delete;

  // The next line without its line end; false when none comes within the timeout or the output ended.
  bool readLine(std::string& line, double timeoutSeconds);
  void signal(int sig);
  // The exit code, or -1 when the child did not exit normally within the timeout (it is then killed).
  int waitExit(double timeoutSeconds);
  std::string stderrText() const;

 private:
  pid_t pid;
  int fromChild;
  std::string buffered;
  std::string errPath;
  bool exited;
  int exitCode;
};

#endif  // TESTS_SUPPORT_RUNNINGCHILD_H_
