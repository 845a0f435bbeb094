#include "neuralnet/cudabackend/blockdesc.h"

#include "core/errors.h"
#include "core/global.h"

using Global::strprintf;

namespace {
[[noreturn]] void failBlock(const std::string& name, const std::string& message) {
  throw StringError(name + message);
}
}  // namespace

int numGlobalPoolingFeatures(int modelVersion) { return modelVersion <= 2 ? 2 : 3; }

ResidualBlockDesc::ResidualBlockDesc(ModelTokenReader& in) {
  if(!in.readName(name)) failBlock(name, ": res block failed to parse name");
  preBN = BNLayerDesc(in);
  preActivation = ActivationLayerDesc(in);
  regularConv = ConvLayerDesc(in);
  midBN = BNLayerDesc(in);
  midActivation = ActivationLayerDesc(in);
  finalConv = ConvLayerDesc(in);

  if(preBN.numChannels != regularConv.inChannels)
    failBlock(name, strprintf(": preBN.numChannels (%d) != regularConv.inChannels (%d)", preBN.numChannels,
                              regularConv.inChannels));
  if(midBN.numChannels != regularConv.outChannels)
    failBlock(name, strprintf(": midBN.numChannels (%d) != regularConv.outChannels (%d)", midBN.numChannels,
                              regularConv.outChannels));
  if(midBN.numChannels != finalConv.inChannels)
    failBlock(name, strprintf(": midBN.numChannels (%d) != finalConv.inChannels (%d)", midBN.numChannels,
                              finalConv.inChannels));
  if(in.fail()) failBlock(name, ": res block parse failure (istream fail() return true)");
}

DilatedResidualBlockDesc::DilatedResidualBlockDesc(ModelTokenReader& in) {
  if(!in.readName(name)) failBlock(name, ": dilated res block failed to parse name");
  preBN = BNLayerDesc(in);
  preActivation = ActivationLayerDesc(in);
  regularConv = ConvLayerDesc(in);
  dilatedConv = ConvLayerDesc(in);
  midBN = BNLayerDesc(in);
  midActivation = ActivationLayerDesc(in);
  finalConv = ConvLayerDesc(in);

  if(preBN.numChannels != regularConv.inChannels)
    failBlock(name, strprintf(": preBN.numChannels (%d) != regularConv.inChannels (%d)", preBN.numChannels,
                              regularConv.inChannels));
  if(preBN.numChannels != dilatedConv.inChannels)
    failBlock(name, strprintf(": preBN.numChannels (%d) != dilatedConv.inChannels (%d)", preBN.numChannels,
                              dilatedConv.inChannels));
  if(midBN.numChannels != regularConv.outChannels + dilatedConv.outChannels)
    failBlock(
        name,
        strprintf(": midBN.numChannels (%d) != regularConv.outChannels (%d) + dilatedConv.outChannels (%d)",
                  midBN.numChannels, regularConv.outChannels, dilatedConv.outChannels));
  if(midBN.numChannels != finalConv.inChannels)
    failBlock(name, strprintf(": midBN.numChannels (%d) != finalConv.inChannels (%d)", midBN.numChannels,
                              finalConv.inChannels));
  if(in.fail()) failBlock(name, ": dilated res block parse failure (istream fail() return true)");
}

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

  if(preBN.numChannels != regularConv.inChannels)
    failBlock(name, strprintf(": preBN.numChannels (%d) != regularConv.inChannels (%d)", preBN.numChannels,
                              regularConv.inChannels));
  if(preBN.numChannels != gpoolConv.inChannels)
    failBlock(name, strprintf(": preBN.numChannels (%d) != gpoolConv.inChannels (%d)", preBN.numChannels,
                              gpoolConv.inChannels));
  if(gpoolBN.numChannels != gpoolConv.outChannels)
    failBlock(name, strprintf(": gpoolBN.numChannels (%d) != gpoolConv.outChannels (%d)", gpoolBN.numChannels,
                              gpoolConv.outChannels));
  int pooled = numGlobalPoolingFeatures(version);
  if(gpoolBN.numChannels * pooled != gpoolToBiasMul.inChannels)
    failBlock(name, strprintf(": gpoolBN.numChannels * %d (%d) != gpoolToBiasMul.inChannels (%d)", pooled,
                              gpoolBN.numChannels * pooled, gpoolToBiasMul.inChannels));
  if(midBN.numChannels != regularConv.outChannels)
    failBlock(name, strprintf(": midBN.numChannels (%d) != regularConv.outChannels (%d)", midBN.numChannels,
                              regularConv.outChannels));
  if(midBN.numChannels != gpoolToBiasMul.outChannels)
    failBlock(name, strprintf(": midBN.numChannels (%d) != gpoolToBiasMul.outChannels (%d)",
                              midBN.numChannels, gpoolToBiasMul.outChannels));
  if(midBN.numChannels != finalConv.inChannels)
    failBlock(name, strprintf(": midBN.numChannels (%d) != finalConv.inChannels (%d)", midBN.numChannels,
                              finalConv.inChannels));
  if(in.fail()) failBlock(name, ": gpool res block parse failure (istream fail() return true)");
}
