/*
 * Pushes rows of one small hand-built game through the training write buffers and checks the
 * arrays that come out. One fixture supplies the game record; each test adds rows with chosen
 * movers, policies, value entries and ownership, so that an expected number can be worked out by
 * hand. The first test goes through an archive read back by numpy, the others look at the buffers'
 * memory, their errors or their text dump. A row is computed when it is added, so a change to the
 * record between two calls affects later rows only.
 */
#include "play/trainingwritebuffers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "core/errors.h"
#include "neuralnet/nninputs.h"
#include "neuralnet/nnpos.h"
#include "tests/support/npzdump.h"
#include "tests/support/tempdir.h"

namespace {

// Fields not set here keep their defaults. The tests rely on that for the search utilities: an
// entry built this way counts as having none.
ValueTargets makeTargets(float win, float loss, float noResult, float score) {
  ValueTargets v;
  v.win = win;
  v.loss = loss;
  v.noResult = noResult;
  v.score = score;
  return v;
}

// A finished 9x9 game of three moves with full data: the record the rows of these tests come from.
struct SmallGame {
  FinishedGameData data;
  Board board;
  BoardHistory hist;
  std::vector<ValueTargets> values;
  // Larger than the 9x9 board on purpose, so positions carry padding on the right and below, and
  // an index mixing up board size and square size lands on the wrong point.
  static constexpr int POS_LEN = 11;

