/*
 * Maps the first command-line word to a command main and runs it. One table drives both the lookup
 * and the printed list, so a new entry appears in both. A missing word or a help word prints the
 * list and gives status 0; an unknown word prints it and gives 1.
 */
#include "commands/subcommands.h"

#include <cstring>
#include <iostream>
#include <string>

#include "commands/commandmains.h"

namespace {

typedef int (*CommandMain)(int, const char* const*);

struct Subcommand {
  const char* word;
  CommandMain main;  // null for "version", which main answers itself
};

// Also the order of comparison and of the printed list.
const Subcommand SUBCOMMANDS[] = {
    {"evalsgf", evalSgfMain},
    {"gatekeeper", gatekeeperMain},
    {"gtp", gtpMain},
    {"match", matchMain},
    {"matchauto", matchAutoMain},
    {"selfplay", selfplayMain},
    {"runtests", runTestsMain},
    {"runoutputtests", runOutputTestsMain},
    {"runsearchtests", runSearchTestsMain},
    {"runsearchtestsv3", runSearchTestsV3Main},
    {"runselfplayinittests", runSelfplayInitTestsMain},
    {"lzcost", lzCostMain},
    {"demoplay", demoPlayMain},
    {"sandbox", sandboxMain},
    {"version", nullptr},
};

bool isHelpWord(const std::string& word) {
  return word == "-h" || word == "--h" || word == "-help" || word == "--help" || word == "help";
}

}  // namespace

void printSubcommands(std::ostream& out) {
  out << "Available subcommands:" << std::endl;
  for(const Subcommand& sub : SUBCOMMANDS)
    out << sub.word << std::endl;
}

int runSubcommand(int argc, const char* const* argv) {
  if(argc < 2) {
    printSubcommands(std::cout);
    return 0;
  }
  const std::string word = argv[1];
  if(isHelpWord(word)) {
    printSubcommands(std::cout);
    return 0;
  }
  for(const Subcommand& sub : SUBCOMMANDS) {
    // Compares contents exactly, including case, since word is a std::string.
    if(word != sub.word) continue;
    if(sub.main == nullptr) {
      // Both macros are fixed when this source file is compiled, not when the program is linked.
      std::cout << "Compile Time: " << __DATE__ << " " << __TIME__ << std::endl;
      return 0;
    }
    // Drops the program name: for "prog gtp -x", argc goes from 3 to 2 and the command sees "gtp"
    // as its argv[0].
    return sub.main(argc - 1, argv + 1);
  }
  std::cout << "Unknown subcommand: " << word << std::endl;
  printSubcommands(std::cout);
  return 1;
}
