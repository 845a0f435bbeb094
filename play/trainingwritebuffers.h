#ifndef PLAY_TRAININGWRITEBUFFERS_H_
#define PLAY_TRAININGWRITEBUFFERS_H_

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/rand.h"
#include "game/board.h"
#include "game/boardhistory.h"
#include "play/finishedgamedata.h"
#include "play/numpybuffer.h"

// The rows of one training data file while they are collected: seven arrays with room for maxRows rows,
// every board laid out in the top left corner of a posLen x posLen square.
struct TrainingWriteBuffers {
  int32_t inputsVersion;
  int32_t maxRows;
  int32_t numBinaryChannels;
  int32_t numGlobalChannels;
  int32_t posLen;
  int32_t packedBoardArea;  // bytes per packed plane

  int32_t curRows;
  float* binaryInputNCHWUnpacked;  // one row's spatial inputs before packing

  NumpyBuffer<uint8_t> binaryInputNCHWPacked;  // (maxRows, numBinaryChannels, packedBoardArea)
  NumpyBuffer<float> globalInputNC;            // (maxRows, numGlobalChannels)
  NumpyBuffer<int16_t> policyTargetsNCMove;    // (maxRows, 2, posLen*posLen+1): this move and the next
  NumpyBuffer<float> globalTargetsNC;          // (maxRows, GLOBAL_TARGET_COLUMNS)
  NumpyBuffer<int8_t> scoreDistrN;             // (maxRows, 2*posLen*posLen+120), percent
  NumpyBuffer<int8_t> selfBonusScoreN;         // (maxRows, 61), one-hot
  NumpyBuffer<int8_t> valueTargetsNCHW;        // (maxRows, 1, posLen, posLen), ownership for the mover

  static constexpr int GLOBAL_TARGET_COLUMNS = 56;
  static constexpr int SELF_BONUS_SCORE_LEN = 61;

  TrainingWriteBuffers(int inputsVersion, int maxRows, int numBinaryChannels, int numGlobalChannels,
                       int posLen);
  ~TrainingWriteBuffers();

  TrainingWriteBuffers(const TrainingWriteBuffers&) = delete;
  TrainingWriteBuffers& operator=(const TrainingWriteBuffers&) = delete;

  // Forgets the rows; the arrays are refilled from row 0.
  void clear();

  // Fills row curRows from one position of the game and its targets. whiteValueTargets[whiteValueTargetsIdx]
  // is the position's own entry; later entries are looked ahead to. Raises StringError, writing nothing,
  // for an unsupported inputs version, full buffers or a board that does not fit in posLen x posLen.
  void addRow(const Board& board, const BoardHistory& hist, Player nextPlayer, int turnNumber,
              float targetWeight, int64_t unreducedNumVisits,
              const std::vector<PolicyTargetEntry>* policyTarget0,
              const std::vector<PolicyTargetEntry>* policyTarget1,
              const std::vector<ValueTargets>& whiteValueTargets, int whiteValueTargetsIdx,
              const int8_t* finalOwnership, bool isSidePosition, int numNeuralNetsBehindLatest,
              const FinishedGameData& data, Rand& rand);

  // Rows 0 to curRows-1 of every array as one .npz archive. Raises StringError; the rows stay.
  void writeNpz(const std::string& fileName);
  void writeAsText(std::ostream& out);
};

#endif  // PLAY_TRAININGWRITEBUFFERS_H_