  SmallGame() : board(9, 9) {
    Board::initHash();
    hist = BoardHistory(board, P_BLACK, Rules::makeTrompTaylor(), 0);
    data.startBoard = board;
    data.startHist = hist;
    data.startPla = P_BLACK;
    data.gameHash = Hash128(0x0123456789ABCDEFULL, 0xFEDCBA9876543210ULL);
    data.drawEquivalentWinsForWhite = 0.5;
    data.numExtraBlack = 2;
    data.mode = 1;
    data.modeMeta1 = 2;
    data.modeMeta2 = 1;
    data.hitTurnLimit = true;
    data.posLen = POS_LEN;
    // The trailing parentheses zero the array, so the three points set below are the only owned
    // ones. Their signs are White's view: 1 for White, -1 for Black.
    data.finalOwnership = new int8_t[POS_LEN * POS_LEN]();
    data.finalOwnership[NNPos::xyToPos(0, 0, POS_LEN)] = 1;
    data.finalOwnership[NNPos::xyToPos(8, 8, POS_LEN)] = -1;
    data.finalOwnership[NNPos::xyToPos(3, 4, POS_LEN)] = 1;
    // White's view again. The last entry is the final result, a White win by 7.5, and the first
    // two differ enough that a wrong weighting between turns shows up in the averages.
    values = {makeTargets(0.6f, 0.3f, 0.1f, 2.0f), makeTargets(0.2f, 0.7f, 0.1f, -4.0f),
              makeTargets(1.0f, 0.0f, 0.0f, 7.5f)};
    data.whiteValueTargetsByTurn = values;
    data.changedNeuralNets.push_back(new NetSwitchRecord("net2", 5));
    data.endHist = hist;
    // The start history is kept apart from the end one, so the bonus score changes by 3 over the
    // game.
    data.endHist.whiteBonusScore = 3;
  }
};

TEST(TrainingWriteBuffersTest, RowsReadBackInNumpyWithEveryColumn) {
  // The skip returns from the test, so nothing below runs without an interpreter to read the
  // archive.
  if(!NpzDump::available()) GTEST_SKIP() << "python3 with numpy not available";
  SmallGame g;
  const int posLen = SmallGame::POS_LEN;
  const int area = posLen * posLen;
  TrainingWriteBuffers buffers(3, 6, 22, 14, posLen);
  // A square of 11 has 121 points. Packed eight to a byte this needs 16 bytes, or 128 bits, with 7
  // bits of padding.
  EXPECT_EQ(buffers.packedBoardArea, 16);
  Rand rand("buffers test");

  // Copies take the moves, so the fixture keeps its starting position.
  Board board = g.board;
  BoardHistory hist = g.hist;
  hist.applyMove(board, Board::locOf(2, 2, 9), P_BLACK, nullptr);
  hist.applyMove(board, Board::locOf(6, 3, 9), P_WHITE, nullptr);

  // One board point, the pass and a large count. The column type is a signed 16-bit integer, and
  // 30000 still fits below its maximum of 32767.
  std::vector<PolicyTargetEntry> policy = {PolicyTargetEntry(Board::locOf(4, 4, 9), 300),
                                           PolicyTargetEntry(Board::PASS_LOC, 25),
                                           PolicyTargetEntry(Board::locOf(8, 0, 9), 30000)};
  ValueTargets withUtilities = makeTargets(0.5f, 0.5f, 0.0f, 1.0f);
  withUtilities.hasMctsUtility = true;
  withUtilities.mctsUtility1 = 0.1f;
  withUtilities.mctsUtility4 = 0.3f;
  withUtilities.mctsUtility16 = 0.2f;
  withUtilities.mctsUtility64 = 0.6f;
  withUtilities.mctsUtility256 = 0.5f;
  // A side position has a single entry, so index 0 is both its own entry and its last one.
  std::vector<ValueTargets> sideValues = {withUtilities};

  // Row 0: Black to move at turn 2 of the main line, this move's policy and no next one.
  buffers.addRow(board, hist, P_BLACK, 2, 0.75f, 123, &policy, nullptr, g.values, 0, g.data.finalOwnership,
                 false, 1, g.data, rand);
  // Row 1: White to move, no policy, a next one, the last turn's entry.
  buffers.addRow(board, hist, P_WHITE, 3, 1.0f, 50, nullptr, &policy, g.values, 2, g.data.finalOwnership,
                 false, 0, g.data, rand);
  // Row 2: a side position without ownership: no full data.
  buffers.addRow(board, hist, P_WHITE, 7, 0.5f, 0, &policy, nullptr, sideValues, 0, nullptr, true, 1, g.data,
                 rand);
  // Rows 3-5: White to move with final scores for the distribution's edge cases.
  for(float whiteScore : {7.0f, -500.0f, 500.0f}) {
    // Only the record's copy of the values changes; the list passed to the call still ends with
    // 7.5. The distributions checked below follow the record.
    g.data.whiteValueTargetsByTurn.back().score = whiteScore;
    buffers.addRow(board, hist, P_WHITE, 3, 1.0f, 0, nullptr, nullptr, g.values, 2, g.data.finalOwnership,
                   false, 0, g.data, rand);
  }
  EXPECT_EQ(buffers.curRows, 6);

  TempDir dir("torvel_twb");
  std::string path = dir.path() + "/rows.npz";
  buffers.writeNpz(path);
  // The named array is also returned unpacked, under its name with ":bits" appended, with one
  // value per bit.
  NpzDump::Archive a = NpzDump::read(path, {"binaryInputNCHWPacked"});
  ASSERT_TRUE(a.ok) << a.error;

  EXPECT_EQ(a.names, (std::vector<std::string>{"binaryInputNCHWPacked", "globalInputNC",
                                               "policyTargetsNCMove", "globalTargetsNC", "scoreDistrN",
                                               "selfBonusScoreN", "valueTargetsNCHW"}));
  struct Expected {
    const char* name;
    const char* dtype;
    std::vector<int64_t> shape;
  };
  // The sizes follow from the area of 121: one extra policy entry for the pass gives 122, and the
  // score distribution has 2 * 121 + 120 = 362 entries.
  for(const Expected& e : std::vector<Expected>{{"binaryInputNCHWPacked", "|u1", {6, 22, 16}},
                                                {"globalInputNC", "<f4", {6, 14}},
                                                {"policyTargetsNCMove", "<i2", {6, 2, area + 1}},
                                                {"globalTargetsNC", "<f4", {6, 56}},
                                                {"scoreDistrN", "|i1", {6, 2 * area + 120}},
                                                {"selfBonusScoreN", "|i1", {6, 61}},
                                                {"valueTargetsNCHW", "|i1", {6, 1, posLen, posLen}}}) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(a.arrays.at(e.name).dtype, e.dtype);
    EXPECT_EQ(a.arrays.at(e.name).shape, e.shape);
  }

