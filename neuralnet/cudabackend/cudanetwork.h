#ifndef NEURALNET_CUDABACKEND_CUDANETWORK_H_
#define NEURALNET_CUDABACKEND_CUDANETWORK_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "neuralnet/cudabackend/cudadescriptors.h"
#include "neuralnet/cudabackend/cudahandles.h"
#include "neuralnet/cudabackend/cudalayers.h"
#include "neuralnet/cudabackend/modeldesc.h"

// The whole network of one GPU handle, built on the handle's thread from the shared model description:
// the trunk with its residual blocks and the two heads, every tensor fixed to the board size, every
// descriptor prepared for each batch size from 1 to maxBatchSize. Every object owns its layers, blocks
// and descriptors. Each answers how much workspace its part of the forward pass needs for a batch size,
// and applies its part of the forward pass on the device buffers of the handle.

struct Buffers;

// The on-board mask of a batch as the forward pass hands it down. Any of the three may be null: below
// version 3 there is no mask at all, and with requireExactPosLen every point is a board point, so only the
// sum is passed.
struct BatchMask {
  void* mask;         // working precision, batchSize planes
  float* maskFloat;   // single precision
  float* maskSum;     // board points per position
};

// Ordinary residual block: preBN+ReLU, regularConv, midBN+ReLU, finalConv added to the trunk.
struct ResidualBlock {
  std::string name;
  int xSize;
  int ySize;
  int regularChannels;
  bool usingFP16;
  std::unique_ptr<BNLayer> preBN;
  std::unique_ptr<ActivationLayer> preActivation;
  std::unique_ptr<ConvLayer> regularConv;
  std::unique_ptr<BNLayer> midBN;
  std::unique_ptr<ActivationLayer> midActivation;
  std::unique_ptr<ConvLayer> finalConv;

  ResidualBlock(CudaHandles* cudaHandles, const ResidualBlockDesc* desc, int maxBatchSize, int xSize, int ySize,
                const TensorDescriptors& trunkDescriptor, const TensorDescriptors& midInDescriptor, bool useFP16,
                bool useNHWC);
  ~ResidualBlock();
  ResidualBlock(const ResidualBlock&) = delete;
  ResidualBlock& operator=(const ResidualBlock&) = delete;

  size_t requiredWorkspaceBytes(CudaHandles* cudaHandles, const cudnnTensorDescriptor_t& trunkDescriptor,
                                const cudnnTensorDescriptor_t& midInDescriptor, int batchSize) const;
  void apply(CudaHandles* cudaHandles, const cudnnTensorDescriptor_t& trunkDescriptor,
             const cudnnTensorDescriptor_t& midInDescriptor, int batchSize, const Buffers& buffers,
             const BatchMask& mask) const;
};

// Dilated residual block: a regular and a dilated convolution side by side, concatenated (regular first).
struct DilatedResidualBlock {
  std::string name;
  int xSize;
  int ySize;
  int regularChannels;
  int dilatedChannels;
  bool usingFP16;
  bool usingNHWC;
  std::unique_ptr<BNLayer> preBN;
  std::unique_ptr<ActivationLayer> preActivation;
  std::unique_ptr<ConvLayer> regularConv;
  std::unique_ptr<ConvLayer> dilatedConv;
  std::unique_ptr<BNLayer> midBN;
  std::unique_ptr<ActivationLayer> midActivation;
  std::unique_ptr<ConvLayer> finalConv;

  DilatedResidualBlock(CudaHandles* cudaHandles, const DilatedResidualBlockDesc* desc, int maxBatchSize,
                       int xSize, int ySize, const TensorDescriptors& trunkDescriptor,
                       const TensorDescriptors& regularOutDescriptor, const TensorDescriptors& dilatedOutDescriptor,
                       const TensorDescriptors& midInDescriptor, bool useFP16, bool useNHWC);
  ~DilatedResidualBlock();
  DilatedResidualBlock(const DilatedResidualBlock&) = delete;
  DilatedResidualBlock& operator=(const DilatedResidualBlock&) = delete;

