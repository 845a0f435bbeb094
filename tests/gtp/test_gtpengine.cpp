// The built engine driven through GTP, as a controller drives it: exact replies, framing, errors, scoring,
// handicap, clocks, analysis streams and pondering.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cfloat>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "commands/gtpprotocol.h"
#include "core/global.h"
#include "tests/support/childprocess.h"
#include "tests/support/gtpsession.h"
#include "tests/support/modelwriter.h"
#include "tests/support/textfile.h"

namespace {

class GtpEngineTest : public testing::Test {
 protected:
  void TearDown() override {
    session.reset();
    for(const std::string& f : files)
      std::remove(f.c_str());
  }

  // The test configuration with these lines appended (a later line wins).
  std::string writeConfig(const std::string& overrides) {
    static int counter = 0;
    std::string path = testing::TempDir() + "torvel_gtp_" + std::to_string(getpid()) + "_" +
                       std::to_string(counter++) + ".cfg";
    std::ofstream(path) << TextFile::read(std::string(TORVEL_SOURCE_DIR) + "/configs/gtp_test.cfg") << "\n"
                        << overrides << "\n";
    files.push_back(path);
    return path;
  }

  GtpSession& start(const std::string& overrides = "", const std::vector<std::string>& extraArgs = {},
                    const std::string& model = "/dev/null") {
    std::vector<std::string> args = {"gtp", "-config", writeConfig(overrides), "-model", model};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    session = std::make_unique<GtpSession>(args);
    return *session;
  }

  // Expects each command's exact reply, in order.
  void expectReplies(GtpSession& gtp, const std::vector<std::pair<std::string, std::string>>& exchanges) {
    for(const auto& e : exchanges)
      EXPECT_EQ(gtp.command(e.first), e.second) << "command: " << e.first;
  }

  std::unique_ptr<GtpSession> session;
  std::vector<std::string> files;
};

double secondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

std::string listCommandsText() {
  return "protocol_version\nname\nversion\nknown_command\nlist_commands\nquit\nboardsize\nclear_board\nkomi\n"
         "play\ngenmove\nshowboard\nplace_free_handicap\nset_free_handicap\ntime_settings\ntime_left\n"
         "final_score\nfinal_status_list\nlz-analyze\ntorv-analyze\nstop";
}

}  // namespace

TEST_F(GtpEngineTest, FramingIdsAndIdentity) {
  GtpSession& gtp = start();
  expectReplies(gtp,
                {
                    {"1 name", "=1 Torvel\n\n"},
                    {"name", "= Torvel\n\n"},
                    {"12name", "=12 Torvel\n\n"},
                    {"007 version", "=7 1.1\n\n"},
                    {"protocol_version", "= 2\n\n"},
                    {"5 boardsize 9", "=5 \n\n"},
                    {"known_command genmove", "= true\n\n"},
                    {"known_command torv-analyze", "= true\n\n"},
                    {"known_command GENMOVE", "= false\n\n"},
                    {"known_command loadsgf", "= false\n\n"},
                    {"known_command", "? Expected single argument for known_command but got ''\n\n"},
                    {"known_command a b", "? Expected single argument for known_command but got 'a b'\n\n"},
                    {"9 list_commands", "=9 " + listCommandsText() + "\n\n"},
                    {"frobnicate", "? unknown command\n\n"},
                    {"3 frobnicate now", "?3 unknown command\n\n"},
                    {"stop", "= \n\n"},
                    {"42", "? empty command\n\n"},
                    {"1234567890 name",
                     "? GTP id '1234567890' could not be parsed: Could not parse digits, overflow: "
                     "1234567890\n\n"},
                });
  // Comment and blank lines get no reply at all: the next reply is that of the next command.
  gtp.send("# a comment\n\n   \t \n");
  EXPECT_EQ(gtp.command("2 name"), "=2 Torvel\n\n");
  EXPECT_EQ(gtp.command("quit"), "= \n\n");
  EXPECT_EQ(gtp.closeAndWait(), 0);
}

TEST_F(GtpEngineTest, OverrideVersionSpeaksAsLeelaZero) {
  GtpSession& gtp = start("", {"-override-version", "0.17"});
  expectReplies(gtp, {{"name", "= Leela Zero\n\n"}, {"version", "= 0.17\n\n"}});
}

