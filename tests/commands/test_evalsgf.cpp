// evalsgf on records of our own, with every option.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/global.h"
#include "tests/support/childprocess.h"
#include "tests/support/textfile.h"

namespace {

// A 9x9 game of six moves:
//    A B C D E F G H J
//  7 . . O . O . X . .      C7 (move 4), E7 (move 6), G7 (move 3)
//  5 . . . . X . . . .      E5 (move 1)
//  3 . . O . . . X . .      C3 (move 2), G3 (move 5)
const char* GAME = "(;FF[4]GM[1]SZ[9]KM[6.5]RU[Chinese];B[ee];W[cg];B[gc];W[cc];B[gg];W[ec])";

// Runs evalsgf as a child process for each check, so the tests see just what a user sees: exit
// code, standard output and standard error. Every test gets its own configuration and the six-move
// GAME record, and TearDown deletes whatever was written. The process id in the file names keeps
// test processes running at the same time from overwriting each other's files.
class EvalSgfTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string base = testing::TempDir() + "torvel_evalsgf_" + std::to_string(getpid());
    configPath = base + ".cfg";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a child process can read it. The single search thread keeps thread timing out of the
    // search, which the comparison of two runs in SeedFromTheConfigurationOrFresh depends on.
    std::ofstream(configPath) << TextFile::read(std::string(TORVEL_SOURCE_DIR) + "/configs/gtp_test.cfg")
                              << "\nnumSearchThreads = 1\n";
    sgfPath = writeFile("game.sgf", GAME);
  }
  void TearDown() override {
    std::remove(configPath.c_str());
    for(const std::string& f : files)
      std::remove(f.c_str());
  }
  // Returns the full path to hand to run() and remembers it in files for TearDown. Writing the
  // same name twice in one test replaces the earlier text, since the path depends only on the
  // process id and the name.
  std::string writeFile(const std::string& name, const std::string& text) {
    std::string path = testing::TempDir() + "torvel_evalsgf_" + std::to_string(getpid()) + "_" + name;
    std::ofstream(path, std::ios::binary) << text;
    files.push_back(path);
    return path;
  }
  // An empty sgf selects the GAME record from SetUp. The extra options go last, after the
  // arguments common to every run.
  ChildProcess::Result run(const std::vector<std::string>& extra, const std::string& sgf = "") {
    std::vector<std::string> args = {"evalsgf", "-config",   configPath,
                                     "-model",  "/dev/null", sgf.empty() ? sgfPath : sgf};
    args.insert(args.end(), extra.begin(), extra.end());
    return ChildProcess::runTorvel(args);
  }

  std::string configPath;
  std::string sgfPath;
  std::vector<std::string> files;
};

// The board diagram rows of the position report, "MoveNum:" line first.
std::string firstDiagram(const std::string& out) {
  size_t start = out.find("MoveNum: ");
  if(start == std::string::npos) return "";
  // The diagram ends at the first blank line. Without one, end is npos and the huge length makes
  // substr take the rest of the output.
  size_t end = out.find("\n\n", start);
  return out.substr(start, end - start);
}

// The rest of the line after the first occurrence of prefix, or "?" when there is none.
std::string valueAfter(const std::string& out, const std::string& prefix) {
  size_t pos = out.find(prefix);
  if(pos == std::string::npos) return "?";
  pos += prefix.size();
  // On a last line without a newline the length again becomes huge, and substr stops at the end of
  // the text.
  return out.substr(pos, out.find('\n', pos) - pos);
}

// The "?" that valueAfter returns for a missing line is not a number, so this check also catches
// an absent value.
bool isNumber(const std::string& s) {
  double x;
  return Global::tryStringToDouble(s, x);
}

int count(const std::string& s, const std::string& what) {
  int n = 0;
  // Advancing by one character counts overlapping matches too. Counting stones by letter works on
  // a 9x9 diagram because its column letters, A to J, include neither X nor O.
  for(size_t pos = s.find(what); pos != std::string::npos; pos = s.find(what, pos + 1))
    n++;
  return n;
}

}  // namespace

