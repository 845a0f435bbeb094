// The encoders of every inputs version: one spatial row of channels over the posLen x posLen grid and,
// from version 3 on, a short global row. The channel numbering is shared with the training data and the
// built-in tests.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/assertedunreachable.h"
#include "neuralnet/nninputs.h"

namespace {

// Where channel c of grid position pos lives in the spatial row, for either memory layout.
struct RowWriter {
  // Borrowed from the caller, who must provide numChannels * posLen * posLen floats.
  float* row;
  int posStride;
  int channelStride;

  // With NHWC the channels of one position are adjacent; otherwise each channel is a contiguous
  // plane. For 22 channels and posLen 19 the strides are 22 and 1, or 1 and 361.
  RowWriter(float* r, int numChannels, int posLen, bool useNHWC)
      : row(r), posStride(useNHWC ? numChannels : 1), channelStride(useNHWC ? 1 : posLen * posLen) {}

  void set(int pos, int channel, float value = 1.0f) const {
    NNInputs::setRowBin(row, pos, channel, value, posStride, channelStride);
  }
};

void clearRows(float* rowBin, int numChannels, int posLen, float* rowGlobal, int numGlobal) {
  // The encoders write only the cells that apply and leave the others alone, so without this a
  // reused buffer would keep features of an earlier position.
  std::fill(rowBin, rowBin + numChannels * posLen * posLen, 0.0f);
  if(rowGlobal != nullptr) std::fill(rowGlobal, rowGlobal + numGlobal, 0.0f);
}

// The on-board channel 0 and the own and opponent stone channels 1 and 2, with optional liberty channels.
// libChannelOwn/libChannelOpp: first of the three channels for chains of 1, 2, 3 liberties, or -1.
void encodeStones(const Board& board, Player nextPlayer, int posLen, const RowWriter& w, int libChannelOwn,
                  int libChannelOpp, int komiChannel, float komiValue) {
  const Player opp = getOpp(nextPlayer);
  const int xSize = board.x_size;
  const int ySize = board.y_size;
  // The loops cover the real board, which may be smaller than the grid. Cells beyond it stay 0
  // even in channel 0, which is how the net can tell the board's extent.
  for(int y = 0; y < ySize; y++) {
    for(int x = 0; x < xSize; x++) {
      const int pos = NNPos::xyToPos(x, y, posLen);
      const Loc loc = Board::locOf(x, y, xSize);
      w.set(pos, 0);
      const Color stone = board.colors[loc];
      if(stone == nextPlayer || stone == opp) {
        w.set(pos, stone == nextPlayer ? 1 : 2);
        const int libChannel = stone == nextPlayer ? libChannelOwn : libChannelOpp;
        if(libChannel >= 0) {
          const int libs = board.getNumLiberties(loc);
          // Chains with four or more liberties get no mark. With libChannelOpp at 6, an opponent
          // stone with 2 liberties sets channel 7; callers passing the same base twice merge both
          // colors into three channels.
          if(libs >= 1 && libs <= 3) w.set(pos, libChannel + libs - 1);
        }
      }
      if(komiChannel >= 0) w.set(pos, komiChannel, komiValue);
    }
  }
}

// Ko-banned points, and in an encore the two ko-prohibition arrays (channels -1 to leave them out).
void encodeKoBans(const Board& board, const BoardHistory& hist, Player nextPlayer, int posLen,
                  const RowWriter& w, int koChannel, int ownProhibChannel, int oppProhibChannel) {
  const int xSize = board.x_size;
  const int ySize = board.y_size;
  // The simple ko point counts only outside the encore, whereas the superko bans below are marked
  // in every phase.
  if(hist.encorePhase == 0 && board.ko_loc != Board::NULL_LOC)
    w.set(NNPos::locToPos(board.ko_loc, xSize, posLen), koChannel);
  const bool* ownProhib = nextPlayer == P_BLACK ? hist.blackKoProhibited : hist.whiteKoProhibited;
  const bool* oppProhib = nextPlayer == P_BLACK ? hist.whiteKoProhibited : hist.blackKoProhibited;
  for(int y = 0; y < ySize; y++) {
    for(int x = 0; x < xSize; x++) {
      const Loc loc = Board::locOf(x, y, xSize);
      const int pos = NNPos::xyToPos(x, y, posLen);
      if(hist.superKoBanned[loc]) w.set(pos, koChannel);
      // Only the own channel is tested, so the two prohibition channels must be given together or
      // both left out.
      if(hist.encorePhase > 0 && ownProhibChannel >= 0) {
        if(ownProhib[loc]) w.set(pos, ownProhibChannel);
        if(oppProhib[loc]) w.set(pos, oppProhibChannel);
      }
    }
  }
}

// Up to five recent moves, alternating back from the opponent's last move. Passes go to the global row
// when there is one.
void encodeRecentMoves(const Board& board, const BoardHistory& hist, Player nextPlayer, int posLen,
                       const RowWriter& w, int firstChannel, float* rowGlobal) {
  const Player opp = getOpp(nextPlayer);
  const int n = static_cast<int>(hist.moveHistory.size());
  // k is 1 for the latest move, so with firstChannel 9 the third last move lands in channel 11.
  for(int k = 1; k <= 5; k++) {
    const int idx = n - k;
    if(idx < 0) break;
    const Move& move = hist.moveHistory[idx];
    // Odd k must be the opponent's and even k the next player's. The first break in alternation
    // ends the walk, leaving older moves out even if they would fit the pattern again.
    if(move.pla != ((k % 2 == 1) ? opp : nextPlayer)) break;
    if(move.loc == Board::PASS_LOC) {
      // Passes occupy global channels 0 to 4, which is why encodeGlobals starts at 5. Without a
      // global row a pass leaves no mark, but the walk goes on.
      if(rowGlobal != nullptr) rowGlobal[k - 1] = 1.0f;
    } else if(move.loc != Board::NULL_LOC) {
      w.set(NNPos::locToPos(move.loc, board.x_size, posLen), firstChannel + k - 1);
    }
  }
}

// Ladder channels of versions 2 to 4: the current board with working moves, then the boards of one and two
// moves ago.
void encodeLadders(const Board& board, const BoardHistory& hist, Player nextPlayer, int posLen,
                   const RowWriter& w, int ladderChannel, int workingChannel) {
  const Player opp = getOpp(nextPlayer);
  const int xSize = board.x_size;
  NNInputs::forEachLadderChain(board, posLen, [&](Loc loc, int pos, const std::vector<Loc>& workingMoves) {
    w.set(pos, ladderChannel);
    // Working moves are marked only for opponent chains, the ones the next player could capture.
    // The callback delivers them with the first stone of a chain only, which is enough to mark
    // each point.
    if(board.colors[loc] == opp && board.getNumLiberties(loc) > 1) {
      for(Loc move : workingMoves)
        w.set(NNPos::locToPos(move, xSize, posLen), workingChannel);
    }
  });
  // The older boards contribute just their laddered stones, in the two channels after
  // ladderChannel; their working moves are ignored.
  NNInputs::forEachLadderChain(hist.recentBoard(1), posLen,
                               [&](Loc, int pos, const std::vector<Loc>&) { w.set(pos, ladderChannel + 1); });
  NNInputs::forEachLadderChain(hist.recentBoard(2), posLen,
                               [&](Loc, int pos, const std::vector<Loc>&) { w.set(pos, ladderChannel + 2); });
}

void encodeArea(const Board& board, const BoardHistory& hist, Player nextPlayer, int posLen,
                const RowWriter& w, bool nonPassAliveStones, bool safeBigTerritories,
                bool unsafeBigTerritories, int ownChannel) {
  // Indexed by Loc like the board's own arrays, not by grid position, hence the two separate
  // conversions below.
  Color area[Board::MAX_ARR_SIZE];
  board.computeArea(area, nonPassAliveStones, safeBigTerritories, unsafeBigTerritories,
                    hist.rules.multiStoneSuicideLegal);
  const Player opp = getOpp(nextPlayer);
  for(int y = 0; y < board.y_size; y++) {
    for(int x = 0; x < board.x_size; x++) {
      const Loc loc = Board::locOf(x, y, board.x_size);
      const int pos = NNPos::xyToPos(x, y, posLen);
      // Points belonging to neither player remain 0 in both channels.
      if(area[loc] == nextPlayer)
        w.set(pos, ownChannel);
      else if(area[loc] == opp)
        w.set(pos, ownChannel + 1);
    }
  }
}

void encodeSecondEncoreStart(const Board& board, const BoardHistory& hist, Player nextPlayer, int posLen,
                             const RowWriter& w, int ownChannel) {
  // Outside the second encore both channels stay 0, so the recorded colors are not consulted.
  if(hist.encorePhase != 2) return;
  const Player opp = getOpp(nextPlayer);
  for(int y = 0; y < board.y_size; y++) {
    for(int x = 0; x < board.x_size; x++) {
      const Loc loc = Board::locOf(x, y, board.x_size);
      const int pos = NNPos::xyToPos(x, y, posLen);
      if(hist.secondEncoreStartColors[loc] == nextPlayer)
        w.set(pos, ownChannel);
      else if(hist.secondEncoreStartColors[loc] == opp)
        w.set(pos, ownChannel + 1);
    }
  }
}

// 0 at komi values of the board area's parity and of the other parity, +-0.5 half a point away from them.
float komiParityWave(float clippedSelfKomi, int boardArea) {
  // b is the largest number of the area's parity not above the komi. On an odd area komi 7.5 gives
  // b = 7, d = 0.5 and the result 0.5; komi 8 gives 0; komi 8.5 gives d = 1.5 and -0.5. floor
  // keeps this right for negative komi: -7.5 gives b = -9 and -0.5.
  float b;
  if(boardArea % 2 == 0)
    b = 2.0f * std::floor(clippedSelfKomi / 2.0f);
  else
    b = 2.0f * std::floor((clippedSelfKomi - 1.0f) / 2.0f) + 1.0f;
  float d = clippedSelfKomi - b;
  // The floor already puts d between 0 and 2, so this only absorbs rounding.
  d = std::min(std::max(d, 0.0f), 2.0f);
  if(d < 0.5f) return d;
  if(d < 1.5f) return 1.0f - d;
  return d - 2.0f;
}

// Global channels 5 to 11 of versions 3 to 5, and 12 and 13 for versions 3 and 4.
void encodeGlobals(const Board& board, const BoardHistory& hist, Player nextPlayer,
                   double drawEquivalentWinsForWhite, bool withPassAndWave, float* rowGlobal) {
  // Only nonzero features are written, so the row must have been cleared first. It must also not
  // be null, although clearRows accepts that for versions without a global row.
  const Rules& rules = hist.rules;
  const float area = static_cast<float>(board.x_size * board.y_size);
  float selfKomi = hist.selfKomi(nextPlayer, drawEquivalentWinsForWhite);
  // The limit is one point past the board area, 362 either way on 19x19. The clipped value feeds
  // both channel 5 and the parity wave.
  if(selfKomi > area + 1.0f) selfKomi = area + 1.0f;
  if(selfKomi < -area - 1.0f) selfKomi = -area - 1.0f;
  rowGlobal[5] = selfKomi / 15.0f;

  // The empty branch is deliberate in effect: simple ko is encoded as 0 in both channels.
  // Positional and Spight rules share one code, so the net cannot tell them apart here.
  if(rules.koRule == Rules::SIMPLE) {
  } else if(rules.koRule == Rules::POSITIONAL || rules.koRule == Rules::SPIGHT) {
    rowGlobal[6] = 1.0f;
    rowGlobal[7] = 0.5f;
  } else if(rules.koRule == Rules::SITUATIONAL) {
    rowGlobal[6] = 1.0f;
    rowGlobal[7] = -0.5f;
  } else {
    throw asserted_unreachable();
  }
  if(rules.multiStoneSuicideLegal) rowGlobal[8] = 1.0f;
  if(rules.scoringRule == Rules::TERRITORY)
    rowGlobal[9] = 1.0f;
  else if(rules.scoringRule != Rules::AREA)
    throw asserted_unreachable();
  // The phase is cumulative: phase 1 sets channel 10 alone, phase 2 sets 10 and 11.
  if(hist.encorePhase > 0) rowGlobal[10] = 1.0f;
  if(hist.encorePhase > 1) rowGlobal[11] = 1.0f;

  // Version 5 stops here; its global row is filled only up to channel 11.
  if(!withPassAndWave) return;
  if(hist.passWouldEndPhase(board, nextPlayer)) rowGlobal[12] = 1.0f;
  // Under territory scoring before the second encore, channel 13 stays 0.
  if(rules.scoringRule == Rules::AREA || hist.encorePhase >= 2)
    rowGlobal[13] = komiParityWave(selfKomi, board.x_size * board.y_size);
}

// Versions 3 and 4 differ only in how the area channels are computed.
void encodeRowV3OrV4(int version, const Board& board, const BoardHistory& hist, Player nextPlayer,
                     double drawEquivalentWinsForWhite, int posLen, bool useNHWC, float* rowBin,
                     float* rowGlobal) {
  // Version 4 uses the version 3 counts as well, since the layouts are identical. The spatial
  // channels written below run from 0 to 21, so changing one base means shifting those after it.
  const int numChannels = NNInputs::NUM_SPATIAL_FEATURES_V3;
  clearRows(rowBin, numChannels, posLen, rowGlobal, NNInputs::NUM_GLOBAL_FEATURES_V3);
  const RowWriter w(rowBin, numChannels, posLen, useNHWC);
  // Both colors share liberty channels 3 to 5, and there is no komi channel because komi goes to
  // the global row.
  encodeStones(board, nextPlayer, posLen, w, 3, 3, -1, 0.0f);
  encodeKoBans(board, hist, nextPlayer, posLen, w, 6, 7, 8);
  encodeRecentMoves(board, hist, nextPlayer, posLen, w, 9, rowGlobal);
  encodeLadders(board, hist, nextPlayer, posLen, w, 14, 17);
  if(version == 3) {
    // Under area scoring version 3 turns on all three computeArea options, under territory scoring
    // only safeBigTerritories.
    if(hist.rules.scoringRule == Rules::AREA)
      encodeArea(board, hist, nextPlayer, posLen, w, true, true, true, 18);
    else if(hist.rules.scoringRule == Rules::TERRITORY)
      encodeArea(board, hist, nextPlayer, posLen, w, false, true, false, 18);
    else
      throw asserted_unreachable();
  } else {
    // The territory settings are used whatever the scoring rule, so the two versions differ only
    // on positions under area scoring.
    encodeArea(board, hist, nextPlayer, posLen, w, false, true, false, 18);
  }
  encodeSecondEncoreStart(board, hist, nextPlayer, posLen, w, 20);
  encodeGlobals(board, hist, nextPlayer, drawEquivalentWinsForWhite, true, rowGlobal);
}

}  // namespace