TEST_F(GtpEngineTest, EveryErrorText) {
  GtpSession& gtp = start();
  expectReplies(
      gtp,
      {
          {"boardsize 1", "? unacceptable size\n\n"},
          {"boardsize 38", "? unacceptable size\n\n"},
          {"boardsize x", "? Expected single int argument for boardsize but got 'x'\n\n"},
          {"boardsize 9 9", "? Expected single int argument for boardsize but got '9 9'\n\n"},
          {"boardsize 2", "= \n\n"},
          {"boardsize 37", "= \n\n"},
          {"boardsize 9", "= \n\n"},
          {"komi 100.5", "? unacceptable komi\n\n"},
          {"komi nan", "? Expected single float argument for komi but got 'nan'\n\n"},
          {"komi 6.3", "? komi must be an integer or half-integer\n\n"},
          {"komi seven", "? Expected single float argument for komi but got 'seven'\n\n"},
          {"komi 100", "= \n\n"},
          {"komi -100", "= \n\n"},
          {"play", "? Expected two arguments for play but got ''\n\n"},
          {"play b", "? Expected two arguments for play but got 'b'\n\n"},
          {"play b D4 D5", "? Expected two arguments for play but got 'b D4 D5'\n\n"},
          {"play red D4", "? Could not parse color: 'red'\n\n"},
          {"play b Z99", "? Could not parse vertex: 'Z99'\n\n"},
          {"play b D4", "= \n\n"},
          {"play w D4", "? illegal move\n\n"},
          {"genmove", "? Expected one argument for genmove but got ''\n\n"},
          {"genmove purple", "? Could not parse color: 'purple'\n\n"},
          {"place_free_handicap", "? Expected one argument for place_free_handicap but got ''\n\n"},
          {"place_free_handicap two", "? Could not parse number of handicap stones: 'two'\n\n"},
          {"place_free_handicap 1", "? Number of handicap stones less than 2: '1'\n\n"},
          {"place_free_handicap 4", "? Board is not empty\n\n"},
          {"set_free_handicap C3", "? Board is not empty\n\n"},
          {"time_settings 1 2", "? Expected 2 floats and an int for time_settings but got '1 2'\n\n"},
          {"time_settings 1 2 x", "? Expected 2 floats and an int for time_settings but got '1 2 x'\n\n"},
          {"time_settings -1 0 0", "? invalid main_time\n\n"},
          {"time_settings 1e51 0 0", "? invalid main_time\n\n"},
          {"time_settings 10 -1 0", "? invalid byo_yomi_time\n\n"},
          {"time_settings 10 5 -1", "? invalid byo_yomi_stones\n\n"},
          {"time_settings 10 5 100001", "? invalid byo_yomi_stones\n\n"},
          {"time_left b 10",
           "? Expected player and float time and int stones for time_left but got 'b 10'\n\n"},
          {"time_left x 10 0",
           "? Expected player and float time and int stones for time_left but got 'x 10 0'\n\n"},
          {"time_left b -10.5 0", "? invalid time\n\n"},
          {"time_left b 10 -1", "? invalid stones\n\n"},
          {"time_left b -10 0", "= \n\n"},
          {"final_status_list", "? Expected one argument for final_status_list but got ''\n\n"},
          {"final_status_list Alive",
           "? Argument to final_status_list must be 'alive' or 'seki' or 'dead'\n\n"},
          {"lz-analyze interval",
           "? Could not parse lz-analyze arguments or arguments out of range: 'interval'\n\n"},
          {"torv-analyze b avoid b D4",
           "? Could not parse lz-analyze arguments or arguments out of range: 'b avoid b D4'\n\n"},
          {"lz-analyze -5", "? Could not parse lz-analyze arguments or arguments out of range: '-5'\n\n"},
          {"name", "= Torvel\n\n"},
      });
}

// Controllers separate arguments by tabs or several blanks.
TEST_F(GtpEngineTest, ArgumentsSplitOnAnyWhiteSpace) {
  GtpSession& gtp = start();
  expectReplies(gtp, {
                         {"boardsize\t9", "= \n\n"},
                         {"play  b   C3", "= \n\n"},
                         {"play\tw\t\tG7", "= \n\n"},
                         {"  7   play w  C3  ", "?7 illegal move\n\n"},
                         {"komi \t 6.5", "= \n\n"},
                     });
  std::string board = gtp.command("showboard");
  EXPECT_NE(board.find(" 7 . . . . . . O"), std::string::npos) << board;
  EXPECT_NE(board.find(" 3 . . X"), std::string::npos) << board;
}

// A 5x5 game with a dead white stone inside Black's pass-alive area:
//    A B C D E
//  5 . O . X .
//  4 X X X X X
//  3 . . . . .
//  2 O O O O O
//  1 . O . O .
TEST_F(GtpEngineTest, ScoringAndFinalStatus) {
  GtpSession& gtp = start();
  EXPECT_EQ(gtp.command("boardsize 5"), "= \n\n");
  for(const char* v : {"D5", "A4", "B4", "C4", "D4", "E4"})
    EXPECT_EQ(gtp.command(std::string("play b ") + v), "= \n\n") << v;
  for(const char* v : {"B5", "A2", "B2", "C2", "D2", "E2", "B1", "D1"})
    EXPECT_EQ(gtp.command(std::string("play w ") + v), "= \n\n") << v;
  expectReplies(gtp, {
                         // Black 6 stones + 4 points, White 7 stones + 3 points, komi 7.5.
                         {"final_score", "= W+7.5\n\n"},
                         {"final_status_list dead", "= B5\n\n"},
                         {"final_status_list alive", "= D5 A4 B4 C4 D4 E4 A2 B2 C2 D2 E2 B1 D1\n\n"},
                         {"final_status_list seki", "= \n\n"},
                         {"komi 0", "= \n\n"},
                         {"final_score", "= 0\n\n"},
                         {"komi -2.5", "= \n\n"},
                         {"final_score", "= B+2.5\n\n"},
                         {"clear_board", "= \n\n"},
                         {"final_status_list alive", "= \n\n"},
                         {"final_score", "= B+2.5\n\n"},
                     });
}

