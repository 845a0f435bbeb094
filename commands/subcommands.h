#ifndef COMMANDS_SUBCOMMANDS_H_
#define COMMANDS_SUBCOMMANDS_H_

#include <ostream>

// Writes "Available subcommands:" and each subcommand word on its own line.
void printSubcommands(std::ostream& out);

// Chooses the subcommand named by argv[1] and runs it; returns the process exit status.
// Exceptions from a command main pass through.
int runSubcommand(int argc, const char* const* argv);

#endif  // COMMANDS_SUBCOMMANDS_H_
