/*
 * Plays self-play games from fixed seed strings and prints what comes out of them to standard
 * output. Two entry points each start the neural net backend, set up a logger, run their cases one
 * after another and shut the backend down. A case builds its own evaluator, plays a single game
 * through Play::runGame, prints it and frees what it allocated. One kind of case then passes the
 * game to a training data writer, while the other asks for a forked starting position and prints
 * it if there is one.
 */
#include <iostream>
#include <string>
#include <vector>

#include "core/logger.h"
#include "neuralnet/nneval.h"
#include "neuralnet/nninterface.h"
#include "play/fancymodes.h"
#include "play/forkedstart.h"
#include "play/gameloop.h"
#include "play/playerspec.h"
#include "play/trainingdatawriter.h"
#include "search/search.h"
#include "tools/tests.h"

namespace {

// No network at all for "/dev/null": the evaluator then answers with random outputs.
NNEvaluator* makeTestEvaluator(const std::string& modelFile, const std::string& name, Logger& logger,
                               int defaultSymmetry, bool inputsUseNHWC, bool useNHWC, bool useFP16) {
  const bool debugSkipNeuralNet = modelFile == "/dev/null";
  // The caller owns the returned evaluator and must delete it after whatever searches with it. Its
  // server threads are already started on return.
  NNEvaluator* nnEval = new NNEvaluator(modelFile, modelFile, 0, 16, 1024, 37, false, inputsUseNHWC, 16, 12,
                                        debugSkipNeuralNet, false, 1.0f);
  nnEval->spawnServerThreads(1, false, name, defaultSymmetry, logger, {0}, useFP16, useNHWC);
  return nnEval;
}

// Standard output is attached as a stream, so the logger's own stdout switch stays off to avoid
// printing each line twice. Timestamps are off because they would differ from run to run.
void makeSuiteLogger(Logger& logger) {
  logger.setLogToStdout(false);
  logger.setLogTime(false);
  logger.addOStream(std::cout);
}

void runTrainingWriteCase(Logger& logger, const std::string& seedBase, const Rules& rules,
                          double drawEquivalentWinsForWhite, int inputsVersion) {
  // Matches the 5x5 board below. The writer and runGame both take this value and have to agree on
  // it.
  const int dataPosLen = 5;
  TrainingDataWriter dataWriter(&std::cout, inputsVersion, 256, 1.0, dataPosLen, 5, seedBase + "dwriter");
  NNEvaluator* nnEval = makeTestEvaluator("/dev/null", seedBase + "nneval", logger, 0, true, false, false);

  SearchParams params;
  params.maxVisits = 100;
  params.drawEquivalentWinsForWhite = drawEquivalentWinsForWhite;
  PlayerSpec botSpec(0, "test", nnEval, params);
  PlayerSpec botSpecB = botSpec;
  PlayerSpec botSpecW = botSpec;

  Board board(5, 5);
  BoardHistory hist(board, P_BLACK, rules, 0);
  HandicapAndKomi extraBlackAndKomi(0, rules.komi, rules.komi);
  std::vector<std::atomic<bool>*> stopConditions;
  FancyModes fancyModes;
  fancyModes.initGamesWithPolicy = true;
  fancyModes.forkSidePositionProb = 0.1;
  // Each consumer of randomness gets the seed base with its own suffix, so "testtrainingwrite-tt"
  // becomes "testtrainingwrite-ttplay" here and "testtrainingwrite-ttsearch" for the search.
  Rand gameRand(seedBase + "play");

  FinishedGameData* gameData = Play::runGame(
      board, P_BLACK, hist, extraBlackAndKomi, botSpecB, botSpecW, seedBase + "search", true, true, logger,
      false, false, 40, stopConditions, fancyModes, true, dataPosLen, true, gameRand, nullptr);

  std::cout << "seedBase: " << seedBase << std::endl;
  std::cout << gameData->startHist.recentBoard(0) << std::endl;
  gameData->endHist.debugPrint(std::cout, gameData->endHist.recentBoard(0));

  dataWriter.writeGame(*gameData);
  delete gameData;
  // Pushes out rows the writer still holds once the only game has been handed over.
  dataWriter.flushPending();
  delete nnEval;
  std::cout << std::endl;
}

void runSelfplayInitCase(Logger& logger, const std::string& modelFile, const std::string& seedBase,
                         const Rules& rules, double drawEquivalentWinsForWhite, int numExtraBlack) {
  const int dataPosLen = 11;
  NNEvaluator* nnEval = makeTestEvaluator(modelFile, seedBase + "nneval", logger, 0, true, false, false);

  SearchParams params;
  params.maxVisits = 100;
  params.drawEquivalentWinsForWhite = drawEquivalentWinsForWhite;
  PlayerSpec botSpec(0, "test", nnEval, params);
  PlayerSpec botSpecB = botSpec;
  PlayerSpec botSpecW = botSpec;

  Board board(11, 11);
  BoardHistory hist(board, P_BLACK, rules, 0);
  HandicapAndKomi extraBlackAndKomi(numExtraBlack, rules.komi, rules.komi);
  std::vector<std::atomic<bool>*> stopConditions;

  FancyModes fancyModes;
  fancyModes.initGamesWithPolicy = true;
  fancyModes.forkSidePositionProb = 0.4;
  fancyModes.noCompensateKomiProb = 0.25;
  fancyModes.komiEstimateVisits = 5;
  fancyModes.earlyForkGameProb = 0.5;
  fancyModes.earlyForkGameExpectedMoveProp = 0.05;
  // Equal minimum and maximum pin the number of choices at two.
  fancyModes.earlyForkGameMinChoices = 2;
  fancyModes.earlyForkGameMaxChoices = 2;
  fancyModes.cheapSearchProb = 0.5;
  fancyModes.cheapSearchVisits = 20;
  fancyModes.cheapSearchTargetWeight = 0.123f;

  // One search object plays both colours and is used again for the fork below, so it has to
  // outlive both calls.
  Search* bot = new Search(params, nnEval, seedBase + "search");
  Rand gameRand(seedBase + "play");

  FinishedGameData* gameData =
      Play::runGame(board, P_BLACK, hist, extraBlackAndKomi, botSpecB, botSpecW, bot, bot, true, true, logger,
                    false, false, 1, stopConditions, fancyModes, true, dataPosLen, true, gameRand, nullptr);
  // Must start as null, since that is how the code below tells that no fork was produced.
  InitialPosition* forkedStart = nullptr;
  // Draws from the same gameRand that runGame has already advanced, so a change in how many
  // numbers the game consumes also changes the fork.
  Play::offerForkedStart(gameData, &forkedStart, fancyModes, gameRand, bot, logger);

  const std::string ruler(100, '=');
  std::cout << ruler << "\n" << ruler << "\n" << ruler << "\n";
  std::cout << "seedBase: " << seedBase << std::endl;
  gameData->printDebug(std::cout);
  if(forkedStart != nullptr) {
    std::cout << "Forking to initial position " << Board::colorChar(forkedStart->pla) << std::endl;
    forkedStart->hist.debugPrint(std::cout, forkedStart->board);
  }

  delete gameData;
  // May be null here, which delete accepts. The search goes before the evaluator it points to.
  delete forkedStart;
  delete bot;
  delete nnEval;
  std::cout << std::endl;
}

}  // namespace

