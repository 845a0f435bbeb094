/*
 * Swaps an environment variable's value on construction and restores it on destruction.
 */
#include "tests/support/scopedenv.h"

#include <cstdlib>

ScopedEnv::ScopedEnv(const std::string& name_, const std::string& value) : name(name_) {
  const char* old = std::getenv(name.c_str());
  hadValue = old != nullptr;
  // Copied before setenv, which may invalidate getenv's pointer.
  if(hadValue) previous = old;
  setenv(name.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if(hadValue)
    setenv(name.c_str(), previous.c_str(), 1);
  else
    unsetenv(name.c_str());
}
