/*
 * Plays scripted games through Game from RulesTestSupport and checks game end, ko, repetition,
 * encore and scoring rules. Each case builds its own position, writes legality lists, boards or
 * results to a stream, and hands the text to Tests::expectOutput together with the literal it must
 * equal. One stream serves all cases, so a case has to hand over its text before the next one
 * writes. Points are given as x, y from 0 at the top left, while printed boards use letters and
 * count rows from the bottom: (3,2) on a board six rows high is D4.
 */
#include <iostream>
#include <sstream>

#include "core/test.h"
#include "tools/testassert.h"
#include "tools/testrulessupport.h"
#include "tools/tests.h"

using namespace RulesTestSupport;

namespace {

const std::vector<std::string> EMPTY_4X4 = {"....", "....", "....", "...."};

// Black takes column B and White column C of a 4 by 4 board.
void playColumns(Game& game) {
  // Colours alternate and White plays last, so Black is to move afterwards. Column A is left empty
  // beside Black and column D beside White, four points each.
  game.play(P_BLACK, 1, 1);
  game.play(P_WHITE, 2, 2);
  game.play(P_BLACK, 1, 2);
  game.play(P_WHITE, 2, 1);
  game.play(P_BLACK, 1, 3);
  game.play(P_WHITE, 2, 3);
  game.play(P_BLACK, 1, 0);
  game.play(P_WHITE, 2, 0);
}

// Checks how many passes end a game under area and under territory scoring, and that play can
// resume after the end.
void runGameEndCases(std::ostringstream& out) {
  {
    Game game(4, 4, EMPTY_4X4, makeRules(Rules::POSITIONAL, Rules::AREA, true, 0.5f));
    playColumns(game);
    testAssert(!game.hist.isGameFinished);
    game.pass(P_BLACK);
    testAssert(!game.hist.isGameFinished);
    game.pass(P_WHITE);
    testAssert(game.hist.isGameFinished);
    testAssert(game.hist.winner == P_WHITE);
    // Each side has four stones and four empty points, 8 to 8, so only the komi of 0.5 remains.
    testAssert(game.hist.finalWhiteMinusBlackScore == 0.5f);
    // A further pass after the end changes neither the finished state nor the result.
    game.pass(P_BLACK);
    testAssert(game.hist.isGameFinished);
    testAssert(game.hist.winner == P_WHITE);
    testAssert(game.hist.finalWhiteMinusBlackScore == 0.5f);
    // A stone played after the end reopens the game, and two new passes are needed to finish it.
    game.play(P_WHITE, 3, 2);
    testAssert(!game.hist.isGameFinished);
    game.pass(P_BLACK);
    testAssert(!game.hist.isGameFinished);
    game.pass(P_WHITE);
    testAssert(game.hist.isGameFinished);
    testAssert(game.hist.winner == P_WHITE);
    // The extra white stone stands on a point that already counted for White, so the area score is
    // unchanged.
    testAssert(game.hist.finalWhiteMinusBlackScore == 0.5f);
    out << game.board << "\n";
    Tests::expectOutput("Area rules", out, R"%%(
HASH: 5FA73DC4EC4D5C8EF52ECF27BFF1754C
   A B C D
 4 . X O .
 3 . X O .
 2 . X O O
 1 . X O .
)%%");
  }
  {
    // Territory scoring needs three pairs of passes here: the first leads to encore 1, the second
    // to encore 2 and the third ends the game. The checks after each single pass make sure that no
    // half pair advances the phase.
    Game game(4, 4, EMPTY_4X4, makeRules(Rules::POSITIONAL, Rules::TERRITORY, true, 0.5f));
    playColumns(game);
    game.pass(P_BLACK);
    game.play(P_WHITE, 3, 2);
    game.pass(P_BLACK);
    testAssert(game.hist.encorePhase == 0);
    testAssert(!game.hist.isGameFinished);
    game.pass(P_WHITE);
    testAssert(game.hist.encorePhase == 1);
    testAssert(!game.hist.isGameFinished);
    game.pass(P_BLACK);
    testAssert(game.hist.encorePhase == 1);
    testAssert(!game.hist.isGameFinished);
    game.pass(P_WHITE);
    testAssert(game.hist.encorePhase == 2);
    testAssert(!game.hist.isGameFinished);
    game.pass(P_BLACK);
    testAssert(game.hist.encorePhase == 2);
    testAssert(!game.hist.isGameFinished);
    game.pass(P_WHITE);
    testAssert(game.hist.encorePhase == 2);
    testAssert(game.hist.isGameFinished);
    testAssert(game.hist.winner == P_WHITE);
    // White's three empty points in column D plus the komi make 3.5. Column A adds nothing for
    // Black at this stage.
    testAssert(game.hist.finalWhiteMinusBlackScore == 3.5f);
    out << game.board << "\n";

    // Resuming after the end stays in encore 2, so one pair of passes finishes the game again
    // instead of three.
    game.play(P_BLACK, 3, 1);
    game.pass(P_WHITE);
    game.pass(P_BLACK);
    testAssert(game.hist.encorePhase == 2);
    testAssert(game.hist.isGameFinished);
    testAssert(game.hist.winner == P_WHITE);
    testAssert(game.hist.finalWhiteMinusBlackScore == 3.5f);
    out << game.board << "\n";

    // Black moves twice in a row: the record does not enforce alternation.
    game.play(P_WHITE, 3, 0);
    game.play(P_BLACK, 0, 1);
    game.pass(P_BLACK);
    game.pass(P_WHITE);
    testAssert(game.hist.encorePhase == 2);
    testAssert(game.hist.isGameFinished);
    testAssert(game.hist.winner == P_BLACK);
    // Black's stone at (0,1) splits column A into two separate empty regions. The result moves by
    // the four points of that column: 3 - 4 + 0.5 = -0.5.
    testAssert(game.hist.finalWhiteMinusBlackScore == -0.5f);
    out << game.board << "\n";
    Tests::expectOutput("Territory rules", out, R"%%(
HASH: 5FA73DC4EC4D5C8EF52ECF27BFF1754C
   A B C D
 4 . X O .
 3 . X O .
 2 . X O O
 1 . X O .


HASH: D7D56E29425FCBAE79353E413C56BE86
   A B C D
 4 . X O .
 3 . X O X
 2 . X O O
 1 . X O .


HASH: ED1BFE08358E833305424823D2511E60
   A B C D
 4 . X O O
 3 X X O .
 2 . X O O
 1 . X O .
)%%");
  }
}

// A ko at the top right and, at the top left, a shape where one side sends two stones and the other
// returns one.
const std::vector<std::string> TWO_KO_POSITION = {".o.xxo", "oxxxo.", "o.x.oo", "xxxoo.", "oooo.o"};

// Runs the ko at the right edge and the send-two-return-one shape at the left under the different
// ko rules. printIllegalPoints writes nothing when no point is illegal, so a heading with no line
// after it in the expected text is itself a result.
void runKoRuleCases(std::ostringstream& out) {
  {
    Game game(6, 5, TWO_KO_POSITION, makeRules(Rules::SIMPLE, Rules::TERRITORY, false, 0.5f));
    // Captures the white stone at (5,0) and leaves (5,0) as the only liberty, which makes that
    // point the forbidden retake.
    game.play(P_BLACK, 5, 1);
    out << "After black ko capture:"
        << "\n";
    printIllegalPoints(out, game.board, game.hist, P_WHITE);
    game.pass(P_WHITE);
    out << "After black ko capture and one pass:"
        << "\n";
    printIllegalPoints(out, game.board, game.hist, P_BLACK);
    game.pass(P_BLACK);
    // Two passes in a row do not end the main phase here, because they directly follow a ko
    // capture. White can therefore still retake at (5,0).
    testAssert(game.hist.encorePhase == 0);
    testAssert(!game.hist.isGameFinished);
    out << "After black ko capture and two passes:"
        << "\n";
    printIllegalPoints(out, game.board, game.hist, P_WHITE);
    game.play(P_WHITE, 5, 0);
    out << "White recapture:"
        << "\n";
    printIllegalPoints(out, game.board, game.hist, P_BLACK);

    game.play(P_BLACK, 3, 2);
    out << "Beginning sending two returning one cycle"
        << "\n";
    // Sends a second stone beside (1,0). Black takes both at (0,0), and White takes that one stone
    // back at (1,0), which restores the board from before this move.
    game.play(P_WHITE, 2, 0);
    printIllegalPoints(out, game.board, game.hist, P_BLACK);
    game.play(P_BLACK, 0, 0);
    printIllegalPoints(out, game.board, game.hist, P_WHITE);
    game.play(P_WHITE, 1, 0);
    printIllegalPoints(out, game.board, game.hist, P_BLACK);
    // Black passes at the end of the cycle instead of moving on, so White can start the same cycle
    // again.
    game.pass(P_BLACK);
    printIllegalPoints(out, game.board, game.hist, P_WHITE);
    game.play(P_WHITE, 2, 0);
    printIllegalPoints(out, game.board, game.hist, P_BLACK);
    game.play(P_BLACK, 0, 0);
    printIllegalPoints(out, game.board, game.hist, P_WHITE);
    game.play(P_WHITE, 1, 0);
    printIllegalPoints(out, game.board, game.hist, P_BLACK);
    testAssert(game.hist.encorePhase == 0);
    testAssert(!game.hist.isGameFinished);

    // The same pass in the same position as one cycle earlier. This time the single pass is enough
    // to move from phase 0 to encore 1.
    game.pass(P_BLACK);
    printIllegalPoints(out, game.board, game.hist, P_WHITE);
    testAssert(game.hist.encorePhase == 1);
    testAssert(!game.hist.isGameFinished);
    // Two pairs of passes: the first leads to encore 2 and the second ends the game.
    game.pass(P_WHITE);
    game.pass(P_BLACK);
    game.pass(P_WHITE);
    game.pass(P_BLACK);
    testAssert(game.hist.encorePhase == 2);
    printResultLines(out, game.hist);
    Tests::expectOutput("Simple ko rules", out, R"%%(
After black ko capture:
Illegal: (5,0) O
After black ko capture and one pass:
After black ko capture and two passes:
White recapture:
Illegal: (5,1) X
Beginning sending two returning one cycle
Winner: White
W-B Score: 0.5
isNoResult: 0
isResignation: 0
)%%");
  }

  // One script with one expected text per ko rule. The texts differ only where the rules do, so a
  // change to the script has to be carried into all of them.
  struct SuperkoCase {
    const char* name;
    int koRule;
    const char* expected;
  };
  const SuperkoCase superkoCases[] = {
      {"Positional ko rules", Rules::POSITIONAL, R"%%(
After black ko capture:
Illegal: (5,0) O
After black ko capture and one pass:
Beginning sending two returning one cycle
After white sends two?
Can white recapture?
Illegal: (1,0) O
After white recaptures the other ko instead
Illegal: (5,1) X
After white recaptures the other ko instead and black passes
After white now returns 1
Illegal: (5,1) X
After white now returns 1 and black passes
After white sends 2 again
Illegal: (0,0) X
Illegal: (5,1) X
)%%"},
      {"Situational ko rules", Rules::SITUATIONAL, R"%%(
After black ko capture:
Illegal: (5,0) O
After black ko capture and one pass:
Beginning sending two returning one cycle
After white sends two?
Can white recapture?
After white recaptures the other ko instead
Illegal: (5,1) X
After white recaptures the other ko instead and black passes
After white now returns 1
Illegal: (5,1) X
After white now returns 1 and black passes
After white sends 2 again
Illegal: (0,0) X
)%%"},
      {"Spight ko rules", Rules::SPIGHT, R"%%(
After black ko capture:
Illegal: (5,0) O
After black ko capture and one pass:
If black were to pass as well??
Beginning sending two returning one cycle
After white sends two?
Can white recapture?
Illegal: (1,0) O
After white recaptures the other ko instead
Illegal: (5,1) X
After white recaptures the other ko instead and black passes
After white now returns 1
After white now returns 1 and black passes
After white sends 2 again
Can white recapture?
Illegal: (1,0) O
After pass
After pass
Winner: Black
W-B Score: -0.5
isNoResult: 0
isResignation: 0
)%%"},
  };
  for(const SuperkoCase& c : superkoCases) {
    Game game(6, 5, TWO_KO_POSITION, makeRules(c.koRule, Rules::TERRITORY, false, 0.5f));
    game.play(P_BLACK, 5, 1);
    out << "After black ko capture:"
        << "\n";
    printIllegalPoints(out, game.board, game.hist, P_WHITE);
    game.pass(P_WHITE);
    out << "After black ko capture and one pass:"
        << "\n";
    printIllegalPoints(out, game.board, game.hist, P_BLACK);

    {
      // Black's second pass is tried on copies, so the main game goes on from the position after
      // White's single pass.
      BoardHistory histCopy(game.hist);
      Board boardCopy(game.board);
      playCheckedMove(histCopy, boardCopy, Board::PASS_LOC, P_BLACK, __LINE__);
      // Under the Spight rule the second pass only lifts the ko and the main phase goes on. Under
      // the other two rules it starts encore 1.
      if(c.koRule == Rules::SPIGHT) {
        out << "If black were to pass as well??"
            << "\n";
        printIllegalPoints(out, boardCopy, histCopy, P_WHITE);
        testAssert(histCopy.encorePhase == 0);
      } else {
        testAssert(histCopy.encorePhase == 1);
      }
      testAssert(!histCopy.isGameFinished);
    }

    game.play(P_BLACK, 3, 2);
    out << "Beginning sending two returning one cycle"
        << "\n";
    game.play(P_WHITE, 2, 0);
    out << "After white sends two?"
        << "\n";
    printIllegalPoints(out, game.board, game.hist, P_BLACK);
    game.play(P_BLACK, 0, 0);
    out << "Can white recapture?"
        << "\n";
    // White at (1,0) would restore the board from before the two stones were sent. That board had
    // White to move and would now have Black to move, so the situational rule allows it, while the
    // positional and Spight rules do not.
    printIllegalPoints(out, game.board, game.hist, P_WHITE);
    // Legal under all three rules, which lets the shared script continue even where (1,0) is
    // forbidden.
    game.play(P_WHITE, 5, 0);
    out << "After white recaptures the other ko instead"
        << "\n";
    printIllegalPoints(out, game.board, game.hist, P_BLACK);
    game.pass(P_BLACK);
    out << "After white recaptures the other ko instead and black passes"
        << "\n";
    printIllegalPoints(out, game.board, game.hist, P_WHITE);
    game.play(P_WHITE, 1, 0);
    out << "After white now returns 1"
        << "\n";
    printIllegalPoints(out, game.board, game.hist, P_BLACK);
    game.pass(P_BLACK);
    out << "After white now returns 1 and black passes"
        << "\n";
    printIllegalPoints(out, game.board, game.hist, P_WHITE);
    game.play(P_WHITE, 2, 0);
    out << "After white sends 2 again"
        << "\n";
    // The rules part ways on Black's capture at (0,0): the positional and situational rules forbid
    // it and the Spight rule allows it. The positional rule also still forbids (5,1).
    printIllegalPoints(out, game.board, game.hist, P_BLACK);
    testAssert(game.hist.encorePhase == 0);
    testAssert(!game.hist.isGameFinished);

    // Only under the Spight rule can the cycle go on with (0,0), so the rest of the script belongs
    // to that rule alone.
    if(c.koRule == Rules::SPIGHT) {
      game.play(P_BLACK, 0, 0);
      out << "Can white recapture?"
          << "\n";
      printIllegalPoints(out, game.board, game.hist, P_WHITE);
      game.pass(P_WHITE);
      out << "After pass"
          << "\n";
      // Lists White's illegal points again although White has just passed. The result is empty, so
      // the pass has lifted the ban on (1,0) seen before it.
      printIllegalPoints(out, game.board, game.hist, P_WHITE);
      testAssert(game.hist.encorePhase == 0);
      testAssert(!game.hist.isGameFinished);
      game.pass(P_BLACK);
      out << "After pass"
          << "\n";
      printIllegalPoints(out, game.board, game.hist, P_WHITE);
      testAssert(game.hist.encorePhase == 1);
      testAssert(!game.hist.isGameFinished);
      // As in the simple ko case, two pairs of passes lead through encore 2 to the final result.
      game.pass(P_WHITE);
      game.pass(P_BLACK);
      game.pass(P_WHITE);
      game.pass(P_BLACK);
      testAssert(game.hist.encorePhase == 2);
      printResultLines(out, game.hist);
    }
    Tests::expectOutput(c.name, out, c.expected);
  }

  // All three rules run before the text is compared, so the literal below holds three blocks in
  // this order. The final board is the same in each, and only the lists of illegal points differ.
  const int suicideKoRules[] = {Rules::POSITIONAL, Rules::SITUATIONAL, Rules::SPIGHT};
  for(int koRule : suicideKoRules) {
    Game game(6, 5, {".oxo.x", "oxxooo", "xx....", "......", "......"},
              makeRules(koRule, Rules::AREA, true, 0.5f));
    out << "------------------------------"
        << "\n";
    // A multi-stone suicide of the stones at (4,0) and (5,0).
    game.play(P_BLACK, 4, 0);
    game.pass(P_WHITE);
    out << "After black suicide and white pass"
        << "\n";
    // After the suicide, a single stone at (5,0) would bring back the starting board. Only the
    // positional rule objects, because Black was to move there and White would be to move now.
    printIllegalPoints(out, game.board, game.hist, P_BLACK);
    game.play(P_BLACK, 4, 0);
    // Also a suicide: the stones at (0,0), (1,0) and (0,1) share no liberty and all leave the
    // board.
    game.play(P_WHITE, 0, 0);
    game.play(P_BLACK, 5, 0);
    game.play(P_WHITE, 1, 0);
    game.pass(P_BLACK);
    out << "After a little looping"
        << "\n";
    // White at (0,1) would restore the board left by Black's first suicide. White passed on that
    // board, so it has already stood with Black to move as well, and the situational rule forbids
    // it along with the positional one.
    printIllegalPoints(out, game.board, game.hist, P_WHITE);
    game.play(P_WHITE, 0, 0);
    game.play(P_BLACK, 4, 0);
    out << "Filling in a bit more"
        << "\n";
    printIllegalPoints(out, game.board, game.hist, P_WHITE);
    // This move was just listed as illegal under two of the rules. Applying it unchecked lets all
    // three games follow the same loop to the same final board.
    game.applyUnchecked(P_WHITE, 0, 1);
    game.applyUnchecked(P_BLACK, 5, 0);
    game.applyUnchecked(P_WHITE, 1, 0);
    game.applyUnchecked(P_BLACK, 4, 0);
    out << "Looped some more"
        << "\n";
    printIllegalPoints(out, game.board, game.hist, P_WHITE);
    out << game.board << "\n";
  }
  Tests::expectOutput("Suicide ko testing", out, R"%%(
------------------------------
After black suicide and white pass
Illegal: (5,0) X
After a little looping
Illegal: (0,1) O
Filling in a bit more
Illegal: (0,1) O
Looped some more
Illegal: (0,0) O
Illegal: (0,1) O
HASH: D9EA171850FEC7E00195801AB2AC1575
   A B C D E F
 5 . O X O X .
 4 . X X O O O
 3 X X . . . .
 2 . . . . . .
 1 . . . . . .


------------------------------
After black suicide and white pass
After a little looping
Illegal: (0,1) O
Filling in a bit more
Illegal: (0,1) O
Looped some more
HASH: D9EA171850FEC7E00195801AB2AC1575
   A B C D E F
 5 . O X O X .
 4 . X X O O O
 3 X X . . . .
 2 . . . . . .
 1 . . . . . .


------------------------------
After black suicide and white pass
After a little looping
Filling in a bit more
Looped some more
Illegal: (0,0) O
HASH: D9EA171850FEC7E00195801AB2AC1575
   A B C D E F
 5 . O X O X .
 4 . X X O O O
 3 X X . . . .
 2 . . . . . .
 1 . . . . . .
)%%");
}

// Covers long cycles that no simple ko ban stops: under simple ko they end without a result, under
// superko the repeating move is illegal, and in the encore the ko marks break the cycle.
void runRepetitionCases(std::ostringstream& out) {
  {
    Game game(8, 5, {"........", "oooooo..", "xxxxxo..", "xoooxxoo", ".o.x.ox."},
              makeRules(Rules::SIMPLE, Rules::AREA, false, 0.5f));
    // Four moves lead back to the starting board: Black adds a stone, White captures two, Black
    // captures two, and White plays (5,4) again.
    game.play(P_BLACK, 2, 4);
    game.play(P_WHITE, 4, 4);
    game.play(P_BLACK, 3, 4);
    game.play(P_WHITE, 5, 4);
    game.play(P_BLACK, 2, 4);
    game.play(P_WHITE, 4, 4);
    game.play(P_BLACK, 3, 4);
    testAssert(!game.hist.isGameFinished);
    // Completes the second cycle, so the starting position stands for the third time. The game
    // ends there with no winner and isNoResult set, not after the first repetition.
    game.play(P_WHITE, 5, 4);
    testAssert(game.hist.isGameFinished);
    printResultLines(out, game.hist);
    Tests::expectOutput("Eternal life", out, R"%%(
Winner: Empty
W-B Score: 0
isNoResult: 1
isResignation: 0
)%%");
  }

  // Three kos in a row.
  const std::vector<std::string> tripleKo = {"ooooooo", "oxo.o.o", "x.xoxox",
                                             "xxxxxxx", "ooooooo", "......."};
  {
    Game game(7, 6, tripleKo, makeRules(Rules::SIMPLE, Rules::AREA, false, 0.5f));
    // Each cycle is six ko captures, two in each ko, and ends on the starting board. The last
    // capture of the second cycle is left out of the loop so that the game can be checked both
    // before and after it.
    for(int cycle = 0; cycle < 2; cycle++) {
      game.play(P_BLACK, 3, 1);
      game.play(P_WHITE, 1, 2);
      game.play(P_BLACK, 5, 1);
      game.play(P_WHITE, 3, 2);
      game.play(P_BLACK, 1, 1);
      if(cycle == 0) game.play(P_WHITE, 5, 2);
    }
    testAssert(!game.hist.isGameFinished);
    game.play(P_WHITE, 5, 2);
    testAssert(game.hist.isGameFinished);
    printResultLines(out, game.hist);
    Tests::expectOutput("Triple ko simple", out, R"%%(
Winner: Empty
W-B Score: 0
isNoResult: 1
isResignation: 0
)%%");
  }
  {
    // Stops after five captures. White at (5,2) would complete the cycle and recreate the starting
    // board, and (1,2) would undo Black's last capture, so both points are illegal.
    Game game(7, 6, tripleKo, makeRules(Rules::POSITIONAL, Rules::AREA, false, 0.5f));
    game.play(P_BLACK, 3, 1);
    game.play(P_WHITE, 1, 2);
    game.play(P_BLACK, 5, 1);
    game.play(P_WHITE, 3, 2);
    game.play(P_BLACK, 1, 1);
    printIllegalPoints(out, game.board, game.hist, P_WHITE);
    Tests::expectOutput("Triple ko superko", out, R"%%(
Illegal: (1,2) O
Illegal: (5,2) O
)%%");
  }
  {
    Game game(7, 6, tripleKo, makeRules(Rules::POSITIONAL, Rules::TERRITORY, false, 0.5f));
    game.pass(P_BLACK);
    game.pass(P_WHITE);
    testAssert(game.hist.encorePhase == 1);
    // The same five moves play out differently in the encore. White's (3,2) falls on a prohibited
    // point, so it places no stone and Black's stone at (3,1) stays. Black's (1,1) then fills the
    // last liberty and takes the whole white group at the top.
    game.play(P_BLACK, 3, 1);
    game.play(P_WHITE, 1, 2);
    game.play(P_BLACK, 5, 1);
    game.play(P_WHITE, 3, 2);
    game.play(P_BLACK, 1, 1);
    printState(out, game.board, game.hist);
    Tests::expectOutput("Triple ko encore", out, R"%%(
HASH: 2FA527ADE62EF25B530B64733AFFDBF6
   A B C D E F G
 6 . . . . . . .
 5 . X . X . X .
 4 X . X . X . X
 3 X X X X X X X
 2 O O O O O O O
 1 . . . . . . .
)%%");
  }
}

// White to move, passes into the first encore, and takes the ko at D4.
Game startEncoreKoPosition(std::ostringstream& out) {
  Game game(7, 6, {"..o....", "...o...", ".xoxo..", "..x.x..", "...x...", "......."},
            makeRules(Rules::POSITIONAL, Rules::TERRITORY, false, 0.5f), P_WHITE);
  // Two passes from the start lead into encore 1, where captures in a ko leave a mark on the point
  // instead of relying on repetition.
  game.pass(P_WHITE);
  game.pass(P_BLACK);
  testAssert(game.hist.encorePhase == 1);
  game.play(P_WHITE, 3, 3);
  // Writes the first board of the calling case, so the expected text of each caller begins with
  // it.
  printState(out, game.board, game.hist);
  return game;
}

// Follows the ko mark left on D4 through three continuations: a throw-in that is captured, a
// throw-in that is ignored, and a pass for ko.
void runEncoreProhibitionCases(std::ostringstream& out) {
  {
    Game game = startEncoreKoPosition(out);
    // Leaves the white stone at C4 with D4 as its only liberty, so a black stone at D4 would now
    // capture two stones and the ko shape is gone for the moment. The mark must stay.
    game.play(P_BLACK, 2, 1);
    printState(out, game.board, game.hist);
    // Captures the throw-in and restores the ko shape, so Black remains barred from D4.
    game.play(P_WHITE, 1, 1);
    printState(out, game.board, game.hist);
    Tests::expectOutput(
        "Encore - own throwin that temporarily breaks the ko shape should not clear the ko prohibition", out,
        R"%%(
HASH: 7232311C746B8B9CD09B4B5E78F36FDB
   A B C D E F G
 6 . . O . . . .
 5 . . . O . . .
 4 . X O . O . .
 3 . . X O X . .
 2 . . . X . . .
 1 . . . . . . .


Ko prohibited black at D4
HASH: 51A42639B1FD03594FC9F5DCAF16D642
   A B C D E F G
 6 . . O . . . .
 5 . . X O . . .
 4 . X O . O . .
 3 . . X O X . .
 2 . . . X . . .
 1 . . . . . . .


Ko prohibited black at D4
HASH: C28F759972CFA74DCA869C1EE08828C2
   A B C D E F G
 6 . . O . . . .
 5 . O . O . . .
 4 . X O . O . .
 3 . . X O X . .
 2 . . . X . . .
 1 . . . . . . .


Ko prohibited black at D4
)%%");
  }
  {
    Game game = startEncoreKoPosition(out);
    game.play(P_BLACK, 2, 1);
    printState(out, game.board, game.hist);
    // White plays elsewhere and the shape stays broken, so the mark disappears.
    game.play(P_WHITE, 0, 0);
    printState(out, game.board, game.hist);
    // A real capture this time: both C4 and D3 come off the board.
    game.play(P_BLACK, 3, 2);
    printState(out, game.board, game.hist);
    Tests::expectOutput("Encore - ko prohibition clears if opponent moves without restoring the ko shape",
                        out,
                        R"%%(
HASH: 7232311C746B8B9CD09B4B5E78F36FDB
   A B C D E F G
 6 . . O . . . .
 5 . . . O . . .
 4 . X O . O . .
 3 . . X O X . .
 2 . . . X . . .
 1 . . . . . . .


Ko prohibited black at D4
HASH: 51A42639B1FD03594FC9F5DCAF16D642
   A B C D E F G
 6 . . O . . . .
 5 . . X O . . .
 4 . X O . O . .
 3 . . X O X . .
 2 . . . X . . .
 1 . . . . . . .


Ko prohibited black at D4
HASH: 3BA8E71777E554D6E368DCEC26777E08
   A B C D E F G
 6 O . O . . . .
 5 . . X O . . .
 4 . X O . O . .
 3 . . X O X . .
 2 . . . X . . .
 1 . . . . . . .


HASH: FEA42DE99C790CB13056CF1C1DE10E7C
   A B C D E F G
 6 O . O . . . .
 5 . . X O . . .
 4 . X . X O . .
 3 . . X . X . .
 2 . . . X . . .
 1 . . . . . . .
)%%");
  }
  {
    Game game = startEncoreKoPosition(out);
    game.play(P_BLACK, 3, 2);  // a pass for ko
    // The hash and the stones are the same as before Black's move. The one difference in the text
    // is that the line about D4 is missing.
    printState(out, game.board, game.hist);
    game.pass(P_WHITE);
    printState(out, game.board, game.hist);
    // The second move at the same point is the actual retake. It removes D3 and puts a mark there
    // against White.
    game.play(P_BLACK, 3, 2);
    printState(out, game.board, game.hist);
    game.pass(P_WHITE);
    printState(out, game.board, game.hist);
    // The mark bars only White. Black may fill the ko at D3, and the mark goes with it.
    game.play(P_BLACK, 3, 3);
    printState(out, game.board, game.hist);
    Tests::expectOutput("Encore - once only rule doesn't prevent the opponent moving there (filling ko)", out,
                        R"%%(
HASH: 7232311C746B8B9CD09B4B5E78F36FDB
   A B C D E F G
 6 . . O . . . .
 5 . . . O . . .
 4 . X O . O . .
 3 . . X O X . .
 2 . . . X . . .
 1 . . . . . . .


Ko prohibited black at D4
HASH: 7232311C746B8B9CD09B4B5E78F36FDB
   A B C D E F G
 6 . . O . . . .
 5 . . . O . . .
 4 . X O . O . .
 3 . . X O X . .
 2 . . . X . . .
 1 . . . . . . .


HASH: 7232311C746B8B9CD09B4B5E78F36FDB
   A B C D E F G
 6 . . O . . . .
 5 . . . O . . .
 4 . X O . O . .
 3 . . X O X . .
 2 . . . X . . .
 1 . . . . . . .


HASH: A191A543B756FCD6B78EF314F5CEBE65
   A B C D E F G
 6 . . O . . . .
 5 . . . O . . .
 4 . X O X O . .
 3 . . X . X . .
 2 . . . X . . .
 1 . . . . . . .


Ko prohibited white at D3
HASH: A191A543B756FCD6B78EF314F5CEBE65
   A B C D E F G
 6 . . O . . . .
 5 . . . O . . .
 4 . X O X O . .
 3 . . X . X . .
 2 . . . X . . .
 1 . . . . . . .


Ko prohibited white at D3
HASH: 83A43A9FDE43E4E9601FF8E2CB94D35A
   A B C D E F G
 6 . . O . . . .
 5 . . . O . . .
 4 . X O X O . .
 3 . . X X X . .
 2 . . . X . . .
 1 . . . . . . .
)%%");
  }
}

void printScore(std::ostream& out, const Game& game) {
  out << "Score: " << passOutScore(game.hist, game.board) << "\n";
}

// Plays one script three times and prints the score before the first move and after each of the
// seven moves, eight lines per case.
void runTerritoryScoringCases(std::ostringstream& out) {
  const std::vector<std::string> rows = {"ox.ooo.", "oxxxxxx", "ooooooo", ".xoxx..",
                                         "ooox...", "x.oxxxx", ".xox..."};
  const Rules rules = makeRules(Rules::POSITIONAL, Rules::TERRITORY, false, 0.5f);
  struct Step {
    Player pla;
    int x;
    int y;
  };
  // The third move is Black's, so White is due when the extra passes are inserted.
  const Step script[] = {{P_BLACK, 5, 3}, {P_WHITE, 6, 3}, {P_BLACK, 6, 4}, {P_WHITE, 5, 4},
                         {P_BLACK, 4, 4}, {P_WHITE, 0, 3}, {P_BLACK, 6, 6}};
  // The number of passes picks the phase for the last four moves: 0 keeps the main phase, 2 gives
  // encore 1 and 4 gives encore 2. In encore 2 the fourth and seventh moves leave the score alone,
  // while each costs its player a point in the other phases.
  struct ScoringCase {
    const char* name;
    int numPassesBeforeFourthMove;
    const char* expected;
  };
  const ScoringCase cases[] = {
      {"Territory scoring in the main phase", 0, R"%%(
Score: 0.5
Score: 0.5
Score: 0.5
Score: -4.5
Score: -5.5
Score: -4.5
Score: -3.5
Score: -2.5
)%%"},
      {"Territory scoring in encore 1", 2, R"%%(
Score: 0.5
Score: 0.5
Score: 0.5
Score: -4.5
Score: -5.5
Score: -4.5
Score: -3.5
Score: -2.5
)%%"},
      {"Territory scoring in encore 2", 4, R"%%(
Score: 0.5
Score: 0.5
Score: 0.5
Score: -4.5
Score: -4.5
Score: -4.5
Score: -3.5
Score: -3.5
)%%"},
  };
  for(const ScoringCase& c : cases) {
    // The history names White as the first player, while the script begins with Black.
    Game game(7, 7, rows, rules, P_WHITE);
    printScore(out, game);
    for(int i = 0; i < 7; i++) {
      if(i == 3) {
        // White passes first and the count is even, so White is still the one to move afterwards.
        // No score is printed for the passes.
        for(int j = 0; j < c.numPassesBeforeFourthMove; j++)
          game.pass(j % 2 == 0 ? P_WHITE : P_BLACK);
      }
      game.play(script[i].pla, script[i].x, script[i].y);
      printScore(out, game);
    }
    Tests::expectOutput(c.name, out, c.expected);
  }
}

// Tests the pass for ko: a move on a marked point places no stone and only lifts the mark, so that
// a later move there can capture.
void runPassForKoCases(std::ostringstream& out) {
  {
    Game game(7, 7, {"..ox.oo", "..oxxxo", "...oox.", "....oxx", "..o.oo.", ".......", "......."},
              makeRules(Rules::POSITIONAL, Rules::TERRITORY, false, 0.5f));
    game.pass(P_BLACK);
    game.pass(P_WHITE);
    testAssert(game.hist.encorePhase == 1);
    game.pass(P_BLACK);
    // Adds a fourth stone to the white group in the corner and leaves it one liberty, (4,0), where
    // Black captures all four.
    game.play(P_WHITE, 6, 2);
    game.play(P_BLACK, 4, 0);
    game.play(P_WHITE, 6, 1);
    game.play(P_BLACK, 6, 0);
    // Takes the stone at (6,0) and is left with that point as its only liberty. This is the ko
    // that the rest of the case fights over.
    game.play(P_WHITE, 5, 0);
    out << "Black can't retake"
        << "\n";
    printIllegalPoints(out, game.board, game.hist, P_BLACK);

    // A threat elsewhere and its answer would free an ordinary ko. Here the mark on (6,0) stays,
    // and the plain pass below does not lift it either.
    game.play(P_BLACK, 2, 2);
    game.play(P_WHITE, 1, 2);
    out << "Ko threat shouldn't work in the encore"
        << "\n";
    printIllegalPoints(out, game.board, game.hist, P_BLACK);

    game.pass(P_BLACK);
    game.play(P_WHITE, 0, 6);
    out << "Regular pass shouldn't work in the encore"
        << "\n";
    printIllegalPoints(out, game.board, game.hist, P_BLACK);

    out << "Pass for ko! (Should not affect the board stones)"
        << "\n";
    game.play(P_BLACK, 6, 0);
    out << game.board << "\n";

    game.play(P_WHITE, 0, 5);
    // Kept for comparison with the situation after a full round of the ko: Black to move, with no
    // mark on (6,0).
    Hash128 hashd = game.lastSituationHash();
    out << "Now black can retake, and white's retake isn't legal"
        << "\n";
    game.play(P_BLACK, 6, 0);
    printIllegalPoints(out, game.board, game.hist, P_WHITE);
    Hash128 hasha = game.lastSituationHash();
    game.play(P_WHITE, 5, 0);  // a pass for ko
    Hash128 hashb = game.lastSituationHash();
    game.pass(P_BLACK);
    Hash128 hashc = game.lastSituationHash();
    // All three were taken with the same stones on the board, so the hash must also cover the
    // marks and the side to move.
    testAssert(hasha != hashb);
    testAssert(hasha != hashc);
    testAssert(hashb != hashc);

    out << "White's retake is legal after passing for ko"
        << "\n";
    printIllegalPoints(out, game.board, game.hist, P_WHITE);
    // The mark was lifted by White's pass for ko, so this one captures and puts the mark back on
    // (6,0) for Black.
    game.play(P_WHITE, 5, 0);
    out << "Black's retake is illegal again"
        << "\n";
    printIllegalPoints(out, game.board, game.hist, P_BLACK);
    game.play(P_BLACK, 6, 0);  // a pass for ko
    game.pass(P_WHITE);
    // After a pass for ko by each side and both retakes, the situation equals the one before
    // Black's first retake. Repeating that retake is therefore refused, and the list shows it as
    // illegal, not as ko-prohibited.
    testAssert(game.lastSituationHash() == hashd);
    out << "And is still illegal due to only-once"
        << "\n";
    printIllegalPoints(out, game.board, game.hist, P_BLACK);

    // The exchange changes the board, White's answer capturing the stone at (2,2), so the earlier
    // retake no longer counts as a repetition.
    game.play(P_BLACK, 1, 1);
    game.play(P_WHITE, 2, 3);
    out << "But a ko threat fixes that"
        << "\n";
    printIllegalPoints(out, game.board, game.hist, P_BLACK);
    game.play(P_BLACK, 6, 0);
    out << "White illegal now"
        << "\n";
    printIllegalPoints(out, game.board, game.hist, P_WHITE);
    testAssert(game.hist.encorePhase == 1);
    // hasha and hashc are reused from here on, while hashb still holds the value from White's
    // first pass for ko.
    hasha = game.lastSituationHash();

    game.pass(P_WHITE);
    game.pass(P_BLACK);
    hashc = game.lastSituationHash();
    testAssert(game.hist.encorePhase == 2);
    testAssert(hasha != hashb);
    testAssert(hasha != hashc);
    testAssert(hashb != hashc);
    out << "Legal again in second encore"
        << "\n";
    // Entering encore 2 removes the mark on (5,0), so the list is empty and White can retake at
    // once.
    printIllegalPoints(out, game.board, game.hist, P_WHITE);
    game.play(P_WHITE, 5, 0);

    out << "Lastly, try black ko threat one more time"
        << "\n";
    game.play(P_BLACK, 1, 0);
    game.play(P_WHITE, 2, 2);
    printIllegalPoints(out, game.board, game.hist, P_BLACK);

    out << "And a pass for ko"
        << "\n";
    // These three hashes follow the steps of Black's pass for ko: before it, after it, and after
    // White's pass. The second round below must reproduce each of them.
    hashd = game.lastSituationHash();
    game.play(P_BLACK, 6, 0);
    Hash128 hashe = game.lastSituationHash();
    game.pass(P_WHITE);
    Hash128 hashf = game.lastSituationHash();
    printIllegalPoints(out, game.board, game.hist, P_BLACK);

    out << "And repeat with white"
        << "\n";
    game.play(P_BLACK, 6, 0);
    // Black has just retaken, so (5,0) is marked and this move is a pass for ko. The next one at
    // the same point captures.
    game.play(P_WHITE, 5, 0);
    game.pass(P_BLACK);
    game.play(P_WHITE, 5, 0);
    testAssert(game.lastSituationHash() == hashd);
    game.play(P_BLACK, 6, 0);
    testAssert(game.lastSituationHash() == hashe);
    game.pass(P_WHITE);
    testAssert(game.lastSituationHash() == hashf);
    out << "And see the only-once for black"
        << "\n";
    // The situation is the one from which Black already retook once, so (6,0) is refused although
    // it carries no mark.
    printIllegalPoints(out, game.board, game.hist, P_BLACK);
    Tests::expectOutput("Pass for ko", out, R"%%(
Black can't retake
Ko-prohibited: (6,0) X
Ko threat shouldn't work in the encore
Ko-prohibited: (6,0) X
Regular pass shouldn't work in the encore
Ko-prohibited: (6,0) X
Pass for ko! (Should not affect the board stones)
HASH: 42FE4FEAAF27B840EA45877C528FEE84
   A B C D E F G
 7 . . O X X O .
 6 . . O X X X O
 5 . O X O O X .
 4 . . . . O X X
 3 . . O . O O .
 2 . . . . . . .
 1 O . . . . . .


Now black can retake, and white's retake isn't legal
Ko-prohibited: (5,0) O
White's retake is legal after passing for ko
Black's retake is illegal again
Ko-prohibited: (6,0) X
And is still illegal due to only-once
Illegal: (6,0) X
But a ko threat fixes that
White illegal now
Ko-prohibited: (5,0) O
Legal again in second encore
Lastly, try black ko threat one more time
Ko-prohibited: (6,0) X
And a pass for ko
And repeat with white
And see the only-once for black
Illegal: (6,0) X
)%%");
  }
  {
    Game game(7, 5, {"x.x....", ".xx....", "xox....", "ooo....", "......."},
              makeRules(Rules::SITUATIONAL, Rules::TERRITORY, true, 0.5f), P_WHITE);
    game.pass(P_WHITE);
    game.pass(P_BLACK);
    testAssert(game.hist.encorePhase == 1);
    // Captures the black stone at (0,2) and marks that point against Black.
    game.play(P_WHITE, 0, 1);
    out << "After first cap"
        << "\n";
    printIllegalPoints(out, game.board, game.hist, P_BLACK);
    game.pass(P_BLACK);
    // Captures (0,0) as well. The mark moves there and the one on (0,2) is gone, so there is one
    // mark at a time.
    game.play(P_WHITE, 1, 0);
    out << "After second cap"
        << "\n";
    printIllegalPoints(out, game.board, game.hist, P_BLACK);
    game.play(P_BLACK, 0, 0);  // a pass for ko
    out << "Just after black pass for ko"
        << "\n";
    printIllegalPoints(out, game.board, game.hist, P_BLACK);
    out << game.board << "\n";
    game.pass(P_WHITE);
    // Takes only the stone at (1,0). The white stone at (0,1) survives on its liberty at (0,2),
    // which Black fills two moves later.
    game.play(P_BLACK, 0, 0);
    out << "After first cap"
        << "\n";
    printIllegalPoints(out, game.board, game.hist, P_WHITE);
    out << game.board << "\n";
    game.pass(P_WHITE);
    game.play(P_BLACK, 0, 2);
    out << "After second cap"
        << "\n";
    printIllegalPoints(out, game.board, game.hist, P_WHITE);
    out << game.board << "\n";
    game.play(P_WHITE, 0, 1);  // a pass for ko
    game.pass(P_BLACK);
    out << "After pass for ko"
        << "\n";
    // The stones are back in the starting arrangement with White to move. Capturing at (0,1) would
    // repeat White's first move from there, so it is illegal even with the mark lifted.
    printIllegalPoints(out, game.board, game.hist, P_WHITE);
    out << game.board << "\n";
    Tests::expectOutput("Two step ko mark clearing", out, R"%%(
After first cap
Ko-prohibited: (0,2) X
After second cap
Ko-prohibited: (0,0) X
Just after black pass for ko
HASH: 3E2C923D4675E38712F67207D0B3D21B
   A B C D E F G
 5 . O X . . . .
 4 O X X . . . .
 3 . O X . . . .
 2 O O O . . . .
 1 . . . . . . .


After first cap
Ko-prohibited: (1,0) O
HASH: E51C9D5AE43BA59520B8877210F8CBED
   A B C D E F G
 5 X . X . . . .
 4 O X X . . . .
 3 . O X . . . .
 2 O O O . . . .
 1 . . . . . . .


After second cap
Ko-prohibited: (0,1) O
HASH: 8E15AD0AFD434346B3E4F2ED554621B7
   A B C D E F G
 5 X . X . . . .
 4 . X X . . . .
 3 X O X . . . .
 2 O O O . . . .
 1 . . . . . . .


After pass for ko
Illegal: (0,1) O
HASH: 8E15AD0AFD434346B3E4F2ED554621B7
   A B C D E F G
 5 X . X . . . .
 4 . X X . . . .
 3 X O X . . . .
 2 O O O . . . .
 1 . . . . . . .
)%%");
  }
  {
    Game game(7, 5, {"x......", "oxx....", ".o.....", "oo.....", "......."},
              makeRules(Rules::SITUATIONAL, Rules::TERRITORY, true, 0.5f));
    game.pass(P_BLACK);
    game.pass(P_WHITE);
    game.pass(P_BLACK);
    game.pass(P_WHITE);
    testAssert(game.hist.encorePhase == 2);
    // Takes the white stone at (0,1) and marks that point against White, now in encore 2.
    game.play(P_BLACK, 0, 2);
    printIllegalPoints(out, game.board, game.hist, P_WHITE);
    game.play(P_WHITE, 1, 0);  // a throw-in
    // With the throw-in in place, White at (0,1) would have captured both (0,0) and (0,2), which
    // is no ko. Capturing it restores the shape, and the mark has to be there still.
    game.play(P_BLACK, 2, 0);
    out << game.board << "\n";
    printIllegalPoints(out, game.board, game.hist, P_WHITE);
    Tests::expectOutput("Throw in that destroys the ko momentarily does not clear ko prohibition", out,
                        R"%%(
Ko-prohibited: (0,1) O
HASH: 6CA50E111B93619273B4EEE5AC396990
   A B C D E F G
 5 X . X . . . .
 4 . X X . . . .
 3 X O . . . . .
 2 O O . . . . .
 1 . . . . . . .


Ko-prohibited: (0,1) O
)%%");
  }
}

// Each side holds 21 points, a row of seven stones and fourteen empty points, so the komi alone
// decides the result.
void runKomiCases(std::ostringstream& out) {
  Game game(7, 6, {".......", ".......", "ooooooo", "xxxxxxx", ".......", "......."},
            makeRules(Rules::SIMPLE, Rules::AREA, false, 0.5f));
  const float komis[] = {0.5f, 0.0f, -0.5f};
  for(float komi : komis) {
    // The same finished game goes on with a new komi, and the next two passes must yield the
    // result for it.
    if(komi != game.hist.rules.komi) game.hist.changeKomi(komi);
    game.pass(P_BLACK);
    game.pass(P_WHITE);
    // At komi 0 the winner is empty while isNoResult stays 0. That tells a drawn game from the
    // cycles in runRepetitionCases, which set isNoResult.
    testAssert(game.hist.isGameFinished);
    printResultLines(out, game.hist);
  }
  Tests::expectOutput("Various komis", out, R"%%(
Winner: White
W-B Score: 0.5
isNoResult: 0
isResignation: 0
Winner: Empty
W-B Score: 0
isNoResult: 0
isResignation: 0
Winner: Black
W-B Score: -0.5
isNoResult: 0
isResignation: 0
)%%");
}

}  // namespace

// The groups share nothing but this stream. Text left in it by one of them would turn up in the
// first comparison of the next.
void Tests::runRulesTests() {
  std::cout << "Running rules tests" << std::endl;
  std::ostringstream out;
  runGameEndCases(out);
  runKoRuleCases(out);
  runRepetitionCases(out);
  runEncoreProhibitionCases(out);
  runTerritoryScoringCases(out);
  runPassForKoCases(out);
  runKomiCases(out);
  runTinyBoardAndClearingCases(out);
}
