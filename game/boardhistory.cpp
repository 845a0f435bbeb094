/*
 * Carries a game of Go from move to move: which points the ko rules forbid, when passes end a
 * phase, and what the result is. applyMove drives it: it changes the caller's board, appends the
 * new situation hash, works out the other side's bans, then lets passes end the phase or a
 * repetition void the game. Under area scoring the end of a phase scores the board; under
 * territory scoring two encore phases come first. Bans and hashes describe the position after the
 * last applyMove, so callers must keep passing that same board.
 */
#include "game/boardhistory.h"

#include <algorithm>
#include <atomic>

#include "game/assertedunreachable.h"
#include "game/kohashlookup.h"

namespace {
std::atomic<uint64_t> nextHistoryId(1);

uint64_t newHistoryId() { return nextHistoryId.fetch_add(1, std::memory_order_relaxed); }

// A komi whose value is not a whole number within the 32-bit range (or is NaN) is not treated as whole;
// testing the range first keeps the cast defined.
bool isWholeKomi(float komi) {
  double k = static_cast<double>(komi);
  if(!(k >= -2147483648.0 && k < 2147483648.0)) return false;
  return static_cast<double>(static_cast<int32_t>(k)) == k;
}
}  // namespace

BoardHistory::BoardHistory()
    : rules(),
      moveHistory(),
      koHashHistory(),
      koHashHistoryStartMoveIdx(0),
      initialBoard(),
      initialPla(P_BLACK),
      recentBoards(),
      recentBoardIdx(0),
      consecutiveEndingPasses(0),
      hashesAfterBlackPass(),
      hashesAfterWhitePass(),
      encorePhase(0),
      koProhibHash(),
      koCapturesInEncore(),
      whiteBonusScore(0),
      isGameFinished(false),
      winner(C_EMPTY),
      finalWhiteMinusBlackScore(0.0f),
      isNoResult(false),
      isResignation(false),
      historyId(newHistoryId()) {
  std::fill(wasEverOccupiedOrPlayed, wasEverOccupiedOrPlayed + Board::MAX_ARR_SIZE, false);
  std::fill(superKoBanned, superKoBanned + Board::MAX_ARR_SIZE, false);
  std::fill(blackKoProhibited, blackKoProhibited + Board::MAX_ARR_SIZE, false);
  std::fill(whiteKoProhibited, whiteKoProhibited + Board::MAX_ARR_SIZE, false);
  std::fill(secondEncoreStartColors, secondEncoreStartColors + Board::MAX_ARR_SIZE, C_EMPTY);
}

BoardHistory::BoardHistory(const Board& board, Player pla, const Rules& r, int ePhase) : BoardHistory() {
  clear(board, pla, r, ePhase);
}

void BoardHistory::clearResult() {
  isGameFinished = false;
  winner = C_EMPTY;
  finalWhiteMinusBlackScore = 0.0f;
  isNoResult = false;
  isResignation = false;
}

// koProhibHash is the XOR of one key per set prohibition, so it and the two arrays must be reset
// together. The situation hashes are left alone, as clear() and endPhase() restart them
// themselves.
void BoardHistory::clearPhaseState() {
  std::fill(superKoBanned, superKoBanned + Board::MAX_ARR_SIZE, false);
  consecutiveEndingPasses = 0;
  hashesAfterBlackPass.clear();
  hashesAfterWhitePass.clear();
  std::fill(blackKoProhibited, blackKoProhibited + Board::MAX_ARR_SIZE, false);
  std::fill(whiteKoProhibited, whiteKoProhibited + Board::MAX_ARR_SIZE, false);
  koProhibHash = Hash128();
  koCapturesInEncore.clear();
}

