/*
 * Drives a Board and a BoardHistory together through small games and checks what the history
 * records, which moves it allows, when a phase ends and how the result is scored. Scripted moves
 * usually go through play, which asks isLegal before applyMove, or through pass, which calls
 * applyMove directly; both update board and history in step, and later checks rely on the two
 * matching. Expected values are counted by hand on tiny boards, while the random games are
 * compared with moves replayed on copies. Two passes in a row close the main phase: area scoring
 * then ends the game, territory scoring goes on to the encores.
 */
#include "game/boardhistory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "core/rand.h"
#include "game/assertedunreachable.h"

namespace {

// The Zobrist tables are filled once for the suite, before its first test builds a board, because
// nearly everything here compares position hashes.
class BoardHistoryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Board::initHash(); }

  static Board parse(int xSize, int ySize, const std::string& rows) {
    return Board::parseBoard(xSize, ySize, rows);
  }
  static Loc at(const Board& board, int x, int y) { return Board::locOf(x, y, board.x_size); }

  // A failed ASSERT_TRUE returns from play only, not from the calling test. An illegal move is
  // therefore left unplayed, and the test carries on with the old position, so later failures may
  // just follow from the first one.
  static void play(BoardHistory& hist, Board& board, int x, int y, Player pla) {
    Loc loc = at(board, x, y);
    ASSERT_TRUE(hist.isLegal(board, loc, pla)) << x << "," << y;
    hist.applyMove(board, loc, pla, nullptr);
  }
  static void pass(BoardHistory& hist, Board& board, Player pla) {
    hist.applyMove(board, Board::PASS_LOC, pla, nullptr);
  }
};

// Black owns column A and B, White columns C and D: 8 points each.
const char* COLUMNS_4X4 = ".xo.\n.xo.\n.xoo\n.xo.\n";

TEST_F(BoardHistoryTest, ClearRecordsTheStartingSituation) {
  Board board = parse(4, 4, COLUMNS_4X4);
  BoardHistory hist(board, P_WHITE, Rules(), 0);
  ASSERT_EQ(hist.koHashHistory.size(), 1u);
  // The starting position counts as a situation of its own, so the history has one entry before
  // any move. A later move that brings this position back can then be recognised as a repeat.
  EXPECT_EQ(hist.koHashHistory[0], hist.situationHash(board, P_WHITE, 0, Hash128()));
  EXPECT_EQ(hist.koHashHistory[0], board.pos_hash);  // positional: the player to move is not hashed
  EXPECT_TRUE(hist.wasEverOccupiedOrPlayed[at(board, 1, 0)]);
  EXPECT_FALSE(hist.wasEverOccupiedOrPlayed[at(board, 0, 0)]);
  // Looking back further than the game is long gives the starting board, so callers need not check
  // the number of moves first.
  EXPECT_EQ(hist.recentBoard(5).pos_hash, board.pos_hash);
  EXPECT_EQ(hist.presumedNextMovePla(), P_WHITE);

  play(hist, board, 3, 3, P_WHITE);
  EXPECT_EQ(hist.koHashHistory.size(), 2u);
  EXPECT_EQ(hist.koHashHistory.back(), board.pos_hash);
  EXPECT_EQ(hist.recentBoard(0).pos_hash, board.pos_hash);
  EXPECT_EQ(hist.recentBoard(1).pos_hash, hist.initialBoard.pos_hash);
  EXPECT_EQ(hist.presumedNextMovePla(), P_BLACK);
}

TEST_F(BoardHistoryTest, SituationalHashIncludesThePlayerToMove) {
  Board board(5, 5);
  Rules rules(Rules::SITUATIONAL, Rules::AREA, true, 7.5f);
  BoardHistory hist(board, P_BLACK, rules, 0);
  // The player is mixed in by XOR, so the same stones with Black or White to move give two
  // different entries, and only a repeat with the same player to move matches.
  EXPECT_EQ(hist.koHashHistory[0], board.pos_hash ^ Board::ZOBRIST_PLAYER_HASH[P_BLACK]);
  EXPECT_EQ(hist.mainPhaseSituationHash(board.pos_hash, P_WHITE),
            board.pos_hash ^ Board::ZOBRIST_PLAYER_HASH[P_WHITE]);
  // In an encore the player is hashed under every ko rule.
  BoardHistory encore(board, P_WHITE, Rules(), 1);
  EXPECT_EQ(encore.koHashHistory[0], board.pos_hash ^ Board::ZOBRIST_PLAYER_HASH[P_WHITE]);
}