TEST_F(GtpEngineTest, FreeHandicap) {
  GtpSession& gtp = start();
  EXPECT_EQ(gtp.command("set_free_handicap D4 nowhere Q16 pass"), "? Invalid handicap location: pass\n\n");
  std::string board = gtp.command("showboard");
  EXPECT_NE(board.find("16 . . . . . . . . . . . . . . . X"), std::string::npos) << board;
  EXPECT_NE(board.find(" 4 . . . X"), std::string::npos) << board;
  EXPECT_EQ(gtp.command("set_free_handicap K10"), "? Board is not empty\n\n");
  // White moves first after a handicap; the engine answers as the side to move.
  std::string move = gtp.command("genmove w");
  EXPECT_EQ(move.substr(0, 2), "= ") << move;

  EXPECT_EQ(gtp.command("boardsize 9"), "= \n\n");
  std::string placed = gtp.command("place_free_handicap 50");
  ASSERT_EQ(placed.substr(0, 2), "= ") << placed;
  std::vector<std::string> vertices = Global::splitWhitespace(placed.substr(2));
  EXPECT_EQ(vertices.size(), 20u);  // 81 / 4
  EXPECT_EQ(std::set<std::string>(vertices.begin(), vertices.end()).size(), vertices.size());
  std::string shown = gtp.command("showboard");
  size_t numBlack = 0;
  for(const std::string& row : Global::split(shown, '\n'))
    if(row.size() > 3 && Global::isDigit(row[1]))
      for(char c : row.substr(3))
        numBlack += c == 'X';
  EXPECT_EQ(numBlack, vertices.size()) << shown;
  EXPECT_EQ(gtp.command("place_free_handicap 2"), "? Board is not empty\n\n");
  EXPECT_EQ(gtp.command("genmove w").substr(0, 2), "= ");
}

// Who is to move shows in the analysed moves: A1 inside Black's stones at A2 and B1 is legal for Black only.
TEST_F(GtpEngineTest, WhiteMovesFirstAfterHandicapStones) {
  GtpSession& gtp = start();
  auto analysedMoves = [&gtp]() {
    gtp.send("lz-analyze 1 minmoves 400\n");
    EXPECT_EQ(gtp.readLine(30), "= \n");
    std::string line = gtp.readLine(30);
    std::string rest = gtp.command("stop");
    // The analysis stream's closing blank line may arrive before the stop's own reply.
    if(rest.find("= \n\n") == std::string::npos) rest += gtp.readReply(30);
    while(Global::isPrefix(rest, "info"))
      rest = rest.substr(rest.find('\n') + 1);
    EXPECT_EQ(rest, "\n= \n\n");
    std::set<std::string> moves;
    std::vector<std::string> words = Global::splitWhitespace(line);
    for(size_t i = 0; i + 1 < words.size(); i++)
      if(words[i] == "move") moves.insert(words[i + 1]);
    return moves;
  };
  EXPECT_EQ(gtp.command("set_free_handicap A2 B1 Q16"), "= \n\n");
  std::set<std::string> whites = analysedMoves();
  EXPECT_GT(whites.size(), 300u);
  EXPECT_EQ(whites.count("A1"), 0u);

  // The same stones played by Black, with Black to move, do offer A1.
  for(const char* cmd :
      {"clear_board", "play b A2", "play w K10", "play b B1", "play w K11", "play b Q16", "play w K12"})
    EXPECT_EQ(gtp.command(cmd), "= \n\n") << cmd;
  std::set<std::string> blacks = analysedMoves();
  EXPECT_GT(blacks.size(), 300u);
  EXPECT_EQ(blacks.count("A1"), 1u);

  // place_free_handicap leaves White to move as well.
  EXPECT_EQ(gtp.command("clear_board"), "= \n\n");
  EXPECT_EQ(gtp.command("place_free_handicap 9").substr(0, 2), "= ");
  EXPECT_EQ(gtp.command("genmove w").substr(0, 2), "= ");
}

