#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "game/board.h"
#include "game/boardhistory.h"
#include "game/rules.h"
#include "neuralnet/nninputs.h"

namespace {

class NNInputRowsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Board::initHash(); }
};

int numSpatial(int version) {
  const int n[] = {0, 19, 17, 22, 22, 13};
  return n[version];
}
int numGlobal(int version) {
  const int n[] = {0, 0, 0, 14, 14, 12};
  return n[version];
}

// One position encoded in both layouts. The constructor checks that the two rows hold the same values
// transposed, everywhere in the grid; plane() prints a channel over the board, one digit per point.
struct Encoded {
  int version, posLen, channels;
  int xSize, ySize;
  std::vector<float> nhwc, nchw, global, globalNchw;

  Encoded(int v, const Board& board, const BoardHistory& hist, Player pla, double draw, int pLen)
      : version(v), posLen(pLen), channels(numSpatial(v)), xSize(board.x_size), ySize(board.y_size) {
    const size_t len = static_cast<size_t>(channels) * posLen * posLen;
    // Stale values beforehand: the encoders clear their rows themselves.
    nhwc.assign(len, 7.0f);
    nchw.assign(len, 7.0f);
    global.assign(numGlobal(v) + 1, 7.0f);
    globalNchw.assign(numGlobal(v) + 1, 7.0f);
    encode(board, hist, pla, draw, true, nhwc.data(), global.data());
    encode(board, hist, pla, draw, false, nchw.data(), globalNchw.data());
    for(int c = 0; c < channels; c++) {
      for(int pos = 0; pos < posLen * posLen; pos++) {
        float a = nhwc[pos * channels + c];
        float b = nchw[c * posLen * posLen + pos];
        EXPECT_EQ(a, b) << "channel " << c << " pos " << pos;
        int x = pos % posLen, y = pos / posLen;
        if(x >= xSize || y >= ySize) {
          EXPECT_EQ(a, 0.0f) << "off-board channel " << c << " pos " << pos;
        }
      }
    }
    for(int g = 0; g < numGlobal(v); g++)
      EXPECT_EQ(global[g], globalNchw[g]);
    EXPECT_EQ(global[numGlobal(v)], 7.0f);  // nothing written past the global row
  }

  void encode(const Board& board, const BoardHistory& hist, Player pla, double draw, bool useNHWC, float* row,
              float* g) {
    switch(version) {
      case 1:
        NNInputs::encodeRowV1(board, hist, pla, posLen, useNHWC, row);
        break;
      case 2:
        NNInputs::encodeRowV2(board, hist, pla, posLen, useNHWC, row);
        break;
      case 3:
        NNInputs::encodeRowV3(board, hist, pla, draw, posLen, useNHWC, row, g);
        break;
      case 4:
        NNInputs::encodeRowV4(board, hist, pla, draw, posLen, useNHWC, row, g);
        break;
      case 5:
        NNInputs::encodeRowV5(board, hist, pla, draw, posLen, useNHWC, row, g);
        break;
    }
  }

  std::string plane(int c) const {
    std::ostringstream out;
    for(int y = 0; y < ySize; y++) {
      for(int x = 0; x < xSize; x++) {
        float v = nchw[c * posLen * posLen + NNPos::xyToPos(x, y, posLen)];
        if(v == 0.0f || v == 1.0f)
          out << (v == 1.0f ? '1' : '0');
        else
          out << '(' << v << ')';
      }
      out << "\n";
    }
    return out.str();
  }
};

std::string rows(std::initializer_list<const char*> lines) {
  std::string s;
  for(const char* l : lines)
    s += std::string(l) + "\n";
  return s;
}

const std::string ALL_OFF_7 =
    rows({"0000000", "0000000", "0000000", "0000000", "0000000", "0000000", "0000000"});

// White to be laddered at the bottom (one liberty), a white stone in atari that escapes at the top, and a
// two-liberty white corner stone that either attack captures.
const char* const LADDER_BOARD = R"(
.......
..x....
.xox...
.......
....x..
.x.xox.
o......
)";

}  // namespace

