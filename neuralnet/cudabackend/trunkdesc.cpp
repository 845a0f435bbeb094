/*
 * Builds the trunk description from a token stream, in file order: header counts, initial layers,
 * blocks, then the tip. Each layer or block record reads itself from the same stream, and the
 * constructor then compares its channel counts with the header. The first mismatch or failed read
 * throws StringError prefixed with the trunk name, so a constructed trunk has consistent counts.
 * Consumers reach a block's concrete type through the accessors, which rely on kind and block
 * being set together.
 */
#include "neuralnet/cudabackend/trunkdesc.h"

#include "core/errors.h"
#include "core/global.h"

using Global::strprintf;

namespace {
[[noreturn]] void failTrunk(const std::string& name, const std::string& message) {
  throw StringError(name + message);
}

// Every kind of block reads from and adds back into the trunk's channels.
template <typename Block>
void checkPreBN(const TrunkDesc& trunk, const Block& b) {
  // Being a template, this reads name and preBN from the concrete block type, before the block is
  // stored under its base type.
  if(b.preBN.numChannels != trunk.trunkNumChannels)
    failTrunk(trunk.name, strprintf(": %s preBN.numChannels (%d) != trunkNumChannels (%d)", b.name.c_str(),
                                    b.preBN.numChannels, trunk.trunkNumChannels));
}
template <typename Block>
void checkFinalConv(const TrunkDesc& trunk, const Block& b) {
  if(b.finalConv.outChannels != trunk.trunkNumChannels)
    failTrunk(trunk.name, strprintf(": %s finalConv.outChannels (%d) != trunkNumChannels (%d)",
                                    b.name.c_str(), b.finalConv.outChannels, trunk.trunkNumChannels));
}

void checkConvOut(const TrunkDesc& trunk, const std::string& blockName, const char* convName,
                  const ConvLayerDesc& conv, const char* countName, int count) {
  // countName is only for the message; the comparison uses count, so callers must keep the two in
  // step.
  if(conv.outChannels != count)
    failTrunk(trunk.name, strprintf(": %s %s.outChannels (%d) != %s (%d)", blockName.c_str(), convName,
                                    conv.outChannels, countName, count));
}
}  // namespace

// The static_cast is valid only because the constructor sets kind to match the stored record. A
// default entry has this kind but a null block, and so yields null.
const ResidualBlockDesc* TrunkBlockDesc::ordinary() const {
  return kind == ORDINARY_BLOCK_KIND ? static_cast<const ResidualBlockDesc*>(block.get()) : nullptr;
}
const DilatedResidualBlockDesc* TrunkBlockDesc::dilated() const {
  return kind == DILATED_BLOCK_KIND ? static_cast<const DilatedResidualBlockDesc*>(block.get()) : nullptr;
}
const GPoolResidualBlockDesc* TrunkBlockDesc::gpool() const {
  return kind == GLOBAL_POOLING_BLOCK_KIND ? static_cast<const GPoolResidualBlockDesc*>(block.get())
                                           : nullptr;
}

