/*
 * Turns small JSON scenarios into data files, reads them back through LZSample and compares the
 * outcome with values worked out by hand. The fixture writes a scenario into its own temporary
 * directory, forEachSample hands over the records one by one, and parse turns a record into moves,
 * boards, policy, side to move and winner. The tests cover inferred captures, suicides and passes,
 * file variants, cut records and the errors for bad input. The board hash tables are set up once,
 * before the first record is parsed.
 */
#include "tools/lzsample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/errors.h"
#include "game/board.h"
#include "tests/support/lzdatawriter.h"
#include "tests/support/tempdir.h"

namespace {

// Points are given as x and y counted from the top left corner of a 19 x 19 board.
Loc L(int x, int y) { return Board::locOf(x, y, 19); }

struct Parsed {
  Board board;
  BoardHistory hist;
  std::vector<Move> moves;
  std::vector<float> policy;
  Player nextPla = 0;
  Player winner = 0;
};

class LZSampleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Board::initHash(); }
  TempDir dir{"lzsample"};

  // Calls that keep the default name share one path within a test, so a file has to be read before
  // the next scenario is written. parseScenario does both in one step.
  std::string writeFile(const std::string& scenario, const std::string& name = "data.txt.gz") {
    std::string path = dir.path() + "/" + name;
    LZDataWriter::write(scenario, path);
    return path;
  }

  // Every record of the file parsed, in order.
  std::vector<Parsed> parseAll(const std::string& path) {
    std::vector<Parsed> out;
    LZSample::forEachSample(path, [&](const LZSample& sample, const std::string& fileName, int idx) {
      EXPECT_EQ(fileName, path);
      // The index must equal the number of records collected so far, which proves numbering from 0
      // without gaps or repeats.
      EXPECT_EQ(idx, static_cast<int>(out.size()));
      Parsed p;
      // parse receives a bare pointer and cannot grow the vector, so the buffer needs its full
      // size beforehand.
      p.policy.resize(LZSample::NUM_POLICY);
      LZSample::parse(sample, p.board, p.hist, p.moves, p.policy.data(), p.nextPla, p.winner);
      out.push_back(p);
    });
    return out;
  }

  std::vector<Parsed> parseScenario(const std::string& scenario) { return parseAll(writeFile(scenario)); }

  // The message of the error that reading the scenario's file raises; empty when none.
  template <typename E>
  std::string errorOf(const std::string& scenario) {
    // Only an E is caught. Any other exception leaves the function and fails the test, so the
    // error's type is checked along with its text.
    try {
      parseScenario(scenario);
    } catch(const E& e) {
      return e.what();
    }
    return "";
  }
};

// Black plays first and the colours alternate, so after ten moves Black is to move again.
const char* const TEN_MOVES =
    R"("moves": [[3,3],[15,15],[15,3],[3,15],[9,9],[10,10],[2,5],[16,9],[5,2],[9,16]])";

TEST_F(LZSampleTest, OrdinaryGameGivesTheLastSevenMovesAndThePolicyMove) {
  std::vector<Parsed> parsed = parseScenario(std::string(R"({"records": [{)") + TEN_MOVES +
                                             R"(, "visits": [[100, 3], [4, 1], [361, 1]], "result": -1}]})");
  ASSERT_EQ(parsed.size(), 1u);
  const Parsed& p = parsed[0];
  // Ten moves minus the last seven leaves three stones on the oldest position, so the list starts
  // with the fourth move, White at (3,15). The eighth entry is the most probable policy move:
  // index 100 is 5 * 19 + 5, the point (5,5), for the side to move.
  const std::vector<Move> expected = {
      Move(L(3, 15), P_WHITE),  Move(L(9, 9), P_BLACK),
      Move(L(10, 10), P_WHITE), Move(L(2, 5), P_BLACK),
      Move(L(16, 9), P_WHITE),  Move(L(5, 2), P_BLACK),
      Move(L(9, 16), P_WHITE),  Move(L(100 % 19, 100 / 19), P_BLACK),
  };
  EXPECT_EQ(p.moves, expected);
  EXPECT_EQ(p.nextPla, P_BLACK);
  // The stored result is seen from the side to move: -1 with Black to move means that White won.
  EXPECT_EQ(p.winner, P_WHITE);
  // The visits add up to 3 + 1 + 1 = 5, so they become 3/5, 1/5 and 1/5.
  EXPECT_FLOAT_EQ(p.policy[100], 0.6f);
  EXPECT_FLOAT_EQ(p.policy[4], 0.2f);
  EXPECT_FLOAT_EQ(p.policy[361], 0.2f);
  EXPECT_EQ(p.policy[0], 0.0f);

  // The history starts at the oldest stored position (three stones, White to move) and plays the seven.
  EXPECT_EQ(p.hist.moveHistory.size(), 7u);
  EXPECT_EQ(p.hist.initialPla, P_WHITE);
  EXPECT_EQ(p.hist.initialBoard.colors[L(3, 3)], C_BLACK);
  EXPECT_EQ(p.hist.initialBoard.colors[L(15, 15)], C_WHITE);
  EXPECT_EQ(p.hist.initialBoard.colors[L(15, 3)], C_BLACK);
  EXPECT_EQ(p.hist.initialBoard.colors[L(3, 15)], C_EMPTY);
  EXPECT_EQ(p.hist.rules.komi, 7.5f);
  EXPECT_EQ(p.board.colors[L(9, 16)], C_WHITE);
  EXPECT_EQ(p.board.colors[L(5, 2)], C_BLACK);
  EXPECT_EQ(p.board.x_size, 19);
}