TEST_F(BoardHistoryTest, RecentBoardsRing) {
  Board board(5, 5);
  BoardHistory hist(board, P_BLACK, Rules(), 0);
  std::vector<Hash128> hashes = {board.pos_hash};
  // The first five moves fill the top row and the last three start the second. Two of them
  // capture: White at (0,1) takes (0,0), and White at (2,1) takes (2,0), so the stored boards must
  // be real snapshots and not just stones added to a start.
  for(int i = 0; i < 8; i++) {
    play(hist, board, i % 5, i / 5, i % 2 == 0 ? P_BLACK : P_WHITE);
    hashes.push_back(board.pos_hash);
  }
  // After eight moves hashes holds nine entries. movesAgo 0 reads hashes[8], the current board,
  // and movesAgo 5 reads hashes[3], the board after the third move.
  for(int movesAgo = 0; movesAgo < 6; movesAgo++)
    EXPECT_EQ(hist.recentBoard(movesAgo).pos_hash, hashes[hashes.size() - 1 - movesAgo]);
}

// The bans in superKoBanned are those of the player to move; the other player's are worked out afresh.
TEST_F(BoardHistoryTest, LegalityOfThePlayerNotToMove) {
  {
    // Black takes the ko at the top right and White passes: White's retake would repeat the position.
    Board board = parse(6, 5, ".o.xxo\noxxxo.\no.x.oo\nxxxoo.\noooo.o\n");
    BoardHistory hist(board, P_BLACK, Rules(Rules::POSITIONAL, Rules::AREA, false, 0.5f), 0);
    play(hist, board, 5, 1, P_BLACK);
    pass(hist, board, P_WHITE);
    Loc retake = at(board, 5, 0);
    // The board by itself allows the capture. It is the history that forbids it: retaking would
    // restore the starting position, which is the first entry of koHashHistory.
    EXPECT_TRUE(board.isLegal(retake, P_WHITE, false));
    EXPECT_FALSE(hist.isLegal(board, retake, P_WHITE));
    EXPECT_TRUE(hist.isLegal(board, retake, P_BLACK));
  }
  {
    // Three kos: after Black's fifth move White may not play (5,2), while Black may.
    Board board = parse(7, 6, "ooooooo\noxo.o.o\nx.xoxox\nxxxxxxx\nooooooo\n.......\n");
    BoardHistory hist(board, P_BLACK, Rules(Rules::POSITIONAL, Rules::AREA, false, 0.5f), 0);
    play(hist, board, 3, 1, P_BLACK);
    play(hist, board, 1, 2, P_WHITE);
    play(hist, board, 5, 1, P_BLACK);
    play(hist, board, 3, 2, P_WHITE);
    play(hist, board, 1, 1, P_BLACK);
    // By now the left and middle kos have each been taken and retaken, so they stand as at the
    // start. Only the right one differs, with Black's stone on (5,1). White capturing it from
    // (5,2) would bring back the starting position.
    Loc loc = at(board, 5, 2);
    EXPECT_TRUE(hist.superKoBanned[loc]);
    EXPECT_FALSE(hist.isLegal(board, loc, P_WHITE));
    EXPECT_TRUE(hist.isLegal(board, loc, P_BLACK));
  }
}

