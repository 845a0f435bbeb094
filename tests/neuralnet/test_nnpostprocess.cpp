/*
 * Checks how raw network outputs become the values, policy and ownership that are read from
 * White's side. Each test fills an NNOutput or a policy array with raw numbers, lets NNPostprocess
 * rewrite it in place, and compares the result with the formula worked out by hand. The fixture
 * shares a 9x9 board, a history whose rules setRules chooses, and a logger that writes into a
 * string. The rules matter because they decide whether a game without result is possible. Failures
 * must throw a StringError and leave their diagnostic on exactly one channel, the log or standard
 * output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "core/errors.h"
#include "core/logger.h"
#include "game/board.h"
#include "game/boardhistory.h"
#include "game/rules.h"
#include "neuralnet/nnpostprocess.h"
#include "neuralnet/scorevalue.h"

namespace {

class NNPostprocessTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Board::initHash(); }

  // With time stamps off the log text is reproducible, so tests can compare it exactly; a line
  // still starts with ": ".
  NNPostprocessTest() {
    log.setLogTime(false);
    log.addOStream(logText);
  }

  Board board{9, 9};
  BoardHistory hist;
  // What is written to log, without time stamps.
  std::ostringstream logText;
  // Declared after logText, so it is destroyed first and the stream it was given outlives it.
  Logger log;

  // Restarts the history on the current board with Black to move, so call it before playing moves
  // in a test.
  void setRules(int koRule, int scoringRule) {
    hist.clear(board, P_BLACK, Rules(koRule, scoringRule, true, 7.5f), 0);
  }

  // The fields hold raw outputs here, despite their names: logits in the three probabilities, and
  // unscaled numbers in the mean and its square. finishValues overwrites them with the final
  // values. For versions 1 and 2 only the first one counts.
  NNOutput rawOutput(float win, float loss, float noResult, float mean, float meanSq) {
    NNOutput out;
    out.whiteWinProb = win;
    out.whiteLossProb = loss;
    out.whiteNoResultProb = noResult;
    out.whiteScoreMean = mean;
    out.whiteScoreMeanSq = meanSq;
    out.posLen = 9;
    return out;
  }

  // Returns the error message, or an empty string if the values were accepted. The output is taken
  // by value, so the caller's copy stays raw. With no logger given, the diagnostic must open the
  // captured standard output.
  std::string valueErrorOf(int version, NNOutput out) {
    testing::internal::CaptureStdout();
    std::string message;
    try {
      NNPostprocess::finishValues(version, board, hist, P_WHITE, out, nullptr);
    } catch(const StringError& e) {
      message = e.what();
    }
    std::string printed = testing::internal::GetCapturedStdout();
    if(!message.empty()) {
      EXPECT_EQ(printed.rfind("Got nan for nneval value\n", 0), 0u) << printed;
    }
    return message;
  }
};

const float INF = std::numeric_limits<float>::infinity();
const float NaN = std::numeric_limits<float>::quiet_NaN();

}  // namespace

TEST_F(NNPostprocessTest, OldVersionsHaveOneValue) {
  setRules(Rules::POSITIONAL, Rules::AREA);
  // The 5s sit in fields that these versions must discard. The raw 0 gives tanh(0) * 0.5 + 0.5 =
  // 0.5 for both sides.
  NNOutput out = rawOutput(0.0f, 5.0f, 5.0f, 5.0f, 5.0f);
  NNPostprocess::finishValues(2, board, hist, P_BLACK, out, nullptr);
  EXPECT_EQ(out.whiteWinProb, 0.5f);
  EXPECT_EQ(out.whiteLossProb, 0.5f);
  EXPECT_EQ(out.whiteNoResultProb, 0.0f);
  EXPECT_EQ(out.whiteScoreMean, 0.0f);
  EXPECT_EQ(out.whiteScoreMeanSq, 0.0f);

  // The raw value is the mover's: a winning Black is a losing White.
  out = rawOutput(1.0f, 0, 0, 0, 0);
  NNPostprocess::finishValues(1, board, hist, P_BLACK, out, nullptr);
  // About 0.881 for Black, so White loses with that probability and wins with 0.119.
  float v = std::tanh(1.0f) * 0.5f + 0.5f;
  EXPECT_NEAR(out.whiteLossProb, v, 1e-7);
  EXPECT_NEAR(out.whiteWinProb, 1.0f - v, 1e-7);
}

TEST_F(NNPostprocessTest, Version3ScoreValue) {
  setRules(Rules::POSITIONAL, Rules::AREA);
  // The 123 must be ignored: this version has no spread output, so the square is just the mean
  // squared, here 18 * 18 = 324.
  NNOutput out = rawOutput(1.0f, 0.0f, -1.0f, 1.0f, 123.0f);
  NNPostprocess::finishValues(3, board, hist, P_BLACK, out, nullptr);
  double scoreValue = std::atan(1.0f) * 0.6366197723675814;
  double score = ScoreValueMath::scoreFromScoreValue(scoreValue, 0, 2, board);
  EXPECT_NEAR(out.whiteScoreMean, -score, 1e-4);
  EXPECT_NEAR(score, 18.0, 1e-4);  // a score value of 0.5 on 9x9 at scale 2
  EXPECT_EQ(out.whiteScoreMeanSq, out.whiteScoreMean * out.whiteScoreMean);
  // The logits 1, 0 and -1 are taken relative to the largest. The total is about 1.503, so Black's
  // win is about 0.665.
  double total = std::exp(0.0) + std::exp(-1.0) + std::exp(-2.0);
  EXPECT_NEAR(out.whiteLossProb, 1.0 / total, 1e-6);  // Black's win
  EXPECT_NEAR(out.whiteNoResultProb, std::exp(-2.0) / total, 1e-6);
}

TEST_F(NNPostprocessTest, Version4NoResultAndSpread) {
  // Area scoring with a non-simple ko rule: no result is impossible and gets exactly 0.
  setRules(Rules::POSITIONAL, Rules::AREA);
  // A no-result logit of 50 would swamp the other two if it were not suppressed; instead win and
  // loss split evenly. The raw mean 0.5 is scaled by 20 to 10.
  NNOutput out = rawOutput(0.0f, 0.0f, 50.0f, 0.5f, 0.0f);
  NNPostprocess::finishValues(4, board, hist, P_WHITE, out, nullptr);
  EXPECT_EQ(out.whiteNoResultProb, 0.0f);
  EXPECT_FLOAT_EQ(out.whiteWinProb, 0.5f);
  EXPECT_FLOAT_EQ(out.whiteScoreMean, 10.0f);
  // A raw spread of 0 goes through softplus to ln 2, then times 20 to about 13.86. Its square plus
  // the squared mean gives about 292.2.
  double spread = 20.0 * std::log(2.0);
  EXPECT_NEAR(out.whiteScoreMeanSq, spread * spread + 100.0, 1e-3);

  // For a large input softplus is nearly the input itself: 50 * 20 = 1000, squared, with a mean of
  // 0.
  out = rawOutput(0.0f, 0.0f, 0.0f, 0.0f, 50.0f);
  NNPostprocess::finishValues(6, board, hist, P_BLACK, out, nullptr);
  EXPECT_FLOAT_EQ(out.whiteScoreMeanSq, 1000.0f * 1000.0f);

  // Territory scoring keeps no result, and the score shrinks with it.
  setRules(Rules::POSITIONAL, Rules::TERRITORY);
  // Equal logits give each outcome 1/3. The mean 10 is weighted by the 2/3 chance of a scored
  // result and negated for Black, giving about -6.67.
  out = rawOutput(0.0f, 0.0f, 0.0f, 0.5f, 0.0f);
  NNPostprocess::finishValues(5, board, hist, P_BLACK, out, nullptr);
  EXPECT_NEAR(out.whiteNoResultProb, 1.0 / 3.0, 1e-6);
  EXPECT_NEAR(out.whiteScoreMean, -10.0 * 2.0 / 3.0, 1e-5);

  EXPECT_THROW(NNPostprocess::finishValues(7, board, hist, P_BLACK, out, nullptr), StringError);
}

// Infinite raw outputs are caught as well as NaN ones.
TEST_F(NNPostprocessTest, NotFiniteValuesFail) {
  // These rules allow a game without result, so its logit takes part unlowered.
  setRules(Rules::SIMPLE, Rules::TERRITORY);
  const std::string message = "Got nan for nneval value";
  for(int version : {3, 4, 6}) {
    EXPECT_EQ(valueErrorOf(version, rawOutput(NaN, 0, 0, 0, 0)), message) << version;
    EXPECT_EQ(valueErrorOf(version, rawOutput(INF, 0, 0, 0, 0)), message) << version;
    // With all three logits at -INF there is nothing to normalise by, so this has to fail as well.
    EXPECT_EQ(valueErrorOf(version, rawOutput(-INF, -INF, -INF, 0, 0)), message) << version;
    EXPECT_EQ(valueErrorOf(version, rawOutput(0, 0, 0, 0, 0)), "") << version;
  }
  EXPECT_EQ(valueErrorOf(3, rawOutput(0, 0, 0, NaN, 0)), message);
  EXPECT_EQ(valueErrorOf(4, rawOutput(0, 0, 0, INF, 0)), message);
  // In the 1e30 case below, the mean becomes about 2e31 and its square about 4e62, while a float
  // ends near 3.4e38.
  EXPECT_EQ(valueErrorOf(4, rawOutput(0, 0, 0, 0, INF)), message);
  // Finite in double precision but not as the float the search reads.
  EXPECT_EQ(valueErrorOf(4, rawOutput(0, 0, 0, 1e30f, 0)), message);
  // An infinite score value of version 3 is the edge of the curve, a large finite score.
  EXPECT_EQ(valueErrorOf(3, rawOutput(0, 0, 0, INF, 0)), "");
}

TEST_F(NNPostprocessTest, PolicySoftmaxOverLegalMoves) {
  setRules(Rules::POSITIONAL, Rules::AREA);
  hist.applyMove(board, Board::locOf(4, 4, 9), P_BLACK, nullptr);
  // The grid is wider than the board, so the test also covers cells that exist in the policy but
  // not on the board.
  const int posLen = 11;
  float raw[NNPos::MAX_NN_POLICY_SIZE];
  for(int i = 0; i < NNPos::MAX_NN_POLICY_SIZE; i++)
    raw[i] = 0.01f * (i % 17);
  for(float invTemperature : {1.0f, 0.5f}) {
    float policy[NNPos::MAX_NN_POLICY_SIZE];
    // finishPolicy rewrites the array in place, so each temperature needs a fresh copy of the raw
    // values.
    std::copy(raw, raw + NNPos::MAX_NN_POLICY_SIZE, policy);
    bool warned = false;
    NNPostprocess::finishPolicy(board, hist, P_WHITE, posLen, invTemperature, policy, warned, nullptr, "m",
                                nullptr);
    EXPECT_FALSE(warned);
    double sum = 0;
    int legal = 0;
    for(int i = 0; i < NNPos::MAX_NN_POLICY_SIZE; i++) {
      if(policy[i] >= 0) {
        sum += policy[i];
        legal++;
      } else {
        EXPECT_EQ(policy[i], -1.0f);
      }
    }
    // The board's 81 points less the stone at (4,4), plus pass. Counting over the whole array
    // shows that the entries after pass were set to -1 too.
    EXPECT_EQ(legal, 80 + 1);
    EXPECT_NEAR(sum, 1.0, 1e-5);
    EXPECT_EQ(policy[NNPos::xyToPos(4, 4, posLen)], -1.0f);  // occupied
    EXPECT_EQ(policy[NNPos::xyToPos(9, 0, posLen)], -1.0f);  // off the board
    EXPECT_GE(policy[posLen * posLen], 0.0f);                // pass
    // Raw 0.16 against raw 0 at the temperature.
    int hi = NNPos::xyToPos(16 % posLen, 16 / posLen, posLen);
    // In a softmax the ratio of two entries depends only on their difference: exp(0.16) is about
    // 1.174, and exp(0.08) about 1.083 at the half setting.
    EXPECT_NEAR(policy[hi] / policy[0], std::exp(0.16 * invTemperature), 1e-4);
  }
}

// The diagnostic goes to the log when one is given (standard output may be a protocol stream), else to
// standard output; the error is the same either way.
TEST_F(NNPostprocessTest, NotFinitePolicyFails) {
  setRules(Rules::POSITIONAL, Rules::AREA);
  for(bool toLog : {false, true}) {
    for(float bad : {NaN, INF}) {
      SCOPED_TRACE(std::string(toLog ? "log " : "stdout ") + std::to_string(bad));
      float policy[NNPos::MAX_NN_POLICY_SIZE] = {};
      // Index 10 on a 9-wide grid is the point (1,1), empty here and so a legal move whose value
      // enters the sum.
      policy[10] = bad;
      bool warned = false;
      // Clears the text of the previous round, which would otherwise count as output of this one.
      logText.str("");
      testing::internal::CaptureStdout();
      try {
        NNPostprocess::finishPolicy(board, hist, P_BLACK, 9, 1.0f, policy, warned, nullptr, "m",
                                    toLog ? &log : nullptr);
        ADD_FAILURE() << "accepted " << bad;
      } catch(const StringError& e) {
        EXPECT_STREQ(e.what(), "Got nan for policy sum");
      }
      std::string printed = testing::internal::GetCapturedStdout();
      // The conditional yields a temporary string, which the const reference keeps alive to the
      // end of the loop body.
      const std::string& report = toLog ? logText.str() : printed;
      EXPECT_EQ(toLog ? printed : logText.str(), "");
      // The message, then the position.
      const std::string head = std::string(toLog ? ": " : "") + "Got nan for policy sum\n";
      EXPECT_EQ(report.rfind(head, 0), 0u) << report;
      // A further line break after the message shows that more text, the position, follows it.
      EXPECT_NE(report.find("\n", head.size()), std::string::npos) << report;
      EXPECT_EQ(report.back(), '\n');
    }
  }
}

TEST_F(NNPostprocessTest, NotFiniteValueGoesToTheLogWhenGiven) {
  setRules(Rules::POSITIONAL, Rules::AREA);
  testing::internal::CaptureStdout();
  // Only the win logit is bad, yet the mean also ends up NaN, because it is weighted by
  // probabilities normalised together with that logit.
  NNOutput out = rawOutput(NaN, 0, 0, 0.5f, 0);
  EXPECT_THROW(NNPostprocess::finishValues(6, board, hist, P_WHITE, out, &log), StringError);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // The lowered no-result logit, the score mean and its square follow the raw logits.
  EXPECT_EQ(logText.str(), ": Got nan for nneval value\nnan 0 -100000 nan nan\n");
}

// Every legal move rounding to 0 is no error: they share the policy and the warning is logged once.
TEST_F(NNPostprocessTest, ZeroPolicyIsSharedAndWarnedOnce) {
  setRules(Rules::POSITIONAL, Rules::AREA);
  // The flag lives outside the loop: the first call sets it, and the second must see it and stay
  // silent.
  bool warned = false;
  for(int round = 0; round < 2; round++) {
    float policy[NNPos::MAX_NN_POLICY_SIZE];
    std::fill(policy, policy + NNPos::MAX_NN_POLICY_SIZE, -INF);
    NNPostprocess::finishPolicy(board, hist, P_BLACK, 9, 1.0f, policy, warned, &log, "model.bin.gz", nullptr);
    // The 81 empty points and pass share evenly. Index 81 is pass on this grid, and 82 lies past
    // the policy.
    EXPECT_FLOAT_EQ(policy[0], 1.0f / 82.0f);
    EXPECT_FLOAT_EQ(policy[81], 1.0f / 82.0f);
    EXPECT_EQ(policy[82], -1.0f);
  }
  EXPECT_TRUE(warned);
  const std::string warning = "Warning: all legal moves rounded to 0 probability for model.bin.gz\n";
  // Without this check a shorter log would make the unsigned subtraction below wrap around.
  ASSERT_GE(logText.str().size(), warning.size());
  EXPECT_EQ(logText.str().substr(logText.str().size() - warning.size()), warning);
  // The first and last occurrence being the same means the warning was written just once.
  EXPECT_EQ(logText.str().find(warning), logText.str().rfind(warning));
}

TEST_F(NNPostprocessTest, OwnershipFromWhitesSide) {
  Board small(7, 7);
  NNOutput out;
  out.posLen = 9;
  out.whiteOwnerMap = new float[81];
  for(int i = 0; i < 81; i++)
    out.whiteOwnerMap[i] = 0.5f;
  // The copy needs a map of its own: finishing out changes its entries from 0.5 to about -0.462,
  // while the later checks on copy start from 0.5.
  NNOutput copy(out);
  NNPostprocess::finishOwnership(4, small, P_BLACK, 9, out);
  EXPECT_FLOAT_EQ(out.whiteOwnerMap[0], -std::tanh(0.5f));
  // On the 9-wide grid, index 7 lies just right of the 7x7 board and 7 * 9 just below it; both are
  // cleared to 0.
  EXPECT_EQ(out.whiteOwnerMap[7], 0.0f);
  EXPECT_EQ(out.whiteOwnerMap[7 * 9], 0.0f);
  NNPostprocess::finishOwnership(3, small, P_WHITE, 9, copy);
  EXPECT_FLOAT_EQ(copy.whiteOwnerMap[8 + 0], 0.0f);
  EXPECT_FLOAT_EQ(copy.whiteOwnerMap[6 + 6 * 9], std::tanh(0.5f));
  // Below version 3 the map stays as the backend left it.
  NNOutput old(copy);
  NNPostprocess::finishOwnership(2, small, P_WHITE, 9, old);
  // A second tanh would have turned 0.462 into about 0.432, so equality shows that the map was
  // left alone.
  EXPECT_FLOAT_EQ(old.whiteOwnerMap[0], copy.whiteOwnerMap[0]);
}
