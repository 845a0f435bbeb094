#ifndef CORE_GZIPINPUT_H_
#define CORE_GZIPINPUT_H_

#include <zlib.h>

#include <fstream>
#include <istream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

// Input that is inflated when it is compressed and passed through unchanged otherwise. Compressed means
// that it begins with a gzip header or a zlib header; gzip members that follow one another are read as
// one stream, as gzip itself does. Bytes after the last member are ignored.
//
// Damaged or truncated compressed data and read errors of the source throw IOError from the reading
// call; the reading functions of std::istream are set up to let that exception through instead of
// swallowing it into badbit.
class GzipInputBuf : public std::streambuf {
 public:
  static constexpr size_t DEFAULT_BUFFER_SIZE = 1 << 20;

  // The source must outlive this buffer. sourceName names the input in error messages.
  GzipInputBuf(std::istream& source, const std::string& sourceName, size_t bufferSize = DEFAULT_BUFFER_SIZE);
  ~GzipInputBuf() override;

  GzipInputBuf(const GzipInputBuf&) = delete;
  GzipInputBuf& operator=(const GzipInputBuf&) = delete;

  // Whether the input was found to be compressed; known after the first read.
  bool isCompressed() const { return compressed; }

 protected:
  int_type underflow() override;

 private:
  enum class Mode { UNKNOWN, PLAIN, INFLATE, DONE };

  // Refills inBuf when it is used up; false at the end of the source.
  bool fillInput();
  // The first bytes of a member or of plain input decide how it is read.
  void detectMode();
  // Inflates into outBuf until at least one byte is out or the data ends; returns the count.
  size_t inflateSome();
  [[noreturn]] void fail(const std::string& what);

  std::istream& source;
  std::string sourceName;
  std::vector<char> inBuf;
  std::vector<char> outBuf;
  size_t inBegin = 0;
  size_t inEnd = 0;
  bool sourceEnded = false;
  Mode mode = Mode::UNKNOWN;
  z_stream zs;
  bool zsInitialized = false;
  bool compressed = false;
};

// A file read through GzipInputBuf. The file is opened in binary mode; if it cannot be opened the stream
// starts in the failed state (check with fail() or good()).
class GzipIfstream : public std::istream {
 public:
  explicit GzipIfstream(const std::string& fileName, size_t bufferSize = GzipInputBuf::DEFAULT_BUFFER_SIZE);
  ~GzipIfstream() override;

  bool isCompressed() const { return buf.isCompressed(); }

 private:
  std::ifstream file;
  GzipInputBuf buf;
};

// An in-memory text read through GzipInputBuf, for data already held in a string.
class GzipIstringstream : public std::istream {
 public:
  explicit GzipIstringstream(const std::string& data, const std::string& sourceName = "string",
                             size_t bufferSize = 1 << 16);
  ~GzipIstringstream() override;

  bool isCompressed() const { return buf.isCompressed(); }

 private:
  std::istringstream text;
  GzipInputBuf buf;
};

#endif  // CORE_GZIPINPUT_H_
