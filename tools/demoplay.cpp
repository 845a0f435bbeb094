// The demoplay subcommand: endless games of one bot against itself, streamed as status lines on standard
// output for a display program. It runs until the process is interrupted or terminated, and then stops at
// the next check (within a search too) and cleans up.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "commands/commandframe.h"
#include "commands/commandmains.h"
#include "commands/setup.h"
#include "core/configparser.h"
#include "core/errors.h"
#include "core/global.h"
#include "core/logger.h"
#include "core/rand.h"
#include "game/board.h"
#include "game/boardhistory.h"
#include "game/rules.h"
#include "neuralnet/nneval.h"
#include "neuralnet/nninterface.h"
#include "neuralnet/scorevalue.h"
#include "play/play.h"
#include "search/asyncbot.h"
#include "search/search.h"
#include "search/timecontrols.h"
#include "tools/demoplay.h"

using std::string;
using std::vector;

namespace {

// A game that reaches this cap without ending keeps no winner, and its last status line shows it
// as unfinished.
constexpr int MAX_MOVES_PER_GAME = 1600;
constexpr double STATUS_PERIOD = 0.05;
constexpr double PAUSE_BETWEEN_GAMES = 10.0;

// Set by the signal handler and polled by the pause, the search wait and the game loops. Nothing
// resets it, so once it is set each of these gives up in turn until the command ends.
std::atomic<bool> stopRequested(false);
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

// Does no more than one atomic store, because a signal can arrive while the interrupted code holds
// a lock. The cleanup is left to the normal return path.
extern "C" void onStopSignal(int) { stopRequested.store(true); }

void installStopHandlers() {
  struct sigaction action;
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART lets many system calls interrupted by the signal resume instead of failing with
  // EINTR.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// Sleeps in short steps so that a stop request is seen soon.
bool pauseUnlessStopped(double seconds) {
  auto end =
      std::chrono::steady_clock::now() +
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
  while(!stopRequested.load()) {
    auto now = std::chrono::steady_clock::now();
    // The deadline is tested only after the stop flag, so a pause of zero length still returns
    // false when a stop is pending.
    if(now >= end) return true;
    // Sleeps 20 ms or what is left, whichever is shorter. A pause of 0.05 s takes steps of about
    // 20, 20 and 10 ms, so a stop is noticed within roughly one step.
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(20)));
  }
  return false;
}

struct DemoSettings {
  bool allowResignation = false;
  double resignThreshold = -1.0;
  double resignScoreThreshold = -10000.0;
  double searchFactorWhenWinning = 1.0;
  double searchFactorWhenWinningThreshold = 1.0;
};

DemoSettings readSettings(ConfigParser& cfg) {
  DemoSettings s;
  // A key missing from the config keeps its default. Both resign thresholds are read as soon as
  // allowResignation is present, even when its value is false.
  if(cfg.contains("allowResignation")) {
    s.allowResignation = cfg.getBool("allowResignation");
    s.resignThreshold = cfg.getDouble("resignThreshold", -1.0, 0.0);
    s.resignScoreThreshold = cfg.getDouble("resignScoreThreshold", -10000.0, 0.0);
  }
  if(cfg.contains("searchFactorWhenWinning"))
    s.searchFactorWhenWinning = cfg.getDouble("searchFactorWhenWinning", 0.01, 1.0);
  if(cfg.contains("searchFactorWhenWinningThreshold"))
    s.searchFactorWhenWinningThreshold = cfg.getDouble("searchFactorWhenWinningThreshold", 0.0, 1.0);
  return s;
}

// The bot's move with status lines while it thinks; false when a stop request cut the search short.
bool searchMove(AsyncBot* bot, Player pla, const TimeControls& tc, double searchFactor,
                const AsyncBot::AnalyzeCallback& callback, Loc& moveLoc) {
  struct Outcome {
    std::mutex mutex;
    std::condition_variable cond;
    bool done = false;
    Loc loc = Board::NULL_LOC;
  };
  // Shared with the callback, which holds its own reference. The outcome therefore stays alive for
  // a late callback even if this function has already returned or thrown.
  std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
  bot->genMove(
      pla, 0, tc, searchFactor,
      [outcome](Loc loc, int) {
        std::lock_guard<std::mutex> lock(outcome->mutex);
        outcome->loc = loc;
        outcome->done = true;
        outcome->cond.notify_all();
      },
      STATUS_PERIOD, callback);
  while(true) {
    {
      std::unique_lock<std::mutex> lock(outcome->mutex);
      // The predicate covers a callback that ran before the wait began as well as spurious
      // wakeups. The timeout lets the loop look at the stop flag and at failure about every 20 ms,
      // and a finished move is taken before either of them is considered.
      if(outcome->cond.wait_for(lock, std::chrono::milliseconds(20), [&]() { return outcome->done; })) {
        moveLoc = outcome->loc;
        return true;
      }
    }
    // Not under the outcome's mutex: the bot calls back with its own lock held.
    if(stopRequested.load()) {
      // The search is halted before returning because the status callback refers to vectors and a
      // history that are locals of playGames and vanish when it returns.
      bot->haltAndWait();
      return false;
    }
    // Without this check, a search that failed before reporting a move would be waited for until
    // someone stopped the process.
    if(bot->hasFailed()) throw StringError("the bot's search failed; the log has the reason");
  }
}

