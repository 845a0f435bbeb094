/*
 * Checks ConfigParser from file text to typed values, and the exact wording of its errors. Most
 * tests write a small config through the fixture, parse it, and call getters on the result;
 * failures are caught as IOError and compared as whole messages, which include the path of the
 * file. The later tests cover the record of which keys were read, which getters update and
 * contains does not, and its use from several threads at once.
 */
#include "core/configparser.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/global.h"
#include "core/logger.h"

using std::string;
using std::vector;

namespace {

// Writes config texts into a scratch directory removed at the end of each test.
class ConfigParserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    string pattern = ::testing::TempDir() + "torvel_config_XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable buffer with a terminating
    // zero.
    vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    dir = buf.data();
  }
  void TearDown() override {
    // rmdir removes only an empty directory, so a file created here without writeFile would leave
    // the directory behind.
    for(const string& f : made)
      std::remove(f.c_str());
    rmdir(dir.c_str());
  }

  // A second call with the same name overwrites the first file. Tests that need several files at
  // once pass their own names.
  string writeFile(const string& text, const string& name = "test.cfg") {
    const string path = dir + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out << text;
    made.push_back(path);
    return path;
  }
  // Keeps the path in file, since the expected messages are built from it. Parsing twice in one
  // test would reuse test.cfg.
  std::unique_ptr<ConfigParser> parse(const string& text) {
    file = writeFile(text);
    return std::make_unique<ConfigParser>(file);
  }
  // The message of the IOError that f throws, or a note that it threw nothing.
  template <typename F>
  static string ioErrorOf(F f) {
    // Only IOError is turned into text. Another exception type passes through and fails the test,
    // and the note returned at the end cannot be mistaken for a real message.
    try {
      f();
    } catch(const IOError& e) {
      return e.what();
    }
    return "<no IOError>";
  }

  string dir;
  // Path of the config written by the latest parse call.
  string file;
  // Paths to delete in TearDown. A path listed twice does no harm, as the second removal just
  // fails.
  vector<string> made;
};

}  // namespace

TEST_F(ConfigParserTest, ParsesKeysValuesCommentsAndBlankLines) {
  // The text gathers the line rules in one file: the first "=" splits, so "expr = a=b = c" has the
  // value "a=b = c"; spaces and tabs around key and value go, those inside stay; a repeated key
  // keeps its last value; and both an empty value and an empty key are accepted.
  const string text =
      "# leading comment\n"
      "\n"
      "   # indented comment\n"
      "numSearchThreads = 8   # trailing comment\n"
      "\tlogFile=out.log\t\n"
      "expr = a=b = c\n"
      "spaced key = spaced value\n"
      "Case = upper\n"
      "case = lower\n"
      "repeated = first\n"
      "repeated = second\n"
      "empty =\n"
      "= nokey\n"
      "last = noNewline";
  std::unique_ptr<ConfigParser> cfg = parse(text);

  EXPECT_EQ(cfg->getFileName(), file);
  // The last line has no line end in the file, but the stored contents end every line with one.
  EXPECT_EQ(cfg->getContents(), text + "\n");
  EXPECT_EQ(cfg->getString("numSearchThreads"), "8");
  EXPECT_EQ(cfg->getString("logFile"), "out.log");
  EXPECT_EQ(cfg->getString("expr"), "a=b = c");
  EXPECT_EQ(cfg->getString("spaced key"), "spaced value");
  EXPECT_EQ(cfg->getString("Case"), "upper");
  EXPECT_EQ(cfg->getString("case"), "lower");
  EXPECT_EQ(cfg->getString("repeated"), "second");
  EXPECT_EQ(cfg->getString("empty"), "");
  EXPECT_EQ(cfg->getString(""), "nokey");
  EXPECT_EQ(cfg->getString("last"), "noNewline");
  // Keys match by exact case and as a whole, so neither "CASE" nor the first word of "spaced key"
  // is found.
  EXPECT_FALSE(cfg->contains("CASE"));
  EXPECT_FALSE(cfg->contains("spaced"));
  // Every key of the text has been read by now, including the empty one, so nothing is left over.
  EXPECT_EQ(cfg->unusedKeys(), vector<string>());
}

