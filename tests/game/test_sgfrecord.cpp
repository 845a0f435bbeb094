/*
 * Covers the path from SGF text or file to a playable position. A record is built from a parsed
 * tree and keeps the board size, komi, set-up stones and main-line moves; setting it up then
 * replays those moves on a board and history, with rules taken from the record or else from the
 * caller. Construction refuses what it cannot read, while the legality of moves is judged only
 * during replay, so a record with an illegal move can exist. Positions are compared as text
 * diagrams with the player to move. The loaders at the end handle many files and report the ones
 * they skip.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/global.h"
#include "game/sgf.h"

namespace {

// Fills the board hashes before each test, and keeps track of files written to the temporary
// directory so that they are removed afterwards. The static helpers build a record from text and
// turn a position into a diagram.
class SgfRecordTest : public testing::Test {
 protected:
  void SetUp() override { Board::initHash(); }

  void TearDown() override {
    for(const std::string& file : filesToRemove)
      std::remove(file.c_str());
  }

  std::string writeFile(const std::string& name, const std::string& contents) {
    std::string path = testing::TempDir() + "torvel_sgfrecord_" + name;
    // The stream closes when the function returns, so the contents are on disk before the caller
    // gets to use the path.
    std::ofstream out(path, std::ios::binary);
    out << contents;
    filesToRemove.push_back(path);
    return path;
  }

  static std::unique_ptr<SgfRecord> record(const std::string& text) {
    return std::unique_ptr<SgfRecord>(SgfRecord::fromString(text));
  }

  // The position after turn moves, as a diagram with the player to move.
  static std::string positionAt(const SgfRecord& rec, int turn, const Rules& rules = Rules()) {
    Board board;
    Player pla;
    BoardHistory hist;
    rec.setupPositionAtTurn(rules, board, pla, hist, turn);
    // Compares the state the board maintains during play with its stones, so a diagram that merely
    // looks right is not enough.
    board.checkConsistency();
    return diagram(board) + "to move " + Board::colorChar(pla) + "\n";
  }

  static std::string diagram(const Board& board) {
    std::string out;
    // Rows are printed from y = 0 at the top, matching the order of SGF letters. X is Black, O is
    // White and a dot is empty.
    for(int y = 0; y < board.y_size; y++) {
      for(int x = 0; x < board.x_size; x++)
        out += Board::colorChar(board.colors[Board::locOf(x, y, board.x_size)]);
      out += "\n";
    }
    return out;
  }

  std::vector<std::string> filesToRemove;
};

// Replays up to the given turn and returns the refusal. The turn has to be the number of the
// illegal move itself, with the moves before it legal, because the replay to turn - 1 in the
// handler must succeed.
std::string illegalMoveError(const std::string& text, int turn, const Rules& rules = Rules()) {
  std::unique_ptr<SgfRecord> rec(SgfRecord::fromString(text));
  Board board;
  Player pla;
  BoardHistory hist;
  try {
    rec->setupPositionAtTurn(rules, board, pla, hist, turn);
  } catch(const IOError& e) {
    // The refused move never reached the board: it is still the position before that move.
    board.checkConsistency();
    Board before;
    Player plaBefore;
    BoardHistory histBefore;
    rec->setupPositionAtTurn(rules, before, plaBefore, histBefore, turn - 1);
    // Compares the whole array, borders included, and not just the points on the board.
    for(int loc = 0; loc < Board::MAX_ARR_SIZE; loc++)
      EXPECT_EQ(board.colors[loc], before.colors[loc]) << text;
    // The moves before the refused one are in the history, and the refused one is not.
    EXPECT_EQ(hist.moveHistory.size(), static_cast<size_t>(turn - 1)) << text;
    return e.what();
  }
  return "(no error)";
}

}  // namespace

TEST_F(SgfRecordTest, BuildsTheCompactRecord) {
  std::unique_ptr<SgfRecord> rec = record("(;GM[1]SZ[9]KM[6.5]AB[cc][gg]AW[cg];W[ee](;B[dd])(;B[ff];W[fe]))");
  EXPECT_EQ(rec->boardSize, 9);
  EXPECT_EQ(rec->komi, 6.5f);
  // The main line has four nodes: the root, W[ee], B[ff] and W[fe]. The branch with B[dd] alone is
  // shorter and is left out.
  EXPECT_EQ(rec->depth, 4);
  EXPECT_EQ(rec->fileName, "");
  EXPECT_EQ(rec->rootNode->getSingleProperty("GM"), "1");
  // Set-up stones come in the order AB, then AW, each in the order of its values.
  EXPECT_EQ(rec->placements,
            (std::vector<Move>{Move(Board::locOf(2, 2, 9), P_BLACK), Move(Board::locOf(6, 6, 9), P_BLACK),
                               Move(Board::locOf(2, 6, 9), P_WHITE)}));
  EXPECT_EQ(rec->moves,
            (std::vector<Move>{Move(Board::locOf(4, 4, 9), P_WHITE), Move(Board::locOf(5, 5, 9), P_BLACK),
                               Move(Board::locOf(5, 4, 9), P_WHITE)}));
  std::unique_ptr<SgfTree> tree(
      SgfTree::fromString("(;GM[1]SZ[9]KM[6.5]AB[cc][gg]AW[cg];W[ee](;B[dd])(;B[ff];W[fe]))"));
  // The record takes over the hash of the text it came from.
  EXPECT_EQ(rec->hash, tree->hash);
}

TEST_F(SgfRecordTest, ConstructionFromATreeEitherEmptiesItOrLeavesItIntact) {
  std::unique_ptr<SgfTree> tree(SgfTree::fromString("(;SZ[9]KM[7];B[aa](;W[bb])(;W[cc];B[dd]))"));
  tree->fileName = "games/x.sgf";
  // Built from an lvalue, the record must copy what it needs; the checks below find the tree with
  // its nodes and children still in place.
  SgfRecord copied(*tree);
  EXPECT_EQ(tree->nodes.size(), 2u);
  EXPECT_EQ(tree->children.size(), 2u);
  EXPECT_TRUE(tree->nodes[0]->hasProperty("SZ"));
  EXPECT_EQ(copied.fileName, "games/x.sgf");
  EXPECT_EQ(copied.moves.size(), 3u);

  // The contents are moved out, but the tree object itself is still owned by the pointer, so it
  // can be inspected afterwards and is found empty.
  SgfRecord taken(std::move(*tree));
  EXPECT_TRUE(tree->nodes.empty());
  EXPECT_TRUE(tree->children.empty());
  EXPECT_EQ(taken.fileName, "games/x.sgf");
  EXPECT_EQ(taken.rootNode->getSingleProperty("SZ"), "9");
  EXPECT_EQ(taken.moves, copied.moves);
  // Two nodes before the branching plus two in the deeper variation.
  EXPECT_EQ(taken.depth, 4);

  SgfTree empty;
  // A tree without nodes is refused as soon as a record is built from it.
  EXPECT_THAT([&]() { SgfRecord r(std::move(empty)); },
              testing::ThrowsMessage<StringError>(testing::StrEq("Empty sgf")));
  // Komi is read during construction, so its absence shows here and not when a position is set up.
  EXPECT_THAT([&]() { record("(;SZ[9];B[aa])"); },
              testing::ThrowsMessage<IOError>(testing::StrEq("SGF does not contain property: KM")));
}

TEST_F(SgfRecordTest, TurnNumbersRunFromZeroToTheNumberOfMoves) {
  std::string text = "(;SZ[19]KM[7.5]";
  for(int i = 0; i < 20; i++) {
    // Black fills row a while White fills row c, column by column. After 19 rounds i / 19 becomes
    // 1 and the rows move down by four, to e and g. An empty row always stays between the colours,
    // so no stone is captured and no point is used twice.
    char col = static_cast<char>('a' + i % 19);
    char row = static_cast<char>('a' + (i / 19) * 4);
    text += std::string(";B[") + col + row + "];W[" + col + static_cast<char>(row + 2) + "]";
  }
  text += ")";
  std::unique_ptr<SgfRecord> rec = record(text);
  ASSERT_EQ(rec->moves.size(), 40u);

  Board board;
  Player pla;
  BoardHistory hist;
  // Turn 40 means after the last of the 40 moves, so the largest valid turn equals the number of
  // moves and not one less.
  rec->setupPositionAtTurn(Rules(), board, pla, hist, 40);
  EXPECT_EQ(hist.moveHistory.size(), 40u);
  EXPECT_EQ(pla, P_BLACK);
  // The same three objects are reused, so setting up turn 0 has to clear what the 40 moves left in
  // them.
  rec->setupPositionAtTurn(Rules(), board, pla, hist, 0);
  EXPECT_TRUE(board.isEmpty());
  for(int turn : {41, -1}) {
    EXPECT_THAT([&]() { rec->setupPositionAtTurn(Rules(), board, pla, hist, turn); },
                testing::ThrowsMessage<StringError>(
                    testing::StrEq("Attempting to set up position from SGF for invalid turn number " +
                                   Global::intToString(turn) + ", valid values are 0 to 40")));
    // After the refusal the outputs show the empty start from turn 0 and no half-built position.
    EXPECT_TRUE(board.isEmpty());
    EXPECT_TRUE(hist.moveHistory.empty());
  }
}

TEST_F(SgfRecordTest, SetUpStonesRulesAndKomi) {
  // The point ee gets a black stone from AB and loses it again through AE, which is applied last.
  std::unique_ptr<SgfRecord> rec = record("(;SZ[5]KM[-3.5]RU[Japanese]AB[aa][ee]AW[ca]AE[ee];B[cc])");
  Board board;
  Player pla;
  BoardHistory hist;
  rec->setupStartPosition(Rules(Rules::POSITIONAL, Rules::AREA, true, 7.5f), board, pla, hist);
  EXPECT_EQ(diagram(board),
            "X.O..\n"
            ".....\n"
            ".....\n"
            ".....\n"
            ".....\n");
  // Ko, scoring and suicide come from RU and komi from KM; the caller's 7.5 gives way to -3.5.
  EXPECT_EQ(hist.rules, Rules(Rules::SIMPLE, Rules::TERRITORY, false, -3.5f));
  // Set-up stones belong to the initial board and are not moves, so the history starts empty.
  EXPECT_EQ(diagram(hist.initialBoard), diagram(board));
  EXPECT_TRUE(hist.moveHistory.empty());
  EXPECT_EQ(hist.encorePhase, 0);
  board.checkConsistency();
}

TEST_F(SgfRecordTest, PlayerToMoveFollowsTheRecord) {
  struct Case {
    std::string props;
    Player expected;
  };
  // PL decides when it is present, even against the colour of the first move; it is read without
  // regard to case and may be a full word. Several black stones without white ones make White
  // start, with or without HA. With stones of both colours, or none, the first move decides. Black
  // starts in the remaining cases, among them a lone white stone.
  const std::vector<Case> cases = {
      {"HA[3]AB[cc][gg][cg]", P_WHITE},
      {"AB[cc][gg][cg]", P_WHITE},
      {"HA[2]AB[cc][gg];W[ee]", P_WHITE},
      {"AB[cc]AW[gg]", P_BLACK},
      {"AB[cc]AW[gg];B[ee]", P_BLACK},
      {"AB[cc]AW[gg];W[ee]", P_WHITE},
      {"AB[cc]AW[gg]PL[W]", P_WHITE},
      {"AB[cc][gg]PL[B]", P_BLACK},
      {"AB[cc][gg]PL[b];W[ee]", P_BLACK},
      {"PL[white]", P_WHITE},
      {";W[ee];B[dd]", P_WHITE},
      {"AW[cc]", P_BLACK},
      {"", P_BLACK},
  };
  for(const Case& c : cases) {
    std::unique_ptr<SgfRecord> rec = record("(;SZ[9]KM[0.5]" + c.props + ")");
    Board board;
    // Starts as neither colour, so the check cannot pass on a leftover value.
    Player pla = 0;
    BoardHistory hist;
    rec->setupStartPosition(Rules(), board, pla, hist);
    EXPECT_EQ(pla, c.expected) << c.props;
    EXPECT_EQ(hist.initialPla, c.expected) << c.props;
  }
  std::unique_ptr<SgfRecord> rec = record("(;SZ[9]KM[0.5]PL[X])");
  Board board;
  Player pla;
  BoardHistory hist;
  EXPECT_THAT([&]() { rec->setupStartPosition(Rules(), board, pla, hist); },
              testing::ThrowsMessage<IOError>(testing::StrEq("Could not parse PL in sgf: X")));
}

TEST_F(SgfRecordTest, PlayerAlternatesFromTheMoversOwnColour) {
  // A handicap game: White moves first; two Black moves in a row are followed as they are.
  std::unique_ptr<SgfRecord> rec = record("(;SZ[5]KM[0.5]AB[bb][dd];W[cc];B[bd];B[db];W[])");
  // The record places bb and dd, and W[cc] is the one move played.
  EXPECT_EQ(positionAt(*rec, 1),
            ".....\n"
            ".X...\n"
            "..O..\n"
            "...X.\n"
            ".....\n"
            "to move X\n");
  // Two black moves in a row are both played, and the turn goes to the opponent of the last mover.
  // Counting moves from the first player would give Black here.
  EXPECT_EQ(positionAt(*rec, 3),
            ".....\n"
            ".X.X.\n"
            "..O..\n"
            ".X.X.\n"
            ".....\n"
            "to move O\n");
  // Five rows of five points and a line break make 30 characters, so the rest is the line naming
  // the player. A pass hands over the turn like any other move.
  EXPECT_EQ(positionAt(*rec, 4).substr(30), "to move X\n");
}

TEST_F(SgfRecordTest, IllegalMovesAreRefusedBeforeTheyReachTheBoard) {
  struct Case {
    std::string text;
    int turn;
    std::string message;
  };
  // Moves are numbered from 1, and points use board coordinates with rows counted from the bottom:
  // "cc" on a 5x5 board is C3. In the ko case B[cb] captures the single stone on bb, so White may
  // not take back at once. The fourth case uses rules that allow suicide of several stones, yet a
  // single stone is still refused. The fifth has two stones without liberties and is refused
  // because of its Chinese rules.
  const std::vector<Case> cases = {
      {"(;SZ[5]KM[0];B[cc];W[cc])", 2, "Illegal move in sgf: move 2 White C3 is on an occupied point"},
      {"(;SZ[5]KM[0]AB[aa];W[aa])", 1, "Illegal move in sgf: move 1 White A5 is on an occupied point"},
      {"(;SZ[5]KM[0]AB[ba][ab][bc]AW[bb][ca][db][cc];B[cb];W[bb])", 2,
       "Illegal move in sgf: move 2 White B4 retakes a ko"},
      {"(;SZ[5]KM[0]AB[ba][ab];W[aa])", 1, "Illegal move in sgf: move 1 White A5 is suicide"},
      {"(;SZ[5]KM[0]RU[Chinese]AB[ca][ab][bb]AW[aa];W[ba])", 1,
       "Illegal move in sgf: move 1 White B5 is suicide"},
  };
  for(const Case& c : cases)
    EXPECT_EQ(illegalMoveError(c.text, c.turn), c.message) << c.text;

  // Under rules that allow it, the same multi-stone suicide is played and removes both stones.
  std::unique_ptr<SgfRecord> rec = record("(;SZ[5]KM[0]AB[ca][ab][bb]AW[aa];W[ba])");
  // White's stones on aa and ba have no liberty left, so both come off and the diagram shows the
  // three black stones alone.
  EXPECT_EQ(positionAt(*rec, 1),
            "..X..\n"
            "XX...\n"
            ".....\n"
            ".....\n"
            ".....\n"
            "to move X\n");
  // The ko may be retaken once a move has been played elsewhere.
  rec = record("(;SZ[5]KM[0]AB[ba][ab][bc]AW[bb][ca][db][cc];B[cb];W[ee];B[ae];W[bb])");
  // W[ee] and B[ae] are the moves in between; W[bb] then takes the stone on cb, which is why C4 is
  // empty.
  EXPECT_EQ(positionAt(*rec, 4),
            ".XO..\n"
            "XO.O.\n"
            ".XO..\n"
            ".....\n"
            "X...O\n"
            "to move X\n");
}

TEST_F(SgfRecordTest, MovesOfAPrivatelyEditedRecordAreCheckedToo) {
  std::unique_ptr<SgfRecord> rec = record("(;SZ[5]KM[0];B[cc])");
  // The moves vector is open to callers, so a replay cannot rely on the parser having checked it.
  // This point lies off the 5x5 board.
  rec->moves.push_back(Move(Board::locOf(7, 7, 5), P_WHITE));
  rec->moves.push_back(Move(Board::locOf(1, 1, 5), C_EMPTY));
  Board board;
  Player pla;
  BoardHistory hist;
  // Stops at turn 2, before the move without a colour is reached.
  EXPECT_THAT([&]() { rec->setupPositionAtTurn(Rules(), board, pla, hist, 2); },
              testing::ThrowsMessage<IOError>(testing::StartsWith("Illegal move in sgf: move 2 White ")));
  // The second move has to become legal first, or the replay would stop there again and not get to
  // the third.
  rec->moves[1] = Move(Board::locOf(1, 1, 5), P_WHITE);
  EXPECT_THAT(
      [&]() { rec->setupPositionAtTurn(Rules(), board, pla, hist, 3); },
      testing::ThrowsMessage<IOError>(testing::StrEq("Illegal move in sgf: move 3 Empty B4 has no player")));
  board.checkConsistency();
}

TEST_F(SgfRecordTest, TtIsAPassOnlyUpTo19) {
  std::unique_ptr<SgfRecord> small = record("(;SZ[19]KM[0];B[tt];W[aa])");
  EXPECT_EQ(small->moves[0], Move(Board::PASS_LOC, P_BLACK));
  std::unique_ptr<SgfRecord> large = record("(;SZ[21]KM[0];B[tt];W[aa])");
  // The letter t is index 19, and a 21x21 board runs from 0 to 20, so here the same text is a real
  // point.
  EXPECT_EQ(large->moves[0], Move(Board::locOf(19, 19, 21), P_BLACK));
  Board board;
  Player pla;
  BoardHistory hist;
  large->setupPositionAtTurn(Rules(), board, pla, hist, 1);
  EXPECT_EQ(board.colors[Board::locOf(19, 19, 21)], C_BLACK);
}

// Records in the forms other programs and servers write.
TEST_F(SgfRecordTest, RecordsWrittenByOtherPrograms) {
  // Holds a record's text and what should come out of it: size, komi, the rules after merging with
  // the defaults, the first player, the main line in board coordinates, and the number of set-up
  // stones.
  struct Case {
    std::string name;
    std::string text;
    int boardSize;
    float komi;
    Rules rules;
    Player firstToMove;
    std::vector<std::string> moves;
    size_t numPlacements;
  };
  // These defaults carry a komi of 7.5, but each record has its own, so the expected rules take
  // the komi from the record. Where RU is missing or unknown, the other fields come from here.
  const Rules tt = Rules::makeTrompTaylor();
  const std::vector<Case> cases = {
      {"FF[3] with tt passes and line breaks",
       "(;GM[1]FF[3]\nRU[Japanese]SZ[19]HA[0]KM[5.5]\nPW[Alice]PB[Bob]DT[1999-07-28]SY[Cgoban "
       "1.9.2]TM[30:00(5x1:00)]\n"
       ";B[pd];W[dp]\n;B[pq];W[dd];B[tt];W[tt])",
       19,
       5.5f,
       Rules(Rules::SIMPLE, Rules::TERRITORY, false, 5.5f),
       P_BLACK,
       {"B Q16", "W D4", "B Q3", "W D16", "B pass", "W pass"},
       0},
      {"server record with handicap, escaped names and comments, Windows line ends",
       "(;GM[1]FF[4]CA[UTF-8]AP[CGoban:3]ST[2]\r\nRU[Japanese]SZ[19]HA[2]KM[0.50]TM[300]OT[5x30 byo-yomi]\r\n"
       "PW[white\\]name]PB[black \\\\o/]WR[2d]BR[1k]DT[2020-01-01]PC[The KGS Go Server at "
       "http://www.gokgs.com/]"
       "RE[W+Resign]\r\nAB[pd]\r\n[dp]\r\n;W[qp]WL[299.1]C[hello\\\r\nworld: a comment with \\] "
       "bracket]\r\n;B[oq]\r\n"
       ";W[]BL[100]\r\n;B[]\r\n)\r\n",
       19,
       0.5f,
       Rules(Rules::SIMPLE, Rules::TERRITORY, false, 0.5f),
       P_WHITE,
       {"W R4", "B P3", "W pass", "B pass"},
       2},
      {"editor record with variations, PL and several set-up values",
       "(;FF[4]GM[1]SZ[9]KM[7]PL[W]AB[cc][gc][cg]AW[ee](;W[gg];B[dd](;W[ff])(;W[fd];B[fc]))(;W[dd]))",
       9,
       7.0f,
       Rules(Rules::POSITIONAL, Rules::AREA, true, 7.0f),
       P_WHITE,
       {"W G3", "B D6", "W F6", "B F7"},
       4},
      {"13x13 record with nested main line",
       "(;FF[4]\nCA[UTF-8]\nGM[1]\nGN[friendly]\nPB[a]\nPW[b]\nRE[W+12.5]\nSZ[13]\nKM[6.5]\nRU[Japanese]\n;B["
       "jd]\n(;W[dj]\n"
       ";B[jj]\n)\n)\n",
       13,
       6.5f,
       Rules(Rules::SIMPLE, Rules::TERRITORY, false, 6.5f),
       P_BLACK,
       {"B K10", "W D4", "B K4"},
       0},
      {"engine record with Chinese rules and a pass",
       "(;GM[1]FF[4]SZ[19]KM[7.5]RU[Chinese]PB[SomeEngine 0.17]PW[Human]RE[B+R];B[pd];W[dd];B[pq];W[dp];B[])",
       19,
       7.5f,
       Rules(Rules::SIMPLE, Rules::AREA, false, 7.5f),
       P_BLACK,
       {"B Q16", "W D16", "B Q3", "W D4", "B pass"},
       0},
      {"Korean rules fall back to the defaults",
       "(;GM[1]FF[4]SZ[19]KM[6.5]RU[Korean];B[pd];W[dd])",
       19,
       6.5f,
       Rules(Rules::POSITIONAL, Rules::AREA, true, 6.5f),
       P_BLACK,
       {"B Q16", "W D16"},
       0},
  };
  for(const Case& c : cases) {
    std::unique_ptr<SgfRecord> rec = record(c.text);
    EXPECT_EQ(rec->boardSize, c.boardSize) << c.name;
    EXPECT_EQ(rec->komi, c.komi) << c.name;
    EXPECT_EQ(rec->placements.size(), c.numPlacements) << c.name;
    Board board;
    Player pla;
    BoardHistory hist;
    // Has to run before the moves are turned into text, because locToString needs a board of the
    // right size.
    rec->setupStartPosition(tt, board, pla, hist);
    EXPECT_EQ(hist.rules, c.rules) << c.name;
    EXPECT_EQ(pla, c.firstToMove) << c.name;
    std::vector<std::string> moves;
    for(const Move& m : rec->moves)
      moves.push_back(std::string(m.pla == P_BLACK ? "B " : "W ") + Board::locToString(m.loc, board));
    EXPECT_EQ(moves, c.moves) << c.name;
    // Plays the record through to its end; an illegal move on the main line would throw here.
    rec->setupPositionAtTurn(tt, board, pla, hist, static_cast<int>(rec->moves.size()));
    board.checkConsistency();
  }
  // Refers to the second entry by index, so a new case has to go behind it. Its names contain an
  // escaped bracket and an escaped backslash.
  std::unique_ptr<SgfRecord> kgs = record(cases[1].text);
  EXPECT_EQ(kgs->rootNode->getSingleProperty("PW"), "white]name");
  EXPECT_EQ(kgs->rootNode->getSingleProperty("PB"), "black \\o/");
}

TEST_F(SgfRecordTest, FormsThatAreRefused) {
  struct Case {
    std::string text;
    std::string message;
  };
  // The last entry is the counterpart to the refusals: AB given twice in one node is accepted. The
  // others fail while the record is being built, before any position is set up.
  const std::vector<Case> cases = {
      {"(;GM[1]SZ[19];B[pd])", "SGF does not contain property: KM"},
      {"(;GM[1]SZ[19]KM[3.75];B[pd])", "Komi in sgf is not integer or half-integer"},
      {"(;SZ[19:13]KM[6.5];B[pd])", "Could not parse board size in sgf"},
      {"(;SZ[19]KM[6.5]AB[dd:ff];W[pd])", "Invalid location: dd:ff"},
      {"(;SZ[9]KM[6.5];AB[cc]AW[gg]PL[B];B[ee])", "Found stone placements after the root"},
      {"(;SZ[9]KM[6.5];B[pd])", "Move out of bounds: 15,3"},
      {"(;SZ[9]KM[6.5]AB[cc]AB[dd])", "(no error)"},
  };
  for(const Case& c : cases) {
    // The default stands when construction succeeds, so accepted and refused texts can share one
    // table.
    std::string message = "(no error)";
    try {
      record(c.text);
    } catch(const IOError& e) {
      message = e.what();
    }
    EXPECT_EQ(message, c.message) << c.text;
  }
}

TEST_F(SgfRecordTest, FilesWithByteOrderMarkAndWindowsLineEnds) {
  std::string path = writeFile(
      "bom.sgf",
      "\xEF\xBB\xBF(;GM[1]FF[4]\r\nSZ[9]KM[7]\r\nC[line one\r\nline two]\r\n;B[ee]\r\n;W[cc]\r\n)\r\n");
  std::unique_ptr<SgfRecord> rec(SgfRecord::fromFile(path));
  EXPECT_EQ(rec->fileName, path);
  EXPECT_EQ(rec->boardSize, 9);
  EXPECT_EQ(rec->moves.size(), 2u);
  // The parser leaves a Windows line break inside a comment as two characters, although between
  // tokens the same bytes are skipped.
  EXPECT_EQ(rec->rootNode->getSingleProperty("C"), "line one\r\nline two");
  std::unique_ptr<SgfTree> tree(SgfTree::fromFile(path));
  EXPECT_EQ(tree->fileName, path);

  std::string missing = testing::TempDir() + "torvel_sgfrecord_missing.sgf";
  // A missing file raises an IOError when loaded alone; the loaders for several files turn the
  // same error into a printed line and go on.
  EXPECT_THAT([&]() { SgfRecord::fromFile(missing); },
              testing::ThrowsMessage<IOError>(testing::StrEq("File not found: " + missing)));
}

TEST_F(SgfRecordTest, LoadFilesSkipsUnreadableFiles) {
  std::string good = writeFile("good.sgf", "(;SZ[9]KM[7];B[ee])");
  std::string bad = writeFile("bad.sgf", "(;SZ[9]KM[7];B[ee]");
  std::string noKomi = writeFile("nokomi.sgf", "(;SZ[9];B[ee])");
  std::string missing = testing::TempDir() + "torvel_sgfrecord_missing.sgf";

  testing::internal::CaptureStdout();
  // The good file is listed twice and gives two records, so equal paths are not merged.
  std::vector<std::unique_ptr<SgfRecord>> records = SgfRecord::loadFiles({good, bad, missing, noKomi, good});
  std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]->fileName, good);
  // The complete output is compared, so the wording and the order of the progress line and the
  // skip lines are fixed. Skipped files are named in the order in which they were given.
  EXPECT_EQ(printed,
            "Loaded 0/5 files\n"
            "Skipping sgf file: " +
                bad +
                ": Unexpected end of str (pos 18):(;SZ[9]KM[7];B[ee]\n"
                "Skipping sgf file: " +
                missing + ": File not found: " + missing +
                "\n"
                "Skipping sgf file: " +
                noKomi + ": SGF does not contain property: KM\n");

  testing::internal::CaptureStdout();
  // The file without komi loads as a tree, because komi is not looked at until a record is built.
  // Only the unfinished file is skipped here.
  std::vector<std::unique_ptr<SgfTree>> trees = SgfTree::loadFiles({bad, noKomi, good});
  printed = testing::internal::GetCapturedStdout();
  ASSERT_EQ(trees.size(), 2u);
  EXPECT_EQ(trees[0]->fileName, noKomi);
  EXPECT_EQ(printed,
            "Loaded 0/3 files\n"
            "Skipping sgf file: " +
                bad + ": Unexpected end of str (pos 18):(;SZ[9]KM[7];B[ee]\n");
}

TEST_F(SgfRecordTest, SgfsFilesHoldOneGamePerLine) {
  // Lines that are empty or hold just blanks are passed over, blanks around a game are ignored,
  // and the last line counts without a line break.
  std::string games = writeFile("games.sgfs",
                                "(;SZ[9]KM[7];B[ee])\r\n"
                                "\n"
                                "  \t \r\n"
                                "  (;SZ[9]KM[7];B[cc];W[gg])  \n"
                                "(;SZ[9]KM[7];B[dd])");
  std::string broken = writeFile("broken.sgfs",
                                 "(;SZ[9]KM[7];B[ee])\n"
                                 "(;SZ[9]KM[7];B[ee]\n"
                                 "(;SZ[9]KM[7];B[ee])\n");

  std::vector<std::unique_ptr<SgfTree>> trees = SgfTree::loadSgfsFile(games);
  ASSERT_EQ(trees.size(), 3u);
  // Games from one file share its path as their name.
  for(const std::unique_ptr<SgfTree>& tree : trees)
    EXPECT_EQ(tree->fileName, games);
  std::vector<Move> moves;
  trees[1]->getMoves(moves, 9);
  EXPECT_EQ(moves.size(), 2u);
  // The position counts from the start of the broken line: its 18 characters are read before the
  // end is reached, regardless of the line in front of it.
  EXPECT_THAT([&]() { SgfTree::loadSgfsFile(broken); },
              testing::ThrowsMessage<IOError>(testing::StartsWith("Unexpected end of str (pos 18):")));

  testing::internal::CaptureStdout();
  // The vector still holds the three trees from above and is replaced here. The broken file adds
  // nothing, although its first and last lines are valid, so the count is again 3.
  trees = SgfTree::loadSgfsFiles({broken, games});
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(trees.size(), 3u);
  EXPECT_EQ(printed,
            "Loaded 0/2 files\n"
            "Skipping sgf file: " +
                broken + ": Unexpected end of str (pos 18):(;SZ[9]KM[7];B[ee]\n");
}
