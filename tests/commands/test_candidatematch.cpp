#include "commands/candidatematch.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "game/rules.h"
#include "play/finishedgamedata.h"
#include "tests/support/matchnets.h"
#include "tests/support/tempdir.h"

namespace {

enum class Outcome { BLACK_WINS, WHITE_WINS, DRAW, NO_RESULT, MOVE_LIMIT };

// A game on 5x5 in which bot bIdx (0 the accepted network, 1 the candidate) plays Black.
FinishedGameData* makeGame(int bIdx, Outcome outcome) {
  Board::initHash();
  FinishedGameData* game = new FinishedGameData();
  game->bIdx = bIdx;
  game->wIdx = 1 - bIdx;
  game->bName = bIdx == 0 ? "acc" : "cand";
  game->wName = bIdx == 0 ? "cand" : "acc";
  Board board(5, 5);
  Rules rules = Rules::makeTrompTaylor();
  if(outcome == Outcome::DRAW) rules.komi = 0.0f;
  BoardHistory hist(board, P_BLACK, rules, 0);
  game->startBoard = board;
  game->startHist = hist;
  game->startPla = P_BLACK;
  switch(outcome) {
    case Outcome::BLACK_WINS:
      hist.finishByResignation(P_BLACK);
      break;
    case Outcome::WHITE_WINS:
      hist.finishByResignation(P_WHITE);
      break;
    case Outcome::DRAW:
      hist.finishGameByScore(board);
      break;
    case Outcome::NO_RESULT:
      hist.isGameFinished = true;
      hist.isNoResult = true;
      hist.winner = C_EMPTY;
      break;
    case Outcome::MOVE_LIMIT:
      // One black stone owns the whole board by area: 25 - 7.5.
      hist.applyMove(board, Board::locOf(2, 2, 5), P_BLACK, nullptr);
      break;
  }
  game->endHist = hist;
  return game;
}

class CandidateMatchTest : public testing::Test {
 protected:
  TempDir tmp{"torvel_candidatematch"};
  std::ostringstream logText;
  Logger logger;
  std::unique_ptr<ConfigParser> cfg;
  std::ostringstream* sgf = nullptr;

  void SetUp() override {
    logger.setLogTime(false);
    logger.addOStream(logText);
  }

  std::unique_ptr<CandidateMatch> makeMatch(int numGames, const std::string& extra = "") {
    const std::string path = tmp.path() + "/match.cfg";
    std::ofstream(path) << MatchNets::fastConfig("numGamesPerGating = " + std::to_string(numGames) + "\n" +
                                                 extra);
    cfg = std::make_unique<ConfigParser>(path);
    sgf = new std::ostringstream();
    return std::make_unique<CandidateMatch>(*cfg, "acc", "cand", tmp.path() + "/cand", nullptr, nullptr, sgf);
  }

