/*
 * Turns game positions into fixed-width rows of seven parallel arrays and writes the filled rows
 * as an .npz archive or as text. addRow checks that the row fits, encodes the inputs, packs the
 * board planes to bits and then derives the targets as seen by the player to move. The arrays
 * share one row index, curRows, which moves on only once a row is complete and tells both writers
 * where to stop. Writing does not empty the buffers, so clear has to be called before rows for
 * another file are collected.
 */
#include "play/trainingwritebuffers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/errors.h"
#include "core/global.h"
#include "neuralnet/nninputs.h"
#include "neuralnet/nnpos.h"
#include "play/zipfile.h"

// Rounds packed planes up to whole bytes: a posLen of 19 has 361 points and takes 46 bytes. The
// scratch planes are allocated last, so an exception while an array is being built cannot leak
// them.
TrainingWriteBuffers::TrainingWriteBuffers(int iVersion, int maxRws, int numBinaryChan, int numGlobalChan,
                                           int pLen)
    : inputsVersion(iVersion),
      maxRows(maxRws),
      numBinaryChannels(numBinaryChan),
      numGlobalChannels(numGlobalChan),
      posLen(pLen),
      packedBoardArea((pLen * pLen + 7) / 8),
      curRows(0),
      binaryInputNCHWUnpacked(nullptr),
      binaryInputNCHWPacked({maxRws, numBinaryChan, (pLen * pLen + 7) / 8}, NumpyDtype::UINT8),
      globalInputNC({maxRws, numGlobalChan}, NumpyDtype::FLOAT32),
      policyTargetsNCMove({maxRws, 2, NNPos::getPolicySize(pLen)}, NumpyDtype::INT16),
      globalTargetsNC({maxRws, GLOBAL_TARGET_COLUMNS}, NumpyDtype::FLOAT32),
      scoreDistrN({maxRws, 2 * pLen * pLen + 120}, NumpyDtype::INT8),
      selfBonusScoreN({maxRws, SELF_BONUS_SCORE_LEN}, NumpyDtype::INT8),
      valueTargetsNCHW({maxRws, 1, pLen, pLen}, NumpyDtype::INT8) {
  binaryInputNCHWUnpacked = new float[static_cast<size_t>(numBinaryChannels) * posLen * posLen];
}

TrainingWriteBuffers::~TrainingWriteBuffers() { delete[] binaryInputNCHWUnpacked; }

// Old values stay in memory, so addRow has to reset target cells before it fills them selectively.
void TrainingWriteBuffers::clear() { curRows = 0; }

namespace {

// Win, loss, no-result and score from the mover's view, each position's entry weighted by lambda and the
// rest carried on to the next, the last entry taking whatever weight remains.
void fillValueTDTargets(const std::vector<ValueTargets>& whiteValueTargets, int idx, Player nextPlayer,
                        double lambda, float* buf) {
  // The weights sum to 1. With lambda 0.25 and three entries left they are 0.25, 0.1875 and
  // 0.5625; lambda 0 puts everything on the last entry and lambda 1 everything on the entry at
  // idx.
  double winValue = 0.0;
  double lossValue = 0.0;
  double noResultValue = 0.0;
  double score = 0.0;
  double weightLeft = 1.0;
  const int size = static_cast<int>(whiteValueTargets.size());
  // A negative idx starts at the first entry, and an idx past the end skips the loop and leaves
  // all four outputs at 0.
  for(int i = std::max(idx, 0); i < size; i++) {
    double weightNow;
    if(i == size - 1) {
      weightNow = weightLeft;
      weightLeft = 0.0;
    } else {
      weightNow = weightLeft * lambda;
      weightLeft *= (1.0 - lambda);
    }
    const ValueTargets& v = whiteValueTargets[i];
    winValue += weightNow * (nextPlayer == P_WHITE ? v.win : v.loss);
    lossValue += weightNow * (nextPlayer == P_WHITE ? v.loss : v.win);
    noResultValue += weightNow * v.noResult;
    score += weightNow * (nextPlayer == P_WHITE ? v.score : -v.score);
  }
  buf[0] = static_cast<float>(winValue);
  buf[1] = static_cast<float>(lossValue);
  buf[2] = static_cast<float>(noResultValue);
  buf[3] = static_cast<float>(score);
}

// Writes all policySize cells. A missing target becomes a flat row of ones, which addRow pairs
// with a weight column of 0. Otherwise cells without an entry are 0, and a later entry for the
// same move replaces an earlier one.
void fillPolicyTarget(const std::vector<PolicyTargetEntry>* policyTarget, int boardXSize, int posLen,
                      int16_t* target) {
  const int policySize = NNPos::getPolicySize(posLen);
  if(policyTarget == nullptr) {
    std::fill(target, target + policySize, static_cast<int16_t>(1));
    return;
  }
  std::fill(target, target + policySize, static_cast<int16_t>(0));
  for(const PolicyTargetEntry& entry : *policyTarget) {
    int pos = NNPos::locToPos(entry.loc, boardXSize, posLen);
    // A null location maps past the policy; it carries no move to train on.
    if(pos >= 0 && pos < policySize) target[pos] = entry.policyTarget;
  }
}

// Halves away from zero, as the score targets round.
int roundHalfAway(double x) { return static_cast<int>(std::round(x)); }

}  // namespace