TEST_F(ConfigParserTest, WindowsLineEndsReadLikeUnixOnes) {
  std::unique_ptr<ConfigParser> cfg = parse("# made on Windows\r\na = 1\r\nb = x y\r\n\r\nc = 2");
  // Each carriage return before a line feed is dropped from the contents too, not just from the
  // values, and the last line gains its line end.
  EXPECT_EQ(cfg->getContents(), "# made on Windows\na = 1\nb = x y\n\nc = 2\n");
  EXPECT_EQ(cfg->getInt("a"), 1);
  EXPECT_EQ(cfg->getString("b"), "x y");
  EXPECT_EQ(cfg->getInt("c"), 2);
}

TEST_F(ConfigParserTest, EmptyFileHasNoKeys) {
  std::unique_ptr<ConfigParser> cfg = parse("");
  EXPECT_EQ(cfg->getContents(), "");
  EXPECT_TRUE(cfg->unusedKeys().empty());
}

TEST_F(ConfigParserTest, MalformedFilesThrowIOErrorWithLineNumber) {
  // The only "=" stands in the comment; blank and comment lines count towards the line number.
  const string commented = writeFile("# comment\n\n  # indented\na = 1\nb # = c\nd = 2\n", "commented.cfg");
  EXPECT_EQ(ioErrorOf([&]() { ConfigParser cfg(commented); }),
            "Could not parse kv pair, line 5 does not have a non-commented '=' in " + commented);

  // The length is given because the text contains a zero byte, at which a string built from the
  // bare literal would stop. The literal is split after \x7f because the E that follows would
  // otherwise be read as another hex digit.
  const string garbage = writeFile(string("\x7f"
                                          "ELF\0\x01\x02\xff\xfe\n",
                                          10),
                                   "garbage.cfg");
  EXPECT_EQ(ioErrorOf([&]() { ConfigParser cfg(garbage); }),
            "Could not parse kv pair, line 1 does not have a non-commented '=' in " + garbage);

  const string crOnly = writeFile("a = 1\rb\r", "cronly.cfg");
  // A carriage return alone does not end a line. The whole file is one pair whose value keeps the
  // inner one and loses the last one as trailing space.
  EXPECT_EQ(ConfigParser(crOnly).getString("a"), "1\rb");
}

TEST_F(ConfigParserTest, UnreadableFilesThrowIOError) {
  const string missing = dir + "/missing.cfg";
  EXPECT_EQ(ioErrorOf([&]() { ConfigParser cfg(missing); }), "Could not open config file: " + missing);
  // A directory opens as a stream on some systems but cannot be read; it must not pass as an empty config.
  EXPECT_EQ(ioErrorOf([&]() { ConfigParser cfg(dir); }), "Could not read config file: " + dir);
}

TEST_F(ConfigParserTest, MissingKeyMessage) {
  std::unique_ptr<ConfigParser> cfg = parse("a = 1\n");
  EXPECT_EQ(ioErrorOf([&]() { cfg->getString("b"); }), "Could not find key 'b' in config file " + file);
  // The file has "a" but not "A". A missing key is reported as such by the ranged list getter too,
  // before there is a value to hold against the range.
  EXPECT_EQ(ioErrorOf([&]() { cfg->getInts("A", 0, 1); }), "Could not find key 'A' in config file " + file);
  EXPECT_EQ(ioErrorOf([&]() { cfg->getBool("b"); }), "Could not find key 'b' in config file " + file);
}

