#ifndef TESTS_SUPPORT_RUNPROCESS_H_
#define TESTS_SUPPORT_RUNPROCESS_H_

#include <string>
#include <vector>

namespace TestSupport {

struct ProcessResult {
  int exitCode = -1;  // -1 when the process did not exit normally
  std::string out;
  std::string err;
};

// Runs the built torvel executable with these arguments (no shell involved) and the given text on its
// standard input, and collects what it writes.
ProcessResult runTorvel(const std::vector<std::string>& args, const std::string& input = "");

}  // namespace TestSupport

#endif  // TESTS_SUPPORT_RUNPROCESS_H_
