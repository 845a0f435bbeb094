/*
 * Loads a whole configuration file in the constructor, then answers typed queries from the
 * resulting map. Every typed getter takes its text from getString, which notes the key as used,
 * and hands it to a parser that throws an IOError naming key and file. Numeric getters share
 * private templates, with NumberType supplying what differs between types. The map does not change
 * after construction, so lookups take no lock; only the set of used keys changes later, and
 * usedKeysMutex guards it.
 */
#include "core/configparser.h"

#include <cmath>
#include <fstream>
#include <type_traits>

#include "core/global.h"
#include "core/logger.h"

using std::string;
using std::vector;

// How each numeric type is parsed, named in messages and written in range messages.
template <>
struct ConfigParser::NumberType<double> {
  static bool tryParse(const string& s, double& x) { return Global::tryStringToDouble(s, x); }
  static string toString(double x) { return Global::doubleToString(x); }
  // Starts with the quote that closes the value and ends with the one that opens the key, since
  // parseNumber joins it between the two: value abc and key x give "Could not parse 'abc' as
  // double for key 'x'".
  static constexpr const char* word = "' as double for key '";
};
// Explicit specializations have to be declared before the first use that would instantiate them,
// so a new numeric type belongs in this group, above the getters.
template <>
struct ConfigParser::NumberType<float> {
  static bool tryParse(const string& s, float& x) { return Global::tryStringToFloat(s, x); }
  static string toString(float x) { return Global::floatToString(x); }
  static constexpr const char* word = "' as float for key '";
};
template <>
struct ConfigParser::NumberType<int64_t> {
  static bool tryParse(const string& s, int64_t& x) { return Global::tryStringToInt64(s, x); }
  static string toString(int64_t x) { return Global::int64ToString(x); }
  static constexpr const char* word = "' as int64_t for key '";
};
template <>
struct ConfigParser::NumberType<int> {
  static bool tryParse(const string& s, int& x) { return Global::tryStringToInt(s, x); }
  static string toString(int x) { return Global::intToString(x); }
  static constexpr const char* word = "' as int for key '";
};
template <>
struct ConfigParser::NumberType<uint64_t> {
  static bool tryParse(const string& s, uint64_t& x) { return Global::tryStringToUInt64(s, x); }
  static string toString(uint64_t x) { return Global::uint64ToString(x); }
  static constexpr const char* word = "' as uint64_t for key '";
};

ConfigParser::ConfigParser(const string& file) : fileName(file), contents(), keyValues() {
  std::ifstream in(fileName);
  if(!in.is_open()) throw IOError("Could not open config file: " + fileName);

  string line;
  int64_t lineNum = 0;
  while(std::getline(in, line)) {
    // Blank and comment lines are counted too, so the number in the error message is the line's
    // real position, starting from 1.
    lineNum++;
    // Files written on Windows end their lines in CR LF.
    if(!line.empty() && line.back() == '\r') line.pop_back();
    // Stored before trimming and comment removal, so the copy keeps indentation and comments; a
    // last line without a line end gains one.
    contents += line;
    contents += "\n";

    line = Global::trim(line);
    if(line.empty() || line[0] == '#') continue;

    // The comment is cut before the search for '=', so "a # b = c" is an error, and a value can
    // never contain '#', not even inside quotes.
    const size_t commentPos = line.find('#');
    if(commentPos != string::npos) line = line.substr(0, commentPos);

    // The first '=' splits the line, so later ones belong to the value: "a = b=c" gives key "a"
    // and value "b=c".
    const size_t equalsPos = line.find('=');
    if(equalsPos == string::npos)
      throw IOError("Could not parse kv pair, line " + Global::int64ToString(lineNum) +
                    " does not have a non-commented '=' in " + fileName);

    // Trimmed again because the cuts leave inner spaces at the ends: "rate = 0.5 # slow" becomes
    // "rate = 0.5 ", then key "rate" and value "0.5".
    const string key = Global::trim(line.substr(0, equalsPos));
    const string value = Global::trim(line.substr(equalsPos + 1));
    // A key given twice keeps the value of its last line, without an error. A line such as "a ="
    // stores an empty value, so contains still reports the key.
    keyValues[key] = value;
  }
  // A read error (or a directory given as the file) would otherwise pass for a short file.
  if(in.bad()) throw IOError("Could not read config file: " + fileName);
}

