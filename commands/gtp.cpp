// The gtp subcommand: a Go Text Protocol engine on standard input and output, for GUIs, referees and
// game servers.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <locale>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "commands/commandframe.h"
#include "commands/commandmains.h"
#include "commands/gtpdecisions.h"
#include "commands/gtpprotocol.h"
#include "commands/searchsummary.h"
#include "commands/setup.h"
#include "core/configparser.h"
#include "core/global.h"
#include "core/logger.h"
#include "core/rand.h"
#include "core/timer.h"
#include "game/board.h"
#include "game/boardhistory.h"
#include "game/rules.h"
#include "neuralnet/nneval.h"
#include "neuralnet/nninterface.h"
#include "neuralnet/scorevalue.h"
#include "play/play.h"
#include "search/asyncbot.h"
#include "search/search.h"
#include "search/searchparams.h"
#include "search/timecontrols.h"

using std::string;
using std::vector;

namespace {

// known_command and list_commands answer from this table, while runCommand dispatches by its own
// chain of comparisons. A new command needs an entry in both places, or a controller that asks
// first will be told it does not exist.
const vector<string> knownCommands = {
    "protocol_version",
    "name",
    "version",
    "known_command",
    "list_commands",
    "quit",
    "boardsize",
    "clear_board",
    "komi",
    "play",
    "genmove",
    "showboard",
    "place_free_handicap",
    "set_free_handicap",
    "time_settings",
    "time_left",
    "final_score",
    "final_status_list",
    "lz-analyze",
    "torv-analyze",
    "stop",
};

// Serves two purposes: echoing the received arguments in error messages, and building the
// space-separated vertex lists that the handicap and final status commands return.
std::string joinArgs(const vector<string>& args) { return Global::joinStrings(args, " "); }

// Holds one game and answers commands about it one at a time. start must succeed before run,
// because the command handlers use bot and nnEval without checking for null. run parses a line,
// runCommand calls a handler that leaves its result in the per-command fields, and run then frames
// and writes the reply. Work that must follow the reply, such as an analysis or pondering, is only
// requested by the handler and launched by run. The position itself lives in the bot, so handlers
// read it back from there.
class GtpEngine {
 public:
  GtpEngine(ConfigParser& cfg_, Logger& logger_, Rand& seedRand_, const string& modelFile_,
            const string& overrideVersion_)
      : cfg(cfg_),
        logger(logger_),
        seedRand(seedRand_),
        modelFile(modelFile_),
        overrideVersion(overrideVersion_),
        nnEval(nullptr),
        bot(nullptr) {}

  // Covers the case where start throws and run is not reached. After a normal run the pointers are
  // already null, so the second cleanup does nothing.
  ~GtpEngine() { cleanUp(); }

  void start();
  int run(std::istream& in);

 private:
  ConfigParser& cfg;
  Logger& logger;
  Rand& seedRand;
  // Kept for the engine's lifetime because a boardsize command may have to load the model again
  // for another buffer size.
  const string modelFile;
  const string overrideVersion;

  // Both pointers are owned here and released by cleanUp. The bot is built on this evaluator, so
  // the evaluator has to outlive it.
  NNEvaluator* nnEval;
  AsyncBot* bot;
  SearchParams params;
  Rules initialRules;

  bool logAllGTPCommunication = false;
  bool logSearchInfo = false;
  bool ponderingEnabled = false;
  bool cleanupBeforePass = false;
  bool allowResignation = false;
  // Compared with the win-loss value of the search in cmdGenmove. The configuration accepts -1.0
  // to 0.0, and it has an effect only when allowResignation is set.
  double resignThreshold = -1.0;
  int whiteBonusPerHandicapStone = 0;
  double searchFactorWhenWinning = 1.0;
  double searchFactorWhenWinningThreshold = 1.0;

  // The komi as the controller set it, without the handicap bonus. updateKomi derives the komi
  // actually played from it, so repeated updates do not add the bonus twice.
  float baseKomi = 7.5f;
  TimeControls bTimeControls;
  TimeControls wTimeControls;
  // Gets one entry per completed genmove search and feeds the choice of the next search factor. It
  // is emptied when the komi or the game changes, since values from another setting say nothing
  // about this one.
  vector<double> recentWinLossValues;
  // The factor of the latest genmove, reused for pondering so that thinking on the opponent's time
  // is scaled like the engine's own move.
  double lastSearchFactor = 1.0;
  // True from the moment an analysis is accepted until its stream is closed. While it is set, the
  // reply has been left open and someone still owes the controller the closing blank line.
  bool currentlyAnalyzing = false;
  // The analysis search of the command being answered: it starts only once the reply is out, so that its
  // lines can never come before the reply.
  std::function<void()> pendingAnalysis;
  // Test seam (TORVEL_TEST_GTP_REPLY_DELAY_MS): every reply is held back this long before it is written.
  int replyDelayMsForTests = 0;

  // Replies and analysis lines share standard output; a line is written whole under this lock.
  std::mutex outMutex;

  // Per command.
  bool responseIsError = false;
  // The three per-command flags and the response text are reset by run before each dispatched
  // command, so a handler needs to set them only where it departs from the defaults.
  bool shouldQuitAfterResponse = false;
  bool maybeStartPondering = false;
  string response;

  void writeOut(const string& text);
  void cleanUp();

  void loadNetAndBot(int boardSize);
  void makeBot();
  void replaceFailedBot();
  int startBoardSize();
  void updateKomi();
  void newGame(int size);
  void setHandicapPosition(const Board& board);
  bool sizeIsAcceptable(int size);

