/*
 * Supplies defaults that leave the optional modes off: the switches are false and the
 * probabilities 0, so a command that sets nothing plays ordinary games.
 */
#include "play/fancymodes.h"

// With noCompensateKomiProb at 0 the komi adjustment is not skipped.
FancyModes::FancyModes()
    : initGamesWithPolicy(false),
      forkSidePositionProb(0.0),
      noCompensateKomiProb(0.0),
      komiEstimateVisits(1),
      earlyForkGameProb(0.0),
      earlyForkGameExpectedMoveProp(0.0),
      earlyForkGameMinChoices(1),
      earlyForkGameMaxChoices(1),
      cheapSearchProb(0.0),
      cheapSearchVisits(0),
      cheapSearchTargetWeight(0.0f),
      reduceVisits(false),
      reduceVisitsThreshold(100.0),
      reduceVisitsThresholdLookback(1),
      reducedVisitsMin(0),
      reducedVisitsWeight(1.0f),
      recordTreePositions(false),
      recordTreeThreshold(0),
      recordTreeTargetWeight(0.0f),
      allowResignation(false),
      resignThreshold(0.0),
      resignConsecTurns(1.0) {}

FancyModes::~FancyModes() {}
