/*
 * Exercises the file, directory, key-value, memory-amount and date functions of Global and
 * compares their results, down to exact error texts. The file system suites share one fixture
 * under three alias names; it gives each test its own directory under /tmp, which the test fills
 * through write() and the fixture deletes afterwards. Results that depend on the machine are not
 * fixed constants: directory order comes from a second walk with std::filesystem, and dates are
 * checked against clock readings taken around the call. IOErrors become strings in thrownMessage,
 * while problems met by collectFiles are read from stderr.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/global.h"

namespace fs = std::filesystem;
using std::string;
using std::vector;

namespace {

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the random characters over the six X in place, so the template must be a
    // writable array and not a pointer to a literal.
    char name[] = "/tmp/torvel_global_XXXXXX";
    // A fatal failure in SetUp makes gtest skip the test body, so no test goes on with an empty
    // dir.
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
  }
  void TearDown() override {
    // Restore permissions that a test took away, so that the whole tree can be removed.
    std::error_code ec;
    // The iterator enters a directory on the increment after its entry was handled. So a
    // subdirectory with mode 0 gets its permissions back first and can then be listed.
    for(auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
        it.increment(ec)) {
      // fs::permissions follows links, so a link to a directory is left out; otherwise the mode of
      // its target would change.
      if(it->is_directory() && !it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, ec);
    }
    // remove_all deletes a symbolic link itself, not what it points to.
    fs::remove_all(dir, ec);
  }

  // Parent directories in relPath must already exist, because ofstream creates none. An existing
  // file is replaced. The stream closes on return, so the caller can read the file at once.
  string write(const string& relPath, const string& contents) const {
    string path = dir + "/" + relPath;
    std::ofstream out(path, std::ios::binary);
    out << contents;
    return path;
  }

  string dir;
};

// Makes a missing throw show up as an ordinary mismatch with "no exception". Exceptions other than
// IOError pass through and fail the test in gtest.
string thrownMessage(const std::function<void()>& fn) {
  try {
    fn();
  } catch(const IOError& e) {
    return e.what();
  }
  return "no exception";
}

}  // namespace

// Reading files ------------------------------------------------------------------------------------------

using GlobalReadFileTest = TempDirTest;

TEST_F(GlobalReadFileTest, ReadFileGivesTheBytesUnchanged) {
  // The explicit length 21 keeps the NUL byte and the three letters after it; built from the bare
  // literal, the string would stop after 17 bytes.
  const string contents("(;GM[1]\r\nSZ[19])\n\0end", 21);
  string path = write("a.sgf", contents);
  EXPECT_EQ(Global::readFile(path), contents);
  EXPECT_EQ(Global::readFile(path.c_str()), contents);
  EXPECT_EQ(Global::readFile(write("empty", "")), "");
  const string big(200000, 'q');
  EXPECT_EQ(Global::readFile(write("big", big)), big);
}

TEST_F(GlobalReadFileTest, ReadFileLinesCutsAtTheDelimiter) {
  struct Case {
    string contents;
    char delim;
    vector<string> lines;
  };
  // A delimiter ends a line and does not open a new one: "a\nb\n" and "a\nb" both give two lines,
  // and "\n" gives one empty line. The carriage return before the cut goes only when the delimiter
  // is a newline, so "x\r;y" cut at ';' keeps it.
  const vector<Case> cases = {
      {"a\nb\n", '\n', {"a", "b"}},
      {"a\nb", '\n', {"a", "b"}},
      {"", '\n', {}},
      {"\n", '\n', {""}},
      {"a\n\n b \n", '\n', {"a", "", " b "}},
      // Windows line ends read as Unix ones; a lone carriage return elsewhere stays.
      {"a\r\nb\r\n", '\n', {"a", "b"}},
      {"a\r\n\r\nb\r", '\n', {"a", "", "b"}},
      {"a\rb\n", '\n', {"a\rb"}},
      {"x;y;;z", ';', {"x", "y", "", "z"}},
      {"x\r;y", ';', {"x\r", "y"}},
  };
  for(const Case& c : cases) {
    string path = write("lines.txt", c.contents);
    EXPECT_EQ(Global::readFileLines(path, c.delim), c.lines) << "[" << c.contents << "]";
    EXPECT_EQ(Global::readFileLines(path.c_str(), c.delim), c.lines) << "[" << c.contents << "]";
  }
}

TEST_F(GlobalReadFileTest, UnopenableFilesAreNotFound) {
  const string missing = dir + "/missing.txt";
  EXPECT_EQ(thrownMessage([&] { Global::readFile(missing); }), "File not found: " + missing);
  EXPECT_EQ(thrownMessage([&] { Global::readFile(missing.c_str()); }), "File not found: " + missing);
  EXPECT_EQ(thrownMessage([&] { Global::readFileLines(missing, '\n'); }), "File not found: " + missing);
  // A directory opens for reading on Linux, but it is not a file.
  EXPECT_EQ(thrownMessage([&] { Global::readFile(dir); }), "File not found: " + dir);
  EXPECT_EQ(thrownMessage([&] { Global::readFileLines(dir, '\n'); }), "File not found: " + dir);
}

// Directory walks ----------------------------------------------------------------------------------------

using GlobalCollectFilesTest = TempDirTest;

namespace {

// The expected walk, computed from the standard library's listing (the platform's order).
void expectedWalk(const string& dirName, const std::function<bool(const string&)>& filter,
                  vector<string>& out) {
  // The standard promises no listing order, so the comparison rests on both walks reading the same
  // unchanged directory.
  for(const fs::directory_entry& e : fs::directory_iterator(dirName)) {
    const string name = e.path().filename().string();
    // This test must come first: e.is_directory() follows links, so a linked directory would
    // otherwise be entered. A link without a target is not a directory and goes on to the filter
    // like a file.
    if(e.is_symlink() && fs::is_directory(e.path())) continue;
    // Recursing at once puts the files of a subdirectory at the place where its entry is listed,
    // between its neighbours.
    if(e.is_directory())
      expectedWalk(dirName + "/" + name, filter, out);
    else if(filter(name))
      out.push_back(dirName + "/" + name);
  }
}

}  // namespace

TEST_F(GlobalCollectFilesTest, WalksDepthFirstInListingOrderAndFiltersBareNames) {
  for(const char* name : {"a.txt", "b.sgf", "m.txt", "z.txt"})
    write(name, "x");
  ASSERT_TRUE(Global::makeDir(dir + "/sub"));
  ASSERT_TRUE(Global::makeDir(dir + "/sub/deeper"));
  ASSERT_TRUE(Global::makeDir(dir + "/empty.txt"));  // a directory is never filtered, whatever its name
  for(const char* name : {"sub/c.txt", "sub/d.sgf", "sub/deeper/e.txt"})
    write(name, "x");

  vector<string> seenNames;
  // The entry already present shows that collectFiles appends and does not clear the list.
  vector<string> out = {"kept"};
  Global::collectFiles(
      dir,
      [&seenNames](const string& name) {
        seenNames.push_back(name);
        return Global::isSuffix(name, ".txt");
      },
      out);

  vector<string> expected = {"kept"};
  expectedWalk(
      dir, [](const string& name) { return Global::isSuffix(name, ".txt"); }, expected);
  EXPECT_EQ(out, expected);
  // "kept" plus a, m, z, c and e. The fixed count catches the case where both walks miss the same
  // file.
  EXPECT_EQ(out.size(), 6u);

  // A multiset ignores the listing order but still shows a name offered twice. No directory name
  // may appear, and files in subdirectories must arrive without their path.
  std::multiset<string> seen(seenNames.begin(), seenNames.end());
  EXPECT_EQ(seen, (std::multiset<string>{"a.txt", "b.sgf", "m.txt", "z.txt", "c.txt", "d.sgf", "e.txt"}));
}

TEST_F(GlobalCollectFilesTest, TrailingSlashGivesDoubleSlashPaths) {
  write("f.txt", "x");
  vector<string> out;
  Global::collectFiles(
      dir + "/", [](const string&) { return true; }, out);
  // Paths are joined as directory, slash, name without tidying, so the caller's own slash stays.
  EXPECT_EQ(out, vector<string>{dir + "//f.txt"});
}

TEST_F(GlobalCollectFilesTest, MissingDirectoryIsReportedAndSkipped) {
  const string missing = dir + "/nope";
  vector<string> out = {"kept"};
  ::testing::internal::CaptureStderr();
  Global::collectFiles(
      missing, [](const string&) { return true; }, out);
  // The number in the message is errno; 2 is ENOENT on Linux. The failure is printed, not thrown.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error (2) opening " + missing + "\n");
  EXPECT_EQ(out, vector<string>{"kept"});

  // A file given as the directory: not a directory (20).
  const string file = write("plain", "x");
  ::testing::internal::CaptureStderr();
  Global::collectFiles(
      file, [](const string&) { return true; }, out);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error (20) opening " + file + "\n");
  EXPECT_EQ(out, vector<string>{"kept"});
}

// The child reports through its exit code: 0 when only a.txt was found, 2 for another list, 3 when
// root could not be given up. The group is changed before the user, since a process that is no
// longer root may not change it. Error 13 is EACCES.
TEST_F(GlobalCollectFilesTest, UnreadableSubdirectoryIsReportedAndTheWalkGoesOn) {
  write("a.txt", "x");
  ASSERT_TRUE(Global::makeDir(dir + "/locked"));
  write("locked/hidden.txt", "x");
  ASSERT_EQ(chmod((dir + "/locked").c_str(), 0), 0);
  // mkdtemp creates the directory with mode 0700, which would shut out the child once it runs as
  // another user.
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);

  // Permissions do not bind root, so the walk runs in a child that gives root up.
  EXPECT_EXIT(
      {
        if(geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        vector<string> out;
        Global::collectFiles(
            dir, [](const string&) { return true; }, out);
        _exit(out == vector<string>{dir + "/a.txt"} ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "^Error \\(13\\) opening " + dir + "/locked\n$");
}

TEST_F(GlobalCollectFilesTest, SymlinksToFilesCountButSymlinksToDirectoriesAreNotWalked) {
  write("a.txt", "x");
  ASSERT_TRUE(Global::makeDir(dir + "/sub"));
  write("sub/b.txt", "x");
  // A link back to an ancestor would make the walk endless.
  ASSERT_EQ(symlink(dir.c_str(), (dir + "/sub/loop").c_str()), 0);
  ASSERT_EQ(symlink((dir + "/a.txt").c_str(), (dir + "/link.txt").c_str()), 0);
  // The target does not exist, yet the link is expected in the result, since only links to
  // directories are left out.
  ASSERT_EQ(symlink((dir + "/gone").c_str(), (dir + "/dangling.txt").c_str()), 0);

  vector<string> out;
  Global::collectFiles(
      dir, [](const string&) { return true; }, out);
  std::set<string> got(out.begin(), out.end());
  // Turning the list into a set would hide a file reported twice; comparing the sizes brings it
  // out.
  EXPECT_EQ(out.size(), got.size());
  EXPECT_EQ(got,
            (std::set<string>{dir + "/a.txt", dir + "/sub/b.txt", dir + "/link.txt", dir + "/dangling.txt"}));
}

// Directory creation -------------------------------------------------------------------------------------

using GlobalMakeDirTest = TempDirTest;

TEST_F(GlobalMakeDirTest, CreatesOneLevel) {
  EXPECT_TRUE(Global::makeDir(dir + "/new"));
  EXPECT_TRUE(fs::is_directory(dir + "/new"));
  EXPECT_FALSE(Global::makeDir(dir + "/new"));  // already there: no error, just false
  EXPECT_TRUE(fs::is_directory(dir + "/new"));
  // Missing parents are not created, and the attempt leaves nothing behind.
  EXPECT_FALSE(Global::makeDir(dir + "/no/parent"));
  EXPECT_FALSE(fs::exists(dir + "/no"));
}

// Key-value text and memory amounts ----------------------------------------------------------------------

TEST(GlobalReadKeyValuesTest, ParsesCommaSeparatedItems) {
  // Commas and newlines both separate items, and blanks around keys and values go. The first '='
  // splits, so "c=x=y" gives "x=y". Empty items and an item without '=' are dropped silently.
  const std::map<string, string> expected = {{"a", "1"}, {"b", "two words"}, {"c", "x=y"}, {"d", "4"}};
  EXPECT_EQ(Global::readKeyValues(" a = 1 , b=two words,,ignored\n\nc=x=y\r\nd=4,"), expected);
  EXPECT_TRUE(Global::readKeyValues("").empty());
}

TEST(GlobalReadKeyValuesTest, Errors) {
  // The message quotes the whole line, not just the faulty item, and keeps its leading blank.
  EXPECT_EQ(thrownMessage([] { Global::readKeyValues("a=1\n =2,b=3\n"); }),
            "readKeyValues: key value pair without key:  =2,b=3");
  // A value of blanks alone counts as missing. The quoted line has lost its carriage return but
  // not its last blank.
  EXPECT_EQ(thrownMessage([] { Global::readKeyValues("a=1, b = \r\n"); }),
            "readKeyValues: key value pair without value: a=1, b = ");
  // Duplicates are detected across lines, not just within one.
  EXPECT_EQ(thrownMessage([] { Global::readKeyValues("a=1\nb=2, a=3"); }), "readKeyValues: duplicate key: a");
}

TEST(GlobalReadMemTest, UnitsArePowersOfTwo) {
  struct Case {
    const char* text;
    int64_t bytes;
  };
  // 8191PB is the largest whole number of PB that fits: 8192 times 2^50 would be 2^63, one more
  // than int64_t can hold. The LL suffixes keep the expected shifts in 64 bits.
  const Case cases[] = {
      {"10", 10},
      {"10B", 10},
      {"1K", 1024},
      {"3KB", 3 * 1024},
      {"5M", 5 * 1048576LL},
      {"2GB", 2LL << 30},
      {"7T", 7LL << 40},
      {"999999999", 999999999},
      {"8191PB", 8191LL << 50},
      {"999999999G", 999999999LL << 30},
  };
  for(const Case& c : cases)
    EXPECT_EQ(Global::readMem(c.text), c.bytes) << c.text;
  EXPECT_EQ(Global::readMem(string("4K")), 4096);
}

TEST(GlobalReadMemTest, Errors) {
  const string bad = "Global::readMem: Could not parse amount of memory: ";
  // Ten digits are refused as unparsable whatever their value. A single character is refused too,
  // even "5", while "10" is accepted.
  for(const char* text : {"", "5", "K", "KB", "1.5G", "1kb", "10 MB", "-1K", "1234567890", "12X", "1GBB"})
    EXPECT_EQ(thrownMessage([&] { Global::readMem(text); }), bad + text) << text;
  const string tooLarge = "Global::readMem: Could not parse amount of memory (too large): ";
  // 8192P is exactly 2^63. The next amount is near 2^80, so a check made on an already wrapped
  // 64-bit product could miss it.
  EXPECT_EQ(thrownMessage([] { Global::readMem("8192P"); }), tooLarge + "8192P");
  EXPECT_EQ(thrownMessage([] { Global::readMem("999999999PB"); }), tooLarge + "999999999PB");
}

// Dates --------------------------------------------------------------------------------------------------

namespace {

// tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
string formatLocal(std::time_t t) {
  std::tm tm;
  localtime_r(&t, &tm);
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%04d%02d%02d-%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

// No padding: 5 March 2025 gives "2025-3-5".
string formatUtcDate(std::time_t t) {
  std::tm tm;
  gmtime_r(&t, &tm);
  return std::to_string(tm.tm_year + 1900) + "-" + std::to_string(tm.tm_mon + 1) + "-" +
         std::to_string(tm.tm_mday);
}

}  // namespace

TEST(GlobalDateTest, TimestampIsLocalTimeToTheSecond) {
  std::time_t before = std::time(nullptr);
  string stamp = Global::timestampString();
  std::time_t after = std::time(nullptr);
  // Eight date digits, the dash and six time digits. The assertion also guards the index 8 below.
  ASSERT_EQ(stamp.size(), 15u);
  EXPECT_EQ(stamp[8], '-');
  bool matches = false;
  // The clock may tick during the call, so every second from before to after is an acceptable
  // answer.
  for(std::time_t t = before; t <= after; t++)
    matches = matches || stamp == formatLocal(t);
  EXPECT_TRUE(matches) << stamp;
}

TEST(GlobalDateTest, DateStringIsUtcWithoutLeadingZeros) {
  std::time_t before = std::time(nullptr);
  string date = Global::getDateString();
  std::time_t after = std::time(nullptr);
  // Midnight UTC may pass during the call, so the date of either clock reading is accepted.
  EXPECT_TRUE(date == formatUtcDate(before) || date == formatUtcDate(after)) << date;
  vector<string> parts = Global::split(date, '-');
  ASSERT_EQ(parts.size(), 3u);
  for(const string& p : parts)
    EXPECT_NE(p[0], '0') << date;
}
