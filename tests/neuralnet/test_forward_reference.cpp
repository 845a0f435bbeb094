// The device network end to end through the backend interface, against the independent double-precision
// forward pass: every model version and block kind, both precisions, both input layouts, both computation
// layouts, all eight symmetries, boards smaller than the input area.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "neuralnet/cudabackend/loadedmodel.h"
#include "neuralnet/modelversion.h"
#include "neuralnet/nninterface.h"
#include "tests/support/modelwriter.h"
#include "tests/support/referencenet.h"

namespace {

// One board's input, held in channel-first order whatever layout is under test. The reference
// reads it as it is, and writeRow reorders it for the backend.
struct TestRow {
  int boardSize;
  std::vector<float> spatialNCHW;
  std::vector<float> global;
};

// Channel 0 marks the board in the corner of the area; the other planes are sparse 0/1 features on it.
TestRow makeRow(const ModelDesc& desc, int posLen, int boardSize, uint32_t seed) {
  // A fixed seed makes the row repeatable, so the same row can be written again for each symmetry
  // and given to the reference.
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> uni(0.0f, 1.0f);
  TestRow row;
  row.boardSize = boardSize;
  row.spatialNCHW.assign((size_t)desc.numInputChannels * posLen * posLen, 0.0f);
  // The loops stop at boardSize, so cells of the area off the board stay 0 in each plane. With
  // posLen 9 and boardSize 7, rows 7 and 8 and columns 7 and 8 are empty. The test on c comes
  // first, so channel 0 draws no random numbers.
  for(int c = 0; c < desc.numInputChannels; c++)
    for(int y = 0; y < boardSize; y++)
      for(int x = 0; x < boardSize; x++)
        row.spatialNCHW[((size_t)c * posLen + y) * posLen + x] = (c == 0 || uni(gen) < 0.25f) ? 1.0f : 0.0f;
  row.global.resize(desc.numInputGlobalChannels);
  // About half the global features are exactly 1, the others lie between -0.5 and 0.5, so negative
  // inputs occur too.
  for(float& g : row.global)
    g = uni(gen) < 0.5f ? 1.0f : uni(gen) - 0.5f;
  return row;
}

// Copies one row into the backend's input buffers. The nhwc argument means the layout of the
// inputs, not that of the computation. With 3 channels and posLen 9, cell 10 of channel 2 goes to
// 10 * 3 + 2 = 32 channel-last and to 2 * 81 + 10 = 172 channel-first.
void writeRow(InputBuffers* buffers, int rowIdx, const TestRow& row, int numChannels, int posLen, bool nhwc) {
  float* spatial = spatialRowPtr(buffers, rowIdx);
  int xy = posLen * posLen;
  for(int c = 0; c < numChannels; c++)
    for(int i = 0; i < xy; i++)
      spatial[nhwc ? (size_t)i * numChannels + c : (size_t)c * xy + i] = row.spatialNCHW[(size_t)c * xy + i];
  std::copy(row.global.begin(), row.global.end(), globalRowPtr(buffers, rowIdx));
}

struct Tolerance {
  double abs;
  double rel;
};

// Half precision: a trunk of 11-bit mantissas through several blocks.
Tolerance toleranceFor(bool fp16) { return fp16 ? Tolerance{0.06, 0.06} : Tolerance{2e-4, 2e-4}; }

void expectClose(double actual, double expected, double scale, Tolerance tol, const std::string& what) {
  // The absolute part grows with the largest entry of the output being compared, so small entries
  // beside large ones are not held to a tighter bound than the arithmetic gives. In single
  // precision, scale 10 and expected 5 allow 2e-4 * 10 + 2e-4 * 5 = 0.003. A NaN result fails,
  // because its comparison is false.
  double limit = tol.abs * std::max(1.0, scale) + tol.rel * std::fabs(expected);
  ASSERT_LE(std::fabs(actual - expected), limit) << what << ": actual " << actual << " expected " << expected;
}

// An empty vector gives 0, which expectClose raises to a scale of 1.
double maxAbs(const std::vector<double>& v) {
  double m = 0.0;
  for(double x : v)
    m = std::max(m, std::fabs(x));
  return m;
}

// One configuration to test. inputsNHWC is the layout of the input buffers and nhwc that of the
// computation; they vary independently.
struct Case {
  int version;
  std::string blocks;
  bool fp16;
  bool inputsNHWC;
  bool nhwc;
};

// The text labels failures and also goes into the model's seed in checkCase, so changing its
// format changes the random weights of the cases.
std::string caseName(const Case& c) {
  std::ostringstream out;
  out << "v" << c.version << " blocks " << c.blocks << (c.fp16 ? " fp16" : " fp32")
      << (c.inputsNHWC ? " inputsNHWC" : " inputsNCHW") << (c.nhwc ? " NHWC" : " NCHW");
  return out.str();
}

ModelWriter::RandomModelShape smallShape(int version, const std::string& blocks, const std::string& seed) {
  ModelWriter::RandomModelShape shape;
  shape.version = version;
  shape.blocks = blocks;
  shape.seed = seed;
  shape.trunkChannels = 12;
  shape.regularChannels = 8;
  shape.dilatedChannels = 4;
  shape.gpoolChannels = 4;
  shape.p1Channels = 6;
  shape.g1Channels = 4;
  shape.v1Channels = 4;
  shape.v2Channels = 8;
  return shape;
}

// Runs every symmetry on one batch and compares each row with the reference.
void checkCase(const Case& c, const std::vector<int>& boardSizes, int posLen, bool requireExactPosLen) {
  SCOPED_TRACE(caseName(c));
  LoadedModel model(ModelWriter::randomModelDesc(smallShape(c.version, c.blocks, "fwd " + caseName(c))));
  const ModelDesc& desc = model.modelDesc;
  int batchSize = (int)boardSizes.size();
  std::vector<TestRow> rows;
  // The seed differs by row, so two boards of equal size still get different inputs: version 5
  // uses 1239, 1256 and 1273 for rows 0 to 2.
  for(int i = 0; i < batchSize; i++)
    rows.push_back(makeRow(desc, posLen, boardSizes[i], 1234 + 17 * i + c.version));

  // Handle and buffers are made for one row more than the batch, so getOutput runs on a batch
  // below the maximum. Both are then reused for all eight symmetries.
  LocalGpuHandle* handle = createLocalGpuHandle(&model, nullptr, batchSize + 1, posLen, requireExactPosLen,
                                                c.inputsNHWC, 0, c.fp16, c.nhwc);
  InputBuffers* buffers = createInputBuffers(&model, batchSize + 1, posLen);
  Tolerance tol = toleranceFor(c.fp16);
  int xy = posLen * posLen;

  for(int symmetry = 0; symmetry < 8; symmetry++) {
    SCOPED_TRACE("symmetry " + std::to_string(symmetry));
    // The rows are written untransformed each time; the symmetry reaches the backend only through
    // the flags.
    for(int i = 0; i < batchSize; i++)
      writeRow(buffers, i, rows[i], desc.numInputChannels, posLen, c.inputsNHWC);
    bool* flags = symmetryFlagsPtr(buffers);
    // Each flag is one bit of the number: symmetry 5 sets flags 0 and 2. The reference receives
    // the same number, so both sides must agree on the meaning of the bits.
    flags[0] = (symmetry & 1) != 0;
    flags[1] = (symmetry & 2) != 0;
    flags[2] = (symmetry & 4) != 0;

    // owned keeps the results alive while outputs passes bare pointers to them, so it must outlive
    // the comparisons below.
    std::vector<std::unique_ptr<NNOutput>> owned;
    std::vector<NNOutput*> outputs;
    for(int i = 0; i < batchSize; i++) {
      owned.push_back(std::make_unique<NNOutput>());
      // Every other row without an ownership map: both must be filled without error.
      if(i % 2 == 0) owned.back()->whiteOwnerMap = new float[xy];
      outputs.push_back(owned.back().get());
    }
    getOutput(handle, buffers, batchSize, outputs);

    for(int i = 0; i < batchSize; i++) {
      SCOPED_TRACE("row " + std::to_string(i));
      ReferenceNet::Output ref = ReferenceNet::evaluate(desc, posLen, posLen, rows[i].spatialNCHW,
                                                        rows[i].global, symmetry, requireExactPosLen);
      const NNOutput& out = *outputs[i];
      double policyScale = maxAbs(ref.policy);
      // The bound is inclusive: the policy has xy + 1 entries, one more than the area has points.
      for(int p = 0; p <= xy; p++)
        expectClose(out.policyProbs[p], ref.policy[p], policyScale, tol, "policy " + std::to_string(p));
      double valueScale = maxAbs(ref.value);
      // Up to version 2 only the first value is compared with the reference. The other fields must
      // be exactly zero, and so must a supplied ownership map.
      if(c.version <= 2) {
        expectClose(out.whiteWinProb, ref.value[0], valueScale, tol, "value");
        EXPECT_EQ(out.whiteLossProb, 0.0f);
        EXPECT_EQ(out.whiteNoResultProb, 0.0f);
        EXPECT_EQ(out.whiteScoreMean, 0.0f);
        EXPECT_EQ(out.whiteScoreMeanSq, 0.0f);
        if(out.whiteOwnerMap != nullptr) {
          for(int p = 0; p < xy; p++)
            ASSERT_EQ(out.whiteOwnerMap[p], 0.0f) << p;
        }
      } else {
        expectClose(out.whiteWinProb, ref.value[0], valueScale, tol, "win");
        expectClose(out.whiteLossProb, ref.value[1], valueScale, tol, "loss");
        expectClose(out.whiteNoResultProb, ref.value[2], valueScale, tol, "no result");
        double scoreScale = maxAbs(ref.scoreValue);
        expectClose(out.whiteScoreMean, ref.scoreValue[0], scoreScale, tol, "score mean");
        // Version 3 has no second score output to compare here, so the mean square must be exactly
        // the square of the returned mean, without a tolerance.
        if(c.version == 3)
          EXPECT_EQ(out.whiteScoreMeanSq, out.whiteScoreMean * out.whiteScoreMean);
        else
          expectClose(out.whiteScoreMeanSq, ref.scoreValue[1], scoreScale, tol, "score mean square");
        if(out.whiteOwnerMap != nullptr) {
          double ownScale = maxAbs(ref.ownership);
          for(int p = 0; p < xy; p++)
            expectClose(out.whiteOwnerMap[p], ref.ownership[p], ownScale, tol,
                        "ownership " + std::to_string(p));
        }
      }
    }
  }
  // The handle was created from the model's address, and the model is a local that is destroyed
  // only after both of these calls.
  freeInputBuffers(buffers);
  freeLocalGpuHandle(handle);
}

}  // namespace

