#ifndef TESTS_SUPPORT_CHILDPROCESS_H_
#define TESTS_SUPPORT_CHILDPROCESS_H_

#include <functional>
#include <string>
#include <vector>

namespace ChildProcess {

struct Result {
  int exitCode = -1;  // -1 when the child did not exit normally
  std::string out;
  std::string err;
};

// Runs fn in a forked child with its standard output and error captured, for code that ends the process.
// A child whose fn returns exits with code 0; one whose fn throws exits with code 99.
Result run(const std::function<void()>& fn);

// Runs the built torvel executable with these arguments (no shell involved) and this text on its
// standard input.
Result runTorvel(const std::vector<std::string>& args, const std::string& input = "");

// Runs the built torvel executable as runTorvel does, with every file it writes limited to maxFileBytes and
// SIGXFSZ ignored: a write past the limit fails with EFBIG, as on a disk that is full.
Result runTorvelWithFileSizeLimit(const std::vector<std::string>& args, long maxFileBytes);

// Runs the program at argv[0] (an absolute path; no shell, no PATH lookup) with these arguments and this
// text on its standard input. A program that cannot be started gives exit code 97.
Result runProgram(const std::vector<std::string>& argv, const std::string& input = "");

}  // namespace ChildProcess

#endif  // TESTS_SUPPORT_CHILDPROCESS_H_
