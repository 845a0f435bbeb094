/*
 * Runs literal text through the GTP protocol functions and compares the results with literal
 * expectations. Input lines go through cleanLine and then parseCommandLine as one pipeline, while
 * the other tests call a single function each. The tests share no state, so they can run in any
 * order. Replies and analysis lines are compared as whole strings, so a change in spacing, number
 * format or line ends fails here.
 */
#include "commands/gtpprotocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using GtpProtocol::CommandLine;

namespace {

// One raw line and its expected parse. The fields after kind are compared in COMMAND rows; in the
// others they only fill the row.
struct LineCase {
  std::string raw;
  CommandLine::Kind kind;
  bool hasId;
  int id;
  std::string command;
  std::vector<std::string> args;
};

}  // namespace

TEST(GtpProtocolTest, CleansAndSplitsLinesAsControllersSendThem) {
  // An id is a leading run of digits, and no space is needed after it: "12name" gives id 12 and
  // command "name". Cleaning drops control characters and bytes above 127 but keeps tabs as
  // separators, so "na\xC3\xA9me" loses two bytes and becomes "name".
  const std::vector<LineCase> cases = {
      {"", CommandLine::IGNORED, false, 0, "", {}},
      {"   \t  ", CommandLine::IGNORED, false, 0, "", {}},
      {"# just a comment", CommandLine::IGNORED, false, 0, "", {}},
      {"name", CommandLine::COMMAND, false, 0, "name", {}},
      {"1 name", CommandLine::COMMAND, true, 1, "name", {}},
      {"12name", CommandLine::COMMAND, true, 12, "name", {}},
      {"007 version", CommandLine::COMMAND, true, 7, "version", {}},
      {"play  b\tD4", CommandLine::COMMAND, false, 0, "play", {"b", "D4"}},
      {"\tplay \t b   \t D4 \r\n", CommandLine::COMMAND, false, 0, "play", {"b", "D4"}},
      {"komi 6.5 # the usual", CommandLine::COMMAND, false, 0, "komi", {"6.5"}},
      {"na\xC3\xA9me", CommandLine::COMMAND, false, 0, "name", {}},
      {"boardsize\x01 9\x7F", CommandLine::COMMAND, false, 0, "boardsize", {"9"}},
      {"42", CommandLine::EMPTY_COMMAND, true, 42, "", {}},
      {"42   # id only", CommandLine::EMPTY_COMMAND, true, 42, "", {}},
      {"1234567890 name", CommandLine::BAD_ID, false, 0, "", {}},
  };
  for(const LineCase& c : cases) {
    CommandLine line = GtpProtocol::parseCommandLine(GtpProtocol::cleanLine(c.raw));
    EXPECT_EQ(line.kind, c.kind) << c.raw;
    if(c.kind == CommandLine::COMMAND) {
      EXPECT_EQ(line.hasId, c.hasId) << c.raw;
      EXPECT_EQ(line.id, c.id) << c.raw;
      EXPECT_EQ(line.command, c.command) << c.raw;
      EXPECT_EQ(line.args, c.args) << c.raw;
    }
  }
}

TEST(GtpProtocolTest, EarlyErrorsEndWithOneBlankLine) {
  // The error reply comes back already framed, and without the id, although 7 was read as one.
  EXPECT_EQ(GtpProtocol::parseCommandLine("7").errorReply, "? empty command\n\n");
  // 1234567890 would fit in a 32-bit int, yet it counts as an overflow, so the accepted range ends
  // below the int's own.
  EXPECT_EQ(GtpProtocol::parseCommandLine("1234567890 name").errorReply,
            "? GTP id '1234567890' could not be parsed: Could not parse digits, overflow: 1234567890\n\n");
}

TEST(GtpProtocolTest, RepliesEndWithExactlyOneBlankLine) {
  // The arguments are whether there is an id, the id, whether it is an error, and the text. The
  // space after "=" or the id stays even when the text is empty.
  EXPECT_EQ(GtpProtocol::frameReply(true, 1, false, "Torvel"), "=1 Torvel\n\n");
  EXPECT_EQ(GtpProtocol::frameReply(false, 0, false, "Torvel"), "= Torvel\n\n");
  EXPECT_EQ(GtpProtocol::frameReply(true, 5, false, ""), "=5 \n\n");
  EXPECT_EQ(GtpProtocol::frameReply(false, 0, true, "unknown command"), "? unknown command\n\n");
  EXPECT_EQ(GtpProtocol::frameReply(false, 0, false, "a\nb\n"), "= a\nb\n\n");
  // With false as the last argument the closing blank line is left out and the reply ends after
  // one newline.
  EXPECT_EQ(GtpProtocol::frameReply(true, 3, false, "", false), "=3 \n");
  // A blank line ends a GTP reply, so one inside the text would cut it short. The run "\n\n\r\n"
  // therefore shrinks to a single newline.
  EXPECT_EQ(GtpProtocol::frameReply(false, 0, true, "first\n\n\r\nsecond\r\n\n"), "? first\nsecond\n\n");
}

TEST(GtpProtocolTest, Colors) {
  // Starts as neither colour, so the first word passes only if the parser writes to pla.
  Player pla = C_EMPTY;
  for(const char* w : {"b", "B", "black", "BLACK", "Black"}) {
    ASSERT_TRUE(GtpProtocol::parseGtpColor(w, pla)) << w;
    EXPECT_EQ(pla, P_BLACK);
  }
  for(const char* w : {"w", "W", "white", "White"}) {
    ASSERT_TRUE(GtpProtocol::parseGtpColor(w, pla)) << w;
    EXPECT_EQ(pla, P_WHITE);
  }
  // The whole word has to match: neither the prefix "bl" nor the longer "blackk" counts.
  for(const char* w : {"", "bl", "x", "blackk", "1"})
    EXPECT_FALSE(GtpProtocol::parseGtpColor(w, pla)) << w;
}

