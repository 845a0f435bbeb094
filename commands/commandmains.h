#ifndef COMMANDS_COMMANDMAINS_H_
#define COMMANDS_COMMANDMAINS_H_

// The main function of every subcommand. Each gets the argument count and vector starting at the
// subcommand word, which the option parser shows as the program name, and returns the exit status.

int evalSgfMain(int argc, const char* const* argv);
int gatekeeperMain(int argc, const char* const* argv);
int gtpMain(int argc, const char* const* argv);
int matchMain(int argc, const char* const* argv);
int matchAutoMain(int argc, const char* const* argv);
int selfplayMain(int argc, const char* const* argv);
int runTestsMain(int argc, const char* const* argv);
int runOutputTestsMain(int argc, const char* const* argv);
int runSearchTestsMain(int argc, const char* const* argv);
int runSearchTestsV3Main(int argc, const char* const* argv);
int runSelfplayInitTestsMain(int argc, const char* const* argv);
int lzCostMain(int argc, const char* const* argv);
int demoPlayMain(int argc, const char* const* argv);
int sandboxMain(int argc, const char* const* argv);

#endif  // COMMANDS_COMMANDMAINS_H_
