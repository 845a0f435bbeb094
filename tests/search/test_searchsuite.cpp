// Runs the built-in network-free search suite, which ends the process with exit code 1 and a report at
// its first failed assertion, and checks what its transcript must show whatever the random outputs.
#include <gtest/gtest.h>

#include <regex>

#include "game/board.h"
#include "neuralnet/scorevalue.h"
#include "tools/tests.h"

TEST(SearchSuite, NeuralnetlessSearchTestsPass) {
  Board::initHash();
  ScoreValueMath::buildExpectedValueTable();
  testing::internal::CaptureStdout();
  Tests::runNeuralnetlessSearchTests();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("Running neuralnetless search tests\n", 0), 0u);
  for(const char* title : {"Basic search with debugSkipNeuralNet and chosen move randomization",
                           "Testing preservation of search tree across moves",
                           "Testing pruning of search tree across moves due to root restrictions",
                           "Testing search tree update near terminal positions"})
    EXPECT_NE(out.find(std::string("===\n") + title + "\n===="), std::string::npos) << title;
  // At temperature 0, and at temperature 1 with early temperature 0 at move 0, one move gets every draw.
  EXPECT_TRUE(std::regex_search(out, std::regex("Chosen moves at temperature 0\n[A-J][1-9] 10000\nChosen")));
  EXPECT_TRUE(std::regex_search(
      out,
      std::regex(
          "when it's perfectly early\n[A-J][1-9] 10000\nChosen moves at temperature 1\n[A-J][1-9] [0-9]+\n"
          "[A-J][1-9] [0-9]+\n")));
  // The first search prints 100 root visits; the tree kept across the move is continued to 50.
  EXPECT_NE(out.find("N     100  --  "), std::string::npos);
  EXPECT_NE(out.find("Then continue the search to complete 50 visits.\n: T "), std::string::npos);
}
