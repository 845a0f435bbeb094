#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "commands/subcommands.h"
#include "tests/support/runprocess.h"

using TestSupport::runTorvel;

namespace {
const char* const SUBCOMMAND_LIST =
    "Available subcommands:\n"
    "evalsgf\ngatekeeper\ngtp\nmatch\nmatchauto\nselfplay\nruntests\nrunoutputtests\nrunsearchtests\n"
    "runsearchtestsv3\nrunselfplayinittests\nlzcost\ndemoplay\nsandbox\nversion\n";
}

TEST(Subcommands, ListOrder) {
  std::ostringstream out;
  printSubcommands(out);
  EXPECT_EQ(out.str(), SUBCOMMAND_LIST);
}

TEST(Subcommands, NoWordAndHelpWordsPrintTheList) {
  for(const std::vector<std::string>& args :
      std::vector<std::vector<std::string>>{{}, {"help"}, {"-h"}, {"--h"}, {"-help"}, {"--help"}, {"help", "gtp"}}) {
    auto result = runTorvel(args);
    EXPECT_EQ(result.exitCode, 0) << (args.empty() ? "" : args[0]);
    EXPECT_EQ(result.out, SUBCOMMAND_LIST);
  }
}

TEST(Subcommands, UnknownWordsAreRefused) {
  // Matching is exact and case-sensitive: no prefixes, no capitals, no empty word.
  for(const char* word : {"foo", "", "-H", "--HELP", "GTP", "matc", "matchautox", "versio"}) {
    auto result = runTorvel({word});
    EXPECT_EQ(result.exitCode, 1) << word;
    EXPECT_EQ(result.out, std::string("Unknown subcommand: ") + word + "\n" + SUBCOMMAND_LIST) << word;
  }
}

TEST(Subcommands, VersionPrintsTheBuildTime) {
  for(const std::vector<std::string>& args :
      std::vector<std::vector<std::string>>{{"version"}, {"version", "extra", "-x"}}) {
    auto result = runTorvel(args);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(std::regex_match(result.out,
                                 std::regex("Compile Time: [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\n")))
        << result.out;
  }
}
