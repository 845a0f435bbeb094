/*
 * Moves a board and its history in step for the rules tests and prints what they hold. Game's play
 * and pass go through playCheckedMove, which notes the state before the move, applies it and then
 * has assertSituationHash check the result; applyUnchecked skips all of that. The print functions
 * only read their arguments, and passOutScore works on copies, so neither disturbs a game under
 * way.
 */
#include "tools/testrulessupport.h"

#include "core/global.h"
#include "tools/testassert.h"

namespace RulesTestSupport {

namespace {
std::string joinRows(const std::vector<std::string>& rows) {
  std::string text;
  for(const std::string& row : rows)
    text += row + "\n";
  return text;
}
}  // namespace

// board is declared before hist in the struct, so it is already parsed when hist is built from it;
// the two members must keep that order.
Game::Game(int xSize, int ySize, const std::vector<std::string>& rows, const Rules& rules, Player firstPla)
    : board(Board::parseBoard(xSize, ySize, joinRows(rows))), hist(board, firstPla, rules, 0) {}

void Game::play(Player pla, int x, int y, int line) { playCheckedMove(hist, board, at(x, y), pla, line); }

void Game::pass(Player pla, int line) { playCheckedMove(hist, board, Board::PASS_LOC, pla, line); }

void Game::applyUnchecked(Player pla, int x, int y) { hist.applyMove(board, at(x, y), pla, nullptr); }

void assertSituationHash(const BoardHistory& hist, const Board& board, Player nextPla) {
  testAssert(!hist.koHashHistory.empty());
  Hash128 expected = board.pos_hash;
  // During an encore the player to move is folded in whatever the ko rule is, along with the
  // prohibited points of both colours. XOR makes the scan order irrelevant.
  if(hist.encorePhase > 0) {
    expected ^= Board::ZOBRIST_PLAYER_HASH[nextPla];
    for(int y = 0; y < board.y_size; y++) {
      for(int x = 0; x < board.x_size; x++) {
        Loc loc = Board::locOf(x, y, board.x_size);
        if(hist.blackKoProhibited[loc]) expected ^= Board::ZOBRIST_KO_PROHIB_HASH[loc][P_BLACK];
        if(hist.whiteKoProhibited[loc]) expected ^= Board::ZOBRIST_KO_PROHIB_HASH[loc][P_WHITE];
      }
    }
  } else if(hist.rules.koRule == Rules::SITUATIONAL) {
    // Under the other ko rules the main phase keeps the bare position hash, so who is to move
    // makes no difference there.
    expected ^= Board::ZOBRIST_PLAYER_HASH[nextPla];
  }
  testAssert(hist.koHashHistory.back() == expected);
}

void playCheckedMove(BoardHistory& hist, Board& board, Loc loc, Player pla, int step) {
  // Both values must be read before applyMove, which changes the history they describe.
  bool passWouldEndPhase = hist.passWouldEndPhase(board, pla);
  int encorePhaseBefore = hist.encorePhase;
  if(!hist.isLegal(board, loc, pla)) throw StringError("Illegal move on line " + Global::intToString(step));
  hist.applyMove(board, loc, pla, nullptr);
  assertSituationHash(hist, board, getOpp(pla));
  if(loc == Board::PASS_LOC) {
    // A pass can end a phase in two ways: by moving on to another encore phase, or by finishing
    // the game, where encorePhase may stay as it was.
    bool endedPhase = hist.encorePhase != encorePhaseBefore || hist.isGameFinished;
    if(passWouldEndPhase != endedPhase)
      throw StringError(
          "hist.passWouldEndPhase returned different answer than what actually happened after a pass");
  }
}

void printResultLines(std::ostream& out, const BoardHistory& hist) {
  if(!hist.isGameFinished) {
    out << "Game is not over";
    return;
  }
  out << "Winner: " << Board::colorName(hist.winner) << "\n";
  out << "W-B Score: " << hist.finalWhiteMinusBlackScore << "\n";
  out << "isNoResult: " << (hist.isNoResult ? 1 : 0) << "\n";
  out << "isResignation: " << (hist.isResignation ? 1 : 0) << "\n";
}

void printIllegalPoints(std::ostream& out, const Board& board, const BoardHistory& hist, Player pla) {
  for(int y = 0; y < board.y_size; y++) {
    for(int x = 0; x < board.x_size; x++) {
      Loc loc = Board::locOf(x, y, board.x_size);
      // Occupied points and suicide are filtered out first, so what is left is refused by the
      // history, for instance as a ko.
      if(board.colors[loc] == C_EMPTY &&
         !board.isIllegalSuicide(loc, pla, hist.rules.multiStoneSuicideLegal) &&
         !hist.isLegal(board, loc, pla))
        out << "Illegal: " << Board::locToCoordString(loc, board) << " " << Board::colorChar(pla) << "\n";
      if(hist.encorePhase > 0 && hist.isKoProhibited(pla, loc))
        out << "Ko-prohibited: " << Board::locToCoordString(loc, board) << " " << Board::colorChar(pla)
            << "\n";
    }
  }
}

void printKoProhibitions(std::ostream& out, const Board& board, const BoardHistory& hist) {
  for(int y = 0; y < board.y_size; y++) {
    for(int x = 0; x < board.x_size; x++) {
      Loc loc = Board::locOf(x, y, board.x_size);
      if(hist.blackKoProhibited[loc])
        out << "Ko prohibited black at " << Board::locToString(loc, board) << "\n";
      if(hist.whiteKoProhibited[loc])
        out << "Ko prohibited white at " << Board::locToString(loc, board) << "\n";
    }
  }
}

void printState(std::ostream& out, const Board& board, const BoardHistory& hist) {
  out << board << "\n";
  printKoProhibitions(out, board, hist);
}

float passOutScore(const BoardHistory& hist, const Board& board) {
  BoardHistory passedHist(hist);
  Board passedBoard(board);
  // Passing starts with the opponent of the last mover, or with Black when no move has been made.
  Player pla = hist.moveHistory.empty() ? P_BLACK : getOpp(hist.moveHistory.back().pla);
  while(!passedHist.isGameFinished) {
    passedHist.applyMove(passedBoard, Board::PASS_LOC, pla, nullptr);
    pla = getOpp(pla);
  }
  float score = passedHist.finalWhiteMinusBlackScore;
  // Scoring the finished game again must give the same number, and so must scoring the untouched
  // position without the passes.
  passedHist.finishGameByScore(passedBoard);
  testAssert(passedHist.finalWhiteMinusBlackScore == score);
  BoardHistory directHist(hist);
  directHist.finishGameByScore(board);
  testAssert(directHist.finalWhiteMinusBlackScore == score);
  return score;
}

Rules makeRules(int koRule, int scoringRule, bool multiStoneSuicideLegal, float komi) {
  Rules rules;
  rules.koRule = koRule;
  rules.scoringRule = scoringRule;
  rules.multiStoneSuicideLegal = multiStoneSuicideLegal;
  rules.komi = komi;
  return rules;
}

}  // namespace RulesTestSupport
