/*
 * Checks how a command's options are spelled, which exit status each outcome gives and how an
 * argument error is reported. parseConfigOption returns the parsed values as one string, so a
 * successful parse is compared directly, while a parse that ends the process runs as a death test
 * in a child process.
 */
#include <gtest/gtest.h>

#include "commands/commandframe.h"

namespace {
// Parses the way a command main does, exiting with the library's status on a parse error.
std::string parseConfigOption(std::vector<const char*> argv) {
  CommandFrame::CommandLine cmd("Test command");
  // The true makes the option required, so leaving it out is itself a parse error.
  TCLAP::ValueArg<std::string> configArg("", "config", "Config file", true, std::string(), "FILE");
  TCLAP::SwitchArg flagArg("", "flag", "A switch");
  cmd.add(configArg);
  cmd.add(flagArg);
  cmd.parse((int)argv.size(), argv.data());
  return configArg.getValue() + (flagArg.getValue() ? "+flag" : "");
}
}  // namespace

TEST(CommandFrame, LongNamesTakeOneDash) {
  EXPECT_EQ(parseConfigOption({"gtp", "-config", "a.cfg"}), "a.cfg");
  EXPECT_EQ(parseConfigOption({"gtp", "-flag", "-config", "b.cfg"}), "b.cfg+flag");
}

TEST(CommandFrameDeathTest, ParseErrorsExitWithOne) {
  EXPECT_EXIT(parseConfigOption({"gtp", "--config", "a.cfg"}), ::testing::ExitedWithCode(1), "PARSE ERROR");
  EXPECT_EXIT(parseConfigOption({"gtp"}), ::testing::ExitedWithCode(1), "PARSE ERROR");
  EXPECT_EXIT(parseConfigOption({"gtp", "-config"}), ::testing::ExitedWithCode(1), "PARSE ERROR");
}

TEST(CommandFrameDeathTest, HelpAndVersionExitWithZero) {
  EXPECT_EXIT(
      {
        testing::internal::CaptureStdout();
        parseConfigOption({"gtp", "-help"});
      },
      ::testing::ExitedWithCode(0), "");
  // The empty pattern matches whatever reaches stderr, so the status alone decides.
  EXPECT_EXIT(parseConfigOption({"gtp", "-h"}), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(parseConfigOption({"gtp", "-version"}), ::testing::ExitedWithCode(0), "");
}

TEST(CommandFrame, ArgExceptionReport) {
  testing::internal::CaptureStderr();
  int status = CommandFrame::reportArgException(TCLAP::ArgException("bad value", "-config"));
  EXPECT_EQ(status, 1);
  // TCLAP's argId() puts "Argument: " before the name, hence the doubled word.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: bad value for argument Argument: -config\n");
}
