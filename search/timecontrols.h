#ifndef SEARCH_TIMECONTROLS_H_
#define SEARCH_TIMECONTROLS_H_

#include <cstdint>

#include "game/board.h"

struct BoardHistory;

// One player's clock: absolute, Fischer (an increment per move) or byo-yomi-like periods (Canadian when a
// period holds more than one stone), with the time left; and how long to think about the next move.
// The default clock is unlimited.
struct TimeControls {
  double initialMainTime;
  double increment;
  int32_t initialNumPeriods;
  int32_t numStonesPerPeriod;
  double perPeriodTime;

  double mainTimeLeft;
  bool inOvertime;
  int32_t numPeriodsLeftIncludingCurrent;
  int32_t numStonesLeftInPeriod;
  double timeLeftInPeriod;

  TimeControls();

  // Seconds to think about the next move. Throws StringError for an inconsistent clock.
  void getTime(const Board& board, const BoardHistory& hist, double lagBuffer, double& minTime,
               double& recommendedTime, double& maxTime) const;

  static double applyLagBuffer(double t, double lag);
  // The share of main time t for the next move, when about expectedMoves moves remain.
  double mainTimeForNextMove(double t, double expectedMoves) const;
};

#endif  // SEARCH_TIMECONTROLS_H_