void BoardHistory::clear(const Board& board, Player pla, const Rules& r, int ePhase) {
  rules = r;
  moveHistory.clear();
  koHashHistory.clear();
  koHashHistoryStartMoveIdx = 0;
  historyId = newHistoryId();

  initialBoard = board;
  initialPla = pla;
  for(int i = 0; i < NUM_RECENT_BOARDS; i++)
    recentBoards[i] = board;
  recentBoardIdx = 0;

  for(int y = 0; y < board.y_size; y++) {
    for(int x = 0; x < board.x_size; x++) {
      Loc loc = Board::locOf(x, y, board.x_size);
      wasEverOccupiedOrPlayed[loc] = board.colors[loc] != C_EMPTY;
    }
  }

  clearPhaseState();
  whiteBonusScore = 0;
  clearResult();

  if(rules.scoringRule == Rules::TERRITORY) {
    int numBlack = 0;
    int numWhite = 0;
    for(int y = 0; y < board.y_size; y++) {
      for(int x = 0; x < board.x_size; x++) {
        Color c = board.colors[Board::locOf(x, y, board.x_size)];
        if(c == C_BLACK)
          numBlack++;
        else if(c == C_WHITE)
          numWhite++;
      }
    }
    // Stones already on the board, and earlier captures, are charged the way applyMove charges a
    // played stone: 5 black and 4 white stones with no captures start White at +1.
    whiteBonusScore = (numBlack - numWhite) + board.num_black_captures - board.num_white_captures;
  }

  encorePhase = ePhase;
  if(encorePhase == 2)
    std::copy(board.colors, board.colors + Board::MAX_ARR_SIZE, secondEncoreStartColors);
  else
    std::fill(secondEncoreStartColors, secondEncoreStartColors + Board::MAX_ARR_SIZE, C_EMPTY);

  koHashHistory.push_back(situationHash(board, pla, encorePhase, koProhibHash));
}

const Board& BoardHistory::recentBoard(int movesAgo) const {
  // The second modulo turns a negative remainder positive: with index 1 and movesAgo 3, -2 becomes
  // slot 4. Only 0 to 5 moves back can be told apart; 6 wraps round to the current board.
  int idx = ((recentBoardIdx - movesAgo) % NUM_RECENT_BOARDS + NUM_RECENT_BOARDS) % NUM_RECENT_BOARDS;
  return recentBoards[idx];
}

Player BoardHistory::presumedNextMovePla() const {
  if(moveHistory.empty()) return initialPla;
  return getOpp(moveHistory.back().pla);
}

Hash128 BoardHistory::situationHashOf(Hash128 posHash, Player pla, int encorePhaseOf,
                                      Hash128 koProhibHashOf) const {
  Hash128 hash = posHash;
  hash ^= koProhibHashOf;
  if(encorePhaseOf > 0 || rules.koRule == Rules::SITUATIONAL) hash ^= Board::ZOBRIST_PLAYER_HASH[pla];
  return hash;
}

Hash128 BoardHistory::situationHash(const Board& board, Player pla, int encorePhaseOf,
                                    Hash128 koProhibHashOf) const {
  return situationHashOf(board.pos_hash, pla, encorePhaseOf, koProhibHashOf);
}

// Must agree with situationHashOf for phase 0 without prohibitions, because its value is searched
// for among hashes made there.
Hash128 BoardHistory::mainPhaseSituationHash(Hash128 posHash, Player pla) const {
  Hash128 hash = posHash;
  if(rules.koRule == Rules::SITUATIONAL) hash ^= Board::ZOBRIST_PLAYER_HASH[pla];
  return hash;
}

bool BoardHistory::koHashOccursInHistory(Hash128 hash, const KoHashLookup* koHashLookup) const {
  size_t start = 0;
  // A matching lookup answers for the first numHashes() entries, and the loop covers those added
  // since. Without one the whole history is scanned, which gives the same answer at greater cost.
  if(koHashLookup != nullptr && koHashLookup->describesStartOf(*this)) {
    if(koHashLookup->containsHash(hash)) return true;
    start = static_cast<size_t>(koHashLookup->numHashes());
  }
  for(size_t i = start; i < koHashHistory.size(); i++) {
    if(koHashHistory[i] == hash) return true;
  }
  return false;
}

int BoardHistory::numberOfKoHashOccurrencesInHistory(Hash128 hash, const KoHashLookup* koHashLookup) const {
  size_t start = 0;
  int count = 0;
  if(koHashLookup != nullptr && koHashLookup->describesStartOf(*this)) {
    count += koHashLookup->numberOfOccurrences(hash);
    start = static_cast<size_t>(koHashLookup->numHashes());
  }
  for(size_t i = start; i < koHashHistory.size(); i++) {
    if(koHashHistory[i] == hash) count++;
  }
  return count;
}

void BoardHistory::changeKomi(float komi) {
  rules.komi = komi;
  clearResult();
}

void BoardHistory::setKoProhibited(Player pla, Loc loc, bool value) {
  bool* prohibited;
  if(pla == P_BLACK)
    prohibited = blackKoProhibited;
  else if(pla == P_WHITE)
    prohibited = whiteKoProhibited;
  else
    throw asserted_unreachable();
  // XOR toggles, so setting the same value twice would take the key back out of koProhibHash and
  // leave it at odds with the arrays.
  if(prohibited[loc] == value) return;
  prohibited[loc] = value;
  koProhibHash ^= Board::ZOBRIST_KO_PROHIB_HASH[loc][pla];
}

