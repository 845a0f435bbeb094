/*
 * Parses the policy and value heads from the model's token stream and checks that their layers fit
 * together. Each constructor reads its records strictly in file order, tests the stream, and then
 * compares the channel counts of layers that feed each other. A mismatch throws with the head's
 * name and both numbers. The trunk is not visible here, so the link between trunk and head
 * channels is left to the model parser.
 */
#include "neuralnet/cudabackend/headdesc.h"

#include "core/errors.h"
#include "core/global.h"
#include "neuralnet/cudabackend/blockdesc.h"

using Global::strprintf;

namespace {
[[noreturn]] void failHead(const std::string& name, const std::string& message) {
  throw StringError(name + message);
}
}  // namespace

PolicyHeadDesc::PolicyHeadDesc(ModelTokenReader& in, int modelVersion) {
  if(!in.readName(name)) failHead(name, ": policy head failed to parse name");
  version = modelVersion;
  p1Conv = ConvLayerDesc(in);
  g1Conv = ConvLayerDesc(in);
  g1BN = BNLayerDesc(in);
  g1Activation = ActivationLayerDesc(in);
  gpoolToBiasMul = MatMulLayerDesc(in);
  p1BN = BNLayerDesc(in);
  p1Activation = ActivationLayerDesc(in);
  p2Conv = ConvLayerDesc(in);
  gpoolToPassMul = MatMulLayerDesc(in);
  if(in.fail()) failHead(name, ": policy head istream fail after parsing layers");

  // The number of pooled features per g1 channel depends on the version, and both products on the
  // pooled data need that multiple. With 32 channels and a factor of 3, each must take 96 inputs.
  int pooled = numGlobalPoolingFeatures(version);
  requireSameChannels(name, "p1Conv.outChannels", p1Conv.outChannels, "p1BN.numChannels", p1BN.numChannels);
  requireSameChannels(name, "g1Conv.outChannels", g1Conv.outChannels, "g1BN.numChannels", g1BN.numChannels);
  if(gpoolToBiasMul.inChannels != g1BN.numChannels * pooled)
    failHead(name, strprintf(": gpoolToBiasMul.inChannels (%d) != g1BN.numChannels*%d (%d)",
                             gpoolToBiasMul.inChannels, pooled, g1BN.numChannels * pooled));
  // The pooled branch yields one bias per p1 channel, so its outputs must match the p1 width.
  requireSameChannels(name, "gpoolToBiasMul.outChannels", gpoolToBiasMul.outChannels, "p1BN.numChannels",
                      p1BN.numChannels);
  requireSameChannels(name, "p2Conv.inChannels", p2Conv.inChannels, "p1BN.numChannels", p1BN.numChannels);
  requireChannels(name, "p2Conv.outChannels", p2Conv.outChannels, 1);
  if(gpoolToPassMul.inChannels != g1BN.numChannels * pooled)
    failHead(name, strprintf(": gpoolToPassMul.inChannels (%d) != g1BN.numChannels*%d (%d)",
                             gpoolToPassMul.inChannels, pooled, g1BN.numChannels * pooled));
  requireChannels(name, "gpoolToPassMul.outChannels", gpoolToPassMul.outChannels, 1);
}

ValueHeadDesc::ValueHeadDesc(ModelTokenReader& in, int modelVersion) {
  if(!in.readName(name)) failHead(name, ": value head failed to parse name");
  version = modelVersion;
  v1Conv = ConvLayerDesc(in);
  v1BN = BNLayerDesc(in);
  v1Activation = ActivationLayerDesc(in);
  v2Mul = MatMulLayerDesc(in);
  v2Bias = MatBiasLayerDesc(in);
  v2Activation = ActivationLayerDesc(in);
  v3Mul = MatMulLayerDesc(in);
  v3Bias = MatBiasLayerDesc(in);
  // No token marks the presence of these records, so the version alone decides. Reading them for
  // an older file would consume tokens that belong to something else.
  if(version >= 3) {
    sv3Mul = MatMulLayerDesc(in);
    sv3Bias = MatBiasLayerDesc(in);
    vOwnershipConv = ConvLayerDesc(in);
  }
  if(in.fail()) failHead(name, ": value head istream fail after parsing layers");

  requireSameChannels(name, "v1Conv.outChannels", v1Conv.outChannels, "v1BN.numChannels", v1BN.numChannels);
  // Up to version 2 each v1 channel supplies one input to v2Mul; from version 3 on it supplies
  // three, so 32 channels need 96 inputs.
  if(version <= 2) {
    requireSameChannels(name, "v2Mul.inChannels", v2Mul.inChannels, "v1BN.numChannels", v1BN.numChannels);
  } else {
    if(v2Mul.inChannels != v1BN.numChannels * 3)
      failHead(name, strprintf(": v2Mul.inChannels (%d) != v1BN.numChannels*3 (%d)", v2Mul.inChannels,
                               v1BN.numChannels * 3));
  }
  requireSameChannels(name, "v2Mul.outChannels", v2Mul.outChannels, "v2Bias.numChannels", v2Bias.numChannels);
  requireSameChannels(name, "v2Mul.outChannels", v2Mul.outChannels, "v3Mul.inChannels", v3Mul.inChannels);
  int numValues = version <= 2 ? 1 : 3;
  requireChannels(name, "v3Mul.outChannels", v3Mul.outChannels, numValues);
  requireChannels(name, "v3Bias.numChannels", v3Bias.numChannels, numValues);
  if(version >= 3) {
    // The score branch starts from the same v2 output as v3Mul, hence the comparison with v2Mul
    // and not v3Mul.
    requireSameChannels(name, "sv3Mul.inChannels", sv3Mul.inChannels, "v2Mul.outChannels", v2Mul.outChannels);
    // Version 3 has one score output and version 4 onwards has two; the bias must have the same
    // length.
    int numScoreValues = version == 3 ? 1 : 2;
    requireChannels(name, "sv3Mul.outChannels", sv3Mul.outChannels, numScoreValues);
    requireChannels(name, "sv3Bias.numChannels", sv3Bias.numChannels, numScoreValues);
    // The ownership convolution takes its input at the width of v1, before the v2 product.
    requireSameChannels(name, "vOwnershipConv.inChannels", vOwnershipConv.inChannels, "v1Conv.outChannels",
                        v1Conv.outChannels);
    requireChannels(name, "vOwnershipConv.outChannels", vOwnershipConv.outChannels, 1);
  }
}
