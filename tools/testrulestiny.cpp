/*
 * Replays seeded random games and fixed move sequences under several rule sets and compares the
 * printed state with stored text. playRandomTinyGame prints a printDumpLine for a position, then
 * picks a legal move and sends it through playCheckedMove, so the hash and pass checks run on each
 * move. printHistoryPair sets a history that passed its way into an encore beside one cleared
 * straight into it. The cases share one stream, and each stored text covers just what was written
 * since the check before it, so the order of games and checks matters.
 */
#include "core/global.h"
#include "core/rand.h"
#include "core/test.h"
#include "tools/testassert.h"
#include "tools/testrulessupport.h"

namespace {

// One line per position: legal move count, points, player to move, ending passes, encore phase, both
// players' ko prohibitions and the colours at the start of the second encore.
void printDumpLine(std::ostream& out, const Board& board, const BoardHistory& hist, int numLegal,
                   Player pla) {
  // The count includes the pass: an empty 2x2 board gives 5, its four points and the pass.
  out << numLegal << " ";
  for(int y = 0; y < board.y_size; y++)
    for(int x = 0; x < board.x_size; x++)
      out << Board::colorChar(board.colors[Board::locOf(x, y, board.x_size)]);
  out << " NP" << Board::colorChar(pla);
  out << " PS" << hist.consecutiveEndingPasses;
  out << " E" << hist.encorePhase;
  // Black's digits come first, then White's. In 0100 0000 the second point is barred to Black and
  // nothing to White.
  const bool* prohibitions[2] = {hist.blackKoProhibited, hist.whiteKoProhibited};
  for(const bool* prohibited : prohibitions) {
    out << " ";
    for(int y = 0; y < board.y_size; y++)
      for(int x = 0; x < board.x_size; x++)
        out << (prohibited[Board::locOf(x, y, board.x_size)] ? 1 : 0);
  }
  out << " ";
  // Colours print as numbers: 0 for empty, 1 for Black and 2 for White. The 7x1 game enters E2 at
  // O.O.XXX, so this reads 2020111 and stays so while the stones change; before that phase it is
  // all zeros.
  for(int y = 0; y < board.y_size; y++)
    for(int x = 0; x < board.x_size; x++)
      out << static_cast<int>(hist.secondEncoreStartColors[Board::locOf(x, y, board.x_size)]);
  out << "\n";
}

// Plays up to 1000 random moves from startBoard, Black first. avoidPass makes passes rarer, not
// impossible, so games last longer but can still end.
void playRandomTinyGame(std::ostream& out, Rand& suiteRand, const Board& startBoard, const Rules& rules,
                        bool avoidPass) {
  Board board(startBoard);
  BoardHistory hist(board, P_BLACK, rules, 0);
  // Each game takes a single number from the suite's generator as its own seed. How many draws a
  // game makes therefore doesn't touch later games, but adding, dropping or reordering games
  // changes the seeds of those that follow.
  Rand rand(suiteRand.nextUInt64());
  Player pla = P_BLACK;
  std::vector<Loc> legalMoves;
  for(int i = 0; i < 1000; i++) {
    legalMoves.clear();
    // Points are gathered row by row with the pass last. The drawn number is an index into this
    // list, so another order would yield other games from the same seeds.
    for(int y = 0; y < board.y_size; y++) {
      for(int x = 0; x < board.x_size; x++) {
        Loc loc = Board::locOf(x, y, board.x_size);
        if(hist.isLegal(board, loc, pla)) legalMoves.push_back(loc);
      }
    }
    if(hist.isLegal(board, Board::PASS_LOC, pla)) legalMoves.push_back(Board::PASS_LOC);
    int numLegal = static_cast<int>(legalMoves.size());
    printDumpLine(out, board, hist, numLegal, pla);
    if(hist.isGameFinished) break;
    // The draw below needs a range of at least one. The pass keeps the list from being empty when
    // no point can be played, as at .XX. with White to move, where the count is 1.
    testAssert(numLegal > 0);
    Loc loc = legalMoves[rand.nextUInt(static_cast<uint32_t>(numLegal))];
    // A drawn pass is drawn again once, and the second result stands. With even draws over 5 moves
    // a pass then comes up 1 time in 25 instead of 1 in 5; when the pass is the sole legal move it
    // is played anyway.
    if(avoidPass && loc == Board::PASS_LOC) loc = legalMoves[rand.nextUInt(static_cast<uint32_t>(numLegal))];
    RulesTestSupport::playCheckedMove(hist, board, loc, pla, __LINE__);
    pla = getOpp(pla);
  }
  RulesTestSupport::printResultLines(out, hist);
}

// Writes a's value on the left and b's on the right and leaves the judging to the stored text,
// since some are meant to differ. The arrays over all locations are asserted instead. Both
// histories must be of boards the size of board.
void printHistoryPair(std::ostream& out, const BoardHistory& a, const BoardHistory& b, const Board& board) {
  out << a.moveHistory.size() << " " << b.moveHistory.size() << "\n";
  out << a.koHashHistory.size() << " " << b.koHashHistory.size() << "\n";
  out << a.koHashHistory[0] << " " << b.koHashHistory[0] << "\n";
  out << a.koHashHistoryStartMoveIdx << " " << b.koHashHistoryStartMoveIdx << "\n";
  // One line per remembered board, so the stored texts hold NUM_RECENT_BOARDS hash lines, six of
  // them, and must change with that constant.
  for(int i = 0; i < BoardHistory::NUM_RECENT_BOARDS; i++)
    out << a.recentBoard(i).pos_hash << " " << b.recentBoard(i).pos_hash << "\n";
  // The loop covers the whole location array, not just the points of this board, so stray values
  // outside it are caught as well.
  for(int loc = 0; loc < Board::MAX_ARR_SIZE; loc++) {
    testAssert(a.wasEverOccupiedOrPlayed[loc] == b.wasEverOccupiedOrPlayed[loc]);
    testAssert(!a.superKoBanned[loc]);
    testAssert(!b.superKoBanned[loc]);
  }
  out << a.consecutiveEndingPasses << " " << b.consecutiveEndingPasses << "\n";
  out << a.hashesAfterBlackPass.size() << " " << b.hashesAfterBlackPass.size() << "\n";
  out << a.hashesAfterWhitePass.size() << " " << b.hashesAfterWhitePass.size() << "\n";
  out << a.encorePhase << " " << b.encorePhase << "\n";
  for(int loc = 0; loc < Board::MAX_ARR_SIZE; loc++) {
    testAssert(!a.blackKoProhibited[loc]);
    testAssert(!a.whiteKoProhibited[loc]);
    testAssert(!b.blackKoProhibited[loc]);
    testAssert(!b.whiteKoProhibited[loc]);
  }
  out << a.koProhibHash << " " << b.koProhibHash << "\n";
  out << a.koCapturesInEncore.size() << " " << b.koCapturesInEncore.size() << "\n";
  const BoardHistory* hists[2] = {&a, &b};
  for(const BoardHistory* hist : hists) {
    for(int y = 0; y < board.y_size; y++)
      for(int x = 0; x < board.x_size; x++)
        out << static_cast<int>(hist->secondEncoreStartColors[Board::locOf(x, y, board.x_size)]);
    out << "\n";
  }
  out << a.whiteBonusScore << " " << b.whiteBonusScore << "\n";
  out << (a.isGameFinished ? 1 : 0) << " " << (b.isGameFinished ? 1 : 0) << "\n";
  out << static_cast<int>(a.winner) << " " << static_cast<int>(b.winner) << "\n";
  out << a.finalWhiteMinusBlackScore << " " << b.finalWhiteMinusBlackScore << "\n";
  out << (a.isNoResult ? 1 : 0) << " " << (b.isNoResult ? 1 : 0) << "\n";
}

void runTinyBoardStressCases(std::ostringstream& out) {
  using RulesTestSupport::makeRules;
  Rand suiteRand("Tiny board stress test");
  const Board empty2x2(2, 2);
  const Board empty4x1(4, 1);
  const Board board7x1 = Board::parseBoard(7, 1, ".o.ox.o");
  const char* name = "Stress test on tiny boards";

  // These two differ only in whether suicide of several stones is allowed. In the first, O.OO with
  // White to move has a count of 1, because filling the last point would kill White's own group.
  playRandomTinyGame(out, suiteRand, empty2x2, makeRules(Rules::SIMPLE, Rules::TERRITORY, false, 0.5f), true);
  playRandomTinyGame(out, suiteRand, empty2x2, makeRules(Rules::SIMPLE, Rules::TERRITORY, true, 0.5f), true);
  // In the first game two passes in a row end each phase: PS1 is followed by PS0 with E one
  // higher, and in E2 the second pass gives PS2 and the result. The second game finishes with no
  // result when OO.. with Black to move stands for the third time since the last pass.
  Tests::expectOutput(name, out, R"%%(
5 .... NPX PS0 E0 0000 0000 0000
4 .X.. NPO PS0 E0 0000 0000 0000
3 .X.O NPX PS0 E0 0000 0000 0000
1 .XX. NPO PS0 E0 0000 0000 0000
3 .XX. NPX PS1 E0 0000 0000 0000
2 XXX. NPO PS0 E0 0000 0000 0000
4 ...O NPX PS0 E0 0000 0000 0000
4 ...O NPO PS1 E0 0000 0000 0000
1 O..O NPX PS0 E0 0000 0000 0000
3 O..O NPO PS1 E0 0000 0000 0000
2 O.OO NPX PS0 E0 0000 0000 0000
1 O.OO NPO PS1 E0 0000 0000 0000
2 O.OO NPX PS0 E1 0000 0000 0000
1 O.OO NPO PS1 E1 0000 0000 0000
2 O.OO NPX PS0 E2 0000 0000 2022
1 O.OO NPO PS1 E2 0000 0000 2022
2 O.OO NPX PS2 E2 0000 0000 2022
Winner: White
W-B Score: 2.5
isNoResult: 0
isResignation: 0
5 .... NPX PS0 E0 0000 0000 0000
4 ..X. NPO PS0 E0 0000 0000 0000
3 .OX. NPX PS0 E0 0000 0000 0000
2 XOX. NPO PS0 E0 0000 0000 0000
2 XOX. NPX PS1 E0 0000 0000 0000
2 X.XX NPO PS0 E0 0000 0000 0000
4 .O.. NPX PS0 E0 0000 0000 0000
3 XO.. NPO PS0 E0 0000 0000 0000
1 .OO. NPX PS0 E0 0000 0000 0000
3 .OO. NPO PS1 E0 0000 0000 0000
2 .OOO NPX PS0 E0 0000 0000 0000
4 X... NPO PS0 E0 0000 0000 0000
3 X..O NPX PS0 E0 0000 0000 0000
2 XX.O NPO PS0 E0 0000 0000 0000
3 ..OO NPX PS0 E0 0000 0000 0000
2 .XOO NPO PS0 E0 0000 0000 0000
2 .XOO NPX PS1 E0 0000 0000 0000
3 XX.. NPO PS0 E0 0000 0000 0000
2 XX.O NPX PS0 E0 0000 0000 0000
2 XXX. NPO PS0 E0 0000 0000 0000
4 ...O NPX PS0 E0 0000 0000 0000
3 .X.O NPO PS0 E0 0000 0000 0000
1 O..O NPX PS0 E0 0000 0000 0000
3 O..O NPO PS1 E0 0000 0000 0000
2 OO.O NPX PS0 E0 0000 0000 0000
4 ..X. NPO PS0 E0 0000 0000 0000
3 ..XO NPX PS0 E0 0000 0000 0000
3 ..XO NPO PS1 E0 0000 0000 0000
2 .OXO NPX PS0 E0 0000 0000 0000
2 .OXO NPO PS1 E0 0000 0000 0000
2 OO.O NPX PS0 E0 0000 0000 0000
4 ..X. NPO PS0 E0 0000 0000 0000
3 .OX. NPX PS0 E0 0000 0000 0000
2 .OXX NPO PS0 E0 0000 0000 0000
3 OO.. NPX PS0 E0 0000 0000 0000
2 OOX. NPO PS0 E0 0000 0000 0000
2 OO.O NPX PS0 E0 0000 0000 0000
4 ..X. NPO PS0 E0 0000 0000 0000
3 O.X. NPX PS0 E0 0000 0000 0000
2 O.XX NPO PS0 E0 0000 0000 0000
3 OO.. NPX PS0 E0 0000 0000 0000
2 OO.X NPO PS0 E0 0000 0000 0000
2 OOO. NPX PS0 E0 0000 0000 0000
4 ...X NPO PS0 E0 0000 0000 0000
3 O..X NPX PS0 E0 0000 0000 0000
2 O.XX NPO PS0 E0 0000 0000 0000
3 OO.. NPX PS0 E0 0000 0000 0000
Winner: Empty
W-B Score: 0
isNoResult: 1
isResignation: 0
)%%");

  playRandomTinyGame(out, suiteRand, empty2x2, makeRules(Rules::SIMPLE, Rules::AREA, false, 0.5f), false);
  playRandomTinyGame(out, suiteRand, empty2x2, makeRules(Rules::SIMPLE, Rules::AREA, false, 0.5f), false);
  playRandomTinyGame(out, suiteRand, empty2x2, makeRules(Rules::SIMPLE, Rules::AREA, true, 0.5f), false);
  playRandomTinyGame(out, suiteRand, empty2x2, makeRules(Rules::SIMPLE, Rules::AREA, true, 0.5f), false);
  // These scores can be worked out by hand as White's area minus Black's plus the komi. The second
  // game ends at OOX. with 2 - 1 + 0.5 = 1.5, the empty point touching both colours and counting
  // for neither; the third ends at .XOX with 1 - 2 + 0.5 = -0.5. In the second game White's stone
  // after Black's pass also puts PS back to 0.
  Tests::expectOutput(name, out, R"%%(
5 .... NPX PS0 E0 0000 0000 0000
5 .... NPO PS1 E0 0000 0000 0000
5 .... NPX PS2 E0 0000 0000 0000
Winner: White
W-B Score: 0.5
isNoResult: 0
isResignation: 0
5 .... NPX PS0 E0 0000 0000 0000
5 .... NPO PS1 E0 0000 0000 0000
4 O... NPX PS0 E0 0000 0000 0000
3 O.X. NPO PS0 E0 0000 0000 0000
2 OOX. NPX PS0 E0 0000 0000 0000
2 OOX. NPO PS1 E0 0000 0000 0000
2 OOX. NPX PS2 E0 0000 0000 0000
Winner: White
W-B Score: 1.5
isNoResult: 0
isResignation: 0
5 .... NPX PS0 E0 0000 0000 0000
4 .X.. NPO PS0 E0 0000 0000 0000
3 .XO. NPX PS0 E0 0000 0000 0000
2 .XOX NPO PS0 E0 0000 0000 0000
2 .XOX NPX PS1 E0 0000 0000 0000
2 .XOX NPO PS2 E0 0000 0000 0000
Winner: Black
W-B Score: -0.5
isNoResult: 0
isResignation: 0
5 .... NPX PS0 E0 0000 0000 0000
4 ...X NPO PS0 E0 0000 0000 0000
3 ..OX NPX PS0 E0 0000 0000 0000
3 ..OX NPO PS1 E0 0000 0000 0000
3 ..OX NPX PS2 E0 0000 0000 0000
Winner: White
W-B Score: 0.5
isNoResult: 0
isResignation: 0
)%%");

  playRandomTinyGame(out, suiteRand, board7x1, makeRules(Rules::SIMPLE, Rules::TERRITORY, false, 0.5f), true);
  // After Black's first capture White is left with just the pass: retaking on the fourth point is
  // barred as a ko, and the other two empty points are suicide. That pass leaves PS at 0, so it
  // does not count towards ending the phase.
  Tests::expectOutput(name, out, R"%%(
3 .O.OX.O NPX PS0 E0 0000000 0000000 0000000
1 .OX.X.O NPO PS0 E0 0000000 0000000 0000000
4 .OX.X.O NPX PS0 E0 0000000 0000000 0000000
2 .OXXX.O NPO PS0 E0 0000000 0000000 0000000
4 .O...OO NPX PS0 E0 0000000 0000000 0000000
6 .O..X.. NPO PS0 E0 0000000 0000000 0000000
4 .O..XO. NPX PS0 E0 0000000 0000000 0000000
3 .O.XXO. NPO PS0 E0 0000000 0000000 0000000
2 .O.XXO. NPX PS1 E0 0000000 0000000 0000000
3 .O.XX.X NPO PS0 E0 0000000 0000000 0000000
3 OO.XX.X NPX PS0 E0 0000000 0000000 0000000
4 ..XXX.X NPO PS0 E0 0000000 0000000 0000000
3 ..XXXO. NPX PS0 E0 0000000 0000000 0000000
2 .XXXXO. NPO PS0 E0 0000000 0000000 0000000
2 .XXXXO. NPX PS1 E0 0000000 0000000 0000000
1 .XXXX.X NPO PS0 E0 0000000 0000000 0000000
3 .XXXX.X NPX PS0 E0 0000000 0000000 0000000
2 .XXXXXX NPO PS0 E0 0000000 0000000 0000000
7 O...... NPX PS0 E0 0000000 0000000 0000000
5 O....X. NPO PS0 E0 0000000 0000000 0000000
5 O..O.X. NPX PS0 E0 0000000 0000000 0000000
3 .X.O.X. NPO PS0 E0 0000000 0000000 0000000
3 .X.OOX. NPX PS0 E0 0000000 0000000 0000000
3 XX.OOX. NPO PS0 E0 0000000 0000000 0000000
3 ..OOOX. NPX PS0 E0 0000000 0000000 0000000
3 X.OOOX. NPO PS0 E0 0000000 0000000 0000000
1 X.OOO.O NPX PS0 E0 0000000 0000000 0000000
3 X.OOO.O NPO PS0 E0 0000000 0000000 0000000
2 X.OOOOO NPX PS0 E0 0000000 0000000 0000000
2 X.OOOOO NPO PS1 E0 0000000 0000000 0000000
2 .OOOOOO NPX PS0 E0 0000000 0000000 0000000
1 .OOOOOO NPO PS1 E0 0000000 0000000 0000000
2 .OOOOOO NPX PS0 E1 0000000 0000000 0000000
7 X...... NPO PS0 E1 0000000 0000000 0000000
6 X..O... NPX PS0 E1 0000000 0000000 0000000
5 XX.O... NPO PS0 E1 0000000 0000000 0000000
1 XX.O.O. NPX PS0 E1 0000000 0000000 0000000
4 XX.O.O. NPO PS1 E1 0000000 0000000 0000000
3 ..OO.O. NPX PS0 E1 0000000 0000000 0000000
4 .XOO.O. NPO PS0 E1 0000000 0000000 0000000
2 O.OO.O. NPX PS0 E1 0100000 0000000 0000000
4 O.OO.O. NPO PS0 E1 0000000 0000000 0000000
2 OOOO.O. NPX PS0 E1 0000000 0000000 0000000
5 ....XO. NPO PS0 E1 0000000 0000000 0000000
4 ..O.XO. NPX PS0 E1 0000000 0000000 0000000
5 ..O.X.X NPO PS0 E1 0000000 0000010 0000000
4 O.O.X.X NPX PS0 E1 0000000 0000010 0000000
3 O.O.XXX NPO PS0 E1 0000000 0000000 0000000
2 O.O.XXX NPX PS1 E1 0000000 0000000 0000000
3 O.O.XXX NPO PS0 E2 0000000 0000000 2020111
2 OOO.XXX NPX PS0 E2 0000000 0000000 2020111
2 OOO.XXX NPO PS1 E2 0000000 0000000 2020111
4 OOOO... NPX PS0 E2 0000000 0000000 2020111
3 OOOO..X NPO PS0 E2 0000000 0000000 2020111
2 OOOO.O. NPX PS0 E2 0000000 0000000 2020111
5 ....XO. NPO PS0 E2 0000000 0000000 2020111
4 ...O.O. NPX PS0 E2 0000000 0000000 2020111
5 X..O.O. NPO PS0 E2 0000000 0000000 2020111
4 X..O.OO NPX PS0 E2 0000000 0000000 2020111
5 X..OX.. NPO PS0 E2 0000000 0000000 2020111
4 X..OX.O NPX PS0 E2 0000000 0000000 2020111
3 XX.OX.O NPO PS0 E2 0000000 0000000 2020111
4 ..OOX.O NPX PS0 E2 0000000 0000000 2020111
4 ..OOXX. NPO PS0 E2 0000000 0000000 2020111
5 ..OO..O NPX PS0 E2 0000000 0000000 2020111
4 ..OOX.O NPO PS0 E2 0000000 0000000 2020111
3 O.OOX.O NPX PS0 E2 0000000 0000000 2020111
2 O.OOXX. NPO PS0 E2 0000000 0000000 2020111
4 O.OO..O NPX PS0 E2 0000000 0000000 2020111
2 O.OOX.O NPO PS0 E2 0000000 0000000 2020111
3 O.OO.OO NPX PS0 E2 0000000 0000000 2020111
2 .XOO.OO NPO PS0 E2 0000000 1000000 2020111
2 .XOO.OO NPX PS0 E2 0000000 0000000 2020111
2 .XOO.OO NPO PS1 E2 0000000 0000000 2020111
3 O.OO.OO NPX PS0 E2 0100000 0000000 2020111
3 O.OO.OO NPO PS0 E2 0000000 0000000 2020111
2 OOOO.OO NPX PS0 E2 0000000 0000000 2020111
7 ....X.. NPO PS0 E2 0000000 0000000 2020111
6 ....X.O NPX PS0 E2 0000000 0000000 2020111
4 ...XX.O NPO PS0 E2 0000000 0000000 2020111
4 O..XX.O NPX PS0 E2 0000000 0000000 2020111
3 O..XXX. NPO PS0 E2 0000000 0000000 2020111
3 OO.XXX. NPX PS0 E2 0000000 0000000 2020111
2 OO.XXXX NPO PS0 E2 0000000 0000000 2020111
5 OOO.... NPX PS0 E2 0000000 0000000 2020111
3 OOO.X.. NPO PS0 E2 0000000 0000000 2020111
3 OOO.X.O NPX PS0 E2 0000000 0000000 2020111
1 OOO.XX. NPO PS0 E2 0000000 0000000 2020111
3 OOO.XX. NPX PS1 E2 0000000 0000000 2020111
2 OOO.XXX NPO PS0 E2 0000000 0000000 2020111
2 OOO.XXX NPX PS1 E2 0000000 0000000 2020111
4 ...XXXX NPO PS0 E2 0000000 0000000 2020111
1 .O.XXXX NPX PS0 E2 0000000 0000000 2020111
3 .O.XXXX NPO PS1 E2 0000000 0000000 2020111
5 .OO.... NPX PS0 E2 0000000 0000000 2020111
4 .OOX... NPO PS0 E2 0000000 0000000 2020111
3 .OO.O.. NPX PS0 E2 0000000 0000000 2020111
4 .OO.O.X NPO PS0 E2 0000000 0000000 2020111
1 .OOOO.X NPX PS0 E2 0000000 0000000 2020111
3 .OOOO.X NPO PS1 E2 0000000 0000000 2020111
1 .OOOOO. NPX PS0 E2 0000000 0000000 2020111
3 .OOOOO. NPO PS1 E2 0000000 0000000 2020111
2 OOOOOO. NPX PS0 E2 0000000 0000000 2020111
1 OOOOOO. NPO PS1 E2 0000000 0000000 2020111
2 OOOOOO. NPX PS2 E2 0000000 0000000 2020111
Winner: White
W-B Score: 1.5
isNoResult: 0
isResignation: 0
)%%");

  playRandomTinyGame(out, suiteRand, empty4x1, makeRules(Rules::POSITIONAL, Rules::TERRITORY, false, 0.5f),
                     true);
  // The legal count keeps points that are ko-prohibited in an encore. At O.O. with Black to move
  // and 0100 in E1 it is 2: the pass and the barred second point, the fourth being suicide. Black
  // chooses the barred point, and the next line has the same stones, no prohibition and PS0: a
  // pass for ko, which adds nothing to the ending passes.
  Tests::expectOutput(name, out, R"%%(
5 .... NPX PS0 E0 0000 0000 0000
4 X... NPO PS0 E0 0000 0000 0000
1 X.O. NPX PS0 E0 0000 0000 0000
3 X.O. NPO PS1 E0 0000 0000 0000
2 X.OO NPX PS0 E0 0000 0000 0000
3 XX.. NPO PS0 E0 0000 0000 0000
3 XX.. NPX PS1 E0 0000 0000 0000
3 XX.. NPO PS0 E1 0000 0000 0000
2 XX.O NPX PS0 E1 0000 0000 0000
2 XXX. NPO PS0 E1 0000 0000 0000
4 ...O NPX PS0 E1 0000 0000 0000
3 X..O NPO PS0 E1 0000 0000 0000
2 X.OO NPX PS0 E1 0000 0000 0000
3 XX.. NPO PS0 E1 0000 0000 0000
3 ..O. NPX PS0 E1 0000 0000 0000
2 .XO. NPO PS0 E1 0000 0000 0000
2 O.O. NPX PS0 E1 0100 0000 0000
3 O.O. NPO PS0 E1 0000 0000 0000
2 OOO. NPX PS0 E1 0000 0000 0000
4 ...X NPO PS0 E1 0000 0000 0000
3 ..O. NPX PS0 E1 0000 0000 0000
3 X.O. NPO PS0 E1 0000 0000 0000
1 .OO. NPX PS0 E1 0000 0000 0000
3 .OO. NPO PS1 E1 0000 0000 0000
2 OOO. NPX PS0 E1 0000 0000 0000
1 OOO. NPO PS1 E1 0000 0000 0000
2 OOO. NPX PS0 E2 0000 0000 2220
1 OOO. NPO PS1 E2 0000 0000 2220
2 OOO. NPX PS2 E2 0000 0000 2220
Winner: White
W-B Score: 0.5
isNoResult: 0
isResignation: 0
)%%");

  playRandomTinyGame(out, suiteRand, empty4x1, makeRules(Rules::SITUATIONAL, Rules::TERRITORY, false, 0.5f),
                     true);
  // In the main phase a move may not bring back the same stones with the same player to move. O..X
  // with White to move counts 2, the pass and the third point, since the second would give OO.X
  // with Black to move, seen earlier. In E1 a plain pass at O.O. sets PS1 and leaves Black's mark
  // 0100 in place, whereas a pass for ko clears the mark.
  Tests::expectOutput(name, out, R"%%(
5 .... NPX PS0 E0 0000 0000 0000
4 X... NPO PS0 E0 0000 0000 0000
3 .O.. NPX PS0 E0 0000 0000 0000
3 .O.X NPO PS0 E0 0000 0000 0000
2 OO.X NPX PS0 E0 0000 0000 0000
2 ..XX NPO PS0 E0 0000 0000 0000
2 O.XX NPX PS0 E0 0000 0000 0000
2 O.XX NPO PS1 E0 0000 0000 0000
3 OO.. NPX PS0 E0 0000 0000 0000
3 ..X. NPO PS0 E0 0000 0000 0000
2 O.X. NPX PS0 E0 0000 0000 0000
1 .XX. NPO PS0 E0 0000 0000 0000
3 .XX. NPX PS1 E0 0000 0000 0000
2 .XXX NPO PS0 E0 0000 0000 0000
4 O... NPX PS0 E0 0000 0000 0000
2 O..X NPO PS0 E0 0000 0000 0000
2 O.O. NPX PS0 E0 0000 0000 0000
1 .XO. NPO PS0 E0 0000 0000 0000
2 .XO. NPX PS1 E0 0000 0000 0000
1 .X.X NPO PS0 E0 0000 0000 0000
2 .X.X NPX PS1 E0 0000 0000 0000
2 .X.X NPO PS0 E1 0000 0000 0000
2 .XO. NPX PS0 E1 0001 0000 0000
2 .XO. NPO PS0 E1 0000 0000 0000
2 O.O. NPX PS0 E1 0100 0000 0000
3 O.O. NPO PS1 E1 0100 0000 0000
2 O.OO NPX PS0 E1 0000 0000 0000
3 .X.. NPO PS0 E1 0000 0000 0000
3 .X.O NPX PS0 E1 0000 0000 0000
2 XX.O NPO PS0 E1 0000 0000 0000
3 ..OO NPX PS0 E1 0000 0000 0000
2 X.OO NPO PS0 E1 0000 0000 0000
2 .OOO NPX PS0 E1 0000 0000 0000
4 X... NPO PS0 E1 0000 0000 0000
1 X.O. NPX PS0 E1 0000 0000 0000
3 X.O. NPO PS1 E1 0000 0000 0000
1 .OO. NPX PS0 E1 0000 0000 0000
3 .OO. NPO PS1 E1 0000 0000 0000
2 .OOO NPX PS0 E1 0000 0000 0000
4 X... NPO PS0 E1 0000 0000 0000
3 X..O NPX PS0 E1 0000 0000 0000
3 X..O NPO PS1 E1 0000 0000 0000
2 X.OO NPX PS0 E1 0000 0000 0000
3 XX.. NPO PS0 E1 0000 0000 0000
3 ..O. NPX PS0 E1 0000 0000 0000
1 .XO. NPO PS0 E1 0000 0000 0000
2 .XO. NPX PS1 E1 0000 0000 0000
2 .X.X NPO PS0 E1 0000 0010 0000
3 .X.X NPX PS0 E1 0000 0000 0000
2 XX.X NPO PS0 E1 0000 0000 0000
1 XX.X NPX PS1 E1 0000 0000 0000
2 XX.X NPO PS0 E2 0000 0000 1101
1 XX.X NPX PS1 E2 0000 0000 1101
2 XX.X NPO PS2 E2 0000 0000 1101
Winner: Black
W-B Score: -3.5
isNoResult: 0
isResignation: 0
)%%");

  playRandomTinyGame(out, suiteRand, empty4x1, makeRules(Rules::SIMPLE, Rules::AREA, false, 0.5f), true);
  // The result comes on a line with PS1, not PS2: White passes at OO.X for the second time, and
  // the repeated pass ends the game without an answer from Black. The score is 2 - 1 + 0.5 = 1.5,
  // as the third point touches both colours.
  Tests::expectOutput(name, out, R"%%(
5 .... NPX PS0 E0 0000 0000 0000
4 ...X NPO PS0 E0 0000 0000 0000
3 ..O. NPX PS0 E0 0000 0000 0000
2 .XO. NPO PS0 E0 0000 0000 0000
1 O.O. NPX PS0 E0 0000 0000 0000
3 O.O. NPO PS0 E0 0000 0000 0000
2 O.OO NPX PS0 E0 0000 0000 0000
3 .X.. NPO PS0 E0 0000 0000 0000
2 .XO. NPX PS0 E0 0000 0000 0000
1 .X.X NPO PS0 E0 0000 0000 0000
3 .X.X NPX PS0 E0 0000 0000 0000
2 .XXX NPO PS0 E0 0000 0000 0000
4 O... NPX PS0 E0 0000 0000 0000
4 O... NPO PS1 E0 0000 0000 0000
3 OO.. NPX PS0 E0 0000 0000 0000
3 ..X. NPO PS0 E0 0000 0000 0000
2 .OX. NPX PS0 E0 0000 0000 0000
1 X.X. NPO PS0 E0 0000 0000 0000
3 X.X. NPX PS0 E0 0000 0000 0000
2 X.XX NPO PS0 E0 0000 0000 0000
3 .O.. NPX PS0 E0 0000 0000 0000
3 .O.X NPO PS0 E0 0000 0000 0000
1 .OO. NPX PS0 E0 0000 0000 0000
3 .OO. NPO PS1 E0 0000 0000 0000
2 OOO. NPX PS0 E0 0000 0000 0000
4 ...X NPO PS0 E0 0000 0000 0000
3 O..X NPX PS0 E0 0000 0000 0000
2 O.XX NPO PS0 E0 0000 0000 0000
3 OO.. NPX PS0 E0 0000 0000 0000
2 OO.X NPO PS0 E0 0000 0000 0000
2 OO.X NPX PS1 E0 0000 0000 0000
3 ..XX NPO PS0 E0 0000 0000 0000
2 O.XX NPX PS0 E0 0000 0000 0000
2 O.XX NPO PS1 E0 0000 0000 0000
3 OO.. NPX PS0 E0 0000 0000 0000
2 OO.X NPO PS0 E0 0000 0000 0000
2 OO.X NPX PS1 E0 0000 0000 0000
Winner: White
W-B Score: 1.5
isNoResult: 0
isResignation: 0
)%%");

  playRandomTinyGame(out, suiteRand, empty4x1, makeRules(Rules::POSITIONAL, Rules::AREA, false, 0.5f), true);
  // Superko shows in the counts. At .O.. with Black to move it is 2, the pass and the third point:
  // the first is suicide and the fourth would bring back .O.X. At OOO. Black has the pass alone,
  // since taking the three stones would bring back ...X from the second line. White ends with the
  // whole row, 4 + 0.5 = 4.5.
  Tests::expectOutput(name, out, R"%%(
5 .... NPX PS0 E0 0000 0000 0000
4 ...X NPO PS0 E0 0000 0000 0000
1 .O.X NPX PS0 E0 0000 0000 0000
3 .O.X NPO PS1 E0 0000 0000 0000
2 OO.X NPX PS0 E0 0000 0000 0000
3 ..XX NPO PS0 E0 0000 0000 0000
2 .O.. NPX PS0 E0 0000 0000 0000
4 .O.. NPO PS1 E0 0000 0000 0000
2 OO.. NPX PS0 E0 0000 0000 0000
3 OO.. NPO PS1 E0 0000 0000 0000
1 OOO. NPX PS0 E0 0000 0000 0000
1 OOO. NPO PS1 E0 0000 0000 0000
1 OOO. NPX PS2 E0 0000 0000 0000
Winner: White
W-B Score: 4.5
isNoResult: 0
isResignation: 0
)%%");

  playRandomTinyGame(out, suiteRand, empty4x1, makeRules(Rules::SITUATIONAL, Rules::AREA, false, 0.5f), true);
  // At .OOO Black may only pass: capturing from the first point would give X... with White to
  // move, the situation of the second line. White can't fill that point either, as it would be
  // suicide, so two passes end the game.
  Tests::expectOutput(name, out, R"%%(
5 .... NPX PS0 E0 0000 0000 0000
4 X... NPO PS0 E0 0000 0000 0000
3 .O.. NPX PS0 E0 0000 0000 0000
3 .O.X NPO PS0 E0 0000 0000 0000
1 .OO. NPX PS0 E0 0000 0000 0000
3 .OO. NPO PS1 E0 0000 0000 0000
1 .OOO NPX PS0 E0 0000 0000 0000
1 .OOO NPO PS1 E0 0000 0000 0000
1 .OOO NPX PS2 E0 0000 0000 0000
Winner: White
W-B Score: 4.5
isNoResult: 0
isResignation: 0
)%%");
}

// Checks that clearing a history into an encore phase gives the same state as passing into it.
// histA is played forward while histB is cleared anew, first for phase 1 and then for phase 2.
void runClearingToEncoreCases(std::ostringstream& out) {
  const Board board = Board::parseBoard(4, 4, "..o.\n.o.o\n.xox\n..xx\n");
  const Rules rules = RulesTestSupport::makeRules(Rules::SIMPLE, Rules::TERRITORY, true, 0.5f);
  BoardHistory histA(board, P_BLACK, rules, 0);
  BoardHistory histB(board, P_BLACK, rules, 0);
  // histA needs a board of its own to move on. Passes leave the stones alone, which is why board
  // can serve both histories below.
  Board boardA(board);
  const char* name = "Board history clearing directly to the encore";

  RulesTestSupport::playCheckedMove(histA, boardA, Board::PASS_LOC, P_BLACK, __LINE__);
  RulesTestSupport::playCheckedMove(histA, boardA, Board::PASS_LOC, P_WHITE, __LINE__);
  // Black is to move again after two passes, so the clear names Black as well. In an encore the
  // player to move goes into the situation hash, and naming White would make the two hashes
  // differ.
  histB.clear(board, P_BLACK, histB.rules, 1);
  printHistoryPair(out, histA, histB, board);
  // Only the move counts and the start index of the hash list differ, 2 against 0, because histA
  // keeps its passes while its hash list began anew with the encore.
  Tests::expectOutput(name, out, R"%%(
2 0
1 1
F43A55D89EAFC93CA62848648DA051CF F43A55D89EAFC93CA62848648DA051CF
2 0
D314459C37E7C630DCB23301AE1B492C D314459C37E7C630DCB23301AE1B492C
D314459C37E7C630DCB23301AE1B492C D314459C37E7C630DCB23301AE1B492C
D314459C37E7C630DCB23301AE1B492C D314459C37E7C630DCB23301AE1B492C
D314459C37E7C630DCB23301AE1B492C D314459C37E7C630DCB23301AE1B492C
D314459C37E7C630DCB23301AE1B492C D314459C37E7C630DCB23301AE1B492C
D314459C37E7C630DCB23301AE1B492C D314459C37E7C630DCB23301AE1B492C
0 0
0 0
0 0
1 1
00000000000000000000000000000000 00000000000000000000000000000000
0 0
0000000000000000
0000000000000000
0 0
0 0
0 0
0 0
0 0
)%%");

  RulesTestSupport::playCheckedMove(histA, boardA, Board::PASS_LOC, P_BLACK, __LINE__);
  RulesTestSupport::playCheckedMove(histA, boardA, Board::PASS_LOC, P_WHITE, __LINE__);
  histB.clear(board, P_BLACK, histB.rules, 2);
  printHistoryPair(out, histA, histB, board);
  // The start colours of the second encore are now filled in for both and match the board: ..o.
  // gives 0020 and .xox gives 0121. histA's four passes make the differing values 4 against 0.
  Tests::expectOutput(name, out, R"%%(
4 0
1 1
F43A55D89EAFC93CA62848648DA051CF F43A55D89EAFC93CA62848648DA051CF
4 0
D314459C37E7C630DCB23301AE1B492C D314459C37E7C630DCB23301AE1B492C
D314459C37E7C630DCB23301AE1B492C D314459C37E7C630DCB23301AE1B492C
D314459C37E7C630DCB23301AE1B492C D314459C37E7C630DCB23301AE1B492C
D314459C37E7C630DCB23301AE1B492C D314459C37E7C630DCB23301AE1B492C
D314459C37E7C630DCB23301AE1B492C D314459C37E7C630DCB23301AE1B492C
D314459C37E7C630DCB23301AE1B492C D314459C37E7C630DCB23301AE1B492C
0 0
0 0
0 0
2 2
00000000000000000000000000000000 00000000000000000000000000000000
0 0
0020020201210011
0020020201210011
0 0
0 0
0 0
0 0
0 0
)%%");
}

// Plays a ko capture, a pass for ko and the filling of that ko in the first encore, then checks
// the resulting board.
void runSearchFailureCase(std::ostringstream& out) {
  RulesTestSupport::Game game(9, 9,
                              {"XXXXXXXXX", "X.OXXXXXX", "XXXXOXXXX", "XXX.OOXX.", "OXXXOOXXX", ".OXXXXXXO",
                               "XXXX.XOOO", "XXXOXOOOO", "XXXOO.OOO"},
                              RulesTestSupport::makeRules(Rules::SIMPLE, Rules::TERRITORY, false, 0.5f));
  game.pass(P_BLACK);
  game.pass(P_WHITE);
  // The moves below depend on the two passes having opened the first encore: in the main phase
  // Black could not choose (4,7) straight after the capture, since that would retake the ko.
  testAssert(game.hist.encorePhase == 1);
  game.play(P_BLACK, 8, 3);
  game.play(P_WHITE, 4, 6);  // takes the black stone at (4,7) as a ko
  game.play(P_BLACK, 4, 7);  // a pass for ko
  game.play(P_WHITE, 4, 7);  // fills the ko
  // White holds both E3 and E2 in the text, which are (4,6) and (4,7), so Black's pass for ko left
  // no stone behind. The printed hash would also change with any stone.
  out << game.board << "\n";
  Tests::expectOutput("Test case failing in search before", out, R"%%(
HASH: C377EB251DBAB5E2F6C1BABE18EEE392
   A B C D E F G H J
 9 X X X X X X X X X
 8 X . O X X X X X X
 7 X X X X O X X X X
 6 X X X . O O X X X
 5 O X X X O O X X X
 4 . O X X X X X X O
 3 X X X X O X O O O
 2 X X X O O O O O O
 1 X X X O O . O O O
)%%");
}

}  // namespace

// out has to arrive empty, because the first stored text starts with the first game's opening
// line. Each runner checks all it writes before the next one begins.
void RulesTestSupport::runTinyBoardAndClearingCases(std::ostringstream& out) {
  runTinyBoardStressCases(out);
  runClearingToEncoreCases(out);
  runSearchFailureCase(out);
}
