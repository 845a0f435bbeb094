/*
 * Ends the process on fatal errors, converts values to and from text, and provides string
 * operations and printf-style formatting. Numbers pass through string streams tied to the classic
 * locale in both directions, so the global locale has no influence. Parsing comes in two forms:
 * the try functions return false and leave the target untouched, while the others throw IOError
 * with the offending text. The string operations return new strings and treat letters as ASCII.
 */
#include "core/global.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <locale>
#include <memory>
#include <sstream>

using std::string;
using std::vector;

// Process ------------------------------------------------------------------------------------------------

void Global::fatalError(const char* s) {
  std::cout << "\nFATAL ERROR:\n" << s << "\n";
  // std::_Exit need not write out buffered text, so the C++ and C streams are flushed first;
  // otherwise the message could be lost.
  std::cout.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  // Static destructors must not run while other threads may still use the objects they destroy.
  std::_Exit(1);
}

void Global::fatalError(const string& s) { fatalError(s.c_str()); }

void Global::pauseForKey() {
  std::cout << "Press any key to continue..." << std::flush;
  // On a terminal that passes on whole lines this returns only after Enter. It returns at once if
  // input is already waiting or has ended.
  std::cin.get();
}

// Numbers and truth values to text -----------------------------------------------------------------------

namespace {

template <typename T>
string toClassicString(T x) {
  // The stream keeps its default of six significant digits, so floating-point values are rounded:
  // 1234567.0 becomes 1.23457e+06. Reading such text back need not give the same number.
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << x;
  return out.str();
}

template <typename T>
string toHexString(T x) {
  static const char* const digits = "0123456789ABCDEF";
  // Two digits per byte give a fixed width with leading zeros: a 32-bit 255 becomes 000000FF.
  constexpr int numDigits = static_cast<int>(sizeof(T)) * 2;
  string s(numDigits, '0');
  // The lowest four bits are taken first, so the string is filled from its right end.
  for(int i = numDigits - 1; i >= 0; i--) {
    s[i] = digits[x & 0xF];
    x = static_cast<T>(x >> 4);
  }
  return s;
}

}  // namespace

string Global::boolToString(bool b) { return b ? "true" : "false"; }
string Global::charToString(char c) { return string(1, c); }
string Global::intToString(int x) { return toClassicString(x); }
string Global::int64ToString(int64_t x) { return toClassicString(x); }
string Global::uint32ToString(uint32_t x) { return toClassicString(x); }
string Global::uint64ToString(uint64_t x) { return toClassicString(x); }
string Global::floatToString(float x) { return toClassicString(x); }
string Global::doubleToString(double x) { return toClassicString(x); }
string Global::uint32ToHexString(uint32_t x) { return toHexString(x); }
string Global::uint64ToHexString(uint64_t x) { return toHexString(x); }

// Text to numbers and truth values -----------------------------------------------------------------------

namespace {

// Reads one value from the whole trimmed text; fails on stream failure or on any character left over.
template <typename T>
bool tryParseClassic(const string& str, T& x, bool hex) {
  // Without trimming, a trailing blank or newline would count as a leftover character below and
  // fail the parse.
  std::istringstream in(Global::trim(str));
  in.imbue(std::locale::classic());
  if(hex) in >> std::hex;
  // Extraction can store 0 or a limit value even when it fails, so it goes into a local and x is
  // written only on success.
  T value;
  in >> value;
  // This covers empty text and values out of range, such as 3000000000 for a 32-bit int.
  if(in.fail() || in.bad()) return false;
  // "12abc" and "12 3" both read 12 successfully and are turned down here.
  if(in.peek() != std::char_traits<char>::eof()) return false;
  x = value;
  return true;
}

// The stream reads "-1" as an unsigned value by wrapping it around; no unsigned text may carry a sign.
bool hasMinusSign(const string& str) { return str.find('-') != string::npos; }

}  // namespace

// Case and surrounding blanks are ignored, but only the two words count: "1" or "yes" fails.
bool Global::tryStringToBool(const string& str, bool& x) {
  string s = toLower(trim(str));
  if(s == "false") {
    x = false;
    return true;
  }
  if(s == "true") {
    x = true;
    return true;
  }
  return false;
}

bool Global::stringToBool(const string& str) {
  bool x;
  if(tryStringToBool(str, x)) return x;
  throw IOError("could not parse bool: " + str);
}

bool Global::tryStringToInt(const string& str, int& x) { return tryParseClassic(str, x, false); }

int Global::stringToInt(const string& str) {
  int x;
  if(tryStringToInt(str, x)) return x;
  throw IOError("could not parse int: " + str);
}

bool Global::tryStringToInt64(const string& str, int64_t& x) { return tryParseClassic(str, x, false); }

