/*
 * Runs generated networks forward with plain loops and checks the size of what comes out. Planes
 * holds the spatial data, and small helpers apply one layer or one pooling step each. forward()
 * makes random inputs, adds each block's result to the trunk, then feeds the trunk to the policy
 * and value heads. The helpers check channel counts with EXPECT, which reports a mismatch but does
 * not stop the loops that follow.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/rand.h"
#include "tests/support/modelwriter.h"

using std::vector;

// A plain host evaluation of a generated network, only to show that the writer's weight scales give
// finite outputs of ordinary size for every version and depth. The pooled features follow the network's
// structure (means, a board-size-scaled mean, a maximum); their exact formulas do not matter here.
namespace {

// Values are stored channel by channel, so one channel is a single run of h * w values. The
// helpers that walk v directly and the plain append in concat depend on this order.
struct Planes {
  int c, h, w;
  vector<float> v;
  Planes(int c_, int h_, int w_) : c(c_), h(h_), w(w_), v(static_cast<size_t>(c_) * h_ * w_, 0.0f) {}
  float& at(int ch, int y, int x) { return v[(static_cast<size_t>(ch) * h + y) * w + x]; }
  float at(int ch, int y, int x) const { return v[(static_cast<size_t>(ch) * h + y) * w + x]; }
};

// The output keeps the input's height and width. Positions outside the board count as zero.
Planes conv(const Planes& in, const ConvLayerDesc& d) {
  EXPECT_EQ(in.c, d.inChannels) << d.name;
  Planes out(d.outChannels, in.h, in.w);
  for(int o = 0; o < d.outChannels; o++)
    for(int i = 0; i < d.inChannels; i++)
      for(int ky = 0; ky < d.convYSize; ky++)
        for(int kx = 0; kx < d.convXSize; kx++) {
          float wt =
              d.weights[((static_cast<size_t>(o) * d.inChannels + i) * d.convYSize + ky) * d.convXSize + kx];
          // Offset from the filter's centre: in a filter of 3 with dilation 2, row 0 gives (0 - 1)
          // * 2 = -2.
          int dy = (ky - d.convYSize / 2) * d.dilationY;
          int dx = (kx - d.convXSize / 2) * d.dilationX;
          // Skips positions whose source lies off the board. At height 9, an offset of -2 runs y
          // from 2 to 8 and reads rows 0 to 6.
          for(int y = std::max(0, -dy); y < std::min(in.h, in.h - dy); y++)
            for(int x = std::max(0, -dx); x < std::min(in.w, in.w - dx); x++)
              out.at(o, y, x) += wt * in.at(i, y + dy, x + dx);
        }
  return out;
}

void bnRelu(Planes& p, const BNLayerDesc& d) {
  EXPECT_EQ(p.c, d.numChannels) << d.name;
  for(int c = 0; c < p.c; c++)
    for(int k = 0; k < p.h * p.w; k++) {
      float& x = p.v[static_cast<size_t>(c) * p.h * p.w + k];
      // Needs no test of hasScale or hasBias, because the parser fills absent scales with 1 and
      // absent biases with 0.
      x = (x - d.mean[c]) / std::sqrt(d.variance[c] + d.epsilon) * d.scale[c] + d.bias[c];
      x = std::max(x, 0.0f);
    }
}

vector<float> matmul(const vector<float>& in, const MatMulLayerDesc& d) {
  EXPECT_EQ(static_cast<int>(in.size()), d.inChannels) << d.name;
  vector<float> out(d.outChannels, 0.0f);
  for(int i = 0; i < d.inChannels; i++)
    for(int j = 0; j < d.outChannels; j++)
      out[j] += in[i] * d.weights[static_cast<size_t>(i) * d.outChannels + j];
  return out;
}

// Feature-major: every channel's mean, then the scaled means (and, with three features, the maxima).
vector<float> pool(const Planes& p, int features, bool maxLast) {
  const float area = static_cast<float>(p.h * p.w);
  // Gives -0.5 for a side of 9 and 2.3 for a side of 37.
  const float sizeScale = (std::sqrt(area) - 14.0f) / 10.0f;
  vector<float> out(static_cast<size_t>(p.c) * features);
  for(int c = 0; c < p.c; c++) {
    // A maximum that starts at 0 is right only for values that are not negative. Each caller pools
    // straight after bnRelu, which ensures that.
    float sum = 0, mx = 0;
    for(int k = 0; k < p.h * p.w; k++) {
      float x = p.v[static_cast<size_t>(c) * p.h * p.w + k];
      sum += x;
      mx = std::max(mx, x);
    }
    float mean = sum / area;
    out[c] = mean;
    // With two features and maxLast the second is the maximum; otherwise it is the scaled mean.
    // Channel 1 of 4 fills entries 1, 5 and, with three features, 9.
    if(features >= 2) out[p.c + c] = maxLast && features == 2 ? mx : mean * sizeScale;
    if(features >= 3) out[2 * p.c + c] = maxLast ? mx : mean * (sizeScale * sizeScale - 0.1f);
  }
  return out;
}

void addPerChannel(Planes& p, const vector<float>& bias) {
  for(int c = 0; c < p.c; c++)
    for(int k = 0; k < p.h * p.w; k++)
      p.v[static_cast<size_t>(c) * p.h * p.w + k] += bias[c];
}

void addInto(Planes& trunk, const Planes& branch) {
  for(size_t k = 0; k < trunk.v.size(); k++)
    trunk.v[k] += branch.v[k];
}

// The channels of a come first. Both inputs must have the same height and width.
Planes concat(const Planes& a, const Planes& b) {
  Planes out(a.c + b.c, a.h, a.w);
  std::copy(a.v.begin(), a.v.end(), out.v.begin());
  std::copy(b.v.begin(), b.v.end(), out.v.begin() + a.v.size());
  return out;
}

float rms(const vector<float>& v) {
  double s = 0;
  for(float x : v)
    s += double(x) * x;
  return static_cast<float>(std::sqrt(s / v.size()));
}

// scoreValue and ownership stay empty for versions 1 and 2. The last entry of policy is the pass
// move, after the board positions.
struct Outputs {
  vector<float> trunk, policy, value, scoreValue, ownership;
};

Outputs forward(const ModelDesc& m, int side, Rand& rand) {
  const int pooled = m.version <= 2 ? 2 : 3;
  Planes input(m.numInputChannels, side, side);
  for(size_t k = 0; k < input.v.size(); k++)
    input.v[k] = rand.nextUInt(4) == 0 ? 1.0f : 0.0f;
  // The first channel is overwritten with ones over the whole board, whatever was drawn for it.
  for(int k = 0; k < side * side; k++)
    input.v[k] = 1.0f;
  vector<float> global(m.numInputGlobalChannels);
  for(float& g : global)
    g = rand.nextUInt(2) == 0 ? 1.0f : 0.0f;

  Planes t = conv(input, m.trunk.initialConv);
  if(m.version >= 3) addPerChannel(t, matmul(global, m.trunk.initialMatMul));
  for(const TrunkBlockDesc& e : m.trunk.blocks) {
    // Works on a copy, because the normalisation changes its argument in place and t must keep the
    // unnormalised sum to which the block's result is added.
    Planes pre = t;
    if(const ResidualBlockDesc* b = e.ordinary()) {
      bnRelu(pre, b->preBN);
      Planes mid = conv(pre, b->regularConv);
      bnRelu(mid, b->midBN);
      addInto(t, conv(mid, b->finalConv));
    } else if(const DilatedResidualBlockDesc* b = e.dilated()) {
      bnRelu(pre, b->preBN);
      // The regular channels must come first, since midBN and finalConv address the joined
      // channels by position.
      Planes mid = concat(conv(pre, b->regularConv), conv(pre, b->dilatedConv));
      bnRelu(mid, b->midBN);
      addInto(t, conv(mid, b->finalConv));
    } else if(const GPoolResidualBlockDesc* b = e.gpool()) {
      bnRelu(pre, b->preBN);
      Planes reg = conv(pre, b->regularConv);
      Planes g = conv(pre, b->gpoolConv);
      bnRelu(g, b->gpoolBN);
      // The pooled branch reaches the regular one only as a single bias per channel, added before
      // midBN.
      addPerChannel(reg, matmul(pool(g, pooled, true), b->gpoolToBiasMul));
      bnRelu(reg, b->midBN);
      addInto(t, conv(reg, b->finalConv));
    }
  }
  bnRelu(t, m.trunk.trunkTipBN);

  Outputs out;
  out.trunk = t.v;
  const PolicyHeadDesc& p = m.policyHead;
  Planes p1 = conv(t, p.p1Conv);
  Planes g1 = conv(t, p.g1Conv);
  bnRelu(g1, p.g1BN);
  vector<float> g1Pooled = pool(g1, pooled, true);
  addPerChannel(p1, matmul(g1Pooled, p.gpoolToBiasMul));
  bnRelu(p1, p.p1BN);
  out.policy = conv(p1, p.p2Conv).v;
  out.policy.push_back(matmul(g1Pooled, p.gpoolToPassMul)[0]);

  const ValueHeadDesc& v = m.valueHead;
  Planes v1 = conv(t, v.v1Conv);
  bnRelu(v1, v.v1BN);
  // Versions 1 and 2 pool only the mean; later ones use three features with no maximum among them.
  vector<float> v2 = matmul(pool(v1, m.version <= 2 ? 1 : 3, false), v.v2Mul);
  for(size_t k = 0; k < v2.size(); k++)
    v2[k] = std::max(0.0f, v2[k] + v.v2Bias.weights[k]);
  out.value = matmul(v2, v.v3Mul);
  for(size_t k = 0; k < out.value.size(); k++)
    out.value[k] += v.v3Bias.weights[k];
  if(m.version >= 3) {
    out.scoreValue = matmul(v2, v.sv3Mul);
    for(size_t k = 0; k < out.scoreValue.size(); k++)
      out.scoreValue[k] += v.sv3Bias.weights[k];
    // Ownership is computed from the planes before pooling, so it has a value for each position.
    out.ownership = conv(v1, v.vOwnershipConv).v;
  }
  return out;
}

// An empty vector passes, which is what the outputs absent from versions 1 and 2 rely on. A failed
// ASSERT leaves only this helper, so the test goes on to the next output.
void expectSane(const vector<float>& v, float maxAbs, const char* what) {
  for(float x : v) {
    ASSERT_TRUE(std::isfinite(x)) << what;
    ASSERT_LT(std::fabs(x), maxAbs) << what;
  }
}

TEST(ModelWriterForward, GeneratedNetworksGiveFiniteOutputsOfOrdinarySize) {
  const char* mixes[] = {"oog", "odgodgodgodgodgg"};
  for(int version = 1; version <= 6; version++) {
    for(const char* mix : mixes) {
      SCOPED_TRACE("version " + std::to_string(version) + " blocks " + mix);
      ModelWriter::RandomModelShape shape;
      shape.version = version;
      shape.blocks = mix;
      shape.seed = std::string("forward ") + mix;
      ModelDesc m = ModelWriter::randomModelDesc(shape);
      // A new generator with the same seed for each network keeps its inputs independent of the
      // networks run before it.
      Rand rand("forward inputs");
      Outputs out = forward(m, version <= 2 ? 37 : 9, rand);
      float trunkRms = rms(out.trunk);
      EXPECT_GT(trunkRms, 0.05f);
      EXPECT_LT(trunkRms, 10.0f);
      expectSane(out.policy, 50.0f, "policy");
      expectSane(out.value, 20.0f, "value");
      expectSane(out.scoreValue, 20.0f, "score value");
      expectSane(out.ownership, 20.0f, "ownership");
      // Not all logits alike: the policy depends on the position.
      EXPECT_GT(rms(out.policy), 1e-3f);
    }
  }
}

}  // namespace