TEST_F(NNInputRowsTest, StonesLibertiesAndLaddersV3V4) {
  Board board = Board::parseBoard(7, 7, LADDER_BOARD);
  BoardHistory hist(board, P_BLACK, Rules::makeTrompTaylor(), 0);
  for(int version : {3, 4}) {
    Encoded e(version, board, hist, P_BLACK, 0.5, 9);
    EXPECT_EQ(e.plane(0),
              rows({"1111111", "1111111", "1111111", "1111111", "1111111", "1111111", "1111111"}));
    // Own is the player to move, Black.
    EXPECT_EQ(e.plane(1),
              rows({"0000000", "0010000", "0101000", "0000000", "0000100", "0101010", "0000000"}));
    EXPECT_EQ(e.plane(2),
              rows({"0000000", "0000000", "0010000", "0000000", "0000000", "0000100", "1000000"}));
    EXPECT_EQ(e.plane(3),
              rows({"0000000", "0000000", "0010000", "0000000", "0000000", "0000100", "0000000"}));
    EXPECT_EQ(e.plane(4),
              rows({"0000000", "0000000", "0000000", "0000000", "0000000", "0000000", "1000000"}));
    EXPECT_EQ(e.plane(5),
              rows({"0000000", "0010000", "0101000", "0000000", "0000100", "0001010", "0000000"}));
    const std::string laddered =
        rows({"0000000", "0000000", "0000000", "0000000", "0000000", "0000100", "1000000"});
    EXPECT_EQ(e.plane(14), laddered);
    // No moves yet: the earlier boards are this one.
    EXPECT_EQ(e.plane(15), laddered);
    EXPECT_EQ(e.plane(16), laddered);
    EXPECT_EQ(e.plane(17),
              rows({"0000000", "0000000", "0000000", "0000000", "0000000", "1000000", "0100000"}));
    for(int c : {6, 7, 8, 9, 10, 11, 12, 13, 20, 21})
      EXPECT_EQ(e.plane(c), ALL_OFF_7) << c;
  }
  // With White to move the laddered stones are the mover's own: no working moves for the attacker.
  Encoded w(3, board, hist, P_WHITE, 0.5, 7);
  EXPECT_EQ(w.plane(14), rows({"0000000", "0000000", "0000000", "0000000", "0000000", "0000100", "1000000"}));
  EXPECT_EQ(w.plane(17), ALL_OFF_7);
  EXPECT_EQ(w.plane(1), rows({"0000000", "0000000", "0010000", "0000000", "0000000", "0000100", "1000000"}));
}

TEST_F(NNInputRowsTest, OldVersionsLaddersAndKomiPlane) {
  Board board = Board::parseBoard(7, 7, LADDER_BOARD);
  BoardHistory hist(board, P_BLACK, Rules::makeTrompTaylor(), 0);
  Encoded v1(1, board, hist, P_BLACK, 0.5, 7);
  // Liberties split by colour: own 3 liberties, opponent 1 and 2.
  EXPECT_EQ(v1.plane(5), rows({"0000000", "0010000", "0101000", "0000000", "0000100", "0001010", "0000000"}));
  EXPECT_EQ(v1.plane(6), rows({"0000000", "0000000", "0010000", "0000000", "0000000", "0000100", "0000000"}));
  EXPECT_EQ(v1.plane(7), rows({"0000000", "0000000", "0000000", "0000000", "0000000", "0000000", "1000000"}));
  EXPECT_EQ(v1.plane(15),
            rows({"0000000", "0000000", "0000000", "0000000", "0000000", "0000100", "0000000"}));
  EXPECT_EQ(v1.plane(16),
            rows({"0000000", "0000000", "0000000", "0000000", "0000000", "0000000", "1000000"}));
  EXPECT_EQ(v1.plane(17),
            rows({"0000000", "0000000", "0000000", "0000000", "0000000", "1000000", "0100000"}));
  // Self komi -7.5 for Black, over 15.
  EXPECT_EQ(v1.plane(18).substr(0, 8), "(-0.5)(-");

  Encoded v2(2, board, hist, P_WHITE, 0.5, 37);
  EXPECT_EQ(v2.plane(12),
            rows({"0000000", "0000000", "0000000", "0000000", "0000000", "0000100", "1000000"}));
  EXPECT_EQ(v2.plane(15), ALL_OFF_7);  // the laddered chains are the mover's own
  EXPECT_EQ(v2.plane(16).substr(0, 7), "(0.5)(0");
}

