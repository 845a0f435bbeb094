#ifndef COMMANDS_SETUP_H_
#define COMMANDS_SETUP_H_

#include <string>
#include <vector>

#include "core/configparser.h"
#include "core/logger.h"
#include "core/rand.h"
#include "neuralnet/nneval.h"
#include "search/searchparams.h"

// Evaluators and search parameters from a configuration file: the one place that reads the evaluator,
// GPU and search keys. Keys with a per-model or per-bot variant try that variant (the key with the index
// appended) first.
namespace Setup {

void initGpuSession(ConfigParser& cfg);

// One started evaluator per model file, in order; the caller owns and deletes them.
std::vector<NNEvaluator*> createNNEvaluators(const std::vector<std::string>& modelNames,
                                             const std::vector<std::string>& modelFiles, ConfigParser& cfg,
                                             Logger& logger, Rand& seedRand, int maxConcurrentEvals,
                                             bool debugSkipNeuralNetDefault, bool alwaysIncludeOwnerMap,
                                             int defaultMaxBoardSize);

// One record per bot (numBots, 1 when absent).
std::vector<SearchParams> loadSearchParams(ConfigParser& cfg);

// The board buffer size that createNNEvaluators would give model modelIdx for a default size.
int nnBufferSizeFor(ConfigParser& cfg, int modelIdx, int defaultMaxBoardSize);

}  // namespace Setup

#endif  // COMMANDS_SETUP_H_