TEST_F(GtpEngineTest, Clocks) {
  GtpSession& gtp = start();
  expectReplies(gtp, {
                         {"boardsize 9", "= \n\n"},
                         {"time_settings 300 30 5", "= \n\n"},
                         {"time_left b 20 3", "= \n\n"},
                         {"time_left w 250 0", "= \n\n"},
                         {"time_settings 60 0 0", "= \n\n"},
                         {"time_left w 1 0", "= \n\n"},
                     });
  // Stones on a clock without periods cannot be read: the command fails with the clock's message, the old
  // clock stays, and the engine goes on.
  std::string reply = gtp.command("time_left b 10 2");
  EXPECT_EQ(reply.substr(0, 2), "? ") << reply;
  EXPECT_NE(reply.find("TimeControls"), std::string::npos) << reply;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(gtp.command("genmove b").substr(0, 2), "= ");
  EXPECT_EQ(gtp.command("genmove w").substr(0, 2), "= ");
  EXPECT_LT(secondsSince(t0), 30.0);
  EXPECT_EQ(gtp.command("time_settings 0 1 0"), "= \n\n");  // no limit
  EXPECT_EQ(gtp.command("genmove b").substr(0, 2), "= ");
}

namespace {

// One analysis line: records "info move V visits N ... pv V V ..." separated by blanks, parsed field by
// field against the expected keys.
struct AnalysisRecord {
  std::string move;
  std::vector<std::pair<std::string, std::string>> fields;
  std::vector<std::string> pv;
};

std::vector<AnalysisRecord> parseAnalysisLine(const std::string& line, const std::vector<std::string>& keys) {
  std::vector<AnalysisRecord> records;
  std::vector<std::string> words = Global::splitWhitespace(line);
  size_t i = 0;
  while(i < words.size()) {
    AnalysisRecord r;
    EXPECT_EQ(words[i], "info") << line;
    i++;
    for(const std::string& key : keys) {
      if(i + 1 >= words.size()) {
        ADD_FAILURE() << "line ends before " << key << ": " << line;
        return records;
      }
      EXPECT_EQ(words[i], key) << line;
      r.fields.emplace_back(key, words[i + 1]);
      i += 2;
    }
    r.move = r.fields[0].second;
    if(i >= words.size() || words[i] != "pv") {
      ADD_FAILURE() << "no pv: " << line;
      return records;
    }
    i++;
    while(i < words.size() && words[i] != "info")
      r.pv.push_back(words[i++]);
    records.push_back(r);
  }
  return records;
}

// A vertex of a board up to 19 by 19, or pass.
bool isVertex(const std::string& v) {
  if(v == "pass") return true;
  if(v.size() < 2 || v.size() > 3) return false;
  if(v[0] < 'A' || v[0] > 'T' || v[0] == 'I') return false;
  int row;
  return Global::tryStringToInt(v.substr(1), row) && row >= 1 && row <= 19 && v[1] != '0';
}

void checkRecords(const std::vector<AnalysisRecord>& records, bool lz) {
  ASSERT_FALSE(records.empty());
  for(size_t k = 0; k < records.size(); k++) {
    const AnalysisRecord& r = records[k];
    EXPECT_TRUE(isVertex(r.move)) << r.move;
    ASSERT_FALSE(r.pv.empty());
    EXPECT_EQ(r.pv[0], r.move);
    EXPECT_LE(r.pv.size(), 10u);
    for(const std::string& v : r.pv)
      EXPECT_TRUE(isVertex(v)) << v;
    for(const auto& f : r.fields) {
      if(f.first == "move") continue;
      double value;
      ASSERT_TRUE(Global::tryStringToDouble(f.second, value)) << f.first << " " << f.second;
      if(f.first == "visits") {
        EXPECT_GE(value, 0);
      } else if(f.first == "order") {
        EXPECT_EQ(value, static_cast<double>(k));
      } else if(f.first == "winrate") {
        EXPECT_GE(value, 0) << f.second;
        EXPECT_LE(value, lz ? 10000 : 1) << f.second;
        if(lz) {
          EXPECT_EQ(value, static_cast<double>(static_cast<int64_t>(value))) << f.second;
        }
      } else if(f.first == "prior") {
        EXPECT_GE(value, 0);
        EXPECT_LE(value, lz ? 10000 : 1);
      } else if(f.first == "scoreStdev") {
        EXPECT_GE(value, 0);
      }
    }
  }
}

}  // namespace