// Recent moves alternate back from the opponent's last move; a pass goes to the global row in versions 3
// to 5 and nowhere in versions 1 and 2; two moves in a row by one player end the walk.
TEST_F(NNInputRowsTest, RecentMovesAndPasses) {
  Board board(7, 7);
  BoardHistory hist(board, P_BLACK, Rules::makeTrompTaylor(), 0);
  auto play = [&](int x, int y, Player pla) { hist.applyMove(board, Board::locOf(x, y, 7), pla, nullptr); };
  play(0, 0, P_BLACK);                                       // step 6, too old
  play(1, 0, P_WHITE);                                       // step 5
  play(2, 0, P_BLACK);                                       // step 4
  hist.applyMove(board, Board::PASS_LOC, P_WHITE, nullptr);  // step 3
  play(4, 0, P_BLACK);                                       // step 2
  play(5, 0, P_WHITE);                                       // step 1
  Encoded v3(3, board, hist, P_BLACK, 0.5, 7);
  EXPECT_EQ(v3.plane(9), rows({"0000010", "0000000", "0000000", "0000000", "0000000", "0000000", "0000000"}));
  EXPECT_EQ(v3.plane(10),
            rows({"0000100", "0000000", "0000000", "0000000", "0000000", "0000000", "0000000"}));
  EXPECT_EQ(v3.plane(11), ALL_OFF_7);
  EXPECT_EQ(v3.plane(12),
            rows({"0010000", "0000000", "0000000", "0000000", "0000000", "0000000", "0000000"}));
  EXPECT_EQ(v3.plane(13),
            rows({"0100000", "0000000", "0000000", "0000000", "0000000", "0000000", "0000000"}));
  EXPECT_EQ(std::vector<float>(v3.global.begin(), v3.global.begin() + 5),
            std::vector<float>({0, 0, 1, 0, 0}));
  Encoded v5(5, board, hist, P_BLACK, 0.5, 7);
  EXPECT_EQ(v5.plane(6), v3.plane(9));
  EXPECT_EQ(v5.plane(10), v3.plane(13));
  EXPECT_EQ(v5.global[2], 1.0f);
  Encoded v2(2, board, hist, P_BLACK, 0.5, 7);
  EXPECT_EQ(v2.plane(7), v3.plane(9));
  EXPECT_EQ(v2.plane(9), ALL_OFF_7);

  // The same player twice: only the move after the break counts.
  play(6, 6, P_WHITE);
  Encoded broken(3, board, hist, P_BLACK, 0.5, 7);
  EXPECT_EQ(broken.plane(9),
            rows({"0000000", "0000000", "0000000", "0000000", "0000000", "0000000", "0000001"}));
  for(int c = 10; c <= 13; c++)
    EXPECT_EQ(broken.plane(c), ALL_OFF_7) << c;
}

