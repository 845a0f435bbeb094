// Runs the built-in network-free search suite, which ends the process with exit code 1 and a report at
// its first failed assertion, and checks what its transcript must show whatever the random outputs.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "game/board.h"
#include "neuralnet/scorevalue.h"
#include "tools/tests.h"

namespace {
// Whether the histogram after the title is one line of a move and 10000 draws, followed by the next title.
bool singleMoveHistogramAfter(const std::string& out, const std::string& title) {
  size_t start = out.find(title);
  if(start == std::string::npos) return false;
  start += title.size();
  size_t end = out.find('\n', start);
  if(end == std::string::npos) return false;
  std::string line = out.substr(start, end - start);
  if(line.size() != 8 || !std::isupper(static_cast<unsigned char>(line[0])) || line.substr(2) != " 10000")
    return false;
  return out.compare(end + 1, 6, "Chosen") == 0 || out.compare(end + 1, 1, "\n") == 0;
}
}  // namespace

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
  EXPECT_TRUE(singleMoveHistogramAfter(out, "Chosen moves at temperature 0\n"));
  EXPECT_TRUE(singleMoveHistogramAfter(out, "when it's perfectly early\n"));
  EXPECT_FALSE(singleMoveHistogramAfter(out, "Chosen moves at temperature 1\n"));
  // The first search prints 100 root visits; the tree kept across the move is continued to 50.
  EXPECT_NE(out.find("N     100  --  "), std::string::npos);
  EXPECT_NE(out.find("Then continue the search to complete 50 visits.\n: T "), std::string::npos);
}