  // Records an error reply without leaving the handler, so callers return themselves where nothing
  // more should happen. A later call replaces the earlier message.
  void fail(const string& message) {
    responseIsError = true;
    response = message;
  }
  void runCommand(const string& command, const vector<string>& args);

  void cmdBoardsize(const vector<string>& args);
  void cmdKomi(const vector<string>& args);
  void cmdPlay(const vector<string>& args);
  void cmdGenmove(const vector<string>& args);
  void cmdShowboard();
  void cmdPlaceFreeHandicap(const vector<string>& args);
  void cmdSetFreeHandicap(const vector<string>& args);
  void cmdTimeSettings(const vector<string>& args);
  void cmdTimeLeft(const vector<string>& args);
  void cmdFinalScore();
  void cmdFinalStatusList(const vector<string>& args);
  void cmdAnalyze(const string& command, const vector<string>& args);

  void writeAnalysisLine(Search* search, Player pla, int minMoves, bool lzFormat);
  void startPendingAnalysis();
};

// Called from the command loop and from the analysis callback. The flush matters because a
// controller usually reads through a pipe and would otherwise wait for text still sitting in the
// buffer.
void GtpEngine::writeOut(const string& text) {
  std::lock_guard<std::mutex> lock(outMutex);
  std::cout << text << std::flush;
}

// The bot goes first because it uses the evaluator. Resetting the pointers makes a second call
// harmless, as deleting null does nothing.
void GtpEngine::cleanUp() {
  delete bot;
  bot = nullptr;
  delete nnEval;
  nnEval = nullptr;
}

// Reads the settings, then builds the evaluator and bot, then places an empty board. Optional keys
// are guarded by contains, so an absent one leaves the initial value given in the class. Errors
// are thrown to the caller, which ends the program before any command is read.
void GtpEngine::start() {
  logAllGTPCommunication = cfg.getBool("logAllGTPCommunication");
  logSearchInfo = cfg.getBool("logSearchInfo");
  if(cfg.contains("logToStderr") && cfg.getBool("logToStderr")) logger.setLogToStderr(true);

  logger.write("GTP Engine starting...");
  // A value that is not an integer, or is negative, falls back to no delay instead of stopping the
  // engine.
  if(const char* delay = std::getenv("TORVEL_TEST_GTP_REPLY_DELAY_MS")) {
    if(!Global::tryStringToInt(delay, replyDelayMsForTests) || replyDelayMsForTests < 0)
      replyDelayMsForTests = 0;
  }

  initialRules.koRule = Rules::parseKoRule(cfg.getString("koRule", Rules::validKoRuleNames()));
  initialRules.scoringRule =
      Rules::parseScoringRule(cfg.getString("scoringRule", Rules::validScoringRuleNames()));
  initialRules.multiStoneSuicideLegal = cfg.getBool("multiStoneSuicideLegal");
  initialRules.komi = 7.5f;

  vector<SearchParams> paramss = Setup::loadSearchParams(cfg);
  // A configuration can describe several bots, but one engine plays with a single set of
  // parameters, so anything else is refused at startup.
  if(paramss.size() != 1) throw StringError("Can only specify examply one search bot in gtp mode");
  params = paramss[0];

  ponderingEnabled = cfg.getBool("ponderingEnabled");
  if(cfg.contains("cleanupBeforePass")) cleanupBeforePass = cfg.getBool("cleanupBeforePass");
  if(cfg.contains("allowResignation")) allowResignation = cfg.getBool("allowResignation");
  if(cfg.contains("resignThreshold")) resignThreshold = cfg.getDouble("resignThreshold", -1.0, 0.0);
  if(cfg.contains("whiteBonusPerHandicapStone"))
    whiteBonusPerHandicapStone = cfg.getInt("whiteBonusPerHandicapStone", 0, 1);

  // The session has to exist before loadNetAndBot creates an evaluator on it. The board size is
  // settled in between because the evaluator's buffers are made for it.
  Setup::initGpuSession(cfg);
  const int boardSize = startBoardSize();
  loadNetAndBot(boardSize);
  {
    Board board(boardSize, boardSize);
    BoardHistory hist(board, P_BLACK, initialRules, 0);
    bot->setPosition(P_BLACK, board, hist);
  }
  bTimeControls = TimeControls();
  wTimeControls = TimeControls();
  recentWinLossValues.clear();

  if(cfg.contains("searchFactorWhenWinning"))
    searchFactorWhenWinning = cfg.getDouble("searchFactorWhenWinning", 0.01, 1.0);
  if(cfg.contains("searchFactorWhenWinningThreshold"))
    searchFactorWhenWinningThreshold = cfg.getDouble("searchFactorWhenWinningThreshold", 0.0, 1.0);
  lastSearchFactor = 1.0;

  // Has to come after the last configuration read of the startup, including the seed read in
  // makeBot and the buffer keys read in sizeIsAcceptable. A key first read below this line would
  // be reported as unused.
  cfg.warnUnusedKeys(std::cerr, &logger);

  // Read back from the position just set, which carries the 7.5 put into initialRules above. It
  // stays the base until a komi command replaces it.
  baseKomi = bot->getRootHist().rules.komi;
  currentlyAnalyzing = false;
  logger.write("Beginning main protocol loop");
}

// Shared by startup and the boardsize command, so both refuse the same sizes. The range check
// comes first, keeping sizes below 2 or beyond the board arrays away from the buffer lookup.
bool GtpEngine::sizeIsAcceptable(int size) {
  if(size < 2 || size > Board::MAX_LEN) return false;
  // The evaluator's buffers are fixed when it is made: a configured buffer smaller than the board (or, when
  // an exact size is required, of another size) cannot take it.
  int bufferSize = Setup::nnBufferSizeFor(cfg, 0, size);
  bool requireExact = false;
  // The key with index 0 takes precedence over the general one, which is looked at only when the
  // indexed key is absent. With neither, an exact match is not required.
  string key = cfg.contains("requireMaxBoardSize0") ? "requireMaxBoardSize0" : "requireMaxBoardSize";
  if(cfg.contains(key)) requireExact = cfg.getBool(key);
  if(size > bufferSize) return false;
  if(requireExact && size != bufferSize) return false;
  return true;
}

// 19x19 when the evaluator can hold it, else the largest board it holds: a configuration with a smaller
// buffer is meant for smaller boards, and a first genmove on a board the evaluator cannot hold would fail.
int GtpEngine::startBoardSize() {
  if(sizeIsAcceptable(19)) return 19;
  // Searches downwards so that the first hit is the largest. With a configured buffer of 13, size
  // 19 is refused above, the larger sizes fail here too, and the result is 13.
  for(int size = Board::MAX_LEN; size >= 2; size--) {
    if(sizeIsAcceptable(size)) {
      logger.write("The neural net buffer cannot hold a 19x19 board, starting on " +
                   Global::intToString(size) + "x" + Global::intToString(size));
      return size;
    }
  }
  throw StringError("The neural net buffer holds no board size from 2 to " +
                    Global::intToString(Board::MAX_LEN));
}

// Leaves both pointers set, or throws with the old pair untouched if the model cannot be loaded.
// When it does replace them, the bot's position is lost, so the caller has to save what it needs
// and set a position afterwards.
void GtpEngine::loadNetAndBot(int boardSize) {
  if(nnEval != nullptr && nnEval->getPosLen() == boardSize) return;

  // The new evaluator is made before the old one goes, so that a model that fails to load leaves the
  // engine playing with what it had.
  const int maxConcurrentEvals = params.numSearchThreads * 2 + 16;
  vector<NNEvaluator*> nnEvals = Setup::createNNEvaluators({modelFile}, {modelFile}, cfg, logger, seedRand,
                                                           maxConcurrentEvals, false, false, boardSize);
  NNEvaluator* newEval = nnEvals[0];
  // Standard output is the protocol stream.
  newEval->setDiagnosticLog(&logger);

  if(nnEval != nullptr) {
    // The old search may still be pondering on the old evaluator. It has to be stopped before
    // cleanUp deletes both.
    bot->haltAndWait();
    cleanUp();
    logger.write("Cleaned up old neural net and bot");
  }
  nnEval = newEval;
  logger.write("Loaded neural net with posLen " + Global::intToString(nnEval->getPosLen()));
  makeBot();
}

// Expects nnEval to be set and bot to be null, since it overwrites the pointer without deleting.
// The new bot has no game position yet; callers follow up with setPosition.
void GtpEngine::makeBot() {
  string searchRandSeed;
  // A configured seed is reused for every bot made here, which keeps searches reproducible across
  // reloads. Without one, each bot draws a fresh seed from the program's generator.
  if(cfg.contains("searchRandSeed"))
    searchRandSeed = cfg.getString("searchRandSeed");
  else
    searchRandSeed = Global::uint64ToString(seedRand.nextUInt64());
  bot = new AsyncBot(params, nnEval, &logger, searchRandSeed);
}

// A bot whose thread died of an error takes no more searches; the command that failed has had its error
// reply, and the game goes on with a new bot on the same position.
void GtpEngine::replaceFailedBot() {
  // Runs before each dispatched command, so a failure on the bot's thread costs at most the
  // command that met it. For a healthy bot this is just a check.
  if(bot == nullptr || !bot->hasFailed()) return;
  const Player pla = bot->getRootPla();
  // Board and history are copied by value because the bot they come from is deleted a few lines
  // below.
  const Board board = bot->getRootBoard();
  const BoardHistory hist = bot->getRootHist();
  delete bot;
  bot = nullptr;
  makeBot();
  bot->setPosition(pla, board, hist);
  logger.write("Replaced the bot whose thread failed");
}

// Has to run after the position is set, because the bonus depends on the handicap stones found in
// the bot's history. With a base of 7.5, three stones and a bonus of 1 per stone, the komi becomes
// 10.5.
void GtpEngine::updateKomi() {
  float newKomi = baseKomi;
  newKomi += GtpDecisions::countHandicapStones(bot->getRootHist()) * whiteBonusPerHandicapStone;
  float oldKomi = bot->getRootHist().rules.komi;
  // NaN compares unequal to everything, itself included; the explicit tests spell out that an
  // unusable komi also discards the recorded values.
  if(newKomi != oldKomi || std::isnan(newKomi) || std::isnan(oldKomi)) recentWinLossValues.clear();
  bot->updateKomi(newKomi);
}

// Keeps the rules of the current game but starts from an empty board with Black to move. The
// copied rules may still contain the previous game's handicap bonus, so updateKomi has to
// recompute the komi after the position is set.
void GtpEngine::newGame(int size) {
  Rules rules = bot->getRootHist().rules;
  Board board(size, size);
  BoardHistory hist(board, P_BLACK, rules, 0);
  bot->setPosition(P_BLACK, board, hist);
  updateKomi();
  recentWinLossValues.clear();
}

// Handicap stones make the starting position, with White to move, as an SGF record of a handicap game
// sets it up; without any stone Black still moves first.
void GtpEngine::setHandicapPosition(const Board& board) {
  const Player pla = board.isEmpty() ? P_BLACK : P_WHITE;
  BoardHistory hist(board, pla, bot->getRootHist().rules, 0);
  bot->setPosition(pla, board, hist);
  updateKomi();
}

// Reads until quit or the end of input and returns 0 in both cases. Within one pass the order is
// fixed: close a running analysis, execute, write the reply, then start background work. Blank
// lines are skipped before that, so they do not end an analysis.
int GtpEngine::run(std::istream& in) {
  string line;
  while(std::getline(in, line)) {
    string cleaned = GtpProtocol::cleanLine(line);
    if(cleaned.empty()) continue;
    if(logAllGTPCommunication) logger.write("Controller: " + cleaned);

    GtpProtocol::CommandLine parsed = GtpProtocol::parseCommandLine(cleaned);

    // Every reply, the early error replies included, comes after the analysis stream is closed: a controller
    // reads the first blank line as the end of the analysis reply.
    if(currentlyAnalyzing) {
      // Waiting for the search to stop guarantees that no callback writes another line after the
      // blank line that closes the stream.
      bot->haltAndWait();
      currentlyAnalyzing = false;
      writeOut("\n");
    }
    // These lines hold no command to run, and the parser has already prepared the full reply.
    if(parsed.kind == GtpProtocol::CommandLine::BAD_ID ||
       parsed.kind == GtpProtocol::CommandLine::EMPTY_COMMAND) {
      writeOut(parsed.errorReply);
      if(logAllGTPCommunication) logger.write(Global::trim(parsed.errorReply));
      continue;
    }

    responseIsError = false;
    shouldQuitAfterResponse = false;
    maybeStartPondering = false;
    response.clear();
    // Handlers report expected problems through fail; exceptions cover the rest, such as a clock
    // that cannot be read or a model that does not load.
    try {
      replaceFailedBot();
      runCommand(parsed.command, parsed.args);
    } catch(const std::exception& e) {
      // A failing command is that command's error; the engine keeps answering.
      responseIsError = true;
      response = e.what();
      // The command may have failed after announcing an analysis. Clearing both the flag and the
      // pending start makes the error go out as a complete reply, with no stream following it.
      currentlyAnalyzing = false;
      pendingAnalysis = nullptr;
      logger.write("Error in command " + parsed.command + ": " + response);
    }

    // The last argument is false when an analysis is to follow. The reply then stays open, and its
    // closing blank line is written later, when the analysis ends.
    string framed =
        GtpProtocol::frameReply(parsed.hasId, parsed.id, responseIsError, response, !currentlyAnalyzing);
    if(replyDelayMsForTests > 0) std::this_thread::sleep_for(std::chrono::milliseconds(replyDelayMsForTests));
    writeOut(framed);
    if(logAllGTPCommunication) logger.write(Global::trim(framed));
    if(pendingAnalysis) startPendingAnalysis();

    if(shouldQuitAfterResponse) break;
    // Reached only after the reply is out, so pondering does not delay it. A quit has already left
    // the loop, and analysis commands do not set the flag, so pondering cannot displace an
    // analysis.
    if(maybeStartPondering && ponderingEnabled) bot->ponder(lastSearchFactor);
  }

  // Input can end in the middle of an analysis. The stream is closed here as it would be by a
  // following command.
  if(currentlyAnalyzing) {
    bot->haltAndWait();
    currentlyAnalyzing = false;
    writeOut("\n");
  }
  cleanUp();
  // The backend goes last, once the evaluator that uses it has been deleted.
  shutdownBackend();
  logger.write("All cleaned up, quitting");
  return 0;
}

// Leaves the result in response, which run cleared beforehand, so a command that sets nothing is
// answered with an empty success. Names are matched exactly, including case.
void GtpEngine::runCommand(const string& command, const vector<string>& args) {
  if(command == "protocol_version") {
    response = "2";
  } else if(command == "name") {
    // An override changes the reported name as well as the version, for controllers that accept an
    // engine by both.
    response = overrideVersion.empty() ? "Torvel" : "Leela Zero";
  } else if(command == "version") {
    response = overrideVersion.empty() ? "1.1" : overrideVersion;
  } else if(command == "known_command") {
    if(args.size() != 1)
      fail("Expected single argument for known_command but got '" + joinArgs(args) + "'");
    else
      response = Global::isStringIn(args[0], knownCommands) ? "true" : "false";
  } else if(command == "list_commands") {
    for(const string& name : knownCommands)
      response += name + "\n";
  } else if(command == "quit") {
    shouldQuitAfterResponse = true;
    logger.write("Quit requested by controller");
  } else if(command == "boardsize") {
    cmdBoardsize(args);
  } else if(command == "clear_board") {
    newGame(bot->getRootBoard().x_size);
  } else if(command == "komi") {
    cmdKomi(args);
  } else if(command == "play") {
    cmdPlay(args);
  } else if(command == "genmove") {
    cmdGenmove(args);
  } else if(command == "showboard") {
    cmdShowboard();
  } else if(command == "place_free_handicap") {
    cmdPlaceFreeHandicap(args);
  } else if(command == "set_free_handicap") {
    cmdSetFreeHandicap(args);
  } else if(command == "time_settings") {
    cmdTimeSettings(args);
  } else if(command == "time_left") {
    cmdTimeLeft(args);
  } else if(command == "final_score") {
    cmdFinalScore();
  } else if(command == "final_status_list") {
    cmdFinalStatusList(args);
  } else if(command == "lz-analyze" || command == "torv-analyze") {
    cmdAnalyze(command, args);
  } else if(command == "stop") {
    // An analysis has already been halted by run at this point, so the call matters for a search
    // that is still pondering.
    bot->haltAndWait();
  } else {
    fail("unknown command");
  }
}

// Starts a new game on the given size. A refused size leaves the current game and evaluator as
// they were.
void GtpEngine::cmdBoardsize(const vector<string>& args) {
  int size = 0;
  if(args.size() != 1 || !Global::tryStringToInt(args[0], size)) {
    fail("Expected single int argument for boardsize but got '" + joinArgs(args) + "'");
    return;
  }
  if(!sizeIsAcceptable(size)) {
    fail("unacceptable size");
    return;
  }
  // Must be a copy taken before loadNetAndBot, which may delete the bot that holds the original.
  Rules rules = bot->getRootHist().rules;
  loadNetAndBot(size);
  Board board(size, size);
  BoardHistory hist(board, P_BLACK, rules, 0);
  bot->setPosition(P_BLACK, board, hist);
  updateKomi();
  recentWinLossValues.clear();
}

void GtpEngine::cmdKomi(const vector<string>& args) {
  float newKomi = 0;
  if(args.size() != 1 || !Global::tryStringToFloat(args[0], newKomi)) {
    fail("Expected single float argument for komi but got '" + joinArgs(args) + "'");
    return;
  }
  // The NaN test is needed because both range comparisons are false for NaN.
  if(std::isnan(newKomi) || newKomi < -100.0f || newKomi > 100.0f) {
    fail("unacceptable komi");
    return;
  }
  // Accepts 6.5 or 7, for example, and refuses 6.25.
  if(!Rules::isIntOrHalfIntKomi(newKomi)) {
    fail("komi must be an integer or half-integer");
    return;
  }
  baseKomi = newKomi;
  updateKomi();
  // A komi sent before the first move is part of setting up the game, so pondering is requested
  // only when moves have been played.
  if(!bot->getRootHist().moveHistory.empty()) maybeStartPondering = true;
}

// Takes a color and a vertex. The color is used as given, so the controller may play for either
// side. The vertex is read against the current board because its coordinates depend on the board
// size.
void GtpEngine::cmdPlay(const vector<string>& args) {
  if(args.size() != 2) {
    fail("Expected two arguments for play but got '" + joinArgs(args) + "'");
    return;
  }
  Player pla;
  if(!GtpProtocol::parseGtpColor(args[0], pla)) {
    fail("Could not parse color: '" + args[0] + "'");
    return;
  }
  Loc loc;
  if(!Board::tryParseLoc(args[1], bot->getRootBoard(), loc)) {
    fail("Could not parse vertex: '" + args[1] + "'");
    return;
  }
  if(!bot->makeMove(loc, pla)) fail("illegal move");
  maybeStartPondering = true;
}

// Searches, picks the reply and, unless the engine resigns, plays the move on its own board, so
// the controller does not send it back with play. The steps after the search read the finished
// tree and the position before the move, which is why makeMove comes last.
void GtpEngine::cmdGenmove(const vector<string>& args) {
  if(args.size() != 1) {
    fail("Expected one argument for genmove but got '" + joinArgs(args) + "'");
    return;
  }
  Player pla;
  if(!GtpProtocol::parseGtpColor(args[0], pla)) {
    fail("Could not parse color: '" + args[0] + "'");
    return;
  }

  Timer timer;
  // The counters restart here so that the summary logged below covers this move alone.
  nnEval->clearStats();
  const TimeControls& tc = pla == P_BLACK ? bTimeControls : wTimeControls;
  {
    // A clock the search cannot read must fail here, not on the bot's thread.
    double minTime, recommendedTime, maxTime;
    // The three results are unused; the call is made for the exception it throws on an unusable
    // clock.
    tc.getTime(bot->getRootBoard(), bot->getRootHist(), params.lagBuffer, minTime, recommendedTime, maxTime);
  }

  // Based on the values of earlier genmoves, as this search's own value is appended only
  // afterwards. Right after a new game or a komi change the list is empty.
  double searchFactor = Play::searchFactorFor(searchFactorWhenWinningThreshold, searchFactorWhenWinning,
                                              params, recentWinLossValues, pla);
  lastSearchFactor = searchFactor;

  Loc moveLoc = bot->genMoveBlocking(pla, tc, searchFactor);
  bool isLegal = bot->isLegal(moveLoc, pla);
  if(moveLoc == Board::NULL_LOC || !isLegal) {
    fail("genmove returned null location or illegal move");
    std::ostringstream sout;
    sout << "genmove null location or illegal move!?!"
         << "\n";
    Board::print(sout, bot->getRootBoard());
    sout << "\n";
    sout << "Pla: " << Board::colorName(pla) << "\n";
    sout << "MoveLoc: " << Board::locToString(moveLoc, bot->getRootBoard()) << "\n";
    logger.write(sout.str());
  }

  // Offers a replacement only when the search chose to pass, using the area that the search found
  // safe at its root.
  if(cleanupBeforePass && moveLoc == Board::PASS_LOC)
    moveLoc = GtpDecisions::cleanupMoveBeforePass(bot->getRootBoard(), bot->getRootHist(), pla,
                                                  bot->getSearch()->rootSafeArea);

  SearchValues values = bot->getSearch()->rootValuesChecked();
  recentWinLossValues.push_back(values.winLossValue);

  bool resigned = allowResignation && GtpDecisions::shouldResign(bot->getRootHist(), pla, values.winLossValue,
                                                                 values.expectedScore, resignThreshold);

  // Keeps an error set above from being overwritten by a vertex.
  if(!responseIsError) response = resigned ? "resign" : Board::locToString(moveLoc, bot->getRootBoard());

  if(logSearchInfo) {
    Search* search = bot->getSearch();
    std::ostringstream sout;
    sout.imbue(std::locale::classic());
    Board::print(sout, bot->getRootBoard(), moveLoc, &bot->getRootHist().moveHistory);
    sout << bot->getRootHist().rules << "\n";
    SearchSummary::print(sout, *search, *nnEval, timer.getSeconds(),
                         TreePrintOptions().maxDepth(1).maxChildrenToShow(10));
    logger.write(sout.str());
  }

  // After a resignation the position is left as it was and no pondering is requested.
  if(!resigned && moveLoc != Board::NULL_LOC && isLegal) {
    bot->makeMove(moveLoc, pla);
    maybeStartPondering = true;
  }
}

void GtpEngine::cmdShowboard() {
  std::ostringstream sout;
  Board::print(sout, bot->getRootBoard(), Board::NULL_LOC, &bot->getRootHist().moveHistory);
  // Trimmed because the printed board ends in newlines, and a blank line marks the end of a reply.
  response = Global::trim(sout.str());
}

// The engine chooses the stones itself and reports where it put them. They are placed on a
// separate board first, and the outcome then becomes the starting position through
// setHandicapPosition.
void GtpEngine::cmdPlaceFreeHandicap(const vector<string>& args) {
  if(args.size() != 1) {
    fail("Expected one argument for place_free_handicap but got '" + joinArgs(args) + "'");
    return;
  }
  int n = 0;
  if(!Global::tryStringToInt(args[0], n)) {
    fail("Could not parse number of handicap stones: '" + args[0] + "'");
    return;
  }
  if(n < 2) {
    fail("Number of handicap stones less than 2: '" + args[0] + "'");
    return;
  }
  if(!bot->getRootBoard().isEmpty()) {
    fail("Board is not empty");
    return;
  }
  const int xSize = bot->getRootBoard().x_size;
  const int ySize = bot->getRootBoard().y_size;
  // Asking for too many stones is not an error; the number is lowered to a quarter of the points,
  // at most 30. On 9x9 that is 81 / 4 = 20, so a request for 25 gives 20; on 19x19 the limit of 30
  // applies.
  n = std::min(n, std::min(30, xSize * ySize / 4));

  Board board(xSize, ySize);
  BoardHistory hist(board, P_BLACK, bot->getRootHist().rules, 0);
  Rand rand;
  HandicapAndKomi extraBlackAndKomi{n, hist.rules.komi, hist.rules.komi};
  // The placement sets the search's position itself, which must not happen under a running (pondering)
  // search.
  bot->haltAndWait();
  // Board and history are filled in by this call; the reply and the final position are both taken
  // from that board.
  Play::placeExtraBlackStones(bot->getSearch(), logger, extraBlackAndKomi, board, hist, 0.25, rand, false, 0);

  vector<string> vertices;
  for(int y = 0; y < board.y_size; y++) {
    for(int x = 0; x < board.x_size; x++) {
      Loc loc = Board::locOf(x, y, board.x_size);
      if(board.colors[loc] == C_BLACK) vertices.push_back(Board::locToString(loc, board));
    }
  }
  response = joinArgs(vertices);
  setHandicapPosition(board);
}

void GtpEngine::cmdSetFreeHandicap(const vector<string>& args) {
  if(!bot->getRootBoard().isEmpty()) {
    fail("Board is not empty");
    return;
  }
  const Board& rootBoard = bot->getRootBoard();
  // Stones are collected on an empty board of the same size and not played as moves, so they enter
  // the game as its starting position.
  Board board(rootBoard.x_size, rootBoard.y_size);
  for(const string& arg : args) {
    Loc loc;
    if(!Board::tryParseLoc(arg, board, loc) || loc == Board::PASS_LOC) {
      fail("Invalid handicap location: " + arg);
      continue;
    }
    board.setStone(loc, P_BLACK);
  }
  setHandicapPosition(board);
}

// Sets both clocks alike, whichever color is about to move. The upper bounds and NaN tests keep
// values out that later time arithmetic could not handle.
void GtpEngine::cmdTimeSettings(const vector<string>& args) {
  double mainTime = 0;
  double byoYomiTime = 0;
  int byoYomiStones = 0;
  if(args.size() != 3 || !Global::tryStringToDouble(args[0], mainTime) ||
     !Global::tryStringToDouble(args[1], byoYomiTime) || !Global::tryStringToInt(args[2], byoYomiStones)) {
    fail("Expected 2 floats and an int for time_settings but got '" + joinArgs(args) + "'");
    return;
  }
  if(std::isnan(mainTime) || mainTime < 0 || mainTime > 1e50) {
    fail("invalid main_time");
    return;
  }
  if(std::isnan(byoYomiTime) || byoYomiTime < 0 || byoYomiTime > 1e50) {
    fail("invalid byo_yomi_time");
    return;
  }
  if(byoYomiStones < 0 || byoYomiStones > 100000) {
    fail("invalid byo_yomi_stones");
    return;
  }

  TimeControls tc;
  // Byo-yomi time with zero stones is the protocol's way of asking for no limit, and the default
  // TimeControls stands for that. The main time given is then ignored.
  if(byoYomiStones == 0 && byoYomiTime > 0) {
    // No time limit.
  } else if(byoYomiStones == 0) {
    // Both byo-yomi values are zero, so the main time is everything there is: "300 0 0" means five
    // minutes for the whole game.
    tc.initialMainTime = mainTime;
    tc.mainTimeLeft = mainTime;
    tc.increment = 0;
    tc.initialNumPeriods = 0;
    tc.numStonesPerPeriod = 0;
    tc.perPeriodTime = 0;
    tc.numPeriodsLeftIncludingCurrent = 0;
    tc.numStonesLeftInPeriod = 0;
    tc.timeLeftInPeriod = 0;
    tc.inOvertime = false;
  } else {
    // One period that has to cover a number of stones. "1800 300 25" gives 1800 seconds of main
    // time, then 300 seconds for 25 stones. The counters for the current period stay at zero until
    // the player enters it.
    tc.initialMainTime = mainTime;
    tc.mainTimeLeft = mainTime;
    tc.increment = 0;
    tc.initialNumPeriods = 1;
    tc.numStonesPerPeriod = byoYomiStones;
    tc.perPeriodTime = byoYomiTime;
    tc.numPeriodsLeftIncludingCurrent = 1;
    tc.numStonesLeftInPeriod = 0;
    tc.timeLeftInPeriod = 0;
    tc.inOvertime = false;
  }
  bTimeControls = tc;
  wTimeControls = tc;
}

// Updates one player's clock from the controller's. The settings made by time_settings are kept,
// and only the remaining amounts change.
void GtpEngine::cmdTimeLeft(const vector<string>& args) {
  Player pla;
  double time = 0;
  int stones = 0;
  if(args.size() != 3 || !GtpProtocol::parseGtpColor(args[0], pla) ||
     !Global::tryStringToDouble(args[1], time) || !Global::tryStringToInt(args[2], stones)) {
    fail("Expected player and float time and int stones for time_left but got '" + joinArgs(args) + "'");
    return;
  }
  // Slightly negative times are accepted down to -10, so a clock that has just run over does not
  // cause an error.
  if(std::isnan(time) || time < -10.0 || time > 1e50) {
    fail("invalid time");
    return;
  }
  if(stones < 0 || stones > 100000) {
    fail("invalid stones");
    return;
  }
  TimeControls& clock = pla == P_BLACK ? bTimeControls : wTimeControls;
  // The changes are made on a copy and stored at the very end, so an exception from getTime leaves
  // the player's clock unchanged.
  TimeControls tc = clock;
  // Zero stones means the time is main time, and the periods are restored to their initial number.
  // Otherwise the player is in overtime: "b 120 10" leaves Black 120 seconds for the next 10
  // stones.
  if(stones == 0) {
    tc.mainTimeLeft = time;
    tc.inOvertime = false;
    tc.numPeriodsLeftIncludingCurrent = tc.initialNumPeriods;
    tc.numStonesLeftInPeriod = 0;
    tc.timeLeftInPeriod = 0;
  } else {
    // Slightly above zero, so that the clock reads as having just entered its periods.
    tc.mainTimeLeft = 0.9;
    tc.inOvertime = true;
    tc.numPeriodsLeftIncludingCurrent = 1;
    tc.numStonesLeftInPeriod = stones;
    tc.timeLeftInPeriod = time;
  }
  // A clock the search could not read (stones on a clock without periods) is refused here and the old one
  // kept, rather than failing the next genmove.
  double minTime, recommendedTime, maxTime;
  tc.getTime(bot->getRootBoard(), bot->getRootHist(), params.lagBuffer, minTime, recommendedTime, maxTime);
  clock = tc;
}

void GtpEngine::cmdFinalScore() {
  // Scoring ends the game in the history it works on. Copies are used so that the actual game can
  // continue after the question.
  Board board = bot->getRootBoard();
  BoardHistory hist = bot->getRootHist();
  if(!hist.isGameFinished) hist.finishGameByScore(board);
  // The score is stored as White minus Black, so it is negated for a Black win: -3.5 becomes
  // "B+3.5". Without a winner the answer is "0".
  if(hist.winner == P_BLACK)
    response = "B+" + Global::strprintf("%.1f", -hist.finalWhiteMinusBlackScore);
  else if(hist.winner == P_WHITE)
    response = "W+" + Global::strprintf("%.1f", hist.finalWhiteMinusBlackScore);
  else
    response = "0";
}

// Judges a stone by who owns its point when the position is scored. A stone on its own side's area
// is alive and one elsewhere is dead; no stone is reported as seki, so that list is empty.
void GtpEngine::cmdFinalStatusList(const vector<string>& args) {
  if(args.size() != 1) {
    fail("Expected one argument for final_status_list but got '" + joinArgs(args) + "'");
    return;
  }
  const string& status = args[0];
  if(status != "alive" && status != "seki" && status != "dead") {
    fail("Argument to final_status_list must be 'alive' or 'seki' or 'dead'");
    return;
  }
  Board board = bot->getRootBoard();
  BoardHistory hist = bot->getRootHist();
  vector<string> vertices;
  // A game without a result has no scored area to judge by, so the stones on the board are listed
  // as alive and the other two lists are empty.
  if(hist.isGameFinished && hist.isNoResult) {
    if(status == "alive") {
      for(int y = 0; y < board.y_size; y++)
        for(int x = 0; x < board.x_size; x++) {
          Loc loc = Board::locOf(x, y, board.x_size);
          if(board.colors[loc] != C_EMPTY) vertices.push_back(Board::locToString(loc, board));
        }
    }
  } else {
    Color area[Board::MAX_ARR_SIZE];
    // Fills area as it scores the copied position; the loop below depends on it.
    hist.finishGameByScore(board, area);
    for(int y = 0; y < board.y_size; y++) {
      for(int x = 0; x < board.x_size; x++) {
        Loc loc = Board::locOf(x, y, board.x_size);
        Color c = board.colors[loc];
        if(c == C_EMPTY) continue;
        if((status == "alive" && c == area[loc]) || (status == "dead" && c != area[loc]))
          vertices.push_back(Board::locToString(loc, board));
      }
    }
  }
  response = joinArgs(vertices);
}

// Runs as the search's callback while the command loop may be waiting for input. When there is
// nothing to report yet, it writes nothing, since an empty line would look like the end of the
// analysis.
void GtpEngine::writeAnalysisLine(Search* search, Player pla, int minMoves, bool lzFormat) {
  vector<MoveAnalysis> analysis;
  search->collectAnalysis(analysis, minMoves, false, 9);
  if(analysis.empty()) return;
  writeOut(GtpProtocol::analysisLine(analysis, search->getRootBoard(), pla, lzFormat));
}

// Only prepares the analysis. run sends the opening of the reply first and then calls
// startPendingAnalysis.
void GtpEngine::cmdAnalyze(const string& command, const vector<string>& args) {
  GtpProtocol::AnalyzeArgs parsed;
  if(!GtpProtocol::parseAnalyzeArgs(args, parsed)) {
    fail("Could not parse lz-analyze arguments or arguments out of range: '" + joinArgs(args) + "'");
    return;
  }
  // C_EMPTY means that the arguments named no color, and the side to move is analyzed.
  Player pla = parsed.pla == C_EMPTY ? bot->getRootPla() : parsed.pla;
  // Converted to seconds: an interval of 50 becomes 0.5.
  const double period = parsed.intervalCentiseconds * 0.01;
  const int minMoves = parsed.minMoves;
  const bool lzFormat = command == "lz-analyze";
  // Captures its settings by value because it is called long after this function has returned. The
  // engine itself stays valid, as run halts the search before it ends.
  auto callback = [this, pla, minMoves, lzFormat](Search* search) {
    writeAnalysisLine(search, pla, minMoves, lzFormat);
  };
  pendingAnalysis = [this, pla, period, callback]() { bot->analyze(pla, 1e40, period, callback); };
  // Set before the reply is framed, so that run leaves the reply open for the analysis lines.
  currentlyAnalyzing = true;
}

void GtpEngine::startPendingAnalysis() {
  // A moved-from function is in an unspecified state, so the member is set to null explicitly.
  // Otherwise run could find it set after the next command and start the analysis again.
  std::function<void()> start = std::move(pendingAnalysis);
  pendingAnalysis = nullptr;
  try {
    start();
  } catch(const std::exception& e) {
    // The reply has opened the stream already: close it empty, as an analysis that found nothing.
    logger.write(string("Error starting the analysis: ") + e.what());
    currentlyAnalyzing = false;
    writeOut("\n");
  }
}

}  // namespace

