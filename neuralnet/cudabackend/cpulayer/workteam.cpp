#include "neuralnet/cudabackend/cpulayer/workteam.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "core/spinwait.h"
#include "neuralnet/cudabackend/cpulayer/threadstart.h"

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

  // The size a call of `threads` runs with, once the members it needs are started if they can be.
  int prepare(int threads) {
    if(static_cast<int>(members.size()) < threads - 1 && !refused) grow(threads - 1);
    return std::min(threads, static_cast<int>(members.size()) + 1);
  }

  void run(int threads, const std::function<void(int, int)>& body) {
    const int size = prepare(threads);
    remaining.store(size - 1, std::memory_order_relaxed);
    // Each member has its own mailbox, so that a call wakes only the members it needs.
    for(int i = 0; i < size - 1; i++) {
      Member& m = *members[i];
      m.job = &body;
      m.size = size;
      m.posted.signal();
    }
    body(0, size);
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

  // A member joins the team only once its thread runs. After a refusal the team keeps the members it
  // has: trying again would cost each later call a failing system call, and the size prepare returns
  // must hold for the call that follows it.
  void grow(int count) {
    try {
      members.reserve(count);  // so that a started member is never lost to a failed push_back
      while(static_cast<int>(members.size()) < count) {
        std::unique_ptr<Member> m = std::make_unique<Member>();
        Member* started = m.get();
        const int index = static_cast<int>(members.size()) + 1;
        m->thread = startThread([this, started, index] { work(*started, index); });
        members.push_back(std::move(m));
      }
    } catch(const std::system_error&) {
      refused = true;
    } catch(const std::bad_alloc&) {
      refused = true;
    }
  }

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
  bool refused = false;
  std::atomic<int> remaining{0};
  TeamEvent done;
};

Team& callerTeam() {
  thread_local std::unique_ptr<Team> team;
  if(!team) team = std::make_unique<Team>();
  return *team;
}

}  // namespace

void runTeam(int threads, const std::function<void(int member, int size)>& body) {
  if(threads <= 1) {
    body(0, 1);
    return;
  }
  callerTeam().run(threads, body);
}

int prepareTeam(int threads) {
  if(threads <= 1) return 1;
  return callerTeam().prepare(threads);
}

}  // namespace CpuLayer
