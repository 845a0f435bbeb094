/*
 * Collects stream output in memory and moves it to the file only on a flush or close. Formatted
 * output reaches overflow and xsputn, which just extend pending; sync writes that text and
 * advances length. writeSgfsRecord ends each game with a newline and a flush, which makes one game
 * one append.
 */
#include "commands/sgfsfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "game/sgfwriter.h"
#include "play/finishedgamedata.h"

// The base is built before the member buf, so it starts with a null buffer and is attached
// afterwards. Attaching clears the error state, so badbit has to be set after it.
SgfsFile::SgfsFile(const std::string& path) : std::ostream(nullptr), filePath(path) {
  rdbuf(&buf);
  if(!buf.open(path)) setstate(std::ios::badbit);
}

void SgfsFile::close() {
  if(!buf.closeFile()) setstate(std::ios::failbit);
}

SgfsFile::RecordBuf::~RecordBuf() { closeFile(); }

bool SgfsFile::RecordBuf::open(const std::string& path) {
  fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  length = 0;
  broken = false;
  pending.clear();
  return fd >= 0;
}

bool SgfsFile::RecordBuf::closeFile() {
  if(fd < 0) return pending.empty();
  const bool ok = sync() == 0;
  ::close(fd);
  fd = -1;
  return ok;
}

SgfsFile::RecordBuf::int_type SgfsFile::RecordBuf::overflow(int_type c) {
  // An eof argument carries no character to store; not_eof turns it into a success value.
  if(traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  pending.push_back(traits_type::to_char_type(c));
  return c;
}

std::streamsize SgfsFile::RecordBuf::xsputn(const char* s, std::streamsize n) {
  pending.append(s, static_cast<size_t>(n));
  return n;
}

int SgfsFile::RecordBuf::sync() {
  if(pending.empty()) return 0;
  if(fd < 0 || broken) {
    pending.clear();
    return -1;
  }
  // Written at the length we know rather than at the file offset, so that a short write followed by the cut
  // leaves nothing for the next record to land behind.
  size_t done = 0;
  // If length is 1000 and only 120 of 300 bytes fit, the file is cut back to 1000 and length stays
  // there.
  while(done < pending.size()) {
    const ssize_t n =
        ::pwrite(fd, pending.data() + done, pending.size() - done, length + static_cast<off_t>(done));
    if(n < 0 && errno == EINTR) continue;
    if(n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const bool ok = done == pending.size();
  if(ok)
    length += static_cast<off_t>(done);
  else if(::ftruncate(fd, length) != 0)
    broken = true;
  pending.clear();
  return ok ? 0 : -1;
}

void writeSgfsRecord(std::ostream& out, const FinishedGameData& game, bool withTrainingComment) {
  SgfWriter::writeGame(out, game.bName, game.wName, game.startHist.rules, game.endHist,
                       withTrainingComment ? &game : nullptr);
  out << "\n";
  out.flush();
}
