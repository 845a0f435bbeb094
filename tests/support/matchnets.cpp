/*
 * Makes networks with a forced policy by generating a random model and overwriting part of its
 * policy head, and supplies a configuration to play them with. The trunk and value head keep their
 * random weights, so different seeds still give different networks.
 */
#include "tests/support/matchnets.h"

#include <algorithm>

#include "core/makedir.h"
#include "tests/support/modelwriter.h"

void MatchNets::writeNet(const std::string& path, bool passer, const std::string& seed) {
  ModelWriter::RandomModelShape shape;
  shape.seed = seed;
  shape.blocks = "og";
  shape.trunkChannels = 16;
  shape.regularChannels = 12;
  shape.dilatedChannels = 4;
  // Scale and bias must both be stored: writeBN leaves out parts without a flag, and the constant
  // 1 below is carried by the bias.
  shape.bnFlags = ModelWriter::BNFlags::SCALE_AND_BIAS;
  ModelDesc desc = ModelWriter::randomModelDesc(shape);

  // The policy's point logits come from a constant 1 in every p1 channel, its pass logit is 0: the sign of
  // the last convolution alone decides between points and pass.
  PolicyHeadDesc& p = desc.policyHead;
  // Zero weights here and in gpoolToBiasMul make the input of p1BN 0 at every point, whatever the
  // trunk gives.
  std::fill(p.p1Conv.weights.begin(), p.p1Conv.weights.end(), 0.0f);
  std::fill(p.gpoolToBiasMul.weights.begin(), p.gpoolToBiasMul.weights.end(), 0.0f);
  // With mean 0 the normalised value is 0 for any variance, so the random variances can stay;
  // times scale 1 plus bias 1 it becomes 1.
  std::fill(p.p1BN.mean.begin(), p.p1BN.mean.end(), 0.0f);
  std::fill(p.p1BN.scale.begin(), p.p1BN.scale.end(), 1.0f);
  std::fill(p.p1BN.bias.begin(), p.p1BN.bias.end(), 1.0f);
  // Each point sums one weight per p1 channel: n channels give a logit of 2n for a player and -2n
  // for a passer, against 0 for the pass.
  std::fill(p.p2Conv.weights.begin(), p.p2Conv.weights.end(), passer ? -2.0f : 2.0f);
  std::fill(p.gpoolToPassMul.weights.begin(), p.gpoolToPassMul.weights.end(), 0.0f);
  ModelWriter::writeModelFile(path, desc, false);
}

void MatchNets::writeNetDir(const std::string& dir, const std::string& name, bool passer,
                            const std::string& seed) {
  // The directory has to come first, since opening a file for writing does not create it.
  Global::makeDir(dir + "/" + name);
  writeNet(dir + "/" + name + "/model.txt", passer, seed);
}

// The fixed text ends with a line end, so extra begins on a line of its own. The spreads,
// handicap, noise and temperatures are 0 or off, and games and search have one thread each, so
// that neither chance nor thread timing decides a move.
std::string MatchNets::fastConfig(const std::string& extra) {
  return std::string(
             "logToStdout = false\n"
             "logSearchInfo = false\n"
             "logMoves = false\n"
             "numGameThreads = 1\n"
             "maxMovesPerGame = 80\n"
             "allowResignation = false\n"
             "resignThreshold = -0.95\n"
             "resignConsecTurns = 3\n"
             "bSizes = 7\n"
             "bSizeRelProbs = 1\n"
             "koRules = POSITIONAL\n"
             "scoringRules = AREA\n"
             "multiStoneSuicideLegals = false\n"
             "komiMean = 7.5\n"
             "komiStdev = 0.0\n"
             "komiAllowIntegerProb = 0.0\n"
             "handicapProb = 0.0\n"
             "komiBigStdevProb = 0.0\n"
             "komiBigStdev = 0.0\n"
             "maxVisits = 2\n"
             "numSearchThreads = 1\n"
             "winLossUtilityFactor = 1.0\n"
             "staticScoreUtilityFactor = 0.0\n"
             "dynamicScoreUtilityFactor = 0.0\n"
             "noResultUtilityForWhite = 0.0\n"
             "drawEquivalentWinsForWhite = 0.5\n"
             "cpuctExploration = 0.9\n"
             "fpuReductionMax = 0.2\n"
             "rootNoiseEnabled = false\n"
             "rootDirichletNoiseTotalConcentration = 10.83\n"
             "rootDirichletNoiseWeight = 0.25\n"
             "chosenMoveTemperature = 0.0\n"
             "chosenMoveTemperatureEarly = 0.0\n"
             "chosenMoveTemperatureHalflife = 19\n"
             "chosenMoveSubtract = 0\n"
             "chosenMovePrune = 0\n"
             "useLcbForSelection = false\n"
             "rootPruneUselessMoves = false\n"
             "mutexPoolSize = 64\n"
             "numVirtualLossesPerThread = 1\n"
             "maxBoardSizeForNNBuffer = 7\n"
             "nnMaxBatchSize = 4\n"
             "nnCacheSizePowerOfTwo = 12\n"
             "nnMutexPoolSizePowerOfTwo = 8\n"
             "nnRandomize = false\n"
             "numNNServerThreadsPerModel = 1\n"
             "logGamesEvery = 1\n") +
         extra;
}