  // The packed planes unpack to exactly the encoder's planes, on the board's corner of the square.
  std::vector<float> spatial(22 * area);
  std::vector<float> global(14);
  // The same position, mover and draw value as row 0, so the result must equal that row's planes
  // and globals.
  NNInputs::encodeRowV3(board, hist, P_BLACK, 0.5, posLen, false, spatial.data(), global.data());
  const std::vector<double>& bits = a.arrays.at("binaryInputNCHWPacked:bits").values;
  for(int c = 0; c < 22; c++) {
    for(int k = 0; k < 128; k++) {
      // Bits 121 to 127 of a plane lie past the square and must stay 0.
      double expected = k < area ? spatial[c * area + k] : 0.0;
      ASSERT_EQ(bits[c * 128 + k], expected) << "plane " << c << " bit " << k;
    }
  }
  for(int k = 0; k < area; k++) {
    int x = k % posLen, y = k / posLen;
    // Positions run along x first, so k = 20 is x = 9, y = 1: off the 9x9 board, although its
    // index is below 81.
    if(x < 9 && y < 9) continue;
    for(int c = 0; c < 22; c++)
      ASSERT_EQ(spatial[c * area + k], 0.0f);
  }
  for(int i = 0; i < 14; i++)
    EXPECT_EQ(a.arrays.at("globalInputNC").values[i], global[i]) << i;

  const std::vector<double>& policyRows = a.arrays.at("policyTargetsNCMove").values;
  const int policySize = area + 1;
  // Rows hold two channels of 122 entries: channel 0 is this move's policy, channel 1 the next
  // move's.
  auto policyAt = [&](int row, int channel, int pos) {
    return policyRows[(row * 2 + channel) * policySize + pos];
  };
  // Board locations are translated to positions on the larger square: (4, 4) becomes 4 * 11 + 4 =
  // 48, and the pass goes to the entry after the last point, 121.
  EXPECT_EQ(policyAt(0, 0, NNPos::xyToPos(4, 4, posLen)), 300);
  EXPECT_EQ(policyAt(0, 0, area), 25);
  EXPECT_EQ(policyAt(0, 0, NNPos::xyToPos(8, 0, posLen)), 30000);
  EXPECT_EQ(policyAt(0, 0, NNPos::xyToPos(0, 0, posLen)), 0);
  // A policy passed as null fills its channel with ones instead of zeros. The same list must give
  // the same numbers in either channel.
  for(int pos = 0; pos < policySize; pos++) {
    EXPECT_EQ(policyAt(0, 1, pos), 1);
    EXPECT_EQ(policyAt(1, 0, pos), 1);
    EXPECT_EQ(policyAt(1, 1, pos), policyAt(0, 0, pos));
  }

