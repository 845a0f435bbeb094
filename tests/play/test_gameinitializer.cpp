/*
 * Checks how random game setups are drawn from a configuration: board size, rules, komi, extra
 * black stones and search parameter spreads. Each test writes a small config file, builds a
 * GameInitializer from it with a fixed seed and draws games through create or createGame. Some
 * tests demand exact values, while others draw thousands of games and compare frequencies, means
 * and deviations with theory. The fixed seeds make even those statistical checks repeatable. The
 * last tests cover rejected configurations and board sizes too large for the training data.
 */
#include "play/gameinitializer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/errors.h"
#include "play/komidraw.h"
#include "tests/support/tempdir.h"

namespace {

// Each line needs exactly one space on both sides of the equals sign, because config splits on
// that. Size 19 has weight 0, so it is listed but not drawn unless a test overrides the weights.
const char* const BASE_CONFIG =
    "koRules = SIMPLE,POSITIONAL,SITUATIONAL,SPIGHT\n"
    "scoringRules = AREA,TERRITORY\n"
    "multiStoneSuicideLegals = false,true\n"
    "bSizes = 9,13,19\n"
    "bSizeRelProbs = 1,2,0\n"
    "komiMean = 7.5\n"
    "komiStdev = 1.0\n"
    "komiAllowIntegerProb = 0.5\n"
    "handicapProb = 0.3\n"
    "komiBigStdevProb = 0.1\n"
    "komiBigStdev = 10.0\n";

class GameInitializerTest : public testing::Test {
 protected:
  TempDir dir{"torvel_gameinit"};
  // Gives each config of a test its own file name, so a later one does not overwrite an earlier
  // one.
  int numConfigs = 0;

  void SetUp() override { Board::initHash(); }

  // A parser for the base configuration with these lines appended (later lines win over earlier keys).
  std::unique_ptr<ConfigParser> config(const std::map<std::string, std::string>& overrides = {}) {
    std::string path = dir.path() + "/cfg" + std::to_string(numConfigs++) + ".cfg";
    // Collecting the keys in a map means an override replaces the base value and each key is
    // written once.
    std::map<std::string, std::string> kv;
    std::istringstream base(BASE_CONFIG);
    for(std::string line; std::getline(base, line);) {
      // For "komiMean = 7.5" the equals sign is at 9, so the key is the first 8 characters and the
      // value starts at 11.
      size_t eq = line.find('=');
      kv[line.substr(0, eq - 1)] = line.substr(eq + 2);
    }
    for(const auto& o : overrides)
      kv[o.first] = o.second;
    std::ofstream out(path);
    // The value "<absent>" leaves the key out of the file, which is how a test removes a required
    // setting.
    for(const auto& e : kv)
      if(e.second != "<absent>") out << e.first << " = " << e.second << "\n";
    // Flushes the text to disk before the parser opens the file.
    out.close();
    return std::make_unique<ConfigParser>(path);
  }

  struct Game {
    Board board;
    Player pla;
    BoardHistory hist;
    HandicapAndKomi hk;
  };

  static Game create(GameInitializer& init, const InitialPosition* initial = nullptr) {
    Game g;
    init.createGame(g.board, g.pla, g.hist, g.hk, initial);
    return g;
  }