ConfigParser::~ConfigParser() {}

string ConfigParser::getFileName() const { return fileName; }

string ConfigParser::getContents() const { return contents; }

bool ConfigParser::contains(const string& key) const { return keyValues.find(key) != keyValues.end(); }

// The lock is held for the whole scan, so the result reflects one moment even while other threads
// are reading keys.
vector<string> ConfigParser::unusedKeys() const {
  std::lock_guard<std::mutex> lock(usedKeysMutex);
  vector<string> unused;
  for(const auto& kv : keyValues) {
    if(usedKeys.find(kv.first) == usedKeys.end()) unused.push_back(kv.first);
  }
  return unused;
}

void ConfigParser::warnUnusedKeys(std::ostream& out, Logger* logger) const {
  // Works on the returned copy, so usedKeysMutex is already released while the messages are
  // written.
  for(const string& key : unusedKeys()) {
    const string msg = "WARNING: Unused key '" + key + "' in " + fileName;
    if(logger != nullptr) logger->write(msg);
    out << msg << std::endl;
  }
}

// A missing key throws before it is recorded. A present one is recorded before the caller parses
// or checks the text, so a bad value still counts as used. The lock covers only the insertion, and
// the value is returned as a copy.
string ConfigParser::getString(const string& key) const {
  auto iter = keyValues.find(key);
  if(iter == keyValues.end()) throw IOError("Could not find key '" + key + "' in config file " + fileName);
  {
    std::lock_guard<std::mutex> lock(usedKeysMutex);
    usedKeys.insert(key);
  }
  return iter->second;
}

// The comparison is exact, including case and spaces.
void ConfigParser::checkAllowed(const string& key, const string& text,
                                const std::set<string>& possibles) const {
  if(possibles.find(text) == possibles.end())
    throw IOError("Key '" + key + "' must be one of (" + Global::joinStrings(possibles, "|") +
                  ") in config file " + fileName);
}

string ConfigParser::getString(const string& key, const std::set<string>& possibles) const {
  const string value = getString(key);
  checkAllowed(key, value, possibles);
  return value;
}

vector<string> ConfigParser::getStrings(const string& key) const {
  return Global::split(getString(key), ',');
}

// Pieces are checked untrimmed: with "a,b" and "a, b" against the set {a, b}, the first passes and
// the second throws on " b".
vector<string> ConfigParser::getStrings(const string& key, const std::set<string>& possibles) const {
  const vector<string> pieces = getStrings(key);
  for(const string& piece : pieces)
    checkAllowed(key, piece, possibles);
  return pieces;
}

bool ConfigParser::getBool(const string& key) const {
  const string value = getString(key);
  // Left unset because it is read only after the parse has reported success.
  bool x;
  if(!Global::tryStringToBool(value, x))
    throw IOError("Could not parse '" + value + "' as bool for key '" + key + "' in config file " + fileName);
  return x;
}

vector<bool> ConfigParser::getBools(const string& key) const {
  vector<bool> result;
  for(const string& piece : getStrings(key)) {
    bool x;
    if(!Global::tryStringToBool(piece, x))
      throw IOError("Could not parse '" + piece + "' as bool for key '" + key + "' in config file " +
                    fileName);
    result.push_back(x);
  }
  return result;
}

// The shared parse step for single values and list pieces; text is passed separately from key so
// that a list error quotes just the piece that failed.
template <typename T>
T ConfigParser::parseNumber(const string& key, const string& text) const {
  T x;
  if(!NumberType<T>::tryParse(text, x))
    throw IOError("Could not parse '" + text + NumberType<T>::word + key + "' in config file " + fileName);
  return x;
}