TEST_F(ConfigParserTest, TypedGettersReadValues) {
  // The integer values sit at the ends of their types, so a getter that parsed through a narrower
  // type would fail here. "TRUE" shows that case does not matter for bools.
  std::unique_ptr<ConfigParser> cfg = parse(
      "b1 =  TRUE \n"
      "b2 = false\n"
      "d = -2.5e-3\n"
      "f = 0.25\n"
      "i64 = -9223372036854775808\n"
      "i = 2147483647\n"
      "u = 18446744073709551615\n"
      "uhex = ff\n"
      "uhex0x = 0x1F\n");
  EXPECT_TRUE(cfg->getBool("b1"));
  EXPECT_FALSE(cfg->getBool("b2"));
  EXPECT_EQ(cfg->getDouble("d"), -2.5e-3);
  EXPECT_EQ(cfg->getFloat("f"), 0.25f);
  EXPECT_EQ(cfg->getInt64("i64"), INT64_MIN);
  EXPECT_EQ(cfg->getInt("i"), 2147483647);
  // Twenty digits without a letter are read as decimal, giving the largest 64-bit value.
  EXPECT_EQ(cfg->getUInt64("u"), UINT64_MAX);
  // Hexadecimal needs no prefix when letters show it: ff is 15 * 16 + 15 = 255. With the prefix,
  // 0x1F is 16 + 15 = 31.
  EXPECT_EQ(cfg->getUInt64("uhex"), 255u);
  EXPECT_EQ(cfg->getUInt64("uhex0x"), 31u);
}

TEST_F(ConfigParserTest, ParseFailureMessagesNameTextTypeKeyAndFile) {
  std::unique_ptr<ConfigParser> cfg = parse(
      "empty =\n"
      "word = yes\n"
      "one = 1\n"
      "frac = 4.2\n"
      "big = 3000000000\n"
      "neg = -1\n"
      "list = 1,2x,3\n"
      "gap = 1,,2\n");
  // Begins with the quote that closes the key name, which is why the expected texts below stop
  // right after the key.
  const string in = "' in config file " + file;
  struct Case {
    string what;
    std::function<void()> call;
    string expected;
  };
  // Parsing takes the whole text or fails: "4.2" is not cut to 4, and "-1" does not wrap round to
  // a large unsigned number. For lists the message quotes the failing piece, not the whole value.
  // In the ranged list, 1 passes the range 0 to 1 and "2x" then fails as text, so the error is
  // about parsing. The bool list already fails at its first piece, because digits are not bools.
  const vector<Case> cases = {
      {"empty int", [&]() { cfg->getInt("empty"); }, "Could not parse '' as int for key 'empty" + in},
      {"bool word", [&]() { cfg->getBool("word"); }, "Could not parse 'yes' as bool for key 'word" + in},
      {"bool digit", [&]() { cfg->getBool("one"); }, "Could not parse '1' as bool for key 'one" + in},
      {"int frac", [&]() { cfg->getInt("frac"); }, "Could not parse '4.2' as int for key 'frac" + in},
      {"int overflow", [&]() { cfg->getInt("big"); },
       "Could not parse '3000000000' as int for key 'big" + in},
      {"int64 frac", [&]() { cfg->getInt64("frac"); }, "Could not parse '4.2' as int64_t for key 'frac" + in},
      {"uint64 neg", [&]() { cfg->getUInt64("neg"); }, "Could not parse '-1' as uint64_t for key 'neg" + in},
      {"double word", [&]() { cfg->getDouble("word"); },
       "Could not parse 'yes' as double for key 'word" + in},
      {"float empty", [&]() { cfg->getFloat("empty", 0.0f, 1.0f); },
       "Could not parse '' as float for key 'empty" + in},
      {"list piece", [&]() { cfg->getInts("list"); }, "Could not parse '2x' as int for key 'list" + in},
      {"ranged list piece", [&]() { cfg->getDoubles("list", 0.0, 1.0); },
       "Could not parse '2x' as double for key 'list" + in},
      {"empty piece", [&]() { cfg->getInt64s("gap"); }, "Could not parse '' as int64_t for key 'gap" + in},
      {"bool list", [&]() { cfg->getBools("list"); }, "Could not parse '1' as bool for key 'list" + in},
  };
  for(const Case& c : cases)
    EXPECT_EQ(ioErrorOf(c.call), c.expected) << c.what;
}