bool BoardHistory::isKoProhibited(Player pla, Loc loc) const {
  if(loc < 0 || loc >= Board::MAX_ARR_SIZE) return false;
  if(pla == P_BLACK) return blackKoProhibited[loc];
  if(pla == P_WHITE) return whiteKoProhibited[loc];
  return false;
}

bool BoardHistory::isBannedByKoRule(const Board& board, Loc loc, Player pla,
                                    const KoHashLookup* koHashLookup) const {
  if(!board.isOnBoard(loc)) return false;
  if(encorePhase > 0) {
    for(const KoCaptureRecord& record : koCapturesInEncore) {
      if(record.loc == loc && record.pla == pla && record.posHash == board.pos_hash) return true;
    }
    return false;
  }
  if(rules.koRule == Rules::SIMPLE) return false;
  if(board.colors[loc] != C_EMPTY) return false;
  if(board.isIllegalSuicide(loc, pla, rules.multiStoneSuicideLegal)) return false;
  if(loc == board.ko_loc) return false;
  // A stone on a point never used before makes a position that cannot have occurred.
  if(!wasEverOccupiedOrPlayed[loc] && !board.isSuicide(loc, pla)) return false;
  // Stored hashes are taken with the next player to move, so the opponent is the one to mix in
  // here.
  Hash128 hashAfter = mainPhaseSituationHash(board.posHashAfterMove(loc, pla), getOpp(pla));
  return koHashOccursInHistory(hashAfter, koHashLookup);
}

bool BoardHistory::isLegal(const Board& board, Loc loc, Player pla) const {
  // Playing one's own ko-prohibited point in an encore is a pass for ko, whatever the board says.
  if(encorePhase > 0 && isKoProhibited(pla, loc) && board.colors[loc] == C_EMPTY) return true;
  if(!board.isLegal(loc, pla, rules.multiStoneSuicideLegal)) return false;
  // superKoBanned holds the bans of the player to move only; anyone else's are worked out afresh.
  if(pla == presumedNextMovePla()) return !superKoBanned[loc];
  return !isBannedByKoRule(board, loc, pla, nullptr);
}

void BoardHistory::recomputeSuperKoBans(const Board& board, Player nextPla,
                                        const KoHashLookup* koHashLookup) {
  if(encorePhase > 0) {
    std::fill(superKoBanned, superKoBanned + Board::MAX_ARR_SIZE, false);
    for(const KoCaptureRecord& record : koCapturesInEncore) {
      if(record.posHash == board.pos_hash && record.pla == nextPla) superKoBanned[record.loc] = true;
    }
    return;
  }
  if(rules.koRule == Rules::SIMPLE) return;
  for(int y = 0; y < board.y_size; y++) {
    for(int x = 0; x < board.x_size; x++) {
      Loc loc = Board::locOf(x, y, board.x_size);
      superKoBanned[loc] = isBannedByKoRule(board, loc, nextPla, koHashLookup);
    }
  }
}

// Gives the counter that ends a phase at 2. Under SIMPLE a pass made while a ko point is set
// resets it to 0, so that ko can still be fought over. Under SPIGHT main-phase passes never count,
// which leaves passRepeatsOwnPassSituation to end the phase.
int BoardHistory::newConsecutiveEndingPasses(Loc loc, Loc koLocBefore) const {
  if(loc != Board::PASS_LOC) return 0;
  if(encorePhase > 0) return consecutiveEndingPasses + 1;
  switch(rules.koRule) {
    case Rules::SIMPLE:
      return koLocBefore != Board::NULL_LOC ? 0 : consecutiveEndingPasses + 1;
    case Rules::POSITIONAL:
    case Rules::SITUATIONAL:
      return consecutiveEndingPasses + 1;
    case Rules::SPIGHT:
      return 0;
    default:
      throw asserted_unreachable();
  }
}