  size_t requiredWorkspaceBytes(CudaHandles* cudaHandles, const cudnnTensorDescriptor_t& trunkDescriptor,
                                const cudnnTensorDescriptor_t& regularOutDescriptor,
                                const cudnnTensorDescriptor_t& dilatedOutDescriptor,
                                const cudnnTensorDescriptor_t& midInDescriptor, int batchSize) const;
  void apply(CudaHandles* cudaHandles, const cudnnTensorDescriptor_t& trunkDescriptor,
             const cudnnTensorDescriptor_t& regularOutDescriptor,
             const cudnnTensorDescriptor_t& dilatedOutDescriptor, const cudnnTensorDescriptor_t& midInDescriptor,
             int batchSize, const Buffers& buffers, const BatchMask& mask) const;
};

// Global-pooling residual block: pooled features of a second convolution bias every point of the regular
// branch.
struct GPoolResidualBlock {
  std::string name;
  int xSize;
  int ySize;
  int regularChannels;
  int gpoolChannels;
  bool usingFP16;
  bool usingNHWC;
  std::unique_ptr<BNLayer> preBN;
  std::unique_ptr<ActivationLayer> preActivation;
  std::unique_ptr<ConvLayer> regularConv;
  std::unique_ptr<ConvLayer> gpoolConv;
  std::unique_ptr<BNLayer> gpoolBN;
  std::unique_ptr<ActivationLayer> gpoolActivation;
  std::unique_ptr<MatMulLayer> gpoolToBiasMul;
  std::unique_ptr<BNLayer> midBN;
  std::unique_ptr<ActivationLayer> midActivation;
  std::unique_ptr<ConvLayer> finalConv;

  GPoolResidualBlock(CudaHandles* cudaHandles, const GPoolResidualBlockDesc* desc, int maxBatchSize, int xSize,
                     int ySize, const TensorDescriptors& trunkDescriptor,
                     const TensorDescriptors& regularOutDescriptor, const TensorDescriptors& gpoolOutDescriptor,
                     bool useFP16, bool useNHWC);
  ~GPoolResidualBlock();
  GPoolResidualBlock(const GPoolResidualBlock&) = delete;
  GPoolResidualBlock& operator=(const GPoolResidualBlock&) = delete;

  size_t requiredWorkspaceBytes(CudaHandles* cudaHandles, const cudnnTensorDescriptor_t& trunkDescriptor,
                                const cudnnTensorDescriptor_t& regularOutDescriptor,
                                const cudnnTensorDescriptor_t& gpoolOutDescriptor, int batchSize) const;
  void apply(CudaHandles* cudaHandles, const cudnnTensorDescriptor_t& trunkDescriptor,
             const cudnnTensorDescriptor_t& regularOutDescriptor, const cudnnTensorDescriptor_t& gpoolOutDescriptor,
             int batchSize, const Buffers& buffers, const BatchMask& mask) const;
};

struct Trunk {
  std::string name;
  int version;
  int numBlocks;
  int trunkNumChannels;
  int midNumChannels;
  int regularNumChannels;
  int dilatedNumChannels;
  int gpoolNumChannels;
  int maxBatchSize;
  int xSize;
  int ySize;
  bool usingFP16;
  bool usingNHWC;

  std::unique_ptr<TensorDescriptors> trunkDescriptor;
  std::unique_ptr<TensorDescriptors> regularOutDescriptor;
  std::unique_ptr<TensorDescriptors> dilatedOutDescriptor;
  std::unique_ptr<TensorDescriptors> gpoolOutDescriptor;
  std::unique_ptr<TensorDescriptors> midInDescriptor;

  std::unique_ptr<ConvLayer> initialConv;
  // From version 3 on; null below.
  std::unique_ptr<MatMulLayer> initialMatMul;
  std::unique_ptr<BNLayer> trunkTipBN;
  std::unique_ptr<ActivationLayer> trunkTipActivation;