// Returns the exit code: 0 after a normal session, 1 when setup fails, or the code chosen by
// reportArgException for bad arguments.
int gtpMain(int argc, const char* const* argv) {
  // These shared tables are built before the engine creates its first board or search.
  Board::initHash();
  ScoreValueMath::buildExpectedValueTable();
  Rand seedRand;

  string configFile;
  string modelFile;
  string overrideVersion;
  try {
    CommandFrame::CommandLine cmd("Run GTP engine");
    TCLAP::ValueArg<string> configFileArg("", "config", "Config file to use (see configs/gtp_example.cfg)",
                                          true, string(), "FILE");
    TCLAP::ValueArg<string> modelFileArg("", "model", "Neural net model file", true, string(), "FILE");
    TCLAP::ValueArg<string> overrideVersionArg(
        "", "override-version", "Force Torvel to say a certain value in response to gtp version command",
        false, string(), "VERSION");
    cmd.add(configFileArg);
    cmd.add(modelFileArg);
    cmd.add(overrideVersionArg);
    cmd.parse(argc, argv);
    configFile = configFileArg.getValue();
    modelFile = modelFileArg.getValue();
    overrideVersion = overrideVersionArg.getValue();
  } catch(const TCLAP::ArgException& e) {
    return CommandFrame::reportArgException(e);
  }

  // A configuration or model that cannot be used is reported on standard error, never on the GTP channel.
  try {
    ConfigParser cfg(configFile);
    Logger logger;
    logger.addFile(cfg.getString("logFile"));
    // Declared after the configuration and logger because it keeps references to both, and is
    // therefore destroyed before them.
    GtpEngine engine(cfg, logger, seedRand, modelFile, overrideVersion);
    try {
      engine.start();
    } catch(const std::exception& e) {
      // Written to the log as well, then rethrown so that the outer handler can report it and set
      // the exit code. Errors before the logger exists reach standard error alone.
      logger.write(string("Error while starting: ") + e.what());
      throw;
    }
    return engine.run(std::cin);
  } catch(const std::exception& e) {
    std::cerr << "Error: " << e.what() << std::endl;
    return 1;
  }
}
