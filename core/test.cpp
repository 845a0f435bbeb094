/*
 * Compares a test's text with the expected text and ends the whole process at the first differing
 * line. The stream overloads pass their contents to expectText, which splits both texts into lines
 * and gives the first differing index to reportMismatch. That function never returns, so a stream
 * is emptied only after a match.
 */
#include "core/test.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "core/global.h"

using std::string;
using std::vector;

namespace {

[[noreturn]] void reportMismatch(const char* name, const string& actual, const string& expected,
                                 const vector<string>& actualLines, const vector<string>& expectedLines,
                                 size_t line) {
  // The index may lie past the end of the shorter text, whose line is then shown as empty.
  const string actualLine = line < actualLines.size() ? actualLines[line] : string();
  const string expectedLine = line < expectedLines.size() ? expectedLines[line] : string();
  // Length of the shared prefix: "abc" against "abd" gives 2. Indentation counts here, as these
  // lines are not trimmed individually.
  size_t common = 0;
  while(common < actualLine.size() && common < expectedLine.size() &&
        actualLine[common] == expectedLine[common])
    common++;

  std::ostream& out = std::cout;
  out << "Expect test failure!"
      << "\n";
  out << name << "\n";
  out << "Expected==============================================================="
      << "\n";
  out << expected << "\n";
  out << "Got===================================================================="
      << "\n";
  out << actual << "\n";
  out << "======================================================================="
      << "\n";
  out << "First line different (0-indexed) = " << line << "\n";
  out << "Actual  : " << actualLine << "\n";
  out << "Expected: " << expectedLine << "\n";
  out << "Char " << common << " differs"
      << "\n";
  // _Exit need not flush buffered output, so the report could be lost without these flushes.
  out.flush();
  std::fflush(stdout);
  // Like a fatal error: no static destructors while other threads of the test may still be live.
  std::_Exit(1);
}

}  // namespace

void Tests::expectText(const char* name, const string& actual, const string& expected) {
  const vector<string> actualLines = Global::split(Global::trim(actual), '\n');
  const vector<string> expectedLines = Global::split(Global::trim(expected), '\n');
  const size_t numLines = std::max(actualLines.size(), expectedLines.size());
  for(size_t i = 0; i < numLines; i++) {
    // The bounds tests come first because the indexing after them is unchecked.
    if(i >= actualLines.size() || i >= expectedLines.size() ||
       Global::trim(actualLines[i]) != Global::trim(expectedLines[i]))
      reportMismatch(name, actual, expected, actualLines, expectedLines, i);
  }
}

void Tests::expectOutput(const char* name, std::ostringstream& out, const string& expected) {
  expectText(name, out.str(), expected);
  // str replaces only the text; the error flags need clear.
  out.str("");
  out.clear();
}

void Tests::expectOutput(const char* name, std::stringstream& out, const string& expected) {
  expectText(name, out.str(), expected);
  out.str("");
  out.clear();
}
