#ifndef PLAY_NUMPYBUFFER_H_
#define PLAY_NUMPYBUFFER_H_

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// One NumPy array held in memory directly behind its 256-byte .npy header, so that header and rows form
// one contiguous block that an archive can take without a copy. The first dimension is the row capacity;
// the header's shape is completed by finishHeader with the number of rows actually filled.
//
// Elements are in C order and little-endian (the machine's order). The element area is not initialised.
template <typename T>
struct NumpyBuffer {
  T* headerAndData;    // owned
  T* data;             // headerAndData + headerLen
  uint64_t headerLen;  // in elements
  uint64_t dataLen;    // elements of the full shape
  std::vector<int64_t> shape;
  std::string dtype;
  int32_t shapeTextStart;  // byte index in the header where the shape's digits begin

  static constexpr int TOTAL_HEADER_BYTES = 256;

  // Raises StringError for a dimension below 1, a shape whose size does not fit in memory, or a type text
  // too long for the header.
  NumpyBuffer(const std::vector<int64_t>& shape, const char* dtype);
  ~NumpyBuffer();

  NumpyBuffer(const NumpyBuffer&) = delete;
  NumpyBuffer& operator=(const NumpyBuffer&) = delete;

  // Writes the shape with this many rows and completes the header; returns the bytes from headerAndData to
  // the end of those rows. May be called again for another row count.
  int64_t finishHeader(int64_t numRows);
  // The product of the dimensions with the first replaced by numRows.
  int64_t elementCountForRows(int64_t numRows) const;

  // Header bytes 0-9 as signed numbers, then bytes 10-127 as text, then a line end.
  void printHeader(std::ostream& out) const;
};

// The NumPy type text of each element type the buffers exist for.
namespace NumpyDtype {
extern const char* const INT8;
extern const char* const UINT8;
extern const char* const INT16;
extern const char* const UINT16;
extern const char* const INT32;
extern const char* const UINT32;
extern const char* const FLOAT32;
extern const char* const FLOAT64;
extern const char* const INT64;
extern const char* const UINT64;
extern const char* const BOOL;
}  // namespace NumpyDtype

extern template struct NumpyBuffer<int8_t>;
extern template struct NumpyBuffer<uint8_t>;
extern template struct NumpyBuffer<int16_t>;
extern template struct NumpyBuffer<uint16_t>;
extern template struct NumpyBuffer<int32_t>;
extern template struct NumpyBuffer<uint32_t>;
extern template struct NumpyBuffer<float>;
extern template struct NumpyBuffer<double>;
extern template struct NumpyBuffer<int64_t>;
extern template struct NumpyBuffer<uint64_t>;
extern template struct NumpyBuffer<bool>;

#endif  // PLAY_NUMPYBUFFER_H_
