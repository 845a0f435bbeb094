#ifndef TESTS_SUPPORT_TEXTFILE_H_
#define TESTS_SUPPORT_TEXTFILE_H_

#include <string>

namespace TextFile {
// The whole contents, byte for byte; empty for a file that does not open, so tests can look into logs
// that a run may never have written.
std::string read(const std::string& path);
}  // namespace TextFile

#endif  // TESTS_SUPPORT_TEXTFILE_H_