// Legality and pass predictions against a brute force: play the move on a copy and look the resulting
// situation up in the history; pass on a copy and see whether the phase ended.
TEST_F(BoardHistoryTest, RandomGamesAgreeWithBruteForce) {
  Rand rand("BoardHistoryTest random games");
  const int koRules[] = {Rules::SIMPLE, Rules::POSITIONAL, Rules::SITUATIONAL, Rules::SPIGHT};
  int numEncorePositions = 0;
  // game % 4 sets both the size and the ko rule, game / 4 the scoring and game / 8 suicide, so the
  // settings repeat every 16 games and each combination is played three times. Game 13, for
  // example, is a 3x3 board with positional ko, territory scoring and no suicide.
  for(int game = 0; game < 48; game++) {
    int size = 2 + game % 4;
    Rules rules(koRules[game % 4], (game / 4) % 2 == 0 ? Rules::AREA : Rules::TERRITORY, (game / 8) % 2 == 0,
                0.5f);
    Board board(size, size);
    BoardHistory hist(board, P_BLACK, rules, 0);
    Player pla = P_BLACK;
    // The turn limit stops games that might otherwise go on and on, for instance by cycling under
    // simple ko. A game cut off here is still a valid sample, since the checks are made on each
    // position and not on the result.
    for(int turn = 0; turn < 300 && !hist.isGameFinished; turn++) {
      if(hist.encorePhase > 0) numEncorePositions++;
      for(Player p : {P_BLACK, P_WHITE}) {
        // The brute force knows board legality and repeated situations but not the ko prohibitions
        // of an encore, so moves are compared in the main phase only. Pass predictions are
        // compared in every phase.
        if(hist.encorePhase == 0) {
          for(int y = 0; y < size; y++) {
            for(int x = 0; x < size; x++) {
              Loc loc = at(board, x, y);
              bool expected = board.isLegal(loc, p, rules.multiStoneSuicideLegal);
              // Under simple ko the board's own ko point is the whole rule, so a repeated position
              // further back must not count against the move.
              if(expected && rules.koRule != Rules::SIMPLE) {
                Board copy(board);
                copy.playUnchecked(loc, p);
                // After p's move it is the opponent's turn, so the situation is hashed for
                // getOpp(p). Using p here would miss repeats under the rules that hash the player.
                Hash128 situation = hist.mainPhaseSituationHash(copy.pos_hash, getOpp(p));
                for(const Hash128& h : hist.koHashHistory)
                  expected = expected && h != situation;
              }
              ASSERT_EQ(hist.isLegal(board, loc, p), expected) << "game " << game << " turn " << turn;
            }
          }
        }
        // Both objects are copied, since applyMove changes both. The pass is tried for each
        // colour, so passWouldEndPhase is also tested for the player who is not to move.
        BoardHistory histCopy(hist);
        Board boardCopy(board);
        histCopy.applyMove(boardCopy, Board::PASS_LOC, p, nullptr);
        // A phase can end in two ways: the encore number goes up, or the game finishes with the
        // number unchanged.
        bool ended = histCopy.encorePhase != hist.encorePhase || histCopy.isGameFinished;
        ASSERT_EQ(hist.passWouldEndPhase(board, p), ended) << "game " << game << " turn " << turn;
      }
      std::vector<Loc> legal;
      for(int y = 0; y < size; y++)
        for(int x = 0; x < size; x++)
          if(hist.isLegal(board, at(board, x, y), pla)) legal.push_back(at(board, x, y));
      // A random legal move is played, except that about one turn in eight is a pass, as is any
      // turn without a legal move. Without these extra passes, two in a row would be rare and few
      // games would reach an encore.
      Loc loc = Board::PASS_LOC;
      if(!legal.empty() && rand.nextUInt(8) != 0)
        loc = legal[rand.nextUInt(static_cast<uint32_t>(legal.size()))];
      hist.applyMove(board, loc, pla, nullptr);
      board.checkConsistency();
      pla = getOpp(pla);
    }
  }
  // Guards against the encore checks passing merely because hardly any encore position came up.
  EXPECT_GT(numEncorePositions, 100);
}

// In an encore a pass re-examines the opponent's ko prohibitions. Here White's pass clears Black's
// prohibition at (0,1), and the situation after it repeats White's earlier pass: the second encore ends.
TEST_F(BoardHistoryTest, PassThatClearsAProhibitionEndsThePhase) {
  Board board(3, 2);
  BoardHistory hist(board, P_BLACK, Rules(Rules::SITUATIONAL, Rules::TERRITORY, true, 0.5f), 0);
  // Each entry is x, y and player, with -1 standing for a pass. The two opening passes close the
  // main phase, so the stones are all played in the encores.
  const int moves[][3] = {
      {-1, -1, P_BLACK}, {-1, -1, P_WHITE}, {1, 0, P_BLACK},   {2, 1, P_WHITE},   {1, 1, P_BLACK},
      {0, 1, P_WHITE},   {2, 0, P_BLACK},   {0, 0, P_WHITE},   {-1, -1, P_BLACK}, {0, 0, P_WHITE},
      {0, 1, P_BLACK},   {-1, -1, P_WHITE}, {-1, -1, P_BLACK}, {-1, -1, P_WHITE}, {0, 0, P_BLACK},
      {2, 1, P_WHITE},   {2, 0, P_BLACK},   {0, 0, P_WHITE},   {-1, -1, P_BLACK}, {1, 1, P_WHITE},
      {1, 0, P_BLACK},   {-1, -1, P_WHITE}, {1, 0, P_BLACK},   {-1, -1, P_WHITE}, {0, 1, P_BLACK},
      {0, 0, P_WHITE},   {-1, -1, P_BLACK}, {0, 0, P_WHITE},   {2, 0, P_BLACK}};
  for(const auto& m : moves) {
    Player pla = static_cast<Player>(m[2]);
    if(m[0] < 0)
      pass(hist, board, pla);
    else
      play(hist, board, m[0], m[1], pla);
    ASSERT_FALSE(hist.isGameFinished);
  }
  ASSERT_EQ(hist.encorePhase, 2);
  Loc prohibited = at(board, 0, 1);
  ASSERT_TRUE(hist.blackKoProhibited[prohibited]);
  // The point is still marked as prohibited, although a Black move there would no longer be a ko
  // capture. This is the state in which the next pass lifts the mark.
  ASSERT_FALSE(board.wouldBeKoCapture(prohibited, P_BLACK));
  // Hashed with the prohibition still in place, the situation would not repeat.
  Hash128 staleHash = hist.situationHashOf(board.pos_hash, P_BLACK, 2, hist.koProhibHash);
  EXPECT_FALSE(hist.passRepeatsOwnPassSituation(Board::PASS_LOC, P_WHITE, staleHash));

  // The prediction has to reckon with the mark being lifted before it hashes the situation. If it
  // used the current koProhibHash, it would answer false and disagree with the real pass below.
  EXPECT_TRUE(hist.passWouldEndPhase(board, P_WHITE));
  pass(hist, board, P_WHITE);
  EXPECT_FALSE(hist.blackKoProhibited[prohibited]);
  EXPECT_TRUE(hist.isGameFinished);
}