void NNInputs::forEachLadderChain(const Board& board, int posLen,
                                  const std::function<void(Loc, int, const std::vector<Loc>&)>& callback) {
  // The searches play and undo on a private copy; the judged verdicts make each chain's search run once.
  Board copy(board);
  // Per chain head: 0 not judged yet, 1 judged not laddered, 2 judged laddered.
  uint8_t verdict[Board::MAX_ARR_SIZE];
  // Zero means not judged, so the array must be cleared before the scan.
  std::memset(verdict, 0, sizeof(verdict));
  std::vector<Loc> buf;
  std::vector<Loc> workingMoves;
  const int xSize = board.x_size;
  for(int y = 0; y < board.y_size; y++) {
    for(int x = 0; x < xSize; x++) {
      const Loc loc = Board::locOf(x, y, xSize);
      const Color stone = board.colors[loc];
      if(stone != C_BLACK && stone != C_WHITE) continue;
      const int libs = board.getNumLiberties(loc);
      // Chains with other liberty counts are never searched or reported.
      if(libs != 1 && libs != 2) continue;
      const Loc head = board.chain_head[loc];
      const int pos = NNPos::xyToPos(x, y, posLen);
      // Verdicts are stored under the chain's head, so the remaining stones of a chain reuse the
      // result of the first one met.
      if(verdict[head] != 0) {
        if(verdict[head] == 2) {
          // The callback runs once per stone of a laddered chain, but only the first call carries
          // working moves. The shared vector may still hold those of another chain, so it is
          // emptied here.
          workingMoves.clear();
          callback(loc, pos, workingMoves);
        }
        continue;
      }
      workingMoves.clear();
      bool laddered;
      // Only the two-liberty search reports working moves; for a chain in atari the list passed on
      // is empty.
      if(libs == 1)
        laddered = copy.isLadderCaptured(loc, true, buf);
      else
        laddered = copy.isLadderCapturedTwoLibs(loc, buf, workingMoves);
      verdict[head] = laddered ? 2 : 1;
      if(laddered) callback(loc, pos, workingMoves);
    }
  }
}

