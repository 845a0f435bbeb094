#ifndef CORE_GLOBAL_H_
#define CORE_GLOBAL_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/makedir.h"

// General text, file and process helpers. None of them keeps state between calls, so all are safe to call
// from any thread. Numbers are printed and parsed in the classic locale; the process never changes the
// global locale.
namespace Global {

// Process ------------------------------------------------------------------------------------------------

// Writes "\nFATAL ERROR:\n", the message and a line end to standard output, flushes, and ends the process
// with exit code 1 without running static destructors (other threads may still be live).
[[noreturn]] void fatalError(const char* s);
[[noreturn]] void fatalError(const std::string& s);

// Prints "Press any key to continue..." and waits for one character from standard input.
void pauseForKey();

// Numbers and truth values to text -----------------------------------------------------------------------

std::string boolToString(bool b);
std::string charToString(char c);
std::string intToString(int x);
std::string int64ToString(int64_t x);
std::string uint32ToString(uint32_t x);
std::string uint64ToString(uint64_t x);
// General notation with 6 significant digits, as printf's %g.
std::string floatToString(float x);
std::string doubleToString(double x);
// Exactly 8 (or 16) upper-case hexadecimal digits, zero-padded, no prefix.
std::string uint32ToHexString(uint32_t x);
std::string uint64ToHexString(uint64_t x);

// Text to numbers and truth values -----------------------------------------------------------------------
// The text is trimmed first; trailing characters, an empty text and out-of-range values fail. The try-forms
// return false and leave the output untouched on failure; the others throw IOError with a fixed prefix
// followed by the text exactly as passed.

bool tryStringToBool(const std::string& str, bool& x);
bool stringToBool(const std::string& str);
bool tryStringToInt(const std::string& str, int& x);
int stringToInt(const std::string& str);
bool tryStringToInt64(const std::string& str, int64_t& x);
int64_t stringToInt64(const std::string& str);
// Decimal first, then hexadecimal (either case, optional 0x). A minus sign is never accepted.
bool tryStringToUInt64(const std::string& str, uint64_t& x);
// Decimal only.
uint64_t stringToUInt64(const std::string& str);
bool tryStringToFloat(const std::string& str, float& x);
float stringToFloat(const std::string& str);
bool tryStringToDouble(const std::string& str, double& x);
double stringToDouble(const std::string& str);

// Text operations ----------------------------------------------------------------------------------------

// Removes leading and trailing space, tab, carriage return and line feed (nothing else).
std::string trim(const std::string& s);
std::string toLower(const std::string& s);
std::string toUpper(const std::string& s);

// Every delimiter ends a piece, empty pieces included; the rest after the last delimiter is a piece only if
// it is not empty. Pieces are not trimmed.
std::vector<std::string> split(const std::string& s, char delim);
// Pieces between runs of whitespace; no empty pieces.
std::vector<std::string> splitWhitespace(const std::string& s);

std::string joinStrings(const std::vector<std::string>& strs, const char* sep);
// Over the elements from start to end - 1.
std::string joinStrings(const std::vector<std::string>& strs, const char* sep, size_t start, size_t end);
std::string joinStrings(const std::set<std::string>& strs, const char* sep);
std::string joinStrings(const char* const* strs, size_t len, const char* sep);

bool isPrefix(const std::string& s, const std::string& prefix);
bool isSuffix(const std::string& s, const std::string& suffix);
bool isEqualCaseInsensitive(const std::string& s0, const std::string& s1);

bool isStringIn(const std::string& s, const std::vector<std::string>& v);
bool isStringIn(const std::string& s, const std::set<std::string>& v);
// The index of the first element equal to s, or -1.
int indexOfString(const std::string& s, const std::vector<std::string>& v);

bool isAlpha(char c);
bool isDigit(char c);
// Space, tab, carriage return, line feed or the zero character.
bool isWhitespace(char c);
// Whether every character of s is whitespace as above (true for the empty text).
bool isWhitespace(const std::string& s);
// Whether every character of s is one of the allowed characters.
bool stringCharsAllAllowed(const std::string& s, const char* allowedChars);

// Removes everything from a "#" to the end of its line, on every line; line ends are kept.
std::string stripComments(const std::string& s);

// The decimal value of the characters in [start, end), at most 9 of them; 0 if any of them is not a
// digit. Positions past the end of s are not read. Throws IOError for an empty or reversed range, more
// than 9 characters or a negative start.
int parseDigits(const std::string& s, int start, int end);
int parseDigits(const std::string& s);

// printf into a string.
std::string strprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Files, directories and dates ---------------------------------------------------------------------------

// The whole contents. Throws IOError "File not found: " + name if the file does not open.
std::string readFile(const char* filename);
std::string readFile(const std::string& filename);
// The contents cut at the delimiter; a final delimiter adds no empty last line. With '\n' as delimiter a
// trailing carriage return of each line is removed, so files with Windows line ends read the same.
std::vector<std::string> readFileLines(const char* filename, char delimiter);
std::vector<std::string> readFileLines(const std::string& filename, char delimiter);

// Appends dirName + "/" + name for every file under dirName (depth first, in listing order) whose bare
// name passes the filter. A directory that does not open is reported on standard error and skipped.
// Symbolic links to directories are not walked.
void collectFiles(const std::string& dirName, std::function<bool(const std::string&)> fileFilter,
                  std::vector<std::string>& collected);

// Lines of comma-separated key=value items into a map; keys and values are trimmed.
std::map<std::string, std::string> readKeyValues(const std::string& contents);

// An amount of memory such as "512MB" or "2G" (K = 2^10 bytes ... P = 2^50) as a byte count.
int64_t readMem(const char* str);
int64_t readMem(const std::string& str);

// The current local time as "%Y%m%d-%H%M%S".
std::string timestampString();
// The current UTC date as year-month-day without leading zeros.
std::string getDateString();

}  // namespace Global

#endif  // CORE_GLOBAL_H_
