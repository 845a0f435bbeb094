#ifndef PLAY_FANCYMODES_H_
#define PLAY_FANCYMODES_H_

#include <cstdint>

// The self-play options that change how a game is played and recorded. Every field but komiEstimateVisits
// is named after its configuration key; a command that does not read a key keeps the default.
struct FancyModes {
  // Openings and side positions.
  bool initGamesWithPolicy;
  double forkSidePositionProb;
  double noCompensateKomiProb;
  int32_t komiEstimateVisits;

  // Forked starts offered by finished games.
  double earlyForkGameProb;
  double earlyForkGameExpectedMoveProp;
  int32_t earlyForkGameMinChoices;
  int32_t earlyForkGameMaxChoices;

  // Cheap searches.
  double cheapSearchProb;
  int32_t cheapSearchVisits;
  float cheapSearchTargetWeight;

  // Fewer visits once the game looks decided.
  bool reduceVisits;
  double reduceVisitsThreshold;
  int32_t reduceVisitsThresholdLookback;
  int32_t reducedVisitsMin;
  float reducedVisitsWeight;

  // Well-visited tree nodes as side positions.
  bool recordTreePositions;
  int32_t recordTreeThreshold;
  float recordTreeTargetWeight;

  // Resignation.
  bool allowResignation;
  double resignThreshold;
  double resignConsecTurns;

  FancyModes();
  ~FancyModes();
};

#endif  // PLAY_FANCYMODES_H_
