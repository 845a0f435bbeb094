/*
 * Hands the process arguments to runSubcommand and returns its result as exit code.
 */
#include "commands/subcommands.h"

int main(int argc, const char* argv[]) { return runSubcommand(argc, argv); }
