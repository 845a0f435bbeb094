/*
 * Sets the defaults of a search: one thread, no root noise, zero move temperatures and limits so
 * high that they do not bind. Several defaults switch a step off in the playout code: a zero
 * dynamicScoreUtilityFactor skips a score lookup, a zero rootDesiredPerChildVisitsCoeff forces no
 * root visits, and a visitsExponent of 1.0 leaves visit weights as they are. With these values the
 * largest utility used in selection is 1.0 + 0.3 + 0.0 = 1.3.
 */
#include "search/searchparams.h"

namespace {
// Large enough to mean "no limit", small enough that a search factor can scale it without overflow.
constexpr int64_t UNLIMITED_COUNT = (int64_t)1 << 50;
}  // namespace

SearchParams::SearchParams()
    : winLossUtilityFactor(1.0),
      staticScoreUtilityFactor(0.3),
      dynamicScoreUtilityFactor(0.0),
      noResultUtilityForWhite(0.0),
      drawEquivalentWinsForWhite(0.5),
      cpuctExploration(1.0),
      fpuReductionMax(0.2),
      fpuLossProp(0.0),
      fpuUseParentAverage(true),
      valueWeightExponent(0.5),
      visitsExponent(1.0),
      scaleParentWeight(true),
      rootNoiseEnabled(false),
      rootDirichletNoiseTotalConcentration(10.83),
      rootDirichletNoiseWeight(0.25),
      rootPolicyTemperature(1.0),
      rootFpuReductionMax(0.2),
      rootFpuLossProp(0.0),
      rootDesiredPerChildVisitsCoeff(0.0),
      chosenMoveTemperature(0.0),
      chosenMoveTemperatureEarly(0.0),
      chosenMoveTemperatureHalflife(19.0),
      chosenMoveSubtract(0.0),
      chosenMovePrune(1.0),
      useLcbForSelection(false),
      lcbStdevs(4.0),
      minVisitPropForLCB(0.05),
      rootEndingBonusPoints(0.0),
      rootPruneUselessMoves(false),
      mutexPoolSize(8192),
      numVirtualLossesPerThread(3),
      numSearchThreads(1),
      maxVisits(UNLIMITED_COUNT),
      maxPlayouts(UNLIMITED_COUNT),
      maxTime(1e20),
      maxVisitsPondering(UNLIMITED_COUNT),
      maxPlayoutsPondering(UNLIMITED_COUNT),
      maxTimePondering(1e20),
      lagBuffer(0.0),
      searchFactorAfterOnePass(1.0),
      searchFactorAfterTwoPass(1.0) {}
