#ifndef COMMANDS_NETREGISTRY_H_
#define COMMANDS_NETREGISTRY_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "core/configparser.h"
#include "core/logger.h"
#include "core/rand.h"

class NNEvaluator;

struct NetRegistryEntry {
  NNEvaluator* nnEval;  // owned
  int32_t numReserved;  // uses reserved so far
  int32_t numDone;      // uses released so far
  int32_t numInUse;     // uses acquired and not yet released
};

// One evaluator per model file, loaded while scheduled games need it: built at the first reservation of
// the file and deleted at the release of its last reserved use. Thread-safe; a reservation builds its
// network with the registry's mutex held.
class NetRegistry {
 public:
  NetRegistry(ConfigParser* cfg, int32_t maxConcurrentEvals);
  ~NetRegistry();
  NetRegistry(const NetRegistry&) = delete;
  NetRegistry& operator=(const NetRegistry&) = delete;

  // Adds numUses reserved uses of the file, building its evaluator first when it has none (and then
  // reporting the configuration keys never read so far). A failed build leaves no entry.
  void reserve(const std::string& modelFile, Logger* logger, int32_t numUses);
  // For a file with reserved uses not yet all released; each release follows one acquire.
  NNEvaluator* acquire(const std::string& modelFile);
  void release(const std::string& modelFile);

  // Whether the file has a loaded evaluator, for inspection.
  bool isLoaded(const std::string& modelFile);

 private:
  ConfigParser* cfg;
  Rand rand;
  int32_t maxConcurrentEvals;
  std::map<std::string, NetRegistryEntry*> entries;
  std::mutex mutex;

  NetRegistryEntry* findLocked(const std::string& modelFile) const;
};

#endif  // COMMANDS_NETREGISTRY_H_
