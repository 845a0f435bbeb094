#ifndef PLAY_ZIPFILE_H_
#define PLAY_ZIPFILE_H_

#include <cstdint>
#include <string>

struct zip;

// A zip archive being written. Entries are added from caller-owned memory, which must stay valid and
// unchanged until close returns. An archive that is never closed successfully is discarded on destruction,
// so a failed write leaves nothing under the file name.
class ZipFile {
 public:
  // Opens a new archive, replacing any file of that name when it is closed. Raises StringError.
  explicit ZipFile(const std::string& fileName);
  ~ZipFile();

  ZipFile(const ZipFile&) = delete;
  ZipFile& operator=(const ZipFile&) = delete;

  void writeBuffer(const char* nameWithinZip, void* data, uint64_t numBytes);
  // Writes the archive to disk. On failure the archive stays open, to be discarded by the destructor.
  void close();

 private:
  std::string fileName;
  zip* file;
};

#endif  // PLAY_ZIPFILE_H_
