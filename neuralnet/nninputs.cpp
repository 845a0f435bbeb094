/*
 * Computes a 128-bit key for a position as the net sees it. A shared base mixes the board's own
 * hash with the side to move, the encore phase and the ko state. One of two finishers then folds
 * in the komi, and the second also mixes in the rules. The public functions only pick a finisher,
 * so versions that share one give equal keys for equal arguments.
 */
#include "neuralnet/nninputs.h"

#include "game/assertedunreachable.h"

// Indexed directly by rules.koRule, so its size must agree with the range check in
// positionHashWithRules.
const Hash128 NNInputs::KO_RULE_HASH[4] = {
    Hash128(0x3cc7e0bf846820f6ULL, 0x1fb7fbde5fc6ba4eULL),
    Hash128(0xcc18f5d47188554aULL, 0x3a63152c23e4128dULL),
    Hash128(0x3bc55e42b23b35bfULL, 0xc75fa1e615621dcdULL),
    Hash128(0x5b2096e48241d21bULL, 0x23cc18d4e85cd67fULL),
};
const Hash128 NNInputs::SCORING_RULE_HASH[2] = {
    Hash128(0x8b3ed7598f901494ULL, 0x1dfd47ac77bce5f8ULL),
    Hash128(0x381345dc357ec982ULL, 0x03ba55c026026b56ULL),
};
const Hash128 NNInputs::SUICIDE_HASH = Hash128(0xf9b475b3bbf35e37ULL, 0xefa19d8b1e5b3e5aULL);
const Hash128 NNInputs::PASS_ENDS_PHASE_HASH = Hash128(0x853e097c279ebf4eULL, 0xe3153def9e14a62cULL);

namespace {

// Stones, size, player, encore and ko state: what every version hashes before the komi.
Hash128 positionHashBase(const Board& board, const BoardHistory& hist, Player nextPlayer) {
  Hash128 hash = board.pos_hash;
  hash ^= Board::ZOBRIST_PLAYER_HASH[nextPlayer];
  hash ^= Board::ZOBRIST_ENCORE_HASH[hist.encorePhase];
  const int xSize = board.x_size;
  const int ySize = board.y_size;
  if(hist.encorePhase == 0) {
    // The ko point goes in here and is skipped in the loop below: XORing the same entry twice
    // would cancel it and lose the ko from the key.
    if(board.ko_loc != Board::NULL_LOC) hash ^= Board::ZOBRIST_KO_LOC_HASH[board.ko_loc];
    for(int y = 0; y < ySize; y++) {
      for(int x = 0; x < xSize; x++) {
        Loc loc = Board::locOf(x, y, xSize);
        if(hist.superKoBanned[loc] && loc != board.ko_loc) hash ^= Board::ZOBRIST_KO_LOC_HASH[loc];
      }
    }
  } else {
    for(int y = 0; y < ySize; y++) {
      for(int x = 0; x < xSize; x++) {
        Loc loc = Board::locOf(x, y, xSize);
        // ko_loc is not read in the encore, so no point is skipped here. A point prohibited to
        // both colours mixes in one entry for each.
        if(hist.superKoBanned[loc]) hash ^= Board::ZOBRIST_KO_LOC_HASH[loc];
        if(hist.blackKoProhibited[loc]) hash ^= Board::ZOBRIST_KO_PROHIB_HASH[loc][P_BLACK];
        if(hist.whiteKoProhibited[loc]) hash ^= Board::ZOBRIST_KO_PROHIB_HASH[loc][P_WHITE];
      }
    }
  }
  return hash;
}

Hash128 positionHashHalfPointKomi(const Board& board, const BoardHistory& hist, Player nextPlayer) {
  Hash128 hash = positionHashBase(board, hist, nextPlayer);
  // The fixed 0.5 keeps the caller's draw value out of these keys.
  float selfKomi = hist.selfKomi(nextPlayer, 0.5);
  float twice = selfKomi + selfKomi;
  // Doubling turns half points into whole numbers before the cast drops the fraction: 7.5 becomes
  // 15, while 7.25 becomes 14.5 and then 14, the same as 7.
  Hash::foldInt64(hash, static_cast<int64_t>(twice));
  return hash;
}

Hash128 positionHashWithRules(const Board& board, const BoardHistory& hist, Player nextPlayer,
                              double drawEquivalentWinsForWhite) {
  Hash128 hash = positionHashBase(board, hist, nextPlayer);
  float selfKomi = hist.selfKomi(nextPlayer, drawEquivalentWinsForWhite);
  // Keeps the komi in steps of 1/256, fine enough to tell draw values apart: 7.5 gives 1920, and
  // so does 7.501.
  float scaled = selfKomi * 256.0f;
  Hash::foldInt64(hash, static_cast<int64_t>(scaled));
  const Rules& rules = hist.rules;
  // Must come before the two table reads, which would otherwise index past the arrays.
  if(rules.koRule < 0 || rules.koRule > 3 || rules.scoringRule < 0 || rules.scoringRule > 1)
    throw asserted_unreachable();
  hash ^= NNInputs::KO_RULE_HASH[rules.koRule];
  hash ^= NNInputs::SCORING_RULE_HASH[rules.scoringRule];
  if(rules.multiStoneSuicideLegal) hash ^= NNInputs::SUICIDE_HASH;
  // Depends on the board and the player as well as the rules, so it is asked afresh for each
  // position.
  if(hist.passWouldEndPhase(board, nextPlayer)) hash ^= NNInputs::PASS_ENDS_PHASE_HASH;
  return hash;
}

}  // namespace

Hash128 NNInputs::positionHashV1(const Board& board, const BoardHistory& hist, Player nextPlayer) {
  return positionHashHalfPointKomi(board, hist, nextPlayer);
}
Hash128 NNInputs::positionHashV2(const Board& board, const BoardHistory& hist, Player nextPlayer) {
  return positionHashHalfPointKomi(board, hist, nextPlayer);
}
Hash128 NNInputs::positionHashV3(const Board& board, const BoardHistory& hist, Player nextPlayer,
                                 double drawEquivalentWinsForWhite) {
  return positionHashWithRules(board, hist, nextPlayer, drawEquivalentWinsForWhite);
}
Hash128 NNInputs::positionHashV4(const Board& board, const BoardHistory& hist, Player nextPlayer,
                                 double drawEquivalentWinsForWhite) {
  return positionHashWithRules(board, hist, nextPlayer, drawEquivalentWinsForWhite);
}
Hash128 NNInputs::positionHashV5(const Board& board, const BoardHistory& hist, Player nextPlayer,
                                 double drawEquivalentWinsForWhite) {
  return positionHashWithRules(board, hist, nextPlayer, drawEquivalentWinsForWhite);
}
