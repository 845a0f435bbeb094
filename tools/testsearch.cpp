/*
 * Runs the tree search on small fixed positions with the neural net skipped, and prints boards,
 * trees and move tallies. The sections cover random move choice, keeping the tree after a move,
 * pruning of useless root moves, and updates near the end of a game. Each section builds its own
 * evaluator and search, sets a position, searches, and then deletes the search before the
 * evaluator. Assertions guard the pruning rules and one child count; the rest is shown as text.
 * The backend is started before the first section and shut down after the last.
 */
#include <algorithm>
#include <iostream>
#include <map>

#include "core/logger.h"
#include "game/boardhistory.h"
#include "neuralnet/nneval.h"
#include "neuralnet/nninterface.h"
#include "search/search.h"
#include "tools/testassert.h"
#include "tools/tests.h"

namespace {

const char* RULER = "===================================================================";

void printSection(const char* title) { std::cout << RULER << "\n" << title << "\n" << RULER << "\n"; }

// Board and history describe the same moment of one game, so moves must go through play(), which
// advances both.
struct TestPosition {
  Board board;
  BoardHistory hist;
};

// The text must describe a square board of the given size; the history starts from that board with
// pla to move.
TestPosition makePosition(int size, const char* text, const Rules& rules, Player pla) {
  Board board = Board::parseBoard(size, size, text);
  return TestPosition{board, BoardHistory(board, pla, rules, 0)};
}

// The board is needed to parse the move name, because a location depends on the board's
// dimensions. Legality is not checked here, so the caller must pass a legal move.
void play(TestPosition& pos, Player pla, const char* move) {
  pos.hist.applyMove(pos.board, Board::parseLoc(move, pos.board), pla, nullptr);
}

// The net is skipped, so /dev/null can stand as the model file. Only the seed differs between
// callers; sections that use the same seed can be compared with each other.
NNEvaluator* buildRandomEvaluator(Logger& logger, const std::string& seed) {
  return Tests::buildTestEvaluator("/dev/null", logger, seed, 37, 0, true, false, false, true, 1.0);
}

void printTree(const Search& search, const TreePrintOptions& options) {
  search.printTree(std::cout, search.rootNode, options);
}

void printBoard(const Search& search) { std::cout << search.rootBoard << std::endl; }

}  // namespace

