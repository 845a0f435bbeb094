/*
 * Checks the text side of Global: its exceptions, conversions in both directions, string
 * operations, strprintf and fatalError. Many tests walk a table of inputs and expected results;
 * the parsing tests preset the output variable to a known value, so that a failed parse that
 * writes to it is noticed. Errors are compared as strings made by thrownMessage, which also
 * records the exception type. Code that changes the global locale or ends the process runs through
 * ChildProcess, and the parent then looks at the exit code and the captured output.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <iostream>
#include <limits>
#include <locale>
#include <set>
#include <string>
#include <vector>

#include "core/global.h"
#include "tests/support/childprocess.h"

using std::string;
using std::vector;

namespace {

// IOError derives from StringError, so its handler has to come first; in the other order every
// IOError would be labelled as a StringError. The prefix lets one string comparison check type and
// text together.
template <typename Fn>
string thrownMessage(Fn fn) {
  try {
    fn();
  } catch(const IOError& e) {
    return string("IOError: ") + e.what();
  } catch(const StringError& e) {
    return string("StringError: ") + e.what();
  }
  return "no exception";
}

}  // namespace

// Exceptions ---------------------------------------------------------------------------------------------

TEST(StringErrorTest, OwnsACopyOfItsMessageAndIOErrorIsAStringError) {
  string text = "Board::init - invalid board size";
  StringError e(text);
  // Changing the source string shows that the exception does not point into the caller's text,
  // which may be gone by the time a handler reads it.
  text = "changed";
  EXPECT_STREQ(e.what(), "Board::init - invalid board size");
  StringError copy = e;
  EXPECT_STREQ(copy.what(), "Board::init - invalid board size");

  try {
    throw IOError("File not found: x");
  } catch(const StringError& caught) {
    EXPECT_STREQ(caught.what(), "File not found: x");
    // Catching by reference keeps the thrown object's real type; a catch by value would slice it
    // down to StringError.
    EXPECT_NE(dynamic_cast<const IOError*>(&caught), nullptr);
  }
  const std::exception& base = e;
  EXPECT_STREQ(base.what(), "Board::init - invalid board size");
}

// Conversions to text ------------------------------------------------------------------------------------

TEST(GlobalToStringTest, Integers) {
  EXPECT_EQ(Global::boolToString(true), "true");
  EXPECT_EQ(Global::boolToString(false), "false");
  EXPECT_EQ(Global::intToString(0), "0");
  EXPECT_EQ(Global::intToString(-1234567), "-1234567");
  // The minimum has no positive counterpart in int, so a conversion that negates first would
  // overflow here.
  EXPECT_EQ(Global::intToString(std::numeric_limits<int>::min()), "-2147483648");
  EXPECT_EQ(Global::int64ToString(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
  // The largest uint32_t would come out as -1 if it passed through a signed int.
  EXPECT_EQ(Global::uint32ToString(4294967295u), "4294967295");
  EXPECT_EQ(Global::uint64ToString(std::numeric_limits<uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(Global::charToString('q'), "q");
}

TEST(GlobalToStringTest, FloatsUseSixSignificantDigitsGeneralNotation) {
  struct Case {
    double x;
    const char* text;
  };
  // The notation follows the decimal exponent: below -4 or from 6 upwards it is scientific. So
  // 0.0001 and 123456 stay plain, while 1e-5 becomes "1e-05" and 1234567 is rounded to
  // "1.23457e+06". Trailing zeros are dropped.
  const Case cases[] = {
      {0.1, "0.1"},       {1e-5, "1e-05"},         {123456.0, "123456"},    {1234567.0, "1.23457e+06"},
      {0.0001, "0.0001"}, {1.234e-5, "1.234e-05"}, {100000.0, "100000"},    {1e6, "1e+06"},
      {-1.5, "-1.5"},     {1.0 / 3.0, "0.333333"}, {3.14159265, "3.14159"}, {0.0, "0"},
  };
  for(const Case& c : cases) {
    // The nearest float to 0.1 differs from the nearest double, but six digits hide the
    // difference, so both types share one expected text.
    EXPECT_EQ(Global::floatToString(static_cast<float>(c.x)), c.text) << c.x;
    EXPECT_EQ(Global::doubleToString(c.x), c.text) << c.x;
  }
  // Tested for double alone, because 1e100 is beyond the range of float.
  EXPECT_EQ(Global::doubleToString(1e100), "1e+100");
}

TEST(GlobalToStringTest, HexIsFixedWidthUpperCase) {
  // Leading zeros fill 32-bit values to 8 digits and 64-bit values to 16.
  EXPECT_EQ(Global::uint32ToHexString(255), "000000FF");
  EXPECT_EQ(Global::uint32ToHexString(0xDEADBEEFu), "DEADBEEF");
  EXPECT_EQ(Global::uint64ToHexString(0), "0000000000000000");
  EXPECT_EQ(Global::uint64ToHexString(0x0123456789ABCDEFull), "0123456789ABCDEF");
  EXPECT_EQ(Global::uint64ToHexString(std::numeric_limits<uint64_t>::max()), "FFFFFFFFFFFFFFFF");
}

// Parsing ------------------------------------------------------------------------------------------------

TEST(GlobalParseTest, IntAcceptsSurroundingWhitespaceOnly) {
  int x = 7;
  EXPECT_TRUE(Global::tryStringToInt(" 42\n", x));
  EXPECT_EQ(x, 42);
  EXPECT_TRUE(Global::tryStringToInt("\t-2147483648\r", x));
  EXPECT_EQ(x, std::numeric_limits<int>::min());

  // 3000000000 exceeds the int maximum, and -2147483649 is one below the minimum. Hexadecimal,
  // fractions and blanks between digits are refused as well.
  for(const char* bad : {"42 a", "4.2", "", "   ", "3000000000", "-2147483649", "0x10", "4 2", "abc"}) {
    // Reset for each input, so that every check of the untouched value stands on its own.
    x = 7;
    EXPECT_FALSE(Global::tryStringToInt(bad, x)) << "[" << bad << "]";
    EXPECT_EQ(x, 7) << "[" << bad << "]";
  }
}

TEST(GlobalParseTest, Int64) {
  int64_t x = 7;
  EXPECT_TRUE(Global::tryStringToInt64("-9223372036854775808", x));
  EXPECT_EQ(x, std::numeric_limits<int64_t>::min());
  EXPECT_TRUE(Global::tryStringToInt64("3000000000", x));
  EXPECT_EQ(x, 3000000000LL);
  x = 7;
  // This is 2^63, one more than the int64_t maximum.
  EXPECT_FALSE(Global::tryStringToInt64("9223372036854775808", x));
  EXPECT_FALSE(Global::tryStringToInt64("12x", x));
  EXPECT_EQ(x, 7);
  EXPECT_EQ(Global::stringToInt64(" 12 "), 12);
}

TEST(GlobalParseTest, UInt64DecimalThenHex) {
  struct Case {
    const char* text;
    uint64_t value;
  };
  // Hexadecimal is tried when the decimal reading fails, with or without a 0x prefix. So "ff"
  // gives 255, but "10" gives 10 and not 16.
  const Case good[] = {
      {"12", 12},
      {"ff", 255},
      {"FF", 255},
      {"0x1F", 31},
      {"0X1f", 31},
      {" 10 ", 10},  // decimal wins over hexadecimal
      {"18446744073709551615", std::numeric_limits<uint64_t>::max()},
      {"ffffffffffffffff", std::numeric_limits<uint64_t>::max()},
  };
  for(const Case& c : good) {
    uint64_t x = 7;
    EXPECT_TRUE(Global::tryStringToUInt64(c.text, x)) << c.text;
    EXPECT_EQ(x, c.value) << c.text;
  }
  // A minus sign must not wrap around to a huge value, and junk after the digits fails in either base.
  for(const char* bad : {"-1", "-ff", " -0x1", "1-", "", "0x", "0xg", "12.5", "ff ff", "18446744073709551616",
                         "1ffffffffffffffff"}) {
    uint64_t x = 7;
    EXPECT_FALSE(Global::tryStringToUInt64(bad, x)) << "[" << bad << "]";
    EXPECT_EQ(x, 7u) << "[" << bad << "]";
  }
}

TEST(GlobalParseTest, StringToUInt64IsDecimalOnly) {
  // Unlike tryStringToUInt64, this form does not fall back to hexadecimal: "ff" gives 255 there
  // and throws here. One cannot stand in for the other.
  EXPECT_EQ(Global::stringToUInt64("18446744073709551615"), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(thrownMessage([] { Global::stringToUInt64("ff"); }), "IOError: could not parse uint64: ff");
  EXPECT_EQ(thrownMessage([] { Global::stringToUInt64("-1"); }), "IOError: could not parse uint64: -1");
  EXPECT_EQ(thrownMessage([] { Global::stringToUInt64("0x1F"); }), "IOError: could not parse uint64: 0x1F");
}

TEST(GlobalParseTest, Floats) {
  float f = 7;
  EXPECT_TRUE(Global::tryStringToFloat(" 1.5e3 ", f));
  // Exact comparison works because 1500, 0.5 and 0.125 have exact binary forms.
  EXPECT_EQ(f, 1500.0f);
  EXPECT_TRUE(Global::tryStringToFloat(".5", f));
  EXPECT_EQ(f, 0.5f);
  double d = 7;
  EXPECT_TRUE(Global::tryStringToDouble("-0.125", d));
  EXPECT_EQ(d, -0.125);
  // 1e39 fits a double but not a float, whose maximum is about 3.4e38; the same text is therefore
  // among the refused floats below.
  EXPECT_TRUE(Global::tryStringToDouble("1e39", d));
  EXPECT_EQ(d, 1e39);

  f = 7;
  for(const char* bad : {"1e39", "1,5", "1.5x", "", "nan", "inf", "1e"}) {
    EXPECT_FALSE(Global::tryStringToFloat(bad, f)) << "[" << bad << "]";
  }
  // One check after the loop is enough, since a write by any of the failed parses would have
  // replaced the 7.
  EXPECT_EQ(f, 7.0f);
  d = 7;
  // 1e400 is beyond the double maximum of about 1.8e308.
  for(const char* bad : {"1e400", "1,5", "2.5 m", ""}) {
    EXPECT_FALSE(Global::tryStringToDouble(bad, d)) << "[" << bad << "]";
  }
  EXPECT_EQ(d, 7.0);
}

TEST(GlobalParseTest, Bools) {
  // Case and surrounding blanks do not matter, but the words true and false are the only spellings
  // tested as valid; "1" and "yes" fail.
  EXPECT_TRUE(Global::stringToBool(" True "));
  EXPECT_FALSE(Global::stringToBool("\tFALSE\n"));
  bool b = true;
  EXPECT_FALSE(Global::tryStringToBool("yes", b));
  EXPECT_FALSE(Global::tryStringToBool("1", b));
  EXPECT_FALSE(Global::tryStringToBool("", b));
  // b began as true, so a failed parse that stored false would show here.
  EXPECT_TRUE(b);
  EXPECT_TRUE(Global::tryStringToBool("false", b));
  EXPECT_FALSE(b);
}

TEST(GlobalParseTest, ThrowingFormsNameTheUntrimmedText) {
  EXPECT_EQ(thrownMessage([] { Global::stringToBool("yes"); }), "IOError: could not parse bool: yes");
  // The second blank after the colon belongs to the input: the message quotes the text as passed,
  // before trimming.
  EXPECT_EQ(thrownMessage([] { Global::stringToInt(" 4.2 "); }), "IOError: could not parse int:  4.2 ");
  EXPECT_EQ(thrownMessage([] { Global::stringToInt64("12x"); }), "IOError: could not parse int: 12x");
  EXPECT_EQ(thrownMessage([] { Global::stringToFloat(" one\n"); }), "IOError: could not parse float:  one\n");
  EXPECT_EQ(thrownMessage([] { Global::stringToDouble(""); }), "IOError: could not parse double: ");
  EXPECT_EQ(Global::stringToInt("-17"), -17);
  EXPECT_EQ(Global::stringToFloat("0.25"), 0.25f);
  EXPECT_EQ(Global::stringToDouble("2.5e-3"), 2.5e-3);
}

namespace {

// Grouped digits and a decimal comma: what a user's locale might impose if it were made global.
struct CommaNumpunct : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // One character with the value 3 means groups of three digits, repeated to the left. With this
  // facet an ordinary stream would write 1234567 as 1.234.567.
  std::string do_grouping() const override { return "\3"; }
};

}  // namespace

TEST(GlobalParseTest, ConversionsIgnoreTheGlobalLocale) {
  // In a child, so that this process's locale stays untouched.
  ChildProcess::Result r = ChildProcess::run([] {
    // The locale object takes ownership of the new facet and deletes it. Streams made after this
    // call start with the new global locale, which is how it could leak into conversions.
    std::locale::global(std::locale(std::locale::classic(), new CommaNumpunct));
    double d = 0;
    int x = 0;
    // A failed gtest expectation in the child would not count in the parent, so the results are
    // gathered in one flag and handed over as the exit code.
    bool ok = Global::intToString(1234567) == "1234567" && Global::doubleToString(1234.5) == "1234.5" &&
              Global::tryStringToDouble("1234.5", d) && d == 1234.5 && Global::tryStringToInt("1234567", x) &&
              x == 1234567;
    std::_Exit(ok ? 0 : 1);
  });
  EXPECT_EQ(r.exitCode, 0);
}

// Text operations ----------------------------------------------------------------------------------------

TEST(GlobalTextTest, TrimRemovesOnlySpaceTabCrLf) {
  EXPECT_EQ(Global::trim(" \t\r\n x y \n\r\t "), "x y");
  EXPECT_EQ(Global::trim(" \t \t"), "");
  EXPECT_EQ(Global::trim(""), "");
  // Form feed and vertical tab stay, although the C function isspace counts them as white space.
  EXPECT_EQ(Global::trim("\fx\v"), "\fx\v");
  // trim and isWhitespace differ on NUL: the character test accepts it, yet trim leaves it at both
  // ends. The length 3 keeps both NUL bytes in the string.
  const string withZeros("\0x\0", 3);
  EXPECT_EQ(Global::trim(withZeros), withZeros);
  EXPECT_TRUE(Global::isWhitespace('\0'));
}

TEST(GlobalTextTest, SplitKeepsInnerEmptyPiecesButNoFinalOne) {
  struct Case {
    string text;
    vector<string> pieces;
  };
  // A piece ends at each comma, and text after the last comma counts only if there is some. So ","
  // gives one empty piece, "a,," gives "a" and one empty piece, and "" gives none.
  const vector<Case> cases = {
      {"a,,b,", {"a", "", "b"}},   {"", {}},           {",", {""}}, {",a", {"", "a"}}, {"a", {"a"}},
      {" a , b ", {" a ", " b "}}, {"a,,", {"a", ""}},
  };
  for(const Case& c : cases)
    EXPECT_EQ(Global::split(c.text, ','), c.pieces) << "[" << c.text << "]";
  // Here a run of blanks is a single separator, so no empty pieces arise, not even at the ends.
  EXPECT_EQ(Global::splitWhitespace("  a\tb \n c  "), (vector<string>{"a", "b", "c"}));
  EXPECT_EQ(Global::splitWhitespace(" \t "), vector<string>{});
}

TEST(GlobalTextTest, Join) {
  const vector<string> v = {"a", "b", "c", "d"};
  EXPECT_EQ(Global::joinStrings(v, ", "), "a, b, c, d");
  EXPECT_EQ(Global::joinStrings(vector<string>{}, ","), "");
  // The range is half open: 1 to 3 takes the elements 1 and 2.
  EXPECT_EQ(Global::joinStrings(v, "-", 1, 3), "b-c");
  EXPECT_EQ(Global::joinStrings(v, "-", 2, 2), "");
  EXPECT_EQ(Global::joinStrings(v, "-", 2, 10), "c-d");  // an end past the list stops at its end
  // A set is joined in its sorted order, not in the order of insertion.
  EXPECT_EQ(Global::joinStrings(std::set<string>{"z", "a", "m"}, "/"), "a/m/z");
  const char* const arr[] = {"x", "y"};
  EXPECT_EQ(Global::joinStrings(arr, 2, "+"), "x+y");
}

TEST(GlobalTextTest, CaseAndCharacterTests) {
  // Only ASCII letters change. The byte 0xC4 must pass through, since it may be part of a
  // multibyte character.
  EXPECT_EQ(Global::toLower("AbZ-09\xC4"), "abz-09\xC4");
  EXPECT_EQ(Global::toUpper("aBz-09"), "ABZ-09");
  EXPECT_TRUE(Global::isEqualCaseInsensitive("Pass", "pASS"));
  EXPECT_FALSE(Global::isEqualCaseInsensitive("pass", "passes"));
  EXPECT_FALSE(Global::isEqualCaseInsensitive("pass", "pasz"));

  EXPECT_TRUE(Global::isPrefix("abc", ""));
  EXPECT_TRUE(Global::isPrefix("abc", "ab"));
  EXPECT_FALSE(Global::isPrefix("ab", "abc"));
  EXPECT_TRUE(Global::isSuffix("game.sgf", ".sgf"));
  // A suffix longer than the text has to be refused before any offset is computed from the two
  // lengths.
  EXPECT_FALSE(Global::isSuffix("sgf", "x.sgf"));

  EXPECT_TRUE(Global::isAlpha('a'));
  EXPECT_TRUE(Global::isAlpha('Z'));
  EXPECT_FALSE(Global::isAlpha('0'));
  // '[' directly follows 'Z' in ASCII, so this catches an upper limit that is one too high.
  EXPECT_FALSE(Global::isAlpha('['));
  EXPECT_TRUE(Global::isDigit('9'));
  EXPECT_FALSE(Global::isDigit('a'));
  for(char c : {' ', '\t', '\r', '\n', '\0'})
    EXPECT_TRUE(Global::isWhitespace(c)) << static_cast<int>(c);
  EXPECT_FALSE(Global::isWhitespace('\f'));
  // The string form holds only if every character is white space; a single letter makes it false.
  EXPECT_TRUE(Global::isWhitespace(string(" \t\n")));
  EXPECT_FALSE(Global::isWhitespace(string(" x ")));
  EXPECT_TRUE(Global::stringCharsAllAllowed("abba", "ab"));
  EXPECT_FALSE(Global::stringCharsAllAllowed("abc", "ab"));
}

TEST(GlobalTextTest, MembershipAndComments) {
  const vector<string> v = {"x", "y", "x"};
  EXPECT_TRUE(Global::isStringIn("y", v));
  EXPECT_FALSE(Global::isStringIn("z", v));
  EXPECT_TRUE(Global::isStringIn("b", std::set<string>{"a", "b"}));
  // "x" occurs at 0 and 2; the first position counts.
  EXPECT_EQ(Global::indexOfString("x", v), 0);
  EXPECT_EQ(Global::indexOfString("z", v), -1);
  // Text goes from '#' up to the newline, which stays, so line numbers in the remaining text still
  // match. The blank before '#' stays too.
  EXPECT_EQ(Global::stripComments("a = 1 # one\n# whole line\nb = 2#\n"), "a = 1 \n\nb = 2\n");
}

TEST(GlobalTextTest, ParseDigits) {
  // Nine digits are the limit, and the largest such number still fits an int.
  EXPECT_EQ(Global::parseDigits("999999999"), 999999999);
  EXPECT_EQ(Global::parseDigits("0042"), 42);
  // A character that is not a digit gives 0 and no exception, so the caller cannot tell this from
  // a real zero.
  EXPECT_EQ(Global::parseDigits("12a4"), 0);
  EXPECT_EQ(Global::parseDigits("ab123cd", 2, 5), 123);
  EXPECT_EQ(Global::parseDigits("-5", 0, 2), 0);

  const string endBeforeStart = "IOError: Could not parse digits, end <= start, or empty string";
  EXPECT_EQ(thrownMessage([] { Global::parseDigits(""); }), endBeforeStart);
  EXPECT_EQ(thrownMessage([] { Global::parseDigits("123", 1, 1); }), endBeforeStart);
  EXPECT_EQ(thrownMessage([] { Global::parseDigits("123", 2, 1); }), endBeforeStart);
  // 1234567890 would fit an int; it is refused for having ten digits, not for its value.
  EXPECT_EQ(thrownMessage([] { Global::parseDigits("1234567890"); }),
            "IOError: Could not parse digits, overflow: 1234567890");
  EXPECT_EQ(thrownMessage([] { Global::parseDigits("x1234567890y", 1, 11); }),
            "IOError: Could not parse digits, overflow: 1234567890");
  // The length test comes before any character is looked at.
  EXPECT_EQ(thrownMessage([] { Global::parseDigits("abcdefghij"); }),
            "IOError: Could not parse digits, overflow: abcdefghij");
  // A negative start is an error rather than a read before the text.
  EXPECT_EQ(thrownMessage([] { Global::parseDigits("123", -1, 2); }),
            "IOError: Could not parse digits, range out of bounds: start -1 end 2 length 3");
  // The width of this range does not fit in 32 bits, so the bounds must be judged without relying
  // on end - start in int.
  EXPECT_EQ(
      thrownMessage([] { Global::parseDigits("123", INT32_MIN, INT32_MAX); }),
      "IOError: Could not parse digits, range out of bounds: start -2147483648 end 2147483647 length 3");
  // An end past the text stops the digits at the text's end; the overflow text is cut there too.
  EXPECT_EQ(Global::parseDigits("123", 1, 4), 23);
  // The requested width is 8, within the limit of nine, so the range passes and is then cut to
  // "42".
  EXPECT_EQ(Global::parseDigits("x42", 1, 9), 42);
  // A start past the text leaves no digits, which gives 0 here and not an error.
  EXPECT_EQ(Global::parseDigits("12", 5, 7), 0);
  // The requested width of 18 decides, although only three characters exist there. The length test
  // therefore uses the range as passed, before it is cut.
  EXPECT_EQ(thrownMessage([] { Global::parseDigits("12345", 2, 20); }),
            "IOError: Could not parse digits, overflow: 345");
  EXPECT_EQ(thrownMessage([] { Global::parseDigits("12", 5, 20); }),
            "IOError: Could not parse digits, overflow: ");
}

TEST(GlobalTextTest, StrprintfAroundTheStackBufferSize) {
  // The terminating NUL needs a byte of its own: 4095 characters fill a 4096-byte buffer, while
  // 4096 no longer fit.
  for(size_t len : {size_t(0), size_t(1), size_t(4095), size_t(4096), size_t(4097), size_t(100000)}) {
    // The final Z makes a lost last character visible; a row of equal letters would only differ in
    // length.
    string expected = len == 0 ? string() : string(len - 1, 'x') + "Z";
    EXPECT_EQ(Global::strprintf("%s", expected.c_str()), expected) << len;
  }
  // A long result makes the arguments be formatted a second time.
  const string big(5000, 'b');
  // The first pass uses up the argument list, so the second needs a fresh copy. The arguments
  // after the long string would come out wrong without it.
  EXPECT_EQ(Global::strprintf("%s|%d|%.2f|%s", big.c_str(), -42, 2.5, "end"), big + "|-42|2.50|end");
  EXPECT_EQ(Global::strprintf("%d %s %05.1f %x", 7, "go", 3.14159, 255u), "7 go 003.1 ff");
}

TEST(GlobalTextTest, StrprintfFormattingErrorThrowsInsteadOfLoopingForever) {
  // A wide character that the C locale cannot convert makes every formatting attempt fail.
  const wchar_t wide[] = {static_cast<wchar_t>(0xE9), 0};
  EXPECT_EQ(thrownMessage([&] { Global::strprintf("%ls", wide); }),
            "StringError: Global::strprintf - formatting failed for format: %ls");
}

// Fatal error --------------------------------------------------------------------------------------------

TEST(GlobalFatalErrorTest, PrintsToStdoutAndExitsWithCode1WithoutExitHandlers) {
  // fatalError ends the process it runs in, so it has to be called in a child.
  ChildProcess::Result r = ChildProcess::run([] {
    // This line would appear in the captured output if fatalError left through the normal exit
    // path.
    std::atexit([] { std::cout << "exit handlers ran" << std::endl; });
    // Left without newline or flush on purpose for the check below: since the exit handlers do not
    // run, the text survives only if fatalError flushes it. It must also come before the message.
    std::cout << "before";
    Global::fatalError("Could not find key 'x' in lookup table");
  });
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "before\nFATAL ERROR:\nCould not find key 'x' in lookup table\n");
  EXPECT_EQ(r.err, "");

  r = ChildProcess::run([] { Global::fatalError(string("from a string")); });
  EXPECT_EQ(r.exitCode, 1);
  // The message itself starts with a newline, so it begins on a fresh line even after unfinished
  // output.
  EXPECT_EQ(r.out, "\nFATAL ERROR:\nfrom a string\n");
}
