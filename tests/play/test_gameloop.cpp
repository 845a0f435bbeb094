/*
 * Plays short games through SelfPlayGame and checks the finished record against values worked out
 * again from the record itself: a replay of the moves, a separate area count, or a second scoring
 * of the end position. A test fills in the settings of a SelfPlayGame, calls play with a seed
 * string, and owns the FinishedGameData that comes back. The seed and the settings decide the
 * game, so a failure can be replayed from them. Settings that pick something by chance are either
 * pushed to probability 0 or 1, or checked over enough turns for both outcomes to turn up. The log
 * and the player specs stay in the SelfPlayGame and are read from there after the game.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>

#include "core/errors.h"
#include "game/assertedunreachable.h"
#include "neuralnet/scorevalue.h"
#include "play/gameloop.h"
#include "play/trainingdatawriter.h"
#include "search/search.h"
#include "tests/play/gametesthelpers.h"

using GameTestHelpers::debugText;
using GameTestHelpers::numRecordedTurns;
using GameTestHelpers::SelfPlayGame;

namespace {

// The three target weights are kept different on purpose: 1 for an ordinary search, 0.25 for a
// cheap one and 0.5 for a tree position. The consistency test tells the kinds apart by weight
// alone, so changing a value here means changing its checks too. The weights are exact in binary,
// which lets them be compared with ==.
FancyModes everyDevice() {
  FancyModes fm;
  fm.initGamesWithPolicy = true;
  fm.forkSidePositionProb = 0.3;
  fm.cheapSearchProb = 0.3;
  fm.cheapSearchVisits = 5;
  fm.cheapSearchTargetWeight = 0.25f;
  fm.recordTreePositions = true;
  fm.recordTreeThreshold = 5;
  fm.recordTreeTargetWeight = 0.5f;
  return fm;
}

// Flushes before reading the stream, so that rows the writer still holds are part of the text. The
// writer has its own fixed seed string, which leaves the game record as the only thing that can
// make two texts differ.
std::string writerText(const FinishedGameData& gameData, int dataPosLen) {
  std::ostringstream out;
  TrainingDataWriter writer(&out, 5, 1000, 1.0, dataPosLen, 1, "writer");
  writer.writeGame(gameData);
  writer.flushPending();
  return out.str();
}

// Both passes build a new SelfPlayGame, so nothing carries over from the first game to the second
// except the process itself. The compared text joins the debug dump, the training rows and the
// log, so a difference in any of the three fails the test.
TEST(GameLoopTest, SameSeedsGiveTheSameGameTwice) {
  for(int size : {5, 7}) {
    std::string texts[2];
    for(std::string& text : texts) {
      SelfPlayGame game;
      game.boardSize = size;
      game.dataPosLen = 7;
      // Only the 7x7 games get an extra black stone, so the komi search for such starts is covered
      // as well as the plain start.
      game.extraBlack = size == 7 ? 1 : 0;
      game.fancyModes = everyDevice();
      game.fancyModes.komiEstimateVisits = 5;
      game.maxMoves = 40;
      std::unique_ptr<FinishedGameData> gameData = game.play("repro" + std::to_string(size));
      text = debugText(*gameData) + writerText(*gameData, 7) + game.logText.str();
      // Two empty records would compare equal and prove nothing, so the game must have recorded
      // turns.
      EXPECT_GT(numRecordedTurns(*gameData), 0);
    }
    EXPECT_EQ(texts[0], texts[1]) << "board size " << size;
  }
  // A different seed plays a different game.
  SelfPlayGame a, b;
  EXPECT_NE(debugText(*a.play("seedA")), debugText(*b.play("seedB")));
}

// Area from scratch: Tromp-Taylor (stones plus empty regions reaching only one colour), except that regions
// enclosed by a colour's pass-alive chains (Benson) are that colour's whole, opponent stones included.
struct IndependentCount {
  // Held by reference: the board must outlive this object and must not change while a count is
  // running.
  const Board& board;
  explicit IndependentCount(const Board& b) : board(b) {}

  // A Loc counts cells row by row with one border column and one border row in front, so a row is
  // x_size + 1 cells wide. On a 5x5 board Loc 8 gives x = 8 % 6 - 1 = 1 and y = 8 / 6 - 1 = 0. Its
  // neighbours are (2,0), (0,0) and (1,1); (1,-1) is off the board and dropped.
  std::vector<Loc> neighbours(Loc loc) const {
    std::vector<Loc> out;
    const int x = loc % (board.x_size + 1) - 1, y = loc / (board.x_size + 1) - 1;
    const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
    for(int d = 0; d < 4; d++) {
      int nx = x + dx[d], ny = y + dy[d];
      if(nx >= 0 && ny >= 0 && nx < board.x_size && ny < board.y_size)
        out.push_back(Board::locOf(nx, ny, board.x_size));
    }
    return out;
  }
  // Border cells are left out, so arrays indexed by Loc keep their initial value there.
  std::vector<Loc> allPoints() const {
    std::vector<Loc> out;
    for(int y = 0; y < board.y_size; y++)
      for(int x = 0; x < board.x_size; x++)
        out.push_back(Board::locOf(x, y, board.x_size));
    return out;
  }
  // Components of the points for which inSet holds, as a component index per point (-1 outside).
  std::vector<int> components(const std::function<bool(Loc)>& inSet, int& count) const {
    // Sized for the largest board including its border, so that a Loc can index it directly.
    std::vector<int> id(Board::MAX_ARR_SIZE, -1);
    count = 0;
    for(Loc start : allPoints()) {
      // A point that already has an id belongs to an earlier component. Skipping it makes count
      // rise once per component, and the ids run from 0 to count - 1 without gaps.
      if(!inSet(start) || id[start] >= 0) continue;
      std::vector<Loc> stack{start};
      id[start] = count;
      while(!stack.empty()) {
        Loc l = stack.back();
        stack.pop_back();
        for(Loc n : neighbours(l))
          if(inSet(n) && id[n] < 0) {
            // The id is set on pushing, not on popping. Otherwise a point with two neighbours in
            // the component could be pushed twice.
            id[n] = count;
            stack.push_back(n);
          }
      }
      count++;
    }
    return id;
  }

  // The points of regions enclosed by pass-alive chains of colour c.
  std::vector<int> passAliveTerritory(Color c) const {
    // Benson's method: chains are the connected stones of c, regions the connected parts of
    // everything else, empty points and opponent stones together. A point of the board is in
    // exactly one of the two, so one of chain[l] and region[l] is -1 and the other is a valid
    // index.
    int numChains, numRegions;
    std::vector<int> chain = components([&](Loc l) { return board.colors[l] == c; }, numChains);
    std::vector<int> region = components([&](Loc l) { return board.colors[l] != c; }, numRegions);
    std::vector<std::set<int>> regionBorder(numRegions);
    std::vector<std::set<int>> vitalTo(numRegions);  // chains that every empty point of the region touches
    // Stays true for a region without empty points. Its vitalTo set was then never filled in, and
    // the counting below has to leave the region out.
    std::vector<bool> first(numRegions, true);
    for(Loc l : allPoints()) {
      if(region[l] < 0) continue;
      // May stay empty for a point deep inside a region. If that point is empty, no chain can be
      // vital to the region any more.
      std::set<int> touched;
      for(Loc n : neighbours(l))
        if(chain[n] >= 0) touched.insert(chain[n]);
      // Done before the test for an empty point: a chain that touches only opponent stones of the
      // region still encloses it and must be alive for the region to count.
      regionBorder[region[l]].insert(touched.begin(), touched.end());
      if(board.colors[l] != C_EMPTY) continue;
      int r = region[l];
      if(first[r]) {
        vitalTo[r] = touched;
        first[r] = false;
      } else {
        // Intersection with what the earlier empty points allowed, so the set can only shrink. If
        // the first point touches chains 0 and 1 and the next one only chain 1, then chain 1 is
        // left.
        std::set<int> both;
        for(int ch : vitalTo[r])
          if(touched.count(ch)) both.insert(ch);
        vitalTo[r] = both;
      }
    }
    // Everything starts alive and is only ever struck off, so the loop ends: a pass that asks for
    // another one has cleared at least one flag, and no flag is set again. What survives is the
    // largest group of chains and regions that support each other.
    std::vector<bool> chainAlive(numChains, true), regionAlive(numRegions, true);
    for(bool changed = true; changed;) {
      changed = false;
      for(int ch = 0; ch < numChains; ch++) {
        if(!chainAlive[ch]) continue;
        // A chain needs two vital regions, its two eyes. With one it is struck off, which below
        // takes away the regions it borders. A neighbouring chain that relied on such a region may
        // then fall to one as well, which is why the passes repeat.
        int vital = 0;
        for(int r = 0; r < numRegions; r++)
          if(regionAlive[r] && !first[r] && vitalTo[r].count(ch)) vital++;
        if(vital < 2) {
          chainAlive[ch] = false;
          changed = true;
        }
      }
      for(int r = 0; r < numRegions; r++) {
        if(!regionAlive[r]) continue;
        // One dead chain on the border is enough to open the region, so the search stops at the
        // first.
        for(int ch : regionBorder[r])
          if(!chainAlive[ch]) {
            regionAlive[r] = false;
            changed = true;
            break;
          }
      }
    }
    std::vector<int> out(Board::MAX_ARR_SIZE, -1);
    // A colour with no stones on the board has one region with no border at all. No dead chain
    // could strike it off, so without the test for an empty border the whole board would be that
    // colour's territory.
    for(Loc l : allPoints())
      if(region[l] >= 0 && regionAlive[region[l]] && !regionBorder[region[l]].empty()) out[l] = region[l];
    return out;
  }

  // Tromp-Taylor owner of each point: +1 White, -1 Black, 0 neither.
  std::vector<int> trompTaylorOwners() const {
    int numEmptyRegions;
    std::vector<int> emptyRegion =
        components([&](Loc l) { return board.colors[l] == C_EMPTY; }, numEmptyRegions);
    // The two flags are gathered over the whole region before an owner is given, since a single
    // point may touch one colour while the region reaches both.
    std::vector<bool> reachesBlack(numEmptyRegions, false), reachesWhite(numEmptyRegions, false);
    for(Loc l : allPoints())
      if(emptyRegion[l] >= 0)
        for(Loc n : neighbours(l)) {
          if(board.colors[n] == C_BLACK) reachesBlack[emptyRegion[l]] = true;
          if(board.colors[n] == C_WHITE) reachesWhite[emptyRegion[l]] = true;
        }
    std::vector<int> owner(Board::MAX_ARR_SIZE, 0);
    for(Loc l : allPoints()) {
      if(board.colors[l] == C_WHITE) owner[l] = 1;
      if(board.colors[l] == C_BLACK) owner[l] = -1;
      int r = emptyRegion[l];
      // Stones have emptyRegion -1, so r must be tested before it is used as an index. A region
      // that reaches both colours, or neither as on an empty board, keeps owner 0.
      if(r >= 0 && reachesWhite[r] && !reachesBlack[r]) owner[l] = 1;
      if(r >= 0 && reachesBlack[r] && !reachesWhite[r]) owner[l] = -1;
    }
    return owner;
  }

  // Checks the engine's owners: Tromp-Taylor, except that a region enclosed by one colour's pass-alive
  // chains is either wholly that colour's (its other stones dead) or, when it holds opponent stones that
  // may live, left as Tromp-Taylor has it. Returns the number of points that differ.
  int mismatches(const std::function<int(Loc)>& engineOwner) const {
    std::vector<int> tt = trompTaylorOwners();
    int bad = 0;
    // Marks the points judged as part of an enclosed region, so the last loop does not compare
    // them a second time. The enclosing stones are not part of the region and are still compared
    // one by one.
    std::vector<bool> decided(Board::MAX_ARR_SIZE, false);
    for(Color c : {C_BLACK, C_WHITE}) {
      const int sign = c == C_WHITE ? 1 : -1;
      std::vector<int> region = passAliveTerritory(c);
      std::map<int, std::vector<Loc>> points;
      for(Loc l : allPoints())
        if(region[l] >= 0) points[region[l]].push_back(l);
      for(const auto& entry : points) {
        // The region is judged as a unit: the engine may take either reading but not mix them. A
        // region of six points where five follow the first reading and one fits neither adds 6 to
        // the result, not 1. Only a result of 0 means agreement.
        bool allOwned = true, allTT = true;
        for(Loc l : entry.second) {
          allOwned = allOwned && engineOwner(l) == sign;
          allTT = allTT && engineOwner(l) == tt[l];
          decided[l] = true;
        }
        if(!allOwned && !allTT) bad += static_cast<int>(entry.second.size());
      }
    }
    for(Loc l : allPoints())
      if(!decided[l] && engineOwner(l) != tt[l]) bad++;
    return bad;
  }
};

// Whole games played out to two passes under every area rule set: the recorded result is the board's
// Tromp-Taylor count with komi, the win target follows it, and the ownership map is the counted area.
TEST(GameLoopTest, AreaGamesEndWithTheResultOfAnIndependentCount) {
  int numGames = 0;
  for(int koRule : {Rules::SIMPLE, Rules::POSITIONAL, Rules::SITUATIONAL, Rules::SPIGHT}) {
    for(bool suicide : {false, true}) {
      // With komi 6.5 the total can never be zero; with 7.0 a board difference of -7 is a draw, so
      // the draw branches below can be reached.
      for(float komi : {6.5f, 7.0f}) {
        SelfPlayGame game;
        game.rules = Rules(koRule, Rules::AREA, suicide, komi);
        // Far above what these games need. Reaching the limit would leave the game unfinished and
        // fail the assertion on isGameFinished.
        game.maxMoves = 400;
        game.maxVisits = 10;
        game.doEndGameIfAllPassAlive = false;
        std::string seed = "count" + std::to_string(koRule) + std::to_string(suicide) + std::to_string(komi);
        std::unique_ptr<FinishedGameData> gameData = game.play(seed);
        const BoardHistory& end = gameData->endHist;
        ASSERT_TRUE(end.isGameFinished) << seed;
        ASSERT_FALSE(end.isNoResult);
        const Board& finalBoard = end.recentBoard(0);
        // Ownership is +1 for White and -1 for Black, so the sum is White's area minus Black's.
        // Cells beyond the board are 0 and do not disturb it.
        int ownershipSum = 0;
        for(int i = 0; i < gameData->posLen * gameData->posLen; i++)
          ownershipSum += gameData->finalOwnership[i];
        const int posLen = gameData->posLen;
        const int numBad = IndependentCount(finalBoard).mismatches([&](Loc l) {
          // Turns the Loc back into coordinates, because finalOwnership is laid out in rows of
          // posLen cells without a border, whatever the size of the board.
          const int x = l % (finalBoard.x_size + 1) - 1, y = l / (finalBoard.x_size + 1) - 1;
          return static_cast<int>(gameData->finalOwnership[x + y * posLen]);
        });
        EXPECT_EQ(numBad, 0) << seed << "\n" << finalBoard;
        const double expected = ownershipSum + komi;
        // Exact comparison is fine here: the sum is a whole number and komi a multiple of one
        // half, which floating point holds without rounding.
        EXPECT_EQ(end.finalWhiteMinusBlackScore, expected) << seed << "\n" << finalBoard;
        const Player winner = expected > 0 ? P_WHITE : expected < 0 ? P_BLACK : C_EMPTY;
        EXPECT_EQ(end.winner, winner);

        // The last entry belongs to the end of the game and not to a turn, so it has to carry the
        // result itself rather than a search estimate.
        const ValueTargets& last = gameData->whiteValueTargetsByTurn.back();
        const double draw = gameData->drawEquivalentWinsForWhite;
        EXPECT_EQ(last.win, winner == P_WHITE ? 1.0f : winner == P_BLACK ? 0.0f : static_cast<float>(draw));
        EXPECT_EQ(last.loss, 1.0f - last.win);
        EXPECT_EQ(last.noResult, 0.0f);
        // With whole-number komi the score target also moves by how far a draw is from being worth
        // half a win. A draw value of 0.7 would add 0.2, and 0.5 adds nothing.
        EXPECT_FLOAT_EQ(last.score, static_cast<float>(expected + (komi == 7.0f ? draw - 0.5 : 0.0)));

        numGames++;
      }
    }
  }
  // Four ko rules, two suicide settings and two komi values; the number shows that no combination
  // was skipped.
  EXPECT_EQ(numGames, 16);
}

// Territory games end in the second encore or at the move limit; every rule set gives a result that
// agrees with its own scoring of the final board and a win target from it.
TEST(GameLoopTest, TerritoryGamesScoreTheirFinalPosition) {
  for(int koRule : {Rules::SIMPLE, Rules::POSITIONAL, Rules::SITUATIONAL, Rules::SPIGHT}) {
    for(bool suicide : {false, true}) {
      SelfPlayGame game;
      game.rules = Rules(koRule, Rules::TERRITORY, suicide, 6.5f);
      game.maxMoves = 400;
      game.maxVisits = 10;
      std::unique_ptr<FinishedGameData> gameData =
          game.play("territory" + std::to_string(koRule) + std::to_string(suicide));
      // A copy is scored, since finishGameByScore writes the result into the history it is called
      // on and the recorded one is still needed below.
      BoardHistory scored = gameData->endHist;
      scored.finishGameByScore(scored.recentBoard(0));
      const ValueTargets& last = gameData->whiteValueTargetsByTurn.back();
      // Komi 6.5 rules out a draw, so two values are enough.
      EXPECT_EQ(last.win, scored.winner == P_WHITE ? 1.0f : 0.0f);
      EXPECT_FLOAT_EQ(last.score, scored.finalWhiteMinusBlackScore);
      if(gameData->endHist.isGameFinished) {
        EXPECT_EQ(gameData->endHist.finalWhiteMinusBlackScore, scored.finalWhiteMinusBlackScore);
      } else {
        EXPECT_TRUE(gameData->hitTurnLimit);
      }
    }
  }
}

// Replays the record from its start position and checks a turn's targets against the position they
// were recorded in. The 6x6 board is smaller than the 7x7 data size, which leaves one row and one
// column of padding to check at the end.
TEST(GameLoopTest, RecordedTargetsAreConsistentTurnByTurn) {
  SelfPlayGame game;
  game.boardSize = 6;
  game.fancyModes = everyDevice();
  game.maxMoves = 80;
  std::unique_ptr<FinishedGameData> gameData = game.play("targets");
  const int T = numRecordedTurns(*gameData);
  ASSERT_GT(T, 10);
  ASSERT_EQ(gameData->targetWeightByTurn.size(), static_cast<size_t>(T));
  ASSERT_EQ(gameData->policyTargetsByTurn.size(), static_cast<size_t>(T));
  // One entry per turn and one more for the final result.
  ASSERT_EQ(gameData->whiteValueTargetsByTurn.size(), static_cast<size_t>(T + 1));
  EXPECT_TRUE(gameData->hasFullData);
  EXPECT_EQ(gameData->posLen, 7);

  // Board, history and player move forward together, once per turn and after its checks, so
  // legality is judged before the recorded move is played.
  Board board = gameData->startBoard;
  BoardHistory hist = gameData->startHist;
  Player pla = gameData->startPla;
  int numCheap = 0;
  for(int t = 0; t < T; t++) {
    const TurnPolicyTargets& turn = gameData->policyTargetsByTurn[t];
    ASSERT_NE(turn.policyTargets, nullptr);
    const float weight = gameData->targetWeightByTurn[t];
    // Weight 0.5 belongs to tree side positions and must not appear on the main line.
    EXPECT_TRUE(weight == 1.0f || weight == 0.25f) << weight;
    if(weight == 0.25f) {
      numCheap++;
      EXPECT_LE(turn.unreducedNumVisits, 5);
    } else {
      EXPECT_LE(turn.unreducedNumVisits, 30);
    }
    // One entry per distinct legal move; the values are visit counts of the children.
    int64_t sum = 0;
    int maxTarget = 0;
    std::set<Loc> seen;
    for(const PolicyTargetEntry& e : *turn.policyTargets) {
      EXPECT_TRUE(hist.isLegal(board, e.loc, pla)) << Board::locToString(e.loc, board);
      EXPECT_TRUE(seen.insert(e.loc).second);
      EXPECT_GE(e.policyTarget, 0);
      sum += e.policyTarget;
      maxTarget = std::max<int>(maxTarget, e.policyTarget);
    }
    // Small counts are scaled up so that the largest is 10.
    EXPECT_GE(maxTarget, 10);
    // At exactly 10 the counts may have been scaled up, and then they no longer add up to visits:
    // in a search of 5 visits the largest entry alone is already twice that. Above 10 there was no
    // scaling, so the sum is bounded by the visits.
    if(maxTarget > 10) {
      EXPECT_LE(sum, turn.unreducedNumVisits);
    }

    const ValueTargets& v = gameData->whiteValueTargetsByTurn[t];
    EXPECT_NEAR(v.win + v.loss + v.noResult, 1.0, 1e-5);
    EXPECT_TRUE(v.hasMctsUtility);
    // The end history also holds any moves made before recording began, such as a policy opening,
    // so turn t is found that many entries further on.
    const Move& m = gameData->endHist.moveHistory[gameData->startHist.moveHistory.size() + t];
    EXPECT_EQ(m.pla, pla);
    hist.applyMove(board, m.loc, pla, nullptr);
    pla = getOpp(pla);
  }
  // The cheap search probability is 0.3, so over more than ten turns both kinds of search should
  // occur.
  EXPECT_GT(numCheap, 0);
  EXPECT_LT(numCheap, T);

  // Final targets from the final result.
  BoardHistory scored = gameData->endHist;
  // Filled in by the scoring call, indexed by Loc with the width of the final board, whereas
  // finalOwnership uses rows of 7.
  Color area[Board::MAX_ARR_SIZE];
  scored.finishGameByScore(scored.recentBoard(0), area);
  const ValueTargets& last = gameData->whiteValueTargetsByTurn.back();
  EXPECT_EQ(last.win, static_cast<float>(ScoreValueMath::winValueOfWinner(scored.winner, 0.5)));
  EXPECT_EQ(last.score, scored.finalWhiteMinusBlackScore);
  // The last entry comes from the score and not from a search, so unlike the turns before it there
  // is no search utility to record.
  EXPECT_FALSE(last.hasMctsUtility);
  const Board& finalBoard = scored.recentBoard(0);
  for(int y = 0; y < 7; y++)
    for(int x = 0; x < 7; x++) {
      int expected = 0;
      // Outside the 6x6 board the expected value stays 0, so leftover values in the padding are
      // caught.
      if(x < finalBoard.x_size && y < finalBoard.y_size) {
        Color c = area[Board::locOf(x, y, finalBoard.x_size)];
        expected = c == C_WHITE ? 1 : c == C_BLACK ? -1 : 0;
      }
      EXPECT_EQ(gameData->finalOwnership[x + y * 7], expected) << x << "," << y;
    }

  // Side positions: tree positions carry their weight, searched ones weight 1 and fresh targets.
  int numTree = 0, numSearched = 0;
  for(const SidePosition* sp : gameData->sidePositions) {
    EXPECT_TRUE(sp->targetWeight == 1.0f || sp->targetWeight == 0.5f);
    if(sp->targetWeight == 0.5f) numTree++;
    if(sp->targetWeight == 1.0f) {
      numSearched++;
      EXPECT_FALSE(sp->policyTarget.empty());
      EXPECT_GT(sp->unreducedNumVisits, 0);
    }
    EXPECT_FALSE(sp->hist.isGameFinished);
  }
  EXPECT_GT(numTree, 0);
  EXPECT_GT(numSearched, 0);
}

// Counts fork side positions: positions one move off the main line at a recorded turn.
int countForks(const FinishedGameData& gameData, int& numBranches) {
  const std::vector<Move>& main = gameData.endHist.moveHistory;
  const size_t start = gameData.startHist.moveHistory.size();
  int forks = 0;
  numBranches = 0;
  for(const SidePosition* sp : gameData.sidePositions) {
    const std::vector<Move>& moves = sp->hist.moveHistory;
    // Length of the prefix shared with the main line. With main line A B C D, the side position A
    // B X shares 2 moves and has 3, so it is a fork; A B X Y has 4 and counts as a branch.
    size_t common = 0;
    while(common < moves.size() && common < main.size() && moves[common].loc == main[common].loc)
      common++;
    // A side position must leave the main line at a recorded turn, not among the moves before the
    // start.
    EXPECT_GE(common, start);
    EXPECT_LT(common, moves.size()) << "a side position on the main line";
    if(moves.size() == common + 1)
      forks++;
    else
      numBranches++;
  }
  return forks;
}

TEST(GameLoopTest, ForkSidePositionsComeWithTheirProbability) {
  {
    SelfPlayGame game;
    game.fancyModes.forkSidePositionProb = 0.0;
    std::unique_ptr<FinishedGameData> gameData = game.play("noforks");
    EXPECT_TRUE(gameData->sidePositions.empty());
  }
  // Counts are added up over four games, because one game has too few turns for a stable share.
  int totalTurns = 0, totalForks = 0;
  for(int i = 0; i < 4; i++) {
    SelfPlayGame game;
    game.fancyModes.forkSidePositionProb = 0.3;
    game.maxMoves = 100;
    std::unique_ptr<FinishedGameData> gameData = game.play("forks" + std::to_string(i));
    int branches;
    totalForks += countForks(*gameData, branches);
    totalTurns += numRecordedTurns(*gameData);
  }
  // Binomial with p = 0.3, less the few forks whose move ends the game.
  ASSERT_GT(totalTurns, 100);
  // The band is 0.3 plus or minus 0.12. At just over 100 turns the standard deviation of the share
  // is about 0.046, so the band is more than two and a half of them wide on either side.
  EXPECT_GT(totalForks, 0.18 * totalTurns);
  EXPECT_LT(totalForks, 0.42 * totalTurns);
}

// Branches of searched side positions join the pending list while it is walked; all of them are searched
// and recorded, and none is leaked (the sanitizer builds check the walk itself).
TEST(GameLoopTest, SidePositionBranchesAppendedDuringTheWalkAreAllSearched) {
  // With probability 1 each turn tries to fork, which fills the pending list as far as it can be.
  SelfPlayGame game;
  game.fancyModes.forkSidePositionProb = 1.0;
  game.maxMoves = 60;
  std::unique_ptr<FinishedGameData> gameData = game.play("branches");
  int branches;
  int forks = countForks(*gameData, branches);
  EXPECT_GT(forks, numRecordedTurns(*gameData) / 2);
  // Without a branch the list never grew during the walk, and the test would not have covered what
  // it is for.
  EXPECT_GT(branches, 0);
  for(const SidePosition* sp : gameData->sidePositions) {
    EXPECT_EQ(sp->targetWeight, 1.0f);
    EXPECT_FALSE(sp->policyTarget.empty());
  }
}

TEST(GameLoopTest, MoveLimitOfOnePlaysOneScoredTurn) {
  SelfPlayGame game;
  game.maxMoves = 1;
  std::unique_ptr<FinishedGameData> gameData = game.play("onemove");
  EXPECT_EQ(numRecordedTurns(*gameData), 1);
  EXPECT_TRUE(gameData->hitTurnLimit);
  EXPECT_FALSE(gameData->endHist.isGameFinished);
  // One entry for the turn played and one for the final score, though the game was cut off and not
  // finished.
  ASSERT_EQ(gameData->whiteValueTargetsByTurn.size(), 2u);
  BoardHistory scored = gameData->endHist;
  scored.finishGameByScore(scored.recentBoard(0));
  EXPECT_EQ(gameData->whiteValueTargetsByTurn[1].score, scored.finalWhiteMinusBlackScore);
}

TEST(GameLoopTest, ExtraBlackStonesStartThePositionWithKomiEvenedOut) {
  // The values 0 and 1 make the chance certain, so both ways of setting komi are taken whatever
  // the seed.
  for(double noCompensate : {0.0, 1.0}) {
    SelfPlayGame game;
    game.boardSize = 7;
    game.extraBlack = 2;
    game.fancyModes.noCompensateKomiProb = noCompensate;
    game.fancyModes.komiEstimateVisits = 5;
    game.maxMoves = 1;
    std::unique_ptr<FinishedGameData> gameData = game.play("extra");
    const Board& start = gameData->startBoard;
    int numBlack = 0, numWhite = 0;
    for(int y = 0; y < 7; y++)
      for(int x = 0; x < 7; x++) {
        numBlack += start.colors[Board::locOf(x, y, 7)] == C_BLACK;
        numWhite += start.colors[Board::locOf(x, y, 7)] == C_WHITE;
      }
    EXPECT_EQ(numBlack, 2);
    EXPECT_EQ(numWhite, 0);
    // The stones are part of the start position and not moves, so the history is empty and Black
    // still moves first.
    EXPECT_TRUE(gameData->startHist.moveHistory.empty());
    EXPECT_EQ(gameData->startPla, P_BLACK);
    EXPECT_EQ(gameData->numExtraBlack, 2);
    const float komi = gameData->startHist.rules.komi;
    // True only for multiples of one half: 7.25 doubled is 14.5, which rounds to another number.
    // Where komi is evened out its value depends on the search, so only this grid is checked.
    EXPECT_EQ(komi * 2, std::round(komi * 2));
    if(noCompensate == 1.0) {
      EXPECT_EQ(komi, 7.5f);
    }
  }
}

TEST(GameLoopTest, ResignationEndsTheGameForTheOpponent) {
  SelfPlayGame game;
  // Resignation and full recording exclude each other, as the second half of the test shows.
  game.recordFullData = false;
  game.fancyModes.allowResignation = true;
  game.fancyModes.resignThreshold = 0.0;  // every non-zero value counts against someone
  game.fancyModes.resignConsecTurns = 1;
  game.maxMoves = 200;
  std::unique_ptr<FinishedGameData> gameData = game.play("resign");
  ASSERT_TRUE(gameData->endHist.isResignation);
  const Move& last = gameData->endHist.moveHistory.back();
  // The player who made the last move in the history is the one who loses by resigning.
  EXPECT_EQ(gameData->endHist.winner, getOpp(last.pla));
  EXPECT_FALSE(gameData->hasFullData);
  EXPECT_TRUE(gameData->targetWeightByTurn.empty());
  EXPECT_EQ(gameData->finalOwnership, nullptr);

  // Same seed and modes as before, but with full data recorded, so the resignation itself must
  // raise the error.
  SelfPlayGame full;
  full.fancyModes = game.fancyModes;
  full.maxMoves = 200;
  try {
    full.play("resign");
    FAIL() << "no error";
  } catch(const StringError& e) {
    EXPECT_STREQ(e.what(), "Recording full data currently incompatible with resignation");
  }
}

TEST(GameLoopTest, SettingsThatMakeNoSenseFailWithTheirMessage) {
  struct Case {
    // Changes only the fields that matter to the case; everything else keeps its default, and that
    // default is part of what is being refused. Cheap searches, for example, are switched on here
    // while their visits are still at or below 0.
    std::function<void(FancyModes&)> set;
    const char* message;
  };
  const std::vector<Case> cases = {
      {[](FancyModes& f) { f.cheapSearchProb = 1.0; }, "fancyModes.cheapSearchVisits <= 0"},
      {[](FancyModes& f) { f.reduceVisits = true; }, "fancyModes.reducedVisitsMin <= 0"},
      {[](FancyModes& f) {
         f.allowResignation = true;
         f.resignThreshold = 0.1;
       },
       "fancyModes.resignThreshold > 0 || std::isnan(fancyModes.resignThreshold)"},
      {[](FancyModes& f) {
         f.recordTreePositions = true;
         f.recordTreeTargetWeight = 1.5f;
       },
       "fancyModes.recordTreeTargetWeight > 1.0f"},
  };
  for(const Case& c : cases) {
    SelfPlayGame game;
    c.set(game.fancyModes);
    try {
      game.play("errors");
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << "no error for " << c.message;
    } catch(const StringError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(GameLoopTest, BoardsLargerThanTheTrainingDataAreRefused) {
  SelfPlayGame game;
  game.boardSize = 9;
  game.dataPosLen = 7;
  EXPECT_THROW(game.play("toolarge"), StringError);
  // The size limit comes from the training arrays only. The same game object with recording off
  // must accept the 9x9 board.
  game.recordFullData = false;
  game.maxMoves = 2;
  EXPECT_NO_THROW(game.play("toolarge"));
}

TEST(GameLoopTest, NetworkSwitchesAreRecordedWithTheirTurn) {
  Logger logger;
  logger.setLogToStdout(false);
  std::unique_ptr<NNEvaluator> newer =
      SearchTestHelpers::makeRandomEvaluator(logger, SearchTestHelpers::EvalOptions(19, "newer"));
  int calls = 0;
  // Answers with the newer net on every second call and with null otherwise, null meaning no
  // change. Five calls therefore give two switches, which is the calls / 2 expected below.
  NewNetProvider provider = [&]() -> NNEvaluator* { return ++calls % 2 == 0 ? newer.get() : nullptr; };
  SelfPlayGame game;
  game.newNetProvider = &provider;
  game.fancyModes.forkSidePositionProb = 0.5;
  game.maxMoves = 100;
  std::unique_ptr<FinishedGameData> gameData = game.play("netswitch");
  ASSERT_GT(calls, 1);
  ASSERT_EQ(gameData->changedNeuralNets.size(), static_cast<size_t>(calls / 2));
  int lastTurn = 0;
  for(const NetSwitchRecord* r : gameData->changedNeuralNets) {
    EXPECT_EQ(r->name, "random");
    // Equal turn numbers are allowed: the provider can be asked again while no move is added to
    // the main line.
    EXPECT_GE(r->turnNumber, lastTurn);
    EXPECT_LE(r->turnNumber, static_cast<int>(gameData->endHist.moveHistory.size()));
    lastTurn = r->turnNumber;
  }
  // Both colours must end up on the new net, since a switch that reached only one would leave two
  // nets playing each other.
  EXPECT_EQ(game.specB.nnEval, newer.get());
  EXPECT_EQ(game.specW.nnEval, newer.get());
}

TEST(GameLoopTest, MovesAndSearchesAreLogged) {
  SelfPlayGame game;
  game.recordFullData = false;
  game.maxMoves = 3;
  SearchTestHelpers::initTables();
  game.nnEval = SearchTestHelpers::makeRandomEvaluator(game.logger);
  SearchParams params;
  // Ten visits are what the line "Root visits: 10" in the log is checked against.
  params.maxVisits = 10;
  PlayerSpec spec(0, "bot", game.nnEval.get(), params);
  PlayerSpec specW = spec;
  Board board(5, 5);
  BoardHistory hist(board, P_BLACK, game.rules, 0);
  Rand gameRand("log");
  // Calls runGame directly, as the logging switches are arguments of it.
  std::unique_ptr<FinishedGameData> gameData(
      Play::runGame(board, P_BLACK, hist, HandicapAndKomi(), spec, specW, "log", true, false, game.logger,
                    true, true, 3, game.stopConditions, game.fancyModes, false, 5, true, gameRand, nullptr));
  const std::string text = game.logText.str();
  for(int i = 0; i < 3; i++) {
    const Move& m = gameData->endHist.moveHistory[i];
    // The line break at the end of the pattern makes the location match in full and not just as
    // the start of a longer text.
    EXPECT_NE(text.find("Move " + std::to_string(i) + " made: " + Board::locToString(m.loc, board) + "\n"),
              std::string::npos)
        << text;
  }
  EXPECT_NE(text.find("Root visits: 10\nPV: "), std::string::npos) << text;
  EXPECT_NE(text.find("Tree:\n"), std::string::npos);
}

TEST(GameLoopTest, IllegalMovesAreReportedInFull) {
  SelfPlayGame game;
  SearchTestHelpers::initTables();
  game.nnEval = SearchTestHelpers::makeRandomEvaluator(game.logger);
  // B2 is the centre of the 3x3 board and holds a white stone, so Black cannot play there.
  SearchTestHelpers::Position pos = SearchTestHelpers::parsePosition(3, 3, "x..\n.o.\n...\n", P_BLACK);
  Search bot(SearchParams(), game.nnEval.get(), "illegal");
  bot.setPosition(pos.pla, pos.board, pos.hist);
  EXPECT_THROW(Play::throwIllegalMove(&bot, game.logger, pos.board, Board::parseLoc("B2", pos.board)),
               asserted_unreachable);
  const std::string text = game.logText.str();
  // rfind with position 0 can only match at the very start, so this checks that the log begins
  // with the message.
  EXPECT_EQ(text.rfind(": Bot returned null location or illegal move!?!\n", 0), 0u) << text;
  EXPECT_NE(text.find("Pla: Black\nLoc: B2\n"), std::string::npos) << text;
}

}  // namespace