  // Kind (ORDINARY_BLOCK_KIND, DILATED_BLOCK_KIND, GLOBAL_POOLING_BLOCK_KIND) and the block; exactly one of
  // the three pointers is set.
  struct Block {
    int kind;
    std::unique_ptr<ResidualBlock> ordinary;
    std::unique_ptr<DilatedResidualBlock> dilated;
    std::unique_ptr<GPoolResidualBlock> gpool;
  };
  std::vector<Block> blocks;

  Trunk(CudaHandles* cudaHandles, const TrunkDesc* desc, int maxBatchSize, int xSize, int ySize,
        const TensorDescriptors& inputDescriptor, bool useFP16, bool useNHWC);
  ~Trunk();
  Trunk(const Trunk&) = delete;
  Trunk& operator=(const Trunk&) = delete;

  size_t requiredWorkspaceBytes(CudaHandles* cudaHandles, const cudnnTensorDescriptor_t& inputDescriptor,
                                int batchSize) const;
  // The trunk's output ends in buffers.trunkBuf.
  void apply(CudaHandles* cudaHandles, const cudnnTensorDescriptor_t& inputDescriptor, int batchSize,
             const Buffers& buffers, const BatchMask& mask) const;
};

struct PolicyHead {
  std::string name;
  int version;
  int maxBatchSize;
  int xSize;
  int ySize;
  int p1Channels;
  int g1Channels;
  int p2Channels;
  bool usingFP16;
  bool usingNHWC;

  std::unique_ptr<TensorDescriptors> p1OutDescriptor;
  std::unique_ptr<TensorDescriptors> g1OutDescriptor;
  std::unique_ptr<TensorDescriptors> p2InDescriptor;   // float
  std::unique_ptr<TensorDescriptors> p2OutDescriptor;  // float

  std::unique_ptr<ConvLayer> p1Conv;
  std::unique_ptr<ConvLayer> g1Conv;
  std::unique_ptr<BNLayer> g1BN;
  std::unique_ptr<ActivationLayer> g1Activation;
  std::unique_ptr<MatMulLayer> gpoolToBiasMul;
  std::unique_ptr<BNLayer> p1BN;
  std::unique_ptr<ActivationLayer> p1Activation;
  std::unique_ptr<ConvLayer> p2Conv;
  std::unique_ptr<MatMulLayer> gpoolToPassMul;

  PolicyHead(CudaHandles* cudaHandles, const PolicyHeadDesc* desc, int maxBatchSize, int xSize, int ySize,
             const TensorDescriptors& trunkDescriptor, bool useFP16, bool useNHWC);
  ~PolicyHead();
  PolicyHead(const PolicyHead&) = delete;
  PolicyHead& operator=(const PolicyHead&) = delete;

  size_t requiredWorkspaceBytes(CudaHandles* cudaHandles, const cudnnTensorDescriptor_t& trunkDescriptor,
                                int batchSize) const;
  // Policy rows in buffers.policyBuf: the xSize*ySize move logits in the input's orientation, then pass.
  void apply(CudaHandles* cudaHandles, const cudnnTensorDescriptor_t& trunkDescriptor, const bool* symmetries,
             int batchSize, const Buffers& buffers, const BatchMask& mask) const;
};

struct ValueHead {
  std::string name;
  int version;
  int maxBatchSize;
  int xSize;
  int ySize;
  int v1Channels;
  int v2Channels;
  int valueChannels;
  int scoreValueChannels;
  int ownershipChannels;
  bool usingFP16;
  bool usingNHWC;

  std::unique_ptr<TensorDescriptors> v1OutDescriptor;
  std::unique_ptr<TensorDescriptors> v3InDescriptor;  // float, (b, v2Channels, 1, 1)
  // From version 3 on; null below.
  std::unique_ptr<TensorDescriptors> vOwnershipOutDescriptor;