TEST_F(BoardHistoryTest, DrawWithWholeKomi) {
  Board board = parse(4, 4, COLUMNS_4X4);
  BoardHistory hist(board, P_BLACK, Rules(Rules::POSITIONAL, Rules::AREA, true, 0.0f), 0);
  pass(hist, board, P_BLACK);
  pass(hist, board, P_WHITE);
  EXPECT_TRUE(hist.isGameFinished);
  EXPECT_EQ(hist.winner, C_EMPTY);
  EXPECT_EQ(hist.finalWhiteMinusBlackScore, 0.0f);
  // A draw has no winner but is still a result, so an empty winner alone does not tell it from a
  // game without result or an unfinished one.
  EXPECT_FALSE(hist.isNoResult);
  EXPECT_FALSE(hist.isResignation);
}

TEST_F(BoardHistoryTest, ResignationAndKomiChange) {
  Board board = parse(4, 4, COLUMNS_4X4);
  BoardHistory hist(board, P_BLACK, Rules(Rules::POSITIONAL, Rules::AREA, true, 0.5f), 0);
  // The argument is the winner, not the player who resigns. The score stays 0, as nothing is
  // counted.
  hist.finishByResignation(P_BLACK);
  EXPECT_TRUE(hist.isGameFinished);
  EXPECT_TRUE(hist.isResignation);
  EXPECT_FALSE(hist.isNoResult);
  EXPECT_EQ(hist.winner, P_BLACK);
  EXPECT_EQ(hist.finalWhiteMinusBlackScore, 0.0f);

  // A result reached under the old komi no longer holds, so changing komi reopens the game and
  // clears the winner and the resignation flag. The ko history does not depend on komi and is
  // kept.
  hist.changeKomi(-3.0f);
  EXPECT_FALSE(hist.isGameFinished);
  EXPECT_FALSE(hist.isResignation);
  EXPECT_EQ(hist.winner, C_EMPTY);
  EXPECT_EQ(hist.rules.komi, -3.0f);
  EXPECT_EQ(hist.koHashHistory.size(), 1u);

  // The areas are 8 to 8, so the score is the komi alone: 0 - 3 = -3, a win for Black.
  hist.finishGameByScore(board);
  EXPECT_EQ(hist.finalWhiteMinusBlackScore, -3.0f);
  EXPECT_EQ(hist.winner, P_BLACK);
  // A move after the end reopens the game.
  play(hist, board, 0, 0, P_BLACK);
  EXPECT_FALSE(hist.isGameFinished);
}

