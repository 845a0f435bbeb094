/*
 * Checks how findNewestModel picks a network from a directory of model subdirectories. Each test
 * builds a small tree with makeNet, which sets the directory times by hand, and passes it to scan,
 * which collects the result, the output values and the log text in one Scan. The times decide the
 * choice, so a test that changes a subdirectory afterwards has to set its time again.
 */
#include "commands/newestmodel.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/tempdir.h"

namespace bfs = boost::filesystem;

namespace {

struct Scan {
  bool ok;
  std::string name;
  std::string file;
  std::string dir;
  int64_t time;
  std::string log;
};

Scan scan(const std::string& modelsDir) {
  Logger logger;
  // Without the time stamp the log text is fixed and can be compared in full.
  logger.setLogTime(false);
  std::ostringstream log;
  logger.addOStream(log);
  Scan s;
  // An impossible time put in beforehand: if it is still -7 afterwards, the function did not set
  // the time.
  s.time = -7;
  s.ok = findNewestModel(modelsDir, logger, s.name, s.file, s.dir, s.time);
  s.log = log.str();
  return s;
}

void touchFile(const std::string& path) { std::ofstream(path) << "x"; }

// A subdirectory with the given files, its own entry dated at the given second.
void makeNet(const std::string& modelsDir, const std::string& name, std::time_t time,
             const std::vector<std::string>& files) {
  const std::string dir = modelsDir + "/" + name;
  bfs::create_directory(dir);
  for(const std::string& f : files)
    touchFile(dir + "/" + f);
  // Must come after the files are made, because adding an entry to a directory updates its
  // modification time.
  bfs::last_write_time(dir, time);
}

const std::time_t T0 = 1700000000;

TEST(NewestModelTest, NoSubdirectoryMeansTheRandomNetwork) {
  TempDir tmp("newestmodel");
  // A plain model.txt beside the subdirectories changes nothing: only subdirectories are
  // candidates.
  for(bool withFile : {false, true}) {
    if(withFile) touchFile(tmp.path() + "/model.txt");
    Scan s = scan(tmp.path());
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.name, "random");
    EXPECT_EQ(s.file, "/dev/null");
    EXPECT_EQ(s.dir, "/dev/null");
    EXPECT_EQ(s.time, 0);
    EXPECT_EQ(s.log, "");
  }
}

TEST(NewestModelTest, TheNewestSubdirectoryWinsAndGzipComesFirst) {
  TempDir tmp("newestmodel");
  makeNet(tmp.path(), "old", T0, {"model.txt"});
  makeNet(tmp.path(), "new", T0 + 100, {"model.txt", "model.txt.gz"});
  makeNet(tmp.path(), "middle", T0 + 50, {"model.txt.gz"});
  Scan s = scan(tmp.path());
  EXPECT_TRUE(s.ok);
  EXPECT_EQ(s.name, "new");
  EXPECT_EQ(s.dir, tmp.path() + "/new");
  EXPECT_EQ(s.file, tmp.path() + "/new/model.txt.gz");
  EXPECT_EQ(s.time, T0 + 100);

  bfs::remove(tmp.path() + "/new/model.txt.gz");
  // Removing the file has just moved the directory's time to now, so it is put back.
  bfs::last_write_time(tmp.path() + "/new", T0 + 100);
  s = scan(tmp.path());
  EXPECT_EQ(s.file, tmp.path() + "/new/model.txt");
}

// The name, directory and file are filled in even on failure, with model.txt as the file, while
// the time stays untouched. The older, complete network is not used.
TEST(NewestModelTest, ANewestSubdirectoryWithoutModelFileIsNoFallbackToAnOlderOne) {
  TempDir tmp("newestmodel");
  makeNet(tmp.path(), "good", T0, {"model.txt.gz"});
  makeNet(tmp.path(), "halfwritten", T0 + 10, {"notes.txt"});
  Scan s = scan(tmp.path());
  EXPECT_FALSE(s.ok);
  EXPECT_EQ(s.name, "halfwritten");
  EXPECT_EQ(s.dir, tmp.path() + "/halfwritten");
  EXPECT_EQ(s.file, tmp.path() + "/halfwritten/model.txt");
  EXPECT_EQ(s.time, -7);
  EXPECT_EQ(s.log, ": Warning: Skipping model halfwritten due to not finding model.txt or model.txt.gz\n");
}

TEST(NewestModelTest, OnlyExistenceOfTheModelFileIsTested) {
  TempDir tmp("newestmodel");
  makeNet(tmp.path(), "net", T0, {});
  // A directory named like the model file is enough to be taken as one.
  bfs::create_directory(tmp.path() + "/net/model.txt.gz");
  bfs::last_write_time(tmp.path() + "/net", T0);
  Scan s = scan(tmp.path());
  EXPECT_TRUE(s.ok);
  EXPECT_EQ(s.file, tmp.path() + "/net/model.txt.gz");
}

TEST(NewestModelTest, SymbolicLinksToDirectoriesCountAndFilesDoNot) {
  TempDir tmp("newestmodel");
  TempDir elsewhere("newestmodel_target");
  makeNet(elsewhere.path(), "linked", T0 + 500, {"model.txt"});
  makeNet(tmp.path(), "local", T0, {"model.txt"});
  bfs::create_symlink(elsewhere.path() + "/linked", tmp.path() + "/linked");
  // This file is dated now, later than T0 + 500, so it would win if files counted. The link is
  // judged by the time of its target.
  touchFile(tmp.path() + "/newer_file");
  Scan s = scan(tmp.path());
  EXPECT_TRUE(s.ok);
  EXPECT_EQ(s.name, "linked");
  EXPECT_EQ(s.time, T0 + 500);
}

TEST(NewestModelTest, EqualTimesKeepTheFirstListed) {
  TempDir tmp("newestmodel");
  makeNet(tmp.path(), "a", T0, {"model.txt"});
  makeNet(tmp.path(), "b", T0, {"model.txt"});
  std::string firstListed;
  // The order of a directory listing is unspecified, so the test takes the first entry from the
  // same kind of iterator instead of assuming "a".
  for(bfs::directory_iterator it(tmp.path()); it != bfs::directory_iterator(); ++it) {
    firstListed = it->path().filename().string();
    break;
  }
  EXPECT_EQ(scan(tmp.path()).name, firstListed);
}

TEST(NewestModelTest, AMissingModelsDirectoryRaises) {
  TempDir tmp("newestmodel");
  EXPECT_THROW(scan(tmp.path() + "/nothere"), bfs::filesystem_error);
}

}  // namespace
