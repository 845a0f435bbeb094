#ifndef SEARCH_SEARCHPARAMS_H_
#define SEARCH_SEARCHPARAMS_H_

#include <cstdint>

// Every setting of one tree search. Each field is named after the configuration key that sets it.
// A plain value: copies are member-wise.
struct SearchParams {
  // Utility
  double winLossUtilityFactor;
  double staticScoreUtilityFactor;
  double dynamicScoreUtilityFactor;
  double noResultUtilityForWhite;
  double drawEquivalentWinsForWhite;

  // Selection and backup
  double cpuctExploration;
  double fpuReductionMax;
  double fpuLossProp;
  bool fpuUseParentAverage;
  double valueWeightExponent;
  double visitsExponent;
  bool scaleParentWeight;

  // Root
  bool rootNoiseEnabled;
  double rootDirichletNoiseTotalConcentration;
  double rootDirichletNoiseWeight;
  double rootPolicyTemperature;
  double rootFpuReductionMax;
  double rootFpuLossProp;
  double rootDesiredPerChildVisitsCoeff;

  // Move choice
  double chosenMoveTemperature;
  double chosenMoveTemperatureEarly;
  double chosenMoveTemperatureHalflife;
  double chosenMoveSubtract;
  double chosenMovePrune;
  bool useLcbForSelection;
  double lcbStdevs;
  double minVisitPropForLCB;

  double rootEndingBonusPoints;
  bool rootPruneUselessMoves;

  // Threads and limits
  int32_t mutexPoolSize;
  int32_t numVirtualLossesPerThread;
  int32_t numSearchThreads;
  int64_t maxVisits;
  int64_t maxPlayouts;
  double maxTime;
  int64_t maxVisitsPondering;
  int64_t maxPlayoutsPondering;
  double maxTimePondering;
  double lagBuffer;
  double searchFactorAfterOnePass;
  double searchFactorAfterTwoPass;

  SearchParams();
};

#endif  // SEARCH_SEARCHPARAMS_H_
