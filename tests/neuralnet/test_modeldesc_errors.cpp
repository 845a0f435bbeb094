/*
 * Checks the exact error message for each inconsistency in a model file, from the header through
 * trunk and blocks to the policy and value heads. A table row starts from a fresh small model,
 * edits the description before it is written or the text afterwards, and names the message that
 * parsing must give. Small helpers build replacement layers and text edits so that a row stays
 * short. Since a block is checked on its own before the trunk compares it with its channel counts,
 * rows aimed at the trunk must keep the block consistent in itself.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/rand.h"
#include "neuralnet/cudabackend/modeldesc.h"
#include "tests/neuralnet/modeldesctestutil.h"
#include "tests/support/modelwriter.h"

using namespace ModelDescTestUtil;
using ModelWriter::BNFlags;
using ModelWriter::randomBN;
using ModelWriter::randomConv;
using ModelWriter::randomMatBias;
using ModelWriter::randomMatMul;
using std::string;

namespace {

// The small model of every case: trunk 4, mid 4 = regular 3 + dilated 1, gpool 2; blocks rconv1 (ordinary),
// rconv2 (dilated), rconv3 (global pooling); policy p1 2 and g1 2; value v1 2 and v2 3.
ResidualBlockDesc& ordinary(ModelDesc& m) {
  // The cast is unchecked, so it holds only while smallModel puts an ordinary block first. The
  // same goes for the next two helpers and their positions; reordering the blocks means changing
  // the indices here.
  return *static_cast<ResidualBlockDesc*>(m.trunk.blocks[0].block.get());
}
DilatedResidualBlockDesc& dilated(ModelDesc& m) {
  return *static_cast<DilatedResidualBlockDesc*>(m.trunk.blocks[1].block.get());
}
GPoolResidualBlockDesc& gpool(ModelDesc& m) {
  return *static_cast<GPoolResidualBlockDesc*>(m.trunk.blocks[2].block.get());
}

// One generator serves all replacement layers and is seeded on first use. The weights a layer gets
// therefore depend on how many layers were built before it, which is harmless because the expected
// messages contain channel counts and names, not weights.
Rand& editRand() {
  static Rand rand("model edits");
  return rand;
}
// The kernel is k by k, and the input count comes before the output count. The new layer is valid
// in itself, so a row that uses it fails on how the layer fits its neighbours and not on its own
// contents.
ConvLayerDesc conv(const string& name, int k, int in, int out) {
  return randomConv(editRand(), name, k, k, in, out, 1, 1);
}
// The name passed to these helpers should match the layer being replaced, because some messages
// quote it, as in "trunk: conv1 initialConv.outChannels (5)".
BNLayerDesc bn(const string& name, int n) { return randomBN(editRand(), name, n, BNFlags::RANDOM); }
MatMulLayerDesc mul(const string& name, int in, int out) { return randomMatMul(editRand(), name, in, out); }
MatBiasLayerDesc bias(const string& name, int n) { return randomMatBias(editRand(), name, n); }

struct ErrorCase {
  // Used only in the trace of a failing row.
  const char* what;
  // The version decides the header layout and several channel rules. With 2 pooling channels, for
  // example, the matrix after the pooling takes 2 * 2 = 4 inputs in version 2 and 2 * 3 = 6 in
  // version 3, so some rules appear in the table once for each side of the change.
  int version;
  // Changes the description before it is written ...
  std::function<void(ModelDesc&)> editDesc;
  // ... or the written text.
  std::function<string(const string&)> editText;
  // The whole message, compared for equality. A successful parse is reported as "<parsed>".
  string expected;
};

// Runs one row: build, edit the description, write, edit the text, parse. Both edits are optional
// and may be combined. The model is built anew on each call, so an edit cannot leak into the next
// row.
string runCase(const ErrorCase& c) {
  ModelDesc m = smallModel(c.version);
  // An empty std::function throws when called, so the test for null is needed here and for the
  // text edit.
  if(c.editDesc) c.editDesc(m);
  // The writer puts out the counts as the description states them, even when they contradict the
  // layers. This lets a row claim 4 blocks while the file holds 3.
  string text = ModelWriter::modelText(m);
  if(c.editText) text = c.editText(text);
  return parseError(text);
}

std::function<string(const string&)> token(const string& anchor, int index, const string& replacement) {
  // The capture has to copy: the returned function runs long after the call, when the temporary
  // strings bound to the reference parameters are gone.
  return [=](const string& t) { return replaceTokenAfter(t, anchor, index, replacement); };
}
// Keeps the text in front of the chosen line, so parsing runs out of input just where that line
// was due. Occurrence 0 is the first match.
std::function<string(const string&)> cutBefore(const string& anchor, int occurrence = 0) {
  return [=](const string& t) { return cutBeforeLine(t, anchor, occurrence); };
}
// Ignores the written model and returns the fixed text, for rows where a whole file is easier to
// spell out than to edit.
std::function<string(const string&)> replaceText(const string& text) {
  return [=](const string&) { return text; };
}

// The unedited models run first for each version. If one of them failed to parse, the messages in
// the table could stem from the base model and not from the edit.
TEST(ModelDescErrors, EveryCheckOfTheModelTrunkBlocksAndHeads) {
  // Unedited, the small model of every version parses.
  for(int version = 1; version <= 6; version++)
    EXPECT_EQ(runCase({"unedited", version, nullptr, nullptr, ""}), "<parsed>");
  using D = ModelDesc&;
  // Token indices count from 0 after the anchor. After the model name "small", index 0 is the
  // version; versions 1 and 2 go on with xSize, ySize and the input channels at 1 to 3, while
  // later versions have the input channels at 1 and, in versions 3 and 5 for instance, the global
  // channels at 2. After "trunk", index 1 holds the trunk channels, and 3, 4 and 5 the regular,
  // dilated and pooling ones. A message that starts with a bare colon means the input ended before
  // the part's name could be read.
  const std::vector<ErrorCase> cases = {
      // Model header.
      {"empty file", 6, nullptr, replaceText(""), ": model failed to parse name or version"},
      {"only a name", 6, nullptr, replaceText("onlyname\n"),
       "onlyname: model failed to parse name or version"},
      {"version not a number", 6, nullptr, token("small", 0, "six"),
       "small: model failed to parse name or version"},
      {"version 7", 6, nullptr, token("small", 0, "7"), "small: model found unsupported version 7"},
      {"version -1", 6, nullptr, token("small", 0, "-1"), "small: model found unsupported version -1"},
      {"version 0", 6, nullptr, token("small", 0, "0"),
       "Version 0 neural nets no longer supported in cuda backend"},
      {"xSize not a number", 2, nullptr, token("small", 1, "x"),
       "small: model failed to parse xSize or ySize"},
      {"ySize missing", 2, nullptr, replaceText("small 2 37"), "small: model failed to parse xSize or ySize"},
      {"xSize 0", 2, nullptr, token("small", 1, "0"), "small: model xSize and ySize must be positive"},
      {"ySize -5", 1, nullptr, token("small", 2, "-5"), "small: model xSize and ySize must be positive"},
      {"input channels not a number", 6, nullptr, token("small", 1, "1.5"),
       "small: model failed to parse numInputChannels"},
      {"input channels 0", 6, nullptr, token("small", 1, "0"),
       "small: model numInputChannels must be positive"},
      {"v2 input channels 0", 2, nullptr, token("small", 3, "0"),
       "small: model numInputChannels must be positive"},
      {"global channels missing", 3, nullptr, replaceText("small 3 22"),
       "small: model failed to parse numInputGlobalChannels"},
      {"global channels 0", 5, nullptr, token("small", 2, "0"),
       "small: model numInputGlobalChannels must be positive"},
      // Model channel checks.
      {"input channels", 6, [](D m) { m.numInputChannels = 5; }, nullptr,
       "small: numInputChannels (5) != trunk.initialConv.inChannels (13)"},
      {"global input channels", 4, [](D m) { m.numInputGlobalChannels = 3; }, nullptr,
       "small: numInputGlobalChannels (3) != trunk.initialMatMul.inChannels (14)"},
      {"p1Conv input", 6, [](D m) { m.policyHead.p1Conv = conv("p1/w", 1, 5, 2); }, nullptr,
       "small: trunk.trunkNumChannels (4) != policyHead.p1Conv.inChannels (5)"},
      {"g1Conv input", 6, [](D m) { m.policyHead.g1Conv = conv("g1/w", 1, 3, 2); }, nullptr,
       "small: trunk.trunkNumChannels (4) != policyHead.g1Conv.inChannels (3)"},
      {"v1Conv input", 6, [](D m) { m.valueHead.v1Conv = conv("v1/w", 1, 6, 2); }, nullptr,
       "small: trunk.trunkNumChannels (4) != valueHead.v1Conv.inChannels (6)"},
      // Trunk.
      {"trunk counts", 6, nullptr, token("trunk", 3, "x"),
       "trunk: trunk failed to parse num blocks or various channel parameters"},
      {"trunk ends after its counts", 6, nullptr, cutBefore("conv1"),
       ": convlayer failed to parse sizes and channels and dilations"},
      {"no blocks", 6, [](D m) { m.trunk.numBlocks = 0; }, nullptr,
       "trunk: trunk num blocks must be positive"},
      {"dilated channels 0", 6, nullptr, token("trunk", 4, "0"),
       "trunk: all numbers of channels must be positive"},
      {"gpool channels 0", 6, nullptr, token("trunk", 5, "0"),
       "trunk: all numbers of channels must be positive"},
      {"trunk channels -1", 6, nullptr, token("trunk", 1, "-1"),
       "trunk: all numbers of channels must be positive"},
      {"mid channels", 6, [](D m) { m.trunk.midNumChannels = 5; }, nullptr,
       "trunk: midNumChannels != regularNumChannels + dilatedNumChannels"},
      {"huge regular and dilated counts", 6, nullptr,
       [](const string& t) {
         // Both counts become the largest 32-bit int. Their sum, 4294967294, does not fit an int,
         // and the expected answer is still the plain mismatch with the mid count of 4.
         return replaceTokenAfter(replaceTokenAfter(t, "trunk", 3, "2147483647"), "trunk", 4, "2147483647");
       },
       "trunk: midNumChannels != regularNumChannels + dilatedNumChannels"},
      {"initialConv output", 6, [](D m) { m.trunk.initialConv = conv("conv1", 3, 13, 5); }, nullptr,
       "trunk: conv1 initialConv.outChannels (5) != trunkNumChannels (4)"},
      {"initialMatMul output", 3, [](D m) { m.trunk.initialMatMul = mul("ginputmatmul", 14, 3); }, nullptr,
       "trunk: ginputmatmul initialMatMul.outChannels (3) != trunkNumChannels (4)"},
      {"block kind missing", 6, nullptr, cutBefore("ordinary_block"), "trunk: failed to parse block kind"},
      {"unknown block kind", 6, nullptr,
       [](const string& t) {
         string r = t;
         // The 16 characters are the 14 of ordinary_block plus the newline on either side, which
         // tie the match to a whole line. If the text were not found, replace would throw, so a
         // changed block name in the writer shows up at once.
         r.replace(r.find("\nordinary_block\n"), 16, "\nweird_block\n");
         return r;
       },
       "trunk: found unknown block kind: weird_block"},
      {"more blocks claimed than given", 6, [](D m) { m.trunk.numBlocks = 4; }, nullptr,
       "trunk: found unknown block kind: trunk/norm"},
      {"block preBN vs trunk", 6,
       [](D m) {
         // Both layers move to 5 channels so that the block agrees with itself and the trunk's
         // comparison with 4 is the one to fail. Changing preBN alone gives the block's own
         // message, which a later row tests.
         ordinary(m).preBN = bn("rconv1/norm1", 5);
         ordinary(m).regularConv = conv("rconv1/w1", 3, 5, 4);
       },
       nullptr, "trunk: rconv1 preBN.numChannels (5) != trunkNumChannels (4)"},
      {"ordinary regularConv vs mid", 6,
       [](D m) {
         // The 5 outputs are carried through midBN and into finalConv, which returns to 4. Only
         // the trunk's rule of 3 regular + 1 dilated = 4 is then broken.
         ordinary(m).regularConv = conv("rconv1/w1", 3, 4, 5);
         ordinary(m).midBN = bn("rconv1/norm2", 5);
         ordinary(m).finalConv = conv("rconv1/w2", 3, 5, 4);
       },
       nullptr, "trunk: rconv1 regularConv.outChannels (5) != regularNumChannels+dilatedNumChannels (4)"},
      {"ordinary finalConv vs trunk", 6, [](D m) { ordinary(m).finalConv = conv("rconv1/w2", 3, 4, 5); },
       nullptr, "trunk: rconv1 finalConv.outChannels (5) != trunkNumChannels (4)"},
      {"dilated regularConv vs regular", 6,
       [](D m) {
         // The block joins the outputs of its two convolutions, so 4 regular + 1 dilated = 5
         // channels reach midBN and finalConv. Both must follow, or the block's own sum check
         // would answer first.
         dilated(m).regularConv = conv("rconv2/w1a", 3, 4, 4);
         dilated(m).midBN = bn("rconv2/norm2", 5);
         dilated(m).finalConv = conv("rconv2/w2", 3, 5, 4);
       },
       nullptr, "trunk: rconv2 regularConv.outChannels (4) != regularNumChannels (3)"},
      {"dilated dilatedConv vs dilated", 6,
       [](D m) {
         // The mirror of the previous row: 3 regular + 2 dilated is again 5, but now the dilated
         // count of 2 differs from the trunk's 1.
         dilated(m).dilatedConv = conv("rconv2/w1b", 3, 4, 2);
         dilated(m).midBN = bn("rconv2/norm2", 5);
         dilated(m).finalConv = conv("rconv2/w2", 3, 5, 4);
       },
       nullptr, "trunk: rconv2 dilatedConv.outChannels (2) != dilatedNumChannels (1)"},
      {"dilated finalConv vs trunk", 6, [](D m) { dilated(m).finalConv = conv("rconv2/w2", 3, 4, 3); },
       nullptr, "trunk: rconv2 finalConv.outChannels (3) != trunkNumChannels (4)"},
      {"gpool regularConv vs regular", 6,
       [](D m) {
         // In this block the matrix output must match the regular channels too, so it grows to 4
         // along with midBN and the input of finalConv. Its 6 inputs stay, being 2 pooling
         // channels * 3.
         gpool(m).regularConv = conv("rconv3/w1a", 3, 4, 4);
         gpool(m).gpoolToBiasMul = mul("rconv3/w1r", 6, 4);
         gpool(m).midBN = bn("rconv3/norm2", 4);
         gpool(m).finalConv = conv("rconv3/w2", 3, 4, 4);
       },
       nullptr, "trunk: rconv3 regularConv.outChannels (4) != regularNumChannels (3)"},
      {"gpool gpoolConv vs gpool", 6,
       [](D m) {
         // Three pooling channels give the matrix 3 * 3 = 9 inputs in version 6. Its 3 outputs
         // still match the regular convolution, so nothing after it has to change.
         gpool(m).gpoolConv = conv("rconv3/w1b", 3, 4, 3);
         gpool(m).gpoolBN = bn("rconv3/norm1b", 3);
         gpool(m).gpoolToBiasMul = mul("rconv3/w1r", 9, 3);
       },
       nullptr, "trunk: rconv3 gpoolConv.outChannels (3) != gpoolNumChannels (2)"},
      {"gpool finalConv vs trunk", 6, [](D m) { gpool(m).finalConv = conv("rconv3/w2", 3, 3, 2); }, nullptr,
       "trunk: rconv3 finalConv.outChannels (2) != trunkNumChannels (4)"},
      {"trunk tip", 6, [](D m) { m.trunk.trunkTipBN = bn("trunk/norm", 3); }, nullptr,
       "trunk: trunkTipBN.numChannels (3) != trunkNumChannels (4)"},
      {"trunk tip activation missing", 6, nullptr, cutBefore("trunk/actv"),
       "trunk: trunk istream fail after parsing tip"},
      // Ordinary block.
      {"ordinary name missing", 6, nullptr, cutBefore("rconv1"), ": res block failed to parse name"},
      {"dilated name missing", 6, nullptr, cutBefore("rconv2"), ": dilated res block failed to parse name"},
      {"gpool name missing", 6, nullptr, cutBefore("rconv3"), ": gpool res block failed to parse name"},
      {"ordinary preBN vs regularConv", 6, [](D m) { ordinary(m).preBN = bn("rconv1/norm1", 5); }, nullptr,
       "rconv1: preBN.numChannels (5) != regularConv.inChannels (4)"},
      {"ordinary midBN vs regularConv", 6, [](D m) { ordinary(m).midBN = bn("rconv1/norm2", 5); }, nullptr,
       "rconv1: midBN.numChannels (5) != regularConv.outChannels (4)"},
      {"ordinary midBN vs finalConv", 6, [](D m) { ordinary(m).finalConv = conv("rconv1/w2", 3, 3, 4); },
       nullptr, "rconv1: midBN.numChannels (4) != finalConv.inChannels (3)"},
      // Dilated block.
      {"dilated preBN vs regularConv", 6, [](D m) { dilated(m).regularConv = conv("rconv2/w1a", 3, 2, 3); },
       nullptr, "rconv2: preBN.numChannels (4) != regularConv.inChannels (2)"},
      {"dilated preBN vs dilatedConv", 6, [](D m) { dilated(m).dilatedConv = conv("rconv2/w1b", 3, 5, 1); },
       nullptr, "rconv2: preBN.numChannels (4) != dilatedConv.inChannels (5)"},
      {"dilated midBN vs sum", 6, [](D m) { dilated(m).midBN = bn("rconv2/norm2", 6); }, nullptr,
       "rconv2: midBN.numChannels (6) != regularConv.outChannels (3) + dilatedConv.outChannels (1)"},
      {"dilated midBN vs finalConv", 6, [](D m) { dilated(m).finalConv = conv("rconv2/w2", 3, 5, 4); },
       nullptr, "rconv2: midBN.numChannels (4) != finalConv.inChannels (5)"},
      // Global-pooling block.
      {"gpool preBN vs regularConv", 6, [](D m) { gpool(m).regularConv = conv("rconv3/w1a", 3, 7, 3); },
       nullptr, "rconv3: preBN.numChannels (4) != regularConv.inChannels (7)"},
      {"gpool preBN vs gpoolConv", 6, [](D m) { gpool(m).gpoolConv = conv("rconv3/w1b", 3, 1, 2); }, nullptr,
       "rconv3: preBN.numChannels (4) != gpoolConv.inChannels (1)"},
      {"gpoolBN vs gpoolConv", 6, [](D m) { gpool(m).gpoolBN = bn("rconv3/norm1b", 3); }, nullptr,
       "rconv3: gpoolBN.numChannels (3) != gpoolConv.outChannels (2)"},
      {"gpool pooled features v3", 3, [](D m) { gpool(m).gpoolToBiasMul = mul("rconv3/w1r", 4, 3); }, nullptr,
       "rconv3: gpoolBN.numChannels * 3 (6) != gpoolToBiasMul.inChannels (4)"},
      {"gpool pooled features v2", 2, [](D m) { gpool(m).gpoolToBiasMul = mul("rconv3/w1r", 6, 3); }, nullptr,
       "rconv3: gpoolBN.numChannels * 2 (4) != gpoolToBiasMul.inChannels (6)"},
      {"gpool midBN vs regularConv", 6, [](D m) { gpool(m).midBN = bn("rconv3/norm2", 4); }, nullptr,
       "rconv3: midBN.numChannels (4) != regularConv.outChannels (3)"},
      {"gpool midBN vs gpoolToBiasMul", 6, [](D m) { gpool(m).gpoolToBiasMul = mul("rconv3/w1r", 6, 2); },
       nullptr, "rconv3: midBN.numChannels (3) != gpoolToBiasMul.outChannels (2)"},
      {"gpool midBN vs finalConv", 6, [](D m) { gpool(m).finalConv = conv("rconv3/w2", 3, 2, 4); }, nullptr,
       "rconv3: midBN.numChannels (3) != finalConv.inChannels (2)"},
      // Policy head.
      {"policy name missing", 6, nullptr, cutBefore("policyhead"), ": policy head failed to parse name"},
      {"p1Conv vs p1BN", 6, [](D m) { m.policyHead.p1BN = bn("p1/norm", 3); }, nullptr,
       "policyhead: p1Conv.outChannels (2) != p1BN.numChannels (3)"},
      {"g1Conv vs g1BN", 6, [](D m) { m.policyHead.g1BN = bn("g1/norm", 1); }, nullptr,
       "policyhead: g1Conv.outChannels (2) != g1BN.numChannels (1)"},
      {"gpoolToBiasMul input v6", 6, [](D m) { m.policyHead.gpoolToBiasMul = mul("matmulg2w", 4, 2); },
       nullptr, "policyhead: gpoolToBiasMul.inChannels (4) != g1BN.numChannels*3 (6)"},
      {"gpoolToBiasMul input v1", 1, [](D m) { m.policyHead.gpoolToBiasMul = mul("matmulg2w", 6, 2); },
       nullptr, "policyhead: gpoolToBiasMul.inChannels (6) != g1BN.numChannels*2 (4)"},
      {"gpoolToBiasMul output", 6, [](D m) { m.policyHead.gpoolToBiasMul = mul("matmulg2w", 6, 3); }, nullptr,
       "policyhead: gpoolToBiasMul.outChannels (3) != p1BN.numChannels (2)"},
      {"p2Conv input", 6, [](D m) { m.policyHead.p2Conv = conv("p2/w", 1, 3, 1); }, nullptr,
       "policyhead: p2Conv.inChannels (3) != p1BN.numChannels (2)"},
      {"p2Conv output", 6, [](D m) { m.policyHead.p2Conv = conv("p2/w", 1, 2, 2); }, nullptr,
       "policyhead: p2Conv.outChannels (2) != 1"},
      {"gpoolToPassMul input v4", 4, [](D m) { m.policyHead.gpoolToPassMul = mul("matmulpass", 4, 1); },
       nullptr, "policyhead: gpoolToPassMul.inChannels (4) != g1BN.numChannels*3 (6)"},
      {"gpoolToPassMul input v2", 2, [](D m) { m.policyHead.gpoolToPassMul = mul("matmulpass", 6, 1); },
       nullptr, "policyhead: gpoolToPassMul.inChannels (6) != g1BN.numChannels*2 (4)"},
      {"gpoolToPassMul output", 6, [](D m) { m.policyHead.gpoolToPassMul = mul("matmulpass", 6, 2); },
       nullptr, "policyhead: gpoolToPassMul.outChannels (2) != 1"},
      // Value head.
      {"value name missing", 6, nullptr, cutBefore("valuehead"), ": value head failed to parse name"},
      {"v1Conv vs v1BN", 6, [](D m) { m.valueHead.v1BN = bn("v1/norm", 3); }, nullptr,
       "valuehead: v1Conv.outChannels (2) != v1BN.numChannels (3)"},
      {"v2Mul input v2", 2, [](D m) { m.valueHead.v2Mul = mul("v2/w", 6, 3); }, nullptr,
       "valuehead: v2Mul.inChannels (6) != v1BN.numChannels (2)"},
      {"v2Mul input v3", 3, [](D m) { m.valueHead.v2Mul = mul("v2/w", 2, 3); }, nullptr,
       "valuehead: v2Mul.inChannels (2) != v1BN.numChannels*3 (6)"},
      {"v2Mul vs v2Bias", 6, [](D m) { m.valueHead.v2Bias = bias("v2/b", 4); }, nullptr,
       "valuehead: v2Mul.outChannels (3) != v2Bias.numChannels (4)"},
      {"v2Mul vs v3Mul", 6, [](D m) { m.valueHead.v3Mul = mul("v3/w", 2, 3); }, nullptr,
       "valuehead: v2Mul.outChannels (3) != v3Mul.inChannels (2)"},
      {"v3Mul output v1", 1, [](D m) { m.valueHead.v3Mul = mul("v3/w", 3, 3); }, nullptr,
       "valuehead: v3Mul.outChannels (3) != 1"},
      {"v3Bias v2", 2, [](D m) { m.valueHead.v3Bias = bias("v3/b", 3); }, nullptr,
       "valuehead: v3Bias.numChannels (3) != 1"},
      {"v3Mul output v5", 5, [](D m) { m.valueHead.v3Mul = mul("v3/w", 3, 1); }, nullptr,
       "valuehead: v3Mul.outChannels (1) != 3"},
      {"v3Bias v6", 6, [](D m) { m.valueHead.v3Bias = bias("v3/b", 2); }, nullptr,
       "valuehead: v3Bias.numChannels (2) != 3"},
      {"sv3Mul input", 4, [](D m) { m.valueHead.sv3Mul = mul("sv3/w", 4, 2); }, nullptr,
       "valuehead: sv3Mul.inChannels (4) != v2Mul.outChannels (3)"},
      {"sv3Mul output v3", 3, [](D m) { m.valueHead.sv3Mul = mul("sv3/w", 3, 2); }, nullptr,
       "valuehead: sv3Mul.outChannels (2) != 1"},
      {"sv3Bias v3", 3, [](D m) { m.valueHead.sv3Bias = bias("sv3/b", 2); }, nullptr,
       "valuehead: sv3Bias.numChannels (2) != 1"},
      {"sv3Mul output v4", 4, [](D m) { m.valueHead.sv3Mul = mul("sv3/w", 3, 1); }, nullptr,
       "valuehead: sv3Mul.outChannels (1) != 2"},
      {"sv3Bias v6", 6, [](D m) { m.valueHead.sv3Bias = bias("sv3/b", 1); }, nullptr,
       "valuehead: sv3Bias.numChannels (1) != 2"},
      {"vOwnershipConv input", 6, [](D m) { m.valueHead.vOwnershipConv = conv("vownership/w", 1, 3, 1); },
       nullptr, "valuehead: vOwnershipConv.inChannels (3) != v1Conv.outChannels (2)"},
      {"vOwnershipConv output", 6, [](D m) { m.valueHead.vOwnershipConv = conv("vownership/w", 1, 2, 2); },
       nullptr, "valuehead: vOwnershipConv.outChannels (2) != 1"},
      {"ownership conv missing", 6, nullptr, cutBefore("vownership/w"),
       ": convlayer failed to parse sizes and channels and dilations"},
      // A layer's own failure comes through unchanged.
      {"weight of a block layer", 6, nullptr, token("rconv2/w1b", 6, "nan"),
       "rconv2/w1b: Nan or infinite neural net weight or parameter"},
      {"end inside conv weights", 6, nullptr,
       [](const string& t) {
         // The cut leaves the text ending with the last line in front of rconv1/norm2, which
         // belongs to the weights of rconv1/w1.
         string r = cutBeforeLine(t, "rconv1/norm2");
         // Drops that last line. The search starts at size - 2 to step over the final newline: for
         // "a\nb\n" it finds the newline at 1 and keeps "a\n". The convolution then has its sizes
         // but too few weights.
         return r.substr(0, r.rfind('\n', r.size() - 2) + 1);
       },
       "rconv1/w1: convlayer failed to expected number of float weights"},
  };
  // Rows are independent of each other, so their order is only for reading.
  for(const ErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, so one run shows
    // each message that has changed.
    EXPECT_EQ(runCase(c), c.expected);
  }
}

}  // namespace