  const std::vector<double>& targets = a.arrays.at("globalTargetsNC").values;
  auto col = [&](int row, int c) { return targets[row * 56 + c]; };
  // Rounds through single precision, as the stored columns do, so that the squares below can be
  // compared exactly.
  auto f = [](double x) { return static_cast<double>(static_cast<float>(x)); };
  // Row 0 is Black to move at entry 0: win and loss swap, the score is negated.
  const double finalForBlack[4] = {0.0, 1.0, 0.0, -7.5};  // factor 0: the final result
  const double ownForBlack[4] = {0.3, 0.6, 0.1, -2.0};    // factor 1: the position's own entry
  // Each group of four columns is win, loss, no result and score. Columns 0 to 3 use factor 0,
  // columns 16 to 19 factor 1.
  for(int k = 0; k < 4; k++) {
    EXPECT_NEAR(col(0, k), finalForBlack[k], 1e-6) << k;
    EXPECT_NEAR(col(0, 16 + k), ownForBlack[k], 1e-6) << k;
  }
  // Factor 1/4 from entry 0 of three: weights 0.25, 0.1875 and the remaining 0.5625.
  EXPECT_NEAR(col(0, 12), 0.25 * 0.3 + 0.1875 * 0.7 + 0.5625 * 0.0, 1e-6);
  // A later entry gets the factor times what is left, 0.75 * 0.25 = 0.1875, and the last takes the
  // rest. Black's loss is White's win, so this column is 0.15 + 0.0375 + 0.5625 = 0.75.
  EXPECT_NEAR(col(0, 13), 0.25 * 0.6 + 0.1875 * 0.2 + 0.5625 * 1.0, 1e-6);
  EXPECT_NEAR(col(0, 14), 0.25 * 0.1 + 0.1875 * 0.1, 1e-6);
  EXPECT_NEAR(col(0, 15), -(0.25 * 2.0 + 0.1875 * -4.0 + 0.5625 * 7.5), 1e-5);
  // Column 7 is the score of the second group, whose factor is 1/36. So small a factor leaves
  // about 0.945 of the weight on the final entry, and the result is close to -7.04.
  const double l36 = 1.0f / 36.0f;
  EXPECT_NEAR(col(0, 7), -(l36 * 2.0 + (1 - l36) * l36 * -4.0 + (1 - l36) * (1 - l36) * 7.5), 1e-5);
  // At the last turn every factor gives the final result; White to move keeps White's view.
  for(int group = 0; group < 5; group++) {
    EXPECT_EQ(col(1, 4 * group + 0), 1.0);
    EXPECT_EQ(col(1, 4 * group + 1), 0.0);
    EXPECT_EQ(col(1, 4 * group + 2), 0.0);
    EXPECT_EQ(col(1, 4 * group + 3), 7.5);
    // A side position's one entry is all five groups.
    EXPECT_EQ(col(2, 4 * group + 0), 0.5);
    EXPECT_EQ(col(2, 4 * group + 3), 1.0);
  }
  // The final score from the mover's view. Row 2 has no full data and gets 0.
  EXPECT_EQ(col(0, 20), -7.5);
  EXPECT_EQ(col(1, 20), 7.5);
  EXPECT_EQ(col(2, 20), 0.0);
  for(int c = 21; c <= 24; c++)
    EXPECT_EQ(col(0, c), 0.0);
  // Each of these columns is the squared change between two successive utilities: 0.1 to 0.3 gives
  // 0.04, 0.3 to 0.2 gives 0.01. Row 0 carries no utilities and has zeros here.
  EXPECT_EQ(col(2, 21), f(f(0.3f - 0.1f) * f(0.3f - 0.1f)));
  EXPECT_EQ(col(2, 22), f((0.2f - 0.3f) * (0.2f - 0.3f)));
  EXPECT_EQ(col(2, 23), f((0.6f - 0.2f) * (0.6f - 0.2f)));
  EXPECT_EQ(col(2, 24), f((0.5f - 0.6f) * (0.5f - 0.6f)));
  // Column 25 is the row's weight, 26 tells whether this move's policy was given and 27 whether
  // there is full data. Column 28 is 1 just for the row with utilities, 29 just for the row with a
  // next policy.
  const double expected0[] = {0.75, 1, 1, 0, 0};  // columns 25-29
  const double expected1[] = {1, 0, 1, 0, 1};
  const double expected2[] = {0.5, 1, 0, 1, 0};
  for(int c = 0; c < 5; c++) {
    EXPECT_EQ(col(0, 25 + c), expected0[c]) << c;
    EXPECT_EQ(col(1, 25 + c), expected1[c]) << c;
    EXPECT_EQ(col(2, 25 + c), expected2[c]) << c;
  }
  for(int row = 0; row < 6; row++) {
    SCOPED_TRACE(row);
    EXPECT_EQ(col(row, 30), 0.0);
    // The five coin columns are 1 up to the first failed draw and 0 after it.
    for(int c = 32; c <= 35; c++)
      EXPECT_LE(col(row, c), col(row, c - 1));
    // Each 64-bit half of the game hash is split into pieces of 22, 22 and 20 bits. A float holds
    // whole numbers exactly up to 2^24, so no piece loses bits and the hash can be put together
    // again.
    EXPECT_EQ(col(row, 36), 0x0123456789ABCDEFULL & 0x3FFFFF);
    EXPECT_EQ(col(row, 37), (0x0123456789ABCDEFULL >> 22) & 0x3FFFFF);
    EXPECT_EQ(col(row, 38), 0x0123456789ABCDEFULL >> 44);
    EXPECT_EQ(col(row, 39), 0xFEDCBA9876543210ULL & 0x3FFFFF);
    EXPECT_EQ(col(row, 40), (0xFEDCBA9876543210ULL >> 22) & 0x3FFFFF);
    EXPECT_EQ(col(row, 41), 0xFEDCBA9876543210ULL >> 44);
    EXPECT_EQ(col(row, 43), 1.0);
    EXPECT_EQ(col(row, 44), 1.0);
    EXPECT_EQ(col(row, 47), 1.0);
    EXPECT_EQ(col(row, 48), 0.0);
    EXPECT_EQ(col(row, 49), 2.0);
    EXPECT_EQ(col(row, 50), 1.0);
    EXPECT_EQ(col(row, 51), 2.0);
    EXPECT_EQ(col(row, 52), 1.0);
    EXPECT_EQ(col(row, 54), 0.0);
  }
  // The sign follows the mover, so the same game gives opposite values in rows 0 and 1.
  EXPECT_EQ(col(0, 42), -7.5);
  EXPECT_EQ(col(1, 42), 7.5);
  // Columns 45, 46, 53 and 55 carry arguments of the call: the number after the side position
  // flag, the turn, the flag itself and the visits.
  EXPECT_EQ(col(0, 45), 1.0);
  EXPECT_EQ(col(1, 45), 0.0);
  EXPECT_EQ(col(0, 46), 2.0);
  EXPECT_EQ(col(2, 46), 7.0);
  EXPECT_EQ(col(0, 53), 0.0);
  EXPECT_EQ(col(2, 53), 1.0);
  EXPECT_EQ(col(0, 55), 123.0);
  EXPECT_EQ(col(1, 55), 50.0);

