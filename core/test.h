#ifndef CORE_TEST_H_
#define CORE_TEST_H_

#include <sstream>
#include <string>

namespace Tests {

// Compares a self-test's output with its expected text line by line, ignoring leading and trailing blank
// lines and the indentation and trailing whitespace of each line. On the first difference prints a report
// to standard output and ends the process with exit code 1.
void expectText(const char* name, const std::string& actual, const std::string& expected);

// expectText on the text written to out so far; then empties out and clears its state, ready for the
// next case.
void expectOutput(const char* name, std::ostringstream& out, const std::string& expected);
void expectOutput(const char* name, std::stringstream& out, const std::string& expected);

}  // namespace Tests

#endif  // CORE_TEST_H_
