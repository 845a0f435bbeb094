/*
 * Checks how much thinking time TimeControls::getTime allots, by printing its minimum, recommended
 * and maximum time for four fixed boards and comparing the text with a stored transcript.
 * Unlimited time comes first, then 18 clock settings, each a row of numbers copied into a fresh
 * TimeControls. The boards are built once and shared by all settings. The comparison covers the
 * whole output at once, so adding, dropping or reordering a board, a setting or a label means
 * changing the stored transcript too.
 */
#include <iostream>
#include <sstream>

#include "core/test.h"
#include "game/boardhistory.h"
#include "search/timecontrols.h"
#include "tools/tests.h"

namespace {

// Goes into the compared transcript, so its length cannot change without changing the expected
// text.
const char* RULER = "===================================================================";

// label is a borrowed pointer and must point to text that lives as long as the program, such as a
// string literal. board and hist are held by value.
struct LabeledBoard {
  const char* label;
  Board board;
  BoardHistory hist;
};

// Pairs an empty board with a well-filled one at sizes 9 and 19. Each history starts at the given
// board with Black to move and no moves made, so only the stones tell a late game from an early
// one. The order of the list below is the order of the lines in each block of the transcript.
std::vector<LabeledBoard> makeBoards() {
  Board board9Early(9, 9);
  Board board9Late = Board::parseBoard(9, 9, R"%%(
..xoo..x.
.x.x.ox.x
..xoxo.x.
xx.oooo..
oxx..oxo.
oox.ox...
..o.ooxx.
.o..ox.x.
...oxxx..
)%%");
  Board board19Early(19, 19);
  // Rows run from 19 down to 1, and the column letters skip I. A digit, as in X1. on row 12, takes
  // the place of the space after its stone, which keeps the columns lined up.
  Board board19Late = Board::parseBoard(19, 19, R"%%(
   A B C D E F G H J K L M N O P Q R S T
19 X . X . X X X . . . . . . O O . O . .
18 X . X X X . . . . X . O . O . O O O O
17 . X X . X . X X X O . . . . O O O O .
16 . . X . X . . X X . O . . O . . O O O
15 X . . . X . X . X O . O . O O . O . O
14 X X . . . X . . . X O X . . . . . . .
13 . . X X X X X X . . . . X O O . . O O
12 X1. X X . . X . O . X O O . . O O . .
11 X . . . X X X . O . . O . O . . . . O
10 . . . . X . X X X X O . O O O . . O O
 9 . . . X X X X X . X O . O . . . . O .
 8 . . X X X . . . X . . O O . . O O . O
 7 . . X . . . . . . O . . . O O . O O .
 6 . . X . X X X . X . O . X . . . . O O
 5 . . . X X X . . O X . . O O . O O O O
 4 X . X . . X X . X . O2. O O O O . O O
 3 . X X X X . . . O O . O . . . . O . .
 2 . . . X X X . X O X O3O . . O . . O O
 1 . . X . X X X . . . . . O O O . O O .
)%%");
  std::vector<LabeledBoard> boards;
  for(auto& lb : std::vector<std::pair<const char*, Board>>{{"board9Early", board9Early},
                                                            {"board9Late", board9Late},
                                                            {"board19Early", board19Early},
                                                            {"board19Late", board19Late}})
    boards.push_back({lb.first, lb.second, BoardHistory(lb.second, P_BLACK, Rules(), 0)});
  return boards;
}

}  // namespace

