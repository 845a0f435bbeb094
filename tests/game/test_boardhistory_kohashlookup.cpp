/*
 * Tests an index of ko hashes that is built once from a history and then answers for the part of a
 * history it covers, while later entries are scanned one by one. The first tests feed rebuild with
 * hand-made hashes and query the index directly. The others play real games and ask through
 * BoardHistory, passing the index along with each query or move. The answers must be the same with
 * and without it, and an index that does not match the start of the history must be ignored.
 */
#include "game/kohashlookup.h"

#include <gtest/gtest.h>

#include <memory>

#include "game/boardhistory.h"

namespace {

class KoHashLookupTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Board::initHash(); }

  // Only koHashHistory is filled in, with no board or moves behind it. That is enough for rebuild
  // and lets a test choose exact hash values.
  static BoardHistory historyOf(const std::vector<Hash128>& hashes) {
    BoardHistory hist;
    hist.koHashHistory = hashes;
    return hist;
  }
  static void play(BoardHistory& hist, Board& board, int x, int y, Player pla,
                   const KoHashLookup* lookup = nullptr) {
    Loc loc = Board::locOf(x, y, board.x_size);
    ASSERT_TRUE(hist.isLegal(board, loc, pla));
    hist.applyMove(board, loc, pla, lookup);
  }
};

TEST_F(KoHashLookupTest, NeverRebuiltOrEmptyFindsNothing) {
  // An index that was never built must answer like one built from an empty history, without
  // reading buckets that do not exist.
  KoHashLookup lookup;
  EXPECT_FALSE(lookup.containsHash(Hash128(5, 7)));
  EXPECT_EQ(lookup.numberOfOccurrences(Hash128()), 0);
  EXPECT_EQ(lookup.numHashes(), 0);
  lookup.rebuild(historyOf({}));
  EXPECT_FALSE(lookup.containsHash(Hash128()));
  EXPECT_EQ(lookup.numberOfOccurrences(Hash128(1023, 0)), 0);
}

TEST_F(KoHashLookupTest, CountsAndBuckets) {
  const Hash128 a(5, 100);
  const Hash128 sameBucketOtherHigh(5, 101);
  // 5 and 5 + 1024 are equal modulo 1024, which puts this hash in the same bucket as a, and the
  // second words are equal too. Only comparing the full first word tells them apart.
  const Hash128 sameBucketOtherLow(5 + 1024, 100);
  const Hash128 firstBucket(0, 9);
  const Hash128 lastBucket(1023, 9);
  KoHashLookup lookup;
  lookup.rebuild(historyOf({lastBucket, a, sameBucketOtherHigh, a, firstBucket}));
  EXPECT_EQ(lookup.numHashes(), 5);
  // The hash a was stored twice with another one between, so the count covers the whole bucket and
  // not just neighbouring entries.
  EXPECT_EQ(lookup.numberOfOccurrences(a), 2);
  EXPECT_TRUE(lookup.containsHash(sameBucketOtherHigh));
  EXPECT_FALSE(lookup.containsHash(sameBucketOtherLow));
  EXPECT_EQ(lookup.numberOfOccurrences(sameBucketOtherLow), 0);
  EXPECT_TRUE(lookup.containsHash(firstBucket));
  EXPECT_TRUE(lookup.containsHash(lastBucket));
  EXPECT_FALSE(lookup.containsHash(Hash128(1023, 8)));
  EXPECT_FALSE(lookup.containsHash(Hash128(6, 100)));
}

TEST_F(KoHashLookupTest, CopiesOwnTheirBuckets) {
  auto original = std::make_unique<KoHashLookup>();
  original->rebuild(historyOf({Hash128(3, 4), Hash128(3, 4)}));
  KoHashLookup copy(*original);
  KoHashLookup assigned;
  assigned = *original;
  // Going through a reference makes the next line a self-assignment, which must not lose the
  // entries.
  const KoHashLookup& itself = assigned;
  assigned = itself;
  // The source is destroyed before the copies are read, so a copy that merely pointed at its
  // buckets would read freed memory.
  original.reset();
  EXPECT_EQ(copy.numberOfOccurrences(Hash128(3, 4)), 2);
  EXPECT_EQ(assigned.numberOfOccurrences(Hash128(3, 4)), 2);
  // Emptying one copy must leave the other unchanged.
  copy.rebuild(historyOf({}));
  EXPECT_EQ(assigned.numberOfOccurrences(Hash128(3, 4)), 2);
}

TEST_F(KoHashLookupTest, HistoryUsesItsOwnLookupAndScansTheRest) {
  Board board(5, 5);
  BoardHistory hist(board, P_BLACK, Rules(Rules::POSITIONAL, Rules::AREA, true, 7.5f), 0);
  play(hist, board, 0, 0, P_BLACK);
  play(hist, board, 1, 0, P_WHITE);
  KoHashLookup lookup;
  // The index now covers three situations: the start and the two moves. The move at (2,2) adds a
  // fourth that only the scan can find.
  lookup.rebuild(hist);
  EXPECT_EQ(lookup.getStartMoveIdx(), 0);
  BoardHistory later(hist);
  play(later, board, 2, 2, P_BLACK, &lookup);
  for(const Hash128& h : later.koHashHistory) {
    EXPECT_TRUE(later.koHashOccursInHistory(h, &lookup));
    // A count of 1 also shows that the scan starts just after the covered part. If the two
    // overlapped, an entry would be counted twice.
    EXPECT_EQ(later.numberOfKoHashOccurrencesInHistory(h, &lookup), 1);
  }
  EXPECT_FALSE(later.koHashOccursInHistory(Hash128(1, 2), &lookup));
}