namespace Tests {

// Shared by all callers in the process, so an added call to nextTestSeed() shifts the seeds of
// later ones.
static int testSeedCounter = 0;

std::string nextTestSeed() { return "testSearchSeed" + std::to_string(testSeedCounter++); }

NNEvaluator* buildTestEvaluator(const std::string& modelFile, Logger& logger, const std::string& seed,
                                int posLen, int defaultSymmetry, bool inputsNHWC, bool cudaNHWC, bool useFP16,
                                bool debugSkipNeuralNet, double nnPolicyTemperature) {
  NNEvaluator* nnEval = new NNEvaluator(modelFile, modelFile, 0, 16, 1024, posLen, false, inputsNHWC, 16, 12,
                                        debugSkipNeuralNet, false, static_cast<float>(nnPolicyTemperature));
  nnEval->spawnServerThreads(1, false, "runSearchTestsRandSeed" + seed, defaultSymmetry, logger, {0}, useFP16,
                             cudaNHWC);
  return nnEval;
}

// Samples the finished search again and again without searching further; the board serves only to
// name the locations.
void printChoiceCounts(Search& search, const Board& board) {
  std::map<Loc, int> counts;
  for(int i = 0; i < 10000; i++)
    counts[search.chooseMoveLoc()]++;
  std::vector<std::pair<Loc, int>> sorted(counts.begin(), counts.end());
  // The map yields locations in ascending order and the stable sort keeps that order for equal
  // counts, so ties print the same way each run. Counts of 3000, 4000 and 3000 come out as second,
  // first, third.
  std::stable_sort(
      sorted.begin(), sorted.end(),
      [](const std::pair<Loc, int>& a, const std::pair<Loc, int>& b) { return a.second > b.second; });
  for(const auto& entry : sorted)
    std::cout << Board::locToString(entry.first, board) << " " << entry.second << "\n";
}

// Looks only at direct children of the root, judged on the current root board for the player to
// move there. A root node must exist; without children the result is false.
bool hasSuicideRootMoves(const Search& search) {
  for(int i = 0; i < search.rootNode->numChildren; i++) {
    if(search.rootBoard.isSuicide(search.rootNode->children[i]->prevMoveLoc, search.rootPla)) return true;
  }
  return false;
}

// Counts a move inside the safe area of either colour, since any value but C_EMPTY matches.
bool hasPassAliveRootMoves(const Search& search) {
  for(int i = 0; i < search.rootNode->numChildren; i++) {
    Loc loc = search.rootNode->children[i]->prevMoveLoc;
    // Pass is not a point on the board, so it is ruled out before the location is used as an
    // index.
    if(loc != Board::PASS_LOC && search.rootSafeArea[loc] != C_EMPTY) return true;
  }
  return false;
}

void runNeuralnetlessSearchTests() {
  std::cout << "Running neuralnetless search tests" << std::endl;
  initializeBackend("", 0.3);
  Logger logger;
  // The logger writes to std::cout through the stream added below, so its own stdout output is off
  // to avoid printing lines twice.
  logger.setLogToStdout(false);
  // Timestamps would make the output differ from run to run.
  logger.setLogTime(false);
  logger.addOStream(std::cout);
  // Shared by all sections; being const, it is not altered by withBranch or printSquaredStats,
  // whose results are separate options.
  const TreePrintOptions options = TreePrintOptions().maxDepth(1);

  {
    printSection("Basic search with debugSkipNeuralNet and chosen move randomization");
    NNEvaluator* nnEval = buildRandomEvaluator(logger, "");
    SearchParams params;
    params.maxVisits = 100;
    Search* search = new Search(params, nnEval, "autoSearchRandSeed");
    TestPosition pos = makePosition(9, R"%%(
.........
.........
..x..o...
.........
..x...o..
...o.....
..o.x.x..
.........
.........
)%%",
                                    Rules::makeTrompTaylor(), P_BLACK);
    search->setPosition(P_BLACK, pos.board, pos.hist);
    search->searchToLimits(P_BLACK, &logger, nullptr);
    printTree(*search, options);

    std::cout << "Chosen moves at temperature 0" << std::endl;
    printChoiceCounts(*search, pos.board);

    std::cout << "Chosen moves at temperature 1 but early temperature 0, when it's perfectly early"
              << std::endl;
    // Parameters are changed on the live search and the tree is left as it is, so the tallies
    // differ through move choice alone.
    search->searchParams.chosenMoveTemperature = 1.0;
    search->searchParams.chosenMoveTemperatureEarly = 0.0;
    printChoiceCounts(*search, pos.board);

    std::cout << "Chosen moves at temperature 1" << std::endl;
    search->searchParams.chosenMoveTemperature = 1.0;
    search->searchParams.chosenMoveTemperatureEarly = 1.0;
    printChoiceCounts(*search, pos.board);

    std::cout << "Chosen moves at some intermediate temperature" << std::endl;
    // Entries go straight into the move list, leaving board and tree untouched, just to make the
    // game look 16 moves longer. The history no longer matches the position afterwards, so this
    // tally comes last before the search is deleted.
    for(int i = 0; i < 16; i++)
      search->rootHistory.moveHistory.push_back(Move(Board::NULL_LOC, P_BLACK));
    search->searchParams.chosenMoveTemperature = 1.0;
    search->searchParams.chosenMoveTemperatureEarly = 0.0;
    search->searchParams.chosenMoveTemperatureHalflife = 304.0 / 9.0;
    printChoiceCounts(*search, pos.board);
    std::cout << std::endl;
    // The search was given the evaluator's pointer, so it is deleted first.
    delete search;
    delete nnEval;
  }

