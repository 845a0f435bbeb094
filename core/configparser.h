#ifndef CORE_CONFIGPARSER_H_
#define CORE_CONFIGPARSER_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <vector>

class Logger;

// A configuration file of "key = value" lines, with "#" comments, read once and then queried through typed
// getters. Every getter records its key as read (even when the value then fails a check), so that keys
// nothing read can be reported as likely misspellings. Every failure is an IOError naming the key and the
// file. Getters may be called from several threads at once.
class ConfigParser {
 public:
  explicit ConfigParser(const std::string& fileName);
  ~ConfigParser();

  ConfigParser(const ConfigParser&) = delete;
  ConfigParser& operator=(const ConfigParser&) = delete;

  std::string getFileName() const;
  // Every line of the file, each followed by "\n", comments and blank lines included.
  std::string getContents() const;

  // Does not count as reading the key.
  bool contains(const std::string& key) const;

  // The keys of the file that no getter has read, in key order.
  std::vector<std::string> unusedKeys() const;
  // One "WARNING: Unused key '<key>' in <file>" line per unused key, to the logger (if any) and to out.
  void warnUnusedKeys(std::ostream& out, Logger* logger) const;

  std::string getString(const std::string& key) const;
  std::string getString(const std::string& key, const std::set<std::string>& possibles) const;
  // The value cut at every ","; the pieces keep their spaces.
  std::vector<std::string> getStrings(const std::string& key) const;
  std::vector<std::string> getStrings(const std::string& key, const std::set<std::string>& possibles) const;

  // Ranges are inclusive at both ends.
  bool getBool(const std::string& key) const;
  std::vector<bool> getBools(const std::string& key) const;

  double getDouble(const std::string& key) const;
  double getDouble(const std::string& key, double min, double max) const;
  std::vector<double> getDoubles(const std::string& key) const;
  std::vector<double> getDoubles(const std::string& key, double min, double max) const;

  float getFloat(const std::string& key) const;
  float getFloat(const std::string& key, float min, float max) const;
  std::vector<float> getFloats(const std::string& key) const;
  std::vector<float> getFloats(const std::string& key, float min, float max) const;

  int64_t getInt64(const std::string& key) const;
  int64_t getInt64(const std::string& key, int64_t min, int64_t max) const;
  std::vector<int64_t> getInt64s(const std::string& key) const;
  std::vector<int64_t> getInt64s(const std::string& key, int64_t min, int64_t max) const;

  int getInt(const std::string& key) const;
  int getInt(const std::string& key, int min, int max) const;
  std::vector<int> getInts(const std::string& key) const;
  std::vector<int> getInts(const std::string& key, int min, int max) const;

  uint64_t getUInt64(const std::string& key) const;
  uint64_t getUInt64(const std::string& key, uint64_t min, uint64_t max) const;
  std::vector<uint64_t> getUInt64s(const std::string& key) const;
  std::vector<uint64_t> getUInt64s(const std::string& key, uint64_t min, uint64_t max) const;

 private:
  template <typename T>
  struct NumberType;

  template <typename T>
  T parseNumber(const std::string& key, const std::string& text) const;
  template <typename T>
  T parseNumberInRange(const std::string& key, const std::string& text, T min, T max) const;
  template <typename T>
  std::vector<T> getNumbers(const std::string& key) const;
  template <typename T>
  std::vector<T> getNumbersInRange(const std::string& key, T min, T max) const;
  void checkAllowed(const std::string& key, const std::string& text,
                    const std::set<std::string>& possibles) const;

  const std::string fileName;
  std::string contents;
  std::map<std::string, std::string> keyValues;

  mutable std::mutex usedKeysMutex;
  mutable std::set<std::string> usedKeys;
};

#endif  // CORE_CONFIGPARSER_H_
