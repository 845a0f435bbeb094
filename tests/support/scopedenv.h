#ifndef TESTS_SUPPORT_SCOPEDENV_H_
#define TESTS_SUPPORT_SCOPEDENV_H_

#include <string>

// Sets an environment variable for its lifetime, then puts back what was there, unset included.
class ScopedEnv {
 public:
  ScopedEnv(const std::string& name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name;
  bool hadValue = false;
  std::string previous;
};

#endif  // TESTS_SUPPORT_SCOPEDENV_H_
