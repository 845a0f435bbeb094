#include "commands/sgfsfile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/childprocess.h"
#include "tests/support/tempdir.h"
#include "tests/support/textfile.h"

namespace {

// A line of n bytes with its line end, told apart from the others by its letter.
std::string record(int n, char letter) { return std::string(static_cast<size_t>(n - 1), letter) + "\n"; }

struct FullDiskCase {
  std::string what;
  long maxFileBytes;
  std::vector<int> recordSizes;
  bool clearAfterFailure;
  std::string expectedGood;  // the stream's state after each record, 1 good, 0 bad
  std::string expectedFile;  // the letters of the records the file holds, in order
};

TEST(SgfsFileTest, ADiskThatFillsUpLeavesOnlyWholeRecords) {
  const std::vector<FullDiskCase> cases = {
      {"the third record crosses the limit", 250, {100, 100, 100}, false, "110", "ab"},
      {"a short record after the cut lands right behind the whole ones",
       250,
       {100, 100, 100, 30},
       true,
       "1101",
       "abd"},
      {"a bad stream takes nothing more", 250, {100, 100, 100, 30}, false, "1100", "ab"},
      {"not even the first record fits", 50, {100, 30}, true, "01", "b"},
  };
  for(const FullDiskCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp("sgfsfile");
    const std::string path = tmp.path() + "/games.sgfs";
    // The limit holds in a child only; the test process keeps its own.
    ChildProcess::Result result = ChildProcess::run([&]() {
      struct rlimit limit;
      getrlimit(RLIMIT_FSIZE, &limit);
      const rlim_t unlimited = limit.rlim_cur;
      signal(SIGXFSZ, SIG_IGN);
      limit.rlim_cur = static_cast<rlim_t>(c.maxFileBytes);
      setrlimit(RLIMIT_FSIZE, &limit);
      std::string states;
      {
        SgfsFile out(path);
        for(size_t i = 0; i < c.recordSizes.size(); i++) {
          out << record(c.recordSizes[i], static_cast<char>('a' + i));
          out.flush();
          states += out.good() ? "1" : "0";
          if(!out.good() && c.clearAfterFailure) out.clear();
        }
      }
      limit.rlim_cur = unlimited;
      setrlimit(RLIMIT_FSIZE, &limit);
      std::cout << states;
    });
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, c.expectedGood);
    std::string expected;
    for(char letter : c.expectedFile)
      expected += record(c.recordSizes[static_cast<size_t>(letter - 'a')], letter);
    EXPECT_EQ(TextFile::read(path), expected);
  }
}

TEST(SgfsFileTest, TextWrittenWithoutFlushIsAppendedAtClose) {
  TempDir tmp("sgfsfile");
  const std::string path = tmp.path() + "/games.sgfs";
  {
    SgfsFile out(path);
    ASSERT_TRUE(out.is_open());
    out << "(;FF[4])\n";
    out.flush();
    out << "(;SZ[9])\n";
  }
  EXPECT_EQ(TextFile::read(path), "(;FF[4])\n(;SZ[9])\n");

  // Opening truncates, as for every new file of a run.
  SgfsFile again(path);
  again.close();
  EXPECT_TRUE(again.good());
  EXPECT_EQ(TextFile::read(path), "");

  SgfsFile missing(tmp.path() + "/no/such/dir/games.sgfs");
  EXPECT_FALSE(missing.is_open());
  EXPECT_FALSE(missing.good());
}

}  // namespace