// The order of reads is the file format. If any of them fails, the later ones give zero, so one
// test after the batch is enough.
TrunkDesc::TrunkDesc(ModelTokenReader& in, int modelVersion) : version(modelVersion) {
  in.readName(name);
  in.readInt(numBlocks);
  in.readInt(trunkNumChannels);
  in.readInt(midNumChannels);
  in.readInt(regularNumChannels);
  in.readInt(dilatedNumChannels);
  in.readInt(gpoolNumChannels);
  // This must come before the range checks, or a parse failure would be reported as a count that
  // is not positive.
  if(in.fail()) failTrunk(name, ": trunk failed to parse num blocks or various channel parameters");
  if(numBlocks < 1) failTrunk(name, ": trunk num blocks must be positive");
  if(trunkNumChannels <= 0 || midNumChannels <= 0 || regularNumChannels <= 0 || dilatedNumChannels <= 0 ||
     gpoolNumChannels <= 0)
    failTrunk(name, ": all numbers of channels must be positive");
  // In 64 bits: two hostile counts near the int limit must not wrap into a match.
  if(static_cast<long long>(midNumChannels) !=
     static_cast<long long>(regularNumChannels) + static_cast<long long>(dilatedNumChannels))
    failTrunk(name, ": midNumChannels != regularNumChannels + dilatedNumChannels");

  initialConv = ConvLayerDesc(in);
  if(initialConv.outChannels != trunkNumChannels)
    failTrunk(name, strprintf(": %s initialConv.outChannels (%d) != trunkNumChannels (%d)",
                              initialConv.name.c_str(), initialConv.outChannels, trunkNumChannels));
  // Older files have no such record; reading one there would consume the tokens of the first
  // block.
  if(version >= 3) {
    initialMatMul = MatMulLayerDesc(in);
    if(initialMatMul.outChannels != trunkNumChannels)
      failTrunk(name, strprintf(": %s initialMatMul.outChannels (%d) != trunkNumChannels (%d)",
                                initialMatMul.name.c_str(), initialMatMul.outChannels, trunkNumChannels));
  }

  // Blocks are added as they are read: a count that the file does not back allocates nothing.
  for(int b = 0; b < numBlocks; b++) {
    std::string kindName;
    if(!in.readName(kindName)) failTrunk(name, ": failed to parse block kind");
    TrunkBlockDesc entry;
    if(kindName == "ordinary_block") {
      auto block = std::make_unique<ResidualBlockDesc>(in);
      checkPreBN(*this, *block);
      // An ordinary block has a single convolution producing all the middle channels. The message
      // names the sum, which the header check has made equal to midNumChannels.
      checkConvOut(*this, block->name, "regularConv", block->regularConv,
                   "regularNumChannels+dilatedNumChannels", midNumChannels);
      checkFinalConv(*this, *block);
      entry.kind = ORDINARY_BLOCK_KIND;
      entry.block = std::move(block);
    } else if(kindName == "dilated_block") {
      auto block = std::make_unique<DilatedResidualBlockDesc>(in);
      checkPreBN(*this, *block);
      // Here the middle channels are split between two convolutions: with 192 in the middle, 128
      // regular and 64 dilated would pass.
      checkConvOut(*this, block->name, "regularConv", block->regularConv, "regularNumChannels",
                   regularNumChannels);
      checkConvOut(*this, block->name, "dilatedConv", block->dilatedConv, "dilatedNumChannels",
                   dilatedNumChannels);
      checkFinalConv(*this, *block);
      entry.kind = DILATED_BLOCK_KIND;
      entry.block = std::move(block);
    } else if(kindName == "gpool_block") {
      // gpoolNumChannels is checked only for being positive and against this convolution; it takes
      // no part in the midNumChannels sum.
      auto block = std::make_unique<GPoolResidualBlockDesc>(in, version);
      checkPreBN(*this, *block);
      checkConvOut(*this, block->name, "regularConv", block->regularConv, "regularNumChannels",
                   regularNumChannels);
      checkConvOut(*this, block->name, "gpoolConv", block->gpoolConv, "gpoolNumChannels", gpoolNumChannels);
      checkFinalConv(*this, *block);
      entry.kind = GLOBAL_POOLING_BLOCK_KIND;
      entry.block = std::move(block);
    } else {
      // Kind names must match exactly. An unknown one cannot be skipped, since nothing in the
      // stream tells how long its record is.
      failTrunk(name, ": found unknown block kind: " + kindName);
    }
    // The entry owns its block through a unique_ptr, so it has to be moved; if a later check
    // throws, the vector frees the blocks gathered so far.
    blocks.push_back(std::move(entry));
    if(in.fail()) failTrunk(name, ": trunk istream fail after parsing block");
  }

  trunkTipBN = BNLayerDesc(in);
  trunkTipActivation = ActivationLayerDesc(in);
  if(trunkTipBN.numChannels != trunkNumChannels)
    failTrunk(name, strprintf(": trunkTipBN.numChannels (%d) != trunkNumChannels (%d)",
                              trunkTipBN.numChannels, trunkNumChannels));
  // The last test of the stream, catching a failure in the tip records that the channel comparison
  // did not reveal.
  if(in.fail()) failTrunk(name, ": trunk istream fail after parsing tip");
}
