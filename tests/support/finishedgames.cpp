/*
 * Builds a repeatable finished game by playing a fixed pattern of moves through the real rules,
 * storing a weight, a policy target and a value target for each turn. Final values, ownership and
 * side positions follow. The record comes from new and is the caller's to delete.
 */
#include "tests/support/finishedgames.h"

#include <algorithm>

#include "game/rules.h"

namespace FinishedGames {

FinishedGameData* makeGame(int size, int numTurns, int switchTurn, const std::vector<int>& zeroWeightTurns) {
  Board::initHash();
  FinishedGameData* data = new FinishedGameData();
  Board board(size, size);
  BoardHistory hist(board, P_BLACK, Rules::makeTrompTaylor(), 0);
  data->startBoard = board;
  data->startHist = hist;
  data->startPla = P_BLACK;
  data->gameHash = Hash128(42, 43);
  data->drawEquivalentWinsForWhite = 0.5;
  Player pla = P_BLACK;
  for(int t = 0; t < numTurns; t++) {
    // The row steps by two whenever the column wraps: with size 7, turn 9 plays x = 2, y = 2.
    Loc loc = Board::locOf(t % size, (t / size) * 2 % size, size);
    // An illegal point becomes a pass, so the turn still counts and the colours still alternate.
    if(!hist.isLegal(board, loc, pla)) loc = Board::PASS_LOC;
    hist.applyMove(board, loc, pla, nullptr);
    pla = getOpp(pla);
    bool zero = std::find(zeroWeightTurns.begin(), zeroWeightTurns.end(), t) != zeroWeightTurns.end();
    data->targetWeightByTurn.push_back(zero ? 0.0f : 1.0f);
    data->policyTargetsByTurn.push_back(TurnPolicyTargets(
        new std::vector<PolicyTargetEntry>{PolicyTargetEntry(loc, static_cast<int16_t>(100 + t))}, 10 + t));
    ValueTargets v;
    v.win = 0.5f;
    v.loss = 0.5f;
    data->whiteValueTargetsByTurn.push_back(v);
  }
  ValueTargets final;
  final.win = 1.0f;
  final.score = 3.5f;
  // The end position adds one entry, so there are numTurns + 1 value targets.
  data->whiteValueTargetsByTurn.push_back(final);
  data->endHist = hist;
  data->hasFullData = true;
  data->posLen = size;
  data->finalOwnership = new int8_t[size * size]();
  if(switchTurn >= 0) data->changedNeuralNets.push_back(new NetSwitchRecord("newer", switchTurn));
  for(float weight : {1.0f, 0.0f}) {
    SidePosition* sp = new SidePosition(board, hist, pla, 0);
    sp->targetWeight = weight;
    sp->policyTarget.push_back(PolicyTargetEntry(Board::PASS_LOC, 7));
    data->sidePositions.push_back(sp);
  }
  return data;
}

}  // namespace FinishedGames