  std::unique_ptr<ConvLayer> v1Conv;
  std::unique_ptr<BNLayer> v1BN;
  std::unique_ptr<ActivationLayer> v1Activation;
  std::unique_ptr<MatMulLayer> v2Mul;
  std::unique_ptr<MatBiasLayer> v2Bias;
  std::unique_ptr<ActivationLayer> v2Activation;
  std::unique_ptr<MatMulLayer> v3Mul;
  std::unique_ptr<MatBiasLayer> v3Bias;
  // From version 3 on; null below.
  std::unique_ptr<MatMulLayer> sv3Mul;
  std::unique_ptr<MatBiasLayer> sv3Bias;
  std::unique_ptr<ConvLayer> vOwnershipConv;

  ValueHead(CudaHandles* cudaHandles, const ValueHeadDesc* desc, int maxBatchSize, int xSize, int ySize,
            const TensorDescriptors& trunkDescriptor, bool useFP16, bool useNHWC);
  ~ValueHead();
  ValueHead(const ValueHead&) = delete;
  ValueHead& operator=(const ValueHead&) = delete;

  size_t requiredWorkspaceBytes(CudaHandles* cudaHandles, const cudnnTensorDescriptor_t& trunkDescriptor,
                                int batchSize) const;
  void apply(CudaHandles* cudaHandles, const cudnnTensorDescriptor_t& trunkDescriptor, const bool* symmetries,
             int batchSize, const Buffers& buffers, const BatchMask& mask) const;
};

struct Model {
  std::string name;
  int version;
  int maxBatchSize;
  int xSize;
  int ySize;
  int numInputChannels;
  int numInputGlobalChannels;
  int numValueChannels;
  int numScoreValueChannels;
  int numOwnershipChannels;
  bool usingFP16;
  bool inputsUsingNHWC;
  bool usingNHWC;

  std::unique_ptr<TensorDescriptors> inputDescriptor;
  std::unique_ptr<Trunk> trunk;
  std::unique_ptr<PolicyHead> policyHead;
  std::unique_ptr<ValueHead> valueHead;

  // Throws StringError when the description does not fit posLen or the inputs of its version, before
  // anything is allocated on the device.
  Model(CudaHandles* cudaHandles, const ModelDesc* desc, int maxBatchSize, int posLen, bool inputsUseNHWC,
        bool useFP16, bool useNHWC);
  ~Model();
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  size_t requiredWorkspaceBytes(CudaHandles* cudaHandles, int batchSize) const;
  // The whole network on the first batchSize input rows of the buffers, under the board symmetry of the
  // three flags; outputs come back in the orientation of the input rows.
  void apply(CudaHandles* cudaHandles, int batchSize, bool requireExactPosLen, const bool* symmetries,
             const Buffers& buffers) const;
};

// Transforms buf in place by the board symmetry of the three flags (flag 0 reverses rows, flag 1 columns,
// flag 2 transposes; flips first, transpose last), or undoes it when inverse. scratchBuf holds as much as
// buf. Boards are square.
void applySymmetriesNCHW(const bool* symmetries, bool inverse, int batchSize, int cSize, int xSize, int ySize,
                         float* buf, float* scratchBuf);
void applySymmetriesNCHW(const bool* symmetries, bool inverse, int batchSize, int cSize, int xSize, int ySize,
                         half* buf, half* scratchBuf);
void applySymmetriesNHWC(const bool* symmetries, bool inverse, int batchSize, int cSize, int xSize, int ySize,
                         float* buf, float* scratchBuf);
void applySymmetriesNHWC(const bool* symmetries, bool inverse, int batchSize, int cSize, int xSize, int ySize,
                         half* buf, half* scratchBuf);
// The form of the buffer's precision and layout.
void applySymmetries(bool useFP16, bool useNHWC, const bool* symmetries, bool inverse, int batchSize, int cSize,
                     int xSize, int ySize, void* buf, void* scratchBuf);

#endif  // NEURALNET_CUDABACKEND_CUDANETWORK_H_
