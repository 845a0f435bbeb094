#ifndef CORE_LOGGER_H_
#define CORE_LOGGER_H_

#include <fstream>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

class LogBuf;

// Thread-safe writer of time-stamped lines. Each entry goes, under one lock, to standard output and/or
// standard error when enabled, then to every added stream and every added file, in the order added.
// Set the logger up (setters, addOStream, addFile) on one thread before sharing it.
class Logger {
 public:
  Logger();
  ~Logger();

  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  void setLogToStdout(bool b);
  void setLogToStderr(bool b);
  void setLogTime(bool b);

  // The stream stays the caller's and must outlive every write.
  void addOStream(std::ostream& out);
  // Appends to the file, creating it if missing. A file that cannot be opened is not an error: what
  // would go to it is dropped.
  void addFile(const std::string& fileName);

  void write(const std::string& msg);
  void writeNoEndline(const std::string& msg);
  void write(const std::string& msg, bool endLine);

  // A stream that logs one entry each time it is flushed. The caller deletes the stream; its buffer
  // belongs to this logger, so the stream must not be used once the logger is gone. One thread per stream.
  std::ostream* createOStream();

 private:
  bool logToStdout;
  bool logToStderr;
  bool logTime;
  std::vector<std::ostream*> ostreams;
  std::vector<std::unique_ptr<std::ofstream>> files;
  std::vector<std::unique_ptr<LogBuf>> logBufs;
  std::mutex mutex;
};

// Collects stream output and hands it to its logger as one entry whenever the stream is flushed.
class LogBuf : public std::stringbuf {
 public:
  explicit LogBuf(Logger* logger);
  ~LogBuf() override;

  LogBuf(const LogBuf&) = delete;
  LogBuf& operator=(const LogBuf&) = delete;

  int sync() override;

 private:
  Logger* logger;
};

#endif  // CORE_LOGGER_H_