// Playing with or without a lookup from the root history gives the same bans in a ko fight.
TEST_F(KoHashLookupTest, BansWithAndWithoutLookupAgree) {
  Board start = Board::parseBoard(7, 6, "ooooooo\noxo.o.o\nx.xoxox\nxxxxxxx\nooooooo\n.......\n");
  BoardHistory root(start, P_BLACK, Rules(Rules::POSITIONAL, Rules::AREA, false, 0.5f), 0);
  Board rootBoard(start);
  play(root, rootBoard, 3, 1, P_BLACK);
  play(root, rootBoard, 1, 2, P_WHITE);
  KoHashLookup lookup;
  // Built after two of the five moves, so the bans worked out below depend on both indexed and
  // scanned entries.
  lookup.rebuild(root);
  BoardHistory withLookup(root);
  BoardHistory without(root);
  Board boardA(rootBoard);
  Board boardB(rootBoard);
  const int moves[][2] = {{5, 1}, {3, 2}, {1, 1}};
  Player pla = P_BLACK;
  for(const auto& m : moves) {
    play(withLookup, boardA, m[0], m[1], pla, &lookup);
    play(without, boardB, m[0], m[1], pla, nullptr);
    for(int loc = 0; loc < Board::MAX_ARR_SIZE; loc++)
      ASSERT_EQ(withLookup.superKoBanned[loc], without.superKoBanned[loc]) << loc;
    pla = getOpp(pla);
  }
  // Shows that the agreement is not just two empty sets of bans. White capturing at (5,2) would
  // restore the starting position, which lies in the indexed part.
  EXPECT_TRUE(withLookup.superKoBanned[Board::locOf(5, 2, 7)]);
}

TEST_F(KoHashLookupTest, StaleLookupIsIgnoredAfterRestart) {
  Board board(5, 5);
  BoardHistory hist(board, P_BLACK, Rules(Rules::SIMPLE, Rules::AREA, true, 7.5f), 0);
  Hash128 before = hist.koHashHistory.back();
  play(hist, board, 0, 0, P_BLACK);
  KoHashLookup lookup;
  lookup.rebuild(hist);
  // Under simple ko this pass restarts the ko history at a later move. The index still holds the
  // old starting situation, which no longer belongs to the history.
  hist.applyMove(board, Board::PASS_LOC, P_WHITE, &lookup);
  ASSERT_NE(hist.koHashHistoryStartMoveIdx, lookup.getStartMoveIdx());
  EXPECT_FALSE(hist.koHashOccursInHistory(before, &lookup));
  // The latest situation came after the index was built, so the count of 1 comes from scanning the
  // restarted history.
  EXPECT_EQ(hist.numberOfKoHashOccurrencesInHistory(hist.koHashHistory.back(), &lookup), 1);
}

// A lookup from another game whose ko history starts at the same move, with the same first and last
// situations (a transposition), must not answer for this one.
TEST_F(KoHashLookupTest, LookupFromAnotherHistoryIsNotTrusted) {
  Board start(5, 5);
  Rules rules(Rules::POSITIONAL, Rules::AREA, true, 7.5f);
  Board boardG(start);
  BoardHistory other(start, P_BLACK, rules, 0);
  play(other, boardG, 0, 0, P_BLACK);
  play(other, boardG, 4, 4, P_WHITE);
  play(other, boardG, 2, 2, P_BLACK);
  Board boardH(start);
  BoardHistory hist(start, P_BLACK, rules, 0);
  play(hist, boardH, 2, 2, P_BLACK);
  play(hist, boardH, 4, 4, P_WHITE);
  play(hist, boardH, 0, 0, P_BLACK);
  ASSERT_EQ(hist.koHashHistory.back(), other.koHashHistory.back());
  ASSERT_EQ(hist.koHashHistory.front(), other.koHashHistory.front());

  KoHashLookup lookup;
  lookup.rebuild(other);
  // Both games hold four situations and differ only in the middle, because the Black moves were
  // played in the opposite order. Comparing the length, start move and end entries would not tell
  // them apart.
  EXPECT_FALSE(lookup.describesStartOf(hist));
  // The position with a single Black stone at (0,0). It occurs in the first game but not in the
  // second, whose first move was at (2,2).
  Hash128 onlyInOther = other.koHashHistory[1];
  EXPECT_TRUE(other.koHashOccursInHistory(onlyInOther, &lookup));
  EXPECT_FALSE(hist.koHashOccursInHistory(onlyInOther, &lookup));

  // A copy that went on after the lookup was built is trusted; one that diverged before it is not.
  BoardHistory copy(other);
  Board boardCopy(boardG);
  play(copy, boardCopy, 1, 3, P_WHITE, &lookup);
  EXPECT_TRUE(lookup.describesStartOf(copy));
  BoardHistory earlier(start, P_BLACK, rules, 0);
  earlier = other;
  // Replacing the last entry keeps the length and the start the same, so the mismatch lies in the
  // final entry the index covers.
  earlier.koHashHistory.pop_back();
  earlier.koHashHistory.push_back(Hash128(77, 77));
  EXPECT_FALSE(lookup.describesStartOf(earlier));
}

}  // namespace
