/*
 * Checks the comparison that matches printed output with an expected text, for plain strings and
 * for string streams. A mismatch ends the process, so failing cases run in a child, whose exit
 * code and standard output are compared with a report built here in full. The two helpers take the
 * texts in opposite order: actual first when running the comparison, expected first when building
 * the report.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "core/test.h"
#include "tests/support/childprocess.h"

using std::string;

namespace {

// Runs the comparison in a child, since a mismatch ends the process.
ChildProcess::Result compare(const string& actual, const string& expected) {
  ChildProcess::Result r = ChildProcess::run([&] { Tests::expectText("case name", actual, expected); });
  EXPECT_EQ(r.err, "");
  return r;
}

// The line number counts from 0 after leading blank lines are dropped, while both texts appear
// whole and untrimmed, each followed by an added newline even if it already ends in one.
string report(const string& expected, const string& actual, int line, const string& actualLine,
              const string& expectedLine, int ch) {
  return "Expect test failure!\ncase name\n"
         "Expected===============================================================\n" +
         expected +
         "\n"
         "Got====================================================================\n" +
         actual +
         "\n"
         "=======================================================================\n"
         "First line different (0-indexed) = " +
         std::to_string(line) + "\nActual  : " + actualLine + "\nExpected: " + expectedLine + "\nChar " +
         std::to_string(ch) + " differs\n";
}

}  // namespace

TEST(ExpectTextTest, IgnoresIndentationLineEndWhitespaceAndOuterBlankLines) {
  const string expected = R"(
. X O
  X . O
)";
  const string cases[] = {
      ". X O\nX . O",
      "\n\n   . X O   \r\n\tX . O\t\r\n\n\n",
      "  . X O\n    X . O\n",
  };
  for(const string& actual : cases) {
    ChildProcess::Result r = compare(actual, expected);
    EXPECT_EQ(r.exitCode, 0) << actual;
    EXPECT_EQ(r.out, "") << actual;
  }
  // Passing cases return, so a test can go on in the same process.
  Tests::expectText("in process", "a\n b", " a\nb ");
}

TEST(ExpectTextTest, MissingLastLineReportsEmptyActualAndCharZero) {
  ChildProcess::Result r = compare("a\nb", "a\nb\nc");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, report("a\nb\nc", "a\nb", 2, "", "c", 0));
}

TEST(ExpectTextTest, ExtraLineInActualReportsEmptyExpected) {
  ChildProcess::Result r = compare("a\nb\nc\n", "a\nb\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, report("a\nb\n", "a\nb\nc\n", 2, "c", "", 0));
}

TEST(ExpectTextTest, DifferenceInsideALineReportsTheFirstDifferingChar) {
  // The report shows the texts as passed and the lines untrimmed, so the char index counts indentation.
  ChildProcess::Result r = compare("\nx\n  abXd\ny\n", "x\n  abcd\ny");
  EXPECT_EQ(r.exitCode, 1);
  // The leading blank line of the actual text is not counted, so the line is 1 and not 2. Char 4
  // is two spaces plus "ab".
  EXPECT_EQ(r.out, report("x\n  abcd\ny", "\nx\n  abXd\ny\n", 1, "  abXd", "  abcd", 4));

  // Without the indentation these lines would first differ at index 2, X against c. The reported
  // index is 0, because it compares the untrimmed lines, a space against an a.
  r = compare("x\n  abXd", "x\nabcd");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, report("x\nabcd", "x\n  abXd", 1, "  abXd", "abcd", 0));

  // One line a prefix of the other: the shorter line's length.
  r = compare("abc", "abcd");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, report("abcd", "abc", 0, "abc", "abcd", 3));
}

TEST(ExpectTextTest, BlankLineInsideTheTextCounts) {
  ChildProcess::Result r = compare("a\n\nb", "a\nb");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, report("a\nb", "a\n\nb", 1, "", "b", 0));
}

TEST(ExpectOutputTest, EmptiesAndResetsTheStreamAfterAPass) {
  std::ostringstream out;
  out << "first\n";
  // While failbit is set, a later << writes nothing. The second line can therefore only arrive if
  // the call clears the state as well as the text.
  out.setstate(std::ios::failbit);
  Tests::expectOutput("first case", out, "first");
  EXPECT_EQ(out.str(), "");
  EXPECT_TRUE(out.good());
  out << "second " << 2 << "\n";
  EXPECT_EQ(out.str(), "second 2\n");
  Tests::expectOutput("second case", out, "second 2");
  EXPECT_EQ(out.str(), "");

  std::stringstream both;
  both << "x";
  Tests::expectOutput("stringstream", both, "x");
  both << "y";
  EXPECT_EQ(both.str(), "y");
}

TEST(ExpectOutputTest, MismatchReportsTheStreamText) {
  ChildProcess::Result r = ChildProcess::run([] {
    std::ostringstream out;
    out << "value 1\n";
    Tests::expectOutput("case name", out, "value 2\n");
  });
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "");
  // The six characters of "value " match, so the digit at index 6 is the first difference.
  EXPECT_EQ(r.out, report("value 2\n", "value 1\n", 0, "value 1", "value 2", 6));
}
