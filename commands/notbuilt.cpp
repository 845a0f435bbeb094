// Command mains whose commands are not built yet. Each refuses to run rather than pretend to succeed;
// a command's stub leaves this file when the command itself is written.
#include <iostream>

#include "commands/commandmains.h"

namespace {
int notBuilt(const char* word) {
  std::cerr << "Error: the " << word << " subcommand is not built yet" << std::endl;
  return 1;
}
}  // namespace

int runSearchTestsMain(int, const char* const*) { return notBuilt("runsearchtests"); }
int runSearchTestsV3Main(int, const char* const*) { return notBuilt("runsearchtestsv3"); }
int lzCostMain(int, const char* const*) { return notBuilt("lzcost"); }
int demoPlayMain(int, const char* const*) { return notBuilt("demoplay"); }
int sandboxMain() { return notBuilt("sandbox"); }
