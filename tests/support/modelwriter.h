#ifndef TESTS_SUPPORT_MODELWRITER_H_
#define TESTS_SUPPORT_MODELWRITER_H_

#include <ostream>
#include <string>

#include "core/rand.h"
#include "neuralnet/cudabackend/modeldesc.h"

// Writes model files: random networks of any version, block mix and size, for the tests and the bundled
// default model. The weights are seeded, so the same shape gives the same bytes, and scaled so that a
// forward pass gives finite values of ordinary size: He-scaled convolutions and products, residual
// branches damped by the number of blocks, batch norms with positive variance near 1.
namespace ModelWriter {

// Which optional statistics the batch norms store.
enum class BNFlags { RANDOM, SCALE_AND_BIAS, BIAS_ONLY, SCALE_ONLY, NONE };

struct RandomModelShape {
  std::string name = "random";
  std::string seed = "torvel";
  int version = 6;
  // One letter per block in trunk order: 'o' ordinary, 'd' dilated, 'g' global pooling.
  std::string blocks = "oog";
  // Stated in the file by versions 1 and 2 only.
  int xSize = 37;
  int ySize = 37;
  // -1: the count that the version's input encoding has.
  int numInputChannels = -1;
  int numInputGlobalChannels = -1;
  int trunkChannels = 32;
  // -1: regularChannels + dilatedChannels.
  int midChannels = -1;
  int regularChannels = 24;
  int dilatedChannels = 8;
  int gpoolChannels = 8;
  int p1Channels = 16;
  int g1Channels = 8;
  int v1Channels = 8;
  int v2Channels = 16;
  int initialConvSize = 5;
  int convSize = 3;
  int dilation = 2;
  BNFlags bnFlags = BNFlags::RANDOM;
};

// Throws StringError for a shape that cannot be laid out (unknown version or block letter, sizes < 1).
ModelDesc randomModelDesc(const RandomModelShape& shape);

// A two-block network ("og", 8 trunk channels): a real model that loads and evaluates in milliseconds.
RandomModelShape quickShape(int version = 6);

// Single random layers, for tests that swap one layer of a model. gain scales the He deviation.
ConvLayerDesc randomConv(Rand& rand, const std::string& name, int ySize, int xSize, int inChannels,
                         int outChannels, int dilationY, int dilationX, double gain = 1.0);
BNLayerDesc randomBN(Rand& rand, const std::string& name, int numChannels, BNFlags flags);
MatMulLayerDesc randomMatMul(Rand& rand, const std::string& name, int inChannels, int outChannels,
                             double gain = 1.0);
MatBiasLayerDesc randomMatBias(Rand& rand, const std::string& name, int numChannels);

// The model file text of a description: every count as the record states it, the blocks with the keyword
// of their kind, floats in their shortest exact form. Parsing the text gives the description back.
void writeModelText(const ModelDesc& desc, std::ostream& out);
std::string modelText(const ModelDesc& desc);

// The data as one gzip member (no file name, time 0), the same bytes for the same data.
std::string gzipCompress(const std::string& data);

// Writes the text, gzip-compressed when asked. Throws IOError when the file cannot be written.
void writeModelFile(const std::string& path, const ModelDesc& desc, bool gzip);

}  // namespace ModelWriter

#endif  // TESTS_SUPPORT_MODELWRITER_H_
