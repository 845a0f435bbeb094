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

int gatekeeperMain(int, const char* const*) { return notBuilt("gatekeeper"); }
int matchMain(int, const char* const*) { return notBuilt("match"); }
int matchAutoMain(int, const char* const*) { return notBuilt("matchauto"); }
