/*
 * Drives the logger through each kind of sink (string streams, stdout and stderr, files) and
 * compares the exact text that arrives. An entry is a time stamp, if enabled, then a colon and a
 * space, the message and an optional newline. Most tests switch the time off so the text is fixed;
 * the time tests pin the zone or check the shape alone. The file tests share a fixture that owns a
 * scratch directory, and the last test races threads against one logger to check that entries stay
 * whole and ordered.
 */
#include "core/logger.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/textfile.h"

namespace {

// A scratch directory removed with its files at the end of each test.
class LoggerFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so it needs a writable, NUL-terminated copy
    // of the pattern, and the final name is read back from that buffer.
    std::string pattern = ::testing::TempDir() + "torvel_logger_XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    dir = buf.data();
  }
  void TearDown() override {
    // rmdir removes a directory only when it is empty, so the files go first. A file whose name
    // did not come from path() would keep the directory alive.
    for(const std::string& f : made)
      std::remove(f.c_str());
    rmdir(dir.c_str());
  }
  // Hands out a name inside the scratch directory and registers it for removal. The file need not
  // exist yet, as a failed remove in TearDown is ignored.
  std::string path(const std::string& name) {
    made.push_back(dir + "/" + name);
    return made.back();
  }
  std::string dir;
  std::vector<std::string> made;
};

// Records which sink received which characters, so the order of sinks within an entry is visible.
class TaggingBuf : public std::streambuf {
 public:
  // The log is held by reference, so several buffers can append to one string, which must outlive
  // them.
  TaggingBuf(std::string& log, char tag) : log(log), tag(tag) {}

 protected:
  // No put area is ever set up, so the stream passes every character through here one at a time.
  // Returning not_eof reports success; returning eof would put the stream into a failed state.
  int overflow(int c) override {
    if(c != traits_type::eof()) {
      log += tag;
      log += (char)c;
    }
    return traits_type::not_eof(c);
  }

 private:
  std::string& log;
  char tag;
};

// Restores the time zone after a test pins it.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    // The old value is copied into a string because the pointer from getenv may no longer be valid
    // after setenv.
    const char* old = getenv("TZ");
    hadOld = old != nullptr;
    if(hadOld) oldValue = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    // A variable that was unset must become unset again, since an empty TZ does not mean the same
    // as none.
    if(hadOld)
      setenv("TZ", oldValue.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool hadOld;
  std::string oldValue;
};

