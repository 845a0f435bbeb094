/*
 * Copies a program and its arguments, then keeps a null-terminated array of pointers into those
 * copies for execv.
 */
#include "tests/support/execargs.h"

#include <unistd.h>

ExecArgs::ExecArgs(const std::vector<std::string>& programAndArgs) : strings(programAndArgs) {
  // By reference: a pointer into a loop copy would dangle.
  for(std::string& s : strings)
    pointers.push_back(s.data());
  pointers.push_back(nullptr);
}

ExecArgs::ExecArgs(const std::string& program, const std::vector<std::string>& args)
    : ExecArgs([&]() {
        std::vector<std::string> all{program};
        all.insert(all.end(), args.begin(), args.end());
        return all;
      }()) {}

void ExecArgs::exec() const { execv(pointers[0], pointers.data()); }
