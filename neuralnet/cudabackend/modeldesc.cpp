/*
 * Reads a whole network description: the header, then the trunk, policy head and value head in
 * file order. The version is read early because it decides which header fields exist and how the
 * later parts are parsed. Checks between parts come last, once all the counts are known.
 */
#include "neuralnet/cudabackend/modeldesc.h"

#include <fstream>

#include "core/errors.h"
#include "core/global.h"
#include "core/gzipinput.h"

namespace {
[[noreturn]] void failModel(const std::string& name, const std::string& message) {
  throw StringError(name + message);
}
}  // namespace

ModelDesc::ModelDesc(std::istream& in) {
  ModelTokenReader tokens(in);
  parse(tokens);
}

void ModelDesc::parse(ModelTokenReader& in) {
  in.readName(name);
  in.readInt(version);
  if(in.fail()) failModel(name, ": model failed to parse name or version");
  // Version 0 passes this range test on purpose of the next line, which rejects it with its own
  // message.
  if(version < 0 || version > 6)
    failModel(name, ": model found unsupported version " + Global::intToString(version));
  if(version < 1) throw StringError("Version 0 neural nets no longer supported in cuda backend");

  if(version <= 2) {
    in.readInt(xSize);
    in.readInt(ySize);
    if(in.fail()) failModel(name, ": model failed to parse xSize or ySize");
    if(xSize <= 0 || ySize <= 0) failModel(name, ": model xSize and ySize must be positive");
  } else {
    xSize = 0;
    ySize = 0;
  }

  in.readInt(numInputChannels);
  if(in.fail()) failModel(name, ": model failed to parse numInputChannels");
  if(numInputChannels <= 0) failModel(name, ": model numInputChannels must be positive");

  if(version >= 3) {
    in.readInt(numInputGlobalChannels);
    if(in.fail()) failModel(name, ": model failed to parse numInputGlobalChannels");
    if(numInputGlobalChannels <= 0) failModel(name, ": model numInputGlobalChannels must be positive");
  } else {
    numInputGlobalChannels = 0;
  }

  trunk = TrunkDesc(in, version);
  policyHead = PolicyHeadDesc(in, version);
  valueHead = ValueHeadDesc(in, version);

  // Copied from the last layers of the value head. The value, score and ownership counts are 1, 0,
  // 0 for version 2, then 3, 1, 1 for version 3 and 3, 2, 1 from version 4 on.
  numValueChannels = valueHead.v3Mul.outChannels;
  numScoreValueChannels = valueHead.sv3Mul.outChannels;
  numOwnershipChannels = valueHead.vOwnershipConv.outChannels;

  if(in.fail()) failModel(name, ": model desc istream fail after parsing model");

  requireSameChannels(name, "numInputChannels", numInputChannels, "trunk.initialConv.inChannels",
                      trunk.initialConv.inChannels);
  if(version >= 3)
    requireSameChannels(name, "numInputGlobalChannels", numInputGlobalChannels,
                        "trunk.initialMatMul.inChannels", trunk.initialMatMul.inChannels);
  // All three head convolutions read the trunk output directly, so each must accept its full
  // width.
  requireSameChannels(name, "trunk.trunkNumChannels", trunk.trunkNumChannels, "policyHead.p1Conv.inChannels",
                      policyHead.p1Conv.inChannels);
  requireSameChannels(name, "trunk.trunkNumChannels", trunk.trunkNumChannels, "policyHead.g1Conv.inChannels",
                      policyHead.g1Conv.inChannels);
  requireSameChannels(name, "trunk.trunkNumChannels", trunk.trunkNumChannels, "valueHead.v1Conv.inChannels",
                      valueHead.v1Conv.inChannels);
}

ModelDesc ModelDesc::loadFromFile(const std::string& fileName) {
  {
    // The inner scope closes this probe before the gzip reader opens the same file.
    std::ifstream probe(fileName, std::ios::in | std::ios::binary);
    if(!probe.good()) throw StringError("File does not exist or could not be opened");
  }
  GzipIfstream in(fileName);
  if(in.fail()) throw StringError("File does not exist or could not be opened");
  return ModelDesc(in);
}