  // Score distributions: entry k stands for k - area - 60 + 0.5.
  const int distrLen = 2 * area + 120;
  const std::vector<double>& distr = a.arrays.at("scoreDistrN").values;
  // Returns index and value of the entries that are not 0, so comparing the whole list also proves
  // that everything else is empty.
  auto nonzero = [&](int row) {
    std::vector<std::pair<int, int>> entries;
    for(int k = 0; k < distrLen; k++)
      if(distr[row * distrLen + k] != 0) entries.push_back({k, static_cast<int>(distr[row * distrLen + k])});
    return entries;
  };
  // This is entry 181. Black's -7.5 is then 181 - 8 = 173, since 173 - 181 + 0.5 = -7.5. A score
  // between two entries splits the total of 100, and one beyond the ends goes whole to the first
  // or last entry.
  const int zero = area + 60;  // the entry standing for a score of +0.5
  using Entries = std::vector<std::pair<int, int>>;
  EXPECT_EQ(nonzero(0), (Entries{{zero - 8, 100}}));                 // Black's -7.5
  EXPECT_EQ(nonzero(1), (Entries{{zero + 7, 100}}));                 // White's +7.5
  EXPECT_EQ(nonzero(2), (Entries{{zero - 1, 50}, {zero, 50}}));      // no full data: a score of 0
  EXPECT_EQ(nonzero(3), (Entries{{zero + 6, 50}, {zero + 7, 50}}));  // 7.0 between 6.5 and 7.5
  EXPECT_EQ(nonzero(4), (Entries{{0, 100}}));
  EXPECT_EQ(nonzero(5), (Entries{{distrLen - 1, 100}}));