TEST_F(ConfigParserTest, RangesAreInclusiveAndMessagesWriteBounds) {
  std::unique_ptr<ConfigParser> cfg = parse(
      "zero = 0\n"
      "ten = 10\n"
      "eleven = 11\n"
      "minus6 = -6\n"
      "huge = 2e6\n"
      "small = 0.05\n"
      "umax = ffffffffffffffff\n"
      "list = 3, 7,12\n");
  // Values equal to the lower or upper bound pass, and equal bounds leave exactly one allowed
  // value.
  EXPECT_EQ(cfg->getInt("zero", 0, 10), 0);
  EXPECT_EQ(cfg->getInt("ten", 0, 10), 10);
  EXPECT_EQ(cfg->getUInt64("umax", 0, UINT64_MAX), UINT64_MAX);
  EXPECT_EQ(cfg->getDouble("small", 0.05, 0.05), 0.05);

  const string in = " in config file " + file;
  EXPECT_EQ(ioErrorOf([&]() { cfg->getInt("eleven", 0, 10); }),
            "Key 'eleven' must be in the range 0 to 10" + in);
  EXPECT_EQ(ioErrorOf([&]() { cfg->getInt64("minus6", -5, 5); }),
            "Key 'minus6' must be in the range -5 to 5" + in);
  // Bounds appear in short stream form, so 1e6 is written as 1e+06, and the float bounds below as
  // 0.1 and 0.3 without the digits of their rounding error.
  EXPECT_EQ(ioErrorOf([&]() { cfg->getDouble("huge", 0.5, 1e6); }),
            "Key 'huge' must be in the range 0.5 to 1e+06" + in);
  EXPECT_EQ(ioErrorOf([&]() { cfg->getFloat("small", 0.1f, 0.3f); }),
            "Key 'small' must be in the range 0.1 to 0.3" + in);
  // Compared as unsigned: the largest value is above a small max, not below it.
  EXPECT_EQ(ioErrorOf([&]() { cfg->getUInt64("umax", 0, 100); }),
            "Key 'umax' must be in the range 0 to 100" + in);
  EXPECT_EQ(ioErrorOf([&]() { cfg->getInt("minus6", 0, 10); }),
            "Key 'minus6' must be in the range 0 to 10" + in);

  // The space before 7 does not disturb a number in a list, and both bounds are themselves in the
  // list.
  EXPECT_EQ(cfg->getInts("list", 3, 12), (vector<int>{3, 7, 12}));
  // One piece outside the range fails the whole list: here 3 is below 4, and in the next two calls
  // 12 is above 11 and above 7.5. The message names the key and the range, not the piece.
  EXPECT_EQ(ioErrorOf([&]() { cfg->getInts("list", 4, 12); }),
            "Key 'list' must be in the range 4 to 12" + in);
  EXPECT_EQ(ioErrorOf([&]() { cfg->getUInt64s("list", 0, 11); }),
            "Key 'list' must be in the range 0 to 11" + in);
  EXPECT_EQ(ioErrorOf([&]() { cfg->getFloats("list", 0.0f, 7.5f); }),
            "Key 'list' must be in the range 0 to 7.5" + in);
}

