#ifndef NEURALNET_CUDABACKEND_TRUNKDESC_H_
#define NEURALNET_CUDABACKEND_TRUNKDESC_H_

#include <memory>
#include <string>
#include <vector>

#include "neuralnet/cudabackend/blockdesc.h"
#include "neuralnet/cudabackend/layerdesc.h"

// One block of the trunk: its kind (ORDINARY_BLOCK_KIND, DILATED_BLOCK_KIND or GLOBAL_POOLING_BLOCK_KIND)
// and the owned record of that kind. The accessors give the record when it is of their kind, else null.
struct TrunkBlockDesc {
  int kind = ORDINARY_BLOCK_KIND;
  std::unique_ptr<BlockDesc> block;

  const ResidualBlockDesc* ordinary() const;
  const DilatedResidualBlockDesc* dilated() const;
  const GPoolResidualBlockDesc* gpool() const;
};

struct TrunkDesc {
  std::string name;
  int version = -1;
  int numBlocks = 0;
  int trunkNumChannels = 0;
  int midNumChannels = 0;
  int regularNumChannels = 0;
  int dilatedNumChannels = 0;
  int gpoolNumChannels = 0;
  ConvLayerDesc initialConv;
  // Empty below version 3.
  MatMulLayerDesc initialMatMul;
  // numBlocks entries in file order.
  std::vector<TrunkBlockDesc> blocks;
  BNLayerDesc trunkTipBN;
  ActivationLayerDesc trunkTipActivation;

  TrunkDesc() = default;
  TrunkDesc(ModelTokenReader& in, int modelVersion);
  TrunkDesc(TrunkDesc&&) = default;
  TrunkDesc& operator=(TrunkDesc&&) = default;
  TrunkDesc(const TrunkDesc&) = delete;
  TrunkDesc& operator=(const TrunkDesc&) = delete;
};

#endif  // NEURALNET_CUDABACKEND_TRUNKDESC_H_
