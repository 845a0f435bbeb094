/*
 * Presents a source stream as a stream buffer that inflates gzip or zlib data and hands on
 * anything else unchanged. The first underflow picks a mode from two bytes; later ones expose raw
 * input or a newly inflated block as the get area. Refilling, detection and inflating share one
 * window of unread bytes, inBegin to inEnd in inBuf. The two stream classes each own a source and
 * such a buffer and connect them.
 */
#include "core/gzipinput.h"

#include <cstring>

#include "core/errors.h"

namespace {
// gzip's magic bytes, or a zlib header with the window sizes and compression levels zlib writes.
bool looksCompressed(unsigned char b0, unsigned char b1) {
  return (b0 == 0x1F && b1 == 0x8B) || (b0 == 0x78 && (b1 == 0x01 || b1 == 0x9C || b1 == 0xDA));
}
}  // namespace

// The minimum of 16 keeps room for the two header bytes. With a one-byte buffer fillInput would
// report success on a full buffer and the detection loop would never end.
GzipInputBuf::GzipInputBuf(std::istream& src, const std::string& name, size_t bufferSize)
    : source(src),
      sourceName(name),
      inBuf(bufferSize < 16 ? 16 : bufferSize),
      outBuf(bufferSize < 16 ? 16 : bufferSize) {
  // Zeroed allocator fields tell zlib to use its own default allocation.
  std::memset(&zs, 0, sizeof(zs));
  setg(nullptr, nullptr, nullptr);
}

GzipInputBuf::~GzipInputBuf() {
  if(zsInitialized) inflateEnd(&zs);
}

void GzipInputBuf::fail(const std::string& what) {
  throw IOError("GzipInputBuf: " + what + " in " + sourceName);
}

// Unread bytes move to the front before more are read behind them, so a header split across two
// reads ends up contiguous. The move overwrites what a plain-mode get area points at, so that area
// must be used up first.
bool GzipInputBuf::fillInput() {
  if(sourceEnded) return false;
  if(inBegin > 0) {
    std::memmove(inBuf.data(), inBuf.data() + inBegin, inEnd - inBegin);
    inEnd -= inBegin;
    inBegin = 0;
  }
  if(inEnd == inBuf.size()) return true;
  source.read(inBuf.data() + inEnd, static_cast<std::streamsize>(inBuf.size() - inEnd));
  if(source.bad()) fail("read error");
  // A short last read marks the source as failed but still delivers its bytes, so the count
  // decides, not the stream state.
  size_t n = static_cast<size_t>(source.gcount());
  if(n == 0) {
    sourceEnded = true;
    return false;
  }
  inEnd += n;
  return true;
}

void GzipInputBuf::detectMode() {
  // Input shorter than two bytes leaves this loop at the end of the source and is treated as
  // plain.
  while(inEnd - inBegin < 2 && fillInput()) {
  }
  if(inEnd - inBegin >= 2 && looksCompressed(static_cast<unsigned char>(inBuf[inBegin]),
                                             static_cast<unsigned char>(inBuf[inBegin + 1]))) {
    // 15 + 32: the largest window, with gzip or zlib wrapping detected from the header.
    if(inflateInit2(&zs, 15 + 32) != Z_OK) fail("could not start inflating");
    zsInitialized = true;
    compressed = true;
    mode = Mode::INFLATE;
  } else {
    mode = Mode::PLAIN;
  }
}

size_t GzipInputBuf::inflateSome() {
  const size_t outSize = outBuf.size();
  zs.next_out = reinterpret_cast<Bytef*>(outBuf.data());
  zs.avail_out = static_cast<uInt>(outSize);
  // A call to inflate may consume only header bytes and produce nothing, so the loop runs until
  // some output exists.
  while(zs.avail_out == outSize) {
    if(inBegin == inEnd && !fillInput()) fail("compressed data ends early");
    zs.next_in = reinterpret_cast<Bytef*>(inBuf.data() + inBegin);
    zs.avail_in = static_cast<uInt>(inEnd - inBegin);
    int ret = inflate(&zs, Z_NO_FLUSH);
    inBegin = inEnd - zs.avail_in;
    if(ret == Z_STREAM_END) {
      // Another member may follow; anything else after the data is ignored.
      while(inEnd - inBegin < 2 && fillInput()) {
      }
      if(inEnd - inBegin >= 2 && looksCompressed(static_cast<unsigned char>(inBuf[inBegin]),
                                                 static_cast<unsigned char>(inBuf[inBegin + 1]))) {
        if(inflateReset(&zs) != Z_OK) fail("could not restart inflating");
      } else {
        // Bytes inflated in this call are still returned; the end is reported by the next
        // underflow.
        mode = Mode::DONE;
        break;
      }
    } else if(ret == Z_NEED_DICT) {
      fail("compressed data needs a preset dictionary");
    } else if(ret == Z_MEM_ERROR) {
      fail("out of memory while inflating");
    } else if(ret != Z_OK && ret != Z_BUF_ERROR) {
      fail(std::string("damaged compressed data (") + (zs.msg != nullptr ? zs.msg : "unknown error") + ")");
    }
  }
  return outSize - zs.avail_out;
}

GzipInputBuf::int_type GzipInputBuf::underflow() {
  if(gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if(mode == Mode::UNKNOWN) detectMode();
  while(true) {
    if(mode == Mode::PLAIN) {
      if(inBegin == inEnd && !fillInput()) {
        mode = Mode::DONE;
        continue;
      }
      char* base = inBuf.data();
      setg(base + inBegin, base + inBegin, base + inEnd);
      // The whole window now belongs to the get area, so the next underflow has to refill.
      inBegin = inEnd;
      return traits_type::to_int_type(*gptr());
    } else if(mode == Mode::INFLATE) {
      size_t n = inflateSome();
      // Zero bytes means the data ended without more output, as with an empty member; the mode is
      // then DONE and the next pass returns the end.
      if(n == 0) continue;
      setg(outBuf.data(), outBuf.data(), outBuf.data() + n);
      return traits_type::to_int_type(*gptr());
    } else {
      setg(nullptr, nullptr, nullptr);
      return traits_type::eof();
    }
  }
}

GzipIfstream::GzipIfstream(const std::string& fileName, size_t bufferSize)
    : std::istream(nullptr),
      file(fileName, std::ios::in | std::ios::binary),
      buf(file, fileName, bufferSize) {
  // The base class is built before buf exists, so it starts with a null buffer and badbit set.
  // rdbuf clears that state and must come before exceptions, which would otherwise throw at once.
  rdbuf(&buf);
  // Errors of the inflater reach the caller instead of becoming a silent badbit.
  exceptions(std::ios::badbit);
  if(!file.is_open()) setstate(std::ios::failbit);
}

GzipIfstream::~GzipIfstream() {}

GzipIstringstream::GzipIstringstream(const std::string& data, const std::string& sourceName,
                                     size_t bufferSize)
    : std::istream(nullptr), text(data), buf(text, sourceName, bufferSize) {
  rdbuf(&buf);
  exceptions(std::ios::badbit);
}

GzipIstringstream::~GzipIstringstream() {}
