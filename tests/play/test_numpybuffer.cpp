/*
 * Checks the .npy images that NumpyBuffer builds in memory and the archives that ZipFile packs
 * them into. Elements are stored behind a 256-byte header; finishHeader fills in that header for a
 * number of rows and returns the byte count that writeBuffer needs, so it has to run before each
 * write. The buffer tests inspect the header bytes directly, while the archive test lets NumPy
 * read the result back through NpzDump. The last test checks that files appear only through a
 * successful close.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "core/errors.h"
#include "play/numpybuffer.h"
#include "play/zipfile.h"
#include "tests/support/npzdump.h"
#include "tests/support/tempdir.h"

namespace {

// Skips the ten leading bytes (six of magic, two of version, two of length) and returns the other
// 246. The cast matters because headerAndData points to T, and adding 10 to it would skip ten
// elements rather than ten bytes.
template <typename T>
std::string headerText(const NumpyBuffer<T>& buf) {
  const char* h = reinterpret_cast<const char*>(buf.headerAndData);
  return std::string(h + 10, h + 256);
}

// Turns "did not throw" into a text of its own, so one comparison catches both a missing exception
// and a wrong message. Exceptions that are not a StringError pass through and fail the test.
std::string thrownMessage(const std::function<void()>& fn) {
  try {
    fn();
  } catch(const StringError& e) {
    return e.what();
  }
  return "no exception";
}

TEST(NumpyBufferTest, HeaderBytesAndShapeForRowCounts) {
  NumpyBuffer<int8_t> buf({1000, 61}, NumpyDtype::INT8);
  EXPECT_EQ(buf.headerLen, 256u);
  EXPECT_EQ(buf.dataLen, 61000u);
  EXPECT_EQ(buf.data, buf.headerAndData + 256);

  EXPECT_EQ(buf.finishHeader(3), 3 * 61 + 256);
  const unsigned char* h = reinterpret_cast<const unsigned char*>(buf.headerAndData);
  // The last two bytes are the header length in little-endian order: 256 - 10 = 246.
  const unsigned char magic[10] = {0x93, 'N', 'U', 'M', 'P', 'Y', 1, 0, 246, 0};
  EXPECT_EQ(std::memcmp(h, magic, 10), 0);
  std::string dict = "{'descr':'|i1','fortran_order':False,'shape':(3,61)}";
  std::string text = headerText(buf);
  EXPECT_EQ(text.substr(0, dict.size()), dict);
  // The dict takes 52 characters here, so 193 spaces follow up to index 244 and the newline sits
  // at index 245, the last header byte.
  EXPECT_EQ(text.substr(dict.size(), 245 - dict.size()), std::string(245 - dict.size(), ' '));
  EXPECT_EQ(text.back(), '\n');

  // Rewriting for fewer rows leaves no digits of the longer text behind.
  EXPECT_EQ(buf.finishHeader(1000), 1000 * 61 + 256);
  EXPECT_EQ(buf.finishHeader(0), 256);
  EXPECT_EQ(headerText(buf).substr(0, 52), "{'descr':'|i1','fortran_order':False,'shape':(0,61)}");
  // With 1000 rows the dict was 55 characters long, so an uncleared remainder would show at this
  // index.
  EXPECT_EQ(headerText(buf)[52], ' ');

  std::ostringstream out;
  buf.printHeader(out);
  std::string printed = out.str();
  // The leading bytes are printed as signed numbers: 0x93 is 147 - 256 = -109, and 246 becomes
  // -10.
  EXPECT_EQ(printed.substr(0, 30), "-109 78 85 77 80 89 1 0 -10 0 ");
  EXPECT_EQ(printed.substr(30, 52), "{'descr':'|i1','fortran_order':False,'shape':(0,61)}");
  // Ten numbers take 30 characters, then 118 header characters follow as text, which covers the
  // first 128 bytes, and a newline ends the output.
  EXPECT_EQ(printed.size(), 30u + 118 + 1);
  EXPECT_EQ(printed.back(), '\n');
}

TEST(NumpyBufferTest, ElementSizesAndCounts) {
  NumpyBuffer<float> f({10, 2, 7}, NumpyDtype::FLOAT32);
  // headerLen counts elements, not bytes: 256 bytes are 64 floats, 32 doubles or 128 values of
  // int16_t.
  EXPECT_EQ(f.headerLen, 64u);
  // The first dimension is the row capacity and the others make up a row: 3 rows of 2 * 7 are 42
  // elements.
  EXPECT_EQ(f.elementCountForRows(3), 42);
  EXPECT_EQ(f.finishHeader(3), 3 * 14 * 4 + 256);
  NumpyBuffer<double> d({5}, NumpyDtype::FLOAT64);
  EXPECT_EQ(d.headerLen, 32u);
  EXPECT_EQ(d.finishHeader(5), 5 * 8 + 256);
  NumpyBuffer<int16_t> s({4, 3}, NumpyDtype::INT16);
  EXPECT_EQ(s.headerLen, 128u);
  EXPECT_EQ(s.finishHeader(2), 2 * 3 * 2 + 256);
}

TEST(NumpyBufferTest, OneDimensionalShapeHasTrailingComma) {
  NumpyBuffer<uint8_t> buf({7}, NumpyDtype::UINT8);
  buf.finishHeader(5);
  // Without the comma Python would read (5) as a plain integer, not as a tuple of one dimension.
  EXPECT_EQ(headerText(buf).substr(0, 50), "{'descr':'|u1','fortran_order':False,'shape':(5,)}");
}

TEST(NumpyBufferTest, RefusedShapesAndHeaders) {
  // Empty shapes and dimensions below 1 get the same message as real overflows. 2^32 * 2^32 wraps
  // to 0, while (2^62 + 1) * 4 wraps to 4, which looks like a valid count, so testing the
  // product's sign afterwards would not be enough.
  const std::vector<std::vector<int64_t>> overflowing = {
      {},
      {5, 0, 3},
      {0},
      {-1, 4},
      {4, -3},
      // Products that wrap without ever shrinking below an earlier one.
      {1LL << 32, 1LL << 32},
      {(1LL << 62) + 1, 4},
      {1LL << 61},  // fits in 64 bits as elements, not as bytes of 8-byte elements plus the header
  };
  // The element type has to be 8 bytes wide for the last shape: 2^61 elements times 8 is 2^64
  // bytes.
  for(const std::vector<int64_t>& shape : overflowing) {
    EXPECT_EQ(thrownMessage([&]() { NumpyBuffer<double> b(shape, NumpyDtype::FLOAT64); }),
              "NumpyBuffer shape overflows");
  }

  // The dict prefix is 43 characters around the type text; 216 is the longest allowed.
  std::string longType(174, 'x');
  // 43 + 174 = 217, one more than allowed. The check happens in the constructor, before any row
  // count is known.
  EXPECT_EQ(thrownMessage([&]() { NumpyBuffer<int8_t> b({1}, longType.c_str()); }),
            "Numpy header dict is too long, datatype string is too long: " + longType);
  std::string edgeType(173, 'y');
  NumpyBuffer<int8_t> edge({2, 3}, edgeType.c_str());
  // Ten leading bytes plus the full 216-character prefix put the first shape digit at byte 226.
  EXPECT_EQ(edge.shapeTextStart, 226);
  EXPECT_EQ(edge.finishHeader(2), 2 * 3 + 256);
  // headerText begins at byte 10, so index 216 is byte 226. Five shape characters and 24 spaces
  // end just before the closing newline.
  EXPECT_EQ(headerText(edge).substr(216, 29), "2,3)}" + std::string(24, ' '));
  // With the shape starting at byte 226, fourteen dimensions of 1 put the closing brace on byte 254, the
  // last one allowed; fifteen push it past.
  NumpyBuffer<int8_t> fits(std::vector<int64_t>(14, 1), edgeType.c_str());
  EXPECT_EQ(fits.finishHeader(1), 1 + 256);
  // Fourteen ones and thirteen commas fill bytes 226 to 252, the two closing characters 253 and
  // 254, and the newline byte 255. Another dimension needs two more bytes.
  EXPECT_EQ(headerText(fits).substr(242), "1)}\n");
  // Construction still succeeds, since the shape text is only written, and its length only
  // checked, in finishHeader.
  NumpyBuffer<int8_t> deep(std::vector<int64_t>(15, 1), edgeType.c_str());
  EXPECT_EQ(thrownMessage([&]() { deep.finishHeader(1); }),
            "Numpy header is too long, datatype and shape are too long");
}

TEST(NumpyBufferTest, FinishHeaderRefusesRowCountsOutsideTheBuffer) {
  NumpyBuffer<int8_t> buf({4, 2}, NumpyDtype::INT8);
  // 5 and -1 are the nearest values outside the range 0 to 4. Only the exception is required here,
  // not its wording.
  EXPECT_NE(thrownMessage([&]() { buf.finishHeader(5); }), "no exception");
  EXPECT_NE(thrownMessage([&]() { buf.finishHeader(-1); }), "no exception");
  // The full capacity is still accepted, and the two refused calls have not spoiled the buffer.
  EXPECT_EQ(buf.finishHeader(4), 4 * 2 + 256);
}

}  // namespace

namespace {

// One archive with an array of every element type, read back by NumPy.
TEST(NpzArchiveTest, EveryElementTypeReadsBackInNumpy) {
  if(!NpzDump::available()) GTEST_SKIP() << "python3 with numpy not available";
  TempDir dir("torvel_npz");
  std::string path = dir.path() + "/all.npz";

  NumpyBuffer<int8_t> i8({4, 3}, NumpyDtype::INT8);
  NumpyBuffer<uint8_t> u8({4, 3}, NumpyDtype::UINT8);
  NumpyBuffer<int16_t> i16({4, 3}, NumpyDtype::INT16);
  NumpyBuffer<uint16_t> u16({4, 3}, NumpyDtype::UINT16);
  NumpyBuffer<int32_t> i32({4, 3}, NumpyDtype::INT32);
  NumpyBuffer<uint32_t> u32({4, 3}, NumpyDtype::UINT32);
  NumpyBuffer<float> f32({4, 3}, NumpyDtype::FLOAT32);
  NumpyBuffer<double> f64({4, 3}, NumpyDtype::FLOAT64);
  NumpyBuffer<int64_t> i64({4, 3}, NumpyDtype::INT64);
  NumpyBuffer<uint64_t> u64({4, 3}, NumpyDtype::UINT64);
  NumpyBuffer<bool> b({4, 3}, NumpyDtype::BOOL);
  NumpyBuffer<int16_t> oneDim({6}, NumpyDtype::INT16);
  NumpyBuffer<float> threeDim({3, 2, 2}, NumpyDtype::FLOAT32);
  // Most of the integer columns start at or next to a limit of their type, so a wrong width or
  // sign shows up when read back. The steps are small enough to stay in range: int8_t ends at -128
  // + 11 * 23 = 125.
  for(int k = 0; k < 12; k++) {
    i8.data[k] = static_cast<int8_t>(-128 + k * 23);
    u8.data[k] = static_cast<uint8_t>(255 - k * 20);
    i16.data[k] = static_cast<int16_t>(-32768 + k * 5000);
    u16.data[k] = static_cast<uint16_t>(65535 - k * 5000);
    i32.data[k] = -2147483647 + k * 100000000;
    u32.data[k] = 4294967295u - static_cast<uint32_t>(k) * 300000000u;
    f32.data[k] = 0.25f * k - 1.5f;
    f64.data[k] = 1e300 * (k % 2 == 0 ? 1 : -1) / (k + 1);
    // Values are read back as doubles, which hold every integer up to 2^53 exactly; larger ones
    // could compare equal despite a difference.
    i64.data[k] = -(1LL << 53) + k;
    u64.data[k] = (1ULL << 52) + static_cast<uint64_t>(k);
    b.data[k] = (k % 3) == 1;
  }
  for(int k = 0; k < 6; k++)
    oneDim.data[k] = static_cast<int16_t>(k * k);
  for(int k = 0; k < 12; k++)
    threeDim.data[k] = static_cast<float>(k);

  {
    ZipFile zip(path);
    // Only the first rows of the buffers are written: the rest of the capacity stays out of the file.
    zip.writeBuffer("i8", i8.headerAndData, i8.finishHeader(3));
    // finishHeader is evaluated as an argument, so the header is complete before writeBuffer is
    // entered. Three rows of three bytes give 256 + 9 = 265.
    zip.writeBuffer("u8", u8.headerAndData, u8.finishHeader(3));
    zip.writeBuffer("i16", i16.headerAndData, i16.finishHeader(3));
    zip.writeBuffer("u16", u16.headerAndData, u16.finishHeader(3));
    zip.writeBuffer("i32", i32.headerAndData, i32.finishHeader(3));
    zip.writeBuffer("u32", u32.headerAndData, u32.finishHeader(3));
    zip.writeBuffer("f32", f32.headerAndData, f32.finishHeader(3));
    zip.writeBuffer("f64", f64.headerAndData, f64.finishHeader(3));
    zip.writeBuffer("i64", i64.headerAndData, i64.finishHeader(3));
    zip.writeBuffer("u64", u64.headerAndData, u64.finishHeader(3));
    // This one is written at full capacity, hence the shape {4, 3} and twelve values expected
    // below.
    zip.writeBuffer("b", b.headerAndData, b.finishHeader(4));
    zip.writeBuffer("oneDim", oneDim.headerAndData, oneDim.finishHeader(5));
    zip.writeBuffer("threeDim", threeDim.headerAndData, threeDim.finishHeader(2));
    zip.close();
  }

  NpzDump::Archive a = NpzDump::read(path);
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.names, (std::vector<std::string>{"i8", "u8", "i16", "u16", "i32", "u32", "f32", "f64", "i64",
                                               "u64", "b", "oneDim", "threeDim"}));
  struct Expected {
    const char* name;
    const char* dtype;
    std::vector<int64_t> shape;
  };
  // The expected types carry their byte order: '<' is little-endian, and '|' marks one-byte
  // elements, for which order has no meaning.
  const std::vector<Expected> table = {
      {"i8", "|i1", {3, 3}},          {"u8", "|u1", {3, 3}},  {"i16", "<i2", {3, 3}}, {"u16", "<u2", {3, 3}},
      {"i32", "<i4", {3, 3}},         {"u32", "<u4", {3, 3}}, {"f32", "<f4", {3, 3}}, {"f64", "<f8", {3, 3}},
      {"i64", "<i8", {3, 3}},         {"u64", "<u8", {3, 3}}, {"b", "|b1", {4, 3}},   {"oneDim", "<i2", {5}},
      {"threeDim", "<f4", {2, 2, 2}},
  };
  for(const Expected& e : table) {
    SCOPED_TRACE(e.name);
    const NpzDump::Array& arr = a.arrays.at(e.name);
    EXPECT_EQ(arr.dtype, e.dtype);
    EXPECT_EQ(arr.shape, e.shape);
  }
  auto values = [&](const char* name) { return a.arrays.at(name).values; };
  // Three rows of three values were written, so index 8 is the last one in the file.
  for(int k = 0; k < 9; k++) {
    SCOPED_TRACE(k);
    EXPECT_EQ(values("i8")[k], i8.data[k]);
    EXPECT_EQ(values("u8")[k], u8.data[k]);
    EXPECT_EQ(values("i16")[k], i16.data[k]);
    EXPECT_EQ(values("u16")[k], u16.data[k]);
    EXPECT_EQ(values("i32")[k], i32.data[k]);
    EXPECT_EQ(values("u32")[k], u32.data[k]);
    EXPECT_EQ(values("f32")[k], f32.data[k]);
    EXPECT_EQ(values("f64")[k], f64.data[k]);
    EXPECT_EQ(values("i64")[k], static_cast<double>(i64.data[k]));
    EXPECT_EQ(values("u64")[k], static_cast<double>(u64.data[k]));
  }
  EXPECT_EQ(values("b"), (std::vector<double>{0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0}));
  EXPECT_EQ(values("oneDim"), (std::vector<double>{0, 1, 4, 9, 16}));
  EXPECT_EQ(values("threeDim"), (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(ZipFileTest, FailuresRaiseAndLeaveNoArchive) {
  TempDir dir("torvel_zip");
  std::string blocker = dir.path() + "/plainfile";
  std::ofstream(blocker) << "not a directory";

  NumpyBuffer<int8_t> buf({2, 2}, NumpyDtype::INT8);
  std::memset(buf.data, 7, 4);
  // The first path lacks its parent directory, the second has a plain file in the place of one.
  for(const std::string& path : {dir.path() + "/missing/x.npz", blocker + "/x.npz"}) {
    SCOPED_TRACE(path);
    std::string message;
    try {
      // All three calls are inside the try because the test leaves open which of them reports the
      // failure.
      ZipFile zip(path);
      zip.writeBuffer("a", buf.headerAndData, buf.finishHeader(2));
      zip.close();
    } catch(const StringError& e) {
      message = e.what();
    }
    EXPECT_NE(message.find(path), std::string::npos) << message;
    EXPECT_EQ(message.rfind("Could not", 0), 0u) << message;
  }
  // Only the blocker remains, so neither attempt left a partial or temporary file behind.
  EXPECT_EQ(dir.list(), std::vector<std::string>{"plainfile"});

  // An archive destroyed before close writes nothing, not even over an existing file.
  std::string existing = dir.path() + "/existing.npz";
  std::ofstream(existing) << "old";
  {
    ZipFile zip(existing);
    zip.writeBuffer("a", buf.headerAndData, buf.finishHeader(2));
  }
  std::ifstream in(existing);
  std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(contents, "old");
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"existing.npz", "plainfile"}));

  // A closed archive refuses more entries instead of handing libzip a freed handle.
  std::string closedPath = dir.path() + "/closed.npz";
  ZipFile zip(closedPath);
  zip.writeBuffer("a", buf.headerAndData, buf.finishHeader(2));
  zip.close();
  EXPECT_THROW(zip.writeBuffer("b", buf.headerAndData, buf.finishHeader(2)), StringError);
  // Closing a second time must be harmless: an exception here would fail the test.
  zip.close();
}

}  // namespace
