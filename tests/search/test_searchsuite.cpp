// Runs the built-in network-free search suite, which ends the process with exit code 1 and a report at
// its first failed assertion.
#include <gtest/gtest.h>

#include "game/board.h"
#include "neuralnet/scorevalue.h"
#include "tools/tests.h"

TEST(SearchSuite, NeuralnetlessSearchTestsPass) {
  Board::initHash();
  ScoreValueMath::buildExpectedValueTable();
  testing::internal::CaptureStdout();
  Tests::runNeuralnetlessSearchTests();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Running neuralnetless search tests"), std::string::npos);
}
