#ifndef NEURALNET_CUDABACKEND_MODELTOKENS_H_
#define NEURALNET_CUDABACKEND_MODELTOKENS_H_

#include <istream>
#include <string>

// Reads the whitespace-separated tokens of a model file from a stream. A token that is not of the asked
// kind, or the end of the input, puts the stream into the failed state; once failed, every later read
// fails too and yields the empty or zero value. Records test the state only where they report it.
//
// Numbers must fill their whole token. A float token may be "nan" or "inf"; a value beyond the float
// range reads as an infinity, so that the weight check reports it rather than a parse failure.
class ModelTokenReader {
 public:
  // Tokens longer than this are refused rather than buffered without bound.
  static constexpr size_t MAX_TOKEN_LEN = 1 << 16;

  explicit ModelTokenReader(std::istream& in);

  ModelTokenReader(const ModelTokenReader&) = delete;
  ModelTokenReader& operator=(const ModelTokenReader&) = delete;

  bool readName(std::string& out);
  // An optional sign and decimal digits within the signed 32-bit range.
  bool readInt(int& out);
  bool readFloat(float& out);
  // The integer 0 or 1.
  bool readFlag(bool& out);

  bool fail() const { return in.fail(); }

 private:
  // The next token into token; false (and the stream failed) at the end of the input.
  bool nextToken();
  bool setFailed();

  std::istream& in;
  std::string token;
};

#endif  // NEURALNET_CUDABACKEND_MODELTOKENS_H_