// Writes the position to the log and to standard error, then throws. The exception ends the whole
// demo: demoPlayMain catches it and returns 1. playGames relies on this never returning, since its
// next steps would use the bad move.
[[noreturn]] void failIllegalMove(AsyncBot* bot, Player pla, Loc loc, Logger& logger) {
  std::ostringstream text;
  text << "genmove null location or illegal move!?!"
       << "\n";
  text << bot->getRootBoard() << "\n";
  text << "Pla: " << Board::colorName(pla) << "\n";
  text << "MoveLoc: " << Board::locToString(loc, bot->getRootBoard()) << "\n";
  logger.write(text.str());
  std::cerr << text.str() << std::endl;
  throw StringError("illegal move");
}

// Plays games until a stop request; the bot and evaluator are the caller's.
void playGames(AsyncBot* bot, const DemoSettings& settings, Rand& gameRand, Logger& logger) {
  const SearchParams params = bot->getParams();
  while(!stopRequested.load()) {
    // Placeholders only: demoPlaySetupGame replaces board, player and history with the new game's
    // start.
    Board board;
    Player pla = P_BLACK;
    BoardHistory hist(board, pla, Rules::makeTrompTaylor(), 0);
    TimeControls tc;

    if(!demoPlaySetupGame(board, hist, pla, gameRand, bot, logger, std::cout, pauseUnlessStopped)) return;
    bot->setPosition(pla, board, hist);

    // One entry per searched move of this game, from White's view. The three grow together, and
    // only between searches, so the callback below can read them by reference while a search runs.
    vector<double> winLossHistory;
    vector<double> scoreHistory;
    vector<double> scoreStdevHistory;
    const AsyncBot::AnalyzeCallback callback = [&](Search* search) {
      demoPlayPrintStatus(search, hist, winLossHistory, scoreHistory, scoreStdevHistory);
    };

    for(int i = 0; i < MAX_MOVES_PER_GAME; i++) {
      // Runs before each search, so a game ended by the last move or by a resignation leaves the
      // loop here and no further move is searched.
      hist.finishIfAreaDecided(board);
      if(hist.isGameFinished) break;
      if(stopRequested.load()) return;

      demoPlayPrintStatus(bot->getSearch(), hist, winLossHistory, scoreHistory, scoreStdevHistory);
      // The factor is worked out for both players and the smaller one is used, so a reduction
      // earned by either side applies whoever is to move.
      double searchFactor =
          std::min(Play::searchFactorFor(settings.searchFactorWhenWinningThreshold,
                                         settings.searchFactorWhenWinning, params, winLossHistory, P_WHITE),
                   Play::searchFactorFor(settings.searchFactorWhenWinningThreshold,
                                         settings.searchFactorWhenWinning, params, winLossHistory, P_BLACK));

      Loc moveLoc = Board::NULL_LOC;
      if(!searchMove(bot, pla, tc, searchFactor, callback, moveLoc)) return;
      if(moveLoc == Board::NULL_LOC || !bot->isLegal(moveLoc, pla))
        failIllegalMove(bot, pla, moveLoc, logger);

      // Read while the root is still the position just searched, before makeMove advances the bot.
      SearchValues values = bot->getSearch()->rootValuesChecked();
      winLossHistory.push_back(values.winLossValue);
      scoreHistory.push_back(values.expectedScore);
      scoreStdevHistory.push_back(values.expectedScoreStdev);

      if(settings.allowResignation) {
        const BoardHistory& rootHist = bot->getRootHist();
        const Board& initial = rootHist.initialBoard;
        // No resignation before about a sixth of the points have been played, by integer division:
        // 361 / 6 + 1 = 61 moves on 19x19, 81 / 6 + 1 = 14 on 9x9. Opening stones placed by the
        // setup are not in the move history and do not count.
        const size_t minMoves = static_cast<size_t>(initial.x_size * initial.y_size / 6 + 1);
        bool resigns = false;
        if(rootHist.moveHistory.size() >= minMoves) {
          // The thresholds are negative or zero and the values are White's, so the signs flip for
          // Black. With -0.9 and -20, Black resigns when the value is above 0.9 and the score
          // above 20, White when they are below -0.9 and below -20. Both conditions must hold.
          if(pla == P_BLACK)
            resigns = values.winLossValue > -settings.resignThreshold &&
                      values.expectedScore > -settings.resignScoreThreshold;
          else
            resigns = values.winLossValue < settings.resignThreshold &&
                      values.expectedScore < settings.resignScoreThreshold;
        }
        if(resigns) {
          // The move just found is dropped and not played. The continue leads back to the top of
          // the loop, where the finished game is noticed.
          hist.finishByResignation(getOpp(pla));
          continue;
        }
      }

      // The bot keeps its own position, so the move has to go to both the bot and the local board
      // and history, or the next search would start from a different position than the one shown.
      bot->makeMove(moveLoc, pla);
      hist.applyMove(board, moveLoc, pla, nullptr);
      pla = getOpp(pla);
    }

    demoPlayPrintStatus(bot->getSearch(), hist, winLossHistory, scoreHistory, scoreStdevHistory);
    if(!pauseUnlessStopped(PAUSE_BETWEEN_GAMES)) return;
    bot->clearSearch();
  }
}