TEST_F(NNInputRowsTest, KoPoint) {
  // Black captures at (2,1), leaving White a ko point at (1,1).
  Board koBoard = Board::parseBoard(5, 5, R"(
.xo..
xo.o.
.xo..
.....
.....
)");
  BoardHistory koHist(koBoard, P_BLACK, Rules::makeTrompTaylor(), 0);
  koHist.applyMove(koBoard, Board::locOf(2, 1, 5), P_BLACK, nullptr);  // captures (1,1)
  ASSERT_EQ(koBoard.ko_loc, Board::locOf(1, 1, 5));
  const std::string koPlane = rows({"00000", "01000", "00000", "00000", "00000"});
  EXPECT_EQ(Encoded(3, koBoard, koHist, P_WHITE, 0.5, 5).plane(6), koPlane);
  EXPECT_EQ(Encoded(5, koBoard, koHist, P_WHITE, 0.5, 5).plane(3), koPlane);
  EXPECT_EQ(Encoded(2, koBoard, koHist, P_WHITE, 0.5, 5).plane(6), koPlane);
  EXPECT_EQ(Encoded(1, koBoard, koHist, P_WHITE, 0.5, 5).plane(9), koPlane);
  // The ko capture left a stone in atari: liberty planes see it.
  EXPECT_EQ(Encoded(3, koBoard, koHist, P_WHITE, 0.5, 5).plane(3),
            rows({"00100", "00100", "00000", "00000", "00000"}));
}

// Area planes: version 3 under area scoring counts every stone and unsafe territory, version 4 only
// pass-alive groups and their territory (maps from the independent board model).
TEST_F(NNInputRowsTest, PassAliveAreaPlanes) {
  Board board = Board::parseBoard(5, 5, R"(
.x.xo
xxxxo
ooooo
.....
.....
)");
  BoardHistory hist(board, P_BLACK, Rules::makeTrompTaylor(), 0);
  Encoded v3(3, board, hist, P_BLACK, 0.5, 5);
  EXPECT_EQ(v3.plane(18), rows({"11110", "11110", "00000", "00000", "00000"}));
  EXPECT_EQ(v3.plane(19), rows({"00001", "00001", "11111", "11111", "11111"}));
  Encoded v4(4, board, hist, P_BLACK, 0.5, 5);
  EXPECT_EQ(v4.plane(18), rows({"11110", "11110", "00000", "00000", "00000"}));
  EXPECT_EQ(v4.plane(19), rows({"00000", "00000", "00000", "00000", "00000"}));
  // From White's side the planes swap.
  Encoded w4(4, board, hist, P_WHITE, 0.5, 5);
  EXPECT_EQ(w4.plane(19), v4.plane(18));
}

// Encore: the ko point is not a ban there, prohibitions split by player, and the second encore's start
// colours appear only in the second encore.
TEST_F(NNInputRowsTest, EncorePlanes) {
  Board board = Board::parseBoard(5, 5, R"(
.xo..
xo.o.
.xo..
.....
.....
)");
  Rules rules = Rules::makeSimpleTerritory();
  BoardHistory hist(board, P_BLACK, rules, 1);
  hist.applyMove(board, Board::locOf(2, 1, 5), P_BLACK, nullptr);  // ko capture in the encore
  hist.setKoProhibited(P_BLACK, Board::locOf(4, 4, 5), true);
  hist.setKoProhibited(P_WHITE, Board::locOf(0, 4, 5), true);
  const std::string none = rows({"00000", "00000", "00000", "00000", "00000"});
  Encoded e(3, board, hist, P_WHITE, 0.5, 5);
  EXPECT_EQ(e.plane(6), none);  // the ko point plays no part in an encore
  // Own, White's: the retake of the encore ko capture is prohibited, besides the point set by hand.
  EXPECT_EQ(e.plane(7), rows({"00000", "01000", "00000", "00000", "10000"}));
  EXPECT_EQ(e.plane(8), rows({"00000", "00000", "00000", "00000", "00001"}));
  EXPECT_EQ(e.plane(20), none);
  EXPECT_EQ(e.global[10], 1.0f);
  EXPECT_EQ(e.global[11], 0.0f);
  Encoded e5(5, board, hist, P_WHITE, 0.5, 5);
  EXPECT_EQ(e5.plane(4), e.plane(7));
  EXPECT_EQ(e5.plane(5), e.plane(8));

  // Into the second encore by two passes.
  hist.applyMove(board, Board::PASS_LOC, P_WHITE, nullptr);
  hist.applyMove(board, Board::PASS_LOC, P_BLACK, nullptr);
  ASSERT_EQ(hist.encorePhase, 2);
  Encoded second(4, board, hist, P_WHITE, 0.5, 5);
  EXPECT_EQ(second.plane(20), rows({"00100", "00010", "00100", "00000", "00000"}));
  EXPECT_EQ(second.plane(21), rows({"01000", "10100", "01000", "00000", "00000"}));
  EXPECT_EQ(second.global[11], 1.0f);
  Encoded second5(5, board, hist, P_BLACK, 0.5, 5);
  EXPECT_EQ(second5.plane(11), second.plane(21));
  EXPECT_EQ(second5.plane(12), second.plane(20));
}

