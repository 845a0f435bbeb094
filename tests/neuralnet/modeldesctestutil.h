#ifndef TESTS_NEURALNET_MODELDESCTESTUTIL_H_
#define TESTS_NEURALNET_MODELDESCTESTUTIL_H_

#include <string>
#include <vector>

#include "core/errors.h"
#include "core/gzipinput.h"
#include "neuralnet/cudabackend/modeldesc.h"
#include "tests/support/modelwriter.h"

// Helpers shared by the model description tests.
namespace ModelDescTestUtil {

// A tiny model: trunk 4, regular 3, dilated 1, gpool 2, head channels 2 and 3, 3x3 initial convolution.
inline ModelWriter::RandomModelShape smallShape(int version, const std::string& blocks = "odg",
                                              ModelWriter::BNFlags bn = ModelWriter::BNFlags::RANDOM) {
  ModelWriter::RandomModelShape shape;
  shape.name = "small";
  shape.seed = "small model v" + std::to_string(version) + " " + blocks;
  shape.version = version;
  shape.blocks = blocks;
  shape.trunkChannels = 4;
  shape.regularChannels = 3;
  shape.dilatedChannels = 1;
  shape.gpoolChannels = 2;
  shape.p1Channels = 2;
  shape.g1Channels = 2;
  shape.v1Channels = 2;
  shape.v2Channels = 3;
  shape.initialConvSize = 3;
  shape.bnFlags = bn;
  return shape;
}

inline ModelDesc smallModel(int version, const std::string& blocks = "odg",
                            ModelWriter::BNFlags bn = ModelWriter::BNFlags::RANDOM) {
  return ModelWriter::randomModelDesc(smallShape(version, blocks, bn));
}

// Parses model text, plain or compressed, the way a model file is read.
inline ModelDesc parseText(const std::string& text) {
  GzipIstringstream in(text);
  return ModelDesc(in);
}

// The message of the StringError that parsing throws, or "<parsed>" when it succeeds.
inline std::string parseError(const std::string& text) {
  try {
    parseText(text);
  } catch(const StringError& e) {
    return e.what();
  }
  return "<parsed>";
}

// The text with the index-th token after the line that equals anchorLine replaced (index 0 is the first
// token after that line). Returns the text unchanged when there is no such token.
inline std::string replaceTokenAfter(const std::string& text, const std::string& anchorLine, int index,
                                     const std::string& replacement) {
  size_t pos = 0;
  while(true) {
    size_t lineEnd = text.find('\n', pos);
    if(lineEnd == std::string::npos) return text;
    if(text.compare(pos, lineEnd - pos, anchorLine) == 0) {
      pos = lineEnd + 1;
      break;
    }
    pos = lineEnd + 1;
  }
  auto isSpace = [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; };
  for(int k = 0;; k++) {
    while(pos < text.size() && isSpace(text[pos]))
      pos++;
    if(pos >= text.size()) return text;
    size_t end = pos;
    while(end < text.size() && !isSpace(text[end]))
      end++;
    if(k == index) return text.substr(0, pos) + replacement + text.substr(end);
    pos = end;
  }
}

// The text up to the start of the line that equals anchorLine (the occurrence-th one, from 0).
inline std::string cutBeforeLine(const std::string& text, const std::string& anchorLine, int occurrence = 0) {
  size_t pos = 0;
  while(pos < text.size()) {
    size_t lineEnd = text.find('\n', pos);
    if(lineEnd == std::string::npos) lineEnd = text.size();
    if(text.compare(pos, lineEnd - pos, anchorLine) == 0 && occurrence-- == 0) return text.substr(0, pos);
    pos = lineEnd + 1;
  }
  return text;
}

}  // namespace ModelDescTestUtil

#endif  // TESTS_NEURALNET_MODELDESCTESTUTIL_H_
