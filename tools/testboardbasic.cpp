/*
 * Checks the Go board in two ways: fixed positions whose computed facts are printed and compared
 * with stored text, and long random games where each move is tested against what must hold after
 * it. A position case parses a diagram, writes one character or number per point into a stream and
 * passes the stream to expectOutput. One stream serves a whole test method, so expectOutput has to
 * leave it empty for the next case. The random tests keep copies of earlier positions to compare
 * with. Their move counts are compared with stored text too, so the order of the random draws is
 * part of the expected result.
 */
#include <iostream>
#include <sstream>
#include <vector>

#include "core/rand.h"
#include "core/test.h"
#include "game/board.h"
#include "tools/testassert.h"
#include "tools/tests.h"

using namespace std;

// Compares the whole colour array, including entries outside the playing area, and both capture
// counters. ko_loc and the board's other fields are not compared, so callers run checkConsistency
// beside it and test ko_loc themselves where it matters.
bool Tests::boardsSeemEqual(const Board& b1, const Board& b2) {
  for(int i = 0; i < Board::MAX_ARR_SIZE; i++) {
    if(b1.colors[i] != b2.colors[i]) return false;
  }
  return b1.num_black_captures == b2.num_black_captures && b1.num_white_captures == b2.num_white_captures;
}

namespace {

// Writes one character (or number) per point, row by row from the top, then an empty line.
template <typename PointText>
void printPointMap(ostream& out, const Board& board, PointText pointText) {
  for(int y = 0; y < board.y_size; y++) {
    // Nothing separates the points, so a value of 10 or more would push the rest of its row out of
    // line. The liberty counts of the positions used here all have one digit.
    for(int x = 0; x < board.x_size; x++)
      out << pointText(Board::locOf(x, y, board.x_size));
    out << endl;
  }
  out << endl;
}

// Prints one map per colour, with '-' on occupied points because no move can be tried there. cap
// is the largest count reported: white at F3 in positionA gives 8 with cap 100, 3 with cap 3 and 2
// with cap 2. A move that would leave its own stones without liberties prints 0, as black does at
// F3.
void printLibertiesAfterPlay(ostream& out, const Board& board, int cap) {
  for(Player pla : {P_BLACK, P_WHITE}) {
    out << (pla == P_BLACK ? "After black" : "After white") << endl;
    printPointMap(out, board, [&](Loc loc) {
      if(board.colors[loc] != C_EMPTY) return string("-");
      return to_string(board.getNumLibertiesAfterPlay(loc, pla, cap));
    });
  }
}

// For every stone, 1 when a two-liberty ladder on its chain works; empty points print '.'.
void printTwoLibLadders(ostream& out, Board& board) {
  // Both vectors live outside the lambda so that the calls for all points reuse them. Only the yes
  // or no answer is printed; workingMoves is passed because the call takes it, and its contents
  // are not looked at.
  vector<Loc> buf;
  vector<Loc> workingMoves;
  printPointMap(out, board, [&](Loc loc) {
    if(board.colors[loc] == C_EMPTY) return '.';
    return board.isLadderCapturedTwoLibs(loc, buf, workingMoves) ? '1' : '0';
  });
}

// The two-liberty ladder map of a position, which reading must leave exactly as it was.
void runTwoLibLadderCase(const char* name, ostringstream& out, int xSize, int ySize, const char* position,
                         const string& expected) {
  Board board = Board::parseBoard(xSize, ySize, position);
  // The copy has to be taken before any ladder is read, since it is the reference for the
  // comparison below.
  Board startBoard = board;
  printTwoLibLadders(out, board);
  board.checkConsistency();
  testAssert(Tests::boardsSeemEqual(board, startBoard));
  // The stored text opens with a newline and the printed map ends with an extra one, so the
  // comparison has to ignore line breaks at both ends.
  Tests::expectOutput(name, out, expected);
}

}  // namespace

