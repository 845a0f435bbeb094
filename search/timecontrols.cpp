/*
 * Turns a player's clock into a minimum, recommended and maximum time for the next move. getTime
 * estimates the moves still to come from the stones on the board, picks a branch for Fischer or
 * absolute time or for periods, and shares out main time through mainTimeForNextMove. The lag
 * buffer is then taken off all three results before they are capped at the maximum.
 */
#include "search/timecontrols.h"

#include <algorithm>

#include "core/errors.h"
#include "game/boardhistory.h"

TimeControls::TimeControls()
    : initialMainTime(1e30),
      increment(0.0),
      initialNumPeriods(0),
      numStonesPerPeriod(0),
      perPeriodTime(0.0),
      mainTimeLeft(1e30),
      inOvertime(false),
      numPeriodsLeftIncludingCurrent(0),
      numStonesLeftInPeriod(0),
      timeLeftInPeriod(0.0) {}

// Both branches give lag at t = 2 * lag, so the result has no jump, and a short time is halved
// rather than going negative. With lag 1, 5 becomes 4 and 1 becomes 0.5.
double TimeControls::applyLagBuffer(double t, double lag) {
  if(t < 2.0 * lag) return t / 2.0;
  return t - lag;
}

// With t 600, 60 moves and 30-second periods the base is 10 and slack1 is min(4.29, 15), giving
// 14.29. Without periods or increment both slacks are 0.
double TimeControls::mainTimeForNextMove(double t, double expectedMoves) const {
  double base = t / expectedMoves;
  double slack1 = std::min(t / (0.7 * expectedMoves) - base, perPeriodTime / 2.0);
  double slack2 = std::min(t / (0.85 * expectedMoves) - base, increment / 2.0);
  return base + std::max(slack1, slack2);
}

void TimeControls::getTime(const Board& board, const BoardHistory& hist, double lagBuffer, double& minTime,
                           double& recommendedTime, double& maxTime) const {
  (void)hist;
  int area = board.x_size * board.y_size;
  // On 19x19 the estimate below falls from 246.6 on an empty board to its floor of 56.1 at 191
  // stones.
  int numStones = 0;
  for(int y = 0; y < board.y_size; y++) {
    for(int x = 0; x < board.x_size; x++) {
      Color c = board.colors[Board::locOf(x, y, board.x_size)];
      if(c == C_BLACK || c == C_WHITE) numStones++;
    }
  }
  // Moves this player still expects to make, not fewer than a tenth of the board's points plus twenty.
  double expectedMoves = std::max(0.1 * area + 20.0, 0.6 * area + 30.0 - numStones);

  double minT = 0.0;
  double recT = 0.0;
  double maxT = 0.0;

  if(increment > 0 || numPeriodsLeftIncludingCurrent <= 0) {
    if(inOvertime)
      throw StringError("TimeControls: inOvertime with Fischer or absolute time, inconsistent time control?");
    if(numPeriodsLeftIncludingCurrent != 0)
      throw StringError(
          "TimeControls: numPeriodsLeftIncludingCurrent != 0 with Fischer or absolute time, inconsistent "
          "time "
          "control?");
    // Subtracting the increment here would leave nothing to share out, so all the remaining time
    // is offered.
    if(increment >= mainTimeLeft) {
      recT = mainTimeLeft;
      maxT = mainTimeLeft;
    } else {
      double t = applyLagBuffer(mainTimeLeft - increment, lagBuffer);
      recT = mainTimeForNextMove(t, expectedMoves) + increment;
      maxT = t / 5.0 + increment;
    }
  } else {
    if(numStonesPerPeriod <= 0)
      throw StringError(
          "TimeControls: numStonesPerPeriod <= 0 with byo-yomiish periods, inconsistent time control?");
    double t = mainTimeLeft;
    bool overtime = inOvertime;
    int n = numPeriodsLeftIncludingCurrent;
    // Periods beyond the last three are spent like main time.
    if(n > 3) {
      if(overtime) {
        // Leaves three full periods untouched: with 5 periods of 30 seconds and 12 left in the
        // current one, 30 + 12 is added.
        t += (n - 4) * perPeriodTime + timeLeftInPeriod;
        overtime = false;
      } else {
        t += (n - 3) * perPeriodTime;
      }
    }
    if(overtime) {
      if(numStonesLeftInPeriod < 1)
        throw StringError(
            "TimeControls: numStonesLeftInPeriod < 1 while in overtime, inconsistent time control?");
      // With one stone left, the period's unused time would be lost, so it is also the minimum.
      minT = numStonesLeftInPeriod == 1 ? timeLeftInPeriod : 0.0;
      recT = timeLeftInPeriod / numStonesLeftInPeriod;
      // One stone may use the whole period; with 5 stones and 100 seconds the maximum is 25
      // against a recommended 20.
      maxT = timeLeftInPeriod / (0.75 * numStonesLeftInPeriod + 0.25);
    } else {
      recT = mainTimeForNextMove(t, expectedMoves) + perPeriodTime / numStonesPerPeriod;
      maxT = perPeriodTime / (0.75 * numStonesPerPeriod + 0.25) + t / 5.0;
    }
  }

  minT = applyLagBuffer(minT, lagBuffer);
  recT = applyLagBuffer(recT, lagBuffer);
  maxT = applyLagBuffer(maxT, lagBuffer);
  if(minT > maxT) minT = maxT;
  if(recT > maxT) recT = maxT;
  minTime = minT;
  recommendedTime = recT;
  maxTime = maxT;
}