  // Queues the games and the end item, tallies them and returns the log lines.
  std::vector<std::string> tally(CandidateMatch& match, const std::vector<FinishedGameData*>& games) {
    for(FinishedGameData* g : games)
      match.finishedGameQueue.forcePush(g);
    match.markNoMoreGames();
    gatekeeperTallyGames(match, logger);
    std::vector<std::string> lines;
    std::istringstream in(logText.str());
    std::string line;
    while(std::getline(in, line))
      lines.push_back(line.rfind(": ", 0) == 0 ? line.substr(2) : line);
    return lines;
  }
};

TEST_F(CandidateMatchTest, ScoresEachGameForTheNetworkThatPlayedItAndWritesItsSgfLine) {
  auto match = makeMatch(10);
  std::vector<std::string> log = tally(
      *match, {makeGame(0, Outcome::BLACK_WINS), makeGame(1, Outcome::BLACK_WINS), makeGame(0, Outcome::DRAW),
               makeGame(1, Outcome::NO_RESULT), makeGame(1, Outcome::MOVE_LIMIT)});
  const std::vector<std::string> expected = {
      "Game 0: winner black acc RE[B+R]",
      "Game 1: winner black cand RE[B+R]",
      "Game 2: draw RE[0]",
      "Game 3: noresult",
      // Cut by the move limit: scored on its final board, the SGF keeps the game as it stood.
      "Game 4: winner black cand RE[B+17.5]",
  };
  EXPECT_EQ(log, expected);
  EXPECT_EQ(match->numGamesTallied, 5);
  // Draws and games without result give each side half a point at the default settings.
  EXPECT_DOUBLE_EQ(match->acceptedScore, 1.0 + 0.5 + 0.5);
  EXPECT_DOUBLE_EQ(match->testScore, 1.0 + 0.5 + 0.5 + 1.0);
  EXPECT_FALSE(match->terminated.load());

  std::vector<std::string> sgfLines;
  std::istringstream in(sgf->str());
  std::string line;
  while(std::getline(in, line))
    sgfLines.push_back(line);
  ASSERT_EQ(sgfLines.size(), 5u);
  EXPECT_NE(sgfLines[0].find("PB[acc]PW[cand]"), std::string::npos) << sgfLines[0];
  EXPECT_NE(sgfLines[1].find("PB[cand]PW[acc]"), std::string::npos) << sgfLines[1];
  EXPECT_NE(sgfLines[0].find("RE[B+R]"), std::string::npos);
  EXPECT_EQ(sgfLines[4].find("RE["), std::string::npos);
}

TEST_F(CandidateMatchTest, NoResultSharesFollowTheSearchSettings) {
  // The configuration's own values are replaced by the appended ones.
  auto match = makeMatch(4, "noResultUtilityForWhite0 = 1.0\ndrawEquivalentWinsForWhite0 = 1.0\n");
  tally(*match, {makeGame(0, Outcome::NO_RESULT), makeGame(1, Outcome::DRAW)});
  // White takes the whole point of both; the candidate is White in the first, the accepted in the second.
  EXPECT_DOUBLE_EQ(match->testScore, 1.0);
  EXPECT_DOUBLE_EQ(match->acceptedScore, 1.0);
}

// The remaining games can no longer change the verdict: the match stops early.
TEST_F(CandidateMatchTest, EarlyDecision) {
  const std::string wonLine = "Candidate has already won enough games, terminating remaning games";
  const std::string lostLine = "Candidate has already lost too many games, terminating remaning games";
  struct Case {
    const char* label;
    int numGames;
    int candidateWins;  // games won by the candidate, then games won by the accepted network
    int acceptedWins;
    std::vector<std::string> earlyLinesAfterGame;  // per tallied game: "" or the line logged after it
  };
  const std::vector<Case> cases = {
      // After the fifth r is 5 and 5 >= 5 + 0: a final tie would still accept.
      {"candidate wins 5 of 10", 10, 5, 0, {"", "", "", "", wonLine}},
      // After the fifth 5 > 5 + 0 fails; after the sixth r is 4 and 6 > 4.
      {"accepted wins 6 of 10", 10, 0, 6, {"", "", "", "", "", lostLine}},
      // Once decided it stays decided: every further game with r >= 1 logs again.
      {"candidate wins 7 of 10", 10, 7, 0, {"", "", "", "", wonLine, wonLine, wonLine}},
      // The last game (r = 0) logs nothing, whatever the score.
      {"one game", 1, 1, 0, {""}},
      {"two games, both lost", 2, 0, 2, {"", ""}},
  };
  for(const Case& c : cases) {
    SCOPED_TRACE(c.label);
    logText.str("");
    auto match = makeMatch(c.numGames);
    std::vector<FinishedGameData*> games;
    // The candidate plays Black in its wins, the accepted network Black in its own.
    for(int i = 0; i < c.candidateWins; i++)
      games.push_back(makeGame(1, Outcome::BLACK_WINS));
    for(int i = 0; i < c.acceptedWins; i++)
      games.push_back(makeGame(0, Outcome::BLACK_WINS));
    std::vector<std::string> log = tally(*match, games);

    std::vector<std::string> expected;
    for(size_t i = 0; i < c.earlyLinesAfterGame.size(); i++) {
      expected.push_back("Game " + std::to_string(i) + ": winner black " +
                         (static_cast<int>(i) < c.candidateWins ? "cand" : "acc") + " RE[B+R]");
      if(!c.earlyLinesAfterGame[i].empty()) expected.push_back(c.earlyLinesAfterGame[i]);
    }
    EXPECT_EQ(log, expected);
    bool anyEarly = false;
    for(const std::string& l : c.earlyLinesAfterGame)
      anyEarly = anyEarly || !l.empty();
    EXPECT_EQ(match->terminated.load(), anyEarly);
  }
}

// The end item goes in once: after the last registered game thread when no more games will start.
TEST_F(CandidateMatchTest, EndItemAfterTheLastGameThread) {
  auto match = makeMatch(2);
  match->numGameThreads = 2;
  match->markNoMoreGames();
  EXPECT_EQ(match->finishedGameQueue.size(), 0u);
  match->unregisterGameThread();
  EXPECT_EQ(match->finishedGameQueue.size(), 0u);
  match->unregisterGameThread();
  EXPECT_EQ(match->finishedGameQueue.size(), 1u);
  match->markNoMoreGames();
  EXPECT_EQ(match->finishedGameQueue.size(), 1u);
  EXPECT_EQ(match->finishedGameQueue.waitPop(), nullptr);
}

TEST_F(CandidateMatchTest, ExactlyOneSetOfSearchParameters) {
  const std::string path = tmp.path() + "/two.cfg";
  std::ofstream(path) << MatchNets::fastConfig("numGamesPerGating = 2\nnumBots = 2\n");
  ConfigParser twoBots(path);
  try {
    CandidateMatch match(twoBots, "acc", "cand", "dir", nullptr, nullptr, new std::ostringstream());
    FAIL() << "two sets of search parameters were accepted";
  } catch(const StringError& e) {
    EXPECT_STREQ(e.what(), "Can only specify one set of search parameters for gatekeeper");
  }
}

}  // namespace