int runDemo(const string& configFile, const string& modelFile, const string& logFile, Rand& seedRand) {
  ConfigParser cfg(configFile);
  Logger logger;
  logger.addFile(logFile);
  logger.write("Engine starting...");

  const string searchRandSeed = Global::uint64ToString(seedRand.nextUInt64());
  vector<SearchParams> paramss = Setup::loadSearchParams(cfg);
  if(paramss.size() != 1)
    throw StringError("Config specifies more than one bot but demoplay supports only one");
  const SearchParams params = paramss[0];

  Setup::initGpuSession(cfg);
  const int maxConcurrentEvals = params.numSearchThreads * 2 + 16;
  vector<NNEvaluator*> nnEvals = Setup::createNNEvaluators(
      {modelFile}, {modelFile}, cfg, logger, seedRand, maxConcurrentEvals, false, true, NNPos::MAX_BOARD_LEN);
  std::unique_ptr<NNEvaluator> nnEval(nnEvals[0]);
  logger.write("Loaded neural net");

  const DemoSettings settings = readSettings(cfg);
  // Comes after the last read from the config, since a key read later would be reported as unused.
  cfg.warnUnusedKeys(std::cerr, &logger);

  {
    // The inner scope destroys the bot before the evaluator it points to is released, and the
    // backend is shut down only after both are gone.
    AsyncBot bot(params, nnEval.get(), &logger, searchRandSeed);
    Rand gameRand;
    logger.write("Loaded all config stuff, starting demo");
    playGames(&bot, settings, gameRand, logger);
  }
  nnEval.reset();
  shutdownBackend();
  if(stopRequested.load()) logger.write("Exited cleanly after signal");
  logger.write("All cleaned up, quitting");
  return 0;
}

}  // namespace

int demoPlayMain(int argc, const char* const* argv) {
  Board::initHash();
  ScoreValueMath::buildExpectedValueTable();
  Rand seedRand;

  string configFile;
  string modelFile;
  string logFile;
  try {
    CommandFrame::CommandLine cmd("Self-play demo dumping status to stdout");
    TCLAP::ValueArg<string> configFileArg("", "config", "Config file to use", true, string(), "FILE");
    TCLAP::ValueArg<string> modelFileArg("", "model", "Neural net model file to use", true, string(), "FILE");
    TCLAP::ValueArg<string> logFileArg("", "log-file", "Log file to output to", true, string(), "FILE");
    cmd.add(configFileArg);
    cmd.add(modelFileArg);
    cmd.add(logFileArg);
    cmd.parse(argc, argv);
    configFile = configFileArg.getValue();
    modelFile = modelFileArg.getValue();
    logFile = logFileArg.getValue();
  } catch(const TCLAP::ArgException& e) {
    return CommandFrame::reportArgException(e);
  }

  // Installed before the model is loaded. A signal during loading only sets the flag, and
  // playGames then returns without starting a game.
  installStopHandlers();
  try {
    return runDemo(configFile, modelFile, logFile, seedRand);
  } catch(const std::exception& e) {
    std::cerr << "Error: " << e.what() << std::endl;
    return 1;
  }
}