void Tests::runTrainingWriteTests() {
  std::cout << "Running training write tests" << std::endl;
  // Has to come before the first evaluator is created, and the matching shutdown after the last
  // one is deleted.
  initializeBackend("", 0.3);
  Logger logger;
  makeSuiteLogger(logger);

  runTrainingWriteCase(logger, "testtrainingwrite-tt", Rules::makeTrompTaylor(), 0.5, 3);
  runTrainingWriteCase(logger, "testtrainingwrite-jp", Rules(Rules::SIMPLE, Rules::TERRITORY, false, 5.0f),
                       0.5, 3);
  Rules goodDraws = Rules::makeTrompTaylor();
  // A whole-number komi makes a draw possible: on 5x5, 16 points for Black against 9 for White
  // plus 7 is 16 each. The 0.7 passed below makes such a draw count as 0.7 of a win for White.
  goodDraws.komi = 7.0f;
  runTrainingWriteCase(logger, "testtrainingwrite-gooddraws", goodDraws, 0.7, 3);
  runTrainingWriteCase(logger, "testtrainingwrite-tt-v5", Rules::makeTrompTaylor(), 0.5, 5);

  shutdownBackend();
}

// Runs thirty games, ten each with zero, one and two extra black stones. Passing "/dev/null" as
// the model also works and gives random evaluations.
void Tests::runSelfplayInitTests(const std::string& modelFile) {
  std::cout << "Running test for selfplay initialization with NN" << std::endl;
  initializeBackend("", 0.3);
  Logger logger;
  makeSuiteLogger(logger);

  const Rules rules = Rules::makeTrompTaylor();
  for(int i = 0; i < 10; i++)
    runSelfplayInitCase(logger, modelFile, "testselfplayinit" + std::to_string(i), rules, 0.5, 0);
  // The seed prefix changes with the number of extra stones, so game 0 here does not reuse the
  // random streams of game 0 above.
  for(int i = 0; i < 10; i++)
    runSelfplayInitCase(logger, modelFile, "testselfplayinith1-" + std::to_string(i), rules, 0.5, 1);
  for(int i = 0; i < 10; i++)
    runSelfplayInitCase(logger, modelFile, "testselfplayinith2-" + std::to_string(i), rules, 0.5, 2);

  shutdownBackend();
}