  {
    printSection("Testing preservation of search tree across moves");
    NNEvaluator* nnEval = buildRandomEvaluator(logger, "");
    SearchParams params;
    params.maxVisits = 50;
    Search* search = new Search(params, nnEval, "autoSearchRandSeed");
    TestPosition pos = makePosition(7, R"%%(
..xx...
xxxxxxx
.xx..xx
.xxoooo
xxxo...
ooooooo
...o...
)%%",
                                    Rules::makeTrompTaylor(), P_BLACK);
    std::cout << "First perform a basic search." << std::endl;
    search->setPosition(P_BLACK, pos.board, pos.hist);
    search->searchToLimits(P_BLACK, &logger, nullptr);
    // The next line reads child 1, which needs at least two children.
    testAssert(search->rootNode->numChildren > 1);
    // Taken as a value now, because makeMove below changes the root and its children.
    Loc moveLoc = search->rootNode->children[1]->prevMoveLoc;
    printBoard(*search);
    printTree(*search, options);
    printTree(*search, options.withBranch(pos.board, Board::locToString(moveLoc, pos.board)));
    std::cout << std::endl;

    std::cout << "Next, make a move, and with no search, print the tree." << std::endl;
    search->makeMove(moveLoc, P_BLACK);
    printBoard(*search);
    printTree(*search, options);
    std::cout << std::endl;

