/*
 * Hands out numbered games between bots until the configured total is reached. Pairs come from a
 * shuffled queue that is refilled when it runs empty, so every allowed pair gets its games in both
 * colours before any pair comes round again. The counters, queue and generator are shared by the
 * calling threads and change under one mutex.
 */
#include "play/matchpairer.h"

#include <algorithm>

#include "core/errors.h"
#include "core/global.h"
#include "neuralnet/nneval.h"

MatchPairer::MatchPairer(ConfigParser& cfg, int nBots, const std::vector<std::string>& bNames,
                         const std::vector<NNEvaluator*>& nEvals, const std::vector<SearchParams>& bParamss,
                         bool forSelfPlay, bool forGateKeeper)
    : numBots(nBots), botNames(bNames), nnEvals(nEvals), baseParamss(bParamss), rand() {
  init(cfg, forSelfPlay, forGateKeeper);
}

MatchPairer::MatchPairer(ConfigParser& cfg, int nBots, const std::vector<std::string>& bNames,
                         const std::vector<NNEvaluator*>& nEvals, const std::vector<SearchParams>& bParamss,
                         bool forSelfPlay, bool forGateKeeper, const std::string& randSeed)
    : numBots(nBots), botNames(bNames), nnEvals(nEvals), baseParamss(bParamss), rand(randSeed) {
  init(cfg, forSelfPlay, forGateKeeper);
}

MatchPairer::~MatchPairer() {}

// Shared by both constructors, after the members are set. The size checks come first because bot
// indices are later used on all three lists unchecked.
void MatchPairer::init(ConfigParser& cfg, bool forSelfPlay, bool forGateKeeper) {
  if(numBots < 1 || botNames.size() != static_cast<size_t>(numBots) ||
     nnEvals.size() != static_cast<size_t>(numBots) || baseParamss.size() != static_cast<size_t>(numBots))
    throw StringError("MatchPairer: expected names, evaluators and search parameters for each of " +
                      Global::intToString(numBots) + " bots");

  repeatsLeft = 0;
  numGamesStarted = 0;
  if(forSelfPlay) {
    numGamesTotal = cfg.getInt64("numGamesTotal", 1, 1LL << 62);
  } else if(forGateKeeper) {
    // Zero is accepted here, in which case the first request for a game is already refused.
    numGamesTotal = cfg.getInt64("numGamesPerGating", 0, 1LL << 24);
  } else {
    if(cfg.contains("secondaryBots")) secondaryBots = cfg.getInts("secondaryBots", 0, 4096);
    numGamesTotal = cfg.getInt64("numGamesTotal", 1, 1LL << 62);
  }
  matchRepFactor = cfg.contains("matchRepFactor") ? cfg.getInt("matchRepFactor", 1, 100000) : 1;
  logGamesEvery = cfg.getInt64("logGamesEvery", 1, 1000000);

  // With every bot secondary, no pair would be left to schedule.
  if(numBots >= 2) {
    auto isSecondary = [&](int i) {
      return std::find(secondaryBots.begin(), secondaryBots.end(), i) != secondaryBots.end();
    };
    int numPrimary = 0;
    for(int i = 0; i < numBots; i++)
      if(!isSecondary(i)) numPrimary++;
    // Two secondary bots never meet, so a single primary bot is enough to leave a pair.
    if(numPrimary == 0)
      throw IOError("secondaryBots lists every bot, leaving no pair of bots to play, in " +
                    cfg.getFileName());
  }
}

int64_t MatchPairer::getNumGamesTotal() const { return numGamesTotal; }

// On false the output arguments are left untouched. Indices start at 0 and are given out once
// each, even when several threads ask together.
bool MatchPairer::getMatchup(int64_t& gameIdx, PlayerSpec& botSpecB, PlayerSpec& botSpecW, Logger& logger) {
  std::lock_guard<std::mutex> lock(pairerMutex);
  if(numGamesStarted >= numGamesTotal) return false;

  gameIdx = numGamesStarted;
  numGamesStarted++;

  if(numGamesStarted % logGamesEvery == 0)
    logger.write("Started " + Global::int64ToString(numGamesStarted) + " games");
  // Evaluator statistics are logged more rarely than game counts: every 1000 games when
  // logGamesEvery is 5, every 5000 when it is 50.
  int64_t logNNEvery = std::max<int64_t>(1000, logGamesEvery * 100);
  if(numGamesStarted % logNNEvery == 0) {
    for(NNEvaluator* nnEval : nnEvals) {
      // A bot may have no evaluator, and then has nothing to report.
      if(nnEval == nullptr) continue;
      logger.write(nnEval->getModelFileName());
      logger.write("NN rows: " + Global::uint64ToString(nnEval->numRowsProcessed()));
      logger.write("NN batches: " + Global::uint64ToString(nnEval->numBatchesProcessed()));
      logger.write("NN avg batch size: " + Global::doubleToString(nnEval->meanBatchSize()));
    }
  }

  std::pair<int, int> matchup = nextPairLocked();
  int b = matchup.first;
  int w = matchup.second;
  botSpecB = PlayerSpec(b, botNames[b], nnEvals[b], baseParamss[b]);
  botSpecW = PlayerSpec(w, botNames[w], nnEvals[w], baseParamss[w]);
  return true;
}

// The caller must hold pairerMutex, since this changes the queue, the repeat counter and the
// generator.
std::pair<int, int> MatchPairer::nextPairLocked() {
  if(pendingPairs.empty()) {
    // A lone bot plays itself, and the queue stays empty.
    if(numBots == 1) return std::make_pair(0, 0);
    auto isSecondary = [&](int i) {
      return std::find(secondaryBots.begin(), secondaryBots.end(), i) != secondaryBots.end();
    };
    // With bots 0, 1 and 2, of which 1 and 2 are secondary, the pairs 0-1 and 0-2 are kept and 1-2
    // is dropped.
    scheduleScratch.clear();
    for(int i = 0; i < numBots; i++)
      for(int j = i + 1; j < numBots; j++)
        if(!isSecondary(i) || !isSecondary(j)) scheduleScratch.push_back(std::make_pair(i, j));
    // Fisher-Yates shuffle: each place swaps with a random one at or below it, itself included, so
    // all orders are equally likely.
    for(int k = static_cast<int>(scheduleScratch.size()) - 1; k >= 1; k--) {
      uint32_t other = rand.nextUInt(static_cast<uint32_t>(k + 1));
      std::swap(scheduleScratch[k], scheduleScratch[other]);
    }
    for(const std::pair<int, int>& p : scheduleScratch) {
      // Both colour orders go in next to each other, so a pair's games stay together. The coin
      // decides which order is played first.
      if(rand.nextDouble() < 0.5) {
        pendingPairs.push_back(p);
        pendingPairs.push_back(std::make_pair(p.second, p.first));
      } else {
        pendingPairs.push_back(std::make_pair(p.second, p.first));
        pendingPairs.push_back(p);
      }
    }
  }

  std::pair<int, int> matchup = pendingPairs.back();
  // repeatsLeft counts up the games already given out from the last entry, and odd ones swap
  // colours. With matchRepFactor 3, entry 0-1 gives 0-1, 1-0, 0-1, and its mirrored entry gives
  // 1-0, 0-1, 1-0, so each colour order occurs three times.
  if(repeatsLeft % 2 == 1) std::swap(matchup.first, matchup.second);
  if(repeatsLeft < matchRepFactor - 1)
    repeatsLeft++;
  else {
    // The entry leaves the queue only after its last repeat, and the counter restarts for the next
    // one.
    pendingPairs.pop_back();
    repeatsLeft = 0;
  }
  return matchup;
}
