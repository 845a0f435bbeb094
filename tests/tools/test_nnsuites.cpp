/*
 * Runs the built-in score and network input suites in child processes and checks the text they
 * print. The score transcript is compared line by line with a small tolerance for numbers, against
 * a text put together here from four blocks. The network input transcripts must equal stored files
 * character for character; the longer one is first checked for its titles and line counts. The
 * exit code is asserted before the text is looked at, so a crashed suite shows its own output.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/global.h"
#include "game/board.h"
#include "neuralnet/scorevalue.h"
#include "tests/support/childprocess.h"
#include "tools/tests.h"

namespace {

// The suite runs in a child process, since a failing suite ends its process.
ChildProcess::Result runSuite(void (*suite)()) {
  // The hash and score tables are built inside the child, before the suite, because the suite
  // relies on them and this process does not prepare them.
  return ChildProcess::run([suite]() {
    Board::initHash();
    ScoreValueMath::buildExpectedValueTable();
    suite();
  });
}

// A final line end adds no extra entry, but empty lines in between are kept, so they count when
// two texts are compared.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while(std::getline(in, line))
    lines.push_back(line);
  return lines;
}

// Equal text before the last ": ", and numbers after it equal up to the last printed digit; a value that is
// floating-point noise around 0 may differ in its noise.
void expectLinesMatch(const std::string& actual, const std::string& expected) {
  std::vector<std::string> a = linesOf(actual), e = linesOf(expected);
  // A fatal failure here leaves only this helper, not the calling test. It also keeps the loop
  // from indexing past the shorter text.
  ASSERT_EQ(a.size(), e.size());
  for(size_t i = 0; i < a.size(); i++) {
    size_t ca = a[i].rfind(": "), ce = e[i].rfind(": ");
    // Lines without a separator, such as titles and empty lines, and lines whose labels differ are
    // compared as plain text.
    if(ca == std::string::npos || ce == std::string::npos || a[i].substr(0, ca) != e[i].substr(0, ce)) {
      EXPECT_EQ(a[i], e[i]) << "line " << i;
      continue;
    }
    std::string va = a[i].substr(ca + 2), ve = e[i].substr(ce + 2);
    char* endA;
    char* endE;
    double x = std::strtod(va.c_str(), &endA), y = std::strtod(ve.c_str(), &endE);
    // Both values must be numbers down to their last character. For "Winner: O" the conversion
    // stops at the O, so the line is compared as text.
    if(*endA != '\0' || *endE != '\0') {
      EXPECT_EQ(a[i], e[i]) << "line " << i;
      continue;
    }
    // The relative part scales with the value: for 7.49965 the tolerance is about 1.5e-5, enough
    // for one step in the last digit. The fixed 1e-9 matters near 0, where -1.73472e-18 would
    // otherwise allow almost no difference.
    EXPECT_NEAR(x, y, 1e-9 + 2e-6 * std::abs(y)) << "line " << i << ": " << a[i] << " vs " << e[i];
  }
}

std::string readExpected(const std::string& name) {
  // The file is read from the source tree, whose path is built into the test program. If it cannot
  // be opened, the check fails here and the later comparison has no text to match.
  std::ifstream in(std::string(TORVEL_SOURCE_DIR) + "/tests/tools/expected/" + name);
  EXPECT_TRUE(in.good()) << name;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The lines each case adds, from tests/reference/scorevalue/score_utility.py.
const char* const SCORE_CASE_LINES = R"(Black self komi wins/draw=0.5: -7.5
White self komi wins/draw=0.5: 7.5
Black self komi wins/draw=0.25: -7.5
White self komi wins/draw=0.25: 7.5
Black self komi wins/draw=0.75: -7.5
White self komi wins/draw=0.75: 7.5
Winner: O
Final score: 7.5
WL Wins wins/draw=0.5: 1
Score wins/draw=0.5: 7.5
Score Stdev wins/draw=0.5: 0
Score Util Smooth  wins/draw=0.5: 0.251332
Score Util SmootND wins/draw=0.5: 0.251332
Score Util Gridded wins/draw=0.5: 0.251321
Score Util GridInv wins/draw=0.5: 7.49965
WL Wins wins/draw=0.3: 1
Score wins/draw=0.3: 7.5
Score Stdev wins/draw=0.3: 0
Score Util Smooth  wins/draw=0.3: 0.251332
Score Util SmootND wins/draw=0.3: 0.251332
Score Util Gridded wins/draw=0.3: 0.251321
Score Util GridInv wins/draw=0.3: 7.49965
WL Wins wins/draw=0.7: 1
Score wins/draw=0.7: 7.5
Score Stdev wins/draw=0.7: 0
Score Util Smooth  wins/draw=0.7: 0.251332
Score Util SmootND wins/draw=0.7: 0.251332
Score Util Gridded wins/draw=0.7: 0.251321
Score Util GridInv wins/draw=0.7: 7.49965
WL Wins wins/draw=1.0: 1
Score wins/draw=1.0: 7.5
Score Stdev wins/draw=1.0: 0
Score Util Smooth  wins/draw=1.0: 0.251332
Score Util SmootND wins/draw=1.0: 0.251332
Score Util Gridded wins/draw=1.0: 0.251321
Score Util GridInv wins/draw=1.0: 7.49965

Black self komi wins/draw=0.5: -7
White self komi wins/draw=0.5: 7
Black self komi wins/draw=0.25: -6.75
White self komi wins/draw=0.25: 6.75
Black self komi wins/draw=0.75: -7.25
White self komi wins/draw=0.75: 7.25
Winner: O
Final score: 7
WL Wins wins/draw=0.5: 1
Score wins/draw=0.5: 7
Score Stdev wins/draw=0.5: 0.5
Score Util Smooth  wins/draw=0.5: 0.236117
Score Util SmootND wins/draw=0.5: 0.236117
Score Util Gridded wins/draw=0.5: 0.235956
Score Util GridInv wins/draw=0.5: 6.99476
WL Wins wins/draw=0.3: 1
Score wins/draw=0.3: 6.8
Score Stdev wins/draw=0.3: 0.458258
Score Util Smooth  wins/draw=0.3: 0.229949
Score Util SmootND wins/draw=0.3: 0.236117
Score Util Gridded wins/draw=0.3: 0.229789
Score Util GridInv wins/draw=0.3: 6.79483
WL Wins wins/draw=0.7: 1
Score wins/draw=0.7: 7.2
Score Stdev wins/draw=0.7: 0.458258
Score Util Smooth  wins/draw=0.7: 0.242238
Score Util SmootND wins/draw=0.7: 0.236117
Score Util Gridded wins/draw=0.7: 0.242079
Score Util GridInv wins/draw=0.7: 7.19478
WL Wins wins/draw=1.0: 1
Score wins/draw=1.0: 7.5
Score Stdev wins/draw=1.0: 0
Score Util Smooth  wins/draw=1.0: 0.251332
Score Util SmootND wins/draw=1.0: 0.236117
Score Util Gridded wins/draw=1.0: 0.251321
Score Util GridInv wins/draw=1.0: 7.49965

Black self komi wins/draw=0.5: -7
White self komi wins/draw=0.5: 7
Black self komi wins/draw=0.25: -6.75
White self komi wins/draw=0.25: 6.75
Black self komi wins/draw=0.75: -7.25
White self komi wins/draw=0.75: 7.25
Winner: .
Final score: 0
WL Wins wins/draw=0.5: 0.5
Score wins/draw=0.5: 0
Score Stdev wins/draw=0.5: 0.5
Score Util Smooth  wins/draw=0.5: 0
Score Util SmootND wins/draw=0.5: 0
Score Util Gridded wins/draw=0.5: -1.73472e-18
Score Util GridInv wins/draw=0.5: -4.90482e-17
WL Wins wins/draw=0.3: 0.3
Score wins/draw=0.3: -0.2
Score Stdev wins/draw=0.3: 0.458258
Score Util Smooth  wins/draw=0.3: -0.00707326
Score Util SmootND wins/draw=0.3: 0
Score Util Gridded wins/draw=0.3: -0.00706827
Score Util GridInv wins/draw=0.3: -0.199859
WL Wins wins/draw=0.7: 0.7
Score wins/draw=0.7: 0.2
Score Stdev wins/draw=0.7: 0.458258
Score Util Smooth  wins/draw=0.7: 0.00707326
Score Util SmootND wins/draw=0.7: 0
Score Util Gridded wins/draw=0.7: 0.00706827
Score Util GridInv wins/draw=0.7: 0.199859
WL Wins wins/draw=1.0: 1
Score wins/draw=1.0: 0.5
Score Stdev wins/draw=1.0: 0
Score Util Smooth  wins/draw=1.0: 0.0176793
Score Util SmootND wins/draw=1.0: 0
Score Util Gridded wins/draw=1.0: 0.0176762
Score Util GridInv wins/draw=1.0: 0.499911

Black self komi wins/draw=0.5: -7
White self komi wins/draw=0.5: 7
Black self komi wins/draw=0.25: -6.75
White self komi wins/draw=0.25: 6.75
Black self komi wins/draw=0.75: -7.25
White self komi wins/draw=0.75: 7.25
Winner: O
Final score: 7
WL Wins wins/draw=0.5: 1
Score wins/draw=0.5: 7
Score Stdev wins/draw=0.5: 0.5
Score Util Smooth  wins/draw=0.5: 0.3888
Score Util SmootND wins/draw=0.5: 0.3888
Score Util Gridded wins/draw=0.5: 0.388246
Score Util GridInv wins/draw=0.5: 6.98703
WL Wins wins/draw=0.3: 1
Score wins/draw=0.3: 6.8
Score Stdev wins/draw=0.3: 0.458258
Score Util Smooth  wins/draw=0.3: 0.380174
Score Util SmootND wins/draw=0.3: 0.3888
Score Util Gridded wins/draw=0.3: 0.379686
Score Util GridInv wins/draw=0.3: 6.78878
WL Wins wins/draw=0.7: 1
Score wins/draw=0.7: 7.2
Score Stdev wins/draw=0.7: 0.458258
Score Util Smooth  wins/draw=0.7: 0.397265
Score Util SmootND wins/draw=0.7: 0.3888
Score Util Gridded wins/draw=0.7: 0.396801
Score Util GridInv wins/draw=0.7: 7.18892
WL Wins wins/draw=1.0: 1
Score wins/draw=1.0: 7.5
Score Stdev wins/draw=1.0: 0
Score Util Smooth  wins/draw=1.0: 0.409666
Score Util SmootND wins/draw=1.0: 0.3888
Score Util Gridded wins/draw=1.0: 0.409639
Score Util GridInv wins/draw=1.0: 7.49934)";

}  // namespace

// The expected numbers show how a draw counts. With komi 7.5 no draw is possible, so the score
// stays 7.5 and its deviation 0 for each draw value. With komi 7 the score moves by the draw value
// minus a half: at 0.3 it is 7 - 0.2 = 6.8, and the deviation is the root of 0.3 * 0.7, or
// 0.458258. At 1.0 it is 7.5 with deviation 0.
TEST(NNSuitesTest, ScoreAndUtilityTranscript) {
  ChildProcess::Result result = runSuite(Tests::runScoreAndUtilityTests);
  ASSERT_EQ(result.exitCode, 0) << result.out;
  std::vector<std::string> blocks;
  std::string all = SCORE_CASE_LINES;
  size_t start = 0;
  // An empty line separates the blocks. The cut removes the line end of a block's last line, so
  // one is added back. The last block has no separator after it: end becomes the text's size, and
  // start then lies beyond it, which ends the loop.
  while(start < all.size()) {
    size_t end = all.find("\n\n", start);
    if(end == std::string::npos) end = all.size();
    blocks.push_back(all.substr(start, end - start) + "\n");
    start = end + 2;
  }
  // Fatal, because the loop below reads blocks 0 to 3.
  ASSERT_EQ(blocks.size(), 4u);
  const char* const titles[] = {"On-board even 9x9, komi 7.5", "On-board even 9x9, komi 7",
                                "On-board black ahead 7 9x9, komi 7", "On-board even 5x5, komi 7"};
  // One stream for all cases: each title is followed by every case so far.
  std::string expected = "Running score and utility tests\n";
  std::string soFar;
  for(int k = 0; k < 4; k++) {
    // Six komi lines, the winner and the final score make 8; four draw values with seven lines
    // each add 28.
    EXPECT_EQ(linesOf(blocks[k]).size(), 36u);
    // The blocks follow one another without an empty line, and two empty lines close each case.
    // The third title is thus followed by blocks 1, 2 and 3, or 108 lines. The whole text has 1 +
    // 4 + 360 + 8 = 373 lines.
    soFar += blocks[k];
    expected += std::string(titles[k]) + "\n" + soFar + "\n\n";
  }
  expectLinesMatch(result.out, expected);
}

// The suites compare the NHWC and NCHW texts of each case themselves; here their whole transcript is checked
// for shape.
TEST(NNSuitesTest, InputsV2Transcript) {
  ChildProcess::Result v2 = runSuite(Tests::runNNInputsV2Tests);
  ASSERT_EQ(v2.exitCode, 0) << v2.out;
  // Searching backwards from position 0 can match only at the very start, so this tests for a
  // prefix.
  EXPECT_EQ(v2.out.rfind("Running NN inputs V2 tests\n", 0), 0u);
  // The whole transcript against the independent model (tests/reference/nninputs/suite.py).
  EXPECT_EQ(v2.out, readExpected("nninputs_v2.txt"));
}

// The structural checks come before the full comparison, so a missing section or a wrong number of
// lines is named on its own instead of showing up only as two long unequal texts.
TEST(NNSuitesTest, InputsV3V4V5Transcript) {
  ChildProcess::Result v3 = runSuite(Tests::runNNInputsV3V4V5Tests);
  ASSERT_EQ(v3.exitCode, 0) << v3.out;
  const std::string ruler = "-----------------------------------------------------------------";
  const char* const titles[] = {"NN Inputs V3V4V5 Basic",
                                "NN Inputs V3V4V5 Ko",
                                "NN Inputs V3 7x7",
                                "NN Inputs V3 7x7 embedded in 9x9",
                                "NN Inputs V3 Area Komi",
                                "NN Inputs V3 Rules",
                                "NN Inputs V3 Ko Prohib and pass hist and whitebonus and encorestart",
                                "NN Inputs V3 some other test positions"};
  std::vector<std::string> lines = linesOf(v3.out);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Running NN inputs V3V4V5 tests");
  EXPECT_EQ(lines[1], ruler);
  // Starting at 1 skips the opening line and ensures that a found title has a line before it. As
  // the start moves past each title found, the titles must also appear in the listed order.
  size_t at = 1;
  for(const char* title : titles) {
    // Whole lines are compared, so "NN Inputs V3 7x7" does not stop at the longer title "NN Inputs
    // V3 7x7 embedded in 9x9".
    auto found = std::find(lines.begin() + at, lines.end(), std::string(title));
    ASSERT_NE(found, lines.end()) << title;
    size_t idx = found - lines.begin();
    EXPECT_EQ(lines[idx - 1], ruler) << title;
    EXPECT_EQ(lines[idx + 1], ruler) << title;
    at = idx + 1;
  }
  // The rules section: one line per global input over the 24 rule sets, for sizes 7 and 6.
  std::string rulesPart = v3.out.substr(v3.out.find("NN Inputs V3 Rules"));
  // The section ends where the next title begins, which keeps later lines with the same number of
  // blanks out of the count.
  rulesPart = rulesPart.substr(0, rulesPart.find("NN Inputs V3 Ko Prohib"));
  int ruleLines = 0;
  for(const std::string& line : linesOf(rulesPart)) {
    // A line with exactly 24 blanks, one for each rule set, is taken as a line of global inputs.
    if(std::count(line.begin(), line.end(), ' ') == 24) ruleLines++;
  }
  // Each of the two sizes gives 14 + 14 + 12 = 40 lines, so 80 in all.
  EXPECT_EQ(ruleLines, 2 * (14 + 14 + 12));
  // The encore game: the legality map of every reported move is 36 digits in six groups.
  size_t moveLines = 0;
  for(size_t i = 0; i + 1 < lines.size(); i++) {
    // The line "Move 163" is left out by its exact text, so neither the length check nor the count
    // applies to it. The loop stops one line early because the line after a match is read.
    if(lines[i].rfind("Move ", 0) == 0 && lines[i] != "Move 163") {
      moveLines++;
      // The 36 digits leave 6 of the 42 characters, one blank for each group.
      EXPECT_EQ(lines[i + 1].size(), 42u) << lines[i + 1];
    }
  }
  EXPECT_EQ(moveLines, 2u * 7u);

  // The whole transcript against the independent model (tests/reference/nninputs/suite.py).
  EXPECT_EQ(v3.out, readExpected("nninputs_v3v4v5.txt"));
}
