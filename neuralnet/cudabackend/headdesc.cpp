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

  int pooled = numGlobalPoolingFeatures(version);
  if(p1Conv.outChannels != p1BN.numChannels)
    failHead(name, strprintf(": p1Conv.outChannels (%d) != p1BN.numChannels (%d)", p1Conv.outChannels,
                             p1BN.numChannels));
  if(g1Conv.outChannels != g1BN.numChannels)
    failHead(name, strprintf(": g1Conv.outChannels (%d) != g1BN.numChannels (%d)", g1Conv.outChannels,
                             g1BN.numChannels));
  if(gpoolToBiasMul.inChannels != g1BN.numChannels * pooled)
    failHead(name, strprintf(": gpoolToBiasMul.inChannels (%d) != g1BN.numChannels*%d (%d)",
                             gpoolToBiasMul.inChannels, pooled, g1BN.numChannels * pooled));
  if(gpoolToBiasMul.outChannels != p1BN.numChannels)
    failHead(name, strprintf(": gpoolToBiasMul.outChannels (%d) != p1BN.numChannels (%d)",
                             gpoolToBiasMul.outChannels, p1BN.numChannels));
  if(p2Conv.inChannels != p1BN.numChannels)
    failHead(name, strprintf(": p2Conv.inChannels (%d) != p1BN.numChannels (%d)", p2Conv.inChannels,
                             p1BN.numChannels));
  if(p2Conv.outChannels != 1) failHead(name, strprintf(": p2Conv.outChannels (%d) != 1", p2Conv.outChannels));
  if(gpoolToPassMul.inChannels != g1BN.numChannels * pooled)
    failHead(name, strprintf(": gpoolToPassMul.inChannels (%d) != g1BN.numChannels*%d (%d)",
                             gpoolToPassMul.inChannels, pooled, g1BN.numChannels * pooled));
  if(gpoolToPassMul.outChannels != 1)
    failHead(name, strprintf(": gpoolToPassMul.outChannels (%d) != 1", gpoolToPassMul.outChannels));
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
  if(version >= 3) {
    sv3Mul = MatMulLayerDesc(in);
    sv3Bias = MatBiasLayerDesc(in);
    vOwnershipConv = ConvLayerDesc(in);
  }
  if(in.fail()) failHead(name, ": value head istream fail after parsing layers");

  if(v1Conv.outChannels != v1BN.numChannels)
    failHead(name, strprintf(": v1Conv.outChannels (%d) != v1BN.numChannels (%d)", v1Conv.outChannels,
                             v1BN.numChannels));
  if(version <= 2) {
    if(v2Mul.inChannels != v1BN.numChannels)
      failHead(name, strprintf(": v2Mul.inChannels (%d) != v1BN.numChannels (%d)", v2Mul.inChannels,
                               v1BN.numChannels));
  } else {
    if(v2Mul.inChannels != v1BN.numChannels * 3)
      failHead(name, strprintf(": v2Mul.inChannels (%d) != v1BN.numChannels*3 (%d)", v2Mul.inChannels,
                               v1BN.numChannels * 3));
  }
  if(v2Mul.outChannels != v2Bias.numChannels)
    failHead(name, strprintf(": v2Mul.outChannels (%d) != v2Bias.numChannels (%d)", v2Mul.outChannels,
                             v2Bias.numChannels));
  if(v2Mul.outChannels != v3Mul.inChannels)
    failHead(name, strprintf(": v2Mul.outChannels (%d) != v3Mul.inChannels (%d)", v2Mul.outChannels,
                             v3Mul.inChannels));
  int numValues = version <= 2 ? 1 : 3;
  if(v3Mul.outChannels != numValues)
    failHead(name, strprintf(": v3Mul.outChannels (%d) != %d", v3Mul.outChannels, numValues));
  if(v3Bias.numChannels != numValues)
    failHead(name, strprintf(": v3Bias.numChannels (%d) != %d", v3Bias.numChannels, numValues));
  if(version >= 3) {
    if(sv3Mul.inChannels != v2Mul.outChannels)
      failHead(name, strprintf(": sv3Mul.inChannels (%d) != v2Mul.outChannels (%d)", sv3Mul.inChannels,
                               v2Mul.outChannels));
    int numScoreValues = version == 3 ? 1 : 2;
    if(sv3Mul.outChannels != numScoreValues)
      failHead(name, strprintf(": sv3Mul.outChannels (%d) != %d", sv3Mul.outChannels, numScoreValues));
    if(sv3Bias.numChannels != numScoreValues)
      failHead(name, strprintf(": sv3Bias.numChannels (%d) != %d", sv3Bias.numChannels, numScoreValues));
    if(vOwnershipConv.inChannels != v1Conv.outChannels)
      failHead(name, strprintf(": vOwnershipConv.inChannels (%d) != v1Conv.outChannels (%d)",
                               vOwnershipConv.inChannels, v1Conv.outChannels));
    if(vOwnershipConv.outChannels != 1)
      failHead(name, strprintf(": vOwnershipConv.outChannels (%d) != 1", vOwnershipConv.outChannels));
  }
}