void TrainingWriteBuffers::addRow(const Board& board, const BoardHistory& hist, Player nextPlayer,
                                  int turnNumber, float targetWeight, int64_t unreducedNumVisits,
                                  const std::vector<PolicyTargetEntry>* policyTarget0,
                                  const std::vector<PolicyTargetEntry>* policyTarget1,
                                  const std::vector<ValueTargets>& whiteValueTargets,
                                  int whiteValueTargetsIdx, const int8_t* finalOwnership, bool isSidePosition,
                                  int numNeuralNetsBehindLatest, const FinishedGameData& data, Rand& rand) {
  // Limiting the version to 3 to 5 here lets the encoder choice below treat its last branch as
  // version 5.
  if(inputsVersion < 3 || inputsVersion > 5)
    throw StringError("Training write buffers: Does not support input version: " +
                      Global::intToString(inputsVersion));
  if(curRows >= maxRows)
    throw StringError("Training write buffers: no room for another row, all " + Global::intToString(maxRows) +
                      " rows are filled");
  if(board.x_size > posLen || board.y_size > posLen)
    throw StringError("Training write buffers: board of size " + Global::intToString(board.x_size) + "x" +
                      Global::intToString(board.y_size) + " does not fit in the data's posLen " +
                      Global::intToString(posLen));

  const int boardArea = posLen * posLen;
  const int policySize = NNPos::getPolicySize(posLen);

  // Inputs; the encoder writes the global row in place.
  float* rowGlobal = globalInputNC.data + static_cast<size_t>(curRows) * numGlobalChannels;
  const double drawEquivalentWinsForWhite = data.drawEquivalentWinsForWhite;
  if(inputsVersion == 3)
    NNInputs::encodeRowV3(board, hist, nextPlayer, drawEquivalentWinsForWhite, posLen, false,
                          binaryInputNCHWUnpacked, rowGlobal);
  else if(inputsVersion == 4)
    NNInputs::encodeRowV4(board, hist, nextPlayer, drawEquivalentWinsForWhite, posLen, false,
                          binaryInputNCHWUnpacked, rowGlobal);
  else
    NNInputs::encodeRowV5(board, hist, nextPlayer, drawEquivalentWinsForWhite, posLen, false,
                          binaryInputNCHWUnpacked, rowGlobal);

  // One bit per point, the first point of every eight in the most significant bit.
  uint8_t* rowBinary =
      binaryInputNCHWPacked.data + static_cast<size_t>(curRows) * numBinaryChannels * packedBoardArea;
  // Point k goes to byte k / 8, bit 7 - k % 8: point 10 lands in byte 1, bit 5. The bytes are
  // cleared first because bits are only OR-ed in and the row may hold data from before a clear.
  for(int c = 0; c < numBinaryChannels; c++) {
    const float* plane = binaryInputNCHWUnpacked + static_cast<size_t>(c) * boardArea;
    uint8_t* packed = rowBinary + static_cast<size_t>(c) * packedBoardArea;
    std::memset(packed, 0, packedBoardArea);
    for(int k = 0; k < boardArea; k++) {
      // The value is cut to an integer and only its lowest bit is kept, so a plane must hold 0 or
      // 1; 0.5 or 2 would be stored as 0.
      int bit = static_cast<int>(plane[k]) & 1;
      packed[k / 8] |= static_cast<uint8_t>(bit << (7 - (k % 8)));
    }
  }

  float* rowGlobalTargets = globalTargetsNC.data + static_cast<size_t>(curRows) * GLOBAL_TARGET_COLUMNS;
  // Clearing the row matters because columns 20 to 24, 27, 28 and 31 to 35 are set only under
  // conditions below.
  std::fill(rowGlobalTargets, rowGlobalTargets + GLOBAL_TARGET_COLUMNS, 0.0f);
  rowGlobalTargets[25] = targetWeight;

  int16_t* rowPolicy = policyTargetsNCMove.data + static_cast<size_t>(curRows) * 2 * policySize;
  fillPolicyTarget(policyTarget0, board.x_size, posLen, rowPolicy);
  rowGlobalTargets[26] = policyTarget0 != nullptr ? 1.0f : 0.0f;
  fillPolicyTarget(policyTarget1, board.x_size, posLen, rowPolicy + policySize);
  rowGlobalTargets[29] = policyTarget1 != nullptr ? 1.0f : 0.0f;

  const double lambdas[5] = {0.0, static_cast<double>(1.0f / 36.0f), static_cast<double>(1.0f / 12.0f), 0.25,
                             1.0};
  // Lambda i fills columns 4 * i to 4 * i + 3, so 0 to 3 hold the last entry's values and 16 to 19
  // the position's own.
  for(int i = 0; i < 5; i++)
    fillValueTDTargets(whiteValueTargets, whiteValueTargetsIdx, nextPlayer, lambdas[i],
                       rowGlobalTargets + 4 * i);

  // Stores squared utility changes between playout counts: a move from 0.1 to 0.3 gives 0.04.
  // Column 28 marks them as present; without recorded utilities all five columns stay 0.
  if(whiteValueTargetsIdx >= 0 && whiteValueTargetsIdx < static_cast<int>(whiteValueTargets.size())) {
    const ValueTargets& thisTargets = whiteValueTargets[whiteValueTargetsIdx];
    if(thisTargets.hasMctsUtility) {
      auto sq = [](float x) { return x * x; };
      rowGlobalTargets[21] = sq(thisTargets.mctsUtility4 - thisTargets.mctsUtility1);
      rowGlobalTargets[22] = sq(thisTargets.mctsUtility16 - thisTargets.mctsUtility4);
      rowGlobalTargets[23] = sq(thisTargets.mctsUtility64 - thisTargets.mctsUtility16);
      rowGlobalTargets[24] = sq(thisTargets.mctsUtility256 - thisTargets.mctsUtility64);
      rowGlobalTargets[28] = 1.0f;
    }
  }

  // Column 31 is set with chance 0.98 and each next one, while all before it are set, with chance 0.98 again.
  rowGlobalTargets[30] = 0.0f;
  // Stops at the first miss, so a row takes between one and five draws from rand, and all five
  // columns end up set with chance 0.98^5, about 0.90.
  for(int col = 31; col <= 35; col++) {
    if(rand.nextDouble() >= 0.98) break;
    rowGlobalTargets[col] = 1.0f;
  }

  // Each piece has at most 22 bits, so a float holds it exactly.
  const uint64_t lo = data.gameHash.hash0;
  const uint64_t hi = data.gameHash.hash1;
  // Each 64-bit half is split into 22, 22 and 20 bits. The low half is rebuilt as column 36 +
  // (column 37 << 22) + (column 38 << 44), the high half likewise from columns 39 to 41.
  rowGlobalTargets[36] = static_cast<float>(lo & 0x3FFFFFULL);
  rowGlobalTargets[37] = static_cast<float>((lo >> 22) & 0x3FFFFFULL);
  rowGlobalTargets[38] = static_cast<float>((lo >> 44) & 0xFFFFFULL);
  rowGlobalTargets[39] = static_cast<float>(hi & 0x3FFFFFULL);
  rowGlobalTargets[40] = static_cast<float>((hi >> 22) & 0x3FFFFFULL);
  rowGlobalTargets[41] = static_cast<float>((hi >> 44) & 0xFFFFFULL);

  rowGlobalTargets[42] = hist.selfKomi(nextPlayer, drawEquivalentWinsForWhite);
  rowGlobalTargets[43] = (hist.rules.scoringRule == Rules::AREA || hist.encorePhase == 2) ? 1.0f : 0.0f;
  rowGlobalTargets[44] = data.changedNeuralNets.empty() ? 0.0f : 1.0f;
  rowGlobalTargets[45] = static_cast<float>(numNeuralNetsBehindLatest);
  rowGlobalTargets[46] = static_cast<float>(turnNumber);
  rowGlobalTargets[47] = data.hitTurnLimit ? 1.0f : 0.0f;
  rowGlobalTargets[48] = static_cast<float>(data.startHist.moveHistory.size());
  rowGlobalTargets[49] = static_cast<float>(data.numExtraBlack);
  rowGlobalTargets[50] = static_cast<float>(data.mode);
  rowGlobalTargets[51] = static_cast<float>(data.modeMeta1);
  rowGlobalTargets[52] = static_cast<float>(data.modeMeta2);
  rowGlobalTargets[53] = isSidePosition ? 1.0f : 0.0f;
  rowGlobalTargets[54] = 0.0f;
  rowGlobalTargets[55] = static_cast<float>(unreducedNumVisits);

  const int scoreDistrLen = 2 * boardArea + 120;
  int8_t* rowOwnership = valueTargetsNCHW.data + static_cast<size_t>(curRows) * boardArea;
  int8_t* rowScoreDistr = scoreDistrN.data + static_cast<size_t>(curRows) * scoreDistrLen;
  int8_t* rowBonus = selfBonusScoreN.data + static_cast<size_t>(curRows) * SELF_BONUS_SCORE_LEN;
  std::fill(rowOwnership, rowOwnership + boardArea, static_cast<int8_t>(0));
  std::fill(rowScoreDistr, rowScoreDistr + scoreDistrLen, static_cast<int8_t>(0));
  std::fill(rowBonus, rowBonus + SELF_BONUS_SCORE_LEN, static_cast<int8_t>(0));

  const bool endedWithoutResult = data.endHist.isGameFinished && data.endHist.isNoResult;
  // Score, ownership and bonus targets need an ownership map, a game that did not end without a
  // result and at least one value entry for the game. Otherwise the neutral values in the else
  // branch are used, and columns 20 and 27 stay 0.
  const bool hasFullData =
      finalOwnership != nullptr && !endedWithoutResult && !data.whiteValueTargetsByTurn.empty();
  if(hasFullData) {
    // The final score comes from the game's own last entry, not from the whiteValueTargets
    // argument, which may be a different list.
    const float whiteFinalScore = data.whiteValueTargetsByTurn.back().score;
    const double score = nextPlayer == P_WHITE ? whiteFinalScore : -whiteFinalScore;
    rowGlobalTargets[27] = 1.0f;
    rowGlobalTargets[20] = static_cast<float>(score);

    // The record's map is laid out on its own posLen; when that differs from ours, move each point over
    // rather than reading past the end of a smaller map.
    const int8_t sign = nextPlayer == P_WHITE ? 1 : -1;
    if(data.posLen == posLen) {
      for(int k = 0; k < boardArea; k++)
        rowOwnership[k] = static_cast<int8_t>(sign * finalOwnership[k]);
    } else if(data.posLen >= board.x_size && data.posLen >= board.y_size) {
      for(int y = 0; y < board.y_size; y++)
        for(int x = 0; x < board.x_size; x++)
          rowOwnership[NNPos::xyToPos(x, y, posLen)] =
              static_cast<int8_t>(sign * finalOwnership[NNPos::xyToPos(x, y, data.posLen)]);
    }

    // Entry k stands for the score k - boardArea - 60 + 0.5; a score between two of them is split.
    const int rounded = roundHalfAway(score);
    // With posLen 19 and score 7.25, rounded is 7, pos is 428 and high is 75. Entry 427 (6.5) gets
    // 25 and entry 428 (7.5) gets 75, which averages back to 7.25. Scores beyond the range put all
    // 100 in the first or last entry, so the row sums to 100 in each case.
    const int pos = rounded + boardArea + 60;
    if(pos <= 0)
      rowScoreDistr[0] = 100;
    else if(pos >= scoreDistrLen)
      rowScoreDistr[scoreDistrLen - 1] = 100;
    else {
      const int high = roundHalfAway((score - (rounded - 0.5)) * 100.0);
      rowScoreDistr[pos - 1] = static_cast<int8_t>(100 - high);
      rowScoreDistr[pos] = static_cast<int8_t>(high);
    }

    // This is the bonus still to come after the position. Index 30 means no change: if White gains
    // 3 more and Black is to move, the index is 27. Changes beyond 30 either way are clamped to
    // the end entries.
    int bonusChange = data.endHist.whiteBonusScore - hist.whiteBonusScore;
    if(nextPlayer == P_BLACK) bonusChange = -bonusChange;
    rowBonus[std::clamp(bonusChange + 30, 0, SELF_BONUS_SCORE_LEN - 1)] = 1;
  } else {
    // Without full data the weight is split evenly between -0.5 and +0.5, with no bonus change, so
    // both rows keep their usual sums of 100 and 1.
    rowScoreDistr[boardArea + 59] = 50;
    rowScoreDistr[boardArea + 60] = 50;
    rowBonus[30] = 1;
  }

  // Counted last, so an exception earlier in the row leaves it uncounted and the next call fills
  // the same slot.
  curRows++;
}