TEST_F(NNInputRowsTest, GlobalKomiRulesAndParityWave) {
  Board b19(19, 19);
  BoardHistory hist(b19, P_BLACK, Rules(Rules::SIMPLE, Rules::AREA, false, 7.5f), 0);
  Encoded black(3, b19, hist, P_BLACK, 0.5, 19);
  EXPECT_EQ(black.plane(0).find('0'), std::string::npos);
  for(int c = 1; c < 22; c++) {
    if(c != 18 && c != 19) {
      EXPECT_EQ(black.plane(c).find('1'), std::string::npos) << c;
    }
  }
  EXPECT_EQ(black.global[5], -0.5f);
  for(int g = 6; g <= 11; g++)
    EXPECT_EQ(black.global[g], 0.0f) << g;
  EXPECT_EQ(black.global[13], -0.5f);
  Encoded white(3, b19, hist, P_WHITE, 0.5, 19);
  EXPECT_EQ(white.global[5], 0.5f);
  EXPECT_EQ(white.global[13], 0.5f);

  struct WaveCase {
    int size;
    float selfKomi;
    float wave;
  };
  const WaveCase cases[] = {{9, 7.5f, 0.5f},  {9, 7.25f, 0.25f}, {9, 7.0f, 0.0f},   {9, 6.5f, -0.5f},
                            {9, 6.0f, 0.0f},  {9, 0.5f, -0.5f},  {9, -7.5f, -0.5f}, {9, -6.5f, 0.5f},
                            {8, 7.5f, -0.5f}, {8, 6.5f, 0.5f},   {8, 0.5f, 0.5f},   {8, 7.0f, 0.0f},
                            {8, 8.0f, 0.0f}};
  for(const WaveCase& c : cases) {
    Board b(c.size, c.size);
    // White's self komi is the komi; a draw value of 0.5 adds nothing.
    BoardHistory h(b, P_WHITE, Rules(Rules::POSITIONAL, Rules::AREA, true, c.selfKomi), 0);
    Encoded e(4, b, h, P_WHITE, 0.5, c.size);
    EXPECT_FLOAT_EQ(e.global[13], c.wave) << c.size << " " << c.selfKomi;
    EXPECT_FLOAT_EQ(e.global[5], c.selfKomi / 15.0f);
    EXPECT_EQ(e.global[6], 1.0f);
    EXPECT_EQ(e.global[7], 0.5f);
    EXPECT_EQ(e.global[8], 1.0f);
  }
  // Territory scoring: no wave outside the second encore; clipped komi; situational ko.
  Board b9(9, 9);
  BoardHistory t(b9, P_WHITE, Rules(Rules::SITUATIONAL, Rules::TERRITORY, false, 100.0f), 0);
  Encoded e(3, b9, t, P_WHITE, 0.5, 9);
  EXPECT_EQ(e.global[13], 0.0f);
  EXPECT_FLOAT_EQ(e.global[5], 82.0f / 15.0f);
  EXPECT_EQ(e.global[7], -0.5f);
  EXPECT_EQ(e.global[9], 1.0f);
  BoardHistory t2(b9, P_WHITE, Rules(Rules::SITUATIONAL, Rules::TERRITORY, false, 6.5f), 2);
  EXPECT_FLOAT_EQ(Encoded(3, b9, t2, P_WHITE, 0.5, 9).global[13], -0.5f);
}
