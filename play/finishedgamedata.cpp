/*
 * Builds an empty game record, frees what it has come to own and prints it for inspection. The
 * game loop fills the vectors turn by turn and adds the final result, ownership map and side
 * positions once play is over. Pointers start null and vectors empty, so a record abandoned
 * partway through a game can be destroyed like a complete one.
 */
#include "play/finishedgamedata.h"

#include "core/global.h"

ValueTargets::ValueTargets()
    : win(0.0f),
      loss(0.0f),
      noResult(0.0f),
      score(0.0f),
      hasMctsUtility(false),
      mctsUtility1(0.0f),
      mctsUtility4(0.0f),
      mctsUtility16(0.0f),
      mctsUtility64(0.0f),
      mctsUtility256(0.0f) {}

// The board and history are copied, so the position stays as it was while the game plays on.
// Targets start empty.
SidePosition::SidePosition(const Board& b, const BoardHistory& h, Player p, int32_t numNetChanges)
    : board(b),
      hist(h),
      pla(p),
      unreducedNumVisits(0),
      policyTarget(),
      whiteValueTargets(),
      targetWeight(1.0f),
      numNetChangesWhenRecorded(numNetChanges) {}

SidePosition::~SidePosition() {}

FinishedGameData::FinishedGameData()
    : bName(),
      wName(),
      bIdx(0),
      wIdx(0),
      startBoard(),
      startHist(),
      endHist(),
      startPla(P_BLACK),
      gameHash(),
      drawEquivalentWinsForWhite(0.0),
      hitTurnLimit(false),
      numExtraBlack(0),
      mode(0),
      modeMeta1(0),
      modeMeta2(0),
      hasFullData(false),
      posLen(-1),
      targetWeightByTurn(),
      policyTargetsByTurn(),
      whiteValueTargetsByTurn(),
      finalOwnership(nullptr),
      sidePositions(),
      changedNeuralNets() {}

// Deleting null does nothing in C++, so turns without a policy target and records without an
// ownership map need no test here.
FinishedGameData::~FinishedGameData() {
  for(TurnPolicyTargets& targets : policyTargetsByTurn)
    delete targets.policyTargets;
  // Allocated with array new, hence the array form.
  delete[] finalOwnership;
  for(SidePosition* sp : sidePositions)
    delete sp;
  for(NetSwitchRecord* record : changedNeuralNets)
    delete record;
}

void FinishedGameData::printDebug(std::ostream& out) const {
  out << "bName " << bName << "\n";
  out << "wName " << wName << "\n";
  out << "bIdx " << bIdx << "\n";
  out << "wIdx " << wIdx << "\n";
  out << "startPla " << Board::colorChar(startPla) << "\n";
  out << "start"
      << "\n";
  startHist.debugPrint(out, startBoard);
  out << "end"
      << "\n";
  // The record stores no final board, so the latest one is taken from the history itself.
  endHist.debugPrint(out, endHist.recentBoard(0));
  out << "gameHash " << gameHash << "\n";
  out << "hitTurnLimit " << hitTurnLimit << "\n";
  out << "numExtraBlack " << numExtraBlack << "\n";
  out << "mode " << mode << "\n";
  out << "modeMeta1 " << modeMeta1 << "\n";
  out << "modeMeta2 " << modeMeta2 << "\n";
  out << "hasFullData " << hasFullData << "\n";
  out << "posLen " << posLen << "\n";

  for(size_t i = 0; i < targetWeightByTurn.size(); i++)
    out << "targetWeightByTurn " << i << " " << targetWeightByTurn[i];
  out << "\n";

  for(size_t i = 0; i < policyTargetsByTurn.size(); i++) {
    const TurnPolicyTargets& targets = policyTargetsByTurn[i];
    out << "policyTargetsByTurn " << i << " ";
    out << "unreducedNumVisits " << targets.unreducedNumVisits << " ";
    // A turn without a policy target prints only its visit count.
    if(targets.policyTargets != nullptr) {
      for(const PolicyTargetEntry& entry : *targets.policyTargets)
        out << Board::locToString(entry.loc, startBoard) << " " << entry.policyTarget << " ";
    }
    out << "\n";
  }

  // Has one line more than the turns when the final result was recorded. The MCTS utilities are
  // not printed.
  for(size_t i = 0; i < whiteValueTargetsByTurn.size(); i++) {
    const ValueTargets& targets = whiteValueTargetsByTurn[i];
    out << "whiteValueTargetsByTurn " << i << " " << targets.win << " " << targets.loss << " "
        << targets.noResult << " " << targets.score << " "
        << "\n";
  }

  // Printed only when the map exists and covers the board.
  if(finalOwnership != nullptr && posLen >= startBoard.x_size && posLen >= startBoard.y_size) {
    // Rows are posLen apart, not x_size: with posLen 19 on a 9x9 board, x 2 and y 1 read index 21.
    for(int y = 0; y < startBoard.y_size; y++) {
      for(int x = 0; x < startBoard.x_size; x++)
        out << Global::strprintf("%5d", static_cast<int>(finalOwnership[x + y * posLen]));
      out << "\n";
    }
  }

  for(size_t i = 0; i < sidePositions.size(); i++) {
    out << "Side position " << i << "\n";
    sidePositions[i]->hist.debugPrint(out, sidePositions[i]->board);
  }
}
