// The evalsgf subcommand: one search on a position of an SGF file, with its statistics, principal
// variation and tree.
#include <cmath>
#include <iostream>
#include <limits>
#include <locale>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "commands/commandframe.h"
#include "commands/commandmains.h"
#include "commands/searchsummary.h"
#include "commands/setup.h"
#include "core/configparser.h"
#include "core/global.h"
#include "core/logger.h"
#include "core/rand.h"
#include "core/timer.h"
#include "game/board.h"
#include "game/boardhistory.h"
#include "game/kohashlookup.h"
#include "game/rules.h"
#include "game/sgf.h"
#include "neuralnet/nneval.h"
#include "neuralnet/nninterface.h"
#include "neuralnet/scorevalue.h"
#include "search/asyncbot.h"
#include "search/search.h"
#include "search/searchnode.h"
#include "search/timecontrols.h"
#include "search/treeprintoptions.h"

using std::string;
using std::vector;

namespace {

// The parsed command line. -1 in maxVisits and numThreads means the option was not given, and
// printBranch and extraMoves already hold the value of whichever alias was used.
struct EvalSgfOptions {
  string configFile;
  string modelFile;
  string sgfFile;
  int moveNum = 0;
  string printBranch;
  string extraMoves;
  int maxVisits = -1;
  int numThreads = -1;
  // NaN marks the option as not given, because 0 and negative numbers are komi values a user may
  // ask for.
  float overrideKomi = std::numeric_limits<float>::quiet_NaN();
  bool printOwnership = false;
  bool printRootNNValues = false;
  bool printScoreNow = false;
  bool printRootEndingBonus = false;
};

int runEvalSgf(const EvalSgfOptions& opts, Rand& seedRand);

}  // namespace

// Fills an EvalSgfOptions from the command line, settles the aliases and leaves the work to
// runEvalSgf, whose exceptions become a message and exit status 1.
int evalSgfMain(int argc, const char* const* argv) {
  Board::initHash();
  ScoreValueMath::buildExpectedValueTable();
  Rand seedRand;

  EvalSgfOptions opts;
  try {
    CommandFrame::CommandLine cmd("Run a search on a position from an sgf file");
    TCLAP::ValueArg<string> configFileArg("", "config", "Config file to use (see configs/gtp_example.cfg)",
                                          true, string(), "FILE");
    TCLAP::ValueArg<string> modelFileArg("", "model", "Neural net model file to use", true, string(), "FILE");
    TCLAP::UnlabeledValueArg<string> sgfFileArg("", "Sgf file to analyze", true, string(), "FILE");
    TCLAP::ValueArg<int> moveNumArg("m", "move-num", "Sgf move num to analyze, 1-indexed", true, 0,
                                    "MOVENUM");
    TCLAP::ValueArg<string> printBranchArg("", "print-branch", "Move branch in search tree to print", false,
                                           string(), "MOVE MOVE ...");
    TCLAP::ValueArg<string> printArg("p", "print", "Alias for -print-branch", false, string(),
                                     "MOVE MOVE ...");
    TCLAP::ValueArg<string> extraMovesArg("", "extra-moves", "Extra moves to force-play before doing search",
                                          false, string(), "MOVE MOVE ...");
    TCLAP::ValueArg<string> extraArg("e", "extra", "Alias for -extra-moves", false, string(),
                                     "MOVE MOVE ...");
    TCLAP::ValueArg<int> visitsArg("v", "visits", "Set the number of visits", false, -1, "VISITS");
    TCLAP::ValueArg<int> threadsArg("t", "threads", "Set the number of threads", false, -1, "THREADS");
    TCLAP::ValueArg<float> overrideKomiArg("", "override-komi", "Artificially set komi", false,
                                           std::numeric_limits<float>::quiet_NaN(), "KOMI");
    TCLAP::SwitchArg printOwnershipArg("", "print-ownership", "Print ownership");
    TCLAP::SwitchArg printRootNNValuesArg("", "print-root-nn-values", "Print root nn values");
    TCLAP::SwitchArg printScoreNowArg("", "print-score-now", "Print score now");
    TCLAP::SwitchArg printRootEndingBonusArg("", "print-root-ending-bonus", "Print root ending bonus now");
    cmd.add(configFileArg);
    cmd.add(modelFileArg);
    cmd.add(sgfFileArg);
    cmd.add(moveNumArg);
    cmd.add(printBranchArg);
    cmd.add(printArg);
    cmd.add(extraMovesArg);
    cmd.add(extraArg);
    cmd.add(visitsArg);
    cmd.add(threadsArg);
    cmd.add(overrideKomiArg);
    cmd.add(printOwnershipArg);
    cmd.add(printRootNNValuesArg);
    cmd.add(printScoreNowArg);
    cmd.add(printRootEndingBonusArg);
    cmd.parse(argc, argv);
    opts.configFile = configFileArg.getValue();
    opts.modelFile = modelFileArg.getValue();
    opts.sgfFile = sgfFileArg.getValue();
    opts.moveNum = moveNumArg.getValue();
    opts.printBranch = printBranchArg.getValue();
    string print = printArg.getValue();
    opts.extraMoves = extraMovesArg.getValue();
    string extra = extraArg.getValue();
    opts.maxVisits = visitsArg.getValue();
    opts.numThreads = threadsArg.getValue();
    opts.overrideKomi = overrideKomiArg.getValue();
    opts.printOwnership = printOwnershipArg.getValue();
    opts.printRootNNValues = printRootNNValuesArg.getValue();
    opts.printScoreNow = printScoreNowArg.getValue();
    opts.printRootEndingBonus = printRootEndingBonusArg.getValue();

    // An empty string counts as not given, so the alias is used only when the long option is
    // empty. Giving both is an error even when they agree.
    if(opts.printBranch.empty()) {
      opts.printBranch = print;
    } else if(!print.empty()) {
      std::cerr << "Error: -print-branch and -print both specified" << std::endl;
      return 1;
    }
    if(opts.extraMoves.empty()) {
      opts.extraMoves = extra;
    } else if(!extra.empty()) {
      std::cerr << "Error: -extra-moves and -extra both specified" << std::endl;
      return 1;
    }
  } catch(const TCLAP::ArgException& e) {
    return CommandFrame::reportArgException(e);
  }

  // A bad record, configuration or option value is reported, not left to end the process abnormally.
  try {
    return runEvalSgf(opts, seedRand);
  } catch(const std::exception& e) {
    std::cerr << "Error: " << e.what() << std::endl;
    return 1;
  }
}