TEST_F(GtpEngineTest, AnalysisStreamsParseAndStopOnTheNextCommand) {
  GtpSession& gtp = start();
  EXPECT_EQ(gtp.command("boardsize 9"), "= \n\n");
  EXPECT_EQ(gtp.command("play b E5"), "= \n\n");

  // The reply opens the stream: no blank line until the next command closes it.
  gtp.send("7 lz-analyze w 10 minmoves 3\n");
  EXPECT_EQ(gtp.readLine(30), "=7 \n");
  const std::vector<std::string> lzKeys = {"move", "visits", "winrate", "prior", "order"};
  int lines = 0;
  for(int i = 0; i < 3; i++) {
    std::string line = gtp.readLine(30);
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line.back(), '\n');
    std::vector<AnalysisRecord> records = parseAnalysisLine(line, lzKeys);
    checkRecords(records, true);
    EXPECT_GE(records.size(), 3u) << line;
    lines++;
  }
  EXPECT_EQ(lines, 3);
  // The next command first ends the stream with its blank line, then gets its own reply.
  gtp.send("8 name\n");
  std::string rest = gtp.readReply(30);
  while(Global::isPrefix(rest, "info"))
    rest = rest.substr(rest.find('\n') + 1);
  EXPECT_EQ(rest, "\n=8 Torvel\n\n");
  EXPECT_EQ(gtp.readFor(0.5), "");  // nothing more once stopped

  gtp.send("torv-analyze b interval 5\n");
  EXPECT_EQ(gtp.readLine(30), "= \n");
  const std::vector<std::string> torvKeys = {"move",      "visits",     "utility", "winrate",
                                             "scoreMean", "scoreStdev", "prior",   "order"};
  for(int i = 0; i < 2; i++) {
    std::string line = gtp.readLine(30);
    ASSERT_FALSE(line.empty());
    checkRecords(parseAnalysisLine(line, torvKeys), false);
  }
  rest = gtp.command("play w C3");
  while(Global::isPrefix(rest, "info"))
    rest = rest.substr(rest.find('\n') + 1);
  EXPECT_EQ(rest, "\n= \n\n");

  // Even an empty command closes the stream before its error reply.
  gtp.send("lz-analyze 5\n");
  EXPECT_EQ(gtp.readLine(30), "= \n");
  EXPECT_FALSE(gtp.readLine(30).empty());
  gtp.send("42\n");
  rest = gtp.readReply(30);
  if(rest.find("? empty command") == std::string::npos) rest += gtp.readReply(30);
  while(Global::isPrefix(rest, "info"))
    rest = rest.substr(rest.find('\n') + 1);
  EXPECT_EQ(rest, "\n? empty command\n\n");

  // Without an interval the analysis runs but writes nothing until stopped.
  gtp.send("lz-analyze\n");
  EXPECT_EQ(gtp.readLine(30), "= \n");
  EXPECT_EQ(gtp.readFor(0.5), "");
  EXPECT_EQ(gtp.command("stop"), "\n= \n\n");
}

// The analysis lines come from another thread than the replies. With the replies held back by the test
// seam, a line that could get ahead of its command's reply would do so every time.
TEST_F(GtpEngineTest, AnalysisLinesNeverComeBeforeTheReply) {
  setenv("TORVEL_TEST_GTP_REPLY_DELAY_MS", "300", 1);
  GtpSession& gtp = start();
  unsetenv("TORVEL_TEST_GTP_REPLY_DELAY_MS");
  EXPECT_EQ(gtp.command("boardsize 9"), "= \n\n");
  EXPECT_EQ(gtp.command("play b E5"), "= \n\n");
  const std::vector<std::pair<std::string, std::string>> commands = {
      {"lz-analyze w 0", "= \n"},
      {"5 torv-analyze b interval 0", "=5 \n"},
      {"lz-analyze 0 minmoves 2", "= \n"},
  };
  for(const auto& c : commands) {
    gtp.send(c.first + "\n");
    EXPECT_EQ(gtp.readLine(30), c.second) << c.first;
    EXPECT_TRUE(Global::isPrefix(gtp.readLine(30), "info move ")) << c.first;
    gtp.send("name\n");
    std::string line = gtp.readLine(30);
    while(Global::isPrefix(line, "info"))
      line = gtp.readLine(30);
    EXPECT_EQ(line, "\n") << c.first;
    EXPECT_EQ(gtp.readReply(30), "= Torvel\n\n") << c.first;
  }
  EXPECT_EQ(gtp.closeAndWait(), 0);
}

TEST_F(GtpEngineTest, EndOfInputDuringAnalysisClosesTheStreamAndExits) {
  GtpSession& gtp = start();
  gtp.send("lz-analyze 5\n");
  EXPECT_EQ(gtp.readLine(30), "= \n");
  EXPECT_EQ(gtp.closeAndWait(60), 0);
}

TEST_F(GtpEngineTest, PonderingStopsOnTheNextCommand) {
  GtpSession& gtp = start("ponderingEnabled = true\nmaxVisitsPondering = 100000000\nmaxTimePondering = 1000");
  EXPECT_EQ(gtp.command("boardsize 9"), "= \n\n");
  EXPECT_EQ(gtp.command("play b E5"), "= \n\n");
  // The engine now thinks without a limit that would end it soon; a command still gets its reply at once.
  for(int i = 0; i < 3; i++) {
    gtp.readFor(0.3);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(gtp.command("name", 20), "= Torvel\n\n");
    EXPECT_LT(secondsSince(t0), 10.0);
  }
  std::string move = gtp.command("genmove w", 60);
  EXPECT_EQ(move.substr(0, 2), "= ") << move;
  gtp.readFor(0.3);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(gtp.command("quit", 20), "= \n\n");
  EXPECT_EQ(gtp.closeAndWait(20), 0);
  EXPECT_LT(secondsSince(t0), 15.0);
}