void NNInputs::encodeRowV1(const Board& board, const BoardHistory& hist, Player nextPlayer, int posLen,
                           bool useNHWC, float* rowBin) {
  const int numChannels = NUM_SPATIAL_FEATURES_V1;
  clearRows(rowBin, numChannels, posLen, nullptr, 0);
  const RowWriter w(rowBin, numChannels, posLen, useNHWC);
  // There is no parameter for the value of a draw in this version, so it is fixed at half a win.
  const float selfKomi = hist.selfKomi(nextPlayer, 0.5);
  // Own liberties use channels 3 to 5, the opponent's 6 to 8, and channel 18 carries the komi on
  // each on-board cell, as there is no global row.
  encodeStones(board, nextPlayer, posLen, w, 3, 6, 18, selfKomi / 15.0f);
  encodeKoBans(board, hist, nextPlayer, posLen, w, 9, -1, -1);
  encodeRecentMoves(board, hist, nextPlayer, posLen, w, 10, nullptr);
  const int xSize = board.x_size;
  forEachLadderChain(board, posLen, [&](Loc loc, int pos, const std::vector<Loc>& workingMoves) {
    // Unlike encodeLadders, this separates laddered chains by liberty count, 15 for one and 16 for
    // two, and marks working moves against chains of either color.
    if(board.getNumLiberties(loc) == 1) {
      w.set(pos, 15);
    } else {
      w.set(pos, 16);
      for(Loc move : workingMoves)
        w.set(NNPos::locToPos(move, xSize, posLen), 17);
    }
  });
}