TEST(GtpProtocolTest, AnalyzeArguments) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    Player pla;
    double interval;
    int minMoves;
  };
  // An absent colour leaves C_EMPTY and an absent interval 1e30. A bare number means the same as
  // one after "interval"; 0 is accepted, but negative numbers, 1e20 and nan are not. "allow" and
  // "avoid" take three arguments, so "avoid b D4" is refused for lack of the third.
  const std::vector<Case> cases = {
      {{}, true, C_EMPTY, 1e30, 0},
      {{"b", "100"}, true, P_BLACK, 100, 0},
      {{"W"}, true, P_WHITE, 1e30, 0},
      {{"50"}, true, C_EMPTY, 50, 0},
      {{"100", "minmoves", "5"}, true, C_EMPTY, 100, 5},
      {{"interval", "20"}, true, C_EMPTY, 20, 0},
      {{"b", "interval", "0"}, true, P_BLACK, 0, 0},
      {{"allow", "b", "D4", "1"}, true, C_EMPTY, 1e30, 0},
      {{"10", "avoid", "w", "Q16,D4", "5", "minmoves", "2"}, true, C_EMPTY, 10, 2},
      {{"interval"}, false, C_EMPTY, 0, 0},
      {{"interval", "x"}, false, C_EMPTY, 0, 0},
      {{"interval", "-1"}, false, C_EMPTY, 0, 0},
      {{"interval", "1e20"}, false, C_EMPTY, 0, 0},
      {{"avoid", "b", "D4"}, false, C_EMPTY, 0, 0},
      {{"minmoves", "-1"}, false, C_EMPTY, 0, 0},
      {{"minmoves", "1000000000"}, false, C_EMPTY, 0, 0},
      {{"-5"}, false, C_EMPTY, 0, 0},
      {{"1e20"}, false, C_EMPTY, 0, 0},
      {{"nan"}, false, C_EMPTY, 0, 0},
      {{"b", "w"}, false, C_EMPTY, 0, 0},
      {{"bogus"}, false, C_EMPTY, 0, 0},
  };
  for(const Case& c : cases) {
    // A new object for each case, so the defaults come from the type and not from the previous
    // row.
    GtpProtocol::AnalyzeArgs parsed;
    bool ok = GtpProtocol::parseAnalyzeArgs(c.args, parsed);
    std::string what;
    for(const std::string& a : c.args)
      what += a + " ";
    // Past this line ok equals c.ok, so the skip below applies to rows meant to be refused, whose
    // parsed values are not compared.
    ASSERT_EQ(ok, c.ok) << what;
    if(!ok) continue;
    EXPECT_EQ(parsed.pla, c.pla) << what;
    EXPECT_EQ(parsed.intervalCentiseconds, c.interval) << what;
    EXPECT_EQ(parsed.minMoves, c.minMoves) << what;
  }
}

namespace {
// Fills the fields that the tests don't vary with fractions that are exact in binary, so they
// print in full as short decimals.
MoveAnalysis record(Loc move, int64_t visits, double winLossValue, double prior, int order,
                    std::vector<Loc> pv) {
  MoveAnalysis m;
  m.move = move;
  m.numVisits = visits;
  m.winLossValue = winLossValue;
  m.policyPrior = prior;
  m.order = order;
  m.utility = -0.25;
  m.scoreMean = 3.5;
  m.scoreStdev = 12.125;
  m.pv = pv;
  return m;
}
}  // namespace

TEST(GtpProtocolTest, AnalysisLines) {
  Board board(9, 9);
  // Rows count from the top: y = 6 on a 9-line board is row 9 - 6 = 3, hence C3 below.
  const Loc e5 = Board::locOf(4, 4, 9);
  const Loc c3 = Board::locOf(2, 6, 9);
  std::vector<MoveAnalysis> records = {record(e5, 120, 0.2, 0.45230123, 0, {e5, c3, Board::PASS_LOC}),
                                       record(c3, 0, -1.3, 0.00004, 1, {c3})};
  // Winrate is (1 + winLossValue) / 2 in ten-thousandths, seen from the given player: 0.2 gives
  // 6000 for White and 4000 for Black. The value -1.3 would give -0.15 and is clamped to 0. The
  // prior 0.00004 is 0.4 ten-thousandths and prints as 0.
  EXPECT_EQ(GtpProtocol::analysisLine(records, board, P_WHITE, true),
            "info move E5 visits 120 winrate 6000 prior 4523 order 0 pv E5 C3 pass "
            "info move C3 visits 0 winrate 0 prior 0 order 1 pv C3\n");
  EXPECT_EQ(GtpProtocol::analysisLine(records, board, P_BLACK, true),
            "info move E5 visits 120 winrate 4000 prior 4523 order 0 pv E5 C3 pass "
            "info move C3 visits 0 winrate 10000 prior 0 order 1 pv C3\n");
  // A first-play-urgency value beyond the scale stays within 0 and 1 too.
  records[1].winLossValue = 1.4;
  // With false the line carries more fields and prints fractions to six significant digits, so
  // 0.00004 appears as 4e-05.
  EXPECT_EQ(
      GtpProtocol::analysisLine(records, board, P_WHITE, false),
      "info move E5 visits 120 utility -0.25 winrate 0.6 scoreMean 3.5 scoreStdev 12.125 prior 0.452301 "
      "order 0 pv E5 C3 pass "
      "info move C3 visits 0 utility -0.25 winrate 1 scoreMean 3.5 scoreStdev 12.125 prior 4e-05 order 1 "
      "pv C3\n");
}