TEST_F(BoardHistoryTest, FinishIfAreaDecided) {
  {
    // Black's one group with two eyes owns the whole board.
    Board board = parse(4, 2, ".x.x\nxxxx\n");
    BoardHistory area(board, P_WHITE, Rules(Rules::POSITIONAL, Rules::AREA, true, 0.5f), 0);
    area.finishIfAreaDecided(board);
    EXPECT_TRUE(area.isGameFinished);
    // White has 0 points and Black 8, and komi adds 0.5: -8 + 0.5 = -7.5.
    EXPECT_EQ(area.finalWhiteMinusBlackScore, -7.5f);
    EXPECT_EQ(area.winner, P_BLACK);
    // Territory: the bonus turns the count of 8 points into Black's 2 points of territory.
    BoardHistory territory(board, P_WHITE, Rules(Rules::POSITIONAL, Rules::TERRITORY, true, 0.5f), 0);
    // The six Black stones already on the board give White six points before any move. The final
    // score is then -8 + 6 + 0.5 = -1.5.
    EXPECT_EQ(territory.whiteBonusScore, 6);
    territory.finishIfAreaDecided(board);
    EXPECT_TRUE(territory.isGameFinished);
    EXPECT_EQ(territory.finalWhiteMinusBlackScore, -1.5f);
  }
  {
    Board board = parse(4, 4, ".x.x\nxxxx\n....\n....\n");
    BoardHistory hist(board, P_WHITE, Rules(), 0);
    // Black's group is alive, but the eight empty points below it are not settled, so the call
    // must leave the game open.
    hist.finishIfAreaDecided(board);
    EXPECT_FALSE(hist.isGameFinished);
  }
}

TEST_F(BoardHistoryTest, StonePlayedInSecondEncoreCountsForNobody) {
  // Neither side is pass-alive: the territory count goes by the stones alone.
  Board board = parse(5, 1, "x...o");
  BoardHistory hist(board, P_BLACK, Rules(Rules::POSITIONAL, Rules::TERRITORY, true, 0.5f), 0);
  // The first two passes lead to the first encore and the next two to the second, at which point
  // the colours on the board are recorded.
  for(int i = 0; i < 4; i++)
    pass(hist, board, i % 2 == 0 ? P_BLACK : P_WHITE);
  ASSERT_EQ(hist.encorePhase, 2);
  EXPECT_EQ(hist.secondEncoreStartColors[at(board, 0, 0)], C_BLACK);
  EXPECT_EQ(hist.secondEncoreStartColors[at(board, 3, 0)], C_EMPTY);
  play(hist, board, 3, 0, P_WHITE);
  Color area[Board::MAX_ARR_SIZE];
  // The White stone on (3,0) stands where the recorded colour is empty, so it is left out. One
  // Black and one White stone remain: 1 - 1 = 0.
  EXPECT_EQ(hist.countTerritoryScoreWhiteMinusBlack(board, area), 0);
  EXPECT_EQ(area[at(board, 0, 0)], C_BLACK);
  EXPECT_EQ(area[at(board, 3, 0)], C_EMPTY);
  EXPECT_EQ(area[at(board, 4, 0)], C_WHITE);
  EXPECT_EQ(hist.whiteBonusScore, 0);  // moves of the second encore cost nothing

  // The same stone played in the first encore counts for White and costs White a point.
  Board board1 = parse(5, 1, "x...o");
  BoardHistory hist1(board1, P_BLACK, Rules(Rules::POSITIONAL, Rules::TERRITORY, true, 0.5f), 0);
  pass(hist1, board1, P_BLACK);
  pass(hist1, board1, P_WHITE);
  ASSERT_EQ(hist1.encorePhase, 1);
  play(hist1, board1, 3, 0, P_WHITE);
  // White's two stones against Black's one give 1. Together with the bonus of -1 this nets 0, so
  // the extra stone gains White nothing here either.
  EXPECT_EQ(hist1.countTerritoryScoreWhiteMinusBlack(board1, area), 1);
  EXPECT_EQ(area[at(board1, 3, 0)], C_WHITE);
  EXPECT_EQ(hist1.whiteBonusScore, -1);
}

TEST_F(BoardHistoryTest, ClearIntoSecondEncoreRecordsStartColours) {
  Board board = parse(3, 1, "x.o");
  BoardHistory hist(board, P_BLACK, Rules::makeSimpleTerritory(), 2);
  EXPECT_EQ(hist.encorePhase, 2);
  EXPECT_EQ(hist.secondEncoreStartColors[at(board, 0, 0)], C_BLACK);
  EXPECT_EQ(hist.secondEncoreStartColors[at(board, 1, 0)], C_EMPTY);
  EXPECT_EQ(hist.secondEncoreStartColors[at(board, 2, 0)], C_WHITE);
  // Starting again in the first encore must wipe the recorded colours, or those of the previous
  // game would be taken for this one's.
  hist.clear(board, P_BLACK, Rules::makeSimpleTerritory(), 1);
  EXPECT_EQ(hist.secondEncoreStartColors[at(board, 0, 0)], C_EMPTY);
}

