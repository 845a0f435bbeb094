/*
 * Pins down the text SgfWriter produces and checks that SgfRecord can read it back. Most tests
 * build a board and a history in step, let the writer fill a string stream, and compare the whole
 * text, so property order and number formatting matter as much as content. The round-trip tests
 * instead parse the text, replay it and compare positions, rules and outcome with the original
 * history. Board::initHash runs before each test body.
 */
#include "game/sgfwriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/global.h"
#include "game/assertedunreachable.h"
#include "game/sgf.h"
#include "play/finishedgamedata.h"

namespace {

class SgfWriterTest : public testing::Test {
 protected:
  void SetUp() override { Board::initHash(); }
};

// Takes the rules from the history itself, so KM and RU in the text describe the rules the game
// was played under. If the writer throws, the partial text is lost with the local stream, so a
// test that checks what was left behind needs its own stream.
std::string gameText(const BoardHistory& hist, const FinishedGameData* gameData = nullptr,
                     const std::string& bName = "bot1", const std::string& wName = "bot2") {
  std::ostringstream out;
  SgfWriter::writeGame(out, bName, wName, hist.rules, hist, gameData);
  return out.str();
}

std::string resultText(const BoardHistory& hist) {
  std::ostringstream out;
  SgfWriter::writeResult(out, hist);
  return out.str();
}

// A negative x means a pass and y is then ignored. Board and history must describe the same
// position, since applyMove advances both. A failed ASSERT_TRUE returns only from this helper: the
// move is skipped and the calling test carries on.
void play(Board& board, BoardHistory& hist, int x, int y, Player pla) {
  Loc loc = (x < 0 ? Board::PASS_LOC : Board::locOf(x, y, board.x_size));
  ASSERT_TRUE(hist.isLegal(board, loc, pla));
  hist.applyMove(board, loc, pla, nullptr);
}

struct PlayedGame {
  Board board;
  BoardHistory hist;
  bool reachedEncore = false;
};

// Random legal moves, with an occasional pass, until the game ends or maxMoves are played.
PlayedGame playRandomGame(int size, const Rules& rules, const std::vector<Move>& setup, Player firstPla,
                          uint32_t seed, int maxMoves) {
  PlayedGame game;
  game.board = Board(size, size);
  // Stones go down before the history is built, so they belong to its initial board and not to its
  // moves.
  for(const Move& m : setup)
    game.board.setStone(m.loc, m.pla);
  game.hist = BoardHistory(game.board, firstPla, rules, 0);
  std::mt19937 rand(seed);
  Player pla = firstPla;
  for(int i = 0; i < maxMoves && !game.hist.isGameFinished; i++) {
    // Points are collected row by row, so a given seed picks the same moves on every run.
    std::vector<Loc> legal;
    for(int y = 0; y < size; y++) {
      for(int x = 0; x < size; x++) {
        Loc loc = Board::locOf(x, y, size);
        if(game.hist.isLegal(game.board, loc, pla)) legal.push_back(loc);
      }
    }
    Loc loc = Board::PASS_LOC;
    // About one turn in twelve is a pass, as is any turn without a legal point; in that case the
    // short-circuit draws no random number at all.
    if(!legal.empty() && rand() % 12 != 0) loc = legal[rand() % legal.size()];
    game.hist.applyMove(game.board, loc, pla, nullptr);
    // Latched after each move, so a later change of phase cannot hide that the encore was reached.
    game.reachedEncore = game.reachedEncore || game.hist.encorePhase > 0;
    pla = getOpp(pla);
  }
  return game;
}

// Copies the whole array, including cells outside the playing area, into a vector so that
// EXPECT_EQ compares contents and not pointers.
std::vector<Color> colorsOf(const Board& board) {
  return std::vector<Color>(board.colors, board.colors + Board::MAX_ARR_SIZE);
}

}  // namespace

