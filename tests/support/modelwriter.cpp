/*
 * Generates random network descriptions and writes descriptions as model text, plain or gzipped.
 * randomModelDesc checks a shape, then draws all layers from one seeded generator through the
 * random... helpers. writeModelText walks the finished description with the write... helpers,
 * which send names, sizes and weights through a buffered TextOut. The version steers both halves:
 * 1 and 2 carry a board size, while 3 and later carry global inputs, score values and ownership,
 * so a change to one half needs its match in the other.
 */
#include "tests/support/modelwriter.h"

#include <zlib.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

#include "core/errors.h"
#include "neuralnet/modelversion.h"

namespace ModelWriter {

namespace {

// Text is collected in one buffer and flushed to the stream in large pieces.
class TextOut {
 public:
  explicit TextOut(std::ostream& o) : out(o) { buf.reserve(1 << 16); }
  // The last piece of text reaches the stream here, so a TextOut has to end before its stream is
  // read or closed.
  ~TextOut() { flush(); }

  TextOut& str(const std::string& s) {
    buf += s;
    maybeFlush();
    return *this;
  }
  // Does not check the buffer size; the ch call after each number does that. A long long needs at
  // most 20 characters, so tmp cannot run out.
  TextOut& num(long long x) {
    char tmp[32];
    auto r = std::to_chars(tmp, tmp + sizeof(tmp), x);
    buf.append(tmp, r.ptr);
    return *this;
  }
  // Without a precision, to_chars gives the shortest text that reads back as the same float, and
  // it ignores the locale: 0.1f becomes 0.1.
  TextOut& flt(float x) {
    char tmp[64];
    auto r = std::to_chars(tmp, tmp + sizeof(tmp), x);
    buf.append(tmp, r.ptr);
    return *this;
  }
  TextOut& ch(char c) {
    buf.push_back(c);
    maybeFlush();
    return *this;
  }
  void flush() {
    out.write(buf.data(), static_cast<std::streamsize>(buf.size()));
    buf.clear();
  }

