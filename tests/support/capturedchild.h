#ifndef TESTS_SUPPORT_CAPTUREDCHILD_H_
#define TESTS_SUPPORT_CAPTUREDCHILD_H_

#include <sys/types.h>

#include <functional>
#include <string>

// A forked child whose standard streams are files, for the helpers that collect its output once it ends.
namespace CapturedChild {

// A fresh empty file whose name starts with the prefix and ends in six random characters.
std::string makeTempFile(const std::string& prefix);
std::string readAndRemove(const std::string& path);

// Forks; the child points its standard streams at the given files (input at /dev/null when inPath is
// empty) and calls inChild, which must not return. Returns the child's pid.
pid_t fork(const std::function<void()>& inChild, const std::string& inPath, const std::string& outPath,
           const std::string& errPath);

}  // namespace CapturedChild

#endif  // TESTS_SUPPORT_CAPTUREDCHILD_H_