TEST(ForwardPass, MatchesTheReferenceForEveryVersionBlockKindPrecisionAndLayout) {
  for(int version = 3; version <= 6; version++)
    for(const char* blocks : {"odg", "gdo"})
      for(bool fp16 : {false, true})
        for(bool inputsNHWC : {false, true})
          for(bool nhwc : {false, true}) {
            // A full board, a smaller one and the smallest, in one batch: masking and mask sums differ by
            // row.
            checkCase(Case{version, blocks, fp16, inputsNHWC, nhwc}, {9, 7, 2}, 9, false);
            // A failed ASSERT inside a helper leaves only that helper. This check ends the sweep
            // instead of repeating the failure through the remaining cases, of which there are 4 *
            // 2 * 2 * 2 * 2 = 64.
            if(HasFatalFailure()) return;
          }
}

TEST(ForwardPass, OldVersionsRunWithoutAMaskOnTheFullArea) {
  for(int version = 1; version <= 2; version++)
    for(bool fp16 : {false, true})
      for(bool nhwc : {false, true}) {
        // The input layout is the opposite of the computation layout in each case, so the inputs
        // need reordering for both.
        checkCase(Case{version, "dg", fp16, !nhwc, nhwc}, {37, 19}, 37, false);
        if(HasFatalFailure()) return;
      }
}

TEST(ForwardPass, ExactBoardSizeSkipsTheMaskButKeepsTheBoardMeans) {
  for(bool fp16 : {false, true}) {
    // With requireExactPosLen true, both boards must fill the area, hence size 9 twice for posLen
    // 9. The reference is given the same flag.
    checkCase(Case{5, "og", fp16, false, true}, {9, 9}, 9, true);
    if(HasFatalFailure()) return;
  }
}