int64_t Global::stringToInt64(const string& str) {
  int64_t x;
  if(tryStringToInt64(str, x)) return x;
  throw IOError("could not parse int: " + str);
}

// Decimal is tried first, so "10" is ten and not sixteen. Text that fails as decimal gets a second
// try as hexadecimal: "ff" gives 255, and "0x1F" gives 31.
bool Global::tryStringToUInt64(const string& str, uint64_t& x) {
  if(hasMinusSign(str)) return false;
  if(tryParseClassic(str, x, false)) return true;
  return tryParseClassic(str, x, true);
}

// Accepts decimal only, unlike the try form: "ff" throws here.
uint64_t Global::stringToUInt64(const string& str) {
  uint64_t x;
  if(!hasMinusSign(str) && tryParseClassic(str, x, false)) return x;
  throw IOError("could not parse uint64: " + str);
}

bool Global::tryStringToFloat(const string& str, float& x) { return tryParseClassic(str, x, false); }

float Global::stringToFloat(const string& str) {
  float x;
  if(tryStringToFloat(str, x)) return x;
  throw IOError("could not parse float: " + str);
}

bool Global::tryStringToDouble(const string& str, double& x) { return tryParseClassic(str, x, false); }

double Global::stringToDouble(const string& str) {
  double x;
  if(tryStringToDouble(str, x)) return x;
  throw IOError("could not parse double: " + str);
}

// Text operations ----------------------------------------------------------------------------------------

