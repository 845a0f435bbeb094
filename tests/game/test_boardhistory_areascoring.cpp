// Area scoring of finished random games against an independent Tromp-Taylor count.
#include <gtest/gtest.h>

#include <vector>

#include "core/rand.h"
#include "game/boardhistory.h"

namespace {

// Tromp-Taylor ownership: a stone is its owner's; an empty point belongs to a player when its empty
// region reaches stones of that player only.
std::vector<Color> trompTaylorOwners(const Board& board) {
  std::vector<Color> owner(Board::MAX_ARR_SIZE, C_EMPTY);
  std::vector<bool> seen(Board::MAX_ARR_SIZE, false);
  const int stride = board.x_size + 1;
  const int offsets[4] = {-stride, -1, 1, stride};
  for(int y = 0; y < board.y_size; y++) {
    for(int x = 0; x < board.x_size; x++) {
      Loc start = Board::locOf(x, y, board.x_size);
      if(board.colors[start] != C_EMPTY) {
        owner[start] = board.colors[start];
        continue;
      }
      if(seen[start]) continue;
      std::vector<Loc> region = {start};
      seen[start] = true;
      bool reachesBlack = false;
      bool reachesWhite = false;
      for(size_t i = 0; i < region.size(); i++) {
        for(int offset : offsets) {
          Loc n = static_cast<Loc>(region[i] + offset);
          Color c = board.colors[n];
          if(c == C_BLACK)
            reachesBlack = true;
          else if(c == C_WHITE)
            reachesWhite = true;
          else if(c == C_EMPTY && !seen[n]) {
            seen[n] = true;
            region.push_back(n);
          }
        }
      }
      Color regionOwner = reachesBlack == reachesWhite ? C_EMPTY : (reachesBlack ? C_BLACK : C_WHITE);
      for(Loc loc : region)
        owner[loc] = regionOwner;
    }
  }
  return owner;
}

bool fillsOwnEye(const Board& board, Loc loc, Player pla) {
  const int stride = board.x_size + 1;
  const int offsets[4] = {-stride, -1, 1, stride};
  for(int offset : offsets) {
    Color c = board.colors[loc + offset];
    if(c != pla && c != C_WALL) return false;
  }
  return true;
}

// Where the two counts may differ: points of a pass-alive area, which it gives to its owner whatever they
// hold. Elsewhere ownership agrees point by point.
void expectAgreesWithTrompTaylor(const Board& board, bool suicideLegal, const std::string& name,
                                 int* numDifferingPoints) {
  BoardHistory hist(board, P_BLACK, Rules(Rules::POSITIONAL, Rules::AREA, suicideLegal, 0.5f), 0);
  Color area[Board::MAX_ARR_SIZE];
  int areaScore = hist.countAreaScoreWhiteMinusBlack(board, area);
  Color passAlive[Board::MAX_ARR_SIZE];
  board.computeArea(passAlive, false, false, false, suicideLegal);
  std::vector<Color> tromp = trompTaylorOwners(board);
  int trompScore = 0;
  *numDifferingPoints = 0;
  for(int y = 0; y < board.y_size; y++) {
    for(int x = 0; x < board.x_size; x++) {
      Loc loc = Board::locOf(x, y, board.x_size);
      trompScore += tromp[loc] == C_WHITE ? 1 : (tromp[loc] == C_BLACK ? -1 : 0);
      if(area[loc] != tromp[loc]) {
        (*numDifferingPoints)++;
        EXPECT_NE(area[loc], C_EMPTY) << name << " point " << x << "," << y;
        EXPECT_EQ(passAlive[loc], area[loc]) << name << " point " << x << "," << y;
      }
    }
  }
  if(*numDifferingPoints == 0) {
    EXPECT_EQ(areaScore, trompScore) << name;
  }
}

TEST(AreaScoringTest, RandomFinishedGamesAgreeWithTrompTaylor) {
  Board::initHash();
  Rand rand("AreaScoringTest random finished games");
  for(int game = 0; game < 60; game++) {
    int size = 5 + game % 5;
    bool suicideLegal = game % 2 == 0;
    Board board(size, size);
    BoardHistory hist(board, P_BLACK, Rules(Rules::POSITIONAL, Rules::AREA, suicideLegal, 0.5f), 0);
    Player pla = P_BLACK;
    for(int turn = 0; turn < 2000 && !hist.isGameFinished; turn++) {
      std::vector<Loc> candidates;
      for(int y = 0; y < size; y++) {
        for(int x = 0; x < size; x++) {
          Loc loc = Board::locOf(x, y, size);
          if(hist.isLegal(board, loc, pla) && !fillsOwnEye(board, loc, pla)) candidates.push_back(loc);
        }
      }
      Loc loc = Board::PASS_LOC;
      if(!candidates.empty()) loc = candidates[rand.nextUInt(static_cast<uint32_t>(candidates.size()))];
      hist.applyMove(board, loc, pla, nullptr);
      pla = getOpp(pla);
    }
    ASSERT_TRUE(hist.isGameFinished) << "game " << game;
    Color area[Board::MAX_ARR_SIZE];
    EXPECT_EQ(hist.finalWhiteMinusBlackScore,
              static_cast<float>(hist.countAreaScoreWhiteMinusBlack(board, area)) + 0.5f);
    int numDiffering;
    expectAgreesWithTrompTaylor(board, suicideLegal, "game " + std::to_string(game), &numDiffering);
  }
}

TEST(AreaScoringTest, DeadStoneInPassAliveEyeGoesToTheOwner) {
  Board::initHash();
  // Black lives with two eyes, one of them holding a white stone. Tromp-Taylor counts that stone for White
  // and the point beside it for nobody; the area count gives both to Black.
  Board board = Board::parseBoard(5, 2, "o.x.x\nxxxxx\n");
  for(bool suicideLegal : {false, true}) {
    int numDiffering;
    expectAgreesWithTrompTaylor(board, suicideLegal, "dead stone in eye", &numDiffering);
    EXPECT_EQ(numDiffering, 2);
    BoardHistory hist(board, P_BLACK, Rules(Rules::POSITIONAL, Rules::AREA, suicideLegal, 0.5f), 0);
    hist.finishGameByScore(board);
    EXPECT_EQ(hist.finalWhiteMinusBlackScore, -9.5f);
  }
}

}  // namespace
