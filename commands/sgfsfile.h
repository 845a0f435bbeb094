#ifndef COMMANDS_SGFSFILE_H_
#define COMMANDS_SGFSFILE_H_

#include <sys/types.h>

#include <ostream>
#include <streambuf>
#include <string>

struct FinishedGameData;

// An .sgfs file, one SGF record a line, written as a stream whose every flush appends the text written since
// the last flush whole or not at all. A flush that cannot be written (a full disk) cuts the file back to its
// length before that text and sets badbit; after clear() the next record is tried again. Readers of the file
// thus only ever meet whole records, whatever the disk does.
class SgfsFile : public std::ostream {
 public:
  // Creates or truncates the file; when that fails is_open() is false and the stream is bad.
  explicit SgfsFile(const std::string& path);
  SgfsFile(const SgfsFile&) = delete;
  SgfsFile& operator=(const SgfsFile&) = delete;

  bool is_open() const { return buf.isOpen(); }
  const std::string& path() const { return filePath; }
  // Appends what is still pending, then closes the file.
  void close();

 private:
  class RecordBuf : public std::streambuf {
   public:
    RecordBuf() = default;
    ~RecordBuf() override;
    RecordBuf(const RecordBuf&) = delete;
    RecordBuf& operator=(const RecordBuf&) = delete;

    bool open(const std::string& path);
    bool isOpen() const { return fd >= 0; }
    // False when the pending text could not be appended.
    bool closeFile();

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

   private:
    int fd = -1;
    off_t length = 0;
    // Set when a failed append could not be undone: nothing may follow what is left of it.
    bool broken = false;
    std::string pending;
  };

  std::string filePath;
  RecordBuf buf;
};

// Writes the game as one line of out, with the training comment of its record when withTrainingComment, and
// flushes it: on an SgfsFile, one record.
void writeSgfsRecord(std::ostream& out, const FinishedGameData& game, bool withTrainingComment);

#endif  // COMMANDS_SGFSFILE_H_
