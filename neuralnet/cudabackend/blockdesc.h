#ifndef NEURALNET_CUDABACKEND_BLOCKDESC_H_
#define NEURALNET_CUDABACKEND_BLOCKDESC_H_

#include <string>

#include "neuralnet/cudabackend/layerdesc.h"

// The residual blocks of the trunk, members in file order. Each block checks the channel counts between
// its own layers; the trunk checks them against its own counts.

// The kind numbers of the blocks in TrunkDesc::blocks.
constexpr int ORDINARY_BLOCK_KIND = 0;
constexpr int DILATED_BLOCK_KIND = 1;
constexpr int GLOBAL_POOLING_BLOCK_KIND = 2;

// Common base, so that the trunk can own blocks of every kind through one pointer type.
struct BlockDesc {
  std::string name;

  BlockDesc() = default;
  virtual ~BlockDesc() = default;
  BlockDesc(BlockDesc&&) = default;
  BlockDesc& operator=(BlockDesc&&) = default;
  BlockDesc(const BlockDesc&) = delete;
  BlockDesc& operator=(const BlockDesc&) = delete;
};

struct ResidualBlockDesc : public BlockDesc {
  BNLayerDesc preBN;
  ActivationLayerDesc preActivation;
  ConvLayerDesc regularConv;
  BNLayerDesc midBN;
  ActivationLayerDesc midActivation;
  ConvLayerDesc finalConv;

  ResidualBlockDesc() = default;
  explicit ResidualBlockDesc(ModelTokenReader& in);
  ResidualBlockDesc(ResidualBlockDesc&&) = default;
  ResidualBlockDesc& operator=(ResidualBlockDesc&&) = default;
};

struct DilatedResidualBlockDesc : public BlockDesc {
  BNLayerDesc preBN;
  ActivationLayerDesc preActivation;
  ConvLayerDesc regularConv;
  ConvLayerDesc dilatedConv;
  BNLayerDesc midBN;
  ActivationLayerDesc midActivation;
  ConvLayerDesc finalConv;

  DilatedResidualBlockDesc() = default;
  explicit DilatedResidualBlockDesc(ModelTokenReader& in);
  DilatedResidualBlockDesc(DilatedResidualBlockDesc&&) = default;
  DilatedResidualBlockDesc& operator=(DilatedResidualBlockDesc&&) = default;
};

struct GPoolResidualBlockDesc : public BlockDesc {
  int version = -1;
  BNLayerDesc preBN;
  ActivationLayerDesc preActivation;
  ConvLayerDesc regularConv;
  ConvLayerDesc gpoolConv;
  BNLayerDesc gpoolBN;
  ActivationLayerDesc gpoolActivation;
  MatMulLayerDesc gpoolToBiasMul;
  BNLayerDesc midBN;
  ActivationLayerDesc midActivation;
  ConvLayerDesc finalConv;

  GPoolResidualBlockDesc() = default;
  GPoolResidualBlockDesc(ModelTokenReader& in, int modelVersion);
  GPoolResidualBlockDesc(GPoolResidualBlockDesc&&) = default;
  GPoolResidualBlockDesc& operator=(GPoolResidualBlockDesc&&) = default;
};

// The number of pooled features per channel that a global-pooling layer of this model version produces.
int numGlobalPoolingFeatures(int modelVersion);

// Throw "<owner>: <nameA> (<a>) != <nameB> (<b>)", or "<owner>: <nameA> (<a>) != <expected>", when the
// channel counts of two parsed layers (or a layer and a fixed count) disagree.
void requireSameChannels(const std::string& owner, const char* nameA, int a, const char* nameB, int b);
void requireChannels(const std::string& owner, const char* nameA, int a, int expected);

#endif  // NEURALNET_CUDABACKEND_BLOCKDESC_H_