namespace {

// Replays the record up to the wanted move, plays the extra moves, loads the network, searches
// once and prints the results. Errors found before the evaluator exists can simply return or
// throw. After that, the bot, the evaluator and the backend have to be taken down in this order.
int runEvalSgf(const EvalSgfOptions& opts, Rand& seedRand) {
  const string& configFile = opts.configFile;
  const string& modelFile = opts.modelFile;
  const string& sgfFile = opts.sgfFile;
  const int moveNum = opts.moveNum;
  const string& printBranch = opts.printBranch;
  const string& extraMoves = opts.extraMoves;
  const int maxVisits = opts.maxVisits;
  const int numThreads = opts.numThreads;
  const float overrideKomi = opts.overrideKomi;

  ConfigParser cfg(configFile);
  Rules defaultRules;
  defaultRules.koRule = Rules::parseKoRule(cfg.getString("koRule", Rules::validKoRuleNames()));
  defaultRules.scoringRule =
      Rules::parseScoringRule(cfg.getString("scoringRule", Rules::validScoringRuleNames()));
  defaultRules.multiStoneSuicideLegal = cfg.getBool("multiStoneSuicideLegal");
  // The configuration has no say in this komi. It goes into setupStartPosition with the other
  // default rules, and -override-komi replaces the result afterwards.
  defaultRules.komi = 7.5f;

  std::unique_ptr<SgfRecord> sgf(SgfRecord::fromFile(sgfFile));
  Board board;
  Player nextPla;
  BoardHistory hist;
  sgf->setupStartPosition(defaultRules, board, nextPla, hist);

  // This has to follow setupStartPosition, which fills both the board size used for the limit and
  // the history being changed. On a 19x19 board the area is 361, so -361 to 361 is accepted.
  if(!std::isnan(overrideKomi)) {
    const float area = static_cast<float>(board.x_size * board.y_size);
    if(overrideKomi > area || overrideKomi < -area)
      throw StringError("Invalid komi, greater than the area of the board");
    hist.changeKomi(overrideKomi);
  }

  const vector<Move>& moves = sgf->moves;
  // These two checks keep moves[i] in range below. 0 searches the starting position, and a value
  // equal to the record's length searches the final one.
  if(moveNum < 0)
    throw StringError("Move num " + Global::intToString(moveNum) + " requested but must be non-negative");
  if(moveNum > static_cast<int>(moves.size()))
    throw StringError("Move num " + Global::intToString(moveNum) + " requested but sgf has only " +
                      Global::uint64ToString(moves.size()));

  // Records from outside may hold long ko fights; the lookup keeps the replay linear in their length.
  KoHashLookup koHashLookup;
  // Move numbers count from 1 and indices from 0, so a moveNum of 3 plays indices 0 to 2 and
  // searches the position after the third move.
  for(int i = 0; i < moveNum; i++) {
    const Move& move = moves[i];
    // The colour comes from the record and not from nextPla, so two moves in a row by the same
    // side are replayed as written.
    if(!board.isLegal(move.loc, move.pla, hist.rules.multiStoneSuicideLegal)) {
      std::cerr << board << std::endl;
      std::cerr << "SGF Illegal move " << (i + 1) << " for " << Board::colorChar(move.pla) << ": "
                << Board::locToString(move.loc, board) << std::endl;
      return 1;
    }
    // The lookup is extended with the history before each move is applied, so that it covers every
    // earlier position when applyMove uses it.
    koHashLookup.extend(hist);
    hist.applyMove(board, move.loc, move.pla, &koHashLookup);
    // The side to move is the opponent of whoever moved last. With moveNum 0 it stays as
    // setupStartPosition left it.
    nextPla = getOpp(move.pla);
  }

  TreePrintOptions options = TreePrintOptions().maxDepth(1);
  // The branch text is turned into points here, but its moves are checked for legality only later,
  // from the position after the extra moves.
  if(!printBranch.empty()) options = options.withBranch(board, printBranch);

  // Extra moves alternate strictly, starting with the side to move. If the last record move was
  // Black's, the first extra move is White's and the second Black's.
  for(Loc loc : Board::parseLocList(extraMoves, board)) {
    if(!board.isLegal(loc, nextPla, hist.rules.multiStoneSuicideLegal)) {
      std::cerr << board << std::endl;
      std::cerr << "Extra illegal move for " << Board::colorChar(nextPla) << ": "
                << Board::locToString(loc, board) << std::endl;
      return 1;
    }
    // No lookup is passed, because koHashLookup is not extended in this loop and would lag behind
    // the history.
    hist.applyMove(board, loc, nextPla, nullptr);
    nextPla = getOpp(nextPla);
  }

  Logger logger;
  logger.setLogToStdout(true);
  logger.write("Engine starting...");

  vector<SearchParams> paramss = Setup::loadSearchParams(cfg);
  if(paramss.size() != 1) throw StringError("Can only specify exactly one bot in for searching in an sgf");
  SearchParams params = paramss[0];
  // -1 leaves both limits to the configuration. A value such as 500 replaces maxVisits and
  // maxPlayouts together, so a lower playout limit in the file cannot cut the requested search
  // short. 0 and other negative values are refused.
  if(maxVisits == -1) {
    logger.write("No max visits specified on cmdline, using defaults in " + cfg.getFileName());
  } else if(maxVisits >= 1) {
    params.maxVisits = maxVisits;
    params.maxPlayouts = maxVisits;
  } else {
    throw StringError("maxVisits: invalid value");
  }
  if(numThreads == -1) {
    logger.write("No num threads specified on cmdline, using defaults in " + cfg.getFileName());
  } else if(numThreads >= 1) {
    // Must be settled before maxConcurrentEvals is computed below, which depends on the thread
    // count.
    params.numSearchThreads = numThreads;
  } else {
    throw StringError("numThreads: invalid value");
  }

  // A configured seed is used as it stands. Otherwise a new one is drawn for each run.
  string searchRandSeed;
  if(cfg.contains("searchRandSeed"))
    searchRandSeed = cfg.getString("searchRandSeed");
  else
    searchRandSeed = Global::uint64ToString(seedRand.nextUInt64());

  Setup::initGpuSession(cfg);
  // Two evaluations per search thread plus a margin of 16, so 8 threads give 32.
  const int maxConcurrentEvals = params.numSearchThreads * 2 + 16;
  // One model file is passed in, so the first element is the evaluator to use. The board size
  // given is the longer side, 19 for a 19x13 board.
  vector<NNEvaluator*> nnEvals =
      Setup::createNNEvaluators({modelFile}, {modelFile}, cfg, logger, seedRand, maxConcurrentEvals, false,
                                false, std::max(board.x_size, board.y_size));
  std::unique_ptr<NNEvaluator> nnEval(nnEvals[0]);
  logger.write("Loaded neural net");
  // Called once the rules, search, seed and network settings have been read, because a key read
  // later would be reported as unused.
  cfg.warnUnusedKeys(std::cerr, &logger);

  // Declared after the evaluator, so deleted before it.
  std::unique_ptr<AsyncBot> bot(new AsyncBot(params, nnEval.get(), &logger, searchRandSeed));
  bot->setPosition(nextPla, board, hist);

  {
    std::ostringstream sout;
    // The classic locale keeps a point as the decimal mark and adds no digit grouping, whatever
    // the global locale is.
    sout.imbue(std::locale::classic());
    sout << "Rules: " << hist.rules << "\n";
    sout << "Encore phase " << hist.encorePhase << "\n";
    Board::print(sout, board, Board::NULL_LOC, &hist.moveHistory);
    if(!options.branch.empty()) {
      // The branch is played out on copies, since board and hist are still needed for the score
      // output below and must stay at the searched position.
      Board copy = board;
      BoardHistory copyHist = hist;
      Player pla = nextPla;
      for(Loc loc : options.branch) {
        if(!copy.isLegal(loc, pla, copyHist.rules.multiStoneSuicideLegal)) {
          std::cerr << board << std::endl;
          std::cerr << "Branch Illegal move for " << Board::colorChar(pla) << ": "
                    << Board::locToString(loc, copy) << std::endl;
          // The evaluator and the backend are already up at this point, so this early return needs
          // the same teardown as the normal end.
          bot.reset();
          nnEval.reset();
          shutdownBackend();
          return 1;
        }
        copyHist.applyMove(copy, loc, pla, nullptr);
        pla = getOpp(pla);
      }
      Board::print(sout, copy, Board::NULL_LOC, &copyHist.moveHistory);
    }
    sout << "\n";
    logger.write(sout.str());
  }

  // Started only after the network is loaded, so loading time does not count towards the seconds
  // given to the summary.
  Timer timer;
  // Drops anything counted before the search, so the statistics printed from the evaluator belong
  // to this search alone.
  nnEval->clearStats();
  bot->genMoveBlocking(bot->getRootPla(), TimeControls(), 1.0);

  // The search is reached through the bot, so everything read from it has to come before
  // bot.reset().
  Search* search = bot->getSearch();
  std::ostringstream sout;
  sout.imbue(std::locale::classic());
  if(opts.printOwnership) {
    sout << "Ownership map (ROOT position):\n";
    search->printOwnership(sout);
  }
  if(opts.printRootNNValues && search->rootNode != nullptr) {
    // The search has ended and the bot is idle: nothing writes the tree now.
    std::shared_ptr<NNOutput> nnOutput = search->rootNode->nnOutput;
    if(nnOutput != nullptr) {
      // These values go straight to standard output, while the rest is gathered in sout and logged
      // at the end, so they appear ahead of the other sections.
      std::cout.imbue(std::locale::classic());
      std::cout << "White win: " << nnOutput->whiteWinProb << std::endl;
      std::cout << "White loss: " << nnOutput->whiteLossProb << std::endl;
      std::cout << "White noresult: " << nnOutput->whiteNoResultProb << std::endl;
      std::cout << "White score mean " << nnOutput->whiteScoreMean << std::endl;
      float meanSq = nnOutput->whiteScoreMean * nnOutput->whiteScoreMean;
      // The variance is the mean of the squares minus the square of the mean: a mean of 3 and a
      // mean square of 25 give 16, hence a deviation of 4. Rounding can push it slightly below
      // zero, which the next line turns into 0 instead of a NaN.
      double variance = static_cast<double>(nnOutput->whiteScoreMeanSq) - static_cast<double>(meanSq);
      double stdev = variance > 0 ? std::sqrt(variance) : 0.0;
      std::cout << "White score stdev " << stdev << std::endl;
    }
  }
  if(opts.printScoreNow) {
    sout << "Score now (ROOT position):\n";
    // Scoring ends the game in the history it is given, so it works on copies. It also fills area
    // with the owner of each point, printed below row by row.
    Board copy(board);
    BoardHistory copyHist(hist);
    Color area[Board::MAX_ARR_SIZE];
    copyHist.finishGameByScore(copy, area);
    for(int y = 0; y < copy.y_size; y++) {
      for(int x = 0; x < copy.x_size; x++)
        sout << Board::colorChar(area[Board::locOf(x, y, copy.x_size)]);
      sout << "\n";
    }
    sout << "\n";
    sout << "Komi: " << copyHist.rules.komi << "\n";
    sout << "WBonus: " << copyHist.whiteBonusScore << "\n";
    sout << "Final: " << copyHist.finalWhiteMinusBlackScore << "\n";
  }
  if(opts.printRootEndingBonus) {
    sout << "Ending bonus (ROOT position)\n";
    search->printRootEndingBonus(sout);
  }
  SearchSummary::print(sout, *search, *nnEval, timer.getSeconds(), options);
  logger.write(sout.str());

  // The bot holds a plain pointer to the evaluator and so goes first. The backend is shut down
  // last, when no evaluator is left.
  bot.reset();
  nnEval.reset();
  shutdownBackend();
  return 0;
}

}  // namespace