  // Bonus change to the end (3 for White) one-hot around entry 30; no full data gives 0.
  const std::vector<double>& bonus = a.arrays.at("selfBonusScoreN").values;
  auto hot = [&](int row) {
    std::vector<int> entries;
    for(int k = 0; k < 61; k++)
      if(bonus[row * 61 + k] != 0) entries.push_back(k);
    return entries;
  };
  // The change is counted from the mover's side: 30 - 3 = 27 for Black and 30 + 3 = 33 for White.
  EXPECT_EQ(hot(0), std::vector<int>{27});
  EXPECT_EQ(hot(1), std::vector<int>{33});
  EXPECT_EQ(hot(2), std::vector<int>{30});

  // Ownership from the mover's view.
  const std::vector<double>& own = a.arrays.at("valueTargetsNCHW").values;
  // Row 0 is Black's, so the record's signs are flipped; row 1, starting at offset area, keeps
  // them.
  EXPECT_EQ(own[NNPos::xyToPos(0, 0, posLen)], -1);
  EXPECT_EQ(own[NNPos::xyToPos(8, 8, posLen)], 1);
  EXPECT_EQ(own[area + NNPos::xyToPos(3, 4, posLen)], 1);
  EXPECT_EQ(own[area + NNPos::xyToPos(8, 8, posLen)], -1);
  // No ownership was passed for row 2, so its plane is all zeros.
  for(int k = 0; k < area; k++)
    EXPECT_EQ(own[2 * area + k], 0);
}

// Uses a square of the board's own size, smaller than the record's, and reads the buffers
// directly, without numpy.
TEST(TrainingWriteBuffersTest, BonusChangeClampsAndNoResultGamesHaveNoFullData) {
  SmallGame g;
  TrainingWriteBuffers buffers(5, 3, 13, 12, 9);
  Rand rand("bonus");
  // A change of 40 is beyond the 30 that either side of the middle entry can hold, so it lands on
  // the end: entry 60 for White, entry 0 for Black.
  g.data.endHist.whiteBonusScore = 40;
  buffers.addRow(g.board, g.hist, P_WHITE, 0, 1.0f, 0, nullptr, nullptr, g.values, 0, g.data.finalOwnership,
                 false, 0, g.data, rand);
  buffers.addRow(g.board, g.hist, P_BLACK, 0, 1.0f, 0, nullptr, nullptr, g.values, 0, g.data.finalOwnership,
                 false, 0, g.data, rand);
  // Ownership is still passed for the third row. The no-result ending alone must take away its
  // full data, and with it the final score, bonus change and ownership.
  g.data.endHist.isGameFinished = true;
  g.data.endHist.isNoResult = true;
  buffers.addRow(g.board, g.hist, P_WHITE, 0, 1.0f, 0, nullptr, nullptr, g.values, 0, g.data.finalOwnership,
                 false, 0, g.data, rand);
  const int8_t* bonus = buffers.selfBonusScoreN.data;
  EXPECT_EQ(bonus[60], 1);
  EXPECT_EQ(bonus[61 + 0], 1);
  EXPECT_EQ(bonus[122 + 30], 1);
  const float* targets = buffers.globalTargetsNC.data;
  EXPECT_EQ(targets[27], 1.0f);
  EXPECT_EQ(targets[2 * 56 + 27], 0.0f);
  EXPECT_EQ(targets[2 * 56 + 20], 0.0f);
  // The 9x9 ownership was laid out on the record's side of 11 and lands point by point on ours of 9.
  EXPECT_EQ(buffers.valueTargetsNCHW.data[NNPos::xyToPos(3, 4, 9)], 1);
  // Point (8, 8) is index 96 on the record's square and 80 on this one, so copying by index would
  // misplace it.
  EXPECT_EQ(buffers.valueTargetsNCHW.data[NNPos::xyToPos(8, 8, 9)], -1);
  EXPECT_EQ(buffers.valueTargetsNCHW.data[2 * 81 + NNPos::xyToPos(8, 8, 9)], 0);
}