  // Needs at least one value: an empty vector gives 0 / 0, which is NaN.
  static double mean(const std::vector<double>& v) {
    double s = 0;
    for(double x : v)
      s += x;
    return s / v.size();
  }
  // Divides by n rather than n - 1, a difference too small to matter for the thousands of samples
  // used here.
  static double stdev(const std::vector<double>& v) {
    double m = mean(v), s = 0;
    for(double x : v)
      s += (x - m) * (x - m);
    return std::sqrt(s / v.size());
  }
};

TEST_F(GameInitializerTest, SameSeedSameGames) {
  auto cfg = config();
  GameInitializer a(*cfg, "seed one");
  GameInitializer b(*cfg, "seed one");
  GameInitializer c(*cfg, "seed two");
  int numDifferent = 0;
  for(int i = 0; i < 200; i++) {
    Game ga = create(a), gb = create(b), gc = create(c);
    // Bundles the drawn properties so that two games can be compared in one step.
    auto key = [](const Game& g) {
      return std::make_tuple(g.board.x_size, g.board.y_size, g.hist.rules.koRule, g.hist.rules.scoringRule,
                             g.hist.rules.multiStoneSuicideLegal, g.hist.rules.komi, g.hk.extraBlack,
                             g.hk.komi, g.hk.komiBase);
    };
    ASSERT_EQ(key(ga), key(gb)) << i;
    // Another seed may give the same setup by chance, so the test asks for many differences in 200
    // games, not for a difference every time.
    if(key(ga) != key(gc)) numDifferent++;
    EXPECT_EQ(ga.pla, P_BLACK);
    EXPECT_EQ(ga.board.x_size, ga.board.y_size);
    EXPECT_TRUE(ga.board.isEmpty());
    // The drawn komi is stored twice, in the rules and in the handicap data, and the two must
    // agree. komiBase keeps the configured mean from before the spread.
    EXPECT_EQ(ga.hist.rules.komi, ga.hk.komi);
    EXPECT_EQ(ga.hk.komiBase, 7.5f);
    EXPECT_EQ(ga.hist.moveHistory.size(), 0u);
    EXPECT_EQ(ga.hist.encorePhase, 0);
  }
  EXPECT_GT(numDifferent, 150);
}

TEST_F(GameInitializerTest, DistributionsOverManyDraws) {
  auto cfg = config();
  GameInitializer init(*cfg, "distributions");
  const int n = 6000;
  std::map<int, int> sizes, koRules, scoringRules, suicide;
  std::map<int, std::map<int, int>> extraBySize;
  std::vector<double> komis;
  int halfIntegerKomis = 0;
  for(int i = 0; i < n; i++) {
    Game g = create(init);
    sizes[g.board.x_size]++;
    koRules[g.hist.rules.koRule]++;
    scoringRules[g.hist.rules.scoringRule]++;
    suicide[g.hist.rules.multiStoneSuicideLegal]++;
    extraBySize[g.board.x_size][g.hk.extraBlack]++;
    komis.push_back(g.hk.komi);
    // Doubling gives a whole number exactly when the komi is a multiple of 0.5.
    EXPECT_EQ(g.hk.komi * 2, std::round(g.hk.komi * 2));
    if(g.hk.komi != std::round(g.hk.komi)) halfIntegerKomis++;
  }
  // Weights 1, 2 and 0.
  EXPECT_EQ(sizes.count(19), 0u);
  // The tolerance is wide for the sample: at a probability near one half, 6000 draws have a
  // standard error of about 0.0065, so 0.03 is more than four of them.
  EXPECT_NEAR(sizes[13] / static_cast<double>(n), 2.0 / 3.0, 0.03);
  for(int r = 0; r < 4; r++)
    EXPECT_NEAR(koRules[r] / static_cast<double>(n), 0.25, 0.03);
  EXPECT_NEAR(scoringRules[0] / static_cast<double>(n), 0.5, 0.03);
  EXPECT_NEAR(suicide[1] / static_cast<double>(n), 0.5, 0.03);
  // 9x9 never gets extra stones; 13x13 gets one with the handicap chance.
  EXPECT_EQ(extraBySize[9].size(), 1u);
  // A missing key would read as 0 here, so this also shows that every 9x9 game was counted under
  // zero stones.
  EXPECT_EQ(extraBySize[9][0], sizes[9]);
  EXPECT_NEAR(extraBySize[13][1] / static_cast<double>(sizes[13]), 0.3, 0.03);
  EXPECT_EQ(extraBySize[13].count(2), 0u);
  // Centred on the mean; integers allowed half the time, and then they are about half of the values.
  EXPECT_NEAR(mean(komis), 7.5, 0.15);
  // Half of the games must have a half-integer komi, and of the other half about every second one
  // lands on one anyway: 0.5 + 0.5 * 0.5 = 0.75.
  EXPECT_NEAR(halfIntegerKomis / static_cast<double>(n), 0.75, 0.04);
}

TEST_F(GameInitializerTest, KomiRoundingAndSpread) {
  Rand rand("komi");
  for(int i = 0; i < 200; i++) {
    // With both spreads at 0 the komi stays at 7.5, whether or not integers are allowed and
    // whichever spread is picked.
    EXPECT_EQ(Play::drawKomiAndHandicap(7.5f, 0.0f, 0.5, 0.0, 0.5, 0.0f, 19, rand).komi, 7.5f);
    EXPECT_EQ(Play::drawKomiAndHandicap(7.5f, 0.0f, 1.0, 0.0, 0.0, 0.0f, 9, rand).komi, 7.5f);
  }
  int upper = 0;
  const int n = 4000;
  for(int i = 0; i < n; i++) {
    // Integers are never allowed here, and 7.0 is equally far from 6.5 and 7.5, so the rounding
    // must choose between them at random to avoid a bias.
    float k = Play::drawKomiAndHandicap(7.0f, 0.0f, 0.0, 0.0, 0.0, 0.0f, 19, rand).komi;
    ASSERT_TRUE(k == 6.5f || k == 7.5f) << k;
    if(k == 7.5f) upper++;
  }
  EXPECT_NEAR(upper / static_cast<double>(n), 0.5, 0.03);

  // A 9x9 board gets 9/19 of the spread; a truncated normal's stdev is 0.9866 of the untruncated one.
  std::vector<double> k9, k19;
  for(int i = 0; i < n; i++) {
    k9.push_back(Play::drawKomiAndHandicap(0.0f, 10.0f, 1.0, 0.0, 0.0, 0.0f, 9, rand).komi);
    k19.push_back(Play::drawKomiAndHandicap(0.0f, 10.0f, 1.0, 0.0, 0.0, 0.0f, 19, rand).komi);
  }
  // 0.9866 is the standard deviation of a unit normal cut off at 3, so a spread of 10 gives 9.866.
  // For 9x9 this becomes 9.866 * 9 / 19, about 4.67.
  EXPECT_NEAR(stdev(k19), 9.866, 0.35);
  EXPECT_NEAR(stdev(k9), 9.866 * 9 / 19, 0.2);
  // The cut-off at three deviations limits the komi to 30 either way, and the extra half point
  // leaves room for rounding.
  for(double k : k19)
    EXPECT_LE(std::abs(k), 30.5);

  // 19x19 with certain handicap: 1, 2 or 3 stones equally often.
  std::map<int, int> extra;
  for(int i = 0; i < 3000; i++)
    extra[Play::drawKomiAndHandicap(7.5f, 0.0f, 0.0, 1.0, 0.0, 0.0f, 19, rand).extraBlack]++;
  EXPECT_EQ(extra.size(), 3u);
  for(int e = 1; e <= 3; e++)
    EXPECT_NEAR(extra[e] / 3000.0, 1.0 / 3.0, 0.04) << e;

  // The sizes sit on both sides of each step: 10 and 11, 14 and 15, 18 and 19. The largest board
  // gets no more than 19 does.
  const std::vector<std::pair<int, int>> maxStones = {{2, 0},  {10, 0}, {11, 1}, {14, 1},
                                                      {15, 2}, {18, 2}, {19, 3}, {37, 3}};
  for(const auto& m : maxStones)
    EXPECT_EQ(Play::maxExtraBlackStones(m.first), m.second) << m.first;
  // A bound of 0.5 is tight: more than half of plain normal draws would fall outside it.
  for(int i = 0; i < 1000; i++)
    EXPECT_LE(std::abs(Play::nextGaussianTruncated(rand, 0.5)), 0.5);
}

TEST_F(GameInitializerTest, InitialPositionKeepsItsBoardAndSpreadsItsKomi) {
  // A certain handicap would add stones to a fresh 13x13 or larger board, so zero extra stones
  // below shows that a given position turns handicap off.
  auto cfg = config({{"handicapProb", "1.0"}, {"komiStdev", "10.0"}, {"komiBigStdevProb", "0"}});
  GameInitializer init(*cfg, "initial");
  Board board(13, 19);
  Rules rules = Rules::makeSimpleTerritory();
  rules.komi = 5.0f;
  BoardHistory hist(board, P_BLACK, rules, 0);
  // applyMove also changes board, so the position saved next already has the stone and its
  // one-move history.
  hist.applyMove(board, Board::locOf(3, 3, 13), P_BLACK, nullptr);
  InitialPosition initial(board, hist, P_WHITE);

  std::vector<double> komis;
  for(int i = 0; i < 2000; i++) {
    Game g = create(init, &initial);
    ASSERT_EQ(g.hk.extraBlack, 0);
    EXPECT_EQ(g.board.x_size, 13);
    EXPECT_EQ(g.board.y_size, 19);
    EXPECT_EQ(g.pla, P_WHITE);
    EXPECT_EQ(g.hist.moveHistory.size(), 1u);
    EXPECT_EQ(g.hist.rules.koRule, Rules::SIMPLE);
    EXPECT_EQ(g.hist.rules.komi, g.hk.komi);
    // The base komi comes from the position's own rules, 5.0, and not from the configured mean of
    // 7.5.
    EXPECT_EQ(g.hk.komiBase, 5.0f);
    komis.push_back(g.hk.komi);
  }
  // Spread as on a size-13 board.
  EXPECT_NEAR(mean(komis), 5.0, 0.3);
  // The expected spread is 9.866 * 13 / 19, about 6.75: the 13 of the 13x19 board sets the factor.
  EXPECT_NEAR(stdev(komis), 9.866 * 13 / 19, 0.3);
}

TEST_F(GameInitializerTest, SearchParamSpreads) {
  // Without spreads both forms give the same games from the same seed.
  {
    auto cfg = config();
    GameInitializer a(*cfg, "forms");
    GameInitializer b(*cfg, "forms");
    for(int i = 0; i < 50; i++) {
      SearchParams params;
      Game ga;
      // Both forms must use up the same random numbers when no spreads are set. One extra draw
      // here would make the two games differ from then on.
      a.createGame(ga.board, ga.pla, ga.hist, ga.hk, params, nullptr);
      Game gb = create(b);
      EXPECT_EQ(ga.hk.komi, gb.hk.komi);
      EXPECT_EQ(ga.board.x_size, gb.board.x_size);
      EXPECT_EQ(ga.hist.rules, gb.hist.rules);
      EXPECT_EQ(params.drawEquivalentWinsForWhite, SearchParams().drawEquivalentWinsForWhite);
    }
  }

  auto cfg = config({{"drawRandRadius", "0.5"}, {"noResultStdev", "0.3"}});
  GameInitializer init(*cfg, "spread");
  // The form without parameters builds the game, then refuses.
  Game g;
  // Size 5 is not among the configured sizes, so any other size after the exception shows that the
  // game had already been built.
  g.board = Board(5, 5);
  try {
    init.createGame(g.board, g.pla, g.hist, g.hk, nullptr);
    // FAIL leaves the test at once, so a call that does not throw cannot slip past.
    FAIL();
  } catch(const StringError& e) {
    EXPECT_STREQ(
        e.what(),
        "GameInitializer::createGame called in a mode that doesn't support specifying noResultStdev or "
        "drawRandRadius");
  }
  EXPECT_NE(g.board.x_size, 5);

  std::vector<double> draws, noResults;
  double lowest = 1, highest = 0;
  for(int i = 0; i < 4000; i++) {
    SearchParams params;
    // createGame writes the drawn value back into params, so the centre is set again for each
    // game. Otherwise the draws would wander.
    params.drawEquivalentWinsForWhite = 0.5;
    params.noResultUtilityForWhite = 0.0;
    init.createGame(g.board, g.pla, g.hist, g.hk, params, nullptr);
    draws.push_back(params.drawEquivalentWinsForWhite);
    noResults.push_back(params.noResultUtilityForWhite);
    lowest = std::min(lowest, params.drawEquivalentWinsForWhite);
    highest = std::max(highest, params.drawEquivalentWinsForWhite);
    ASSERT_GE(params.noResultUtilityForWhite, -1.0);
    ASSERT_LE(params.noResultUtilityForWhite, 1.0);
  }
  // Even over [0, 1].
  EXPECT_NEAR(mean(draws), 0.5, 0.02);
  // An even distribution over a width of 1 has variance 1 / 12, so its standard deviation is about
  // 0.289.
  EXPECT_NEAR(stdev(draws), std::sqrt(1.0 / 12.0), 0.02);
  EXPECT_LT(lowest, 0.01);
  EXPECT_GT(highest, 0.99);
  // Three deviations are 0.9, inside the limits of -1 and 1, so those limits do not distort the
  // expected 0.296.
  EXPECT_NEAR(stdev(noResults), 0.3 * 0.9866, 0.02);

  for(int i = 0; i < 500; i++) {
    SearchParams params;
    params.drawEquivalentWinsForWhite = 0.9;
    init.createGame(g.board, g.pla, g.hist, g.hk, params, nullptr);
    // A radius of 0.5 around 0.9 would reach from 0.4 to 1.4, and the upper end has to stay within
    // 1.0.
    ASSERT_GE(params.drawEquivalentWinsForWhite, 0.4);
    ASSERT_LE(params.drawEquivalentWinsForWhite, 1.0);
  }
  SearchParams bad;
  bad.drawEquivalentWinsForWhite = 1.5;
  try {
    init.createGame(g.board, g.pla, g.hist, g.hk, bad, nullptr);
    FAIL();
  } catch(const StringError& e) {
    EXPECT_STREQ(e.what(), "GameInitializer: params.drawEquivalentWinsForWhite not within [0,1]: 1.5");
  }
  // The mutex was released on the failing path.
  init.createGame(g.board, g.pla, g.hist, g.hk, bad = SearchParams(), nullptr);
}

TEST_F(GameInitializerTest, ConfigurationErrors) {
  // Returns the constructor's error text cut off where the temporary directory's path begins,
  // because that path is not fixed. A configuration that is accepted gives "no exception".
  auto messageOf = [&](const std::map<std::string, std::string>& overrides) {
    auto cfg = config(overrides);
    try {
      GameInitializer init(*cfg, "x");
    } catch(const StringError& e) {
      std::string m = e.what();
      size_t at = m.find(dir.path());
      return at == std::string::npos ? m : m.substr(0, at);
    }
    return std::string("no exception");
  };
  EXPECT_EQ(messageOf({{"bSizeRelProbs", "1,2"}}),
            "bSizes and bSizeRelProbs must have same number of values in ");
  EXPECT_EQ(messageOf({{"bSizeRelProbs", "0,0,0"}}), "bSizeRelProbs must have a positive value in ");
  // rfind with position 0 can match only at the start, so this tests the beginning of the message
  // and ignores the rest.
  EXPECT_EQ(messageOf({{"bSizes", "9,38,19"}}).rfind("Key 'bSizes' must be in the range 2 to 37", 0), 0u);
  EXPECT_NE(messageOf({{"koRules", "SIMPLE,JAPANESE"}}), "no exception");
  EXPECT_NE(messageOf({{"komiMean", "<absent>"}}), "no exception");
  EXPECT_NE(messageOf({{"drawRandRadius", "1.5"}}), "no exception");
  // The unchanged base configuration is accepted, so each error above comes from its override.
  EXPECT_EQ(messageOf({}), "no exception");
}

TEST_F(GameInitializerTest, BoardSizesMustFitTheTrainingData) {
  // A weight of 0.5 makes size 19 drawable, unlike in the base configuration.
  auto cfg = config({{"bSizeRelProbs", "1,2,0.5"}});
  GameInitializer init(*cfg, "fit");
  EXPECT_EQ(init.getMaxBoardSize(), 19);
  // A size equal to the limit fits. An exception here would fail the test.
  init.checkBoardSizesFit(19);
  try {
    init.checkBoardSizesFit(13);
    FAIL();
  } catch(const StringError& e) {
    EXPECT_STREQ(e.what(),
                 "GameInitializer: board size 19 in bSizes is larger than the training data's posLen 13");
  }
  // A size that is never drawn does not count.
  auto cfgZero = config();
  // The base weights are 1, 2 and 0, so the largest size that can be drawn is 13 although 19 is
  // listed.
  GameInitializer zero(*cfgZero, "fit");
  EXPECT_EQ(zero.getMaxBoardSize(), 13);
  zero.checkBoardSizesFit(13);
}

}  // namespace