TEST_F(ConfigParserTest, ListsSplitAtCommasAndKeepSpacesInStringPieces) {
  std::unique_ptr<ConfigParser> cfg = parse(
      "ints = 1, 2,3\n"
      "gaps = a,,b,\n"
      "lone = ,\n"
      "empty =\n"
      "bools = true,False, TRUE \n"
      "doubles = 0.5,-1e3\n");
  EXPECT_EQ(cfg->getInts("ints"), (vector<int>{1, 2, 3}));
  EXPECT_EQ(cfg->getInt64s("ints"), (vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(cfg->getUInt64s("ints"), (vector<uint64_t>{1, 2, 3}));
  // String pieces are not trimmed, unlike the number and bool pieces, so the second one keeps its
  // space.
  EXPECT_EQ(cfg->getStrings("ints"), (vector<string>{"1", " 2", "3"}));
  // An empty piece between two commas is kept, but a comma at the end opens no further piece. By
  // the same rule a lone comma gives one empty piece.
  EXPECT_EQ(cfg->getStrings("gaps"), (vector<string>{"a", "", "b"}));
  EXPECT_EQ(cfg->getStrings("lone"), (vector<string>{""}));
  EXPECT_EQ(cfg->getStrings("empty"), vector<string>());
  // An empty value is a list of no pieces, so nothing is parsed and nothing can be out of range.
  // The single getInt refuses the same text.
  EXPECT_EQ(cfg->getInts("empty"), vector<int>());
  EXPECT_EQ(cfg->getDoubles("empty", 0.0, 1.0), vector<double>());
  EXPECT_EQ(cfg->getBools("bools"), (vector<bool>{true, false, true}));
  EXPECT_EQ(cfg->getDoubles("doubles"), (vector<double>{0.5, -1000.0}));
  EXPECT_EQ(cfg->getFloats("doubles"), (vector<float>{0.5f, -1000.0f}));
}

TEST_F(ConfigParserTest, AllowedTexts) {
  std::unique_ptr<ConfigParser> cfg = parse(
      "rule = AREA\n"
      "lower = area\n"
      "rules = AREA,TERRITORY\n"
      "spaced = AREA, TERRITORY\n"
      "empty =\n");
  const std::set<string> allowed = {"TERRITORY", "AREA"};
  // The choices are listed in the sorted order of the set, so AREA comes first although TERRITORY
  // is written first above.
  const string oneOf = "must be one of (AREA|TERRITORY) in config file " + file;
  EXPECT_EQ(cfg->getString("rule", allowed), "AREA");
  EXPECT_EQ(ioErrorOf([&]() { cfg->getString("lower", allowed); }), "Key 'lower' " + oneOf);
  EXPECT_EQ(cfg->getStrings("rules", allowed), (vector<string>{"AREA", "TERRITORY"}));
  // The second piece is " TERRITORY" with its space, which is not equal to the allowed text.
  EXPECT_EQ(ioErrorOf([&]() { cfg->getStrings("spaced", allowed); }), "Key 'spaced' " + oneOf);
  // As a single value the empty text is compared with the choices and refused; as a list, in the
  // next line, it has no piece to compare.
  EXPECT_EQ(ioErrorOf([&]() { cfg->getString("empty", allowed); }), "Key 'empty' " + oneOf);
  EXPECT_EQ(cfg->getStrings("empty", allowed), vector<string>());
  EXPECT_EQ(ioErrorOf([&]() { cfg->getString("rule", {}); }),
            "Key 'rule' must be one of () in config file " + file);
}

TEST_F(ConfigParserTest, UnusedKeysCountGettersEvenWhenTheyThrowButNotContains) {
  std::unique_ptr<ConfigParser> cfg = parse(
      "zeta = 1\n"
      "Alpha = 2\n"
      "alpha = 3\n"
      "twice = 4\n"
      "twice = 5\n"
      "bad = x\n"
      "tested = 6\n");
  // Sorted by character code, which puts capitals before small letters, and a key that stands
  // twice in the file is listed once.
  EXPECT_EQ(cfg->unusedKeys(), (vector<string>{"Alpha", "alpha", "bad", "tested", "twice", "zeta"}));
  EXPECT_TRUE(cfg->contains("tested"));
  // A key counts as used once a getter has found it, even if its value then fails to parse, as
  // "bad" does, or lies outside the range, as 1 does for 2 to 3. A missing key adds nothing to the
  // list.
  EXPECT_THROW(cfg->getInt("bad"), IOError);
  EXPECT_THROW(cfg->getInt("zeta", 2, 3), IOError);
  EXPECT_THROW(cfg->getString("missing"), IOError);
  EXPECT_EQ(cfg->unusedKeys(), (vector<string>{"Alpha", "alpha", "tested", "twice"}));

  Logger logger;
  // Without the time the logged lines are the same on every run and can be compared whole; what
  // remains in front of each is ": ".
  logger.setLogTime(false);
  std::ostringstream logged;
  logger.addOStream(logged);
  std::ostringstream out;
  cfg->warnUnusedKeys(out, &logger);
  const string expected =
      "WARNING: Unused key 'Alpha' in " + file + "\n" + "WARNING: Unused key 'alpha' in " + file + "\n" +
      "WARNING: Unused key 'tested' in " + file + "\n" + "WARNING: Unused key 'twice' in " + file + "\n";
  EXPECT_EQ(out.str(), expected);
  EXPECT_EQ(logged.str(), ": WARNING: Unused key 'Alpha' in " + file + "\n" +
                              ": WARNING: Unused key 'alpha' in " + file + "\n" +
                              ": WARNING: Unused key 'tested' in " + file + "\n" +
                              ": WARNING: Unused key 'twice' in " + file + "\n");

  std::ostringstream withoutLogger;
  // The logger is optional: with a null pointer the stream still gets the same warnings.
  cfg->warnUnusedKeys(withoutLogger, nullptr);
  EXPECT_EQ(withoutLogger.str(), expected);
}

TEST_F(ConfigParserTest, NoUnusedKeysWritesNothing) {
  std::unique_ptr<ConfigParser> cfg = parse("a = 1\nb = x\n");
  EXPECT_EQ(cfg->getInt("a"), 1);
  // The failed read still marks b as used, so no warning is due for it.
  EXPECT_THROW(cfg->getBools("b"), IOError);
  Logger logger;
  std::ostringstream logged;
  logger.addOStream(logged);
  std::ostringstream out;
  cfg->warnUnusedKeys(out, &logger);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(logged.str(), "");
}

TEST_F(ConfigParserTest, ConcurrentGettersRecordEveryKey) {
  // Each thread reads 50 keys of its own plus one key shared by all, so the record of used keys
  // takes both new and repeated entries at the same time.
  const int numThreads = 8;
  const int keysPerThread = 50;
  string text;
  for(int t = 0; t < numThreads; t++)
    for(int k = 0; k < keysPerThread; k++)
      text += "k" + std::to_string(t) + "_" + std::to_string(k) + " = " + std::to_string(k) + "\n";
  text += "shared = 1,2,3\n";
  text += "neverRead = 0\n";
  std::unique_ptr<ConfigParser> cfg = parse(text);

  std::vector<std::thread> threads;
  std::vector<int> sums(numThreads, 0);
  for(int t = 0; t < numThreads; t++) {
    threads.emplace_back([&, t]() {
      for(int k = 0; k < keysPerThread; k++) {
        // The inclusive range 0 to 50 covers the values 0 to 49, so no call throws. Each thread
        // adds only to its own element of sums, which is read after the joins.
        sums[t] += cfg->getInt("k" + std::to_string(t) + "_" + std::to_string(k), 0, keysPerThread);
        sums[t] += (int)cfg->getInts("shared").size();
        // Asks for the unused keys while other threads are still recording theirs. The key itself
        // is touched only through contains, so it must remain the one unused key at the end.
        if(cfg->contains("neverRead")) cfg->unusedKeys();
      }
    });
  }
  for(std::thread& th : threads)
    th.join();
  // The values 0 to 49 add up to 50 * 49 / 2 = 1225, and the three shared numbers counted 50 times
  // add 150, so each thread must reach 1375.
  for(int t = 0; t < numThreads; t++)
    EXPECT_EQ(sums[t], keysPerThread * (keysPerThread - 1) / 2 + 3 * keysPerThread);
  EXPECT_EQ(cfg->unusedKeys(), vector<string>{"neverRead"});
}