// Each header is finished for curRows rows just before its array is written, and the returned size
// limits what goes into the archive, so unused rows are left out. The entry names are the keys
// under which a reader finds the arrays. curRows is not changed.
void TrainingWriteBuffers::writeNpz(const std::string& fileName) {
  ZipFile zipFile(fileName);
  zipFile.writeBuffer("binaryInputNCHWPacked", binaryInputNCHWPacked.headerAndData,
                      binaryInputNCHWPacked.finishHeader(curRows));
  zipFile.writeBuffer("globalInputNC", globalInputNC.headerAndData, globalInputNC.finishHeader(curRows));
  zipFile.writeBuffer("policyTargetsNCMove", policyTargetsNCMove.headerAndData,
                      policyTargetsNCMove.finishHeader(curRows));
  zipFile.writeBuffer("globalTargetsNC", globalTargetsNC.headerAndData,
                      globalTargetsNC.finishHeader(curRows));
  zipFile.writeBuffer("scoreDistrN", scoreDistrN.headerAndData, scoreDistrN.finishHeader(curRows));
  zipFile.writeBuffer("selfBonusScoreN", selfBonusScoreN.headerAndData,
                      selfBonusScoreN.finishHeader(curRows));
  zipFile.writeBuffer("valueTargetsNCHW", valueTargetsNCHW.headerAndData,
                      valueTargetsNCHW.finishHeader(curRows));
  zipFile.close();
}

