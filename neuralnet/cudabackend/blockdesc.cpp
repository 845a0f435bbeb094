/*
 * Reads the residual blocks of a network's trunk from the model's token stream and refuses any
 * whose layers do not fit together. A constructor reads the block's name, then its layers in file
 * order from the same reader, then compares the channel counts of connected layers and finally
 * tests the stream itself. The reading order is the file format: swapping two layer reads would
 * give each the other's tokens. Every failure raised here is a StringError that begins with the
 * block's name.
 */
#include "neuralnet/cudabackend/blockdesc.h"

#include "core/errors.h"
#include "core/global.h"

using Global::strprintf;

namespace {
// Name and message are joined without a separator, so the messages passed in start with ": ".
[[noreturn]] void failBlock(const std::string& name, const std::string& message) {
  throw StringError(name + message);
}
}  // namespace

// Version 2 and below give 2 features per channel, later versions 3. The global-pooling block uses
// this to work out the input width of its matrix layer.
int numGlobalPoolingFeatures(int modelVersion) { return modelVersion <= 2 ? 2 : 3; }

void requireSameChannels(const std::string& owner, const char* nameA, int a, const char* nameB, int b) {
  if(a != b) failBlock(owner, strprintf(": %s (%d) != %s (%d)", nameA, a, nameB, b));
}

void requireChannels(const std::string& owner, const char* nameA, int a, int expected) {
  if(a != expected) failBlock(owner, strprintf(": %s (%d) != %d", nameA, a, expected));
}

// The layers form one chain: preBN, regularConv, midBN, finalConv, with an activation after each
// normalisation. Each link's output count must equal the next one's input count.
ResidualBlockDesc::ResidualBlockDesc(ModelTokenReader& in) {
  if(!in.readName(name)) failBlock(name, ": res block failed to parse name");
  preBN = BNLayerDesc(in);
  preActivation = ActivationLayerDesc(in);
  regularConv = ConvLayerDesc(in);
  midBN = BNLayerDesc(in);
  midActivation = ActivationLayerDesc(in);
  finalConv = ConvLayerDesc(in);

  requireSameChannels(name, "preBN.numChannels", preBN.numChannels, "regularConv.inChannels",
                      regularConv.inChannels);
  requireSameChannels(name, "midBN.numChannels", midBN.numChannels, "regularConv.outChannels",
                      regularConv.outChannels);
  // Together with the check before it, this ties regularConv's output to finalConv's input through
  // midBN. The counts at the block's two ends are not compared with each other here.
  requireSameChannels(name, "midBN.numChannels", midBN.numChannels, "finalConv.inChannels",
                      finalConv.inChannels);
  // Tested after the counts, so a truncated stream may show up first as a channel mismatch.
  if(in.fail()) failBlock(name, ": res block parse failure (istream fail() return true)");
}

// Two convolutions take the same preBN output, and their results share midBN, which is why the
// input counts must be equal while the output counts are added.
DilatedResidualBlockDesc::DilatedResidualBlockDesc(ModelTokenReader& in) {
  if(!in.readName(name)) failBlock(name, ": dilated res block failed to parse name");
  preBN = BNLayerDesc(in);
  preActivation = ActivationLayerDesc(in);
  regularConv = ConvLayerDesc(in);
  dilatedConv = ConvLayerDesc(in);
  midBN = BNLayerDesc(in);
  midActivation = ActivationLayerDesc(in);
  finalConv = ConvLayerDesc(in);

  requireSameChannels(name, "preBN.numChannels", preBN.numChannels, "regularConv.inChannels",
                      regularConv.inChannels);
  requireSameChannels(name, "preBN.numChannels", preBN.numChannels, "dilatedConv.inChannels",
                      dilatedConv.inChannels);
  // For example, 48 regular and 16 dilated output channels need a midBN of 64.
  if(midBN.numChannels != regularConv.outChannels + dilatedConv.outChannels)
    failBlock(
        name,
        strprintf(": midBN.numChannels (%d) != regularConv.outChannels (%d) + dilatedConv.outChannels (%d)",
                  midBN.numChannels, regularConv.outChannels, dilatedConv.outChannels));
  requireSameChannels(name, "midBN.numChannels", midBN.numChannels, "finalConv.inChannels",
                      finalConv.inChannels);
  if(in.fail()) failBlock(name, ": dilated res block parse failure (istream fail() return true)");
}

// The main branch is regularConv. The side branch runs from gpoolConv through gpoolBN and pooling
// to gpoolToBiasMul, and both branches start from the preBN output.
GPoolResidualBlockDesc::GPoolResidualBlockDesc(ModelTokenReader& in, int modelVersion) {
  if(!in.readName(name)) failBlock(name, ": gpool res block failed to parse name");
  version = modelVersion;
  preBN = BNLayerDesc(in);
  preActivation = ActivationLayerDesc(in);
  regularConv = ConvLayerDesc(in);
  gpoolConv = ConvLayerDesc(in);
  gpoolBN = BNLayerDesc(in);
  gpoolActivation = ActivationLayerDesc(in);
  gpoolToBiasMul = MatMulLayerDesc(in);
  midBN = BNLayerDesc(in);
  midActivation = ActivationLayerDesc(in);
  finalConv = ConvLayerDesc(in);

  requireSameChannels(name, "preBN.numChannels", preBN.numChannels, "regularConv.inChannels",
                      regularConv.inChannels);
  requireSameChannels(name, "preBN.numChannels", preBN.numChannels, "gpoolConv.inChannels",
                      gpoolConv.inChannels);
  requireSameChannels(name, "gpoolBN.numChannels", gpoolBN.numChannels, "gpoolConv.outChannels",
                      gpoolConv.outChannels);
  // Pooling multiplies the width of the side branch: 32 gpoolBN channels need 64 matrix inputs at
  // version 2 and 96 at version 3.
  int pooled = numGlobalPoolingFeatures(version);
  if(gpoolBN.numChannels * pooled != gpoolToBiasMul.inChannels)
    failBlock(name, strprintf(": gpoolBN.numChannels * %d (%d) != gpoolToBiasMul.inChannels (%d)", pooled,
                              gpoolBN.numChannels * pooled, gpoolToBiasMul.inChannels));
  requireSameChannels(name, "midBN.numChannels", midBN.numChannels, "regularConv.outChannels",
                      regularConv.outChannels);
  // With the check before it, this makes the matrix output as wide as regularConv's output, one
  // value for each channel of the main branch.
  requireSameChannels(name, "midBN.numChannels", midBN.numChannels, "gpoolToBiasMul.outChannels",
                      gpoolToBiasMul.outChannels);
  requireSameChannels(name, "midBN.numChannels", midBN.numChannels, "finalConv.inChannels",
                      finalConv.inChannels);
  if(in.fail()) failBlock(name, ": gpool res block parse failure (istream fail() return true)");
}
