/*
 * Computes the network's outputs for one position with plain loops over double-precision planes.
 * evaluate() places the input under the symmetry, runs the trunk, where the blocks add their
 * residuals to the running planes, and feeds the normalized result to the policy and value heads.
 * The mask and the count of board points come from channel 0 from version 3 on. Below that the
 * count stays 0, which is how the pooling helpers know to use their unmasked form.
 */
#include "tests/support/referencenet.h"

#include <algorithm>
#include <cmath>

namespace {

// Values lie channel by channel, then row by row, so appending one v to another stacks channels.
// With 2 rows of 3 columns, at(1, 1, 2) is index (1 * 2 + 1) * 3 + 2 = 11.
struct Planes {
  int c = 0, ySize = 0, xSize = 0;
  std::vector<double> v;
  Planes(int channels, int y, int x) : c(channels), ySize(y), xSize(x), v((size_t)channels * y * x, 0.0) {}
  double& at(int ch, int y, int x) { return v[((size_t)ch * ySize + y) * xSize + x]; }
  double at(int ch, int y, int x) const { return v[((size_t)ch * ySize + y) * xSize + x]; }
};

// The output keeps the input's height and width: kernel taps that fall outside the plane are
// skipped, which equals padding with zeros.
Planes conv(const ConvLayerDesc& d, const Planes& in) {
  Planes out(d.outChannels, in.ySize, in.xSize);
  int halfY = d.convYSize / 2, halfX = d.convXSize / 2;
  for(int o = 0; o < d.outChannels; o++)
    for(int y = 0; y < in.ySize; y++)
      for(int x = 0; x < in.xSize; x++) {
        double sum = 0.0;
        for(int i = 0; i < d.inChannels; i++)
          for(int ky = 0; ky < d.convYSize; ky++) {
            // The kernel is centred on the output point. Size 3 with dilation 2 reads rows y - 2,
            // y and y + 2.
            int sy = y + (ky - halfY) * d.dilationY;
            if(sy < 0 || sy >= in.ySize) continue;
            for(int kx = 0; kx < d.convXSize; kx++) {
              int sx = x + (kx - halfX) * d.dilationX;
              if(sx < 0 || sx >= in.xSize) continue;
              // Weights are ordered by output channel, input channel, kernel row and kernel
              // column, the last running fastest.
              double w = d.weights[((size_t)(o * d.inChannels + i) * d.convYSize + ky) * d.convXSize + kx];
              sum += w * in.at(i, sy, sx);
            }
          }
        out.at(o, y, x) = sum;
      }
  return out;
}

// (x - mean) / sqrt(variance + epsilon) * scale + bias, then ReLU, then times the mask when there is one.
Planes batchNormRelu(const BNLayerDesc& d, const Planes& in, const Planes* mask) {
  Planes out(in.c, in.ySize, in.xSize);
  for(int c = 0; c < in.c; c++) {
    // A missing scale or bias acts as the neutral 1 or 0, so its vector is not read.
    double scale = d.hasScale ? d.scale[c] : 1.0;
    double bias = d.hasBias ? d.bias[c] : 0.0;
    double stdev = std::sqrt((double)d.variance[c] + (double)d.epsilon);
    for(int y = 0; y < in.ySize; y++)
      for(int x = 0; x < in.xSize; x++) {
        double v = (in.at(c, y, x) - d.mean[c]) / stdev * scale + bias;
        v = std::max(v, 0.0);
        if(mask != nullptr) v *= mask->at(0, y, x);
        out.at(c, y, x) = v;
      }
  }
  return out;
}

// Weights are stored input by input: with 3 outputs, the weight from input 2 to output 1 is at 2 *
// 3 + 1 = 7.
std::vector<double> matMul(const MatMulLayerDesc& d, const std::vector<double>& in) {
  std::vector<double> out(d.outChannels, 0.0);
  for(int j = 0; j < d.outChannels; j++)
    for(int i = 0; i < d.inChannels; i++)
      out[j] += in[i] * d.weights[(size_t)i * d.outChannels + j];
  return out;
}

void addBias(const MatBiasLayerDesc& d, std::vector<double>& v) {
  for(int i = 0; i < d.numChannels; i++)
    v[i] += d.weights[i];
}

void addPerChannel(Planes& p, const std::vector<double>& bias) {
  for(int c = 0; c < p.c; c++)
    for(int y = 0; y < p.ySize; y++)
      for(int x = 0; x < p.xSize; x++)
        p.at(c, y, x) += bias[c];
}

double channelSum(const Planes& p, int c) {
  double s = 0.0;
  for(int y = 0; y < p.ySize; y++)
    for(int x = 0; x < p.xSize; x++)
      s += p.at(c, y, x);
  return s;
}

// Starting from 0 gives the true maximum only for planes without negative values; globalPool() is
// called on batchNormRelu() results, which meet this.
double channelMaxPositive(const Planes& p, int c) {
  double m = 0.0;
  for(int y = 0; y < p.ySize; y++)
    for(int x = 0; x < p.xSize; x++)
      m = std::max(m, p.at(c, y, x));
  return m;
}

// Per channel: with board points, the mean over them, the mean times (side - 14) / 10 and the maximum;
// without, the plane's mean and maximum. Features grouped by kind, channel fastest.
std::vector<double> globalPool(const Planes& p, double boardPoints) {
  bool masked = boardPoints > 0;
  int numFeatures = masked ? 3 : 2;
  std::vector<double> out((size_t)numFeatures * p.c);
  for(int c = 0; c < p.c; c++) {
    // The sum covers the whole plane yet is divided by the board points alone. That works because
    // the mask has already zeroed the points off the board.
    double sum = channelSum(p, c);
    double maxPos = channelMaxPositive(p, c);
    if(masked) {
      double mean = sum / boardPoints;
      out[c] = mean;
      // The side is the square root of the point count, so 361 points give 19 and a factor of (19
      // - 14) * 0.1 = 0.5.
      out[p.c + c] = mean * (std::sqrt(boardPoints) - 14.0) * 0.1;
      out[2 * p.c + c] = maxPos;
    } else {
      out[c] = sum / (p.xSize * p.ySize);
      out[p.c + c] = maxPos;
    }
  }
  return out;
}

// Unlike globalPool() this takes no maximum. With board points it gives three multiples of the
// mean, otherwise the mean alone.
std::vector<double> valuePool(const Planes& p, double boardPoints) {
  bool masked = boardPoints > 0;
  std::vector<double> out((size_t)(masked ? 3 : 1) * p.c);
  for(int c = 0; c < p.c; c++) {
    double sum = channelSum(p, c);
    if(masked) {
      double mean = sum / boardPoints;
      double r = std::sqrt(boardPoints) - 14.0;
      out[c] = mean;
      out[p.c + c] = mean * r * 0.1;
      // For 361 points r is 5, so the factor is 25 * 0.01 - 0.1 = 0.15.
      out[2 * p.c + c] = mean * (r * r * 0.01 - 0.1);
    } else {
      out[c] = sum / (p.xSize * p.ySize);
    }
  }
  return out;
}

// Where the symmetry sends point (x, y): flips first, then the transpose.
void transformPoint(int symmetry, int xSize, int ySize, int x, int y, int& tx, int& ty) {
  // The order matters: on a 5x5 plane symmetry 5 sends (1, 0) to (1, 4) and then to (4, 1). A
  // transposed point fits the same plane size only when xSize equals ySize.
  if(symmetry & 1) y = ySize - 1 - y;
  if(symmetry & 2) x = xSize - 1 - x;
  if(symmetry & 4) std::swap(x, y);
  tx = x;
  ty = y;
}

}  // namespace

