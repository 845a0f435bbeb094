#ifndef CORE_ERRORS_H_
#define CORE_ERRORS_H_

#include <exception>
#include <string>

// An error carrying a composed message. The message is owned by the exception, so what() stays valid for
// as long as the exception lives.
struct StringError : public std::exception {
  std::string message;

  explicit StringError(const char* m) : message(m) {}
  explicit StringError(const std::string& m) : message(m) {}

  const char* what() const noexcept override { return message.c_str(); }
};

// An error in reading text or files: a value that does not parse, a file that does not open, a malformed
// line of a text format.
struct IOError : public StringError {
  explicit IOError(const char* m) : StringError(m) {}
  explicit IOError(const std::string& m) : StringError(m) {}
};

#endif  // CORE_ERRORS_H_
