#ifndef COMMANDS_AUTOMATCHPAIRER_H_
#define COMMANDS_AUTOMATCHPAIRER_H_

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "commands/netregistry.h"
#include "core/configparser.h"
#include "core/elo.h"
#include "core/logger.h"
#include "core/rand.h"
#include "game/board.h"
#include "play/playerspec.h"
#include "search/searchparams.h"

// One scheduled game of matchauto; focusIdx is blackIdx or whiteIdx.
struct ScheduledGame {
  int32_t focusIdx;
  int32_t blackIdx;
  int32_t whiteIdx;
};

// The games of the results files of a directory, counted for the configured bots.
struct MatchResultCounts {
  std::vector<int64_t> numGames;        // per bot, as either colour
  std::vector<int64_t> numFocus;        // per bot, games scheduled for it
  std::vector<Elo::WinLoss> winMatrix;  // numBots x numBots, row Black, column White
};

namespace MatchResults {

// "0" when Black won, "1" when White won, "=" for anything else.
std::string resultCode(Player winner);

// The line of one game: focus, Black's and White's bot names and the result code, without line end.
std::string resultLine(const std::string& focusName, const std::string& bName, const std::string& wName,
                       Player winner);

// Reads every "*.results.csv" file directly inside the directory. A line counts when, trimmed, it has
// exactly four comma-separated fields: three names of configured bots (when two bots share a name, the
// later one) and a result code; others are skipped. A file that cannot be read raises IOError.
MatchResultCounts readResultsDir(const std::string& resultsDir, const std::vector<std::string>& botNames);

}  // namespace MatchResults

// Schedules the games of matchauto from the Elo ratings fitted to the results directory: whenever the
// schedule is empty it refits and schedules up to ten pairs, each the bot with the fewest games (scheduled
// games counting three times) against an opponent drawn with weight p(1-p), p the opponent's estimated
// chance against it; every pair plays matchRepFactor games with random colours. Networks are reserved in
// the registry for every scheduled game.
class AutoMatchPairer {
 public:
  // Reads numGamesTotal, logGamesEvery and, when present, matchRepFactor. Draws from a clock-seeded
  // generator, or from one seeded with randSeed when it is not empty.
  AutoMatchPairer(ConfigParser& cfg, const std::string& resultsDir, int numBots,
                  const std::vector<std::string>& botNames, const std::vector<std::string>& nnModelFiles,
                  const std::vector<SearchParams>& baseParamss, const std::string& randSeed = "");
  AutoMatchPairer(const AutoMatchPairer&) = delete;
  AutoMatchPairer& operator=(const AutoMatchPairer&) = delete;

  // The next game: its index, the bot it was scheduled for and both players, whose evaluators are
  // acquired from the registry (the caller releases them). Always true. Thread-safe. Raises the errors of
  // the refit (an unreadable results file, a network that cannot be loaded, nothing to schedule).
  bool getMatchup(NetRegistry& registry, int64_t& gameIdx, std::string& focusName, PlayerSpec& botSpecB,
                  PlayerSpec& botSpecW, Logger& logger);

  // Refills the schedule; with the mutex held.
  void computeElosAndSchedule(NetRegistry& registry, Logger& logger);

 private:
  std::string resultsDir;
  int32_t numBots;
  std::vector<std::string> botNames;
  std::vector<std::string> nnModelFiles;
  std::vector<SearchParams> baseParamss;
  std::vector<ScheduledGame> nextScheduled;  // a stack: appended and taken at the back
  Rand rand;
  int32_t matchRepFactor;
  int64_t numGamesStarted;
  int64_t numGamesTotal;
  int64_t logGamesEvery;
  std::mutex mutex;
};

#endif  // COMMANDS_AUTOMATCHPAIRER_H_