namespace ReferenceNet {

Output evaluate(const ModelDesc& desc, int xSize, int ySize, const std::vector<float>& spatial,
                const std::vector<float>& global, int symmetry, bool exactBoard) {
  const int version = desc.version;
  Planes input(desc.numInputChannels, ySize, xSize);
  for(int c = 0; c < desc.numInputChannels; c++)
    for(int y = 0; y < ySize; y++)
      for(int x = 0; x < xSize; x++) {
        int tx, ty;
        transformPoint(symmetry, xSize, ySize, x, y, tx, ty);
        // Reads at the original point and writes at the transformed one; the board outputs at the
        // end use the same mapping in reverse.
        input.at(c, ty, tx) = spatial[((size_t)c * ySize + y) * xSize + x];
      }

  Planes maskPlane(1, ySize, xSize);
  double boardPoints = 0.0;
  const Planes* mask = nullptr;
  if(version >= 3) {
    for(int y = 0; y < ySize; y++)
      for(int x = 0; x < xSize; x++) {
        // Taken from the transformed input, so the mask lines up with the feature planes.
        maskPlane.at(0, y, x) = input.at(0, y, x);
        boardPoints += input.at(0, y, x);
      }
    // With exactBoard only the masking is dropped. boardPoints is still counted, so pooling keeps
    // its three features per channel.
    if(!exactBoard) mask = &maskPlane;
  }

  // Trunk.
  const TrunkDesc& trunk = desc.trunk;
  Planes x = conv(trunk.initialConv, input);
  if(version >= 3) {
    std::vector<double> g(global.begin(), global.end());
    addPerChannel(x, matMul(trunk.initialMatMul, g));
  }
  for(const TrunkBlockDesc& block : trunk.blocks) {
    Planes residual(0, 0, 0);
    if(const ResidualBlockDesc* b = block.ordinary()) {
      Planes t = batchNormRelu(b->preBN, x, mask);
      Planes m = batchNormRelu(b->midBN, conv(b->regularConv, t), mask);
      residual = conv(b->finalConv, m);
    } else if(const DilatedResidualBlockDesc* b = block.dilated()) {
      Planes t = batchNormRelu(b->preBN, x, mask);
      Planes r = conv(b->regularConv, t);
      Planes d = conv(b->dilatedConv, t);
      // Regular channels come first and dilated ones after them, the order in which midBN and
      // finalConv index their channels.
      Planes cat(r.c + d.c, ySize, xSize);
      std::copy(r.v.begin(), r.v.end(), cat.v.begin());
      std::copy(d.v.begin(), d.v.end(), cat.v.begin() + r.v.size());
      residual = conv(b->finalConv, batchNormRelu(b->midBN, cat, mask));
    } else if(const GPoolResidualBlockDesc* b = block.gpool()) {
      Planes t = batchNormRelu(b->preBN, x, mask);
      Planes r = conv(b->regularConv, t);
      Planes g = batchNormRelu(b->gpoolBN, conv(b->gpoolConv, t), mask);
      // The pooled branch acts on the regular branch only as one added number per channel, before
      // midBN normalizes the sum.
      addPerChannel(r, matMul(b->gpoolToBiasMul, globalPool(g, boardPoints)));
      residual = conv(b->finalConv, batchNormRelu(b->midBN, r, mask));
    }
    // x carries values without a final normalization or ReLU; every block applies its own preBN,
    // and trunkTipBN does it once after the last.
    for(size_t i = 0; i < x.v.size(); i++)
      x.v[i] += residual.v[i];
  }
  Planes trunkOut = batchNormRelu(trunk.trunkTipBN, x, mask);

  // Policy head.
  const PolicyHeadDesc& ph = desc.policyHead;
  Planes p1 = conv(ph.p1Conv, trunkOut);
  Planes g1 = batchNormRelu(ph.g1BN, conv(ph.g1Conv, trunkOut), mask);
  std::vector<double> g1Pooled = globalPool(g1, boardPoints);
  // The same pooled features serve twice, as a bias on the move planes here and as the source of
  // the pass logit below.
  addPerChannel(p1, matMul(ph.gpoolToBiasMul, g1Pooled));
  Planes p2 = conv(ph.p2Conv, batchNormRelu(ph.p1BN, p1, mask));
  double pass = matMul(ph.gpoolToPassMul, g1Pooled)[0];

  // Value head.
  const ValueHeadDesc& vh = desc.valueHead;
  Planes v1 = batchNormRelu(vh.v1BN, conv(vh.v1Conv, trunkOut), mask);
  std::vector<double> v2 = matMul(vh.v2Mul, valuePool(v1, boardPoints));
  addBias(vh.v2Bias, v2);
  for(double& v : v2)
    v = std::max(v, 0.0);

  Output out;
  out.value = matMul(vh.v3Mul, v2);
  addBias(vh.v3Bias, out.value);
  // Stays without channels below version 3, where it is not read. Otherwise it comes from the v1
  // planes, before pooling discards the positions.
  Planes ownership(0, ySize, xSize);
  if(version >= 3) {
    out.scoreValue = matMul(vh.sv3Mul, v2);
    addBias(vh.sv3Bias, out.scoreValue);
    ownership = conv(vh.vOwnershipConv, v1);
  }

  // Board outputs back in the input's orientation.
  out.policy.assign((size_t)xSize * ySize + 1, 0.0);
  if(version >= 3) out.ownership.assign((size_t)xSize * ySize, 0.0);
  for(int y = 0; y < ySize; y++)
    for(int xx = 0; xx < xSize; xx++) {
      int tx, ty;
      transformPoint(symmetry, xSize, ySize, xx, y, tx, ty);
      // The logit for a point is fetched from where that point was placed, so no inverse symmetry
      // is needed.
      out.policy[(size_t)y * xSize + xx] = p2.at(0, ty, tx);
      if(version >= 3) out.ownership[(size_t)y * xSize + xx] = ownership.at(0, ty, tx);
    }
  out.policy[(size_t)xSize * ySize] = pass;
  return out;
}

}  // namespace ReferenceNet