TEST_F(SgfWriterTest, WritesHeaderResultAndMoves) {
  Board board(19, 19);
  BoardHistory hist(board, P_BLACK, Rules(), 0);
  play(board, hist, 15, 3, P_BLACK);
  play(board, hist, -1, -1, P_WHITE);
  // One move and one pass do not end the game, so the result is set by hand. Column 15, row 3
  // becomes "pd", counting from a = 0, and a pass becomes empty brackets.
  hist.isGameFinished = true;
  hist.winner = P_WHITE;
  hist.finalWhiteMinusBlackScore = 0.5f;
  EXPECT_EQ(
      gameText(hist),
      "(;FF[4]GM[1]SZ[19]PB[bot1]PW[bot2]HA[0]KM[7.5]RU[koPOSITIONALscoreAREAsui1]RE[W+0.5];B[pd];W[])");

  BoardHistory unfinished(Board(9, 9), P_BLACK, Rules(Rules::SIMPLE, Rules::TERRITORY, false, 6.0f), 0);
  EXPECT_EQ(gameText(unfinished, nullptr, "", ""),
            "(;FF[4]GM[1]SZ[9]PB[]PW[]HA[0]KM[6]RU[koSIMPLEscoreTERRITORYsui0])");
}

TEST_F(SgfWriterTest, ResultForEveryKindOfEnd) {
  BoardHistory hist(Board(9, 9), P_BLACK, Rules(), 0);
  EXPECT_EQ(resultText(hist), "");
  struct Case {
    bool noResult;
    bool resignation;
    Player winner;
    float score;
    std::string expected;
  };
  // Scores are White minus Black, so a Black win by 11.5 is stored as -11.5 and written without
  // its sign.
  const std::vector<Case> cases = {
      {true, false, C_EMPTY, 0.0f, "RE[Void]"},
      {false, true, P_BLACK, 0.0f, "RE[B+R]"},
      {false, true, P_WHITE, 0.0f, "RE[W+R]"},
      {false, false, P_BLACK, -11.5f, "RE[B+11.5]"},
      {false, false, P_WHITE, 3.0f, "RE[W+3]"},
      {false, false, C_EMPTY, 0.0f, "RE[0]"},
      // A resignation without a winner is written as its score.
      {false, true, C_EMPTY, 0.0f, "RE[0]"},
  };
  for(const Case& c : cases) {
    hist.isGameFinished = true;
    hist.isNoResult = c.noResult;
    hist.isResignation = c.resignation;
    hist.winner = c.winner;
    hist.finalWhiteMinusBlackScore = c.score;
    EXPECT_EQ(resultText(hist), c.expected) << c.expected;
  }
  // The last case left isResignation set. Clearing it makes the score branch meet a winner that is
  // neither empty, Black nor White.
  hist.isResignation = false;
  hist.winner = 3;
  EXPECT_THROW(resultText(hist), asserted_unreachable);

  // A game scored by the history: 8 points each under area scoring, komi 0.5.
  Board board = Board::parseBoard(4, 4,
                                  ".XOO\n"
                                  ".XO.\n"
                                  ".XO.\n"
                                  ".XO.\n");
  // Black has 4 stones and 4 empty points, White 5 stones and 3 empty points, so komi alone
  // decides: W+0.5. Two passes then end the game, and the history fills in the result itself.
  BoardHistory scored(board, P_BLACK, Rules(Rules::POSITIONAL, Rules::AREA, true, 0.5f), 0);
  play(board, scored, -1, -1, P_BLACK);
  play(board, scored, -1, -1, P_WHITE);
  ASSERT_TRUE(scored.isGameFinished);
  EXPECT_EQ(resultText(scored), "RE[W+0.5]");
  EXPECT_EQ(gameText(scored),
            "(;FF[4]GM[1]SZ[4]PB[bot1]PW[bot2]HA[0]KM[0.5]RU[koPOSITIONALscoreAREAsui1]RE[W+0.5]"
            "AB[ba][bb][bc][bd]AW[ca][da][cb][cc][cd];B[];W[])");
}