// Ends a phase when a player passes into a situation that an earlier pass of the same player
// already reached. Under SPIGHT, with no stones between, Black, White, Black is enough: the third
// pass gives the hash of the first.
bool BoardHistory::passRepeatsOwnPassSituation(Loc loc, Player pla, Hash128 hashAfter) const {
  if(loc != Board::PASS_LOC) return false;
  if(encorePhase == 0 && rules.koRule != Rules::SIMPLE && rules.koRule != Rules::SPIGHT) return false;
  const std::vector<Hash128>* hashes;
  if(pla == P_BLACK)
    hashes = &hashesAfterBlackPass;
  else if(pla == P_WHITE)
    hashes = &hashesAfterWhitePass;
  else
    return false;
  return std::find(hashes->begin(), hashes->end(), hashAfter) != hashes->end();
}

// Predicts what applyMove would conclude from a pass without changing anything, so both must treat
// prohibitions, hash and counter alike. A pass moves no stones, hence pos_hash is used as it is.
bool BoardHistory::passWouldEndPhase(const Board& board, Player movePla) const {
  Player opp = getOpp(movePla);
  // In an encore a pass re-examines the opponent's prohibitions, which can change the situation hash.
  Hash128 koProhibHashAfter = koProhibHash;
  if(encorePhase > 0 && (opp == P_BLACK || opp == P_WHITE)) {
    for(int y = 0; y < board.y_size; y++) {
      for(int x = 0; x < board.x_size; x++) {
        Loc loc = Board::locOf(x, y, board.x_size);
        if(isKoProhibited(opp, loc) && !board.wouldBeKoCapture(loc, opp))
          koProhibHashAfter ^= Board::ZOBRIST_KO_PROHIB_HASH[loc][opp];
      }
    }
  }
  Hash128 hashAfter = situationHashOf(board.pos_hash, opp, encorePhase, koProhibHashAfter);
  return newConsecutiveEndingPasses(Board::PASS_LOC, board.ko_loc) >= 2 ||
         passRepeatsOwnPassSituation(Board::PASS_LOC, movePla, hashAfter);
}

// Area scoring finishes at once. Territory scoring goes from phase 0 to 1 to 2 and is scored when
// phase 2 ends; the stones standing as phase 2 begins are saved for
// countTerritoryScoreWhiteMinusBlack.
void BoardHistory::endPhase(Board& board, Player nextPla) {
  if(rules.scoringRule == Rules::AREA) {
    finishGameByScore(board);
  } else if(rules.scoringRule == Rules::TERRITORY) {
    if(encorePhase >= 2) {
      finishGameByScore(board);
    } else {
      encorePhase++;
      if(encorePhase == 2)
        std::copy(board.colors, board.colors + Board::MAX_ARR_SIZE, secondEncoreStartColors);
      clearPhaseState();
      koHashHistory.clear();
      // koHashHistory[0] is the situation after this many moves, so the history holds
      // moveHistory.size() minus this index plus 1 hashes: just one here.
      koHashHistoryStartMoveIdx = static_cast<int32_t>(moveHistory.size());
      koHashHistory.push_back(situationHash(board, nextPla, encorePhase, Hash128()));
    }
  } else {
    throw asserted_unreachable();
  }
}