    std::cout << "Then continue the search to complete 50 visits." << std::endl;
    // Black has just moved, so the search must be asked for White.
    search->searchToLimits(P_WHITE, &logger, nullptr);
    printTree(*search, options);
    std::cout << std::endl;
    delete search;
    delete nnEval;
  }

  {
    printSection("Testing pruning of search tree across moves due to root restrictions");
    TestPosition pos = makePosition(7, R"%%(
..xx...
xx.xxxx
x.xx.xx
.xxoooo
xxxo..x
ooooooo
o..oo.x
)%%",
                                    Rules::makeTrompTaylor(), P_BLACK);
    play(pos, P_BLACK, "B5");
    // White passes throughout so that only Black adds stones. The black move between passes keeps
    // two from coming in a row, which would end the game.
    play(pos, P_WHITE, "pass");
    play(pos, P_BLACK, "C6");
    play(pos, P_WHITE, "pass");
    play(pos, P_BLACK, "G7");
    play(pos, P_WHITE, "pass");
    // Joins G3 and leaves the pair E3 as its only liberty. A black stone on E3 would then remove
    // all three, a suicide that Tromp-Taylor rules allow.
    play(pos, P_BLACK, "F3");
    play(pos, P_WHITE, "pass");

    {
      std::cout << "First with no pruning" << std::endl;
      NNEvaluator* nnEval = buildRandomEvaluator(logger, "seed1");
      SearchParams params;
      params.maxVisits = 400;
      Search* search = new Search(params, nnEval, "autoSearchRandSeed3");
      search->setPosition(P_BLACK, pos.board, pos.hist);
      search->searchToLimits(P_BLACK, &logger, nullptr);
      printBoard(*search);
      printTree(*search, options);
      // Shows that suicides do turn up without pruning, so the opposite assertion in the next
      // block is a real test.
      testAssert(hasSuicideRootMoves(*search));
      delete search;
      delete nnEval;
    }
    {
      std::cout << "Next, with rootPruneUselessMoves" << std::endl;
      NNEvaluator* nnEval = buildRandomEvaluator(logger, "seed1");
      SearchParams params;
      params.maxVisits = 400;
      // The only setting that differs from the block above; seeds, position and visit limit are
      // the same.
      params.rootPruneUselessMoves = true;
      Search* search = new Search(params, nnEval, "autoSearchRandSeed3");
      search->setPosition(P_BLACK, pos.board, pos.hist);
      search->searchToLimits(P_BLACK, &logger, nullptr);
      printBoard(*search);
      printTree(*search, options);
      testAssert(!hasSuicideRootMoves(*search));
      delete search;
      delete nnEval;
    }

    std::cout << "Progress the game, having black fill space while white passes..." << std::endl;
    play(pos, P_BLACK, "A7");
    play(pos, P_WHITE, "pass");
    play(pos, P_BLACK, "E7");
    play(pos, P_WHITE, "pass");
    // No white pass follows, so White is to move in the search below.
    play(pos, P_BLACK, "F7");
    {
      std::cout << "Searching on the opponent, the move before" << std::endl;
      NNEvaluator* nnEval = buildRandomEvaluator(logger, "seed1b");
      SearchParams params;
      params.maxVisits = 400;
      params.rootPruneUselessMoves = true;
      Search* search = new Search(params, nnEval, "autoSearchRandSeed3");
      search->setPosition(P_WHITE, pos.board, pos.hist);
      search->searchToLimits(P_WHITE, &logger, nullptr);
      printBoard(*search);
      printTree(*search, options);
      // Shows Black's replies to the pass, which become the root's children once the pass is
      // played.
      printTree(*search, options.withBranch(pos.board, "pass"));
      std::cout << std::endl;

      std::cout
          << "Now play forward the pass. The tree should still have useless suicides and also other moves "
             "in it"
          << std::endl;
      search->makeMove(Board::PASS_LOC, P_WHITE);
      // Black's replies were not root moves while White was to move, so root pruning left them in.
      // Making the move alone does not remove them.
      testAssert(hasSuicideRootMoves(*search));
      testAssert(hasPassAliveRootMoves(*search));
      printBoard(*search);
      printTree(*search, options);
      std::cout << std::endl;

      std::cout << "But the moment we begin a search, it should no longer." << std::endl;
      // Prepares the root without running a search, so the assertions below tie the removal of
      // these moves to this step.
      search->prepareSearch(&logger);
      testAssert(!hasSuicideRootMoves(*search));
      testAssert(!hasPassAliveRootMoves(*search));
      printBoard(*search);
      printTree(*search, options);
      std::cout << std::endl;

      std::cout << "Continue searching a bit more" << std::endl;
      search->searchToLimits(P_BLACK, &logger, nullptr);
      printBoard(*search);
      printTree(*search, options);
      delete search;
      delete nnEval;
    }
  }

  {
    printSection("Testing search tree update near terminal positions");
    Rules rules = Rules::makeTrompTaylor();
    // Set before makePosition, which hands the rules to the history.
    rules.multiStoneSuicideLegal = false;
    TestPosition pos = makePosition(7, R"%%(
x.xx.xx
xxx.xxx
xxxxxxx
xxxxxxx
ooooooo
ooooooo
o..o.oo
)%%",
                                    rules, P_WHITE);
    std::cout << "First with no pruning" << std::endl;
    NNEvaluator* nnEval = buildRandomEvaluator(logger, "seed1");
    SearchParams params;
    params.maxVisits = 400;
    params.dynamicScoreUtilityFactor = 0.5;
    params.useLcbForSelection = true;
    Search* search = new Search(params, nnEval, "autoSearchRandSeed3");
    // Squared sums are printed too, so a change in them shows even where the averages agree.
    const TreePrintOptions sqOptions = options.printSquaredStats(true);
    search->setPosition(P_WHITE, pos.board, pos.hist);
    search->searchToLimits(P_WHITE, &logger, nullptr);
    printBoard(*search);
    printTree(*search, sqOptions);

    std::cout << "Begin search is idempotent?" << std::endl;
    // No move or search comes between the two printouts, so they should match; this is left to the
    // reader of the output, not asserted.
    search->prepareSearch(&logger);
    printTree(*search, sqOptions);

    // Fills one point of White's own two-point space; C1 and E1 stay open, so the white group
    // keeps two eyes.
    search->makeMove(Board::parseLoc("B1", pos.board), P_WHITE);
    printTree(*search, sqOptions);
    // Printing before and after this call separates what the move changed from what the
    // preparation changed.
    search->prepareSearch(&logger);
    printTree(*search, sqOptions);
    delete search;
    delete nnEval;
  }

  // Comes last, when each section has already deleted its evaluator.
  shutdownBackend();
}

}  // namespace Tests
