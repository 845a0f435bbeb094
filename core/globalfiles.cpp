/*
 * Loads whole files, walks directory trees, and parses small text formats and dates. The file
 * readers share one routine that pulls all bytes into a string, which the line reader then cuts
 * into pieces. The directory walk classifies an entry first, then recurses into it, tests it with
 * the caller's filter or skips it. Unreadable files and malformed text throw IOError, while a
 * directory that does not open only costs its own subtree.
 */
#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <limits>

#include "core/global.h"

using std::string;
using std::vector;

namespace {

// Linux has no text mode, so this reads bytes as they are. A directory opens on Linux but not elsewhere;
// it is reported as a file that does not open.
string readWholeFile(const string& filename) {
  std::FILE* file = std::fopen(filename.c_str(), "r");
  if(file == nullptr) throw IOError("File not found: " + filename);
  struct stat st;
  // The check uses the open descriptor, not the name, so it describes the very file that would be
  // read.
  if(fstat(fileno(file), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(file);
    throw IOError("File not found: " + filename);
  }
  string contents;
  char buf[65536];
  size_t n;
  while((n = std::fread(buf, 1, sizeof(buf), file)) > 0)
    contents.append(buf, n);
  // fread returns 0 both at the end and on an error, and only ferror tells them apart. It must be
  // asked before fclose, which ends the life of the handle.
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if(failed) throw IOError("Error reading file: " + filename);
  return contents;
}

}  // namespace

string Global::readFile(const char* filename) { return readWholeFile(string(filename)); }

string Global::readFile(const string& filename) { return readWholeFile(filename); }

vector<string> Global::readFileLines(const char* filename, char delimiter) {
  return readFileLines(string(filename), delimiter);
}

vector<string> Global::readFileLines(const string& filename, char delimiter) {
  // Cutting at each delimiter, with no empty piece after a final one, is exactly what split does.
  vector<string> lines = split(readWholeFile(filename), delimiter);
  if(delimiter == '\n') {
    // Files written on Windows end their lines with CR LF.
    for(string& line : lines) {
      // One carriage return at most goes, so a line ending in two keeps the first.
      if(!line.empty() && line.back() == '\r') line.pop_back();
    }
  }
  return lines;
}

namespace {

enum class EntryKind { DIRECTORY, OTHER, SKIPPED };

// Symbolic links to directories are neither walked (a link back to an ancestor would never end) nor
// reported as files; links to anything else count as files.
EntryKind classifyEntry(const string& path, unsigned char dType) {
  // The type from the directory listing usually settles the matter without a system call. Only
  // links and file systems that report no type need the lstat below.
  if(dType == DT_DIR) return EntryKind::DIRECTORY;
  if(dType != DT_UNKNOWN && dType != DT_LNK) return EntryKind::OTHER;
  struct stat st;
  if(lstat(path.c_str(), &st) != 0) return EntryKind::OTHER;
  if(S_ISDIR(st.st_mode)) return EntryKind::DIRECTORY;
  if(S_ISLNK(st.st_mode)) {
    struct stat target;
    // stat follows the link where lstat did not. For a dangling link it fails, so the link counts
    // as OTHER and can be collected.
    if(stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) return EntryKind::SKIPPED;
  }
  return EntryKind::OTHER;
}

}  // namespace

// Results are appended and the vector is never cleared, so several trees can be gathered into one.
// The handle of each directory stays open while its subdirectories are walked, one per nesting
// level.
void Global::collectFiles(const string& dirName, std::function<bool(const string&)> fileFilter,
                          vector<string>& collected) {
  DIR* dir = opendir(dirName.c_str());
  if(dir == nullptr) {
    // errno is copied first because the stream output may change it.
    int err = errno;
    std::cerr << "Error (" << err << ") opening " << dirName << std::endl;
    return;
  }
  while(true) {
    errno = 0;
    struct dirent* entry = readdir(dir);
    if(entry == nullptr) break;
    const string name = entry->d_name;
    const string path = dirName + "/" + name;
    EntryKind kind = classifyEntry(path, entry->d_type);
    if(kind == EntryKind::DIRECTORY) {
      // Both names are directories themselves; following them would recurse without end.
      if(name == "." || name == "..") continue;
      collectFiles(path, fileFilter, collected);
    } else if(kind == EntryKind::OTHER) {
      if(fileFilter(name)) collected.push_back(path);
    }
  }
  closedir(dir);
}

std::map<string, string> Global::readKeyValues(const string& contents) {
  std::map<string, string> keyValues;
  for(string line : split(contents, '\n')) {
    // Removing the carriage return here makes a blank Windows line count as empty and keeps it out
    // of the error messages.
    if(!line.empty() && line.back() == '\r') line.pop_back();
    if(line.empty()) continue;
    for(const string& item : split(line, ',')) {
      if(item.empty()) continue;
      // The first equals sign splits the item, so "k=a=b" gives the value "a=b". Items without one
      // are skipped, but an empty key or value throws, as does a key repeated on any line.
      size_t equalsPos = item.find('=');
      if(equalsPos == string::npos) continue;
      string key = trim(item.substr(0, equalsPos));
      string value = trim(item.substr(equalsPos + 1));
      if(key.empty()) throw IOError("readKeyValues: key value pair without key: " + line);
      if(value.empty()) throw IOError("readKeyValues: key value pair without value: " + line);
      if(keyValues.find(key) != keyValues.end()) throw IOError("readKeyValues: duplicate key: " + key);
      keyValues[key] = value;
    }
  }
  return keyValues;
}

int64_t Global::readMem(const char* str) { return readMem(string(str)); }

int64_t Global::readMem(const string& str) {
  const string badMessage = "Global::readMem: Could not parse amount of memory: " + str;
  // The shortest accepted amounts have two characters, such as "5B" or "12".
  if(str.size() < 2) throw IOError(badMessage);

  size_t numDigits = 0;
  while(numDigits < str.size() && isDigit(str[numDigits]))
    numDigits++;
  // Nine digits is the most parseDigits takes, and 999999999 still fits an int.
  if(numDigits < 1 || numDigits > 9) throw IOError(badMessage);
  int64_t amount = parseDigits(str, 0, static_cast<int>(numDigits));

  const string unit = str.substr(numDigits);
  int shift;
  if(unit == "" || unit == "B")
    shift = 0;
  else if(unit == "K" || unit == "KB")
    shift = 10;
  else if(unit == "M" || unit == "MB")
    shift = 20;
  else if(unit == "G" || unit == "GB")
    shift = 30;
  else if(unit == "T" || unit == "TB")
    shift = 40;
  else if(unit == "P" || unit == "PB")
    shift = 50;
  else
    throw IOError(badMessage);

  // The limit is shifted down instead of the amount up, so the test itself cannot overflow. For P
  // it is 8191: "8191P" passes, while "8192P" would be 2^63 and throws.
  if(amount > (std::numeric_limits<int64_t>::max() >> shift))
    throw IOError("Global::readMem: Could not parse amount of memory (too large): " + str);
  return amount << shift;
}

string Global::timestampString() {
  std::time_t now = std::time(nullptr);
  std::tm local;
  localtime_r(&now, &local);
  char buf[64];
  size_t len = std::strftime(buf, sizeof(buf), "%Y%m%d-%H%M%S", &local);
  return string(buf, len);
}

string Global::getDateString() {
  std::time_t now = std::time(nullptr);
  std::tm utc;
  gmtime_r(&now, &utc);
  // tm_year counts from 1900 and tm_mon from 0, so 121, 2 and 5 give "2021-3-5".
  return intToString(utc.tm_year + 1900) + "-" + intToString(utc.tm_mon + 1) + "-" + intToString(utc.tm_mday);
}