TEST_F(EvalSgfTest, SearchesTheRequestedPositionAndReports) {
  ChildProcess::Result r = run({"-m", "2", "-v", "40"});
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("Engine starting..."), std::string::npos);
  EXPECT_NE(r.out.find("No num threads specified on cmdline, using defaults in " + configPath),
            std::string::npos);
  // The notice about a missing visit limit must stay away because -v was given, whereas the thread
  // notice above appears because -t was not.
  EXPECT_EQ(r.out.find("No max visits specified"), std::string::npos);
  EXPECT_NE(r.out.find("Loaded neural net"), std::string::npos);
  // The rules come from the record: RU[Chinese] gives simple ko, area scoring and no suicide, and
  // KM[6.5] gives the komi.
  EXPECT_NE(r.out.find("Rules: koSIMPLEscoreAREAsui0komi6.5\nEncore phase 0\n"), std::string::npos) << r.out;
  std::string diagram = firstDiagram(r.out);
  EXPECT_NE(diagram.find("MoveNum: 2 "), std::string::npos) << diagram;
  // After two moves the board holds Black's E5 and White's C3, one stone each.
  EXPECT_EQ(count(diagram, "X"), 1) << diagram;
  EXPECT_EQ(count(diagram, "O"), 1) << diagram;
  // -visits sets both limits: the search stops at 40 root visits.
  EXPECT_EQ(valueAfter(r.out, "Root visits: "), "40") << r.out;
  for(const char* line :
      {"Time taken: ", "NN rows: ", "NN batches: ", "NN avg batch size: ", "PV: ", "Tree:\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
  // No closing message, and no optional sections.
  EXPECT_EQ(r.out.find("All cleaned up"), std::string::npos);
  // These two headings belong to -print-ownership and -print-root-nn-values, which PrintOptions
  // turns on.
  EXPECT_EQ(r.out.find("Ownership map"), std::string::npos);
  EXPECT_EQ(r.out.find("White win: "), std::string::npos);
}

// -m counts the moves already played, so a six-move record accepts 0 (the empty board) to 6 (the
// final position), and the values just outside, 7 and -1, are refused with status 1.
TEST_F(EvalSgfTest, MoveNumbersAtBothEnds) {
  ChildProcess::Result start = run({"-m", "0", "-v", "5"});
  ASSERT_EQ(start.exitCode, 0) << start.err;
  EXPECT_EQ(count(firstDiagram(start.out), "X") + count(firstDiagram(start.out), "O"), 0);

  ChildProcess::Result end = run({"-m", "6", "-v", "5"});
  ASSERT_EQ(end.exitCode, 0) << end.err;
  EXPECT_NE(firstDiagram(end.out).find("MoveNum: 6 "), std::string::npos);

  ChildProcess::Result past = run({"-m", "7", "-v", "5"});
  EXPECT_EQ(past.exitCode, 1);
  EXPECT_NE(past.err.find("Error: Move num 7 requested but sgf has only 6"), std::string::npos) << past.err;

  // The leading dash of -1 does not turn it into an option: it arrives as the value of -m and is
  // refused by the range check.
  ChildProcess::Result negative = run({"-m", "-1", "-v", "5"});
  EXPECT_EQ(negative.exitCode, 1);
  EXPECT_NE(negative.err.find("Move num -1 requested but must be non-negative"), std::string::npos);
}

TEST_F(EvalSgfTest, ExtraMovesAlternateFromThePlayerToMove) {
  // After two moves Black is to move: D4 is Black's, F6 White's.
  ChildProcess::Result r = run({"-m", "2", "-e", "D4 F6", "-v", "5"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string diagram = firstDiagram(r.out);
  // Two moves from the record plus two extra ones make move number 4.
  EXPECT_NE(diagram.find("MoveNum: 4 "), std::string::npos) << diagram;
  // D is the fourth column, so the X follows three empty points; on row 6, F is the sixth, so the
  // O follows five.
  EXPECT_NE(diagram.find(" 4 . . . X"), std::string::npos) << diagram;
  EXPECT_NE(diagram.find(" 6 . . . . . O"), std::string::npos) << diagram;

  ChildProcess::Result same = run({"-m", "2", "-extra-moves", "D4 F6", "-v", "5"});
  ASSERT_EQ(same.exitCode, 0);
  EXPECT_EQ(firstDiagram(same.out), diagram);

  // E5 is occupied by Black's first move, so Black cannot play there.
  ChildProcess::Result illegal = run({"-m", "2", "-e", "E5", "-v", "5"});
  EXPECT_EQ(illegal.exitCode, 1);
  EXPECT_NE(illegal.err.find("Extra illegal move for X: E5"), std::string::npos) << illegal.err;
}

TEST_F(EvalSgfTest, PrintBranch) {
  ChildProcess::Result r = run({"-m", "2", "-p", "D4", "-v", "5"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The report shows the searched position and then the position after the branch.
  EXPECT_EQ(count(r.out, "MoveNum: "), 2) << r.out;
  EXPECT_NE(r.out.find("MoveNum: 3 "), std::string::npos);

  // Q16 does not exist on a 9x9 board, yet the error is about the two options, so the conflict is
  // reported before the moves are looked at. Comparing the whole of standard error also shows that
  // nothing else is printed there.
  ChildProcess::Result both = run({"-m", "2", "-p", "Q16", "-print-branch", "D4"});
  EXPECT_EQ(both.exitCode, 1);
  EXPECT_EQ(both.err, "Error: -print-branch and -print both specified\n");
  ChildProcess::Result bothExtra = run({"-m", "2", "-e", "D4", "-extra-moves", "D5"});
  EXPECT_EQ(bothExtra.exitCode, 1);
  EXPECT_EQ(bothExtra.err, "Error: -extra-moves and -extra both specified\n");

  ChildProcess::Result illegal = run({"-m", "2", "-print-branch", "E5", "-v", "5"});
  EXPECT_EQ(illegal.exitCode, 1);
  EXPECT_NE(illegal.err.find("Branch Illegal move for X: E5"), std::string::npos) << illegal.err;
}

TEST_F(EvalSgfTest, PrintOptions) {
  ChildProcess::Result r = run({"-m", "4", "-v", "20", "-print-ownership", "-print-root-nn-values",
                                "-print-score-now", "-print-root-ending-bonus"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The root values go straight to standard output, before the result report.
  size_t valuesPos = r.out.find("White win: ");
  size_t report = r.out.find("Ownership map (ROOT position):\n");
  ASSERT_NE(valuesPos, std::string::npos) << r.out;
  ASSERT_NE(report, std::string::npos) << r.out;
  EXPECT_LT(valuesPos, report);
  // Cutting at the first value keeps the lookups below from matching anything printed earlier.
  std::string values = r.out.substr(valuesPos);
  for(const char* key :
      {"White win: ", "White loss: ", "White noresult: ", "White score mean ", "White score stdev "})
    EXPECT_TRUE(isNumber(valueAfter(values, key))) << key << values;
  EXPECT_GE(Global::stringToDouble(valueAfter(values, "White score stdev ")), 0.0);
  // Ownership: nine rows of nine percentages.
  std::vector<std::string> rows = Global::split(r.out.substr(report), '\n');
  // The heading is row 0, the board rows are 1 to 9 and the closing blank line is row 10, so at
  // least 11 rows must exist before they are indexed.
  ASSERT_GE(rows.size(), 11u);
  for(int y = 1; y <= 9; y++) {
    std::vector<std::string> cells = Global::splitWhitespace(rows[y]);
    EXPECT_EQ(cells.size(), 9u) << rows[y];
    for(const std::string& c : cells) {
      ASSERT_TRUE(isNumber(c)) << rows[y];
      EXPECT_LE(std::abs(Global::stringToDouble(c)), 100.0);
    }
  }
  EXPECT_EQ(rows[10], "");
  // After four moves each side has two stones and the empty points touch both colours, so neither
  // owns territory. The area difference is 0 and White's final score is just the komi, 0 + 6.5.
  EXPECT_NE(r.out.find("Score now (ROOT position):\n.........\n.........\n..O...X..\n.........\n....X....\n"
                       ".........\n..O......\n.........\n.........\n\nKomi: 6.5\nWBonus: 0\nFinal: 6.5\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Ending bonus (ROOT position)\n"), std::string::npos);
  std::string bonus = r.out.substr(r.out.find("Ending bonus (ROOT position)\n"));
  std::vector<std::string> bonusLines = Global::split(bonus, '\n');
  ASSERT_GE(bonusLines.size(), 2u);
  // The first line under the heading alternates values and labels, so "visits" is word 1 and
  // "utilityNoBonus" word 3.
  std::vector<std::string> words = Global::splitWhitespace(bonusLines[1]);
  ASSERT_GE(words.size(), 8u) << bonusLines[1];
  EXPECT_EQ(words[1], "visits");
  EXPECT_EQ(words[3], "utilityNoBonus");
}

TEST_F(EvalSgfTest, KomiOverrideWithinTheBoardArea) {
  std::string big = writeFile("big.sgf", "(;FF[4]SZ[19]KM[7.5];B[pd];W[dp])");
  // A 19x19 board has 361 points: 400 exceeds that and is refused, while 361 itself is still
  // allowed, so the limit is inclusive.
  ChildProcess::Result over = run({"-m", "1", "-v", "5", "-override-komi", "400"}, big);
  EXPECT_EQ(over.exitCode, 1);
  EXPECT_NE(over.err.find("Invalid komi, greater than the area of the board"), std::string::npos) << over.err;
  ChildProcess::Result at = run({"-m", "1", "-v", "5", "-override-komi", "361"}, big);
  ASSERT_EQ(at.exitCode, 0) << at.err;
  EXPECT_NE(at.out.find("komi361"), std::string::npos) << at.out;
}

TEST_F(EvalSgfTest, BadValuesAndRecords) {
  ChildProcess::Result visits = run({"-m", "1", "-v", "0"});
  EXPECT_EQ(visits.exitCode, 1);
  EXPECT_NE(visits.err.find("maxVisits: invalid value"), std::string::npos);
  ChildProcess::Result threads = run({"-m", "1", "-t", "-2"});
  EXPECT_EQ(threads.exitCode, 1);
  EXPECT_NE(threads.err.find("numThreads: invalid value"), std::string::npos);
  ChildProcess::Result twoThreads = run({"-m", "1", "-t", "2", "-v", "10"});
  EXPECT_EQ(twoThreads.exitCode, 0) << twoThreads.err;
  EXPECT_EQ(twoThreads.out.find("No num threads specified"), std::string::npos);

  // A record whose fourth move lands on a stone.
  std::string bad = writeFile("illegal.sgf", "(;FF[4]SZ[9]KM[7.5];B[ee];W[cc];B[gg];W[ee])");
  ChildProcess::Result illegal = run({"-m", "4", "-v", "5"}, bad);
  EXPECT_EQ(illegal.exitCode, 1);
  EXPECT_NE(illegal.err.find("SGF Illegal move 4 for O: E5"), std::string::npos) << illegal.err;
  // Stopping at move 3 succeeds with the same record, so an illegal move matters only when the
  // requested position lies at or beyond it.
  ChildProcess::Result before = run({"-m", "3", "-v", "5"}, bad);
  EXPECT_EQ(before.exitCode, 0) << before.err;

  std::string garbage = writeFile("garbage.sgf", "this is not an sgf");
  ChildProcess::Result unreadable = run({"-m", "0"}, garbage);
  EXPECT_EQ(unreadable.exitCode, 1);
  EXPECT_NE(unreadable.err.find("Error: "), std::string::npos);
  // This path was never written, so the run covers a file that cannot be opened, as opposed to one
  // that opens but does not parse.
  ChildProcess::Result missing = run({"-m", "0"}, garbage + ".missing");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("Error: "), std::string::npos);
}

TEST_F(EvalSgfTest, SeedFromTheConfigurationOrFresh) {
  // With searchRandSeed (the test configuration has one) two runs search alike; the seed of the evaluator
  // is logged either way.
  ChildProcess::Result a = run({"-m", "3", "-v", "30"});
  ChildProcess::Result b = run({"-m", "3", "-v", "30"});
  ASSERT_EQ(a.exitCode, 0);
  ASSERT_EQ(b.exitCode, 0);
  EXPECT_NE(a.out.find("nnRandSeed0 = tests"), std::string::npos);
  // The principal variation stands for the whole search here; timing lines differ between runs and
  // could not be compared.
  EXPECT_EQ(valueAfter(a.out, "PV: "), valueAfter(b.out, "PV: "));
}