TEST_F(BoardHistoryTest, DrawAdjustmentAndSelfKomi) {
  struct Case {
    float komi;
    double drawValue;
    float adjustment;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Komis that are not whole numbers within the 32-bit range get no adjustment, without an undefined cast.
  const Case cases[] = {{7.0f, 0.7, 0.2f}, {7.5f, 0.7, 0.0f}, {0.0f, 1.0, 0.5f},  {-2.0f, 0.0, -0.5f},
                        {nan, 1.0, 0.0f},  {inf, 1.0, 0.0f},  {1e20f, 1.0, 0.0f}, {-1e20f, 1.0, 0.0f}};
  for(const Case& c : cases) {
    BoardHistory hist(Board(3, 3), P_BLACK, Rules(Rules::POSITIONAL, Rules::AREA, true, c.komi), 0);
    EXPECT_FLOAT_EQ(hist.drawAdjustment(c.drawValue), c.adjustment) << c.komi;
  }
  BoardHistory hist(Board(3, 3), P_BLACK, Rules(Rules::POSITIONAL, Rules::AREA, true, 7.5f), 0);
  EXPECT_EQ(hist.selfKomi(P_BLACK, 0.5), -7.5f);
  EXPECT_EQ(hist.selfKomi(P_WHITE, 0.5), 7.5f);
  EXPECT_EQ(hist.selfKomi(C_EMPTY, 0.5), 0.0f);
  hist.whiteBonusScore = 3;
  hist.changeKomi(6.0f);
  // The bonus survives the komi change and counts towards White: 6 + 3 + (1.0 - 0.5) = 9.5. Black
  // sees the same number with the sign reversed.
  EXPECT_EQ(hist.selfKomi(P_WHITE, 1.0), 9.5f);
  EXPECT_EQ(hist.selfKomi(P_BLACK, 1.0), -9.5f);
}

TEST_F(BoardHistoryTest, OutOfRangeValuesThrow) {
  {
    Board board(3, 3);
    BoardHistory hist(board, P_BLACK, Rules::makeSimpleTerritory(), 0);
    EXPECT_THROW(hist.applyMove(board, Board::PASS_LOC, C_EMPTY, nullptr), asserted_unreachable);
    EXPECT_THROW(hist.setKoProhibited(C_WALL, at(board, 0, 0), true), asserted_unreachable);
  }
  {
    Board board(3, 3);
    // The constructor accepts an unknown ko rule; it is the first move applied, even a pass, that
    // throws.
    BoardHistory hist(board, P_BLACK, Rules(7, Rules::AREA, true, 7.5f), 0);
    EXPECT_THROW(hist.applyMove(board, Board::PASS_LOC, P_BLACK, nullptr), asserted_unreachable);
  }
  {
    Board board(3, 3);
    BoardHistory hist(board, P_BLACK, Rules(Rules::POSITIONAL, 5, true, 7.5f), 0);
    // One pass does not end the phase, so the unknown scoring rule is not yet needed. The second
    // pass has to choose between finishing and an encore, and throws.
    hist.applyMove(board, Board::PASS_LOC, P_BLACK, nullptr);
    EXPECT_THROW(hist.applyMove(board, Board::PASS_LOC, P_WHITE, nullptr), asserted_unreachable);
  }
}

TEST_F(BoardHistoryTest, DebugPrint) {
  Board board(3, 3);
  BoardHistory hist(board, P_BLACK, Rules(), 0);
  play(hist, board, 1, 1, P_BLACK);
  pass(hist, board, P_WHITE);
  std::ostringstream out;
  hist.debugPrint(out, board);
  // The whole text is compared, including the hash, so a change to the Zobrist values breaks this
  // test as surely as a change of layout. Rows are numbered from the bottom: the stone at x 1, y 1
  // on a board of size 3 is printed as B2.
  EXPECT_EQ(out.str(),
            "HASH: D804B94EC6261ACCEF8DC61E72B8F445\n"
            "   A B C\n"
            " 3 . . .\n"
            " 2 . X .\n"
            " 1 . . .\n"
            "\n"
            "\n"
            "Encore phase 0\n"
            "Rules koPOSITIONALscoreAREAsui1komi7.5\n"
            "Ko prohib hash 00000000000000000000000000000000\n"
            "White bonus score 0\n"
            "Game result 0 Empty 0 0 0\n"
            "Last moves B2 pass \n");
}

}  // namespace