TEST_F(SgfWriterTest, HandicapStonesRowByRow) {
  Board board(19, 19);
  board.setStone(Board::locOf(3, 15, 19), P_BLACK);
  board.setStone(Board::locOf(15, 3, 19), P_BLACK);
  // The stones were placed with dp first, yet the text lists pd first because the writer scans by
  // row: row 3 comes before row 15. With only Black stones set up, HA counts them.
  BoardHistory hist(board, P_WHITE, Rules(Rules::POSITIONAL, Rules::AREA, true, -0.5f), 0);
  play(board, hist, 16, 15, P_WHITE);
  EXPECT_EQ(gameText(hist),
            "(;FF[4]GM[1]SZ[19]PB[bot1]PW[bot2]HA[2]KM[-0.5]RU[koPOSITIONALscoreAREAsui1]AB[pd][dp];W[qp])");

  // The board still carries White's move at qp, so the new history starts with it as a set-up
  // stone. White stones in the set-up bring HA back to 0 although two Black stones remain.
  board.setStone(Board::locOf(0, 0, 19), P_WHITE);
  BoardHistory mixed(board, P_BLACK, Rules(), 0);
  EXPECT_EQ(gameText(mixed),
            "(;FF[4]GM[1]SZ[19]PB[bot1]PW[bot2]HA[0]KM[7.5]RU[koPOSITIONALscoreAREAsui1]AB[pd][dp]AW[aa]"
            "[qp])");
}

TEST_F(SgfWriterTest, TextIsEscapedAndStaysOnOneLine) {
  EXPECT_EQ(SgfWriter::escapeText("a]b\\c"), "a\\]b\\\\c");
  // Carriage return and newline each become one space, hence two spaces after "one".
  EXPECT_EQ(SgfWriter::escapeText("one\r\ntwo\nthree"), "one  two three");
  EXPECT_EQ(SgfWriter::escapeText("[plain:text]"), "[plain:text\\]");

  BoardHistory hist(Board(9, 9), P_BLACK, Rules(), 0);
  std::string text = gameText(hist, nullptr, "net]\\x", "line\nbreak");
  EXPECT_EQ(text.find('\n'), std::string::npos);
  std::unique_ptr<SgfRecord> rec(SgfRecord::fromString(text));
  EXPECT_EQ(rec->rootNode->getSingleProperty("PB"), "net]\\x");
  EXPECT_EQ(rec->rootNode->getSingleProperty("PW"), "line break");
}

TEST_F(SgfWriterTest, CommentsFromGameData) {
  Board board(19, 19);
  BoardHistory hist(board, P_BLACK, Rules(), 0);
  play(board, hist, 15, 3, P_BLACK);

  FinishedGameData data;
  // Must be taken before the next two moves: its single move gives startTurnIdx=1 and marks where
  // the value targets begin.
  data.startHist = hist;
  data.mode = 1;
  data.modeMeta1 = 2;
  data.modeMeta2 = 0;
  data.changedNeuralNets.push_back(new NetSwitchRecord("net-a]x", 1));
  data.changedNeuralNets.push_back(new NetSwitchRecord("net-b", 2));

  play(board, hist, 3, 3, P_WHITE);
  play(board, hist, -1, -1, P_BLACK);
  ValueTargets first;
  first.win = 0.3f;
  first.loss = 0.7f;
  first.score = -3.3f;
  ValueTargets second;
  second.win = 1.0f;
  second.score = 12.0f;
  // Entry i annotates move startTurnIdx + i: entry 0 goes to W[dd], entry 1 to the closing pass.
  // The third entry has no move and is not written.
  data.whiteValueTargetsByTurn = {first, second, second};

  const std::string header = "(;FF[4]GM[1]SZ[19]PB[bot1]PW[bot2]HA[0]KM[7.5]RU[koPOSITIONALscoreAREAsui1]";
  EXPECT_EQ(
      gameText(hist, &data),
      header +
          "C[startTurnIdx=1,mode=1,modeM1=2,modeM2=0,newNeuralNetTurn1=net-a\\]x,newNeuralNetTurn2=net-b]"
          ";B[pd];W[dd]C[0.30 0.70 0.00 -3.3];B[]C[1.00 0.00 0.00 12.0])");

  // Turns beyond the recorded targets get no comment.
  data.whiteValueTargetsByTurn.resize(1);
  // The test frees these records itself. The vector has to be emptied as well, or the next
  // gameText call would read dangling pointers.
  for(NetSwitchRecord* record : data.changedNeuralNets)
    delete record;
  data.changedNeuralNets.clear();
  EXPECT_EQ(gameText(hist, &data),
            header + "C[startTurnIdx=1,mode=1,modeM1=2,modeM2=0];B[pd];W[dd]C[0.30 0.70 0.00 -3.3];B[])");

  // The comments do not disturb reading the game back.
  std::unique_ptr<SgfRecord> rec(SgfRecord::fromString(gameText(hist, &data)));
  EXPECT_EQ(rec->moves, hist.moveHistory);
}