void NNInputs::encodeRowV2(const Board& board, const BoardHistory& hist, Player nextPlayer, int posLen,
                           bool useNHWC, float* rowBin) {
  const int numChannels = NUM_SPATIAL_FEATURES_V2;
  clearRows(rowBin, numChannels, posLen, nullptr, 0);
  const RowWriter w(rowBin, numChannels, posLen, useNHWC);
  const float selfKomi = hist.selfKomi(nextPlayer, 0.5);
  // Sharing the liberty channels between the colors moves the later channels down by three, so ko
  // is at 6 and recent moves start at 7.
  encodeStones(board, nextPlayer, posLen, w, 3, 3, 16, selfKomi / 15.0f);
  encodeKoBans(board, hist, nextPlayer, posLen, w, 6, -1, -1);
  encodeRecentMoves(board, hist, nextPlayer, posLen, w, 7, nullptr);
  encodeLadders(board, hist, nextPlayer, posLen, w, 12, 15);
}

void NNInputs::encodeRowV3(const Board& board, const BoardHistory& hist, Player nextPlayer,
                           double drawEquivalentWinsForWhite, int posLen, bool useNHWC, float* rowBin,
                           float* rowGlobal) {
  encodeRowV3OrV4(3, board, hist, nextPlayer, drawEquivalentWinsForWhite, posLen, useNHWC, rowBin, rowGlobal);
}