namespace {

template <typename T>
void printRows(std::ostream& out, const char* name, NumpyBuffer<T>& buf, int curRows) {
  out << name << "\n";
  buf.finishHeader(curRows);
  buf.printHeader(out);
  const int64_t rowLen = buf.elementCountForRows(1);
  for(int r = 0; r < curRows; r++) {
    for(int64_t i = 0; i < rowLen; i++) {
      const T& v = buf.data[r * rowLen + i];
      // The small integer types are cast because a stream prints int8_t as a character, not as a
      // number.
      if constexpr(std::is_same<T, int8_t>::value || std::is_same<T, int16_t>::value)
        out << static_cast<int>(v) << " ";
      else
        out << v << " ";
    }
    out << "\n";
  }
  out << "\n";
}

}  // namespace

// Packed bytes are printed as two hexadecimal digits with no spaces, so eight points read as one
// pair: bits 10100000 become A0. Headers are finished for curRows here too, so the text shows the
// filled row count.
void TrainingWriteBuffers::writeAsText(std::ostream& out) {
  out << "binaryInputNCHWPacked\n";
  binaryInputNCHWPacked.finishHeader(curRows);
  binaryInputNCHWPacked.printHeader(out);
  const int64_t binaryRowLen = binaryInputNCHWPacked.elementCountForRows(1);
  for(int r = 0; r < curRows; r++) {
    for(int64_t i = 0; i < binaryRowLen; i++)
      out << Global::strprintf("%02X",
                               static_cast<unsigned int>(binaryInputNCHWPacked.data[r * binaryRowLen + i]));
    out << "\n";
  }
  out << "\n";
  printRows(out, "globalInputNC", globalInputNC, curRows);
  printRows(out, "policyTargetsNCMove", policyTargetsNCMove, curRows);
  printRows(out, "globalTargetsNC", globalTargetsNC, curRows);
  printRows(out, "scoreDistrN", scoreDistrN, curRows);
  printRows(out, "selfBonusScoreN", selfBonusScoreN, curRows);
  printRows(out, "valueTargetsNCHW", valueTargetsNCHW, curRows);
}