TEST_F(SgfWriterTest, BoardsWiderThan25AreRefusedWithoutTouchingTheStream) {
  Board board(26, 26);
  BoardHistory empty(board, P_BLACK, Rules(), 0);
  // An empty 26x26 game needs no coordinates, so it is still written.
  EXPECT_EQ(gameText(empty), "(;FF[4]GM[1]SZ[26]PB[bot1]PW[bot2]HA[0]KM[7.5]RU[koPOSITIONALscoreAREAsui1])");

  const std::string message = "Writing coordinates for SGF files for board sizes >= 26 is not implemented";
  BoardHistory withMove(board, P_BLACK, Rules(), 0);
  play(board, withMove, -1, -1, P_BLACK);
  board.setStone(Board::locOf(0, 0, 26), P_BLACK);
  BoardHistory withStone(board, P_BLACK, Rules(), 0);
  // Each history has a single reason to fail: one has only a pass, the other only a set-up stone.
  for(const BoardHistory* hist : {&withMove, &withStone}) {
    std::ostringstream out;
    out << "earlier line\n";
    EXPECT_THAT([&]() { SgfWriter::writeGame(out, "b", "w", hist->rules, *hist, nullptr); },
                testing::ThrowsMessage<StringError>(testing::StrEq(message)));
    // The refusal must come before any output, or half a header would follow the earlier line.
    EXPECT_EQ(out.str(), "earlier line\n");
  }

  std::ostringstream out;
  // Neither a null location nor a pass writes anything, so "ya" comes from column 24, row 0 alone.
  SgfWriter::writeLoc(out, Board::NULL_LOC, 19);
  SgfWriter::writeLoc(out, Board::PASS_LOC, 19);
  SgfWriter::writeLoc(out, Board::locOf(24, 0, 25), 25);
  EXPECT_EQ(out.str(), "ya");
  // The size is checked before the location, so even a pass is refused at 26.
  EXPECT_THROW(SgfWriter::writeLoc(out, Board::PASS_LOC, 26), StringError);
}

TEST_F(SgfWriterTest, NonSquareBoardsWriteBothSides) {
  // Width comes first, in the constructor as in SZ[9:7], and locOf takes the width: column 8, row
  // 6 becomes "ig".
  Board board(9, 7);
  board.setStone(Board::locOf(8, 6, 9), P_BLACK);
  board.setStone(Board::locOf(0, 6, 9), P_WHITE);
  BoardHistory hist(board, P_BLACK, Rules(), 0);
  play(board, hist, 4, 6, P_BLACK);
  EXPECT_EQ(
      gameText(hist),
      "(;FF[4]GM[1]SZ[9:7]PB[bot1]PW[bot2]HA[0]KM[7.5]RU[koPOSITIONALscoreAREAsui1]AB[ig]AW[ag];B[eg])");

  // The size limit covers height too: three columns would fit, 27 rows do not.
  Board tall(3, 27);
  tall.setStone(Board::locOf(1, 26, 3), P_BLACK);
  BoardHistory tallHist(tall, P_BLACK, Rules(), 0);
  EXPECT_THROW(gameText(tallHist), StringError);
}