void Tests::runBoardIOTests() {
  cout << "Running board IO tests" << endl;
  ostringstream out;

  {
    const char* name = "Parse test";
    // The two diagrams cover both input styles: packed rows with one-digit labels, and spaced rows
    // with wider labels.
    Board board = Board::parseBoard(6, 5, R"%%(
 ABCDEF
5......
4......
3......
2......
1......
)%%");
    // Row labels are dropped without being checked, so the stone on the fourth row is B2.
    Board board2 = Board::parseBoard(6, 5, R"%%(
   A B C D E F
10 . . . . . .
 9 . . . . . .
 8 . . . . . .
 7 . X . . . .
 6 . . . . . .
)%%");
    // The return values are not looked at here. A refused move would show up as a missing stone in
    // the printed board.
    board.tryPlayMove(Board::parseLoc("B2", board), P_BLACK, true);
    // The location is parsed against board but played on board2. That works because both are 6 by
    // 5, so F1 is the same location on each.
    board2.tryPlayMove(Board::parseLoc("F1", board), P_WHITE, true);
    out << board << endl;
    out << board2 << endl;

    // The hash is part of the text, so a change in how positions are hashed fails this case even
    // when every stone is right.
    string expected = R"%%(
HASH: FF41A6A8C248603FA60347F93F085846
   A B C D E F
 5 . . . . . .
 4 . . . . . .
 3 . . . . . .
 2 . X . . . .
 1 . . . . . .


HASH: 6B93B11D3BA70C1DF1D07EE065566210
   A B C D E F
 5 . . . . . .
 4 . . . . . .
 3 . . . . . .
 2 . X . . . .
 1 . . . . . O
)%%";
    expectOutput(name, out, expected);
  }
}

void Tests::runBoardBasicTests() {
  cout << "Running board basic tests" << endl;
  ostringstream out;

  // Shared by the liberty cases and the adjacency case, so changing one stone here means new
  // expected maps for all of them.
  const char* positionA = R"%%(
.........
.....x...
..oo..x..
..x......
......xx.
..x..ox..
.oxoo.oxx
xxoo.o.ox
.x.....oo
)%%";
  // Rich in moves that capture. Black at B9 takes the three white stones A8, B8 and C8, and the
  // joined chain then has those three points plus E9, which gives the 4 in the map. White at B9
  // takes A9 instead, and that freed point is its only liberty, which gives 1.
  const char* positionB = R"%%(