// White's stones at (1,0) and (0,1) take both liberties of the Black corner stone. Eight moves are
// played, so the oldest stored position holds just that corner stone, and the capturing move is
// the third of the seven.
TEST_F(LZSampleTest, CaptureIsInferredFromTheStoneThatAppeared) {
  std::vector<Parsed> parsed = parseScenario(
      R"({"records": [{"moves": [[0,0],[1,0],[10,10],[0,1],[11,11],[12,12],[13,13],[14,14]]}]})");
  ASSERT_EQ(parsed.size(), 1u);
  const Parsed& p = parsed[0];
  EXPECT_EQ(p.moves[2], Move(L(0, 1), P_WHITE));
  EXPECT_EQ(p.board.colors[L(0, 0)], C_EMPTY);
  EXPECT_EQ(p.board.num_black_captures, 1);
  EXPECT_EQ(p.hist.initialBoard.colors[L(0, 0)], C_BLACK);
}

// Black's move at (1,0) joins the corner stone to a group without liberties, so both vanish. The
// next position shows no new Black stone, only the missing one at (0,0), and the move has to be
// found from the empty points beside it.
TEST_F(LZSampleTest, MultiStoneSuicideIsTheFirstEmptyNeighbourOfTheFirstVanishedStone) {
  //  Before Black's move:   After it:
  //   X . O                 . . O
  //   O O .                 O O .
  std::vector<Parsed> parsed =
      parseScenario(R"({"records": [{"moves": [[0,0],[2,0],[18,18],[1,1],[18,17],[0,1],[1,0],[18,0]]}]})");
  ASSERT_EQ(parsed.size(), 1u);
  const Parsed& p = parsed[0];
  EXPECT_EQ(p.moves[5], Move(L(1, 0), P_BLACK));
  EXPECT_EQ(p.board.colors[L(0, 0)], C_EMPTY);
  EXPECT_EQ(p.board.colors[L(1, 0)], C_EMPTY);
  EXPECT_EQ(p.board.colors[L(18, 0)], C_WHITE);
}

TEST_F(LZSampleTest, EqualPositionsArePassesWithTheOpponentOldest) {
  std::vector<Parsed> parsed = parseScenario(R"({"records": [{"moves": []}]})");
  ASSERT_EQ(parsed.size(), 1u);
  const Parsed& p = parsed[0];
  ASSERT_EQ(p.moves.size(), 8u);
  // Black is to move now, so the newest of the seven passes, at index 6, is White's. Counting back
  // in turns makes the even indices White's and the odd ones Black's.
  for(int i = 0; i < 7; i++)
    EXPECT_EQ(p.moves[i], Move(Board::PASS_LOC, i % 2 == 0 ? P_WHITE : P_BLACK)) << i;
  // No probability above 0: the top left corner.
  EXPECT_EQ(p.moves[7], Move(L(0, 0), P_BLACK));
  EXPECT_EQ(p.nextPla, P_BLACK);
  EXPECT_EQ(p.winner, P_BLACK);
}

TEST_F(LZSampleTest, PointWithBothBitsIsThePlayerToMoves) {
  // Black at (3,3) carries White's bit too; read as White it would make White's last move illegal.
  std::vector<Parsed> parsed =
      parseScenario(R"({"records": [{"moves": [[3,3],[4,4]], "both_bits": [3,3], "visits": [[361, 1]]}]})");
  ASSERT_EQ(parsed.size(), 1u);
  EXPECT_EQ(parsed[0].board.colors[L(3, 3)], C_BLACK);
  EXPECT_EQ(parsed[0].moves[6], Move(L(4, 4), P_WHITE));
  // Index 361 is one past the 19 * 19 board points and stands for the pass.
  EXPECT_EQ(parsed[0].moves[7], Move(Board::PASS_LOC, P_BLACK));
}

TEST_F(LZSampleTest, CompressionAndLineEndsDoNotMatter) {
  const std::string records = std::string(R"("records": [{)") + TEN_MOVES +
                              R"(, "visits": [[7, 2], [8, 1]]}, {"moves": [[0,0]], "result": -1}])";
  std::vector<std::vector<Parsed>> variants;
  for(const char* options : {R"("gzip": false)", R"("gzip": true)", R"("gzip": true, "crlf": true)",
                             R"("crlf": true, "no_final_newline": true)"})
    variants.push_back(parseScenario(std::string("{") + options + ", " + records + "}"));
  // The first variant is the yardstick for the others. The literal moves and players below tie
  // that yardstick to known values, since comparing it with itself proves nothing.
  for(const std::vector<Parsed>& v : variants) {
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].moves, variants[0][0].moves);
    EXPECT_EQ(v[0].moves[7], Move(L(7, 0), P_BLACK));
    EXPECT_EQ(v[1].moves[6], Move(L(0, 0), P_BLACK));
    EXPECT_EQ(v[1].nextPla, P_WHITE);
    // White is to move after the single Black stone, so the result -1 makes Black the winner.
    EXPECT_EQ(v[1].winner, P_BLACK);
    EXPECT_EQ(v[0].policy, variants[0][0].policy);
  }
}