// Checks no legality, so the caller asks isLegal first. The old ko point and position hash are
// saved before the board changes, since the pass counter and the encore capture record need the
// state before the move.
void BoardHistory::applyMove(Board& board, Loc loc, Player pla, const KoHashLookup* koHashLookup) {
  Player opp = getOpp(pla);
  Loc koLocBefore = board.ko_loc;
  Hash128 posHashBefore = board.pos_hash;
  clearResult();

  bool wasPassForKo = false;
  if(encorePhase > 0) {
    if(loc != Board::PASS_LOC && isKoProhibited(pla, loc) && board.wouldBeKoCapture(loc, pla)) {
      wasPassForKo = true;
      setKoProhibited(pla, loc, false);
      board.clearKoLoc();
    } else {
      board.playUnchecked(loc, pla);
      if(board.ko_loc != Board::NULL_LOC) {
        // In an encore a ko capture turns the board's ko point into a prohibition for the
        // opponent. It lasts until retaking there would no longer be a ko capture, the opponent
        // spends a move on the point, or the phase ends.
        setKoProhibited(opp, board.ko_loc, true);
        koCapturesInEncore.push_back(KoCaptureRecord{posHashBefore, loc, pla});
        board.clearKoLoc();
      }
      for(int y = 0; y < board.y_size; y++) {
        for(int x = 0; x < board.x_size; x++) {
          Loc p = Board::locOf(x, y, board.x_size);
          if(isKoProhibited(opp, p) && !board.wouldBeKoCapture(p, opp)) setKoProhibited(opp, p, false);
        }
      }
      if(loc != Board::PASS_LOC) setKoProhibited(pla, loc, false);
    }
  } else {
    board.playUnchecked(loc, pla);
  }

  recentBoardIdx = (recentBoardIdx + 1) % NUM_RECENT_BOARDS;
  recentBoards[recentBoardIdx] = board;

  if(loc == Board::PASS_LOC &&
     (encorePhase > 0 || rules.koRule == Rules::SIMPLE || rules.koRule == Rules::SPIGHT)) {
    // Situations before such a pass no longer count as repetitions. Under POSITIONAL and
    // SITUATIONAL the main-phase history runs on through passes.
    koHashHistory.clear();
    koHashHistoryStartMoveIdx = static_cast<int32_t>(moveHistory.size()) + 1;
  }
  Hash128 newHash = situationHash(board, opp, encorePhase, koProhibHash);
  koHashHistory.push_back(newHash);
  moveHistory.push_back(Move(loc, pla));
  if(loc != Board::PASS_LOC) wasEverOccupiedOrPlayed[loc] = true;

  // The new hash and wasEverOccupiedOrPlayed must be up to date first, as the bans are read from
  // both.
  recomputeSuperKoBans(board, opp, koHashLookup);

  consecutiveEndingPasses = newConsecutiveEndingPasses(loc, koLocBefore);
  // Tested before the hash joins the player's own list, or the pass would match itself and end the
  // phase.
  bool repeatsOwnPass = passRepeatsOwnPassSituation(loc, pla, newHash);
  if(loc == Board::PASS_LOC) {
    if(pla == P_BLACK)
      hashesAfterBlackPass.push_back(newHash);
    else if(pla == P_WHITE)
      hashesAfterWhitePass.push_back(newHash);
    else
      throw asserted_unreachable();
  }

  // Every stone played costs its player a point, which turns the area-style count into territory.
  if(rules.scoringRule == Rules::TERRITORY && loc != Board::PASS_LOC && !wasPassForKo && encorePhase <= 1) {
    // Say Black encloses 10 points with 6 stones: area counting gives 16, and the 6 charged here
    // bring it to 10. Stones of the second encore are free.
    if(pla == P_BLACK)
      whiteBonusScore += 1;
    else if(pla == P_WHITE)
      whiteBonusScore -= 1;
    else
      throw asserted_unreachable();
  }

  if(consecutiveEndingPasses >= 2 || repeatsOwnPass) endPhase(board, opp);

  if(loc != Board::PASS_LOC && (encorePhase > 0 || rules.koRule == Rules::SIMPLE)) {
    // The current situation is already in the history, so 3 means it has come back twice. SIMPLE
    // bans no such cycle in advance; the game ends without a winner instead.
    if(numberOfKoHashOccurrencesInHistory(koHashHistory.back(), koHashLookup) >= 3) {
      isNoResult = true;
      isGameFinished = true;
      winner = C_EMPTY;
      finalWhiteMinusBlackScore = 0.0f;
    }
  }
}

// With all flags on, a stone counts for its colour unless the enemy owns the ground under it, and
// an empty region bordered by one colour counts for that colour. Neither komi nor bonus is
// included.
int BoardHistory::countAreaScoreWhiteMinusBlack(const Board& board, Color area[Board::MAX_ARR_SIZE]) const {
  board.computeArea(area, true, true, true, rules.multiStoneSuicideLegal);
  int score = 0;
  for(int y = 0; y < board.y_size; y++) {
    for(int x = 0; x < board.x_size; x++) {
      Loc loc = Board::locOf(x, y, board.x_size);
      if(area[loc] == C_WHITE)
        score += 1;
      else if(area[loc] == C_BLACK)
        score -= 1;
    }
  }
  return score;
}

// Unsettled empty points score nothing. Stones outside settled area still earn a point, which
// balances the one charged for placing them before the second encore. The area array is updated to
// match the returned score.
int BoardHistory::countTerritoryScoreWhiteMinusBlack(const Board& board,
                                                     Color area[Board::MAX_ARR_SIZE]) const {
  board.computeArea(area, false, true, false, rules.multiStoneSuicideLegal);
  int score = 0;
  for(int y = 0; y < board.y_size; y++) {
    for(int x = 0; x < board.x_size; x++) {
      Loc loc = Board::locOf(x, y, board.x_size);
      if(area[loc] == C_WHITE) {
        score += 1;
      } else if(area[loc] == C_BLACK) {
        score -= 1;
      } else {
        Color c = board.colors[loc];
        // A stone placed in the second encore on a point of another colour counts for nobody.
        if(c == C_WHITE && (encorePhase < 2 || secondEncoreStartColors[loc] == C_WHITE)) {
          score += 1;
          area[loc] = C_WHITE;
        } else if(c == C_BLACK && (encorePhase < 2 || secondEncoreStartColors[loc] == C_BLACK)) {
          score -= 1;
          area[loc] = C_BLACK;
        }
      }
    }
  }
  return score;
}

