// The CPU layer's thread teams: every member runs once per call, the caller is member 0, results written by
// members are visible when the call returns, and barriers order the phases of a call, on awake and on
// sleeping teams and on several calling threads at once. Plain (non-atomic) writes throughout, so that
// ThreadSanitizer checks the ordering the team promises. Teams the system refuses a thread run every call
// on the members they have.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "neuralnet/cudabackend/cpulayer/threadstart.h"
#include "neuralnet/cudabackend/cpulayer/workteam.h"
#include "tests/neuralnet/handlethreads.h"

namespace {

// Runs one call of the given size and checks that members 0 .. size-1 each ran once, the caller as 0.
void checkOneCall(int size) {
  std::vector<int> runs(size, 0), sizes(size, 0);
  std::vector<std::thread::id> ids(size);
  CpuLayer::runTeam(size, [&](int member, int team) {
    runs[member]++;
    sizes[member] = team;
    ids[member] = std::this_thread::get_id();
  });
  for(int m = 0; m < size; m++) {
    EXPECT_EQ(runs[m], 1) << "member " << m << " of " << size;
    EXPECT_EQ(sizes[m], size);
  }
  EXPECT_EQ(ids[0], std::this_thread::get_id());
  for(int m = 1; m < size; m++)
    EXPECT_NE(ids[m], std::this_thread::get_id());
}

TEST(CpuLayerWorkTeam, EveryMemberRunsOncePerCallWhateverTheSizesBefore) {
  // Growing, shrinking and regrowing: members left out of a call must not run it, or miss the next.
  for(int size : {1, 2, 8, 3, 8, 1, 5, 2, 8, 8, 4})
    checkOneCall(size);
  for(int i = 0; i < 2000; i++)
    checkOneCall(1 + i % 6);
}

TEST(CpuLayerWorkTeam, SleepingTeamsWakeForTheNextCall) {
  checkOneCall(4);
  // Longer than a team stays awake between calls.
  const auto idle = std::chrono::nanoseconds(CpuLayer::TEAM_IDLE_SPIN_NANOS) * 4;
  for(int i = 0; i < 5; i++) {
    std::this_thread::sleep_for(idle);
    checkOneCall(i % 2 == 0 ? 4 : 2);
  }
}

// Each round, every member writes the round's number, then checks past the barrier that all the call's
// members did; written and mismatches have an entry per member.
void writeAndCheckRounds(CpuLayer::TeamBarrier& barrier, int member, int team, int rounds,
                         std::vector<int>& written, std::vector<int>& mismatches) {
  for(int r = 0; r < rounds; r++) {
    written[member] = r;
    barrier.arriveAndWait();
    for(int m = 0; m < team; m++)
      if(written[m] != r) mismatches[member]++;
    barrier.arriveAndWait();
  }
}

TEST(CpuLayerWorkTeam, BarriersSeparateThePhasesOfACall) {
  const int size = 6, rounds = 200;
  std::vector<int> written(size, -1);
  std::vector<int> mismatches(size, 0);
  CpuLayer::TeamBarrier barrier(size);
  CpuLayer::runTeam(size, [&](int member, int team) {
    writeAndCheckRounds(barrier, member, team, rounds, written, mismatches);
  });
  for(int m = 0; m < size; m++)
    EXPECT_EQ(mismatches[m], 0) << "member " << m;
}

TEST(CpuLayerWorkTeam, BarrierWaitersThatSleepAreReleased) {
  const int size = 3;
  std::vector<int> seen(size, 0);
  int value = 0;
  CpuLayer::TeamBarrier barrier(size);
  CpuLayer::runTeam(size, [&](int member, int) {
    if(member == 0) {
      // The others outlast their spin and block.
      std::this_thread::sleep_for(std::chrono::nanoseconds(CpuLayer::TEAM_BARRIER_SPIN_NANOS) * 5);
      value = 42;
    }
    barrier.arriveAndWait();
    seen[member] = value;
  });
  for(int m = 0; m < size; m++)
    EXPECT_EQ(seen[m], 42);
}

TEST(CpuLayerWorkTeam, CallingThreadsHaveTeamsOfTheirOwn) {
  std::vector<std::thread> callers;
  std::vector<long> sums(4, 0);
  for(int c = 0; c < 4; c++)
    callers.emplace_back([&, c] {
      for(int i = 0; i < 300; i++) {
        std::vector<long> parts(3, 0);
        CpuLayer::runTeam(3, [&](int member, int) { parts[member] = member + i; });
        sums[c] += parts[0] + parts[1] + parts[2];
      }
    });
  for(std::thread& t : callers)
    t.join();
  long expected = 0;
  for(int i = 0; i < 300; i++)
    expected += 3 + 3 * i;
  for(int c = 0; c < 4; c++)
    EXPECT_EQ(sums[c], expected) << "caller " << c;
}

// Sums 0 .. count-1 in a call of `threads`, each member its share by the size it is given; checks that
// the members 0 .. size-1 ran once each with the same size, the others not at all, and returns the size.
int checkSharedSum(int threads, int64_t count) {
  std::vector<int64_t> parts(threads, 0);
  std::vector<int> runs(threads, 0), sizes(threads, 0);
  CpuLayer::runTeam(threads, [&](int member, int team) {
    for(int64_t i = count * member / team; i < count * (member + 1) / team; i++)
      parts[member] += i;
    runs[member]++;
    sizes[member] = team;
  });
  const int size = sizes[0];
  int64_t sum = 0;
  for(int m = 0; m < threads; m++) {
    EXPECT_EQ(runs[m], m < size ? 1 : 0) << "member " << m << " of " << size;
    if(m < size) {
      EXPECT_EQ(sizes[m], size) << "member " << m;
    }
    sum += parts[m];
  }
  EXPECT_EQ(sum, count * (count - 1) / 2) << threads << " threads asked, " << size << " run";
  return size;
}

TEST(CpuLayerWorkTeam, ATeamRefusedAThreadRunsEveryShareOnTheMembersItHas) {
  struct Case {
    const char* name;
    int grownBefore;    // the team's size before the refusal
    int startsAllowed;  // the member starts that succeed before the refused one
  };
  const Case cases[] = {
      {"refused its first member", 1, 0},
      {"refused a later member of the same call", 1, 2},
      {"refused when it grows again", 3, 0},
  };
  for(const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CpuLayerTest::runOnNewThread([&] {
      EXPECT_EQ(checkSharedSum(c.grownBefore, 1000), c.grownBefore);
      CpuLayer::refuseThreadStartAfter(c.startsAllowed);
      const int kept = c.grownBefore + c.startsAllowed;
      EXPECT_EQ(checkSharedSum(6, 1000), kept);
      EXPECT_EQ(CpuLayer::refuseThreadStartAfter(-1), -1) << "no thread start was refused";
      // Later calls, larger or smaller, run on the members the team kept, without trying again.
      for(int i = 0; i < 300; i++) {
        const int threads = 1 + i % 8;
        ASSERT_EQ(checkSharedSum(threads, 997), std::min(threads, kept)) << "call " << i;
      }
      EXPECT_EQ(CpuLayer::prepareTeam(8), kept);
    });
  }
}

TEST(CpuLayerWorkTeam, BarriersSizedByThePreparedTeamHoldWhenItIsRefusedAThread) {
  CpuLayerTest::runOnNewThread([] {
    CpuLayer::refuseThreadStartAfter(2);
    const int size = CpuLayer::prepareTeam(6);
    EXPECT_EQ(size, 3);
    const int rounds = 100;
    std::vector<int> written(6, -1), mismatches(6, 0), sizes(6, 0);
    CpuLayer::TeamBarrier barrier(size);
    CpuLayer::runTeam(6, [&](int member, int team) {
      sizes[member] = team;
      writeAndCheckRounds(barrier, member, team, rounds, written, mismatches);
    });
    EXPECT_EQ(CpuLayer::refuseThreadStartAfter(-1), -1) << "no thread start was refused";
    for(int m = 0; m < size; m++) {
      EXPECT_EQ(sizes[m], size) << "member " << m;
      EXPECT_EQ(mismatches[m], 0) << "member " << m;
    }
  });
}

}  // namespace
