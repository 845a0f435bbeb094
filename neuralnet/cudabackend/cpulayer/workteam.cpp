#include "neuralnet/cudabackend/cpulayer/workteam.h"

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "core/spinwait.h"

namespace CpuLayer {

void TeamEvent::waitPast(uint64_t seen, int64_t spinNanos) {
  if(SpinWait::spinUntil([&] { return generation() != seen; }, std::chrono::nanoseconds(spinNanos))) return;
  std::unique_lock<std::mutex> lock(mutex);
  // Counted before the generation is read again, and signal reads the count after its increment: one of
  // the two sees the other, so no wake-up is lost.
  sleepers.fetch_add(1, std::memory_order_seq_cst);
  while(gen.load(std::memory_order_seq_cst) == seen)
    changed.wait(lock);
  sleepers.fetch_sub(1, std::memory_order_relaxed);
}

void TeamEvent::signal() {
  gen.fetch_add(1, std::memory_order_seq_cst);
  if(sleepers.load(std::memory_order_seq_cst) > 0) {
    // Taking the mutex orders this after a sleeper's check, so the notification cannot fall between its
    // check and its wait.
    { std::lock_guard<std::mutex> lock(mutex); }
    changed.notify_all();
  }
}

void TeamBarrier::arriveAndWait() {
  const uint64_t seen = released.generation();
  if(arrived.fetch_add(1, std::memory_order_acq_rel) == size - 1) {
    arrived.store(0, std::memory_order_relaxed);
    released.signal();
    return;
  }
  released.waitPast(seen, TEAM_BARRIER_SPIN_NANOS);
}

namespace {

class Team {
 public:
  Team() = default;
  Team(const Team&) = delete;
  Team& operator=(const Team&) = delete;

  ~Team() {
    for(std::unique_ptr<Member>& m : members) {
      m->stopping = true;
      m->posted.signal();
    }
    for(std::unique_ptr<Member>& m : members)
      m->thread.join();
  }

  void run(int threads, const std::function<void(int, int)>& body) {
    while(static_cast<int>(members.size()) < threads - 1) {
      members.push_back(std::make_unique<Member>());
      Member* m = members.back().get();
      const int index = static_cast<int>(members.size());
      m->thread = std::thread([this, m, index] { work(*m, index); });
    }
    remaining.store(threads - 1, std::memory_order_relaxed);
    // Each member has its own mailbox, so that a call wakes only the members it needs.
    for(int i = 0; i < threads - 1; i++) {
      Member& m = *members[i];
      m.job = &body;
      m.size = threads;
      m.posted.signal();
    }
    body(0, threads);
    // The last member signals after its count, possibly once the caller has already seen the count and
    // moved on: a signal can be the previous call's, hence the loop.
    while(remaining.load(std::memory_order_acquire) > 0) {
      const uint64_t seen = done.generation();
      if(remaining.load(std::memory_order_acquire) == 0) break;
      done.waitPast(seen, TEAM_BARRIER_SPIN_NANOS);
    }
  }

 private:
  struct Member {
    TeamEvent posted;
    // Written by the caller before it signals `posted`, and not again until this member has reported
    // the call done.
    const std::function<void(int, int)>* job = nullptr;
    int size = 0;
    bool stopping = false;
    std::thread thread;
  };

  void work(Member& m, int index) {
    uint64_t seen = 0;
    for(;;) {
      m.posted.waitPast(seen, TEAM_IDLE_SPIN_NANOS);
      seen++;
      if(m.stopping) return;
      (*m.job)(index, m.size);
      if(remaining.fetch_sub(1, std::memory_order_acq_rel) == 1) done.signal();
    }
  }

  std::vector<std::unique_ptr<Member>> members;
  std::atomic<int> remaining{0};
  TeamEvent done;
};

}  // namespace

void runTeam(int threads, const std::function<void(int member, int size)>& body) {
  if(threads <= 1) {
    body(0, 1);
    return;
  }
  thread_local std::unique_ptr<Team> team;
  if(!team) team = std::make_unique<Team>();
  team->run(threads, body);
}

}  // namespace CpuLayer
