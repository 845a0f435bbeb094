/*
 * Holds the shapes and host weights of the policy and value heads. A default head is empty, while
 * the parsing constructor fills it from the token stream and throws when neighbouring layers
 * disagree, so a parsed head has matching channel counts. Heads can be moved but not copied, like
 * the layer records they own.
 */
#ifndef NEURALNET_CUDABACKEND_HEADDESC_H_
#define NEURALNET_CUDABACKEND_HEADDESC_H_

#include <string>

#include "neuralnet/cudabackend/layerdesc.h"

// The two output heads on top of the trunk, members in file order.

struct PolicyHeadDesc {
  std::string name;
  // Remains -1 until parsing stores the model version.
  int version = -1;
  ConvLayerDesc p1Conv;
  ConvLayerDesc g1Conv;
  BNLayerDesc g1BN;
  ActivationLayerDesc g1Activation;
  // Works on the same pooled g1 features as gpoolToPassMul, but gives one value per p1 channel
  // where that one gives a single value.
  MatMulLayerDesc gpoolToBiasMul;
  BNLayerDesc p1BN;
  ActivationLayerDesc p1Activation;
  ConvLayerDesc p2Conv;
  MatMulLayerDesc gpoolToPassMul;

  PolicyHeadDesc() = default;
  PolicyHeadDesc(ModelTokenReader& in, int modelVersion);
  PolicyHeadDesc(PolicyHeadDesc&&) = default;
  PolicyHeadDesc& operator=(PolicyHeadDesc&&) = default;
  PolicyHeadDesc(const PolicyHeadDesc&) = delete;
  PolicyHeadDesc& operator=(const PolicyHeadDesc&) = delete;
};

struct ValueHeadDesc {
  std::string name;
  int version = -1;
  ConvLayerDesc v1Conv;
  BNLayerDesc v1BN;
  ActivationLayerDesc v1Activation;
  MatMulLayerDesc v2Mul;
  MatBiasLayerDesc v2Bias;
  ActivationLayerDesc v2Activation;
  MatMulLayerDesc v3Mul;
  MatBiasLayerDesc v3Bias;
  // From version 3 on; below it empty records with zero channel counts.
  MatMulLayerDesc sv3Mul;
  MatBiasLayerDesc sv3Bias;
  ConvLayerDesc vOwnershipConv;

  ValueHeadDesc() = default;
  ValueHeadDesc(ModelTokenReader& in, int modelVersion);
  ValueHeadDesc(ValueHeadDesc&&) = default;
  ValueHeadDesc& operator=(ValueHeadDesc&&) = default;
  ValueHeadDesc(const ValueHeadDesc&) = delete;
  ValueHeadDesc& operator=(const ValueHeadDesc&) = delete;
};

#endif  // NEURALNET_CUDABACKEND_HEADDESC_H_
