#ifndef TESTS_SUPPORT_GTPSESSION_H_
#define TESTS_SUPPORT_GTPSESSION_H_

#include <sys/types.h>

#include <string>
#include <vector>

// The built torvel executable as a GTP controller sees it: commands written to its standard input one at a
// time, replies read from its standard output up to their blank line. Standard error goes to a file.
class GtpSession {
 public:
  explicit GtpSession(const std::vector<std::string>& args);
  ~GtpSession();
  GtpSession(const GtpSession&) = delete;
  GtpSession& operator=(const GtpSession&) = delete;

  // Writes the text as it is (add the line end yourself).
  void send(const std::string& text);
  // Writes the line and a line end, then reads one reply, its blank line included. Fails the test (with
  // what was read) when no full reply comes within the timeout.
  std::string command(const std::string& line, double timeoutSeconds = 60);
  // Reads up to and including the next line end; empty when none comes within the timeout.
  std::string readLine(double timeoutSeconds);
  // Reads up to and including the next blank line.
  std::string readReply(double timeoutSeconds = 60);
  // Everything that arrives within the time (for checking that nothing more comes).
  std::string readFor(double seconds);

  // Closes the engine's input and waits for it to end; the exit code, or -1 if it did not exit normally
  // in time (it is then killed).
  int closeAndWait(double timeoutSeconds = 60);
  std::string stderrText() const;

 private:
  bool fill(double timeoutSeconds);
  pid_t pid;
  int toChild;
  int fromChild;
  std::string buffered;
  std::string errPath;
  bool exited;
  int exitCode;
};

#endif  // TESTS_SUPPORT_GTPSESSION_H_
