/*
 * Turns configuration keys into a GPU session, started evaluators and search parameters for each
 * bot. Settings come in two kinds: optional ones, which are tested with contains() and otherwise
 * keep a default, and the rest, which are read straight away. Numeric values are read together
 * with their accepted range, so the limits for a setting are found here, next to its key.
 */
#include "commands/setup.h"

#include <algorithm>

#include "core/global.h"
#include "neuralnet/nninterface.h"

using std::string;
using std::vector;

namespace {

// The indexed variant when present, else the plain key.
string keyFor(const ConfigParser& cfg, const string& key, int idx) {
  // When neither key exists the plain one is still returned, so callers with an optional setting
  // must test contains() on the result. For index 1, inputsUseNHWC gives inputsUseNHWC1 if that is
  // set, else inputsUseNHWC.
  string indexed = key + Global::intToString(idx);
  return cfg.contains(indexed) ? indexed : key;
}

// The cast comes before the shift because shifting a 32-bit int by 50 is undefined. The value is
// 1125899906842624.
constexpr int64_t MAX_SEARCH_LIMIT = (int64_t)1 << 50;

}  // namespace

// The fraction starts at -1, outside the configurable range of 0.0 to 1.0, so an absent key stays
// distinct from every accepted value.
void Setup::initGpuSession(ConfigParser& cfg) {
  string visibleDevices;
  if(cfg.contains("tensorflowGpuVisibleDeviceList"))
    visibleDevices = cfg.getString("tensorflowGpuVisibleDeviceList");
  double memoryFraction = -1;
  if(cfg.contains("tensorflowPerProcessGpuMemoryFraction"))
    memoryFraction = cfg.getDouble("tensorflowPerProcessGpuMemoryFraction", 0.0, 1.0);
  initializeBackend(visibleDevices, memoryFraction);
}

// The floor of 8 applies only to the default: a default of 7 becomes 8 and 19 stays 19, while a
// configured 7 is returned as 7.
int Setup::nnBufferSizeFor(ConfigParser& cfg, int modelIdx, int defaultMaxBoardSize) {
  string key = keyFor(cfg, "maxBoardSizeForNNBuffer", modelIdx);
  if(cfg.contains(key)) return cfg.getInt(key, 7, NNPos::MAX_BOARD_LEN);
  return std::max(defaultMaxBoardSize, 8);
}