x.xx...xx
oooxo.oxo
xxxxo.ox.
ooooo..ox
..xxx..o.
........o
x......xo
ox....xox
.ox...xo.
)%%";

  {
    const char* name = "Liberties";
    Board board = Board::parseBoard(9, 9, positionA);
    // The count belongs to the whole chain, so every stone of a chain prints the same number.
    printPointMap(out, board, [&](Loc loc) {
      if(board.colors[loc] == C_EMPTY) return string(".");
      return to_string(board.getNumLiberties(loc));
    });
    string expected = R"%%(
.........
.....4...
..55..4..
..3......
......55.
..3..35..
.2366.222
3366.4.22
.3.....22
)%%";
    expectOutput(name, out, expected);
  }

  {
    const char* name = "Liberties after move";
    Board board = Board::parseBoard(9, 9, positionA);
    printLibertiesAfterPlay(out, board, 100);
    string expected = R"%%(
After black
233335332
34336-743
33--37-63
35-444863
346446--6
34-42--52
3----0---
----1-1--
2-32322--

After white
233332332
34663-243
37--72-33
33-644233
342444--2
33-67--12
2----8---
----8-4--
0-56352--
)%%";
    expectOutput(name, out, expected);
  }

  {
    const char* name = "Liberties after move capped at 2";
    Board board = Board::parseBoard(9, 9, positionA);
    // The capped cases reuse the position of the uncapped one, so each number must equal the
    // smaller of the uncapped number and the cap. This catches early exits that stop counting too
    // soon.
    printLibertiesAfterPlay(out, board, 2);
    string expected = R"%%(
After black
222222222
22222-222
22--22-22
22-222222
222222--2
22-22--22
2----0---
----1-1--
2-22222--

After white
222222222
22222-222
22--22-22
22-222222
222222--2
22-22--12
2----2---
----2-2--
0-22222--
)%%";
    expectOutput(name, out, expected);
  }

  {
    const char* name = "Liberties after move capped at 3";
    Board board = Board::parseBoard(9, 9, positionA);
    printLibertiesAfterPlay(out, board, 3);
    string expected = R"%%(
After black
233333332
33333-333
33--33-33
33-333333
333333--3
33-32--32
3----0---
----1-1--
2-32322--

After white
233332332
33333-233
33--32-33
33-333233
332333--2
33-33--12
2----3---
----3-3--
0-33332--
)%%";
    expectOutput(name, out, expected);
  }

  {
    const char* name = "Liberties after move 2";
    Board board = Board::parseBoard(9, 9, positionB);
    printLibertiesAfterPlay(out, board, 100);
    string expected = R"%%(
After black
-4--232--
-----2---
-----2--3
-----32--
26---73-1
34656442-
-444445--
--4444---
2--333--2

After white
-1--634--
-----8---
-----7--0
-----77--
66---35-3
24333444-
-244442--
--2443---
0--232--1
)%%";
    expectOutput(name, out, expected);
  }

  {
    const char* name = "Liberties after move 2 capped at 3";
    Board board = Board::parseBoard(9, 9, positionB);
    // Black at B9 has 4 liberties without a cap and must print 3 here, even though most of them
    // come from captured stones.
    printLibertiesAfterPlay(out, board, 3);
    string expected = R"%%(
After black
-3--232--
-----2---
-----2--3
-----32--
23---33-1
33333332-
-333333--
--3333---
2--333--2

After white
-1--333--
-----3---
-----3--0
-----33--
33---33-3
23333333-
-233332--
--2333---
0--232--1
)%%";
    expectOutput(name, out, expected);
  }

  {
    const char* name = "IsAdjacentToPla";
    Board board = Board::parseBoard(9, 9, positionA);
    out << "Adj black" << endl;
    // Occupied points are asked as well, and only their neighbours count: the black stone at F8
    // prints 0 in the black map because no black stone is next to it.
    printPointMap(out, board, [&](Loc loc) { return board.touchesPlayer(loc, P_BLACK) ? '1' : '0'; });
    out << "Adj white" << endl;
    printPointMap(out, board, [&](Loc loc) { return board.touchesPlayer(loc, P_WHITE) ? '1' : '0'; });
    string expected = R"%%(
Adj black
000001000
000010100
001001010
010100110
001001111
011101111
111100111
111000011
111000001

Adj white
000000000
001100000
011110000
001100000
000001000
010110100
101111010
011110111
001101111
)%%";
    expectOutput(name, out, expected);
  }

  {
    const char* name = "wouldBeKoCapture";
    // A ko capture needs exactly one stone taken by a move with no friendly neighbour. Black at F3
    // takes only G3 and prints 1. White at J9 takes the two stones G9 and H9, so it prints 0.
    // Black at C6 takes only C5 but touches its own stone at C7, so it also prints 0. White at A1
    // shows that the board edge does not prevent a ko.
    Board board = Board::parseBoard(9, 9, R"%%(
.....oxx.
..o.o.oox
.oxo.oxx.
.o.o..x..
.xox.x.xo
..x..oxo.
....o.oxx
xo...oxox
.xo..x.oo
)%%");
    out << "WouldBeKo black" << endl;
    printPointMap(out, board, [&](Loc loc) { return board.wouldBeKoCapture(loc, P_BLACK) ? '1' : '0'; });
    out << "WouldBeKo white" << endl;
    printPointMap(out, board, [&](Loc loc) { return board.wouldBeKoCapture(loc, P_WHITE) ? '1' : '0'; });
    string expected = R"%%(
WouldBeKo black
000000000
000000000
000000000
000000000
000000000
000000000
000001000
000000000
000000000

WouldBeKo white
000000000
000000000
000000000
000000000
000000100
000000000
000000000
000000000
100000000
)%%";
    expectOutput(name, out, expected);
  }

  {
    const char* name = "Ladders 1 Lib";
    Board board = Board::parseBoard(9, 9, R"%%(
xo.x..oxo
xoxo..o..
xxo......
..o.x....
xo..xox..
o..ooxo..
.....xo..
xoox..xo.
.xxoo.xxo
)%%");
    Board startBoard = board;
    vector<Loc> buf;
    printPointMap(out, board, [&](Loc loc) {
      if(board.colors[loc] == C_EMPTY) return '.';
      // Chains with more than one liberty are asked too and print 0, such as the black chain from
      // A9. The white stones B9 and B8 share the single liberty C9 and both print 1.
      return board.isLadderCaptured(loc, true, buf) ? '1' : '0';
    });
    // Ladder reading must leave the position as it found it, so the board is checked for both
    // internal consistency and equality with the copy.
    board.checkConsistency();
    testAssert(boardsSeemEqual(board, startBoard));
    string expected = R"%%(
01.0..010
0100..0..
000......
..0.0....
10..000..
0..0000..
.....00..
0000..00.
.1100.001
)%%";
    expectOutput(name, out, expected);
  }

  // The black stone at H9 has a single liberty and prints 0 here, although the one-liberty case
  // above prints 1 for the same corner.
  runTwoLibLadderCase("Ladders 2 Libs", out, 9, 9, R"%%(
xo.x..oxo
xo.o..o..
xxo......
..o.x....
xo..xo...
...ooxo..
.....xo..
xoox..xo.
.xx.o.xxo
)%%",
                      R"%%(
