/*
 * Feeds damaged model files to the parser and checks that it fails in a controlled way. Each test
 * starts from a small valid model written as text, then cuts it, changes bytes or tokens in it, or
 * replaces it with junk, in some cases after gzip compression. Most checks go through a helper
 * that sorts the result into parsed, StringError or another exception; the tests for huge counts
 * compare the exact message instead. Random positions come from generators with fixed seeds.
 */
#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/rand.h"
#include "tests/neuralnet/modeldesctestutil.h"
#include "tests/support/modelwriter.h"

using namespace ModelDescTestUtil;
using std::string;

namespace {

// Parses the bytes; a StringError (or IOError) is the only acceptable failure.
enum class Outcome { PARSED, STRING_ERROR, OTHER_ERROR };
// Handlers are tried in order, so the StringError one has to stand before the general one. The
// message is written only on failure; after a successful parse the caller's string keeps its old
// content.
Outcome tryParse(const string& bytes, string* message = nullptr) {
  try {
    parseText(bytes);
    return Outcome::PARSED;
  } catch(const StringError& e) {
    if(message != nullptr) *message = e.what();
    return Outcome::STRING_ERROR;
  } catch(const std::exception& e) {
    if(message != nullptr) *message = e.what();
    return Outcome::OTHER_ERROR;
  }
}

// Returns offset 0 and the offset after each newline, so "ab\nc\n" gives 0, 3 and 5. When the text
// ends in a newline, the last entry is the text's length and not the start of a line.
std::vector<size_t> lineStarts(const string& text) {
  std::vector<size_t> starts = {0};
  for(size_t i = 0; i < text.size(); i++)
    if(text[i] == '\n') starts.push_back(i + 1);
  return starts;
}

TEST(ModelDescCorrupt, CutAtEveryLineFailsWithStringError) {
  for(int version : {2, 6}) {
    const string text = ModelWriter::modelText(smallModel(version, "odg"));
    std::vector<size_t> starts = lineStarts(text);
    // The loop below relies on this: the last entry is the uncut text, which would parse, and so k
    // stops one short of it.
    ASSERT_EQ(starts.back(), text.size());
    for(size_t k = 0; k + 1 < starts.size(); k++) {
      string message;
      ASSERT_EQ(tryParse(text.substr(0, starts[k]), &message), Outcome::STRING_ERROR)
          << "version " << version << " cut before line " << k << ": " << message;
      // The cut inside the line's first token as well, except on the last line, whose one number may
      // still read as a number when cut.
      if(starts[k + 1] - starts[k] > 2 && k + 2 < starts.size()) {
        ASSERT_EQ(tryParse(text.substr(0, starts[k] + 1)), Outcome::STRING_ERROR) << "line " << k;
      }
    }
    // The uncut text must parse, or the failures above would prove nothing about the cuts.
    EXPECT_EQ(tryParse(text), Outcome::PARSED);
  }
}

TEST(ModelDescCorrupt, CompressedFilesCutAnywhereFailWithStringError) {
  const string text = ModelWriter::modelText(smallModel(5, "gdo"));
  const string gz = ModelWriter::gzipCompress(text);
  Rand rand("gzip cuts");
  // These cuts fall in and around the gzip header, which is 10 bytes long and starts with two
  // magic bytes.
  std::vector<size_t> cuts = {0, 1, 2, 9, 10, 11};
  // The random cuts stay below size - 8, so each one loses the 8-byte gzip trailer and at least
  // one byte before it.
  for(int k = 0; k < 100; k++)
    cuts.push_back(rand.nextUInt(static_cast<uint32_t>(gz.size() - 8)));
  for(size_t cut : cuts) {
    string message;
    EXPECT_EQ(tryParse(gz.substr(0, cut), &message), Outcome::STRING_ERROR)
        << "cut at " << cut << ": " << message;
  }
}

TEST(ModelDescCorrupt, RandomByteChangesNeverCrash) {
  const string text = ModelWriter::modelText(smallModel(6, "odg"));
  const string gz = ModelWriter::gzipCompress(text);
  Rand rand("byte flips");
  const char interesting[] = {' ', '\n', '0', '9', '-', '.', 'e', 'x', '\0', '\x1f', '\x8b'};
  int failures = 0;
  for(int iter = 0; iter < 400; iter++) {
    // Odd iterations damage the compressed bytes, even ones the plain text.
    const bool compressed = iter % 2 == 1;
    string bytes = compressed ? gz : text;
    int numChanges = 1 + static_cast<int>(rand.nextUInt(3));
    for(int c = 0; c < numChanges; c++) {
      size_t pos = rand.nextUInt(static_cast<uint32_t>(bytes.size()));
      // A change may write the byte that was already there, so an iteration can leave the file
      // intact. That is why PARSED is accepted as well.
      bytes[pos] = rand.nextUInt(2) == 0 ? interesting[rand.nextUInt(sizeof(interesting))]
                                         : static_cast<char>(rand.nextUInt(256));
    }
    string message;
    Outcome outcome = tryParse(bytes, &message);
    ASSERT_NE(outcome, Outcome::OTHER_ERROR) << "iteration " << iter << ": " << message;
    // Counting failures guards against a loop that passes because its changes have no effect.
    if(outcome == Outcome::STRING_ERROR) failures++;
  }
  // Most changes break something; a few only change a weight.
  EXPECT_GT(failures, 100);
}

TEST(ModelDescCorrupt, HostileCountsFailCleanly) {
  const string text = ModelWriter::modelText(smallModel(6, "o"));
  struct Case {
    string anchor;
    // Counts tokens after the anchor from 0, so index 2 after conv1 is the third number of that
    // layer.
    int index;
    string value;
    string expected;
  };
  // 2147483647 is the largest 32-bit int and must hit a range check, whereas 65536 is still
  // allowed and fails only because the weights for it are absent. 99999999999 does not fit an int,
  // so it already fails as a number.
  const std::vector<Case> cases = {
      // A block count that the file does not back: the trunk reads the blocks that are there.
      {"trunk", 0, "2147483647", "trunk: found unknown block kind: trunk/norm"},
      {"conv1", 2, "2147483647", "conv1: number of in and out channels must be at most 65536"},
      {"conv1", 2, "65536", "conv1: convlayer failed to expected number of float weights"},
      {"conv1", 0, "99999999999", "conv1: convlayer failed to parse sizes and channels and dilations"},
      {"rconv1/norm1", 0, "2147483647", "rconv1/norm1: numChannels (2147483647) > 65536"},
      {"ginputmatmul", 0, "65536",
       "ginputmatmul: matmullayer failed to parse expected number of matmul weights"},
      {"v2/b", 0, "65536", "v2/b: matbiaslayer failed to parse expected number of matbias weights"},
  };
  for(const Case& c : cases) {
    SCOPED_TRACE(c.anchor + " " + c.value);
    string edited = replaceTokenAfter(text, c.anchor, c.index, c.value);
    // Makes sure the edit took effect before its error message is judged.
    ASSERT_NE(edited, text);
    EXPECT_EQ(parseError(edited), c.expected);
  }
  // An endless token is refused once it exceeds the token limit.
  EXPECT_EQ(parseError("name " + string(ModelTokenReader::MAX_TOKEN_LEN + 10, '7')),
            "name: model failed to parse name or version");
  // Binary junk.
  Rand rand("junk");
  string junk;
  for(int i = 0; i < 5000; i++)
    junk.push_back(static_cast<char>(rand.nextUInt(256)));
  EXPECT_EQ(tryParse(junk), Outcome::STRING_ERROR);
  // The two leading bytes are the gzip magic, so the junk now looks like a compressed file.
  EXPECT_EQ(tryParse("\x1f\x8b" + junk), Outcome::STRING_ERROR);
}

}  // namespace
