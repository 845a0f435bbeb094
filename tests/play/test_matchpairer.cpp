/*
 * Runs MatchPairer through whole schedules and checks who meets whom, in which colours and order,
 * and what is logged on the way. The fixture writes a config text to a temporary file, builds a
 * pairer with numbered bots from it, and drains it by calling getMatchup until it returns false.
 * Several tests then cut the list of games into blocks the size of one refill and compare each
 * block with the expected pairs. The last test shares one pairer between threads instead.
 */
#include "play/matchpairer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "neuralnet/nneval.h"
#include "tests/support/tempdir.h"

namespace {

class MatchPairerTest : public testing::Test {
 protected:
  TempDir dir{"torvel_pairer"};
  // Numbers the config files, so that a test building several pairers never writes two configs to
  // one path.
  int numConfigs = 0;
  std::ostringstream logText;
  Logger logger;

  // Without timestamps the log text is predictable, so a test can search for adjacent lines such
  // as ": Started 5 games" followed by ": Started 10 games".
  void SetUp() override {
    logger.setLogTime(false);
    logger.addOStream(logText);
  }

  std::unique_ptr<ConfigParser> config(const std::string& text) {
    std::string path = dir.path() + "/cfg" + std::to_string(numConfigs++) + ".cfg";
    // The unnamed stream is destroyed at the end of this statement, which flushes the text to disk
    // before ConfigParser opens the path.
    std::ofstream(path) << text;
    return std::make_unique<ConfigParser>(path);
  }

  std::unique_ptr<MatchPairer> pairer(const std::string& text, int numBots, bool forSelfPlay = false,
                                      bool forGateKeeper = false, const std::string& seed = "pairer",
                                      std::vector<NNEvaluator*> evals = {}) {
    // The parser is destroyed when this function returns, so the pairer can use it only during
    // construction.
    auto cfg = config(text);
    std::vector<std::string> names;
    std::vector<SearchParams> params;
    for(int i = 0; i < numBots; i++) {
      names.push_back("bot" + std::to_string(i));
      SearchParams p;
      // A different visit count per bot (bot 2 gets 102) lets drain notice parameters handed out
      // with the wrong bot.
      p.maxVisits = 100 + i;
      params.push_back(p);
    }
    // By default there is one null evaluator per bot. A caller passing its own list must supply
    // one entry per bot, as nothing here pads it.
    if(evals.empty()) evals.assign(numBots, nullptr);
    return std::make_unique<MatchPairer>(*cfg, numBots, names, evals, params, forSelfPlay, forGateKeeper,
                                         seed);
  }