11.1..000
11.0..0..
110......
..0.0....
10..00...
...0010..
.....10..
1110..01.
.11.0.000
)%%");

  // The right group repeats the left one nine columns over, but without counterparts for the black
  // stone at C4 and the white stone at E2. That turns the answer for its white stones from 1 to 0.
  runTwoLibLadderCase("LaddersKo-1", out, 18, 9, R"%%(
..................
..................
....ox.......ox...
..xooox....xooox..
..xoxox....xoxox..
..xx.x......x.x...
...ox.......ox....
....o.............
..................
)%%",
                      R"%%(
..................
..................
....10.......00...
..01110....00000..
..01010....00000..
..00.0......0.0...
...00.......00....
....0.............
..................
)%%");

  {
    const char* name = "LaddersKo-2";
    // The first two boards hold the same group on the left. With the fight in the upper right
    // corner its white chain prints 0; with that corner empty and a black stone at S3 it prints 1.
    // The answer therefore depends on stones far from the chain.
    Board board1 = Board::parseBoard(18, 9, R"%%(
.............xo.oo
....x........xxooo
...x.xx.......xxo.
..xoxoxo.......xxo
..xoooxo........xx
...xo......o......
..................
..................
.....x.oo.........
)%%");
    Board board2 = Board::parseBoard(18, 9, R"%%(
..................
....x.............
...x.xx...........
..xoxoxo..........
..xoooxo..........
...xo......o......
.................x
..................
.....x.oo.........
)%%");
    Board board3 = Board::parseBoard(18, 9, R"%%(
....xo.......xo...
....xox......xox..
...xo.ox....xo.ox.
...xxoox....xxoox.
..xooox....xooox..
.xo.ox....xo.ox...
..xox......xox....
..xox......xox....
............o.....
)%%");
    printTwoLibLadders(out, board1);
    printTwoLibLadders(out, board2);
    printTwoLibLadders(out, board3);
    board1.checkConsistency();
    board2.checkConsistency();
    board3.checkConsistency();
    // The first literal is wrapped in string because + cannot join two plain literals. Each
    // literal starts with a newline, which supplies the empty line that printPointMap leaves
    // between two maps.
    string expected = string(R"%%(
.............00.11
....0........00111
...0.00.......001.
..000000.......000
..000000........00
...00......0......
..................
..................
.....0.00.........
)%%") + R"%%(
..................
....0.............
...0.00...........
..010100..........
..011100..........
...01......0......
.................0
..................
.....0.00.........
)%%" + R"%%(
....01.......01...
....011......011..
...00.10....00.00.
...00110....00000.
..01110....00000..
.00.10....00.00...
..010......000....
..010......000....
............0.....
)%%";
    expectOutput(name, out, expected);
  }

  {
    const char* name = "LaddersMultiKo";
    Board board = Board::parseBoard(9, 9, R"%%(
.xxxxxxo.
xoxox.xo.
ooo.oxoo.
..oooo...
.xxxx....
xx.x.xx..
xoxoxox..
xoooooxx.
o.ooo.ox.
)%%");
    printTwoLibLadders(out, board);
    board.checkConsistency();
    string expected = R"%%(
.0000000.
00000.00.
000.0000.
..0000...
.0000....
00.0.00..
0000000..
00000000.
0.000.00.
)%%";
    expectOutput(name, out, expected);
  }

  // Large positions use the labelled, spaced style for input, while the expected map stays packed
  // and unlabelled because that is what printPointMap writes.
  runTwoLibLadderCase("LaddersBigBoard", out, 19, 19, R"%%(
   A B C D E F G H J K L M N O P Q R S T
19 . . . . . . . . . . . . . . . . . . .
18 . . . . . . . . . . . . . . . . . . .
17 . . . . . . . . . . . . . . . . . . .
16 . . . X . . . . . . . . . . . X . . .
15 . . . . . . . . . . . . . . . . . . .
14 . . . . . . . . . . . . . . . . . . .
13 . . . . . . . . . . . . . . . . . . .
12 . . . . . . . . . . . . . . . . . . .
11 . . . . . . . . . . . . . . . . . . .
10 . . . . . . . . . . . . . . . . . . .
 9 . . . . . . . . . . . . . . . . . . .
 8 . . . . . . . . . . . . . . . . . . .
 7 . . . . . . . . . . . . . . . . . . .
 6 . . . . . . . . . . . . . . . . . . .
 5 . . . . . . . . . . . . . . . . . . .
 4 . . . . . . . . . . . . . . X O O . .
 3 . . . O . . . . . . . . . . O X X . .
 2 . . . . . . . . . . . . . . . . . . .
 1 . . . . . . . . . . . . . . . . . . .
)%%",
                      R"%%(
