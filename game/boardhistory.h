#ifndef GAME_BOARDHISTORY_H_
#define GAME_BOARDHISTORY_H_

#include <cstdint>
#include <ostream>
#include <vector>

#include "core/hash.h"
#include "game/board.h"
#include "game/rules.h"

class KoHashLookup;

// A ko capture made during an encore phase.
struct KoCaptureRecord {
  Hash128 posHash;  // of the board before the capturing move
  Loc loc;
  Player pla;
};

// One game on top of a board that the caller owns and passes into every call: rules, moves, the hashes
// the ko rules need, the encore and the result.
struct BoardHistory {
  static constexpr int NUM_RECENT_BOARDS = 6;

  Rules rules;
  std::vector<Move> moveHistory;
  std::vector<Hash128> koHashHistory;  // situation hashes since the ko history last restarted, current last
  int32_t koHashHistoryStartMoveIdx;

  Board initialBoard;
  Player initialPla;

  Board recentBoards[NUM_RECENT_BOARDS];
  int32_t recentBoardIdx;

  bool wasEverOccupiedOrPlayed[Board::MAX_ARR_SIZE];
  // For the player to move after the last applied move (initialPla when there is none).
  bool superKoBanned[Board::MAX_ARR_SIZE];

  int32_t consecutiveEndingPasses;
  std::vector<Hash128> hashesAfterBlackPass;
  std::vector<Hash128> hashesAfterWhitePass;

  int32_t encorePhase;
  bool blackKoProhibited[Board::MAX_ARR_SIZE];
  bool whiteKoProhibited[Board::MAX_ARR_SIZE];
  Hash128 koProhibHash;
  std::vector<KoCaptureRecord> koCapturesInEncore;
  Color secondEncoreStartColors[Board::MAX_ARR_SIZE];

  int32_t whiteBonusScore;

  bool isGameFinished;
  Player winner;
  float finalWhiteMinusBlackScore;
  bool isNoResult;
  bool isResignation;

  // Names the game this record follows since its last clear; copies keep it. A KoHashLookup built from
  // one game is never trusted by another.
  uint64_t historyId;

  BoardHistory();
  BoardHistory(const Board& board, Player pla, const Rules& rules, int encorePhase);
  BoardHistory(const BoardHistory& other) = default;
  BoardHistory& operator=(const BoardHistory& other) = default;
  BoardHistory(BoardHistory&& other) = default;
  BoardHistory& operator=(BoardHistory&& other) = default;
  ~BoardHistory() = default;

  void clear(const Board& board, Player pla, const Rules& rules, int encorePhase);

  const Board& recentBoard(int movesAgo) const;
  // The player whose moves superKoBanned describes.
  Player presumedNextMovePla() const;

  bool isLegal(const Board& board, Loc loc, Player pla) const;
  void applyMove(Board& board, Loc loc, Player pla, const KoHashLookup* koHashLookup);

  Hash128 situationHash(const Board& board, Player pla, int encorePhaseOf, Hash128 koProhibHashOf) const;
  Hash128 situationHashOf(Hash128 posHash, Player pla, int encorePhaseOf, Hash128 koProhibHashOf) const;
  Hash128 mainPhaseSituationHash(Hash128 posHash, Player pla) const;

  bool koHashOccursInHistory(Hash128 hash, const KoHashLookup* koHashLookup) const;
  int numberOfKoHashOccurrencesInHistory(Hash128 hash, const KoHashLookup* koHashLookup) const;

  void changeKomi(float komi);

  void setKoProhibited(Player pla, Loc loc, bool value);
  bool isKoProhibited(Player pla, Loc loc) const;
  int newConsecutiveEndingPasses(Loc loc, Loc koLocBefore) const;
  bool passRepeatsOwnPassSituation(Loc loc, Player pla, Hash128 hashAfter) const;
  bool passWouldEndPhase(const Board& board, Player movePla) const;

  int countAreaScoreWhiteMinusBlack(const Board& board, Color area[Board::MAX_ARR_SIZE]) const;
  int countTerritoryScoreWhiteMinusBlack(const Board& board, Color area[Board::MAX_ARR_SIZE]) const;
  void finishGameByScore(const Board& board);
  void finishGameByScore(const Board& board, Color area[Board::MAX_ARR_SIZE]);
  void finishIfAreaDecided(const Board& board);
  void finishByResignation(Player winnerPla);

  float drawAdjustment(double drawEquivalentWinsForWhite) const;
  float selfKomi(Player pla, double drawEquivalentWinsForWhite) const;

  void debugPrint(std::ostream& out, const Board& board) const;

 private:
  void clearResult();
  void setFinalScore(int score);
  void clearPhaseState();
  bool isBannedByKoRule(const Board& board, Loc loc, Player pla, const KoHashLookup* koHashLookup) const;
  void recomputeSuperKoBans(const Board& board, Player nextPla, const KoHashLookup* koHashLookup);
  void endPhase(Board& board, Player nextPla);
};

#endif  // GAME_BOARDHISTORY_H_