void NNInputs::encodeRowV4(const Board& board, const BoardHistory& hist, Player nextPlayer,
                           double drawEquivalentWinsForWhite, int posLen, bool useNHWC, float* rowBin,
                           float* rowGlobal) {
  encodeRowV3OrV4(4, board, hist, nextPlayer, drawEquivalentWinsForWhite, posLen, useNHWC, rowBin, rowGlobal);
}

void NNInputs::encodeRowV5(const Board& board, const BoardHistory& hist, Player nextPlayer,
                           double drawEquivalentWinsForWhite, int posLen, bool useNHWC, float* rowBin,
                           float* rowGlobal) {
  const int numChannels = NUM_SPATIAL_FEATURES_V5;
  clearRows(rowBin, numChannels, posLen, rowGlobal, NUM_GLOBAL_FEATURES_V5);
  const RowWriter w(rowBin, numChannels, posLen, useNHWC);
  // This version encodes no liberties, ladders or area, which leaves spatial channels 0 to 12.
  encodeStones(board, nextPlayer, posLen, w, -1, -1, -1, 0.0f);
  encodeKoBans(board, hist, nextPlayer, posLen, w, 3, 4, 5);
  encodeRecentMoves(board, hist, nextPlayer, posLen, w, 6, rowGlobal);
  encodeSecondEncoreStart(board, hist, nextPlayer, posLen, w, 11);
  // The false leaves out the pass and parity features, so nothing is written beyond global channel
  // 11.
  encodeGlobals(board, hist, nextPlayer, drawEquivalentWinsForWhite, false, rowGlobal);
}