...................
...................
...................
...0...........0...
...................
...................
...................
...................
...................
...................
...................
...................
...................
...................
...................
..............000..
...0..........000..
...................
...................
)%%");

  // Only the seven white stones from G1 to N1 print 1. Black covers them from above, so their two
  // liberties are the ends, F1 and O1.
  runTwoLibLadderCase("WholeBoardLadder", out, 19, 19, R"%%(
   A B C D E F G H J K L M N O P Q R S T
19 . . . . O . . . . . . . . . . . . . .
18 O . . . . . . . . . . . . . . . . . O
17 . . . . . . . . . . . . . . . . . . O
16 . . . O O X O . . . . . . . . . . . .
15 O . . . O X O O O O . O . . . . . O .
14 O X X X X X X X X X O . . . . . . . .
13 X O O O . X . . . . X . . . . . . . O
12 X . O O O X . . . . X O . . . . . . .
11 X O O O O X . . . . X . . . . . . . .
10 O X X X X X X X X X O . . . . . . . O
 9 O O . . . X O . . O . . . . . . . . .
 8 . O . O . X . O . . . . . . . . . . .
 7 . . . . . . O . . . . . . . . . . . .
 6 . . . . O . . . . X . . . . . . . . .
 5 O . . . . X . . . X . . . X O . . . .
 4 . . . . . X . . . X . . . X . . . . .
 3 . . . . . X . . . X . . . X . . . . .
 2 . . . . O . X X X X X X X O . . . O .
 1 . O . . . . O O O O O O O . O . . . .
)%%",
                      R"%%(