// Models are handled one at a time: settings are read, the evaluator is built, then its threads
// are started. A bad setting for model 2 therefore surfaces when models 0 and 1 are already
// running, which is why the whole loop sits in a try block.
vector<NNEvaluator*> Setup::createNNEvaluators(const vector<string>& modelNames,
                                               const vector<string>& modelFiles, ConfigParser& cfg,
                                               Logger& logger, Rand& seedRand, int maxConcurrentEvals,
                                               bool debugSkipNeuralNetDefault, bool alwaysIncludeOwnerMap,
                                               int defaultMaxBoardSize) {
  // The loop runs over modelFiles but indexes both vectors, so a shorter modelNames would be read
  // past its end.
  if(modelNames.size() != modelFiles.size())
    throw StringError("Setup::createNNEvaluators - modelNames and modelFiles differ in length");
  vector<NNEvaluator*> nnEvals;
  try {
    for(size_t n = 0; n < modelFiles.size(); n++) {
      const int i = static_cast<int>(n);
      const string idx = Global::intToString(i);

      bool debugSkipNeuralNet = debugSkipNeuralNetDefault;
      // This key has no variant for a single model. When present it replaces the caller's default
      // in either direction, so it can also turn evaluation back on.
      if(cfg.contains("debugSkipNeuralNet")) debugSkipNeuralNet = cfg.getBool("debugSkipNeuralNet");

      int posLen = nnBufferSizeFor(cfg, i, defaultMaxBoardSize);

      bool requireExactPosLen = false;
      string key = keyFor(cfg, "requireMaxBoardSize", i);
      if(cfg.contains(key)) requireExactPosLen = cfg.getBool(key);

      bool inputsUseNHWC = true;
      key = keyFor(cfg, "inputsUseNHWC", i);
      if(cfg.contains(key)) inputsUseNHWC = cfg.getBool(key);

      float nnPolicyTemperature = 1.0f;
      key = keyFor(cfg, "nnPolicyTemperature", i);
      if(cfg.contains(key)) nnPolicyTemperature = cfg.getFloat(key, 0.01f, 5.0f);

      // These three are read without a contains() test and without an indexed variant, so all
      // models share them.
      int nnMutexPoolSizePowerOfTwo = cfg.getInt("nnMutexPoolSizePowerOfTwo", -1, 24);
      int nnCacheSizePowerOfTwo = cfg.getInt("nnCacheSizePowerOfTwo", -1, 48);
      int nnMaxBatchSize = cfg.getInt("nnMaxBatchSize", 1, 65536);

      NNEvaluator* nnEval =
          new NNEvaluator(modelNames[n], modelFiles[n], i, nnMaxBatchSize, maxConcurrentEvals, posLen,
                          requireExactPosLen, inputsUseNHWC, nnCacheSizePowerOfTwo, nnMutexPoolSizePowerOfTwo,
                          debugSkipNeuralNet, alwaysIncludeOwnerMap, nnPolicyTemperature);
      // Stored before the remaining keys are read and the threads are started, so that an
      // exception from those steps finds this evaluator in the list to delete.
      nnEvals.push_back(nnEval);

      bool nnRandomize = cfg.getBool("nnRandomize");
      string nnRandSeed;
      // A seed is drawn from seedRand only for a model without a configured one, so configuring a
      // seed for one model shifts the draws of the models after it. The log line records the seed
      // either way, which is how a drawn one can be reused later.
      key = keyFor(cfg, "nnRandSeed", i);
      if(cfg.contains(key))
        nnRandSeed = cfg.getString(key);
      else
        nnRandSeed = Global::uint64ToString(seedRand.nextUInt64());
      logger.write("nnRandSeed" + idx + " = " + nnRandSeed);

      int numNNServerThreadsPerModel = cfg.getInt("numNNServerThreadsPerModel", 1, 1024);
      vector<int> gpuIdxByServerThread;
      for(int t = 0; t < numNNServerThreadsPerModel; t++) {
        const string threadIdx = Global::intToString(t);
        int gpuIdx = 0;
        // The most specific key comes first and the first one present wins. Thread 0 of model 1
        // tries cudaGpuToUseModel1Thread0, cudaGpuToUseModel1, cudaGpuToUseThread0, then
        // cudaGpuToUse, so a key for the model beats a key for the thread; with none set the GPU
        // is 0. The last entry is wrapped in string() because the braced list needs elements of a
        // single type.
        for(const string& gpuKey :
            {"cudaGpuToUseModel" + idx + "Thread" + threadIdx, "cudaGpuToUseModel" + idx,
             "cudaGpuToUseThread" + threadIdx, string("cudaGpuToUse")}) {
          if(cfg.contains(gpuKey)) {
            gpuIdx = cfg.getInt(gpuKey, 0, 1023);
            break;
          }
        }
        gpuIdxByServerThread.push_back(gpuIdx);
      }

      bool cudaUseFP16 = false;
      // The index follows a dash here, which keyFor cannot build: model 0 reads cudaUseFP16-0, not
      // cudaUseFP160.
      key = cfg.contains("cudaUseFP16-" + idx) ? "cudaUseFP16-" + idx : "cudaUseFP16";
      if(cfg.contains(key)) cudaUseFP16 = cfg.getBool(key);
      bool cudaUseNHWC = false;
      key = keyFor(cfg, "cudaUseNHWC", i);
      if(cfg.contains(key)) cudaUseNHWC = cfg.getBool(key);

      logger.write("After dedups: nnModelFile" + idx + " = " + modelFiles[n] + " useFP16 " +
                   Global::boolToString(cudaUseFP16) + " useNHWC " + Global::boolToString(cudaUseNHWC));
      // gpuIdxByServerThread holds one entry per server thread at this point, so its length
      // matches the first argument.
      nnEval->spawnServerThreads(numNNServerThreadsPerModel, nnRandomize, nnRandSeed, 0, logger,
                                 gpuIdxByServerThread, cudaUseFP16, cudaUseNHWC);
    }
  } catch(...) {
    // The evaluators made so far would otherwise leak with their running threads.
    for(NNEvaluator* nnEval : nnEvals)
      delete nnEval;
    // Rethrows the original exception unchanged; the caller gets no partial list.
    throw;
  }
  return nnEvals;
}

