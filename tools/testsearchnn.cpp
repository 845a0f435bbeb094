// The search suites with a real network: whole games searched by an AsyncBot, and direct evaluations of
// the score, ownership and ending-bonus outputs of version 3 and later networks.
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "core/logger.h"
#include "game/board.h"
#include "game/boardhistory.h"
#include "game/sgf.h"
#include "neuralnet/nneval.h"
#include "neuralnet/nninterface.h"
#include "search/asyncbot.h"
#include "search/search.h"
#include "search/timecontrols.h"
#include "tools/testassert.h"
#include "tools/tests.h"
#include "tools/testsearchgames.h"

namespace {

const char* GAME_RULER = "==========================================================================";

void printGameTitle(int number, const char* title) {
  std::cout << "GAME " << number << " " << GAME_RULER << std::endl;
  std::cout << title << std::endl;
}

// Formats through a local buffer, so the precision and flags of std::cout stay untouched. Output
// beyond 63 characters would be cut, not overrun. fmt must hold exactly one conversion, and one
// that takes a double.
std::string formatted(const char* fmt, double value) {
  char buf[64];
  snprintf(buf, sizeof(buf), fmt, value);
  return buf;
}

}  // namespace

namespace Tests {

// Sets the bot up at one turn of a record, then searches and prints opts.movesToPlay times,
// playing the chosen move in between. The local board and hist shadow the bot's own position, so
// the printed board is the one just searched. The bot is borrowed and searches with whatever
// parameters the caller last gave to setParams.
void searchSgfPosition(AsyncBot* bot, const std::string& sgfText, const Rules& defaultRules, int turnNumber,
                       double komi, SgfPositionOptions opts) {
  std::unique_ptr<SgfRecord> sgf(SgfRecord::fromString(sgfText));
  Board board;
  Player nextPla;
  BoardHistory hist;
  sgf->setupPositionAtTurn(defaultRules, board, nextPla, hist, turnNumber);
  // Replaces the komi that the set-up left in hist, and must come before setPosition hands hist to
  // the bot. This lets one position be searched under two komi, as with GAME3 at turn 330.
  hist.changeKomi((float)komi);

  bot->setPosition(nextPla, board, hist);
  Search* search = bot->getSearch();
  NNEvaluator* nnEval = search->nnEvaluator;

  for(int i = 0; i < opts.movesToPlay; i++) {
    // Waits for the search to end, so the tree and counters read below belong to a finished
    // search. Default time controls set no limit, which leaves the visit and playout limits to
    // stop it.
    Loc move = bot->genMoveBlocking(nextPla, TimeControls());

    Board::print(std::cout, board, Board::NULL_LOC, &hist.moveHistory);
    std::cout << "Root visits: " << search->getRootVisits() << "\n";
    // Nothing in this loop clears the evaluator's counters, so with several moves these three
    // lines show running totals, not figures for each move.
    std::cout << "NN rows: " << nnEval->numRowsProcessed() << std::endl;
    std::cout << "NN batches: " << nnEval->numBatchesProcessed() << std::endl;
    std::cout << "NN avg batch size: " << nnEval->meanBatchSize() << std::endl;
    std::cout << "PV: ";
    search->printPV(std::cout, search->rootNode, 25);
    std::cout << "\n";
    std::cout << "Tree:\n";
    search->printTree(std::cout, search->rootNode, TreePrintOptions().maxDepth(1));

    if(opts.showRootPolicy) search->printPolicy(std::cout);
    if(opts.showOwnership) {
      search->printOwnership(std::cout);
      search->printRootEndingBonus(std::cout);
    }
    if(opts.showPlaySelectionValues) {
      std::cout << "Play selection values" << std::endl;
      std::vector<Loc> locs;
      std::vector<double> values;
      bool success = search->computePlayWeights(*search->rootNode, locs, values, 10, false);
      testAssert(success);
      for(size_t j = 0; j < locs.size(); j++)
        std::cout << Board::locToString(locs[j], board) << " " << values[j] << std::endl;
    }

    // The last chosen move is printed around but not played: with movesToPlay at 3 there are three
    // searches and two moves. The bot and the local copies must both get the move, or the next
    // printed board would not be the one searched. The bot therefore ends on the last searched
    // position, which the GAME10 case builds on.
    if(i < opts.movesToPlay - 1) {
      bot->makeMove(move, nextPla);
      hist.applyMove(board, move, nextPla, nullptr);
      nextPla = getOpp(nextPla);
    }
  }

  // The evaluator is shared by many calls. Emptying its cache makes a later search of the same
  // position evaluate afresh, so its row and batch counts do not depend on what ran before.
  nnEval->clearCache();
  nnEval->clearStats();
  // keepTree lets the caller go on reading search->rootNode after the return; otherwise the tree
  // is dropped before the next position.
  if(!opts.keepTree) bot->clearSearch();
}

// Prints one direct evaluation, with no search involved. buf.result must already be filled, and
// board must be the one that was evaluated, since its size bounds the loops below.
void printEvaluation(const Board& board, const NNResultBuf& buf) {
  const NNOutput& out = *buf.result;
  std::cout << board << std::endl;
  std::cout << std::endl;
  std::cout << "Win " << formatted("%.2fc", out.whiteWinProb * 100) << std::endl;
  std::cout << "Loss " << formatted("%.2fc", out.whiteLossProb * 100) << std::endl;
  std::cout << "NoResult " << formatted("%.2fc", out.whiteNoResultProb * 100) << std::endl;
  std::cout << "ScoreMean " << formatted("%.1f", out.whiteScoreMean) << std::endl;
  std::cout << "ScoreMeanSq " << formatted("%.1f", out.whiteScoreMeanSq) << std::endl;
  std::cout << "Policy" << std::endl;
  char buf2[32];
  for(int y = 0; y < board.y_size; y++) {
    for(int x = 0; x < board.x_size; x++) {
      // The stride is posLen, not the board width. On an 11 by 11 board the point x = 2, y = 1 is
      // at index 39 when posLen is 37 and at 13 when it is 11, so the same loops print both
      // outputs of the GAME6 case.
      float p = out.policyProbs[x + y * out.posLen];
      // A negative entry is no probability, so it prints as a dash and cannot be mistaken for a
      // value that rounds to zero. The others print in thousandths: 0.1234 gives 123.
      if(p < 0) {
        std::cout << "   - ";
      } else {
        snprintf(buf2, sizeof(buf2), "%4d ", (int)std::round(p * 1000));
        std::cout << buf2;
      }
    }
    std::cout << std::endl;
  }
  for(int y = 0; y < board.y_size; y++) {
    for(int x = 0; x < board.x_size; x++) {
      snprintf(buf2, sizeof(buf2), "%5d ", (int)std::round(out.whiteOwnerMap[x + y * out.posLen] * 1000));
      std::cout << buf2;
    }
    std::cout << std::endl;
  }
  std::cout << std::endl;
}

// Runs games 1 to 4 through a single bot, so parameters and opts carry over from one call to the
// next. A case that changes them must put them back, as the repeated setParams(params) calls do.
void runBasicSearchGames(NNEvaluator* nnEval, Logger& logger) {
  SearchParams params;
  params.maxVisits = 200;
  AsyncBot* bot = new AsyncBot(params, nnEval, &logger, nextTestSeed());
  Rules rules = Rules::makeTrompTaylor();
  SgfPositionOptions opts;

  printGameTitle(1, "(An ordinary pro game)");
  std::cout << std::endl;
  for(int turn : {20, 40, 61, 82, 103})
    searchSgfPosition(bot, TestSearchGames::GAME1, rules, turn, 7.5, opts);
  std::cout << std::endl << std::endl;

  printGameTitle(2, "(Another ordinary pro game)");
  std::cout << std::endl;
  for(int turn : {23, 38, 65, 80, 115})
    searchSgfPosition(bot, TestSearchGames::GAME2, rules, turn, 0, opts);
  std::cout << std::endl << std::endl;

  printGameTitle(3, "Extremely close botvbot game");
  std::cout << std::endl;
  searchSgfPosition(bot, TestSearchGames::GAME3, rules, 191, 7.5, opts);
  searchSgfPosition(bot, TestSearchGames::GAME3, rules, 197, 7.5, opts);
  searchSgfPosition(bot, TestSearchGames::GAME3, rules, 330, 7.5, opts);
  searchSgfPosition(bot, TestSearchGames::GAME3, rules, 330, 7, opts);
  std::cout << std::endl;

  std::cout << "Jigo and drawUtility===================" << std::endl;
  std::cout << "(Game almost over, just a little cleanup)" << std::endl;
  SearchParams testParams = params;
  // Makes a draw worth 0.7 of a win to White. With komi 7.5 the half point rules out a tie, while
  // komi 7 allows one, so the pair of searches below shows the setting with and without a draw in
  // reach.
  testParams.drawEquivalentWinsForWhite = 0.7;
  std::cout << "testParams.drawEquivalentWinsForWhite = 0.7" << std::endl;
  std::cout << std::endl;
  bot->setParams(testParams);
  std::cout << "Komi 7.5 (white wins by 0.5)" << std::endl;
  searchSgfPosition(bot, TestSearchGames::GAME3, rules, 330, 7.5, opts);
  std::cout << std::endl;
  std::cout << "Komi 7.0 (draw)" << std::endl;
  searchSgfPosition(bot, TestSearchGames::GAME3, rules, 330, 7, opts);
  bot->setParams(params);
  std::cout << std::endl;

  std::cout << "Consecutive searches playouts and visits===================" << std::endl;
  std::cout << "Doing three consecutive searches by visits" << std::endl;
  std::cout << std::endl;
  opts.movesToPlay = 3;
  searchSgfPosition(bot, TestSearchGames::GAME3, rules, 85, 7.5, opts);
  std::cout << std::endl;
  std::cout << "Doing three consecutive searches by playouts (limit 200)" << std::endl;
  std::cout << std::endl;
  testParams = params;
  // Raising maxVisits to 10000 leaves the playout limit as the one that stops the search. Had it
  // stayed at 200, visits already held in a reused tree could end the second and third searches
  // early.
  testParams.maxPlayouts = 200;
  testParams.maxVisits = 10000;
  bot->setParams(testParams);
  searchSgfPosition(bot, TestSearchGames::GAME3, rules, 85, 7.5, opts);
  bot->setParams(params);
  std::cout << std::endl << std::endl;

  printGameTitle(4, "(A pro game)");
  std::cout << std::endl;
  opts.movesToPlay = 1;
  searchSgfPosition(bot, TestSearchGames::GAME4, rules, 44, 7.5, opts);

  struct Variant {
    const char* header;
    const char* description;
    SearchParams params;
    bool showPlaySelectionValues;
  };
  std::vector<Variant> variants;
  testParams = params;
  testParams.rootNoiseEnabled = true;
  testParams.rootFpuReductionMax = 0;
  variants.push_back({"With noise===================", "Adding root noise to the search", testParams, false});
  // Starting again from params drops the noise and FPU changes, so this variant differs from the
  // plain search in temperature alone.
  testParams = params;
  testParams.rootPolicyTemperature = 1.5;
  variants.push_back({"With root temperature===================",
                      "Adding root policy temperature 1.5 to the search", testParams, false});
  testParams = params;
  testParams.rootNoiseEnabled = true;
  testParams.maxVisits = 400;
  testParams.rootFpuReductionMax = 0;
  testParams.rootDesiredPerChildVisitsCoeff = 1;
  variants.push_back({"With noise and rootDesiredPerChildVisits===================",
                      "Root desired child visits factor 1", testParams, true});
  // Builds on the variant before it, not on params: noise, 400 visits and zero root FPU reduction
  // stay, and only the coefficient goes from 1 to 9. push_back stored a copy, so the earlier entry
  // keeps its 1.
  testParams.rootDesiredPerChildVisitsCoeff = 9;
  variants.push_back({"With noise and rootDesiredPerChildVisits===================",
                      "Root desired child visits factor 9", testParams, true});
  for(const Variant& v : variants) {
    std::cout << v.header << std::endl;
    std::cout << v.description << std::endl;
    std::cout << std::endl;
    bot->setParams(v.params);
    opts.showPlaySelectionValues = v.showPlaySelectionValues;
    searchSgfPosition(bot, TestSearchGames::GAME4, rules, 44, 7.5, opts);
    bot->setParams(params);
    std::cout << std::endl << std::endl;
  }

  delete bot;
}

// Brackets the suite with set-up and tear-down whose order matters: the backend starts before the
// evaluator is built, and the evaluator is deleted before the backend shuts down. Log times are
// turned off so that they do not make two runs' output differ.
void runSearchTests(const std::string& modelFile, bool inputsNHWC, bool cudaNHWC, int symmetry,
                    bool useFP16) {
  std::cout << "Running search tests" << std::endl;
  initializeBackend("", 0.3);
  Logger logger;
  logger.setLogToStdout(true);
  logger.setLogTime(false);

  NNEvaluator* nnEval =
      buildTestEvaluator(modelFile, logger, "", 37, symmetry, inputsNHWC, cudaNHWC, useFP16, false, 1.0);
  runBasicSearchGames(nnEval, logger);
  delete nnEval;
  shutdownBackend();
}

namespace {

// Prepares a position for direct evaluation. Unlike searchSgfPosition it does not override the
// komi, which stays as the set-up leaves it. The parsed record is freed on return, and the
// caller's three objects hold the result.
void setupAtTurn(const char* sgfText, const Rules& rules, int turn, Board& board, Player& pla,
                 BoardHistory& hist) {
  std::unique_ptr<SgfRecord> sgf(SgfRecord::fromString(sgfText));
  sgf->setupPositionAtTurn(rules, board, pla, hist, turn);
}

}  // namespace

// Runs games 5 to 10 in separate blocks, with a new bot for each game from 7 on, so no parameters
// leak from one to the next. nnEval serves them all, nnEvalPTemp only the second half of game 5
// and nnEval11 only that of game 6. The caller owns the evaluators, which must outlive the bots
// made here.
void runV3SearchGames(NNEvaluator* nnEval, NNEvaluator* nnEval11, NNEvaluator* nnEvalPTemp, Logger& logger) {
  {
    printGameTitle(5, "(A simple opening to test neural net outputs including ownership map)");
    Board board;
    Player pla;
    BoardHistory hist;
    setupAtTurn(TestSearchGames::GAME5, Rules::makeTrompTaylor(), 40, board, pla, hist);
    NNResultBuf buf;
    nnEval->evaluate(board, hist, pla, 0.5, buf, nullptr, true, true);
    printEvaluation(board, buf);
    nnEval->clearCache();
    nnEval->clearStats();
    std::cout << std::endl << std::endl;

    std::cout << "With root temperature===================" << std::endl;
    nnEvalPTemp->evaluate(board, hist, pla, 0.5, buf, nullptr, true, true);
    printEvaluation(board, buf);
    nnEvalPTemp->clearCache();
    nnEvalPTemp->clearStats();
    std::cout << std::endl << std::endl;
  }

  {
    printGameTitle(6, "(A simple smaller game, also testing invariance under poslen)");
    Board board;
    Player pla;
    BoardHistory hist;
    setupAtTurn(TestSearchGames::GAME6, Rules::makeTrompTaylor(), 43, board, pla, hist);
    NNResultBuf buf;
    nnEval->evaluate(board, hist, pla, 0.5, buf, nullptr, true, true);
    printEvaluation(board, buf);
    std::cout << "PosLen 11" << std::endl;
    NNResultBuf buf11;
    // Evaluates the same position with the same arguments at length 11, so if padding around the
    // board has no effect the two printouts should agree closely. The assertion makes sure the
    // second output really has the smaller layout; without that the comparison would show nothing.
    nnEval11->evaluate(board, hist, pla, 0.5, buf11, nullptr, true, true);
    testAssert(buf11.result->posLen == 11);
    printEvaluation(board, buf11);
    nnEval->clearCache();
    nnEval->clearStats();
    nnEval11->clearCache();
    nnEval11->clearStats();
    std::cout << std::endl << std::endl;
  }

  {
    printGameTitle(7, "(Simple extension of game 6 to test root ending bonus points)");
    SearchParams params;
    params.maxVisits = 500;
    params.fpuReductionMax = 0;
    params.rootFpuReductionMax = 0;
    AsyncBot* bot = new AsyncBot(params, nnEval, &logger, nextTestSeed());
    Rules rules = Rules::makeTrompTaylor();
    SgfPositionOptions opts;
    opts.showOwnership = true;
    SearchParams testParams = params;
    testParams.rootEndingBonusPoints = 0.5;

    std::cout << "With root ending bonus pts===================" << std::endl << std::endl;
    bot->setParams(testParams);
    searchSgfPosition(bot, TestSearchGames::GAME7, rules, 88, 7.5, opts);
    std::cout << std::endl << std::endl;
    std::cout << "With root ending bonus pts one step later===================" << std::endl << std::endl;
    bot->setParams(testParams);
    searchSgfPosition(bot, TestSearchGames::GAME7, rules, 89, 7.5, opts);
    std::cout << "Without root ending bonus pts later later===================" << std::endl << std::endl;
    // Turn 96 is searched twice, first with params and then with the bonus, so the two printouts
    // differ in that setting alone.
    bot->setParams(params);
    searchSgfPosition(bot, TestSearchGames::GAME7, rules, 96, 7.5, opts);
    std::cout << "With root ending bonus pts later later===================" << std::endl << std::endl;
    bot->setParams(testParams);
    searchSgfPosition(bot, TestSearchGames::GAME7, rules, 96, 7.5, opts);
    delete bot;
  }

  {
    printGameTitle(8,
                   "(Alternate variation of game 7 to test root ending bonus points in territory scoring)");
    SearchParams params;
    params.maxVisits = 500;
    params.fpuReductionMax = 0;
    params.rootFpuReductionMax = 0;
    AsyncBot* bot = new AsyncBot(params, nnEval, &logger, nextTestSeed());
    Rules rules = Rules::makeSimpleTerritory();
    SgfPositionOptions opts;
    opts.showOwnership = true;
    SearchParams testParams = params;
    testParams.rootEndingBonusPoints = 0.5;

    std::cout << "Without root ending bonus pts===================" << std::endl << std::endl;
    bot->setParams(params);
    searchSgfPosition(bot, TestSearchGames::GAME8, rules, 91, 7.5, opts);
    std::cout << "With root ending bonus pts===================" << std::endl << std::endl;
    bot->setParams(testParams);
    searchSgfPosition(bot, TestSearchGames::GAME8, rules, 91, 7.5, opts);
    std::cout << std::endl << std::endl;
    delete bot;
  }

  {
    printGameTitle(9, "(A game to visualize root noise)");
    std::cout << std::endl;
    SearchParams params;
    // With one visit the search goes no deeper than the root, so what is printed is the root
    // policy itself, first plain and then with noise.
    params.maxVisits = 1;
    AsyncBot* bot = new AsyncBot(params, nnEval, &logger, nextTestSeed());
    Rules rules = Rules::makeSimpleTerritory();
    SgfPositionOptions opts;
    opts.showRootPolicy = true;
    searchSgfPosition(bot, TestSearchGames::GAME9, rules, 114, 6.5, opts);
    std::cout << "With noise===================" << std::endl;
    std::cout << "Adding root noise to the search" << std::endl;
    std::cout << std::endl;
    SearchParams testParams = params;
    testParams.rootNoiseEnabled = true;
    bot->setParams(testParams);
    searchSgfPosition(bot, TestSearchGames::GAME9, rules, 114, 6.5, opts);
    bot->setParams(params);
    std::cout << std::endl << std::endl;
    delete bot;
  }

  {
    printGameTitle(10, "(Tricky endgame seki invasion, testing LCB and dynamic utility recompute)");
    std::cout << std::endl;
    SearchParams params;
    params.maxVisits = 280;
    params.staticScoreUtilityFactor = 0.2;
    params.dynamicScoreUtilityFactor = 0.3;
    params.useLcbForSelection = true;
    AsyncBot* bot = new AsyncBot(params, nnEval, &logger, nextTestSeed());
    Rules rules = Rules::makeTrompTaylor();
    SgfPositionOptions opts;
    opts.keepTree = true;
    searchSgfPosition(bot, TestSearchGames::GAME10, rules, 234, 0.5, opts);
    Search* search = bot->getSearch();
    TreePrintOptions options;

    std::cout << "Beginning search again and then reprinting, should be same" << std::endl;
    // Prepares the kept tree again without searching further, while the root is unchanged. The
    // result is only printed for comparison; nothing here asserts that the two trees match.
    search->prepareSearch(&logger);
    search->printTree(std::cout, search->rootNode, options);
    std::cout << "Making a move O3, should still be same" << std::endl;
    bot->makeMove(Board::parseLoc("O3", 19, 19), P_WHITE);
    search->printTree(std::cout, search->rootNode, options);
    std::cout << "Beginning search again and then reprinting, now score utils should change a little"
              << std::endl;
    // The root is now the position after O3. Dynamic score utility, weighted 0.3 above, depends on
    // the score expected at the root, so this call is where the utilities are expected to move;
    // the print before it still shows the old ones.
    search->prepareSearch(&logger);
    search->printTree(std::cout, search->rootNode, options);
    delete bot;
  }
}

// Builds three evaluators from one model file that differ in two arguments: the length, 37 or 11,
// and the last one, 1.0 or 1.5 for the policy temperature. All three must stay alive through the
// suite and be deleted before the backend shuts down.
void runSearchTestsV3(const std::string& modelFile, bool inputsNHWC, bool cudaNHWC, int symmetry,
                      bool useFP16) {
  std::cout << "Running search tests specifically for v3 or later nets" << std::endl;
  initializeBackend("", 0.3);
  Logger logger;
  logger.setLogToStdout(true);
  logger.setLogTime(false);

  NNEvaluator* nnEval =
      buildTestEvaluator(modelFile, logger, "", 37, symmetry, inputsNHWC, cudaNHWC, useFP16, false, 1.0);
  NNEvaluator* nnEval11 =
      buildTestEvaluator(modelFile, logger, "", 11, symmetry, inputsNHWC, cudaNHWC, useFP16, false, 1.0);
  NNEvaluator* nnEvalPTemp =
      buildTestEvaluator(modelFile, logger, "", 37, symmetry, inputsNHWC, cudaNHWC, useFP16, false, 1.5);
  runV3SearchGames(nnEval, nnEval11, nnEvalPTemp, logger);
  delete nnEval;
  delete nnEval11;
  delete nnEvalPTemp;
  shutdownBackend();
}

}  // namespace Tests