// Formats the time as UTC. A caller gets the local time of a fixed zone by adding the offset of
// that zone to t first.
std::string utcStamp(std::time_t t) {
  std::tm tm;
  gmtime_r(&t, &tm);
  char buf[64];
  // tm_year counts from 1900 and tm_mon from 0, hence the two additions.
  std::snprintf(buf, sizeof(buf), "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

// Whether text has the shape of pattern, where 'd' stands for any digit and '+' for either sign.
bool matchesShape(const std::string& text, const std::string& pattern) {
  // Equal lengths are also what keeps pattern[i] in range in the loop.
  if(text.size() != pattern.size()) return false;
  for(size_t i = 0; i < text.size(); i++) {
    const char c = text[i];
    if(pattern[i] == 'd') {
      if(c < '0' || c > '9') return false;
    } else if(pattern[i] == '+') {
      if(c != '+' && c != '-') return false;
    } else if(c != pattern[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

TEST(LoggerTest, WithoutTimeEveryEntryHasColonSpacePrefix) {
  Logger logger;
  logger.setLogTime(false);
  std::ostringstream a;
  std::ostringstream b;
  logger.addOStream(a);
  logger.addOStream(b);
  logger.write("abc");
  logger.writeNoEndline("no end");
  logger.write("", true);
  logger.write("tail", false);
  // The empty message with a newline yields ": " and a line end, which closes the line that "no
  // end" left open.
  const std::string expected = ": abc\n: no end: \n: tail";
  EXPECT_EQ(a.str(), expected);
  EXPECT_EQ(b.str(), expected);
}

TEST(LoggerTest, WriteWithNoSinksDoesNothing) {
  Logger logger;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  logger.write("nobody hears this");
  logger.writeNoEndline("nor this");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(LoggerTest, StdoutAndStderrSinksFollowTheirFlags) {
  Logger logger;
  logger.setLogTime(false);
  logger.setLogToStdout(true);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  logger.write("one");
  // The flags are changed between two writes on the same logger, so each write must follow the
  // setting of that moment.
  logger.setLogToStdout(false);
  logger.setLogToStderr(true);
  logger.write("two");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), ": one\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), ": two\n");
}

TEST(LoggerTest, EntryReachesStreamsInTheOrderAdded) {
  std::string log;
  TaggingBuf bufA(log, 'A');
  TaggingBuf bufB(log, 'B');
  std::ostream a(&bufA);
  std::ostream b(&bufB);
  Logger logger;
  logger.setLogTime(false);
  logger.addOStream(b);
  logger.addOStream(a);
  logger.write("x");
  // Each character is preceded by the tag of its sink. All of B comes before all of A because b
  // was added first, and neither entry is split by the other.
  EXPECT_EQ(log, "B:B BxB\nA:A AxA\n");
}

TEST(LoggerTest, TimeStampIsLocalTimeWithUtcOffset) {
  // A fixed zone five and a half hours east of UTC, so both the local conversion and the offset show.
  ScopedTimeZone tz("TST-05:30");
  Logger logger;
  std::ostringstream out;
  logger.addOStream(out);
  // The clock may tick during the write, so any second from before to after is accepted.
  const std::time_t before = std::time(nullptr);
  logger.write("abc");
  const std::time_t after = std::time(nullptr);

  const std::string text = out.str();
  bool matched = false;
  for(std::time_t t = before; t <= after; t++) {
    // The shift is 19800 seconds: an entry written at 00:00:00 UTC must be stamped 05:30:00+0530.
    if(text == utcStamp(t + 5 * 3600 + 30 * 60) + "+0530: abc\n") matched = true;
  }
  EXPECT_TRUE(matched) << text;
}

TEST(LoggerTest, TimeStampFormatInDefaultZone) {
  Logger logger;
  std::ostringstream out;
  logger.addOStream(out);
  logger.writeNoEndline("msg");
  EXPECT_TRUE(matchesShape(out.str(), "dddd-dd-dd dd:dd:dd+dddd: msg")) << out.str();
}

TEST(LoggerTest, CreatedStreamLogsOneEntryPerFlush) {
  Logger logger;
  logger.setLogTime(false);
  std::ostringstream out;
  logger.addOStream(out);
  std::ostream* s = logger.createOStream();
  *s << "x" << 42;
  EXPECT_EQ(out.str(), "");
  *s << std::endl;
  EXPECT_EQ(out.str(), ": x42\n");
  // A flush with nothing buffered still makes an entry, made of the prefix alone. The stream adds
  // no newline of its own; the one after 42 came from std::endl.
  s->flush();
  EXPECT_EQ(out.str(), ": x42\n: ");
  *s << "a\nb" << std::flush;
  EXPECT_EQ(out.str(), ": x42\n: : a\nb");
  delete s;
  // The buffer outlives the stream; deleting it loses nothing already flushed.
  logger.write("after");
  EXPECT_EQ(out.str(), ": x42\n: : a\nb: after\n");
}

TEST_F(LoggerFileTest, FilesAppendAndSameNameTwiceGetsEveryEntryTwice) {
  const std::string file = path("log.txt");
  {
    std::ofstream pre(file);
    pre << "earlier\n";
  }
  {
    // The inner scope destroys the logger before the file is read back. The block above likewise
    // closes the first writer before the logger opens the file.
    Logger logger;
    logger.setLogTime(false);
    logger.addFile(file);
    logger.addFile(file);
    logger.write("one");
    logger.writeNoEndline("two");
  }
  EXPECT_EQ(TextFile::read(file), "earlier\n: one\n: one\n: two: two");
}

TEST_F(LoggerFileTest, UnopenableFileIsSilentAndOtherSinksStillLog) {
  Logger logger;
  logger.setLogTime(false);
  const std::string good = path("good.txt");
  logger.addFile(dir + "/no/such/dir/bad.txt");
  logger.addFile(good);
  std::ostringstream out;
  logger.addOStream(out);
  EXPECT_NO_THROW(logger.write("still here"));
  EXPECT_EQ(out.str(), ": still here\n");
  // The logger is still alive here, so the entry must have reached the file by the time write
  // returned.
  EXPECT_EQ(TextFile::read(good), ": still here\n");
}

TEST_F(LoggerFileTest, ConcurrentEntriesNeverInterleaveAndAllSinksAgreeOnOrder) {
  const int numThreads = 8;
  const int linesPerThread = 300;
  const std::string file = path("threads.txt");
  std::ostringstream out;
  {
    Logger logger;
    logger.setLogTime(false);
    logger.addOStream(out);
    logger.addFile(file);

    std::vector<std::thread> threads;
    for(int t = 0; t < numThreads; t++) {
      // t is captured by value because the loop variable changes while the threads run; the logger
      // is shared by reference.
      threads.emplace_back([&logger, t]() {
        // Half the threads log through their own stream, half directly, and both kinds race the
        // creation of streams against writes.
        if(t % 2 == 0) {
          std::ostream* s = logger.createOStream();
          for(int i = 0; i < linesPerThread; i++)
            *s << "thread " << t << " line " << i << std::endl;
          delete s;
        } else {
          for(int i = 0; i < linesPerThread; i++)
            logger.write("thread " + std::to_string(t) + " line " + std::to_string(i));
        }
      });
    }
    for(std::thread& th : threads)
      th.join();
  }

  // Equal contents mean both sinks saw the entries of all threads in the same order.
  EXPECT_EQ(TextFile::read(file), out.str());
  std::istringstream lines(out.str());
  std::string line;
  std::map<int, int> nextLineOfThread;
  int count = 0;

  while(std::getline(lines, line)) {
    int t = -1;
    int i = -1;
    char rest = 0;
    // A result of 2 means both numbers were read and nothing followed them; a stray character
    // after the second would make it 3.
    ASSERT_EQ(std::sscanf(line.c_str(), ": thread %d line %d%c", &t, &i, &rest), 2) << line;
    // Rebuilding the line catches what sscanf tolerates, such as extra spaces or leading zeros.
    ASSERT_EQ(line, ": thread " + std::to_string(t) + " line " + std::to_string(i));
    // Each thread's own lines stay in the order it wrote them.
    EXPECT_EQ(i, nextLineOfThread[t]++);
    count++;
  }
  // No entry may be lost or doubled: 8 threads with 300 lines each give 2400.
  EXPECT_EQ(count, numThreads * linesPerThread);
}