// Each bot starts from a fresh SearchParams, so an override for bot 0 does not carry over to bot
// 1, and an optional field whose key is absent keeps the default of that type.
vector<SearchParams> Setup::loadSearchParams(ConfigParser& cfg) {
  int numBots = 1;
  if(cfg.contains("numBots")) numBots = cfg.getInt("numBots", 1, 1024);

  vector<SearchParams> paramss;
  for(int i = 0; i < numBots; i++) {
    SearchParams params;
    const string idx = Global::intToString(i);
    // With maxVisits1 = 800 and maxVisits = 100, bot 1 gets 800 and bot 0 gets 100. On false,
    // found is left as it was, so it may be used only after a true result.
    auto optionalKey = [&](const string& key, string& found) {
      if(cfg.contains(key + idx)) {
        found = key + idx;
        return true;
      }
      if(cfg.contains(key)) {
        found = key;
        return true;
      }
      return false;
    };
    // Falls back to the plain name without checking that it exists, which leaves a missing key for
    // the getter to deal with.
    auto requiredKey = [&](const string& key) { return cfg.contains(key + idx) ? key + idx : key; };
    // Shared by the optional reads below; each one sets it in its condition before using it, so
    // the name from an earlier setting is not reused.
    string k;

    if(optionalKey("maxPlayouts", k)) params.maxPlayouts = cfg.getInt64(k, 1, MAX_SEARCH_LIMIT);
    if(optionalKey("maxVisits", k)) params.maxVisits = cfg.getInt64(k, 1, MAX_SEARCH_LIMIT);
    if(optionalKey("maxTime", k)) params.maxTime = cfg.getDouble(k, 0.0, 1.0e20);
    if(optionalKey("maxPlayoutsPondering", k))
      params.maxPlayoutsPondering = cfg.getInt64(k, 1, MAX_SEARCH_LIMIT);
    if(optionalKey("maxVisitsPondering", k)) params.maxVisitsPondering = cfg.getInt64(k, 1, MAX_SEARCH_LIMIT);
    if(optionalKey("maxTimePondering", k)) params.maxTimePondering = cfg.getDouble(k, 0.0, 1.0e20);
    if(optionalKey("lagBuffer", k)) params.lagBuffer = cfg.getDouble(k, 0.0, 3600.0);
    if(optionalKey("searchFactorAfterOnePass", k))
      params.searchFactorAfterOnePass = cfg.getDouble(k, 0.0, 1.0);
    if(optionalKey("searchFactorAfterTwoPass", k))
      params.searchFactorAfterTwoPass = cfg.getDouble(k, 0.0, 1.0);
    params.numSearchThreads = cfg.getInt(requiredKey("numSearchThreads"), 1, 1024);
    params.winLossUtilityFactor = cfg.getDouble(requiredKey("winLossUtilityFactor"), 0.0, 1.0);
    params.staticScoreUtilityFactor = cfg.getDouble(requiredKey("staticScoreUtilityFactor"), 0.0, 1.0);
    params.dynamicScoreUtilityFactor = cfg.getDouble(requiredKey("dynamicScoreUtilityFactor"), 0.0, 1.0);
    params.noResultUtilityForWhite = cfg.getDouble(requiredKey("noResultUtilityForWhite"), -1.0, 1.0);
    params.drawEquivalentWinsForWhite = cfg.getDouble(requiredKey("drawEquivalentWinsForWhite"), 0.0, 1.0);
    params.cpuctExploration = cfg.getDouble(requiredKey("cpuctExploration"), 0.0, 10.0);
    params.fpuReductionMax = cfg.getDouble(requiredKey("fpuReductionMax"), 0.0, 2.0);
    if(optionalKey("fpuLossProp", k)) params.fpuLossProp = cfg.getDouble(k, 0.0, 1.0);
    if(optionalKey("fpuUseParentAverage", k)) params.fpuUseParentAverage = cfg.getBool(k);
    if(optionalKey("valueWeightExponent", k)) params.valueWeightExponent = cfg.getDouble(k, 0.0, 1.0);
    if(optionalKey("visitsExponent", k)) params.visitsExponent = cfg.getDouble(k, 0.0, 1.0);
    if(optionalKey("scaleParentWeight", k)) params.scaleParentWeight = cfg.getBool(k);
    params.rootNoiseEnabled = cfg.getBool(requiredKey("rootNoiseEnabled"));
    // The range starts above 0 because a Dirichlet distribution needs positive parameters.
    params.rootDirichletNoiseTotalConcentration =
        cfg.getDouble(requiredKey("rootDirichletNoiseTotalConcentration"), 0.001, 10000.0);
    params.rootDirichletNoiseWeight = cfg.getDouble(requiredKey("rootDirichletNoiseWeight"), 0.0, 1.0);
    // The lower bound is 0.01, whereas the chosenMoveTemperature settings further down accept 0.
    if(optionalKey("rootPolicyTemperature", k)) params.rootPolicyTemperature = cfg.getDouble(k, 0.01, 5.0);
    if(optionalKey("rootFpuReductionMax", k)) params.rootFpuReductionMax = cfg.getDouble(k, 0.0, 2.0);
    if(optionalKey("rootFpuLossProp", k)) params.rootFpuLossProp = cfg.getDouble(k, 0.0, 1.0);
    if(optionalKey("rootDesiredPerChildVisitsCoeff", k))
      params.rootDesiredPerChildVisitsCoeff = cfg.getDouble(k, 0.0, 100.0);
    params.chosenMoveTemperature = cfg.getDouble(requiredKey("chosenMoveTemperature"), 0.0, 5.0);
    params.chosenMoveTemperatureEarly = cfg.getDouble(requiredKey("chosenMoveTemperatureEarly"), 0.0, 5.0);
    params.chosenMoveTemperatureHalflife =
        cfg.getDouble(requiredKey("chosenMoveTemperatureHalflife"), 0.1, 100000.0);
    params.chosenMoveSubtract = cfg.getDouble(requiredKey("chosenMoveSubtract"), 0.0, 1.0e10);
    params.chosenMovePrune = cfg.getDouble(requiredKey("chosenMovePrune"), 0.0, 1.0e10);
    if(optionalKey("useLcbForSelection", k)) params.useLcbForSelection = cfg.getBool(k);
    if(optionalKey("lcbStdevs", k)) params.lcbStdevs = cfg.getDouble(k, 1.0, 12.0);
    if(optionalKey("minVisitPropForLCB", k)) params.minVisitPropForLCB = cfg.getDouble(k, 0.0, 1.0);
    if(optionalKey("rootEndingBonusPoints", k)) params.rootEndingBonusPoints = cfg.getDouble(k, -1.0, 1.0);
    if(optionalKey("rootPruneUselessMoves", k)) params.rootPruneUselessMoves = cfg.getBool(k);
    params.mutexPoolSize = cfg.getInt(requiredKey("mutexPoolSize"), 1, 1 << 24);
    params.numVirtualLossesPerThread = cfg.getInt(requiredKey("numVirtualLossesPerThread"), 1, 1000);
    paramss.push_back(params);
  }
  return paramss;
}
