/*
 * Pairs bots for rating games, steering play toward bots with few games and opponents of similar
 * strength. Callers take one game at a time from a queue; when it runs dry, the results directory
 * is read again, Elo ratings are fitted to it and a new batch is queued. The result lines
 * formatted here have the same four fields that the reader parses, so finished games feed later
 * pairings once their lines are in that directory. One mutex guards the queue, the game counter
 * and the random generator.
 */
#include "commands/automatchpairer.h"

#include <algorithm>
#include <boost/filesystem.hpp>
#include <map>
#include <sstream>

#include "core/errors.h"
#include "core/global.h"

using std::string;
using std::vector;

namespace bfs = boost::filesystem;

// Any outcome other than a black or white win becomes "=", which readResultsDir counts as half a
// win for each side.
string MatchResults::resultCode(Player winner) {
  if(winner == P_BLACK) return "0";
  if(winner == P_WHITE) return "1";
  return "=";
}

// Bot names must not contain a comma: the reader skips lines that don't split into exactly four
// fields.
string MatchResults::resultLine(const string& focusName, const string& bName, const string& wName,
                                Player winner) {
  return focusName + "," + bName + "," + wName + "," + resultCode(winner);
}

// Recounts everything from the files on each call. Malformed lines and lines naming a bot outside
// botNames are skipped, so results of bots no longer listed don't count.
MatchResultCounts MatchResults::readResultsDir(const string& resultsDir, const vector<string>& botNames) {
  const int n = static_cast<int>(botNames.size());
  std::map<string, int> idxOfName;
  for(int i = 0; i < n; i++)
    idxOfName[botNames[i]] = i;

  MatchResultCounts counts;
  counts.numGames.assign(n, 0);
  counts.numFocus.assign(n, 0);
  // Row-major n by n, with black as the row and white as the column: for n = 3, black 1 against
  // white 2 is cell 5.
  counts.winMatrix.assign(static_cast<size_t>(n) * n, Elo::WinLoss());

  const string suffix = ".results.csv";
  for(bfs::directory_iterator iter(resultsDir); iter != bfs::directory_iterator(); ++iter) {
    const bfs::path& path = iter->path();
    if(bfs::is_directory(path)) continue;
    const string file = path.string();
    // The size test comes first because the subtraction would wrap around for a path shorter than
    // the suffix.
    if(file.size() < suffix.size() || file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    for(const string& rawLine : Global::readFileLines(file, '\n')) {
      const string line = Global::trim(rawLine);
      if(line.empty()) continue;
      const vector<string> pieces = Global::split(line, ',');
      if(pieces.size() != 4) continue;
      auto f = idxOfName.find(pieces[0]);
      auto b = idxOfName.find(pieces[1]);
      auto w = idxOfName.find(pieces[2]);
      if(f == idxOfName.end() || b == idxOfName.end() || w == idxOfName.end()) continue;
      const string& code = pieces[3];
      if(code != "0" && code != "1" && code != "=") continue;
      counts.numFocus[f->second]++;
      counts.numGames[b->second]++;
      counts.numGames[w->second]++;
      Elo::WinLoss& cell = counts.winMatrix[static_cast<size_t>(b->second) * n + w->second];
      if(code == "0") {
        cell.firstWins += 1.0;
      } else if(code == "1") {
        cell.secondWins += 1.0;
      } else {
        cell.firstWins += 0.5;
        cell.secondWins += 0.5;
      }
    }
  }
  return counts;
}

AutoMatchPairer::AutoMatchPairer(ConfigParser& cfg, const string& dir, int nBots, const vector<string>& names,
                                 const vector<string>& modelFiles, const vector<SearchParams>& paramss,
                                 const string& randSeed)
    : resultsDir(dir),
      numBots(nBots),
      botNames(names),
      nnModelFiles(modelFiles),
      baseParamss(paramss),
      nextScheduled(),
      rand(),
      matchRepFactor(1),
      numGamesStarted(0),
      numGamesTotal(0),
      logGamesEvery(1) {
  if(!randSeed.empty()) rand.init(randSeed);
  numGamesTotal = cfg.getInt64("numGamesTotal", 1, 1LL << 62);
  logGamesEvery = cfg.getInt64("logGamesEvery", 1, 1000000);
  if(cfg.contains("matchRepFactor")) matchRepFactor = cfg.getInt("matchRepFactor", 1, 100000);
}

bool AutoMatchPairer::getMatchup(NetRegistry& registry, int64_t& gameIdx, string& focusName,
                                 PlayerSpec& botSpecB, PlayerSpec& botSpecW, Logger& logger) {
  // Held through a refill too, so that only one thread schedules while the others wait for its
  // queue.
  std::lock_guard<std::mutex> lock(mutex);
  gameIdx = numGamesStarted;
  numGamesStarted++;
  if(numGamesStarted % logGamesEvery == 0)
    logger.write("Started " + Global::int64ToString(numGamesStarted) + " games");

  if(nextScheduled.empty()) computeElosAndSchedule(registry, logger);
  // Only a fallback draw can pick the focus bot itself, ten times in a row: no ratings to learn from.
  if(nextScheduled.empty()) throw StringError("matchauto could not schedule any game between different bots");

  const ScheduledGame game = nextScheduled.back();
  nextScheduled.pop_back();
  focusName = botNames[game.focusIdx];
  // Each game acquires both models once, matching the matchRepFactor reservations that scheduling
  // made for each side of a pairing.
  botSpecB = PlayerSpec(game.blackIdx, botNames[game.blackIdx], registry.acquire(nnModelFiles[game.blackIdx]),
                        baseParamss[game.blackIdx]);
  botSpecW = PlayerSpec(game.whiteIdx, botNames[game.whiteIdx], registry.acquire(nnModelFiles[game.whiteIdx]),
                        baseParamss[game.whiteIdx]);
  return true;
}

// Must run with the mutex held, as it uses rand and fills nextScheduled. It queues up to ten
// pairings of matchRepFactor games each.
void AutoMatchPairer::computeElosAndSchedule(NetRegistry& registry, Logger& logger) {
  const int n = numBots;
  MatchResultCounts counts = MatchResults::readResultsDir(resultsDir, botNames);

  const vector<double> elos = Elo::fitElos(counts.winMatrix, n, 0.01, 20000, 1e-6, nullptr);
  const vector<double> eloStdevs = Elo::computeEloStdevs(elos, counts.winMatrix, n, 0.01);

  {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << "Computed elos!"
        << "\n";
    for(int i = 0; i < n; i++)
      out << botNames[i] << " elo " << elos[i] << " stdev " << eloStdevs[i] << " ngames "
          << counts.numGames[i] << "\n";
    logger.write(out.str());
  }

  // A random order breaks ties: the strict comparison below keeps the first bot found with the
  // lowest load.
  vector<int> shuffled(n);
  for(int i = 0; i < n; i++)
    shuffled[i] = i;
  for(int j = n - 1; j >= 1; j--)
    std::swap(shuffled[j], shuffled[rand.nextUInt(static_cast<uint32_t>(j + 1))]);

  vector<double> weights(n);
  for(int pass = 0; pass < 10; pass++) {
    int focus = shuffled[0];
    // Focus games weigh extra: 10 games with 4 as focus give a load of 18, while 12 games with 1
    // as focus give 14 and are preferred.
    int64_t bestLoad = counts.numGames[focus] + 2 * counts.numFocus[focus];
    for(int idx : shuffled) {
      const int64_t load = counts.numGames[idx] + 2 * counts.numFocus[idx];
      if(load < bestLoad) {
        bestLoad = load;
        focus = idx;
      }
    }

    double totalWeight = 0.0;
    for(int j = 0; j < n; j++) {
      if(j == focus) {
        weights[j] = 0.0;
        continue;
      }
      // Noise scaled by the focus bot's rating uncertainty varies the opponents more while its
      // rating is still vague.
      const double g = std::min(10.0, std::max(-10.0, rand.nextGaussian()));
      const double p = Elo::winProbability(elos[j] - elos[focus] + 0.5 * eloStdevs[focus] * g);
      // Even games weigh most: p = 0.5 gives 0.25, p = 0.9 only 0.09. The tiny addend keeps the
      // weight positive when p rounds to 0 or 1.
      weights[j] = p * (1.0 - p) + 1e-30;
      totalWeight += weights[j];
    }
    // Reached with a single bot, whose own weight is zero; the negated test also catches NaN.
    if(!(totalWeight > 0.0)) throw StringError("Negative relative probabilities for matchauto");

    const double r = rand.nextDouble() * totalWeight;
    // Stands if rounding keeps the running sum from passing r. Otherwise weights 0, 0.09 and 0.25
    // with r = 0.1 pick index 2, and the strict comparison never picks the zero-weight focus.
    int opponent = n - 1;
    double runningSum = 0.0;
    for(int j = 0; j < n; j++) {
      runningSum += weights[j];
      if(runningSum > r) {
        opponent = j;
        break;
      }
    }
    if(opponent == focus) continue;

    logger.write("Scheduling game " + botNames[focus] + " vs " + botNames[opponent] + "elos " +
                 Global::doubleToString(elos[focus]) + " " + Global::doubleToString(elos[opponent]));
    registry.reserve(nnModelFiles[focus], &logger, matchRepFactor);
    registry.reserve(nnModelFiles[opponent], &logger, matchRepFactor);
    // Counts the queued games as if played, so that later passes turn to other bots. With
    // matchRepFactor 2, the focus load rises by 6 and the opponent's by 2.
    counts.numFocus[focus] += matchRepFactor;
    counts.numGames[focus] += matchRepFactor;
    counts.numGames[opponent] += matchRepFactor;
    for(int rep = 0; rep < matchRepFactor; rep++) {
      // Colours are drawn anew for each repeat, so a pairing need not split them evenly.
      if(rand.nextDouble() < 0.5)
        nextScheduled.push_back(ScheduledGame{focus, focus, opponent});
      else
        nextScheduled.push_back(ScheduledGame{focus, opponent, focus});
    }
  }
}
