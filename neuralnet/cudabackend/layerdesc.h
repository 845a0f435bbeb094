#ifndef NEURALNET_CUDABACKEND_LAYERDESC_H_
#define NEURALNET_CUDABACKEND_LAYERDESC_H_

#include <cstdint>
#include <string>
#include <vector>

#include "neuralnet/cudabackend/modeltokens.h"

// Descriptions of the single layers of a network as a model file states them, weights held on the host as
// 32-bit floats. Each is parsed from the current position of the model's token stream and leaves the
// stream just behind its own tokens; a malformed record throws StringError with its name and the reason.
// Records are moved, never copied.

// Bounds far beyond any real network. A corrupt or hostile count fails cleanly instead of overflowing
// the sizes computed from it or asking for a huge allocation before its weights have been seen.
namespace ModelDescLimits {
constexpr int MAX_FILTER_SIZE = 255;
constexpr int MAX_DILATION = 255;
constexpr int MAX_CHANNELS = 1 << 16;
constexpr int64_t MAX_LAYER_WEIGHTS = int64_t(1) << 27;
}  // namespace ModelDescLimits

struct ConvLayerDesc {
  std::string name;
  int convYSize = 0;
  int convXSize = 0;
  int inChannels = 0;
  int outChannels = 0;
  int dilationY = 1;
  int dilationX = 1;
  // outChannels x inChannels x convYSize x convXSize: weight (o, i, y, x) at
  // ((o*inChannels+i)*convYSize+y)*convXSize+x.
  std::vector<float> weights;

  ConvLayerDesc() = default;
  explicit ConvLayerDesc(ModelTokenReader& in);
  ConvLayerDesc(ConvLayerDesc&&) = default;
  ConvLayerDesc& operator=(ConvLayerDesc&&) = default;
  ConvLayerDesc(const ConvLayerDesc&) = delete;
  ConvLayerDesc& operator=(const ConvLayerDesc&) = delete;
};

struct BNLayerDesc {
  std::string name;
  int numChannels = 0;
  float epsilon = 0.001f;
  bool hasScale = false;
  bool hasBias = false;
  // numChannels values each. Without stored scales every scale is 1; without stored biases every bias is 0.
  std::vector<float> mean;
  std::vector<float> variance;
  std::vector<float> scale;
  std::vector<float> bias;

  BNLayerDesc() = default;
  explicit BNLayerDesc(ModelTokenReader& in);
  BNLayerDesc(BNLayerDesc&&) = default;
  BNLayerDesc& operator=(BNLayerDesc&&) = default;
  BNLayerDesc(const BNLayerDesc&) = delete;
  BNLayerDesc& operator=(const BNLayerDesc&) = delete;
};

// Every activation of the network is a rectified linear unit; the name is all there is.
struct ActivationLayerDesc {
  std::string name;

  ActivationLayerDesc() = default;
  explicit ActivationLayerDesc(ModelTokenReader& in);
  ActivationLayerDesc(ActivationLayerDesc&&) = default;
  ActivationLayerDesc& operator=(ActivationLayerDesc&&) = default;
  ActivationLayerDesc(const ActivationLayerDesc&) = delete;
  ActivationLayerDesc& operator=(const ActivationLayerDesc&) = delete;
};

struct MatMulLayerDesc {
  std::string name;
  int inChannels = 0;
  int outChannels = 0;
  // inChannels x outChannels: the weight from input i to output j at i*outChannels+j.
  std::vector<float> weights;

  MatMulLayerDesc() = default;
  explicit MatMulLayerDesc(ModelTokenReader& in);
  MatMulLayerDesc(MatMulLayerDesc&&) = default;
  MatMulLayerDesc& operator=(MatMulLayerDesc&&) = default;
  MatMulLayerDesc(const MatMulLayerDesc&) = delete;
  MatMulLayerDesc& operator=(const MatMulLayerDesc&) = delete;
};

struct MatBiasLayerDesc {
  std::string name;
  int numChannels = 0;
  std::vector<float> weights;

  MatBiasLayerDesc() = default;
  explicit MatBiasLayerDesc(ModelTokenReader& in);
  MatBiasLayerDesc(MatBiasLayerDesc&&) = default;
  MatBiasLayerDesc& operator=(MatBiasLayerDesc&&) = default;
  MatBiasLayerDesc(const MatBiasLayerDesc&) = delete;
  MatBiasLayerDesc& operator=(const MatBiasLayerDesc&) = delete;
};

#endif  // NEURALNET_CUDABACKEND_LAYERDESC_H_
