/*
 * Keeps a map from model file to evaluator, with counters that decide how long each evaluator
 * lives. A user reserves its uses up front, then pairs each acquire with a release, and the
 * release that brings the done count up to the reserved count removes the entry. The map and the
 * counters change under one mutex, but an evaluator is deleted after it is unlocked.
 */
#include "commands/netregistry.h"

#include <iostream>
#include <vector>

#include "commands/setup.h"
#include "core/errors.h"
#include "neuralnet/nneval.h"

NetRegistry::NetRegistry(ConfigParser* c, int32_t maxEvals)
    : cfg(c), rand(), maxConcurrentEvals(maxEvals), entries(), mutex() {}

NetRegistry::~NetRegistry() {
  // Entries still here have unreleased uses, so no acquired evaluator may be in use when the
  // registry is destroyed.
  for(auto& item : entries) {
    delete item.second->nnEval;
    delete item.second;
  }
  entries.clear();
}

NetRegistryEntry* NetRegistry::findLocked(const std::string& modelFile) const {
  auto iter = entries.find(modelFile);
  // A call for a file without reserved uses is a caller's bug; failing loudly beats a null dereference.
  if(iter == entries.end()) throw StringError("NetRegistry: no reserved uses of " + modelFile);
  return iter->second;
}

void NetRegistry::reserve(const std::string& modelFile, Logger* logger, int32_t numUses) {
  std::lock_guard<std::mutex> lock(mutex);
  auto iter = entries.find(modelFile);
  NetRegistryEntry* entry;
  if(iter == entries.end()) {
    if(logger == nullptr) throw StringError("NetRegistry::reserve - a logger is needed to load " + modelFile);
    std::vector<NNEvaluator*> nnEvals = Setup::createNNEvaluators({modelFile}, {modelFile}, *cfg, *logger,
                                                                  rand, maxConcurrentEvals, false, false, 37);
    // Stored only after the build has returned, so an exception from it leaves the map unchanged.
    entry = new NetRegistryEntry{nnEvals[0], 0, 0, 0};
    entries[modelFile] = entry;
    cfg->warnUnusedKeys(std::cerr, logger);
  } else {
    entry = iter->second;
  }
  // Reservations add up: 2 and then 3 uses make 5, and the fifth release deletes the evaluator.
  entry->numReserved += numUses;
}

NNEvaluator* NetRegistry::acquire(const std::string& modelFile) {
  std::lock_guard<std::mutex> lock(mutex);
  NetRegistryEntry* entry = findLocked(modelFile);
  entry->numInUse++;
  return entry->nnEval;
}

void NetRegistry::release(const std::string& modelFile) {
  NetRegistryEntry* finished = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex);
    NetRegistryEntry* entry = findLocked(modelFile);
    entry->numInUse--;
    entry->numDone++;
    if(entry->numDone >= entry->numReserved) {
      // Erased under the mutex, so a later reserve of the same file builds a fresh evaluator
      // instead of finding this one.
      entries.erase(modelFile);
      finished = entry;
    }
  }
  // Deleting joins the server threads; nobody else can reach the entry any more.
  if(finished != nullptr) {
    delete finished->nnEval;
    delete finished;
  }
}

bool NetRegistry::isLoaded(const std::string& modelFile) {
  std::lock_guard<std::mutex> lock(mutex);
  return entries.count(modelFile) > 0;
}
