#ifndef PLAY_MATCHPAIRER_H_
#define PLAY_MATCHPAIRER_H_

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/configparser.h"
#include "core/logger.h"
#include "core/rand.h"
#include "play/playerspec.h"
#include "search/searchparams.h"

class NNEvaluator;

// Hands out the games of a command one at a time to whichever game thread asks: the next game index and
// the two players. Every pair of bots (but pairs of two secondary bots) meets in both colour orders in a
// shuffled schedule, each pairing matchRepFactor times in a row with alternating colours; a single bot
// plays itself. Logs progress every logGamesEvery games.
class MatchPairer {
 public:
  // Draws from a generator seeded from the clock and the process.
  MatchPairer(ConfigParser& cfg, int numBots, const std::vector<std::string>& botNames,
              const std::vector<NNEvaluator*>& nnEvals, const std::vector<SearchParams>& baseParamss,
              bool forSelfPlay, bool forGateKeeper);
  // Draws from a generator seeded with this text, for reproducible schedules.
  MatchPairer(ConfigParser& cfg, int numBots, const std::vector<std::string>& botNames,
              const std::vector<NNEvaluator*>& nnEvals, const std::vector<SearchParams>& baseParamss,
              bool forSelfPlay, bool forGateKeeper, const std::string& randSeed);
  ~MatchPairer();

  MatchPairer(const MatchPairer&) = delete;
  MatchPairer& operator=(const MatchPairer&) = delete;

  // False once every game has been handed out. Thread-safe.
  bool getMatchup(int64_t& gameIdx, PlayerSpec& botSpecB, PlayerSpec& botSpecW, Logger& logger);

  int64_t getNumGamesTotal() const;

 private:
  int numBots;
  std::vector<std::string> botNames;
  std::vector<NNEvaluator*> nnEvals;
  std::vector<SearchParams> baseParamss;

  std::vector<int> secondaryBots;
  std::vector<std::pair<int, int>> pendingPairs;  // taken from the back
  std::vector<std::pair<int, int>> scheduleScratch;

  Rand rand;
  int matchRepFactor;
  int repeatsLeft;

  int64_t numGamesStarted;
  int64_t numGamesTotal;
  int64_t logGamesEvery;

  std::mutex pairerMutex;

  void init(ConfigParser& cfg, bool forSelfPlay, bool forGateKeeper);
  std::pair<int, int> nextPairLocked();
};

#endif  // PLAY_MATCHPAIRER_H_