....0..............
0.................0
..................0
...0000............
0...000000.0.....0.
00000000000........
0000.0....0.......0
0.0000....00.......
000000....0........
00000000000.......0
00...00..0.........
.0.0.0.0...........
......0............
....0....0.........
0....0...0...00....
.....0...0...0.....
.....0...0...0.....
....0.00000000...0.
.0....1111111.0....
)%%");

  // K9 is the only stone that prints 1.
  runTwoLibLadderCase("CubicLadder not far from max node budget", out, 19, 19, R"%%(
   A B C D E F G H J K L M N O P Q R S T
19 . . . O O O O O O O O . . . . . O . O
18 X X X . X X X X X . . . O O O O O . O
17 O . . . . . O O . . . . . . . X X X .
16 . . . . . . . O O O . . . . . . O . .
15 O . O . . . . . . . . . . . . . . . .
14 . . O . . . . . . O . . . . . . O . O
13 . . O . . . . . . . X . . . . . O . .
12 . . . . . . . . . O X . . . . . . . .
11 . . . . . . . X . X . O . O . . . . .
10 O X X . . . . . X . O . . . . . . . .
 9 O X . . . . . . X O . . . . . . . . .
 8 . . X O . . . . . X . . . . . . . . .
 7 O . . . X . . . . . . . . . . . . . .
 6 . . . . . . . . . . . . . . . . . . .
 5 . . . . . . . . . . . . . . . . . . .
 4 O . . . . . . . . . . . . . . . O . .
 3 . . . . . . . . . X O . . . . . O . .
 2 . . . O O . . . . X O X . X . . . X .
 1 . . . . . . X . O O O X . X . . O O O
)%%",
                      R"%%(
...00000000.....0.0
000.00000...00000.0
0.....00.......000.
.......000......0..
0.0................
..0......0......0.0
..0.......0.....0..
.........00........
.......0.0.0.0.....
000.....0.0........
00......01.........
..00.....0.........
0...0..............
...................
...................
0...............0..
.........00.....0..
...00....000.0...0.
......0.0000.0..000
)%%");

  // Every stone prints 0. The map records what the reader returns for this position, so a change
  // in how far it reads may show up here.
  runTwoLibLadderCase("Failing polynomial ladder due to max node budget", out, 19, 19, R"%%(
   A B C D E F G H J K L M N O P Q R S T
19 X . O O O O X . O O O O X . O O O O O
18 O X X X X O O X X X X O O X X X X X O
17 O X . . X X O X . . X X O X . . . X O
16 O . . . . X O X . . . X O X . . . X O
15 . . . . . . O X . . . . O X . . . X O
14 . . . . . . . . . . . . . . . . . X O
13 . . . . . . . . . . . . . . . X X O O
12 . . . . . . . . . . . . . . . O O O X
11 . . . . . . . . . . . . . . . . X X .
10 . . . . . . . . . . . . . . . . . X O
 9 . . . . . . . . . . . . . . . . . X O
 8 . . . . . . . . . . . . . . . . . X O
 7 . . . . . . . . . . . . . . . X X O O
 6 . . . . . . . . . . . . . . . O O O X
 5 . . . . . . . . . . . . . . . . X X .
 4 . . . . . . . . . . . . . . . . . X O
 3 . . . . . . . . . . . . . . . . . X O
 2 . X . . . X . . . . . . . . . . X . O
 1 . . . . . . . . . . . . . . . O O O .
)%%",
                      R"%%(
0.00000.00000.00000
0000000000000000000
00..0000..0000...00
0....000...000...00
......00....00...00
.................00
...............0000
...............0000
................00.
.................00
.................00
.................00
...............0000
...............0000
................00.
.................00
.................00
.0...0..........0.0
...............000.
)%%");
}