// After both players passed, genmove still answers with a move, however many visits the analysis gave the
// finished game that the engine now stands on.
TEST_F(GtpEngineTest, GenmoveAfterBothPlayersPassed) {
  GtpSession& gtp = start("maxVisits = 30");
  EXPECT_EQ(gtp.command("boardsize 9"), "= \n\n");
  EXPECT_EQ(gtp.command("play b pass"), "= \n\n");
  gtp.send("lz-analyze w 10\n");
  EXPECT_EQ(gtp.readLine(30), "= \n");
  // White's pass, which ends the game, must have more visits than a genmove may search.
  double passVisits = 0;
  auto t0 = std::chrono::steady_clock::now();
  while(passVisits <= 30 && secondsSince(t0) < 60) {
    std::string line = gtp.readLine(30);
    ASSERT_FALSE(line.empty());
    for(const AnalysisRecord& r : parseAnalysisLine(line, {"move", "visits", "winrate", "prior", "order"})) {
      if(r.move != "pass") continue;
      ASSERT_TRUE(Global::tryStringToDouble(r.fields[1].second, passVisits));
    }
  }
  ASSERT_GT(passVisits, 30);
  std::string rest = gtp.command("play w pass");
  while(Global::isPrefix(rest, "info"))
    rest = rest.substr(rest.find('\n') + 1);
  EXPECT_EQ(rest, "\n= \n\n");
  for(const char* command : {"genmove b", "genmove b", "genmove w"}) {
    std::string reply = gtp.command(command);
    ASSERT_EQ(reply.substr(0, 2), "= ") << command << ": " << reply;
    EXPECT_TRUE(isVertex(reply.substr(2, reply.size() - 4))) << reply;
  }
  EXPECT_EQ(gtp.command("quit"), "= \n\n");
  EXPECT_EQ(gtp.closeAndWait(), 0);
}

TEST_F(GtpEngineTest, BoardSizesTheEvaluatorCannotTake) {
  GtpSession& gtp = start("maxBoardSizeForNNBuffer = 9");
  expectReplies(gtp, {
                         {"boardsize 13", "? unacceptable size\n\n"},
                         {"boardsize 19", "? unacceptable size\n\n"},
                         {"boardsize 7", "= \n\n"},
                         {"boardsize 9", "= \n\n"},
                     });
  EXPECT_EQ(gtp.command("genmove b").substr(0, 2), "= ");
  EXPECT_EQ(gtp.command("boardsize 7"), "= \n\n");
  EXPECT_EQ(gtp.command("genmove b").substr(0, 2), "= ");
}

// The first genmove of a session comes before any boardsize: the board the engine starts on must be one
// its evaluator holds.
TEST_F(GtpEngineTest, StartsOnABoardTheEvaluatorHolds) {
  struct Case {
    std::string overrides;
    int size;
  };
  const std::vector<Case> cases = {
      {"", 19},
      {"maxBoardSizeForNNBuffer = 25", 19},
      {"maxBoardSizeForNNBuffer = 9", 9},
      {"maxBoardSizeForNNBuffer = 9\nrequireMaxBoardSize = true", 9},
      {"maxBoardSizeForNNBuffer = 25\nrequireMaxBoardSize = true", 25},
  };
  for(const Case& c : cases) {
    SCOPED_TRACE(c.overrides);
    GtpSession& gtp = start(c.overrides + "\nmaxVisits = 5");
    std::string board = gtp.command("showboard");
    // The top row is labelled with the size, right-aligned in two columns.
    auto rowLabel = [](int y) { return std::string(y < 10 ? "\n " : "\n") + std::to_string(y) + " "; };
    EXPECT_NE(board.find(rowLabel(c.size)), std::string::npos) << board;
    EXPECT_EQ(board.find(rowLabel(c.size + 1)), std::string::npos) << board;
    EXPECT_EQ(gtp.command("genmove b").substr(0, 2), "= ");
    EXPECT_EQ(gtp.command("genmove w").substr(0, 2), "= ");
    EXPECT_EQ(gtp.closeAndWait(), 0);
  }
}

// A network whose outputs are not finite once the komi is not 0: its weights from the komi input are the
// largest float, so komi 30 overflows them and komi 0 leaves them out.
void writeKomiSensitiveModel(const std::string& path) {
  ModelDesc desc = ModelWriter::randomModelDesc(ModelWriter::quickShape());
  MatMulLayerDesc& m = desc.trunk.initialMatMul;
  const int komiInput = 5;
  for(int j = 0; j < m.outChannels; j++)
    m.weights[komiInput * m.outChannels + j] = j % 2 == 0 ? FLT_MAX : -FLT_MAX;
  ModelWriter::writeModelFile(path, desc, false);
}

