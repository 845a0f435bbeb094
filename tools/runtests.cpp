#include <iostream>

#include "commands/commandmains.h"
#include "core/elo.h"
#include "core/errors.h"
#include "core/fancymath.h"
#include "core/rand.h"
#include "game/board.h"
#include "neuralnet/scorevalue.h"
#include "tools/tests.h"

// Every suite ends the process at its first failure, so reaching the last line means all passed.
int runTestsMain(int argc, const char* const* argv) {
  (void)argc;
  (void)argv;
  Board::initHash();
  ScoreValueMath::buildExpectedValueTable();

  Rand::runTests();
  FancyMath::runTests();
  Elo::runTests();
  Tests::runBoardIOTests();
  Tests::runBoardBasicTests();
  Tests::runBoardAreaTests();
  Tests::runRulesTests();
  Tests::runBoardUndoTests();
  Tests::runBoardStressTests();

  std::cout << "All tests passed" << std::endl;
  return 0;
}

// The suites whose printed transcript is the product; no closing line.
int runOutputTestsMain(int argc, const char* const* argv) {
  (void)argc;
  (void)argv;
  Board::initHash();
  ScoreValueMath::buildExpectedValueTable();

  Tests::runNNInputsV2Tests();
  Tests::runNNInputsV3V4V5Tests();
  Tests::runNeuralnetlessSearchTests();
  Tests::runTrainingWriteTests();
  Tests::runTimeControlsTests();
  Tests::runScoreAndUtilityTests();
  return 0;
}

int runSelfplayInitTestsMain(int argc, const char* const* argv) {
  Board::initHash();
  ScoreValueMath::buildExpectedValueTable();

  if(argc != 2) {
    std::cerr << "Must supply exactly one argument: MODEL_FILE" << std::endl;
    return 1;
  }
  // A model file that cannot be loaded is reported, not left to end the process abnormally.
  try {
    Tests::runSelfplayInitTests(argv[1]);
  } catch(const StringError& e) {
    std::cerr << "Error: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