  // Every (black, white) pair handed out until the pairer says no more.
  std::vector<std::pair<int, int>> drain(MatchPairer& p) {
    std::vector<std::pair<int, int>> games;
    int64_t idx;
    PlayerSpec b, w;
    while(p.getMatchup(idx, b, w, logger)) {
      // Before the push, games.size() is the number of games already received, so indices must run
      // 0, 1, 2 and so on without a gap.
      EXPECT_EQ(idx, static_cast<int64_t>(games.size()));
      EXPECT_EQ(b.botName, "bot" + std::to_string(b.botIdx));
      EXPECT_EQ(w.baseParams.maxVisits, 100 + w.botIdx);
      games.push_back({b.botIdx, w.botIdx});
    }
    return games;
  }
};

using Pairs = std::vector<std::pair<int, int>>;

TEST_F(MatchPairerTest, TwoBotsMeetInBothColourOrders) {
  auto p = pairer("numGamesTotal = 20\nlogGamesEvery = 100\n", 2);
  Pairs games = drain(*p);
  ASSERT_EQ(games.size(), 20u);
  for(size_t i = 0; i < games.size(); i += 2) {
    Pairs block(games.begin() + i, games.begin() + i + 2);
    // The order inside a refill is random, so the block is sorted; the two games must still be one
    // of each colour order.
    std::sort(block.begin(), block.end());
    EXPECT_EQ(block, (Pairs{{0, 1}, {1, 0}})) << i;
  }
  EXPECT_EQ(p->getNumGamesTotal(), 20);
}

TEST_F(MatchPairerTest, RepeatedPairingsAlternateColours) {
  auto p = pairer("numGamesTotal = 60\nlogGamesEvery = 100\nmatchRepFactor = 3\n", 2);
  Pairs games = drain(*p);
  ASSERT_EQ(games.size(), 60u);
  int firstOrientations[2] = {0, 0};
  // Two ordered pairs times a matchRepFactor of 3 make a refill of 6 games, so 60 games are ten
  // refills.
  for(size_t i = 0; i < games.size(); i += 6) {
    // One orientation three times alternating, then the other one.
    std::pair<int, int> a = games[i];
    std::pair<int, int> flipped(a.second, a.first);
    EXPECT_EQ(Pairs(games.begin() + i, games.begin() + i + 6), (Pairs{a, flipped, a, flipped, a, flipped}))
        << i;
    // The first bot is 0 or 1, so it serves directly as the index of the orientation that opened
    // this refill.
    firstOrientations[a.first]++;
  }
  // The orientation drawn first varies between refills.
  EXPECT_GT(firstOrientations[0], 0);
  EXPECT_GT(firstOrientations[1], 0);
}

TEST_F(MatchPairerTest, EveryRefillHoldsEveryOrderedPairOnce) {
  auto p = pairer("numGamesTotal = 120\nlogGamesEvery = 100\n", 4);
  Pairs games = drain(*p);
  ASSERT_EQ(games.size(), 120u);
  Pairs all;
  // These loops produce the pairs in ascending order, so the list equals a sorted block without
  // being sorted itself.
  for(int i = 0; i < 4; i++)
    for(int j = 0; j < 4; j++)
      if(i != j) all.push_back({i, j});
  std::set<Pairs> schedules;
  // Four bots give 4 * 3 = 12 ordered pairs, so 120 games are ten refills.
  for(size_t i = 0; i < games.size(); i += 12) {
    Pairs block(games.begin() + i, games.begin() + i + 12);
    // Must come before the sort: afterwards all blocks are equal and the set could not show that
    // the order changes.
    schedules.insert(block);
    std::sort(block.begin(), block.end());
    EXPECT_EQ(block, all) << i;
  }
  // Shuffled anew at each refill.
  EXPECT_GT(schedules.size(), 5u);
}

TEST_F(MatchPairerTest, SecondaryBotsAreNotPairedWithEachOther) {
  auto p = pairer("numGamesTotal = 40\nlogGamesEvery = 100\nsecondaryBots = 1,2\n", 3);
  // A set, because 40 games repeat the same few pairs. Bots 1 and 2 may meet bot 0 in both colours
  // but not each other.
  std::set<std::pair<int, int>> seen;
  for(const auto& g : drain(*p))
    seen.insert(g);
  EXPECT_EQ(seen, (std::set<std::pair<int, int>>{{0, 1}, {1, 0}, {0, 2}, {2, 0}}));

  // With every bot secondary there is nothing to schedule: refused at construction.
  try {
    pairer("numGamesTotal = 40\nlogGamesEvery = 100\nsecondaryBots = 0,1,2\n", 3);
    FAIL();
  } catch(const IOError& e) {
    // rfind with start position 0 can match only at the beginning, which makes this a prefix test.
    EXPECT_EQ(std::string(e.what()).rfind("secondaryBots lists every bot", 0), 0u) << e.what();
  }
}

TEST_F(MatchPairerTest, OneBotPlaysItselfAndGatingCanHaveNoGames) {
  auto self = pairer("numGamesTotal = 7\nlogGamesEvery = 100\nmatchRepFactor = 4\n", 1, true);
  // The repetition factor of 4 does not round the total: exactly seven games are handed out, not
  // eight.
  EXPECT_EQ(drain(*self), Pairs(7, {0, 0}));

  auto gating = pairer("numGamesPerGating = 0\nlogGamesEvery = 100\n", 2, false, true);
  EXPECT_TRUE(drain(*gating).empty());
  EXPECT_EQ(gating->getNumGamesTotal(), 0);
  // In gating mode the total comes from numGamesPerGating, so the 99 in numGamesTotal has no
  // effect.
  auto gating4 = pairer("numGamesPerGating = 4\nnumGamesTotal = 99\nlogGamesEvery = 100\n", 2, false, true);
  EXPECT_EQ(drain(*gating4).size(), 4u);

  // Selfplay needs numGamesTotal of at least 1.
  EXPECT_THROW(pairer("numGamesTotal = 0\nlogGamesEvery = 100\n", 1, true), IOError);
  // The total is valid here; it is the absent logGamesEvery that makes construction throw.
  EXPECT_THROW(pairer("numGamesTotal = 5\n", 1, true), IOError);
}

TEST_F(MatchPairerTest, SameSeedSameSchedule) {
  const std::string text = "numGamesTotal = 200\nlogGamesEvery = 100\nmatchRepFactor = 2\n";
  Pairs a = drain(*pairer(text, 5, false, false, "same"));
  Pairs b = drain(*pairer(text, 5, false, false, "same"));
  // Only the seed differs from the two runs above, so a different order can come from nothing
  // else.
  Pairs c = drain(*pairer(text, 5, false, false, "other"));
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

TEST_F(MatchPairerTest, LogsProgressAndEvaluatorStatistics) {
  // Both bots share this evaluator, yet it is reported once per list entry. It never evaluates a
  // position, so its row and batch counts stay 0.
  NNEvaluator eval("random", "/dev/null", 0, 4, 16, 9, false, false, 4, 2, true, false, 1.0f);
  auto p = pairer("numGamesTotal = 2000\nlogGamesEvery = 5\n", 2, false, false, "log", {&eval, &eval});
  Pairs games = drain(*p);
  EXPECT_EQ(games.size(), 2000u);
  std::string text = logText.str();
  EXPECT_NE(text.find(": Started 5 games\n: Started 10 games\n"), std::string::npos);
  EXPECT_EQ(text.find("Started 4 games"), std::string::npos);
  EXPECT_EQ(text.find("Started 12 games"), std::string::npos);
  const std::string stats = ": /dev/null\n: NN rows: 0\n: NN batches: 0\n: NN avg batch size: ";
  size_t first = text.find(stats);
  ASSERT_NE(first, std::string::npos) << text.substr(text.size() - 400);
  // Once per evaluator, after games 1000 and 2000: four blocks.
  int count = 0;
  for(size_t at = first; at != std::string::npos; at = text.find(stats, at + 1))
    count++;
  EXPECT_EQ(count, 4);
  // Together these two checks place the first statistics block after the line for game 1000 and
  // before the next progress line.
  EXPECT_LT(text.find("Started 1000 games"), first);
  EXPECT_GT(text.find("Started 1005 games"), first);
}

TEST_F(MatchPairerTest, ConcurrentCallersGetEachGameOnce) {
  auto p = pairer("numGamesTotal = 4000\nlogGamesEvery = 1000\n", 3);
  // Each thread appends only to its own vector, so the test needs no lock of its own; the pairer
  // and the logger are what the threads share.
  std::vector<std::vector<int64_t>> indices(4);
  std::vector<std::thread> threads;
  for(int t = 0; t < 4; t++) {
    threads.emplace_back([&, t]() {
      int64_t idx;
      PlayerSpec b, w;
      while(p->getMatchup(idx, b, w, logger))
        indices[t].push_back(idx);
    });
  }
  for(std::thread& th : threads)
    th.join();
  std::vector<int64_t> all;
  for(const auto& v : indices)
    all.insert(all.end(), v.begin(), v.end());
  std::sort(all.begin(), all.end());
  ASSERT_EQ(all.size(), 4000u);
  // With exactly 4000 sorted entries, all[i] == i rules out both a skipped index and one given to
  // two threads.
  for(int64_t i = 0; i < 4000; i++)
    ASSERT_EQ(all[i], i);
}

}  // namespace
