/*
 * Turns stream characters into checked names, integers, floats and flags. Each read method pulls
 * one token through nextToken into the shared token buffer, then has a parser accept or refuse the
 * whole of it. A refusal ends in setFailed, so the stream's own fail state carries the error to
 * later reads, which stop in nextToken before consuming anything.
 */
#include "neuralnet/cudabackend/modeltokens.h"

#include <charconv>
#include <limits>

namespace {

bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isDigitChar(char c) { return c >= '0' && c <= '9'; }

// For a syntactically valid decimal number whose value is out of the double range: whether it is too
// large (rather than too small), judged from the position of its leading digit and its exponent.
bool decimalIsHuge(const char* b, const char* e) {
  // The value lies between 10^(magnitude-1) and 10^magnitude before the exponent is applied:
  // "123.4" gives 3, "0.001" gives -2. So "0.001e400" totals 398 and is huge, while "1e-400"
  // totals -399 and is not.
  long long magnitude = 0;
  bool seenPoint = false;
  bool seenNonzero = false;
  const char* p = b;
  for(; p < e && *p != 'e' && *p != 'E'; p++) {
    if(*p == '.') {
      seenPoint = true;
    } else if(!seenNonzero && *p == '0') {
      if(seenPoint) magnitude--;
    } else {
      seenNonzero = true;
      if(!seenPoint) magnitude++;
    }
  }
  long long exponent = 0;
  bool negExponent = false;
  if(p < e) {
    p++;
    if(p < e && (*p == '+' || *p == '-')) negExponent = *p++ == '-';
    for(; p < e && isDigitChar(*p); p++) {
      // Stopping near ten digits prevents overflow and still outweighs any magnitude a token of
      // bounded length can build up.
      if(exponent < 1000000000LL) exponent = exponent * 10 + (*p - '0');
    }
  }
  return magnitude + (negExponent ? -exponent : exponent) > 0;
}

bool parseFloatToken(const std::string& t, float& out) {
  const char* b = t.data();
  const char* e = b + t.size();
  bool negative = false;
  if(b < e && (*b == '+' || *b == '-')) negative = *b++ == '-';
  // from_chars takes a minus of its own, so without this test "+-1" would pass.
  if(b == e || *b == '+' || *b == '-') return false;
  float value = 0.0f;
  std::from_chars_result r = std::from_chars(b, e, value, std::chars_format::general);
  if(r.ptr != e) return false;
  if(r.ec == std::errc::result_out_of_range) {
    double d = 0.0;
    std::from_chars_result rd = std::from_chars(b, e, d, std::chars_format::general);
    // The double retry settles values such as 1e39 or 1e-60; only those beyond double too need the
    // digit count.
    bool huge = rd.ec == std::errc() ? d > 1.0 : decimalIsHuge(b, e);
    value = huge ? std::numeric_limits<float>::infinity() : 0.0f;
  } else if(r.ec != std::errc()) {
    return false;
  }
  out = negative ? -value : value;
  return true;
}

bool parseIntToken(const std::string& t, int& out) {
  const char* b = t.data();
  const char* e = b + t.size();
  // from_chars refuses a leading plus, so it is skipped here, and the digit test keeps "+-5" out.
  if(b < e && *b == '+') {
    b++;
    if(b == e || !isDigitChar(*b)) return false;
  }
  int value = 0;
  std::from_chars_result r = std::from_chars(b, e, value, 10);
  if(r.ec != std::errc() || r.ptr != e) return false;
  out = value;
  return true;
}

}  // namespace

ModelTokenReader::ModelTokenReader(std::istream& input) : in(input) {}

bool ModelTokenReader::setFailed() {
  in.setstate(std::ios::failbit);
  return false;
}

bool ModelTokenReader::nextToken() {
  token.clear();
  if(in.fail()) return false;
  std::streambuf* sb = in.rdbuf();
  if(sb == nullptr) return setFailed();
  int c = sb->sgetc();
  while(c != std::char_traits<char>::eof() && isSpace(c))
    c = sb->snextc();
  if(c == std::char_traits<char>::eof()) return setFailed();
  // The delimiter is only peeked at and stays unread; end of input also finishes a token that has
  // begun.
  while(c != std::char_traits<char>::eof() && !isSpace(c)) {
    if(token.size() >= MAX_TOKEN_LEN) return setFailed();
    token.push_back(static_cast<char>(c));
    c = sb->snextc();
  }
  return true;
}

bool ModelTokenReader::readName(std::string& out) {
  if(!nextToken()) {
    out.clear();
    return false;
  }
  out = token;
  return true;
}

bool ModelTokenReader::readInt(int& out) {
  if(nextToken() && parseIntToken(token, out)) return true;
  out = 0;
  return setFailed();
}

bool ModelTokenReader::readFloat(float& out) {
  if(nextToken() && parseFloatToken(token, out)) return true;
  out = 0.0f;
  return setFailed();
}

bool ModelTokenReader::readFlag(bool& out) {
  int value = 0;
  if(nextToken() && parseIntToken(token, value) && (value == 0 || value == 1)) {
    out = value == 1;
    return true;
  }
  out = false;
  return setFailed();
}