TEST_F(SgfWriterTest, RoundTripKeepsMovesSetUpRulesAndResult) {
  struct Case {
    int size;
    Rules rules;
    std::vector<Move> setup;
    Player firstPla;
    uint32_t seed;
    int maxMoves;
  };
  // The cases vary ko, scoring, suicide and set-up. 25 is the largest size with writable
  // coordinates, and there White starts on an empty board although the header does not name the
  // first player.
  const std::vector<Case> cases = {
      {9, Rules::makeTrompTaylor(), {}, P_BLACK, 1, 400},
      {9, Rules(Rules::SIMPLE, Rules::TERRITORY, false, 6.5f), {}, P_BLACK, 2, 400},
      {9,
       Rules(Rules::SITUATIONAL, Rules::AREA, false, 0.0f),
       {Move(Board::locOf(2, 2, 9), P_BLACK), Move(Board::locOf(6, 6, 9), P_BLACK)},
       P_WHITE,
       3,
       400},
      {13,
       Rules(Rules::SPIGHT, Rules::TERRITORY, true, 0.5f),
       {Move(Board::locOf(3, 3, 13), P_BLACK), Move(Board::locOf(9, 9, 13), P_WHITE)},
       P_BLACK,
       4,
       150},
      {5, Rules(Rules::SIMPLE, Rules::TERRITORY, false, 0.5f), {}, P_BLACK, 5, 400},
      {25, Rules(Rules::POSITIONAL, Rules::AREA, false, 7.5f), {}, P_WHITE, 6, 60},
  };
  // These two flags guard the test itself: without a capture or an encore among the random games,
  // the comparisons would pass without exercising either.
  bool anyCaptures = false;
  bool anyEncore = false;
  for(const Case& c : cases) {
    PlayedGame game = playRandomGame(c.size, c.rules, c.setup, c.firstPla, c.seed, c.maxMoves);
    anyCaptures = anyCaptures || game.board.num_black_captures + game.board.num_white_captures > 0;
    anyEncore = anyEncore || game.reachedEncore;
    std::string text = gameText(game.hist);
    std::unique_ptr<SgfRecord> rec(SgfRecord::fromString(text));

    EXPECT_EQ(rec->moves, game.hist.moveHistory) << text;
    Board board;
    Player pla;
    BoardHistory hist;
    // The default Rules() passed here must give way to the rules read from the text, or the
    // comparison with c.rules fails.
    rec->setupStartPosition(Rules(), board, pla, hist);
    EXPECT_EQ(colorsOf(board), colorsOf(game.hist.initialBoard)) << text;
    EXPECT_EQ(pla, game.hist.initialPla) << text;
    EXPECT_EQ(hist.rules, c.rules) << text;

    // Reuses board, pla and hist for the position after the last move, so the start position has
    // to be checked first.
    rec->setupPositionAtTurn(Rules(), board, pla, hist, static_cast<int>(rec->moves.size()));
    EXPECT_EQ(colorsOf(board), colorsOf(game.board)) << text;
    EXPECT_EQ(hist.encorePhase, game.hist.encorePhase) << text;
    EXPECT_EQ(hist.isGameFinished, game.hist.isGameFinished) << text;
    EXPECT_EQ(hist.winner, game.hist.winner) << text;
    EXPECT_EQ(hist.finalWhiteMinusBlackScore, game.hist.finalWhiteMinusBlackScore) << text;
    // Games cut off by maxMoves must carry no RE.
    EXPECT_EQ(rec->rootNode->hasProperty("RE"), game.hist.isGameFinished) << text;
    // Written again from the replayed history, the game reads the same.
    EXPECT_EQ(gameText(hist), text);
  }
  EXPECT_TRUE(anyCaptures);
  EXPECT_TRUE(anyEncore);
}

TEST_F(SgfWriterTest, RoundTripOfAResignedGame) {
  Board board(9, 9);
  BoardHistory hist(board, P_BLACK, Rules(), 0);
  play(board, hist, 4, 4, P_BLACK);
  play(board, hist, 2, 2, P_WHITE);
  // The argument is the winner, giving W+R. The moves alone cannot show a resignation, so only RE
  // carries it.
  hist.finishByResignation(P_WHITE);
  std::unique_ptr<SgfRecord> rec(SgfRecord::fromString(gameText(hist)));
  EXPECT_EQ(rec->rootNode->getSingleProperty("RE"), "W+R");
  EXPECT_EQ(rec->rootNode->getSingleProperty("PB"), "bot1");
  EXPECT_EQ(rec->rootNode->getSingleProperty("HA"), "0");
  EXPECT_EQ(rec->komi, 7.5f);
  EXPECT_EQ(rec->moves, hist.moveHistory);
}
