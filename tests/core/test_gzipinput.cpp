/*
 * Compresses sample text with zlib and checks that reading it back through GzipInputBuf yields the
 * original, while plain input passes unchanged. The helpers deflateWith and readAll form a round
 * trip in memory, with the read buffer size as a parameter so that refills fall at different
 * places. Further tests cover joined members, truncated and damaged data, which must end in
 * IOError, and the stream classes for strings and files.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "core/errors.h"
#include "core/gzipinput.h"
#include "core/rand.h"

using std::string;

namespace {

// windowBits 15 + 16 writes a gzip member, plain 15 a zlib stream.
string deflateWith(const string& data, int windowBits, int level = Z_DEFAULT_COMPRESSION) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound needs the initialised state and gives an upper limit for the output, so one
  // deflate call with Z_FINISH can complete the stream.
  string out(deflateBound(&zs, data.size()), '\0');
  // zlib's next_in is not const by default; deflate only reads from it.
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  // avail_out is now the unused rest of the buffer, so this leaves the bytes written.
  out.resize(out.size() - zs.avail_out);
  deflateEnd(&zs);
  return out;
}
string gzipOf(const string& data) { return deflateWith(data, 15 + 16); }

// Everything the stream yields, read through a buffer of the given size to exercise refills.
string readAll(const string& input, size_t bufferSize, bool* compressed = nullptr) {
  std::istringstream source(input);
  GzipInputBuf buf(source, "test input", bufferSize);
  std::istream in(&buf);
  in.exceptions(std::ios::badbit);
  // The stream buffer iterators read raw characters, so white space is kept, which formatted
  // reading would skip.
  string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if(compressed != nullptr) *compressed = buf.isCompressed();
  return out;
}

string randomText(const char* seed, size_t len) {
  Rand rand(seed);
  string s;
  for(size_t i = 0; i < len; i++)
    s.push_back(static_cast<char>(rand.nextUInt(10) == 0 ? '\n' : 'a' + rand.nextUInt(26)));
  return s;
}

TEST(GzipInput, PlainAndCompressedInputReadTheSameAtEveryBufferSize) {
  const string text = randomText("gzip text", 50000);
  // The small sizes force many refills; the largest holds the whole 50000 bytes at once.
  for(size_t bufSize : {16, 17, 100, 4096, 1 << 20}) {
    SCOPED_TRACE(bufSize);
    bool compressed = true;
    EXPECT_EQ(readAll(text, bufSize, &compressed), text);
    EXPECT_FALSE(compressed);
    EXPECT_EQ(readAll(gzipOf(text), bufSize, &compressed), text);
    EXPECT_TRUE(compressed);
    EXPECT_EQ(readAll(deflateWith(text, 15), bufSize, &compressed), text);
    EXPECT_TRUE(compressed);
  }
}

TEST(GzipInput, ShortAndEmptyInputsPassThrough) {
  // 'x' is 0x78, a common first byte of zlib streams, and 0x1f starts a gzip header. One byte
  // alone is not enough to call the input compressed, and 0x1f 0x8c misses the second gzip byte,
  // 0x8b.
  for(const string& s : {string(), string("x"), string("\x1f"), string("ab"), string("\x1f\x8c rest")}) {
    EXPECT_EQ(readAll(s, 16), s);
  }
}

TEST(GzipInput, ConcatenatedMembersReadAsOneStream) {
  const string a = randomText("member a", 3000);
  const string b = randomText("member b", 5000);
  EXPECT_EQ(readAll(gzipOf(a) + gzipOf(b), 64), a + b);
  // An empty member in between contributes nothing.
  EXPECT_EQ(readAll(gzipOf(a) + gzipOf("") + gzipOf(b), 1 << 20), a + b);
  // Bytes after the last member that start no new member are ignored.
  EXPECT_EQ(readAll(gzipOf(a) + "trailing junk", 64), a);
}

TEST(GzipInput, TruncatedCompressedDataThrowsIOError) {
  const string text = randomText("truncated", 20000);
  const string gz = gzipOf(text);
  // Two bytes are just the gzip signature, and ten the complete fixed header without data. The
  // last two cuts keep all the data but break the 8-byte trailer.
  for(size_t cut : {size_t(2), size_t(10), gz.size() / 2, gz.size() - 4, gz.size() - 1}) {
    SCOPED_TRACE(cut);
    EXPECT_THROW(readAll(gz.substr(0, cut), 64), IOError);
  }
}

TEST(GzipInput, DamagedCompressedDataThrowsIOErrorNamingTheSource) {
  const string text = randomText("damaged", 20000);
  // Offset 10 is the first byte after the header. 0xFF sets both block type bits, and type 3 is
  // reserved in deflate.
  string gz = gzipOf(text);
  // Break the deflate block type bits of the first block: an invalid block type.
  gz[10] = static_cast<char>(0xFF);
  try {
    readAll(gz, 1 << 20);
    FAIL() << "expected IOError";
  } catch(const IOError& e) {
    EXPECT_NE(string(e.what()).find("damaged compressed data"), string::npos) << e.what();
    EXPECT_NE(string(e.what()).find("test input"), string::npos) << e.what();
  }
  // A wrong checksum in the trailer is found when the member ends.
  string badCrc = gzipOf(text);
  // The trailer holds the CRC-32 and then the length, four bytes each, so this flips one bit of
  // the checksum.
  badCrc[badCrc.size() - 8] ^= 0x01;
  EXPECT_THROW(readAll(badCrc, 1 << 20), IOError);
}

TEST(GzipInput, ErrorsPassThroughTheIstreamOperators) {
  string gz = gzipOf("12 34 56 78 90 " + randomText("ops", 1000));
  gz.resize(gz.size() / 2);
  // Stream operators catch exceptions from the buffer and set badbit, rethrowing only if the
  // exception mask asks for it. Without that the loop below would end quietly, as at a normal end
  // of file.
  GzipIstringstream in(gz);
  int x = 0;
  in >> x;
  EXPECT_EQ(x, 12);
  std::string word;
  EXPECT_THROW(
      {
        while(in >> word) {
        }
      },
      IOError);
}

TEST(GzipInput, FileStreamReadsCompressedAndPlainFiles) {
  char name[] = "/tmp/torvel_gzipinput_XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  const string text = "alpha beta\ngamma 123\n";
  for(bool compress : {false, true}) {
    {
      // The inner block closes the file, so its contents are written out before it is opened for
      // reading.
      std::ofstream out(name, std::ios::binary);
      out << (compress ? gzipOf(text) : text);
    }
    GzipIfstream in(name);
    ASSERT_TRUE(in.good());
    string a, b, c;
    int n = 0;
    in >> a >> b >> c >> n;
    EXPECT_EQ(a + b + c, "alphabetagamma");
    EXPECT_EQ(n, 123);
    EXPECT_EQ(in.isCompressed(), compress);
  }
  std::remove(name);
  GzipIfstream missing("/nonexistent/torvel/file");
  EXPECT_TRUE(missing.fail());
}

}  // namespace
