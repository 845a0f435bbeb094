/*
 * Runs the program's basic test command with and without extra arguments and checks that it
 * succeeds, prints its suite titles in a fixed order and ends with the closing line. The title
 * search moves forward through the output, so a title that appears too early is reported as
 * missing.
 */
#include <gtest/gtest.h>

#include "tests/support/childprocess.h"

namespace {

// Arguments after the word are ignored.
TEST(RunTestsCommand, AllSuitesPassInOrder) {
  const char* const titles[] = {"Running rng and hash tests\n", "Running fancy math tests\n",
                                "Running board IO tests\n",     "Running board basic tests\n",
                                "Running board area tests\n",   "Running rules tests\n",
                                "Running board undo test\n",    "Running board stress test\n"};
  for(const std::vector<std::string>& args :
      std::vector<std::vector<std::string>>{{"runtests"}, {"runtests", "extra", "-x"}}) {
    ChildProcess::Result result = ChildProcess::runTorvel(args);
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(result.out.rfind(titles[0], 0), 0u);
    size_t pos = 0;
    for(const char* title : titles) {
      size_t found = result.out.find(title, pos);
      ASSERT_NE(found, std::string::npos) << title;
      pos = found;
    }
    const std::string lastLine = "All tests passed\n";
    // Fatal, because the subtraction below would wrap around on output shorter than the closing
    // line.
    ASSERT_GE(result.out.size(), lastLine.size());
    EXPECT_EQ(result.out.substr(result.out.size() - lastLine.size()), lastLine);
  }
}

}  // namespace
