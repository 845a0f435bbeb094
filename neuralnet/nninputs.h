#ifndef NEURALNET_NNINPUTS_H_
#define NEURALNET_NNINPUTS_H_

#include <functional>
#include <vector>

#include "core/hash.h"
#include "game/board.h"
#include "game/boardhistory.h"
#include "neuralnet/modelversion.h"
#include "neuralnet/nnpos.h"

// The net's input rows for every inputs version, and the position hashes under which their results are
// cached. "Own" is the player to move. Encoders read the board and history only and write into rows the
// caller owns; every side of the board must be at most posLen.
namespace NNInputs {

constexpr int NUM_SPATIAL_FEATURES_V1 = 19;
constexpr int NUM_SPATIAL_FEATURES_V2 = 17;
constexpr int NUM_SPATIAL_FEATURES_V3 = 22;
constexpr int NUM_GLOBAL_FEATURES_V3 = 14;
constexpr int NUM_SPATIAL_FEATURES_V4 = 22;
constexpr int NUM_GLOBAL_FEATURES_V4 = 14;
constexpr int NUM_SPATIAL_FEATURES_V5 = 13;
constexpr int NUM_GLOBAL_FEATURES_V5 = 12;

extern const Hash128 KO_RULE_HASH[4];
extern const Hash128 SCORING_RULE_HASH[2];
extern const Hash128 SUICIDE_HASH;
extern const Hash128 PASS_ENDS_PHASE_HASH;

// Versions 1 and 2 hash the same, and so do versions 3 to 5. The move history does not enter the hash.
Hash128 positionHashV1(const Board& board, const BoardHistory& hist, Player nextPlayer);
Hash128 positionHashV2(const Board& board, const BoardHistory& hist, Player nextPlayer);
Hash128 positionHashV3(const Board& board, const BoardHistory& hist, Player nextPlayer,
                       double drawEquivalentWinsForWhite);
Hash128 positionHashV4(const Board& board, const BoardHistory& hist, Player nextPlayer,
                       double drawEquivalentWinsForWhite);
Hash128 positionHashV5(const Board& board, const BoardHistory& hist, Player nextPlayer,
                       double drawEquivalentWinsForWhite);

// rowBin[pos * posStride + feature * featureStride] = value. NHWC: posStride = channels, featureStride 1;
// NCHW: posStride 1, featureStride = posLen*posLen.
inline void setRowBin(float* rowBin, int pos, int feature, float value, int posStride, int featureStride) {
  rowBin[pos * posStride + feature * featureStride] = value;
}

// callback(loc, pos, workingMoves) for every stone of every chain with 1 or 2 liberties that a ladder
// captures. workingMoves is filled only for 2-liberty chains and only at the first stone of each.
void forEachLadderChain(const Board& board, int posLen,
                        const std::function<void(Loc, int, const std::vector<Loc>&)>& callback);

// Versions 1 and 2 always take posLen 37 from the evaluator; their rows have no global part.
void encodeRowV1(const Board& board, const BoardHistory& hist, Player nextPlayer, int posLen, bool useNHWC,
                 float* rowBin);
void encodeRowV2(const Board& board, const BoardHistory& hist, Player nextPlayer, int posLen, bool useNHWC,
                 float* rowBin);
void encodeRowV3(const Board& board, const BoardHistory& hist, Player nextPlayer,
                 double drawEquivalentWinsForWhite, int posLen, bool useNHWC, float* rowBin,
                 float* rowGlobal);
void encodeRowV4(const Board& board, const BoardHistory& hist, Player nextPlayer,
                 double drawEquivalentWinsForWhite, int posLen, bool useNHWC, float* rowBin,
                 float* rowGlobal);
void encodeRowV5(const Board& board, const BoardHistory& hist, Player nextPlayer,
                 double drawEquivalentWinsForWhite, int posLen, bool useNHWC, float* rowBin,
                 float* rowGlobal);

}  // namespace NNInputs

#endif  // NEURALNET_NNINPUTS_H_
