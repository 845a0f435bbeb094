#include <iostream>

#include "commands/commandmains.h"
#include "core/elo.h"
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
