/*
 * Pins down the position hashes: which parts of the board, history, player, komi, draw value and
 * rules must change a hash, and which must not. Fixed hex values guard the exact formula, while
 * the other tests only compare hashes with each other. The v2 and v3 wrappers carry most checks,
 * and versions 1, 4 and 5 are tied to them by equality. Where moves are played, applyMove advances
 * board and history together, so the two must be passed on as a pair.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "game/board.h"
#include "game/boardhistory.h"
#include "game/rules.h"
#include "neuralnet/nninputs.h"

namespace {

class NNInputsHashTest : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite, so the hash setup is done before a test builds
  // a Board.
  static void SetUpTestSuite() { Board::initHash(); }
};

std::string hex(const Hash128& h) {
  std::ostringstream out;
  out << h;
  return out.str();
}

Hash128 v2(const Board& b, const BoardHistory& h, Player p) { return NNInputs::positionHashV2(b, h, p); }
Hash128 v3(const Board& b, const BoardHistory& h, Player p, double d) {
  return NNInputs::positionHashV3(b, h, p, d);
}

}  // namespace

// Values from tests/reference/nninputs/hashes.py.
TEST_F(NNInputsHashTest, MatchesTheReferenceModel) {
  Board empty(9, 9);
  BoardHistory emptyHist(empty, P_BLACK, Rules(Rules::POSITIONAL, Rules::AREA, true, 7.5f), 0);
  EXPECT_EQ(hex(v2(empty, emptyHist, P_BLACK)), "0DA9FB3D3865E053CFA0623B62C165EC");
  EXPECT_EQ(hex(v3(empty, emptyHist, P_BLACK, 0.5)), "3B7B452FA8F8E75126ADEE00D5C99AEA");

  // A pass now would end the phase.
  Board b(9, 9);
  BoardHistory hist(b, P_BLACK, Rules(Rules::SIMPLE, Rules::TERRITORY, false, 7.0f), 0);
  hist.applyMove(b, Board::locOf(2, 2, 9), P_BLACK, nullptr);
  hist.applyMove(b, Board::locOf(6, 6, 9), P_WHITE, nullptr);
  hist.applyMove(b, Board::PASS_LOC, P_BLACK, nullptr);
  EXPECT_EQ(hex(v2(b, hist, P_WHITE)), "F1E0D2F5183A69B6E32FA35D574731D2");
  // Komi 7.0 is whole, so the draw value reaches the hash: 0.3 and 0.8 give different values for
  // one position.
  EXPECT_EQ(hex(v3(b, hist, P_WHITE, 0.3)), "834E5ACE6B8DAA4969A43826B7D855FD");
  EXPECT_EQ(hex(v3(b, hist, P_WHITE, 0.8)), "2DE763786392C4DBD64E81099AE2CF7B");

  // The ko point, also banned by superko, counts once.
  Board ko = Board::parseBoard(5, 5, ".xo..\nxo.o.\n.xo..\n.....\n.....\n");
  BoardHistory koHist(ko, P_BLACK, Rules(Rules::POSITIONAL, Rules::AREA, true, 0.5f), 0);
  koHist.applyMove(ko, Board::locOf(2, 1, 5), P_BLACK, nullptr);
  // Black at (2,1) takes the lone white stone at (1,1) and keeps only that point as a liberty,
  // which makes the ko. Without a ko point the hashes below would not cover the ban.
  ASSERT_NE(ko.ko_loc, Board::NULL_LOC);
  EXPECT_EQ(hex(v2(ko, koHist, P_WHITE)), "396F1190462075D401B91DF9932D71BE");
  EXPECT_EQ(hex(v3(ko, koHist, P_WHITE, 0.5)), "CE874EDF8A3E69297A02AA3569983F9D");
}

TEST_F(NNInputsHashTest, KomiResolutionAndDrawValue) {
  Board b(9, 9);
  // Each history starts from the same empty board, so only the komi differs. For White 7.5 and
  // 7.75 double to 15 and 15.5, both cut to 15, but times 256 they give 1920 and 1984.
  auto histWithKomi = [&](float komi) {
    return BoardHistory(b, P_BLACK, Rules(Rules::POSITIONAL, Rules::AREA, true, komi), 0);
  };
  // Half a point for versions 1 and 2, 1/256 for versions 3 to 5; truncation toward zero.
  EXPECT_EQ(v2(b, histWithKomi(7.5f), P_WHITE), v2(b, histWithKomi(7.75f), P_WHITE));
  EXPECT_NE(v3(b, histWithKomi(7.5f), P_WHITE, 0.5), v3(b, histWithKomi(7.75f), P_WHITE, 0.5));
  EXPECT_EQ(v2(b, histWithKomi(0.25f), P_WHITE), v2(b, histWithKomi(-0.25f), P_WHITE));
  // 0.003 * 256 is 0.768, which drops to 0 for either sign; 0.005 * 256 is 1.28, which leaves 1
  // and -1.
  EXPECT_EQ(v3(b, histWithKomi(0.003f), P_WHITE, 0.5), v3(b, histWithKomi(-0.003f), P_WHITE, 0.5));
  EXPECT_NE(v3(b, histWithKomi(0.005f), P_WHITE, 0.5), v3(b, histWithKomi(-0.005f), P_WHITE, 0.5));
  // The draw value enters through a whole komi only, and never in versions 1 and 2.
  EXPECT_NE(v3(b, histWithKomi(7.0f), P_WHITE, 0.2), v3(b, histWithKomi(7.0f), P_WHITE, 0.8));
  EXPECT_EQ(v3(b, histWithKomi(7.5f), P_WHITE, 0.2), v3(b, histWithKomi(7.5f), P_WHITE, 0.8));
  EXPECT_EQ(NNInputs::positionHashV1(b, histWithKomi(7.0f), P_WHITE), v2(b, histWithKomi(7.0f), P_WHITE));
  // Versions 3 to 5 hash alike; the rules enter them only.
  BoardHistory h = histWithKomi(7.5f);
  EXPECT_EQ(v3(b, h, P_BLACK, 0.5), NNInputs::positionHashV4(b, h, P_BLACK, 0.5));
  EXPECT_EQ(v3(b, h, P_BLACK, 0.5), NNInputs::positionHashV5(b, h, P_BLACK, 0.5));
  BoardHistory noSuicide(b, P_BLACK, Rules(Rules::POSITIONAL, Rules::AREA, false, 7.5f), 0);
  EXPECT_NE(v3(b, h, P_BLACK, 0.5), v3(b, noSuicide, P_BLACK, 0.5));
  EXPECT_EQ(v2(b, h, P_BLACK), v2(b, noSuicide, P_BLACK));
  EXPECT_NE(v2(b, h, P_BLACK), v2(b, h, P_WHITE));
}

TEST_F(NNInputsHashTest, MoveOrderDoesNotMatter) {
  Rules rules = Rules::makeTrompTaylor();
  Board a(9, 9), b(9, 9);
  BoardHistory ha(a, P_BLACK, rules, 0), hb(b, P_BLACK, rules, 0);
  // Both orders end with Black on (2,2) and (2,6) and White on (6,6) and (6,2), without captures.
  // The last moves differ, (6,2) against (6,6), so equal hashes also show that recent moves stay
  // out of them.
  const int order1[4][2] = {{2, 2}, {6, 6}, {2, 6}, {6, 2}};
  const int order2[4][2] = {{2, 6}, {6, 2}, {2, 2}, {6, 6}};
  Player pla = P_BLACK;
  for(int i = 0; i < 4; i++) {
    ha.applyMove(a, Board::locOf(order1[i][0], order1[i][1], 9), pla, nullptr);
    hb.applyMove(b, Board::locOf(order2[i][0], order2[i][1], 9), pla, nullptr);
    pla = getOpp(pla);
  }
  EXPECT_EQ(v3(a, ha, P_BLACK, 0.5), v3(b, hb, P_BLACK, 0.5));
  EXPECT_EQ(v2(a, ha, P_BLACK), v2(b, hb, P_BLACK));
}