// A record has 19 lines, and the first 16 hold stones. With at most 15 of them present the tail is
// ignored without an error, and the complete record before it is still delivered.
TEST_F(LZSampleTest, RecordCutAmongItsStoneLinesIsDropped) {
  for(int keep : {1, 10, 15}) {
    std::string scenario = R"({"records": [{"moves": [[3,3]]}, {"moves": [[4,4]]}], "cut_last_to": )" +
                           std::to_string(keep) + "}";
    std::vector<Parsed> parsed = parseScenario(scenario);
    ASSERT_EQ(parsed.size(), 1u) << keep;
    EXPECT_EQ(parsed[0].moves[6], Move(L(3, 3), P_BLACK));
  }
}

// From 16 lines on, the stones are complete but at least one of the three closing lines is
// missing, which raises an error instead of a silent drop. The test calls forEachSample directly
// because it must count the records delivered before the error.
TEST_F(LZSampleTest, RecordCutInItsLastThreeLinesIsReported) {
  for(int keep : {16, 17, 18}) {
    for(const char* ending : {"", R"(, "no_final_newline": true)"}) {
      std::string scenario = R"({"records": [{"moves": [[3,3]]}, {"moves": [[4,4]]}], "cut_last_to": )" +
                             std::to_string(keep) + ending + "}";
      std::string path = writeFile(scenario);
      int delivered = 0;
      std::string message;
      try {
        LZSample::forEachSample(path, [&](const LZSample&, const std::string&, int) { delivered++; });
      } catch(const StringError& e) {
        message = e.what();
      }
      EXPECT_EQ(delivered, 1) << keep << ending;
      // Records are numbered from 0, so record 1 is the second one. The text is compared whole,
      // including the path.
      EXPECT_EQ(message, "LZ data file " + path + ": record 1 is cut short after " + std::to_string(keep) +
                             " of its 19 lines")
          << ending;
    }
  }
}

TEST_F(LZSampleTest, MalformedRecordsRaiseTheirMessages) {
  struct Case {
    const char* record;
    const char* message;
  };
  // In the first case Black holds the first two points of the top row, so the leading four bits
  // are 1100, hexadecimal c; written as a capital C it is refused. A side line of the wrong length
  // is reported by its length, while a single wrong character gets the player message.
  const Case cases[] = {
      {R"("moves": [[0,0],[5,5],[1,0]], "upper_hex": true)",
       "Expected hexadecimal char parsing LZ data row, got: C"},
      {R"("moves": [], "side_line": "2")", "Could not parse player in LZ data row"},
      {R"("moves": [], "side_line": "01")",
       "Expected single-char line for LZ data row indicating side to move, got line of length: 2"},
      {R"("moves": [], "side_line": "")",
       "Expected single-char line for LZ data row indicating side to move, got line of length: 0"},
      {R"("moves": [], "result": 0)", "LZ data row result is not 1 or -1"},
  };
  for(const Case& c : cases) {
    std::string message = errorOf<StringError>(std::string(R"({"records": [{)") + c.record + "}]}");
    EXPECT_EQ(message, c.message) << c.record;
  }
}

TEST_F(LZSampleTest, ImpossibleHistoriesRaiseIOError) {
  // Black passed last, yet a White stone is gone from the current position.
  testing::internal::CaptureStdout();
  std::string message = errorOf<IOError>(R"({"records": [{"moves": [[3,3],[4,4],null], "remove": [4,4]}]})");
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(message, "Bad leela zero board consistency");
  // Index 0 is the current position and index 1 the one before it, so the failing step is the
  // newest move.
  EXPECT_NE(printed.find("Problem getting to index 0 from 1\n"), std::string::npos);
  // Eight boards of 19 rows and an empty line each, then the problem line.
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 8 * 20 + 1);
  // The top row holds no stones: 19 dots and the line end make the 20 characters.
  EXPECT_EQ(printed.substr(0, 20), "...................\n");

  // White's stone turned Black: Black's last move would be onto it.
  message = errorOf<IOError>(R"({"records": [{"moves": [[3,3],[4,4],[5,5]], "recolor": [4,4]}]})");
  EXPECT_EQ(message, "Leela zero illegal implied move");
}

TEST_F(LZSampleTest, MissingFileIsAnIOError) {
  EXPECT_THROW(
      LZSample::forEachSample(dir.path() + "/none.gz", [](const LZSample&, const std::string&, int) {}),
      IOError);
}

}  // namespace
