#ifndef NEURALNET_CUDABACKEND_MODELDESC_H_
#define NEURALNET_CUDABACKEND_MODELDESC_H_

#include <istream>
#include <string>

#include "neuralnet/cudabackend/blockdesc.h"
#include "neuralnet/cudabackend/headdesc.h"
#include "neuralnet/cudabackend/layerdesc.h"
#include "neuralnet/cudabackend/trunkdesc.h"

// The whole description of a network as a model file gives it: a header, the trunk, the policy head and
// the value head. Parsing validates the syntax, the sizes, the weights and the agreement of the channel
// counts of consecutive layers; whether the input channel counts fit the version is left to the building
// of a network on the device.
struct ModelDesc {
  std::string name;
  // 1 to 6 once parsed.
  int version = -1;
  // Versions 1 and 2 only; 0 from version 3 on.
  int xSize = 0;
  int ySize = 0;
  int numInputChannels = 0;
  // 0 below version 3.
  int numInputGlobalChannels = 0;
  int numValueChannels = 0;
  int numScoreValueChannels = 0;
  int numOwnershipChannels = 0;
  TrunkDesc trunk;
  PolicyHeadDesc policyHead;
  ValueHeadDesc valueHead;

  ModelDesc() = default;
  // Parses one model from the stream's current position; tokens after the value head are not read.
  // Throws StringError naming the failing record.
  explicit ModelDesc(std::istream& in);
  ModelDesc(ModelDesc&&) = default;
  ModelDesc& operator=(ModelDesc&&) = default;
  ModelDesc(const ModelDesc&) = delete;
  ModelDesc& operator=(const ModelDesc&) = delete;

  // Parses a plain or gzip-compressed model file. Throws StringError; the caller adds the file's name.
  static ModelDesc loadFromFile(const std::string& fileName);

 private:
  void parse(ModelTokenReader& in);
};

#endif  // NEURALNET_CUDABACKEND_MODELDESC_H_