void Tests::runBoardUndoTests() {
  cout << "Running board undo test" << endl;
  // The fixed seed text makes the games repeatable. All three runs draw from this one generator,
  // so reordering them or adding a draw changes the expected counts.
  Rand rand("runBoardUndoTests");

  int regularMoveCount = 0;
  int passCount = 0;
  int koCaptureCount = 0;
  int suicideCount = 0;
  // Plays 1000 random legal moves from startBoard, then takes them all back. The counters are
  // captured by reference and add up over the runs: 2431 regular moves, 482 passes and 87 suicides
  // make the 3000 moves of three runs.
  auto run = [&](const Board& startBoard, bool multiStoneSuicideLegal) {
    static constexpr int steps = 1000;
    // Every intermediate position is kept so that each undo can be compared with it.
    vector<Board> boards(steps + 1, startBoard);
    // records[n - 1] holds what is needed to go from boards[n] back to boards[n - 1].
    vector<Board::UndoRecord> records(steps);
    for(int n = 1; n <= steps; n++) {
      boards[n] = boards[n - 1];
      Loc loc;
      Player pla;
      // Colour and location are both drawn again after an illegal try, so a colour without a legal
      // point cannot hold up the loop by itself. Colours need not alternate.
      while(true) {
        pla = rand.nextUInt(2) == 0 ? P_BLACK : P_WHITE;
        // The same range on every board size: most draws off a small board are walls and get redrawn.
        loc = static_cast<Loc>(rand.nextUInt(421));
        if(boards[n].isLegal(loc, pla, multiStoneSuicideLegal)) break;
      }
      records[n - 1] = boards[n].playWithUndo(loc, pla);
      if(loc == Board::PASS_LOC) {
        // The pass test comes first so that isSuicide is asked only about real points.
        passCount++;
      } else if(boards[n - 1].isSuicide(loc, pla)) {
        suicideCount++;
      } else {
        regularMoveCount++;
        // ko_loc is read after the move, on the new position. Ko captures are a part of the
        // regular moves, not a separate class.
        if(boards[n].ko_loc != Board::NULL_LOC) koCaptureCount++;
      }
    }

    Board board = boards[steps];
    // Records must be undone newest first. The first round undoes records[999], which was made
    // going from boards[999] to boards[1000], and so has to arrive at boards[999].
    for(int n = steps - 1; n >= 0; n--) {
      board.undo(records[n]);
      testAssert(boardsSeemEqual(boards[n], board));
      board.checkConsistency();
    }
  };

  run(Board(19, 19), true);
  // A 4 by 4 board has only 16 points, so 1000 moves force many captures and refills, once with
  // multi-stone suicide allowed and once without.
  run(Board(4, 4), true);
  run(Board(4, 4), false);

  ostringstream out;
  // Matches the newline that opens the raw string below.
  out << endl;
  out << "regularMoveCount " << regularMoveCount << endl;
  out << "passCount " << passCount << endl;
  out << "koCaptureCount " << koCaptureCount << endl;
  out << "suicideCount " << suicideCount << endl;

  string expected = R"%%(
regularMoveCount 2431
passCount 482
koCaptureCount 25
suicideCount 87
)%%";
  expectOutput("Board undo test move counts", out, expected);
}

