/*
 * Builds a NumPy array in memory with its file header in front. The constructor checks the shape,
 * allocates header and elements as one block and writes the part of the header that does not
 * depend on the row count. Once rows have been filled in through data, finishHeader adds the shape
 * and padding and returns how many bytes to store. The header is not complete before that call.
 */
#include "play/numpybuffer.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "core/errors.h"
#include "core/global.h"

namespace NumpyDtype {
const char* const INT8 = "|i1";
const char* const UINT8 = "|u1";
const char* const INT16 = "<i2";
const char* const UINT16 = "<u2";
const char* const INT32 = "<i4";
const char* const UINT32 = "<u4";
const char* const FLOAT32 = "<f4";
const char* const FLOAT64 = "<f8";
const char* const INT64 = "<i8";
const char* const UINT64 = "<u8";
const char* const BOOL = "|b1";
}  // namespace NumpyDtype

namespace {
// Bytes 8-9 of the header: the length of everything after them.
constexpr int HEADER_DICT_LEN = 246;
// Six magic bytes, two version bytes and two length bytes come first; 10 + 246 gives the 256 bytes
// of the whole header.
constexpr int DICT_START = 10;
// The longest prefix ends at byte 226, which leaves 30 bytes for the shape, the closing brackets
// and the line end.
constexpr int MAX_DICT_PREFIX_LEN = 216;
}  // namespace

template <typename T>
NumpyBuffer<T>::NumpyBuffer(const std::vector<int64_t>& shp, const char* dt)
    : headerAndData(nullptr),
      data(nullptr),
      headerLen(0),
      dataLen(0),
      shape(shp),
      dtype(dt),
      shapeTextStart(0) {
  // Without this, data could not start exactly 256 bytes into an array of T. For float the header
  // takes 64 elements.
  static_assert(TOTAL_HEADER_BYTES % sizeof(T) == 0, "header must be a whole number of elements");
  headerLen = TOTAL_HEADER_BYTES / sizeof(T);

  // The whole allocation, header included, must be countable in int64 bytes, since finishHeader reports
  // byte counts as int64. A dimension below 1 counts as an overflow: such an array would hold no rows.
  const uint64_t maxElements =
      static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) / sizeof(T) - headerLen;
  if(shape.empty()) throw StringError("NumpyBuffer shape overflows");
  uint64_t product = 1;
  for(int64_t dim : shape) {
    // Dividing the limit instead of multiplying keeps the test itself from overflowing. The
    // product starts at 1 and takes only dimensions of at least 1, so the division is never by
    // zero.
    if(dim <= 0 || static_cast<uint64_t>(dim) > maxElements / product)
      throw StringError("NumpyBuffer shape overflows");
    product *= static_cast<uint64_t>(dim);
  }
  dataLen = product;

  std::string dictPrefix = "{'descr':'" + dtype + "','fortran_order':False,'shape':(";
  if(dictPrefix.size() > MAX_DICT_PREFIX_LEN)
    throw StringError("Numpy header dict is too long, datatype string is too long: " + dtype);

  // Allocated after the last check that throws: the destructor does not run for a constructor that
  // throws, so an earlier allocation would leak.
  headerAndData = new T[dataLen + headerLen];
  data = headerAndData + headerLen;

  unsigned char* header = reinterpret_cast<unsigned char*>(headerAndData);
  header[0] = 0x93;
  std::memcpy(header + 1, "NUMPY", 5);
  header[6] = 1;
  header[7] = 0;
  // The length is stored low byte first: 246, then 0.
  header[8] = static_cast<unsigned char>(HEADER_DICT_LEN & 0xFF);
  header[9] = static_cast<unsigned char>(HEADER_DICT_LEN >> 8);
  std::memcpy(header + DICT_START, dictPrefix.data(), dictPrefix.size());
  shapeTextStart = DICT_START + static_cast<int32_t>(dictPrefix.size());
}

template <typename T>
NumpyBuffer<T>::~NumpyBuffer() {
  delete[] headerAndData;
}

template <typename T>
int64_t NumpyBuffer<T>::elementCountForRows(int64_t numRows) const {
  int64_t count = numRows;
  for(size_t i = 1; i < shape.size(); i++)
    count *= shape[i];
  return count;
}

template <typename T>
int64_t NumpyBuffer<T>::finishHeader(int64_t numRows) {
  // More rows than allocated would hand the archive bytes past the end of the buffer.
  if(numRows < 0 || numRows > shape[0])
    throw StringError("NumpyBuffer::finishHeader - row count " + Global::int64ToString(numRows) +
                      " outside 0 to " + Global::int64ToString(shape[0]));

  char* header = reinterpret_cast<char*>(headerAndData);
  int pos = shapeTextStart;
  // Throws as soon as the text reaches the last header byte, which is reserved for the line end,
  // so the elements behind the header are never overwritten.
  auto put = [&](char c) {
    header[pos++] = c;
    if(pos >= TOTAL_HEADER_BYTES)
      throw StringError("Numpy header is too long, datatype and shape are too long");
  };

  int64_t product = 1;
  // With shape {1000, 2, 361} and 40 rows this writes "40,2,361". For float the result is 40 * 722
  // * 4 + 256 = 115776 bytes.
  for(size_t i = 0; i < shape.size(); i++) {
    int64_t value = i == 0 ? numRows : shape[i];
    if(i > 0) put(',');
    std::string digits = Global::int64ToString(value);
    for(char c : digits)
      put(c);
    product *= value;
  }
  // A one-element tuple needs its trailing comma, or Python reads the parenthesised number as an integer.
  if(shape.size() == 1) put(',');
  put(')');
  put('}');

  // The padding also wipes what a previous call left behind when its row count had more digits.
  while(pos < TOTAL_HEADER_BYTES - 1)
    header[pos++] = ' ';
  header[TOTAL_HEADER_BYTES - 1] = '\n';

  return product * static_cast<int64_t>(sizeof(T)) + TOTAL_HEADER_BYTES;
}

template <typename T>
void NumpyBuffer<T>::printHeader(std::ostream& out) const {
  // Read as signed, the first byte 0x93 prints as -109.
  const signed char* header = reinterpret_cast<const signed char*>(headerAndData);
  for(int i = 0; i < DICT_START; i++)
    out << static_cast<int>(header[i]) << " ";
  for(int i = DICT_START; i < 128; i++)
    out << static_cast<char>(header[i]);
  out << "\n";
}

// The template bodies live in this source file, so each element type in use needs its
// instantiation here, matching the extern declarations in the header.
template struct NumpyBuffer<int8_t>;
template struct NumpyBuffer<uint8_t>;
template struct NumpyBuffer<int16_t>;
template struct NumpyBuffer<uint16_t>;
template struct NumpyBuffer<int32_t>;
template struct NumpyBuffer<uint32_t>;
template struct NumpyBuffer<float>;
template struct NumpyBuffer<double>;
template struct NumpyBuffer<int64_t>;
template struct NumpyBuffer<uint64_t>;
template struct NumpyBuffer<bool>;