namespace Tests {

// Passes three locals for getTime to fill by reference; they start without a value, so it must
// assign all of them. They are written at whatever precision and locale out has, which the caller
// controls.
void printBudget(std::ostream& out, const char* label, const TimeControls& tc, const Board& board,
                 const BoardHistory& hist, double lagBuffer) {
  double minTime, recommendedTime, maxTime;
  tc.getTime(board, hist, lagBuffer, minTime, recommendedTime, maxTime);
  out << label << " min rec max = " << minTime << " " << recommendedTime << " " << maxTime << "\n";
}

void printBudgetsForBoards(std::ostream& out, const TimeControls& tc, double lagBuffer) {
  // Built on the first call and reused for every later setting, so the boards are parsed once and
  // each setting is measured on identical positions.
  static const std::vector<LabeledBoard> boards = makeBoards();
  for(const LabeledBoard& lb : boards)
    printBudget(out, lb.label, tc, lb.board, lb.hist, lagBuffer);
}

void runTimeControlsTests() {
  std::cout << "Running time controls tests" << std::endl;
  std::ostringstream out;
  // Fixes the number format: a global locale with a decimal comma or digit grouping would
  // otherwise change the transcript and fail the comparison.
  out.imbue(std::locale::classic());

  // One clock setting, with times in seconds. The rows are filled by position, so the field order
  // is part of the table, and swapping two fields of the same type would still compile while
  // changing the cases. periods, stones and period are the full amounts; periodsLeft, stonesLeft
  // and periodLeft are what remains. lag is handed to getTime as lagBuffer and is not stored in
  // TimeControls.
  struct Case {
    double increment;
    int periods;
    int stones;
    double period;
    double mainLeft;
    bool overtime;
    int periodsLeft;
    int stonesLeft;
    double periodLeft;
    double lag;
  };
  const std::string byo = "Basic 1h byo yomi time controls, ";
  // Take the row {0, 1, 3, 30, 0, true, 1, 2, 15, 1}: no increment, one period of 3 moves in 30
  // seconds, no main time, in overtime, with one period, 2 moves and 15 seconds left, and 1 second
  // of lag. Its recommended time in the transcript is 15 / 2 - 1 = 6.5. With 3 moves left it is 15
  // / 3 - 1 = 4, and with 1 move left 15 - 1 = 14. Rows not yet in overtime have a periodLeft of
  // 0.
  const std::vector<std::pair<std::string, Case>> cases = {
      {"Basic 1h absolute time controls, all time left", {0, 0, 0, 0, 3600, false, 0, 0, 0, 1}},
      {"Basic 1h absolute time controls, 10m left", {0, 0, 0, 0, 600, false, 0, 0, 0, 1}},
      {"Basic 1h fisher time controls, 10m left, 10s increment", {10, 0, 0, 0, 600, false, 0, 0, 0, 1}},
      {"Basic 1h fisher time controls, 10m left, 10s increment, larger lag buffer",
       {10, 0, 0, 0, 600, false, 0, 0, 0, 5}},
      {byo + "all time left, 1 period of 30s", {0, 1, 1, 30, 3600, false, 1, 1, 0, 1}},
      {byo + "all time left, 5 periods of 30s", {0, 5, 1, 30, 3600, false, 5, 1, 0, 1}},
      {byo + "all time left, 3 moves canadian in 30s", {0, 1, 3, 30, 3600, false, 1, 3, 0, 1}},
      {byo + "no time left, 1 periods of 30s", {0, 1, 1, 30, 0, false, 1, 1, 0, 1}},
      {byo + "no time left, 5 periods of 30s", {0, 5, 1, 30, 0, false, 5, 1, 0, 1}},
      {byo + "no time left, 3 moves canadian in 30s", {0, 1, 3, 30, 0, false, 1, 3, 0, 1}},
      {byo + "1 periods of 30s, just entered overtime", {0, 1, 1, 30, 0, true, 1, 1, 30, 1}},
      {byo + "5 periods of 30s, just entered overtime", {0, 5, 1, 30, 0, true, 5, 1, 30, 1}},
      {byo + "3 moves canadian in 30s, just entered overtime", {0, 1, 3, 30, 0, true, 1, 3, 30, 1}},
      {byo + "1 periods of 30s, entered overtime 15s used", {0, 1, 1, 30, 0, true, 1, 1, 15, 1}},
      {byo + "5 periods of 30s, entered overtime 15s used", {0, 5, 1, 30, 0, true, 5, 1, 15, 1}},
      {byo + "3 moves canadian in 30s, entered overtime 15s used", {0, 1, 3, 30, 0, true, 1, 3, 15, 1}},
      {byo + "3 moves canadian in 30s, entered overtime 15s used, 2 moves left",
       {0, 1, 3, 30, 0, true, 1, 2, 15, 1}},
      {byo + "3 moves canadian in 30s, entered overtime 15s used, 1 moves left",
       {0, 1, 3, 30, 0, true, 1, 1, 15, 1}},
  };

  out << RULER << "\n"
      << "Unlimited time controls"
      << "\n"
      << RULER << "\n";
  // A default TimeControls sets no limit, and its budgets come out as huge finite numbers, such as
  // a maximum of 2e+29, so they print like the rest.
  printBudgetsForBoards(out, TimeControls(), 0.0);
  for(const auto& titled : cases) {
    const Case& c = titled.second;
    TimeControls tc;
    // The same in all cases, even where only 600 or 0 seconds remain: this is the main time the
    // clock started with, and mainTimeLeft below is what varies.
    tc.initialMainTime = 3600;
    tc.increment = c.increment;
    tc.initialNumPeriods = c.periods;
    tc.numStonesPerPeriod = c.stones;
    tc.perPeriodTime = c.period;
    tc.mainTimeLeft = c.mainLeft;
    tc.inOvertime = c.overtime;
    tc.numPeriodsLeftIncludingCurrent = c.periodsLeft;
    tc.numStonesLeftInPeriod = c.stonesLeft;
    tc.timeLeftInPeriod = c.periodLeft;
    out << RULER << "\n" << titled.first << "\n" << RULER << "\n";
    printBudgetsForBoards(out, tc, c.lag);
  }

  const std::string transcript = out.str();
  // Comes before the comparison, so the actual numbers are already on screen if the check below
  // stops the run.
  std::cout << transcript << std::flush;
  // Numbers carry six significant digits, the stream's default, so smaller changes in getTime do
  // not show. With one period of 30 seconds just entered and one move to play, all three times are
  // 30 - 1 = 29; with five periods the minimum falls to 0 and the maximum rises to 41. The effect
  // of the stones shows in the first absolute setting, where the recommended time is 44.7888 on
  // the empty 9 by 9 board and 103.017 on the filled one.
  Tests::expectText("Time controls", transcript, R"%%(
===================================================================
Unlimited time controls
===================================================================
board9Early min rec max = 0 1.27226e+28 2e+29
board9Late min rec max = 0 2.89017e+28 2e+29
board19Early min rec max = 0 4.05515e+27 2e+29
board19Late min rec max = 0 1.47929e+28 2e+29
===================================================================
Basic 1h absolute time controls, all time left
===================================================================
board9Early min rec max = 0 44.7888 718.8
board9Late min rec max = 0 103.017 718.8
board19Early min rec max = 0 13.5945 718.8
board19Late min rec max = 0 52.2396 718.8
===================================================================
Basic 1h absolute time controls, 10m left
===================================================================
board9Early min rec max = 0 6.62087 118.8
board9Late min rec max = 0 16.3121 118.8
board19Early min rec max = 0 1.42903 118.8
board19Late min rec max = 0 7.86095 118.8
===================================================================
Basic 1h fisher time controls, 10m left, 10s increment
===================================================================
board9Early min rec max = 0 17.816 126.8
board9Late min rec max = 0 29.0272 126.8
board19Early min rec max = 0 11.81 126.8
board19Late min rec max = 0 19.2506 126.8
===================================================================
Basic 1h fisher time controls, 10m left, 10s increment, larger lag buffer
===================================================================
board9Early min rec max = 0 13.7562 122
board9Late min rec max = 0 24.8912 122
board19Early min rec max = 0 7.7909 122
board19Late min rec max = 0 15.181 122
===================================================================
Basic 1h byo yomi time controls, all time left, 1 period of 30s
===================================================================
board9Early min rec max = 0 89.8015 749
board9Late min rec max = 0 148.046 749
board19Early min rec max = 0 49.8551 749
board19Late min rec max = 0 97.2544 749
===================================================================
Basic 1h byo yomi time controls, all time left, 5 periods of 30s
===================================================================
board9Early min rec max = 0 90.5649 761
board9Late min rec max = 0 149.78 761
board19Early min rec max = 0 50.2026 761
board19Late min rec max = 0 98.142 761
===================================================================
Basic 1h byo yomi time controls, all time left, 3 moves canadian in 30s
===================================================================
board9Early min rec max = 0 69.8015 731
board9Late min rec max = 0 128.046 731
board19Early min rec max = 0 29.8551 731
board19Late min rec max = 0 77.2544 731
===================================================================
Basic 1h byo yomi time controls, no time left, 1 periods of 30s
===================================================================
board9Early min rec max = 0 29 29
board9Late min rec max = 0 29 29
board19Early min rec max = 0 29 29
board19Late min rec max = 0 29 29
===================================================================
Basic 1h byo yomi time controls, no time left, 5 periods of 30s
===================================================================
board9Early min rec max = 0 30.0905 41
board9Late min rec max = 0 31.4773 41
board19Early min rec max = 0 29.3476 41
board19Late min rec max = 0 30.268 41
===================================================================
Basic 1h byo yomi time controls, no time left, 3 moves canadian in 30s
===================================================================
board9Early min rec max = 0 9 11
board9Late min rec max = 0 9 11
board19Early min rec max = 0 9 11
board19Late min rec max = 0 9 11
===================================================================
Basic 1h byo yomi time controls, 1 periods of 30s, just entered overtime
===================================================================
board9Early min rec max = 29 29 29
board9Late min rec max = 29 29 29
board19Early min rec max = 29 29 29
board19Late min rec max = 29 29 29
===================================================================
Basic 1h byo yomi time controls, 5 periods of 30s, just entered overtime
===================================================================
board9Early min rec max = 0 30.0905 41
board9Late min rec max = 0 31.4773 41
board19Early min rec max = 0 29.3476 41
board19Late min rec max = 0 30.268 41
===================================================================
Basic 1h byo yomi time controls, 3 moves canadian in 30s, just entered overtime
===================================================================
board9Early min rec max = 0 9 11
board9Late min rec max = 0 9 11
board19Early min rec max = 0 9 11
board19Late min rec max = 0 9 11
===================================================================
Basic 1h byo yomi time controls, 1 periods of 30s, entered overtime 15s used
===================================================================
board9Early min rec max = 14 14 14
board9Late min rec max = 14 14 14
board19Early min rec max = 14 14 14
board19Late min rec max = 14 14 14
===================================================================
Basic 1h byo yomi time controls, 5 periods of 30s, entered overtime 15s used
===================================================================
board9Early min rec max = 0 29.8179 38
board9Late min rec max = 0 30.858 38
board19Early min rec max = 0 29.2607 38
board19Late min rec max = 0 29.951 38
===================================================================
Basic 1h byo yomi time controls, 3 moves canadian in 30s, entered overtime 15s used
===================================================================
board9Early min rec max = 0 4 5
board9Late min rec max = 0 4 5
board19Early min rec max = 0 4 5
board19Late min rec max = 0 4 5
===================================================================
Basic 1h byo yomi time controls, 3 moves canadian in 30s, entered overtime 15s used, 2 moves left
===================================================================
board9Early min rec max = 0 6.5 7.57143
board9Late min rec max = 0 6.5 7.57143
board19Early min rec max = 0 6.5 7.57143
board19Late min rec max = 0 6.5 7.57143
===================================================================
Basic 1h byo yomi time controls, 3 moves canadian in 30s, entered overtime 15s used, 1 moves left
===================================================================
board9Early min rec max = 14 14 14
board9Late min rec max = 14 14 14
board19Early min rec max = 14 14 14
board19Late min rec max = 14 14 14
)%%");
}

}  // namespace Tests
