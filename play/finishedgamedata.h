#ifndef PLAY_FINISHEDGAMEDATA_H_
#define PLAY_FINISHEDGAMEDATA_H_

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/hash.h"
#include "game/board.h"
#include "game/boardhistory.h"

// Value targets of one turn, all from White's point of view.
struct ValueTargets {
  float win;
  float loss;
  float noResult;
  float score;

  bool hasMctsUtility;
  // The search's utility estimate after 1, 4, 16, 64 and 256 playouts.
  float mctsUtility1;
  float mctsUtility4;
  float mctsUtility16;
  float mctsUtility64;
  float mctsUtility256;

  ValueTargets();
};

struct PolicyTargetEntry {
  Loc loc;
  int16_t policyTarget;  // play-selection value at the search root, scaled to at most 30000

  PolicyTargetEntry() : loc(Board::NULL_LOC), policyTarget(0) {}
  PolicyTargetEntry(Loc l, int16_t target) : loc(l), policyTarget(target) {}
};

struct TurnPolicyTargets {
  std::vector<PolicyTargetEntry>* policyTargets;  // owned by the game record; null when the turn has none
  int64_t unreducedNumVisits;

  TurnPolicyTargets() : policyTargets(nullptr), unreducedNumVisits(0) {}
  TurnPolicyTargets(std::vector<PolicyTargetEntry>* targets, int64_t numVisits)
      : policyTargets(targets), unreducedNumVisits(numVisits) {}
};

// A switch to a newer network during a game. Turns numbered below turnNumber were played with an older one.
struct NetSwitchRecord {
  std::string name;
  int32_t turnNumber;  // number of moves the game history held when the switch took effect

  NetSwitchRecord(const std::string& n, int32_t turn) : name(n), turnNumber(turn) {}
};

// A position off the main line that also becomes a training row.
struct SidePosition {
  Board board;
  BoardHistory hist;
  Player pla;
  int64_t unreducedNumVisits;
  std::vector<PolicyTargetEntry> policyTarget;
  ValueTargets whiteValueTargets;
  float targetWeight;  // 0 means no row
  int32_t numNetChangesWhenRecorded;

  SidePosition(const Board& board, const BoardHistory& hist, Player pla, int32_t numNetChangesWhenRecorded);
  SidePosition(const SidePosition& other) = delete;
  SidePosition& operator=(const SidePosition& other) = delete;
  ~SidePosition();
};

// One played game as the game runner hands it on. It belongs to one thread at a time and owns every pointer
// it holds: policy target vectors, the ownership map (array new), side positions and switch records.
struct FinishedGameData {
  std::string bName;
  std::string wName;
  int32_t bIdx;
  int32_t wIdx;

  Board startBoard;        // the position at the first recorded turn
  BoardHistory startHist;  // its number of moves is the turn number of the first recorded turn
  BoardHistory endHist;    // its moves beyond those of startHist are the recorded turns
  Player startPla;
  Hash128 gameHash;

  double drawEquivalentWinsForWhite;
  bool hitTurnLimit;
  int32_t numExtraBlack;
  int32_t mode;       // 1 when a policy-initialised territory game was restarted in an encore phase
  int32_t modeMeta1;  // with mode 1, that encore phase
  int32_t modeMeta2;  // 1 for a game begun from a supplied initial position

  bool hasFullData;
  int32_t posLen;  // side of the square finalOwnership is laid out on; -1 until full data is recorded

  std::vector<float> targetWeightByTurn;
  std::vector<TurnPolicyTargets> policyTargetsByTurn;
  // One entry per recorded turn, then one for the game's final result.
  std::vector<ValueTargets> whiteValueTargetsByTurn;
  int8_t* finalOwnership;  // +1 White, -1 Black, 0 neither, at x + y * posLen

  std::vector<SidePosition*> sidePositions;
  std::vector<NetSwitchRecord*> changedNeuralNets;  // in the order they happened

  FinishedGameData();
  FinishedGameData(const FinishedGameData& other) = delete;
  FinishedGameData& operator=(const FinishedGameData& other) = delete;
  ~FinishedGameData();

  // The whole record as text, for inspection.
  void printDebug(std::ostream& out) const;
};

#endif  // PLAY_FINISHEDGAMEDATA_H_