// A refused row must throw and leave the row count as it was.
TEST(TrainingWriteBuffersTest, RefusesRowsBeyondTheBufferAndBoardsBeyondPosLen) {
  SmallGame g;
  Rand rand("refuse");
  TrainingWriteBuffers small(3, 2, 22, 14, 7);
  EXPECT_THROW(small.addRow(g.board, g.hist, P_BLACK, 0, 1.0f, 0, nullptr, nullptr, g.values, 0, nullptr,
                            false, 0, g.data, rand),
               StringError);
  EXPECT_EQ(small.curRows, 0);

  TrainingWriteBuffers buffers(3, 2, 22, 14, 9);
  for(int i = 0; i < 2; i++)
    buffers.addRow(g.board, g.hist, P_BLACK, 0, 1.0f, 0, nullptr, nullptr, g.values, 0, nullptr, false, 0,
                   g.data, rand);
  // The buffer was made for two rows, so the third is the first that does not fit.
  EXPECT_THROW(buffers.addRow(g.board, g.hist, P_BLACK, 0, 1.0f, 0, nullptr, nullptr, g.values, 0, nullptr,
                              false, 0, g.data, rand),
               StringError);
  EXPECT_EQ(buffers.curRows, 2);

  TrainingWriteBuffers v2(2, 2, 17, 1, 9);
  // Caught by hand instead of with EXPECT_THROW because the message itself is compared.
  try {
    v2.addRow(g.board, g.hist, P_BLACK, 0, 1.0f, 0, nullptr, nullptr, g.values, 0, nullptr, false, 0, g.data,
              rand);
    FAIL();
  } catch(const StringError& e) {
    EXPECT_STREQ(e.what(), "Training write buffers: Does not support input version: 2");
  }
}

TEST(TrainingWriteBuffersTest, TextDumpOfRows) {
  SmallGame g;
  // Room for four rows but only one is added. The dump must show the rows in use, hence the
  // leading 1 in the shape below.
  TrainingWriteBuffers buffers(5, 4, 13, 12, 3);
  Rand rand("text");
  Board board(3, 3);
  BoardHistory hist(board, P_BLACK, Rules::makeTrompTaylor(), 0);
  buffers.addRow(board, hist, P_BLACK, 0, 1.0f, 0, nullptr, nullptr, g.values, 0, nullptr, false, 0, g.data,
                 rand);
  std::ostringstream out;
  buffers.writeAsText(out);
  std::vector<std::string> lines;
  std::istringstream in(out.str());
  for(std::string line; std::getline(in, line);)
    lines.push_back(line);
  ASSERT_EQ(lines.size(), 7u * 4);
  EXPECT_EQ(lines[0], "binaryInputNCHWPacked");
  // Header bytes print as signed numbers, and those ten take 30 characters. The description after
  // them takes 54; what follows it is not compared.
  EXPECT_EQ(lines[1].substr(0, 30 + 54),
            "-109 78 85 77 80 89 1 0 -10 0 {'descr':'|u1','fortran_order':False,'shape':(1,13,2)}");
  // 13 planes of two bytes; the on-board plane of a 3x3 board fills the first nine bits.
  EXPECT_EQ(lines[2].size(), 52u);
  // The first point is the highest bit: nine ones and seven zeros are FF 80. Two hex digits per
  // byte make 13 * 2 * 2 = 52 characters.
  EXPECT_EQ(lines[2].substr(0, 4), "FF80");
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "globalInputNC");
  EXPECT_EQ(lines[12], "globalTargetsNC");
  EXPECT_EQ(lines[16], "scoreDistrN");
  // 2*9+120 = 138 entries, 50 and 50 at entries 68 and 69.
  std::istringstream distr(lines[18]);
  std::vector<int> values;
  for(int v; distr >> v;)
    values.push_back(v);
  ASSERT_EQ(values.size(), 138u);
  // Without full data the score counts as 0, halfway between the entries for -0.5 and +0.5.
  EXPECT_EQ(values[68], 50);
  EXPECT_EQ(values[69], 50);
  EXPECT_EQ(lines[18].back(), ' ');
}

}  // namespace
