/*
 * Checks how the torvel program treats its first word, by running it as a child process and
 * comparing exit code and output. One constant holds the list text and serves the direct call of
 * printSubcommands, the help words and the refusals alike, so adding or reordering a subcommand
 * means changing it once here.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "commands/subcommands.h"
#include "tests/support/childprocess.h"

using ChildProcess::runTorvel;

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
  // The empty argument list must work too, and the pair shows that a word after "help" changes
  // nothing.
  for(const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
          {}, {"help"}, {"-h"}, {"--h"}, {"-help"}, {"--help"}, {"help", "gtp"}}) {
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
    // The compiler's date and time forms: "Apr 14 2019 00:49:49".
    char month[4] = {0};
    int day = 0, year = 0, hours = 0, minutes = 0, seconds = 0, consumed = 0;
    // %n stores the characters read so far and does not count as a field, so a full match returns
    // 6. If matching stops earlier, consumed stays 0 and the size comparison fails as well.
    const int fields = std::sscanf(result.out.c_str(), "Compile Time: %3s %d %d %d:%d:%d\n%n", month, &day,
                                   &year, &hours, &minutes, &seconds, &consumed);
    EXPECT_EQ(fields, 6) << result.out;
    EXPECT_EQ((size_t)consumed, result.out.size()) << result.out;
    // A second of 60 is allowed for a leap second.
    EXPECT_TRUE(day >= 1 && day <= 31 && year >= 2000 && hours < 24 && minutes < 60 && seconds < 61)
        << result.out;
  }
}
