#ifndef TESTS_SUPPORT_EXECARGS_H_
#define TESTS_SUPPORT_EXECARGS_H_

#include <string>
#include <vector>

// A program and its arguments as the null-terminated array execv takes, built before fork so the child
// only has to pass it on.
class ExecArgs {
 public:
  explicit ExecArgs(const std::vector<std::string>& programAndArgs);
  ExecArgs(const std::string& program, const std::vector<std::string>& args);
  ExecArgs(const ExecArgs&) = delete;
  ExecArgs& operator=(const ExecArgs&) = delete;

  // Does not return unless execv fails.
  void exec() const;

 private:
  std::vector<std::string> strings;
  std::vector<char*> pointers;
};

#endif  // TESTS_SUPPORT_EXECARGS_H_