// Parses first, so unparsable text gets the parse message and not the range one. With min 0 and
// max 10, both 0 and 10 pass and 11 throws. A min above max rejects every value.
template <typename T>
T ConfigParser::parseNumberInRange(const string& key, const string& text, T min, T max) const {
  const T x = parseNumber<T>(key, text);
  // A NaN would pass the range test below, every comparison with it being false.
  if constexpr(std::is_floating_point<T>::value) {
    if(std::isnan(x)) throw IOError("Key '" + key + "' is nan in config file " + fileName);
  }
  if(x < min || x > max)
    throw IOError("Key '" + key + "' must be in the range " + NumberType<T>::toString(min) + " to " +
                  NumberType<T>::toString(max) + " in config file " + fileName);
  return x;
}

// Keeps the order of the pieces. The first one that fails throws, so a partly filled list is never
// returned.
template <typename T>
vector<T> ConfigParser::getNumbers(const string& key) const {
  vector<T> result;
  for(const string& piece : getStrings(key))
    result.push_back(parseNumber<T>(key, piece));
  return result;
}

// Each piece is tested on its own against the same bounds.
template <typename T>
vector<T> ConfigParser::getNumbersInRange(const string& key, T min, T max) const {
  vector<T> result;
  for(const string& piece : getStrings(key))
    result.push_back(parseNumberInRange<T>(key, piece, min, max));
  return result;
}

// The form without bounds makes no NaN or range test, so a caller that cannot handle whatever the
// parser accepts should pass min and max.
double ConfigParser::getDouble(const string& key) const { return parseNumber<double>(key, getString(key)); }
double ConfigParser::getDouble(const string& key, double min, double max) const {
  return parseNumberInRange<double>(key, getString(key), min, max);
}
vector<double> ConfigParser::getDoubles(const string& key) const { return getNumbers<double>(key); }
vector<double> ConfigParser::getDoubles(const string& key, double min, double max) const {
  return getNumbersInRange<double>(key, min, max);
}

float ConfigParser::getFloat(const string& key) const { return parseNumber<float>(key, getString(key)); }
float ConfigParser::getFloat(const string& key, float min, float max) const {
  return parseNumberInRange<float>(key, getString(key), min, max);
}
vector<float> ConfigParser::getFloats(const string& key) const { return getNumbers<float>(key); }
vector<float> ConfigParser::getFloats(const string& key, float min, float max) const {
  return getNumbersInRange<float>(key, min, max);
}

int64_t ConfigParser::getInt64(const string& key) const { return parseNumber<int64_t>(key, getString(key)); }
int64_t ConfigParser::getInt64(const string& key, int64_t min, int64_t max) const {
  return parseNumberInRange<int64_t>(key, getString(key), min, max);
}
vector<int64_t> ConfigParser::getInt64s(const string& key) const { return getNumbers<int64_t>(key); }
vector<int64_t> ConfigParser::getInt64s(const string& key, int64_t min, int64_t max) const {
  return getNumbersInRange<int64_t>(key, min, max);
}

int ConfigParser::getInt(const string& key) const { return parseNumber<int>(key, getString(key)); }
int ConfigParser::getInt(const string& key, int min, int max) const {
  return parseNumberInRange<int>(key, getString(key), min, max);
}
vector<int> ConfigParser::getInts(const string& key) const { return getNumbers<int>(key); }
vector<int> ConfigParser::getInts(const string& key, int min, int max) const {
  return getNumbersInRange<int>(key, min, max);
}

// The bounds of the ranged form are unsigned as well, so a min of 0 excludes nothing.
uint64_t ConfigParser::getUInt64(const string& key) const {
  return parseNumber<uint64_t>(key, getString(key));
}
uint64_t ConfigParser::getUInt64(const string& key, uint64_t min, uint64_t max) const {
  return parseNumberInRange<uint64_t>(key, getString(key), min, max);
}
vector<uint64_t> ConfigParser::getUInt64s(const string& key) const { return getNumbers<uint64_t>(key); }
vector<uint64_t> ConfigParser::getUInt64s(const string& key, uint64_t min, uint64_t max) const {
  return getNumbersInRange<uint64_t>(key, min, max);
}