// A search that fails kills the bot's thread: that command gets its error, and the next one that needs the
// bot gets a new bot on the same position.
TEST_F(GtpEngineTest, OneFailedSearchCostsOneReply) {
  const std::string model = testing::TempDir() + "torvel_gtp_komimodel_" + std::to_string(getpid()) + ".txt";
  files.push_back(model);
  writeKomiSensitiveModel(model);
  GtpSession& gtp =
      start("debugSkipNeuralNet = false\nmaxBoardSizeForNNBuffer = 9\nmaxVisits = 5\nnumSearchThreads = 1",
            {}, model);
  EXPECT_EQ(gtp.command("play b E5"), "= \n\n");
  for(int round = 0; round < 2; round++) {
    EXPECT_EQ(gtp.command("komi 30"), "= \n\n");
    const std::string failed = gtp.command("genmove w");
    EXPECT_EQ(failed.rfind("? AsyncBot: the bot thread failed", 0), 0u) << failed;
    EXPECT_EQ(gtp.command("komi 0"), "= \n\n");
    for(const char* pla : {"w", "b"}) {
      std::string reply = gtp.command(std::string("genmove ") + pla);
      EXPECT_EQ(reply.substr(0, 2), "= ") << reply;
    }
  }
  // The new bots kept the position: E5 and the four moves played.
  std::string board = gtp.command("showboard");
  EXPECT_NE(board.find("MoveNum: 5 "), std::string::npos) << board;
  EXPECT_EQ(gtp.closeAndWait(), 0);
}

// A network whose policy or value outputs overflow to infinity on every position: the weights of that head's
// last layer are near the largest float.
enum class OverflowingHead { POLICY, VALUE };
void writeOverflowingModel(const std::string& path, OverflowingHead head) {
  ModelDesc desc = ModelWriter::randomModelDesc(ModelWriter::quickShape(5));
  std::vector<float>& weights =
      head == OverflowingHead::POLICY ? desc.policyHead.p2Conv.weights : desc.valueHead.v3Mul.weights;
  for(size_t i = 0; i < weights.size(); i++)
    weights[i] = i % 3 == 0 ? 1e37f : 3e38f;
  ModelWriter::writeModelFile(path, desc, false);
}

// The evaluator's report of a not-finite output goes to the log: on standard output a controller would read
// it as replies, and every later reply would answer the command before.
TEST_F(GtpEngineTest, NotFiniteNetworkOutputsStayOffTheProtocolStream) {
  for(OverflowingHead head : {OverflowingHead::POLICY, OverflowingHead::VALUE}) {
    const bool policy = head == OverflowingHead::POLICY;
    SCOPED_TRACE(policy ? "policy" : "value");
    const std::string tag = std::to_string(getpid()) + (policy ? "_policy" : "_value");
    const std::string model = testing::TempDir() + "torvel_gtp_overflow_" + tag + ".txt";
    const std::string logPath = testing::TempDir() + "torvel_gtp_overflow_" + tag + ".log";
    files.push_back(model);
    files.push_back(logPath);
    std::remove(logPath.c_str());
    writeOverflowingModel(model, head);
    const std::string config =
        "debugSkipNeuralNet = false\nmaxBoardSizeForNNBuffer = 9\nmaxVisits = 5\nnumSearchThreads = 1\n";
    GtpSession& gtp = start(config + "logFile = " + logPath, {}, model);
    EXPECT_EQ(gtp.command("boardsize 9"), "= \n\n");
    const std::string failed = gtp.command("genmove b");
    EXPECT_EQ(failed.rfind("? ", 0), 0u) << failed;
    EXPECT_EQ(gtp.command("name"), "= Torvel\n\n");
    // An analysis on such a network opens its stream and finds nothing; the next command closes it.
    gtp.send("lz-analyze w 10\n\n");
    EXPECT_EQ(gtp.readLine(30), "= \n");
    EXPECT_EQ(gtp.command("protocol_version"), "\n= 2\n\n");
    gtp.send("torv-analyze b interval 10\n");
    EXPECT_EQ(gtp.readLine(30), "= \n");
    EXPECT_EQ(gtp.command("name"), "\n= Torvel\n\n");
    const std::string second = gtp.command("genmove w");
    EXPECT_EQ(second.rfind("? ", 0), 0u) << second;
    EXPECT_EQ(gtp.command("version"), "= 1.1\n\n");
    EXPECT_EQ(gtp.readFor(0.3), "");
    EXPECT_EQ(gtp.closeAndWait(), 0);
    const std::string log = TextFile::read(logPath);
    EXPECT_NE(log.find(policy ? "Got nan for policy sum\n" : "Got nan for nneval value\n"), std::string::npos)
        << log;
  }
}

