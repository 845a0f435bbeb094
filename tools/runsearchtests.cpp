/*
 * Runs one of two network-backed search suites from the command line. Both entry points pass their
 * suite as a function pointer to one shared routine, which builds the tables, checks and converts
 * the arguments and calls the suite.
 */
#include <iostream>
#include <string>

#include "commands/commandmains.h"
#include "core/global.h"
#include "game/board.h"
#include "neuralnet/scorevalue.h"
#include "tools/tests.h"

namespace {

using SearchSuite = void (*)(const std::string&, bool, bool, int, bool);

int runSearchSuiteMain(int argc, const char* const* argv, SearchSuite suite) {
  Board::initHash();
  ScoreValueMath::buildExpectedValueTable();
  // argv[0] is counted too, so five arguments give argc 6; this check has to precede the reads of
  // argv[1] to argv[5].
  if(argc != 6) {
    std::cerr << "Must supply exactly five arguments: MODEL_FILE INPUTSNHWC CUDANHWC SYMMETRY FP16"
              << std::endl;
    return 1;
  }
  std::string modelFile = argv[1];
  bool inputsNHWC = Global::stringToBool(argv[2]);
  bool cudaNHWC = Global::stringToBool(argv[3]);
  int symmetry = Global::stringToInt(argv[4]);
  bool useFP16 = Global::stringToBool(argv[5]);
  suite(modelFile, inputsNHWC, cudaNHWC, symmetry, useFP16);
  return 0;
}

}  // namespace

int runSearchTestsMain(int argc, const char* const* argv) {
  return runSearchSuiteMain(argc, argv, Tests::runSearchTests);
}

int runSearchTestsV3Main(int argc, const char* const* argv) {
  return runSearchSuiteMain(argc, argv, Tests::runSearchTestsV3);
}