namespace {

// There are three different sets of blanks: trim removes these four characters, splitWhitespace
// also breaks at vertical tab and form feed, and isWhitespace accepts these four plus the zero
// character.
bool isTrimmedChar(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Bytes outside A to Z pass through unchanged, so multi-byte UTF-8 characters survive.
char lowerChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool isSpaceClassic(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

string Global::trim(const string& s) {
  size_t p0 = 0;
  while(p0 < s.size() && isTrimmedChar(s[p0]))
    p0++;
  size_t p1 = s.size();
  // The bound p1 > p0 makes all-blank text come out empty and keeps the length below from wrapping
  // around.
  while(p1 > p0 && isTrimmedChar(s[p1 - 1]))
    p1--;
  return s.substr(p0, p1 - p0);
}

string Global::toLower(const string& s) {
  string r = s;
  for(char& c : r)
    c = lowerChar(c);
  return r;
}

string Global::toUpper(const string& s) {
  string r = s;
  for(char& c : r)
    c = upperChar(c);
  return r;
}

// Empty pieces between delimiters are kept, but an empty last piece is dropped: "a,,b," gives "a",
// "" and "b". Empty text gives no pieces.
vector<string> Global::split(const string& s, char delim) {
  vector<string> pieces;
  size_t pieceStart = 0;
  for(size_t i = 0; i < s.size(); i++) {
    if(s[i] == delim) {
      pieces.push_back(s.substr(pieceStart, i - pieceStart));
      pieceStart = i + 1;
    }
  }
  if(pieceStart < s.size()) pieces.push_back(s.substr(pieceStart));
  return pieces;
}

vector<string> Global::splitWhitespace(const string& s) {
  vector<string> pieces;
  size_t i = 0;
  while(i < s.size()) {
    while(i < s.size() && isSpaceClassic(s[i]))
      i++;
    size_t start = i;
    while(i < s.size() && !isSpaceClassic(s[i]))
      i++;
    // After trailing blanks start is already at the end, and this test prevents an empty last
    // piece.
    if(i > start) pieces.push_back(s.substr(start, i - start));
  }
  return pieces;
}

string Global::joinStrings(const vector<string>& strs, const char* sep) {
  return joinStrings(strs, sep, 0, strs.size());
}

string Global::joinStrings(const vector<string>& strs, const char* sep, size_t start, size_t end) {
  string r;
  // An end past the list is cut back to its size; a start at or beyond end yields an empty string.
  if(end > strs.size()) end = strs.size();
  for(size_t i = start; i < end; i++) {
    if(i > start) r += sep;
    r += strs[i];
  }
  return r;
}

string Global::joinStrings(const std::set<string>& strs, const char* sep) {
  string r;
  bool first = true;
  for(const string& s : strs) {
    if(!first) r += sep;
    r += s;
    first = false;
  }
  return r;
}

string Global::joinStrings(const char* const* strs, size_t len, const char* sep) {
  string r;
  for(size_t i = 0; i < len; i++) {
    if(i > 0) r += sep;
    r += strs[i];
  }
  return r;
}

bool Global::isPrefix(const string& s, const string& prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

bool Global::isSuffix(const string& s, const string& suffix) {
  // The size test must come first, since the unsigned subtraction would wrap around for a suffix
  // longer than s.
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool Global::isEqualCaseInsensitive(const string& s0, const string& s1) {
  if(s0.size() != s1.size()) return false;
  for(size_t i = 0; i < s0.size(); i++) {
    if(lowerChar(s0[i]) != lowerChar(s1[i])) return false;
  }
  return true;
}

bool Global::isStringIn(const string& s, const vector<string>& v) { return indexOfString(s, v) >= 0; }

bool Global::isStringIn(const string& s, const std::set<string>& v) { return v.find(s) != v.end(); }

// Duplicates give the first position; -1 means not found, which isStringIn relies on.
int Global::indexOfString(const string& s, const vector<string>& v) {
  for(size_t i = 0; i < v.size(); i++) {
    if(v[i] == s) return static_cast<int>(i);
  }
  return -1;
}

bool Global::isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool Global::isDigit(char c) { return c >= '0' && c <= '9'; }

bool Global::isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; }

// Empty text counts as whitespace.
bool Global::isWhitespace(const string& s) {
  for(char c : s) {
    if(!isWhitespace(c)) return false;
  }
  return true;
}

// Empty text passes. The allowed set ends at its terminating zero, so a zero character inside s is
// refused.
bool Global::stringCharsAllAllowed(const string& s, const char* allowedChars) {
  const string allowed(allowedChars);
  for(char c : s) {
    if(allowed.find(c) == string::npos) return false;
  }
  return true;
}

// Drops text from '#' up to the end of the line but keeps the newline, so the line count stays the
// same: "a#b\nc" becomes "a\nc". Quotes have no special meaning.
string Global::stripComments(const string& s) {
  string r;
  r.reserve(s.size());
  bool inComment = false;
  for(char c : s) {
    if(c == '\n')
      inComment = false;
    else if(c == '#')
      inComment = true;
    if(!inComment) r += c;
  }
  return r;
}

int Global::parseDigits(const string& s, int start, int end) {
  if(end <= start) throw IOError("Could not parse digits, end <= start, or empty string");
  if(start < 0)
    throw IOError("Could not parse digits, range out of bounds: start " + intToString(start) + " end " +
                  intToString(end) + " length " + uint64ToString(s.size()));
  const size_t startPos = static_cast<size_t>(start);
  // Nine digits give at most 999999999, which fits an int; ten could overflow. start is known to
  // be non-negative and below end here, so the subtraction cannot overflow.
  if(end - start > 9)
    throw IOError("Could not parse digits, overflow: " +
                  (startPos < s.size() ? s.substr(startPos, static_cast<size_t>(end - start)) : string()));
  // A range reaching past the text stops at its end.
  int value = 0;
  for(int i = start; i < end && static_cast<size_t>(i) < s.size(); i++) {
    char c = s[i];
    // A non-digit makes the whole result 0 without an exception, which a caller cannot tell from a
    // real zero.
    if(!isDigit(c)) return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}

int Global::parseDigits(const string& s) {
  // The length is tested before the cast to int, which could not hold a larger one. Empty text
  // throws in the other overload.
  if(s.size() > static_cast<size_t>(INT32_MAX)) throw IOError("Could not parse digits, overflow: " + s);
  return parseDigits(s, 0, static_cast<int>(s.size()));
}

string Global::strprintf(const char* fmt, ...) {
  // A persistent formatting error (a negative result every time) would otherwise double the buffer forever.
  constexpr int maxAttempts = 8;
  char stackBuf[4096];
  std::unique_ptr<char[]> heapBuf;
  char* buf = stackBuf;
  size_t bufSize = sizeof(stackBuf);

  va_list args;
  va_start(args, fmt);
  for(int attempt = 0; attempt < maxAttempts; attempt++) {
    // vsnprintf uses up the argument list it is given, so each attempt needs a fresh copy.
    va_list argsCopy;
    va_copy(argsCopy, args);
    int n = std::vsnprintf(buf, bufSize, fmt, argsCopy);
    va_end(argsCopy);
    // n leaves out the terminating zero, so n equal to bufSize means the text was cut off.
    if(n >= 0 && static_cast<size_t>(n) < bufSize) {
      string result(buf, static_cast<size_t>(n));
      va_end(args);
      return result;
    }
    // A positive n tells the exact need: 5000 characters do not fit the 4096-byte buffer, and the
    // second attempt gets 5001 bytes. A negative n gives no size, so the buffer is doubled.
    bufSize = n > 0 ? static_cast<size_t>(n) + 1 : bufSize * 2;
    heapBuf.reset(new char[bufSize]);
    buf = heapBuf.get();
  }
  va_end(args);
  throw StringError(string("Global::strprintf - formatting failed for format: ") + fmt);
}
