/*
 * Sends each log entry to the enabled sinks under one mutex, flushing each sink as it goes.
 * Streams from createOStream gather text in a LogBuf, whose sync passes it back through the same
 * write path on a flush.
 */
#include "core/logger.h"

#include <ctime>
#include <iostream>

namespace {

// "%F %T%z: " of the given instant in local time, e.g. "2020-01-31 13:05:09+0100: ".
std::string timePrefix(std::time_t t) {
  std::tm localTime;
  char buf[128];
  // When the time cannot be formatted, the entry gets the same bare prefix as with time stamps
  // off.
  if(localtime_r(&t, &localTime) == nullptr || std::strftime(buf, sizeof(buf), "%F %T%z: ", &localTime) == 0)
    return ": ";
  return std::string(buf);
}

void writeEntry(std::ostream& out, const std::string& prefix, const std::string& msg, bool endLine) {
  out << prefix << msg;
  if(endLine)
    out << std::endl;
  else
    out << std::flush;
}

}  // namespace

Logger::Logger() : logToStdout(false), logToStderr(false), logTime(true) {}

Logger::~Logger() {
  logBufs.clear();
  for(std::unique_ptr<std::ofstream>& file : files)
    file->close();
  files.clear();
}

void Logger::setLogToStdout(bool b) { logToStdout = b; }
void Logger::setLogToStderr(bool b) { logToStderr = b; }
void Logger::setLogTime(bool b) { logTime = b; }

void Logger::addOStream(std::ostream& out) { ostreams.push_back(&out); }

void Logger::addFile(const std::string& fileName) {
  files.push_back(std::make_unique<std::ofstream>(fileName, std::ios::out | std::ios::app));
}

void Logger::write(const std::string& msg) { write(msg, true); }

void Logger::writeNoEndline(const std::string& msg) { write(msg, false); }

void Logger::write(const std::string& msg, bool endLine) {
  std::lock_guard<std::mutex> lock(mutex);
  // One instant for all sinks of the entry, so they all carry the same stamp.
  const std::string prefix = logTime ? timePrefix(std::time(nullptr)) : std::string(": ");
  if(logToStdout) writeEntry(std::cout, prefix, msg, endLine);
  if(logToStderr) writeEntry(std::cerr, prefix, msg, endLine);
  for(std::ostream* out : ostreams)
    writeEntry(*out, prefix, msg, endLine);
  for(std::unique_ptr<std::ofstream>& file : files)
    writeEntry(*file, prefix, msg, endLine);
}

std::ostream* Logger::createOStream() {
  LogBuf* buf;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // The buffer is held by pointer, so its address stays valid when the vector grows.
    logBufs.push_back(std::make_unique<LogBuf>(this));
    buf = logBufs.back().get();
  }
  // Deleting this stream neither frees the buffer nor flushes it, so text since the last flush is
  // not logged.
  return new std::ostream(buf);
}

LogBuf::LogBuf(Logger* l) : std::stringbuf(std::ios_base::in | std::ios_base::out), logger(l) {}

LogBuf::~LogBuf() {}

int LogBuf::sync() {
  const std::string text = str();
  // std::endl has already put its line end into the text, so none is added here. Without the reset
  // that follows, the next entry would repeat this one.
  logger->writeNoEndline(text);
  str("");
  return 0;
}
