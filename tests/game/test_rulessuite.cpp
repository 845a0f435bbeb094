// Runs the built-in rules suite, which ends the process with exit code 1 and a report at its first
// difference or failed assertion.
#include <gtest/gtest.h>

#include "game/board.h"
#include "tools/tests.h"

TEST(RulesSuite, BuiltInRulesTestsPass) {
  Board::initHash();
  Tests::runRulesTests();
  SUCCEED();
}