void BoardHistory::setFinalScore(int score) {
  // Score -5, bonus 2 and komi 6.5 give 3.5, a white win. Exactly 0 is a draw: winner is C_EMPTY
  // with isNoResult false, which tells it apart from a voided game.
  finalWhiteMinusBlackScore = static_cast<float>(score + whiteBonusScore) + rules.komi;
  if(finalWhiteMinusBlackScore > 0.0f)
    winner = P_WHITE;
  else if(finalWhiteMinusBlackScore < 0.0f)
    winner = P_BLACK;
  else
    winner = C_EMPTY;
  isNoResult = false;
  isResignation = false;
  isGameFinished = true;
}

void BoardHistory::finishGameByScore(const Board& board) {
  Color area[Board::MAX_ARR_SIZE];
  finishGameByScore(board, area);
}

void BoardHistory::finishGameByScore(const Board& board, Color area[Board::MAX_ARR_SIZE]) {
  int score;
  if(rules.scoringRule == Rules::AREA)
    score = countAreaScoreWhiteMinusBlack(board, area);
  else if(rules.scoringRule == Rules::TERRITORY)
    score = countTerritoryScoreWhiteMinusBlack(board, area);
  else
    throw asserted_unreachable();
  setFinalScore(score);
}

// Ends the game early only when every point lies in pass-alive area, with the looser territory
// claims switched off. The first undecided point returns before any state changes.
void BoardHistory::finishIfAreaDecided(const Board& board) {
  Color area[Board::MAX_ARR_SIZE];
  board.computeArea(area, false, false, false, rules.multiStoneSuicideLegal);
  int score = 0;
  for(int y = 0; y < board.y_size; y++) {
    for(int x = 0; x < board.x_size; x++) {
      Loc loc = Board::locOf(x, y, board.x_size);
      if(area[loc] == C_EMPTY) return;
      score += area[loc] == C_WHITE ? 1 : -1;
    }
  }
  setFinalScore(score);
}

void BoardHistory::finishByResignation(Player winnerPla) {
  isGameFinished = true;
  isNoResult = false;
  isResignation = true;
  winner = winnerPla;
  // A resignation has no margin, so the outcome must be read from winner and not from the sign of
  // the score.
  finalWhiteMinusBlackScore = 0.0f;
}

// Only a whole komi can lead to a final score of 0, since all else in it is whole. A draw worth
// 0.5 shifts nothing, one worth 1 gives White half a point, one worth 0 takes half a point away.
float BoardHistory::drawAdjustment(double drawEquivalentWinsForWhite) const {
  if(isWholeKomi(rules.komi)) return static_cast<float>(drawEquivalentWinsForWhite - 0.5);
  return 0.0f;
}

// The bonus is included because it enters the final score just as komi does: komi 7, bonus 2 and
// draws worth 0.5 give White 9 and Black -9.
float BoardHistory::selfKomi(Player pla, double drawEquivalentWinsForWhite) const {
  float k = drawAdjustment(drawEquivalentWinsForWhite) + (static_cast<float>(whiteBonusScore) + rules.komi);
  if(pla == P_WHITE) return k;
  if(pla == P_BLACK) return -k;
  return 0.0f;
}

void BoardHistory::debugPrint(std::ostream& out, const Board& board) const {
  out << board << std::endl;
  out << "Encore phase " << encorePhase << std::endl;
  out << "Rules " << rules << std::endl;
  out << "Ko prohib hash " << koProhibHash << std::endl;
  out << "White bonus score " << whiteBonusScore << std::endl;
  out << "Game result " << (isGameFinished ? 1 : 0) << " " << Board::colorName(winner) << " "
      << finalWhiteMinusBlackScore << " " << (isNoResult ? 1 : 0) << " " << (isResignation ? 1 : 0)
      << std::endl;
  out << "Last moves ";
  for(const Move& move : moveHistory)
    out << Board::locToString(move.loc, board) << " ";
  out << std::endl;
}