// The evaluator is made for the board size; a new size rebuilds it with the bot, the same size keeps both.
TEST_F(GtpEngineTest, EngineReloadsOnBoardSizeChanges) {
  const std::string logPath = testing::TempDir() + "torvel_gtp_reload_" + std::to_string(getpid()) + ".log";
  files.push_back(logPath);
  std::remove(logPath.c_str());
  GtpSession& gtp = start("logFile = " + logPath);
  expectReplies(gtp, {
                         {"play b D4", "= \n\n"},
                         {"komi 6.5", "= \n\n"},
                         {"boardsize 9", "= \n\n"},
                         {"boardsize 9", "= \n\n"},
                         {"boardsize 13", "= \n\n"},
                     });
  // A new size starts an empty board and keeps the komi and rules in force.
  EXPECT_EQ(gtp.command("final_score"), "= W+6.5\n\n");
  EXPECT_EQ(gtp.command("genmove b").substr(0, 2), "= ");
  EXPECT_EQ(gtp.closeAndWait(), 0);
  std::string log = TextFile::read(logPath);
  auto count = [&log](const std::string& what) {
    int n = 0;
    for(size_t pos = log.find(what); pos != std::string::npos; pos = log.find(what, pos + 1))
      n++;
    return n;
  };
  EXPECT_EQ(count("Loaded neural net with posLen 19"), 1) << log;
  EXPECT_EQ(count("Loaded neural net with posLen 9"), 1) << log;
  EXPECT_EQ(count("Loaded neural net with posLen 13"), 1) << log;
  EXPECT_EQ(count("Cleaned up old neural net and bot"), 2) << log;
  EXPECT_EQ(count("GTP Engine starting..."), 1);
  EXPECT_EQ(count("Beginning main protocol loop"), 1);
  EXPECT_EQ(count("Controller: play b D4"), 1);
  EXPECT_EQ(count("All cleaned up, quitting"), 1);
}

// Garbage from a broken controller: every line gets a well-framed reply or none, and afterwards the engine
// answers correctly.
TEST_F(GtpEngineTest, MalformedStreamLeavesTheEngineAnswering) {
  GtpSession& gtp = start();
  const std::vector<std::string> junk = {
      std::string("\x00\x01\x02name", 7),
      "\xff\xfe\xfd",
      "=",
      "?",
      "99999999999999999999999",
      "-1 name",
      "1.5 name",
      "play b",
      "genmove b b",
      "boardsize -9",
      "boardsize 99999999999",
      "komi 1e400",
      "komi inf",
      "play b D4 # trailing comment",
      "time_left w 1e308 0",
      "lz-analyze 1e300",
      "final_status_list alive dead",
      std::string(20000, 'x'),
      "play w " + std::string(5000, 'A'),
      "\r\r\r",
      "#",
      "12345678 ",
      "set_free_handicap",
  };
  for(const std::string& line : junk) {
    if(GtpProtocol::cleanLine(line).empty()) {
      gtp.send(line + "\n");  // nothing left to answer
      continue;
    }
    std::string reply = gtp.command(line);
    ASSERT_FALSE(reply.empty()) << line;
    EXPECT_TRUE(reply[0] == '=' || reply[0] == '?') << reply;
    EXPECT_EQ(reply.find("\n\n"), reply.size() - 2) << reply;
  }
  // Replies stay in step only if the engine skipped exactly the lines that cleaned to nothing.
  EXPECT_EQ(gtp.command("1 name"), "=1 Torvel\n\n");
  EXPECT_EQ(gtp.command("2 protocol_version"), "=2 2\n\n");
  EXPECT_EQ(gtp.closeAndWait(), 0);
}

// A configuration or model that cannot be used ends the engine with a clear message on standard error and
// nothing on the GTP channel.
TEST_F(GtpEngineTest, StartUpFailuresAreReportedOnStandardError) {
  struct Case {
    std::string overrides;
    std::string model;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"debugSkipNeuralNet = false", "/nonexistent/model.txt.gz",
       "Error: Error parsing model file /nonexistent/model.txt.gz: File does not exist or could not be "
       "opened"},
      {"koRule = SUPERDUPER", "/dev/null", "Error: "},
      {"numSearchThreads = 0", "/dev/null", "numSearchThreads"},
      {"numBots = 2", "/dev/null", "Error: Can only specify examply one search bot in gtp mode"},
  };
  for(const Case& c : cases) {
    ChildProcess::Result r =
        ChildProcess::runTorvel({"gtp", "-config", writeConfig(c.overrides), "-model", c.model}, "name\n");
    EXPECT_EQ(r.exitCode, 1) << c.overrides;
    EXPECT_EQ(r.out, "") << c.overrides;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.overrides << ": " << r.err;
  }
  ChildProcess::Result missing =
      ChildProcess::runTorvel({"gtp", "-config", "/nonexistent.cfg", "-model", "x"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("Error: Could not open config file: /nonexistent.cfg"), std::string::npos);
  ChildProcess::Result twoDashes =
      ChildProcess::runTorvel({"gtp", "--config", writeConfig(""), "-model", "/dev/null"});
  EXPECT_EQ(twoDashes.exitCode, 1);
  EXPECT_NE(twoDashes.err.find("PARSE ERROR"), std::string::npos);
}

TEST_F(GtpEngineTest, EndOfInputShutsDownWithoutAReply) {
  GtpSession& gtp = start();
  EXPECT_EQ(gtp.command("name"), "= Torvel\n\n");
  EXPECT_EQ(gtp.closeAndWait(), 0);
}