void Tests::runBoardStressTests() {
  cout << "Running board stress test" << endl;
  Rand rand("runBoardStressTests");

  static constexpr int numBoards = 4;
  // The four boards are played side by side and never reset. This vector, copies, the suicide
  // flags and the location ranges all share one index.
  vector<Board> boards = {Board(19, 19), Board(9, 16), Board(13, 7), Board(4, 4)};
  vector<Board> copies = boards;
  const bool multiStoneSuicideLegal[numBoards] = {false, false, true, false};
  // Raw location draws run past each board's last wall point, and 10 below zero.
  const uint32_t rawLocRange[numBoards] = {511, 261, 211, 61};

  int regularMoveCount = 0;
  int passCount = 0;
  int koCaptureCount = 0;
  int koBanCount = 0;
  int suicideCount = 0;
  Player pla = P_BLACK;
  for(int iter = 0; iter < 20000; iter++) {
    Loc locs[numBoards];
    for(int i = 0; i < numBoards; i++) {
      if(iter % 2 == 0) {
        // Tries walls, occupied points and values outside the board on purpose. For the 4 by 4
        // board the draw is 0 to 60, so the location runs from -10 to 50.
        locs[i] = static_cast<Loc>(static_cast<int>(rand.nextUInt(rawLocRange[i])) - 10);
      } else {
        const LocList& empties = boards[i].empty_list;
        // The draw below needs a range above zero. Some empty point must exist, because a chain
        // without liberties cannot stay on the board.
        testAssert(empties.size() > 0);
        locs[i] = empties[static_cast<int32_t>(rand.nextUInt(static_cast<uint32_t>(empties.size())))];
      }
    }

    for(int i = 0; i < numBoards; i++)
      copies[i] = boards[i];

    bool isLegal[numBoards];
    bool played[numBoards];
    for(int i = 0; i < numBoards; i++) {
      isLegal[i] = boards[i].isLegal(locs[i], pla, multiStoneSuicideLegal[i]);
      // Asking about legality must not alter the board, so this is checked before the move is
      // tried.
      testAssert(boardsSeemEqual(copies[i], boards[i]));
      played[i] = boards[i].tryPlayMove(locs[i], pla, multiStoneSuicideLegal[i]);
    }

    for(int i = 0; i < numBoards; i++) {
      Board& board = boards[i];
      const Board& copy = copies[i];
      const Loc loc = locs[i];
      // isLegal and tryPlayMove must agree on every input, including locations off the board.
      testAssert(isLegal[i] == played[i]);
      board.checkConsistency();
      if(!played[i]) {
        // loc may be negative or past the array, so it must be known to be on the board before it
        // is used as an index into colors.
        if(board.isOnBoard(loc)) {
          testAssert(boardsSeemEqual(copy, board));
          if(board.colors[loc] == C_EMPTY)
            testAssert(board.isIllegalSuicide(loc, pla, multiStoneSuicideLegal[i]) || board.isKoBanned(loc));
          // isKoBanned takes no player, and the same side may move twice running here, so the
          // player to move need not be the one who would retake the ko. That is why either colour
          // may satisfy the check below. Only refused tries on the banned point are counted.
          if(board.isKoBanned(loc)) {
            testAssert(board.colors[loc] == C_EMPTY);
            testAssert(board.wouldBeKoCapture(loc, P_BLACK) || board.wouldBeKoCapture(loc, P_WHITE));
            koBanCount++;
          }
        }
      } else if(loc == Board::PASS_LOC) {
        testAssert(boardsSeemEqual(copy, board));
        // A pass also lifts a ko ban, which boardsSeemEqual would not notice.
        testAssert(board.ko_loc == Board::NULL_LOC);
        passCount++;
      } else if(copy.isSuicide(loc, pla)) {
        testAssert(board.colors[loc] == C_EMPTY);
        // The removed stones leave room around the point, so the same move is legal again.
        testAssert(board.isLegal(loc, pla, multiStoneSuicideLegal[i]));
        // Only the 13 by 7 board has the flag set, so all counted suicides come from there.
        testAssert(multiStoneSuicideLegal[i]);
        suicideCount++;
      } else {
        testAssert(board.colors[loc] == pla);
        // No board here has 1000 points, so this cap never cuts the count. The prediction from the
        // old position must match the real board after the move, and smaller caps must only clip
        // it: 5 liberties give 2 and 4, while 3 give 2 and 3.
        const int libs = copy.getNumLibertiesAfterPlay(loc, pla, 1000);
        testAssert(board.getNumLiberties(loc) == libs);
        testAssert(std::min(2, libs) == copy.getNumLibertiesAfterPlay(loc, pla, 2));
        testAssert(std::min(4, libs) == copy.getNumLibertiesAfterPlay(loc, pla, 4));
        // A ko point is set exactly when the old position predicted a ko capture, so both
        // directions are tested.
        if(board.ko_loc != Board::NULL_LOC) {
          koCaptureCount++;
          testAssert(copy.wouldBeKoCapture(loc, pla));
        } else {
          testAssert(!copy.wouldBeKoCapture(loc, pla));
        }
        regularMoveCount++;
      }
    }

    // The side changes only about half the time, so runs of moves by one colour are covered too.
    // All four boards share the same side to move.
    if(rand.nextUInt(2) == 0) pla = getOpp(pla);
  }

  ostringstream out;
  out << endl;
  out << "regularMoveCount " << regularMoveCount << endl;
  out << "passCount " << passCount << endl;
  out << "koCaptureCount " << koCaptureCount << endl;
  out << "koBanCount " << koBanCount << endl;
  out << "suicideCount " << suicideCount << endl;
  // Captures add up over the whole run, one line per board in the order of boards. Of the 80000
  // tries, 37692 regular moves, 280 passes and 445 suicides were played, and the rest were
  // refused.
  for(int i = 0; i < numBoards; i++)
    out << "Caps " << boards[i].num_black_captures << " " << boards[i].num_white_captures << endl;

  string expected = R"%%(
regularMoveCount 37692
passCount 280
koCaptureCount 164
koBanCount 25
suicideCount 445
Caps 4862 4732
Caps 4590 4745
Caps 4890 5071
Caps 4364 4393
)%%";
  expectOutput("Board stress test move counts", out, expected);
}