 private:
  void maybeFlush() {
    if(buf.size() >= (1 << 16)) flush();
  }
  std::ostream& out;
  std::string buf;
};

// Writes v[begin] up to but not including v[end], separated by spaces. An empty range still gives
// its line end.
void writeFloatLine(TextOut& t, const std::vector<float>& v, size_t begin, size_t end) {
  for(size_t k = begin; k < end; k++) {
    if(k > begin) t.ch(' ');
    t.flt(v[k]);
  }
  t.ch('\n');
}

void writeConv(TextOut& t, const ConvLayerDesc& c) {
  t.str(c.name).ch('\n');
  t.num(c.convYSize).ch(' ').num(c.convXSize).ch(' ').num(c.inChannels).ch(' ').num(c.outChannels).ch(' ');
  t.num(c.dilationY).ch(' ').num(c.dilationX).ch('\n');
  // The cast comes first so that the whole product is computed as size_t and not as int. The check
  // below has to precede the loops, which index weights without any further test.
  size_t expected = static_cast<size_t>(c.convYSize) * c.convXSize * c.inChannels * c.outChannels;
  if(c.weights.size() != expected)
    throw StringError("ModelWriter: weights of " + c.name + " do not fit its sizes");
  // The file lists, for each filter point and input channel, a line of the weights of every output channel.
  for(int y = 0; y < c.convYSize; y++) {
    for(int x = 0; x < c.convXSize; x++) {
      for(int i = 0; i < c.inChannels; i++) {
        for(int o = 0; o < c.outChannels; o++) {
          if(o > 0) t.ch(' ');
          // Memory runs by output channel, input channel, row and column, outermost first, while
          // the text has the output channel innermost. With 2 input channels and a 3 x 3 filter, o
          // = 1, i = 0, y = 2, x = 1 reads index ((1 * 2 + 0) * 3 + 2) * 3 + 1 = 25.
          t.flt(c.weights[((static_cast<size_t>(o) * c.inChannels + i) * c.convYSize + y) * c.convXSize + x]);
        }
        t.ch('\n');
      }
    }
  }
}

// The two 0 or 1 flags on the size line announce whether a scale line and a bias line follow mean
// and variance. Values without their flag are left out, even where the vectors hold some.
void writeBN(TextOut& t, const BNLayerDesc& b) {
  t.str(b.name).ch('\n');
  t.num(b.numChannels)
      .ch(' ')
      .flt(b.epsilon)
      .ch(' ')
      .num(b.hasScale ? 1 : 0)
      .ch(' ')
      .num(b.hasBias ? 1 : 0)
      .ch('\n');
  writeFloatLine(t, b.mean, 0, b.mean.size());
  writeFloatLine(t, b.variance, 0, b.variance.size());
  if(b.hasScale) writeFloatLine(t, b.scale, 0, b.scale.size());
  if(b.hasBias) writeFloatLine(t, b.bias, 0, b.bias.size());
}

void writeActivation(TextOut& t, const ActivationLayerDesc& a) { t.str(a.name).ch('\n'); }

// Weights lie in memory by input channel, as in the text, so each line is one unbroken range: with
// 3 outputs, input 2 takes indices 6 to 8.
void writeMatMul(TextOut& t, const MatMulLayerDesc& m) {
  t.str(m.name).ch('\n');
  t.num(m.inChannels).ch(' ').num(m.outChannels).ch('\n');
  if(m.weights.size() != static_cast<size_t>(m.inChannels) * m.outChannels)
    throw StringError("ModelWriter: weights of " + m.name + " do not fit its sizes");
  for(int i = 0; i < m.inChannels; i++)
    writeFloatLine(t, m.weights, static_cast<size_t>(i) * m.outChannels,
                   static_cast<size_t>(i + 1) * m.outChannels);
}

void writeMatBias(TextOut& t, const MatBiasLayerDesc& m) {
  t.str(m.name).ch('\n');
  t.num(m.numChannels).ch('\n');
  writeFloatLine(t, m.weights, 0, m.weights.size());
}

// The text marks each block with a word for its kind, then the block's name and its layers. Layers
// carry no marks of their own beyond their names, so their order is part of the format and must
// not be changed here alone.
void writeTrunk(TextOut& t, const TrunkDesc& trunk, int version) {
  t.str(trunk.name).ch('\n');
  t.num(trunk.numBlocks).ch(' ').num(trunk.trunkNumChannels).ch(' ').num(trunk.midNumChannels).ch(' ');
  t.num(trunk.regularNumChannels)
      .ch(' ')
      .num(trunk.dilatedNumChannels)
      .ch(' ')
      .num(trunk.gpoolNumChannels)
      .ch('\n');
  writeConv(t, trunk.initialConv);
  // The global inputs enter the trunk through this matrix, and versions 1 and 2 have none.
  if(version >= 3) writeMatMul(t, trunk.initialMatMul);
  for(const TrunkBlockDesc& entry : trunk.blocks) {
    // Each accessor also tests the kind: a null result passes the entry on to the next branch.
    if(const ResidualBlockDesc* b = entry.ordinary()) {
      t.str("ordinary_block\n").str(b->name).ch('\n');
      writeBN(t, b->preBN);
      writeActivation(t, b->preActivation);
      writeConv(t, b->regularConv);
      writeBN(t, b->midBN);
      writeActivation(t, b->midActivation);
      writeConv(t, b->finalConv);
    } else if(const DilatedResidualBlockDesc* b = entry.dilated()) {
      t.str("dilated_block\n").str(b->name).ch('\n');
      writeBN(t, b->preBN);
      writeActivation(t, b->preActivation);
      writeConv(t, b->regularConv);
      writeConv(t, b->dilatedConv);
      writeBN(t, b->midBN);
      writeActivation(t, b->midActivation);
      writeConv(t, b->finalConv);
    } else if(const GPoolResidualBlockDesc* b = entry.gpool()) {
      t.str("gpool_block\n").str(b->name).ch('\n');
      writeBN(t, b->preBN);
      writeActivation(t, b->preActivation);
      writeConv(t, b->regularConv);
      writeConv(t, b->gpoolConv);
      writeBN(t, b->gpoolBN);
      writeActivation(t, b->gpoolActivation);
      writeMatMul(t, b->gpoolToBiasMul);
      writeBN(t, b->midBN);
      writeActivation(t, b->midActivation);
      writeConv(t, b->finalConv);
    } else {
      throw StringError("ModelWriter: unknown block kind in trunk");
    }
  }
  writeBN(t, trunk.trunkTipBN);
  writeActivation(t, trunk.trunkTipActivation);
}

// The layers follow the order in which randomModelDesc makes them: the g1 branch, up to the matrix
// that turns its pooled values into biases, stands between p1Conv and p1BN.
void writePolicyHead(TextOut& t, const PolicyHeadDesc& p) {
  t.str(p.name).ch('\n');
  writeConv(t, p.p1Conv);
  writeConv(t, p.g1Conv);
  writeBN(t, p.g1BN);
  writeActivation(t, p.g1Activation);
  writeMatMul(t, p.gpoolToBiasMul);
  writeBN(t, p.p1BN);
  writeActivation(t, p.p1Activation);
  writeConv(t, p.p2Conv);
  writeMatMul(t, p.gpoolToPassMul);
}

// Versions 1 and 2 end with v3Bias; the score layers and the ownership convolution are appended
// from version 3 on.
void writeValueHead(TextOut& t, const ValueHeadDesc& v, int version) {
  t.str(v.name).ch('\n');
  writeConv(t, v.v1Conv);
  writeBN(t, v.v1BN);
  writeActivation(t, v.v1Activation);
  writeMatMul(t, v.v2Mul);
  writeMatBias(t, v.v2Bias);
  writeActivation(t, v.v2Activation);
  writeMatMul(t, v.v3Mul);
  writeMatBias(t, v.v3Bias);
  if(version >= 3) {
    writeMatMul(t, v.sv3Mul);
    writeMatBias(t, v.sv3Bias);
    writeConv(t, v.vOwnershipConv);
  }
}

// The float nearest to x's four significant decimal digits: random weights need no more, and their file
// text stays short.
float shortFloat(double x) {
  char tmp[64];
  // Precision 4 in general format counts significant digits, not decimals: 0.0123456 becomes
  // 0.01235. Reading that back gives the nearest float, which TextOut::flt later prints with the
  // same few digits.
  auto r = std::to_chars(tmp, tmp + sizeof(tmp), static_cast<float>(x), std::chars_format::general, 4);
  float f = 0.0f;
  std::from_chars(tmp, r.ptr, f, std::chars_format::general);
  return f;
}

ActivationLayerDesc activation(const std::string& name) {
  ActivationLayerDesc a;
  a.name = name;
  return a;
}

// Guards every size that later becomes a vector length or a divisor; what is the field name shown
// in the error.
void requirePositive(int x, const char* what) {
  if(x < 1) throw StringError(std::string("ModelWriter: ") + what + " must be positive");
}

}  // namespace

// Takes one Gaussian draw per weight, in memory order. All layers share one generator, so an
// added, dropped or moved draw changes every weight drawn after it for the same seed.
ConvLayerDesc randomConv(Rand& rand, const std::string& name, int ySize, int xSize, int inChannels,
                         int outChannels, int dilationY, int dilationX, double gain) {
  ConvLayerDesc c;
  c.name = name;
  c.convYSize = ySize;
  c.convXSize = xSize;
  c.inChannels = inChannels;
  c.outChannels = outChannels;
  c.dilationY = dilationY;
  c.dilationX = dilationX;
  // The divisor is the number of inputs to one output value: 16 channels and a 3 x 3 filter give
  // sqrt(2 / 144), about 0.118 at gain 1. The factor 2 makes up for the half of the signal that a
  // ReLU removes.
  double stdev = gain * std::sqrt(2.0 / (static_cast<double>(inChannels) * ySize * xSize));
  c.weights.resize(static_cast<size_t>(ySize) * xSize * inChannels * outChannels);
  for(float& w : c.weights)
    w = shortFloat(rand.nextGaussian() * stdev);
  return c;
}

BNLayerDesc randomBN(Rand& rand, const std::string& name, int numChannels, BNFlags flags) {
  BNLayerDesc b;
  b.name = name;
  b.numChannels = numChannels;
  b.epsilon = 1e-5f;
  switch(flags) {
    case BNFlags::RANDOM: {
      // One draw settles both flags: 0 gives neither, 1 the scale, 2 the bias and 3 both.
      uint32_t r = rand.nextUInt(4);
      b.hasScale = (r & 1) != 0;
      b.hasBias = (r & 2) != 0;
      break;
    }
    case BNFlags::SCALE_AND_BIAS:
      b.hasScale = b.hasBias = true;
      break;
    case BNFlags::BIAS_ONLY:
      // hasScale keeps the value BNLayerDesc starts with; the cases below rely on those starting
      // values in the same way.
      b.hasBias = true;
      break;
    case BNFlags::SCALE_ONLY:
      b.hasScale = true;
      break;
    case BNFlags::NONE:
      break;
  }
  size_t n = static_cast<size_t>(numChannels);
  b.mean.resize(n);
  b.variance.resize(n);
  // Scale 1 and bias 0 change nothing, so the vectors have full length and a neutral meaning even
  // when a part is not stored.
  b.scale.assign(n, 1.0f);
  b.bias.assign(n, 0.0f);
  for(size_t c = 0; c < n; c++) {
    b.mean[c] = shortFloat(rand.nextGaussian() * 0.1);
    // Kept well away from 0, because normalising divides by the root of the variance.
    b.variance[c] = shortFloat(rand.nextDouble(0.5, 1.5));
    // Drawn only when the part is stored. Two shapes that differ only in bnFlags can therefore
    // differ in all later weights too, not just in these.
    if(b.hasScale) b.scale[c] = shortFloat(rand.nextDouble(0.8, 1.2));
    if(b.hasBias) b.bias[c] = shortFloat(rand.nextGaussian() * 0.1);
  }
  return b;
}

MatMulLayerDesc randomMatMul(Rand& rand, const std::string& name, int inChannels, int outChannels,
                             double gain) {
  MatMulLayerDesc m;
  m.name = name;
  m.inChannels = inChannels;
  m.outChannels = outChannels;
  // The same scaling as for a convolution, with inChannels as the number of inputs: 8 inputs at
  // gain 0.5 give 0.5 * sqrt(2 / 8) = 0.25. inChannels must not be 0.
  double stdev = gain * std::sqrt(2.0 / inChannels);
  m.weights.resize(static_cast<size_t>(inChannels) * outChannels);
  for(float& w : m.weights)
    w = shortFloat(rand.nextGaussian() * stdev);
  return m;
}

MatBiasLayerDesc randomMatBias(Rand& rand, const std::string& name, int numChannels) {
  MatBiasLayerDesc m;
  m.name = name;
  m.numChannels = numChannels;
  m.weights.resize(static_cast<size_t>(numChannels));
  for(float& w : m.weights)
    w = shortFloat(rand.nextGaussian() * 0.1);
  return m;
}

// A small network with one ordinary and one global pooling block, cheap to build. Fields not set
// here keep the defaults of RandomModelShape, the seed among them.
RandomModelShape quickShape(int version) {
  RandomModelShape shape;
  shape.version = version;
  shape.blocks = "og";
  shape.trunkChannels = 8;
  shape.regularChannels = 6;
  shape.dilatedChannels = 2;
  shape.gpoolChannels = 4;
  return shape;
}

// Resolves the defaults and checks the whole shape first, so a StringError comes before any layer
// is made. The layers are then drawn in a fixed order from one generator, which makes the result
// depend on the shape alone.
ModelDesc randomModelDesc(const RandomModelShape& shape) {
  if(shape.version < 1 || shape.version > 6) throw StringError("ModelWriter: version must be 1 to 6");
  if(shape.blocks.empty()) throw StringError("ModelWriter: a trunk needs at least one block");
  for(char c : shape.blocks)
    if(c != 'o' && c != 'd' && c != 'g')
      throw StringError(std::string("ModelWriter: unknown block letter '") + c + "' (use o, d or g)");
  const int version = shape.version;
  // A negative count asks for the version's own number; 0 is taken as given and fails the check
  // below.
  const int numInput =
      shape.numInputChannels >= 0 ? shape.numInputChannels : NNModelVersion::getNumSpatialFeatures(version);
  const int numGlobal = shape.numInputGlobalChannels >= 0 ? shape.numInputGlobalChannels
                                                         : NNModelVersion::getNumGlobalFeatures(version);
  const int mid = shape.midChannels >= 0 ? shape.midChannels : shape.regularChannels + shape.dilatedChannels;
  requirePositive(numInput, "numInputChannels");
  // Checked only where it is used: versions 1 and 2 have no global input, and later ones no board
  // size.
  if(version >= 3) requirePositive(numGlobal, "numInputGlobalChannels");
  if(version <= 2) {
    requirePositive(shape.xSize, "xSize");
    requirePositive(shape.ySize, "ySize");
  }
  requirePositive(shape.trunkChannels, "trunkChannels");
  requirePositive(mid, "midChannels");
  requirePositive(shape.regularChannels, "regularChannels");
  requirePositive(shape.dilatedChannels, "dilatedChannels");
  requirePositive(shape.gpoolChannels, "gpoolChannels");
  requirePositive(shape.p1Channels, "p1Channels");
  requirePositive(shape.g1Channels, "g1Channels");
  requirePositive(shape.v1Channels, "v1Channels");
  requirePositive(shape.v2Channels, "v2Channels");
  requirePositive(shape.initialConvSize, "initialConvSize");
  requirePositive(shape.convSize, "convSize");
  requirePositive(shape.dilation, "dilation");

  Rand rand(shape.seed);
  // The number of values that pooling makes from one channel; it multiplies the input width of
  // each matrix fed by a pooled layer.
  const int pooled = numGlobalPoolingFeatures(version);
  const int trunkC = shape.trunkChannels;
  const int k = shape.convSize;
  const BNFlags bnf = shape.bnFlags;
  // Each residual branch adds about 1/numBlocks of the trunk's variance, so the trunk stays bounded.
  const double branchGain = 1.0 / std::sqrt(static_cast<double>(shape.blocks.size()));

  ModelDesc m;
  m.name = shape.name;
  m.version = version;
  // Later versions do not write a board size, so 0 marks it as absent.
  m.xSize = version <= 2 ? shape.xSize : 0;
  m.ySize = version <= 2 ? shape.ySize : 0;
  m.numInputChannels = numInput;
  m.numInputGlobalChannels = version >= 3 ? numGlobal : 0;

  TrunkDesc& t = m.trunk;
  t.name = "trunk";
  t.version = version;
  t.numBlocks = static_cast<int>(shape.blocks.size());
  t.trunkNumChannels = trunkC;
  t.midNumChannels = mid;
  t.regularNumChannels = shape.regularChannels;
  t.dilatedNumChannels = shape.dilatedChannels;
  t.gpoolNumChannels = shape.gpoolChannels;
  t.initialConv =
      randomConv(rand, "conv1", shape.initialConvSize, shape.initialConvSize, numInput, trunkC, 1, 1);
  if(version >= 3) t.initialMatMul = randomMatMul(rand, "ginputmatmul", numGlobal, trunkC, 0.5);

  for(size_t b = 0; b < shape.blocks.size(); b++) {
    std::string bn = "rconv" + std::to_string(b + 1);
    TrunkBlockDesc entry;
    if(shape.blocks[b] == 'o') {
      auto block = std::make_unique<ResidualBlockDesc>();
      block->name = bn;
      block->preBN = randomBN(rand, bn + "/norm1", trunkC, bnf);
      block->preActivation = activation(bn + "/actv1");
      block->regularConv = randomConv(rand, bn + "/w1", k, k, trunkC, mid, 1, 1);
      block->midBN = randomBN(rand, bn + "/norm2", mid, bnf);
      block->midActivation = activation(bn + "/actv2");
      // Only the last convolution of a branch is scaled down: with four blocks branchGain is 1 /
      // sqrt(4) = 0.5, which cuts the variance of what the branch adds to a quarter.
      block->finalConv = randomConv(rand, bn + "/w2", k, k, mid, trunkC, 1, 1, branchGain);
      // kind has to name the type of the block stored with it.
      entry.kind = ORDINARY_BLOCK_KIND;
      entry.block = std::move(block);
    } else if(shape.blocks[b] == 'd') {
      auto block = std::make_unique<DilatedResidualBlockDesc>();
      // The outputs of both convolutions go into midBN together, so its width is their sum, for
      // example 12 + 4 = 16, whatever shape.midChannels says.
      int midC = shape.regularChannels + shape.dilatedChannels;
      block->name = bn;
      block->preBN = randomBN(rand, bn + "/norm1", trunkC, bnf);
      block->preActivation = activation(bn + "/actv1");
      block->regularConv = randomConv(rand, bn + "/w1a", k, k, trunkC, shape.regularChannels, 1, 1);
      block->dilatedConv =
          randomConv(rand, bn + "/w1b", k, k, trunkC, shape.dilatedChannels, shape.dilation, shape.dilation);
      block->midBN = randomBN(rand, bn + "/norm2", midC, bnf);
      block->midActivation = activation(bn + "/actv2");
      block->finalConv = randomConv(rand, bn + "/w2", k, k, midC, trunkC, 1, 1, branchGain);
      entry.kind = DILATED_BLOCK_KIND;
      entry.block = std::move(block);
    } else {
      auto block = std::make_unique<GPoolResidualBlockDesc>();
      block->name = bn;
      block->version = version;
      block->preBN = randomBN(rand, bn + "/norm1", trunkC, bnf);
      block->preActivation = activation(bn + "/actv1");
      block->regularConv = randomConv(rand, bn + "/w1a", k, k, trunkC, shape.regularChannels, 1, 1);
      block->gpoolConv = randomConv(rand, bn + "/w1b", k, k, trunkC, shape.gpoolChannels, 1, 1);
      block->gpoolBN = randomBN(rand, bn + "/norm1b", shape.gpoolChannels, bnf);
      block->gpoolActivation = activation(bn + "/actv1b");
      // Turns the pooled values into one number per regular channel, so the output width must
      // equal that of regularConv.
      block->gpoolToBiasMul =
          randomMatMul(rand, bn + "/w1r", shape.gpoolChannels * pooled, shape.regularChannels, 0.5);
      // The pooled branch acts only through the biases, so unlike in a dilated block its channels
      // do not widen this layer.
      block->midBN = randomBN(rand, bn + "/norm2", shape.regularChannels, bnf);
      block->midActivation = activation(bn + "/actv2");
      block->finalConv = randomConv(rand, bn + "/w2", k, k, shape.regularChannels, trunkC, 1, 1, branchGain);
      entry.kind = GLOBAL_POOLING_BLOCK_KIND;
      entry.block = std::move(block);
    }
    t.blocks.push_back(std::move(entry));
  }
  t.trunkTipBN = randomBN(rand, "trunk/norm", trunkC, bnf);
  t.trunkTipActivation = activation("trunk/actv");

  PolicyHeadDesc& p = m.policyHead;
  p.name = "policyhead";
  p.version = version;
  p.p1Conv = randomConv(rand, "p1/intermediate_conv/w", 1, 1, trunkC, shape.p1Channels, 1, 1);
  p.g1Conv = randomConv(rand, "g1/w", 1, 1, trunkC, shape.g1Channels, 1, 1);
  p.g1BN = randomBN(rand, "g1/norm", shape.g1Channels, bnf);
  p.g1Activation = activation("g1/actv");
  p.gpoolToBiasMul = randomMatMul(rand, "matmulg2w", shape.g1Channels * pooled, shape.p1Channels, 0.5);
  p.p1BN = randomBN(rand, "p1/norm", shape.p1Channels, bnf);
  p.p1Activation = activation("p1/actv");
  // One output channel, since each point needs a single logit; the pass has no point and gets its
  // logit from gpoolToPassMul.
  p.p2Conv = randomConv(rand, "p2/w", 1, 1, shape.p1Channels, 1, 1, 1, 0.5);
  p.gpoolToPassMul = randomMatMul(rand, "matmulpass", shape.g1Channels * pooled, 1, 0.5);

  ValueHeadDesc& v = m.valueHead;
  v.name = "valuehead";
  v.version = version;
  v.v1Conv = randomConv(rand, "v1/w", 1, 1, trunkC, shape.v1Channels, 1, 1);
  v.v1BN = randomBN(rand, "v1/norm", shape.v1Channels, bnf);
  v.v1Activation = activation("v1/actv");
  // From version 3 on, the layer takes three inputs per v1 channel, so 32 channels mean 96 inputs;
  // before that it takes one.
  v.v2Mul = randomMatMul(rand, "v2/w", version <= 2 ? shape.v1Channels : shape.v1Channels * 3, shape.v2Channels);
  v.v2Bias = randomMatBias(rand, "v2/b", shape.v2Channels);
  v.v2Activation = activation("v2/actv");
  const int numValues = version <= 2 ? 1 : 3;
  v.v3Mul = randomMatMul(rand, "v3/w", shape.v2Channels, numValues, 0.5);
  v.v3Bias = randomMatBias(rand, "v3/b", numValues);
  if(version >= 3) {
    // Version 3 has a single score value, later versions two.
    const int numScoreValues = version == 3 ? 1 : 2;
    v.sv3Mul = randomMatMul(rand, "sv3/w", shape.v2Channels, numScoreValues, 0.5);
    v.sv3Bias = randomMatBias(rand, "sv3/b", numScoreValues);
    v.vOwnershipConv = randomConv(rand, "vownership/w", 1, 1, shape.v1Channels, 1, 1, 1, 0.5);
  }
  m.numValueChannels = v.v3Mul.outChannels;
  // For versions 1 and 2 neither sv3Mul nor vOwnershipConv has been filled, so these two counts
  // are whatever an untouched description holds.
  m.numScoreValueChannels = v.sv3Mul.outChannels;
  m.numOwnershipChannels = v.vOwnershipConv.outChannels;
  return m;
}

// The header has one value per line. A version 2 model for 7 x 7 starts with its name, 2, 7, 7 and
// the input channels; from version 3 on the sizes drop out and the global input channels follow
// the spatial ones.
void writeModelText(const ModelDesc& desc, std::ostream& out) {
  TextOut t(out);
  t.str(desc.name).ch('\n').num(desc.version).ch('\n');
  if(desc.version <= 2) t.num(desc.xSize).ch('\n').num(desc.ySize).ch('\n');
  t.num(desc.numInputChannels).ch('\n');
  if(desc.version >= 3) t.num(desc.numInputGlobalChannels).ch('\n');
  writeTrunk(t, desc.trunk, desc.version);
  writePolicyHead(t, desc.policyHead);
  writeValueHead(t, desc.valueHead, desc.version);
}

// writeModelText destroys its TextOut on return, so the string is complete when it is read here.
std::string modelText(const ModelDesc& desc) {
  std::ostringstream out;
  writeModelText(desc, out);
  return out.str();
}

// Compresses in a single step, with both the data and the result held in memory.
std::string gzipCompress(const std::string& data) {
  z_stream zs{};
  // 15 + 16: the largest window with a gzip wrapper; its header carries no name and time 0.
  if(deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw StringError("ModelWriter: could not start deflating");
  std::string out;
  // Asked after deflateInit2, since the bound depends on the stream's settings. With that much
  // room, one call with Z_FINISH can take all the input and reach Z_STREAM_END.
  out.resize(deflateBound(&zs, static_cast<uLong>(data.size())));
  // zlib declares next_in without const but does not write through it, which makes the cast sound.
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
  zs.avail_out = static_cast<uInt>(out.size());
  int ret = deflate(&zs, Z_FINISH);
  // avail_out counts the bytes left over: of 100 reserved with 30 left, 70 were written.
  size_t written = out.size() - zs.avail_out;
  // Comes before the check, so that the throw does not leak the stream's state.
  deflateEnd(&zs);
  if(ret != Z_STREAM_END) throw StringError("ModelWriter: deflate failed");
  out.resize(written);
  return out;
}

// Replaces an existing file. Binary mode keeps the line ends, and the gzip bytes, the same on
// every platform.
void writeModelFile(const std::string& path, const ModelDesc& desc, bool gzip) {
  std::ofstream out(path, std::ios::out | std::ios::binary | std::ios::trunc);
  if(!out) throw IOError("ModelWriter: could not open " + path + " for writing");
  if(gzip) {
    std::string compressed = gzipCompress(modelText(desc));
    out.write(compressed.data(), static_cast<std::streamsize>(compressed.size()));
  } else {
    writeModelText(desc, out);
  }
  // Closing pushes out what the stream still holds, so an error such as a full disk may show only
  // now; the check has to come after it.
  out.close();
  if(out.fail()) throw IOError("ModelWriter: could not write " + path);
}

}  // namespace ModelWriter
