#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "core/logger.h"
#include "game/board.h"
#include "game/boardhistory.h"
#include "game/rules.h"
#include "neuralnet/nneval.h"

namespace {

class NNEvaluatorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Board::initHash(); }
};

struct EvalConfig {
  int maxBatchSize = 8;
  int maxConcurrentEvals = 64;
  int posLen = 19;
  bool requireExactPosLen = false;
  int cacheSizePowerOfTwo = 10;
};

std::unique_ptr<NNEvaluator> makeRandomEvaluator(const EvalConfig& c = EvalConfig()) {
  return std::make_unique<NNEvaluator>("random", "/dev/null", 0, c.maxBatchSize, c.maxConcurrentEvals,
                                       c.posLen, c.requireExactPosLen, false, c.cacheSizePowerOfTwo, 4, true,
                                       false, 1.0f);
}

void spawn(NNEvaluator& nnEval, Logger& logger, int numThreads, const std::string& seed = "nneval test") {
  nnEval.spawnServerThreads(numThreads, false, seed, 0, logger, std::vector<int>(numThreads, 0), false,
                            false);
}

// A position of its own for each index, so that requests do not share cache entries.
struct Position {
  Board board;
  BoardHistory hist;
  Player pla;
};

Position makePosition(int idx, int size = 9) {
  Position p{Board(size, size), BoardHistory(), P_BLACK};
  Rules rules = Rules::makeTrompTaylor();
  p.hist.clear(p.board, P_BLACK, rules, 0);
  int x = idx % size;
  int y = (idx / size) % size;
  p.hist.applyMove(p.board, Board::locOf(x, y, size), P_BLACK, nullptr);
  p.pla = P_WHITE;
  return p;
}

// A finished policy: legal moves are non-negative and sum to 1, everything else is exactly -1.
void expectFinishedPolicy(const NNOutput& out, const Position& p, int posLen) {
  float sum = 0.0f;
  for(int i = 0; i < NNPos::MAX_NN_POLICY_SIZE; i++) {
    bool legal = false;
    if(i < NNPos::getPolicySize(posLen)) {
      Loc loc = NNPos::posToLoc(i, p.board.x_size, p.board.y_size, posLen);
      legal = p.hist.isLegal(p.board, loc, p.pla);
    }
    if(legal) {
      ASSERT_GE(out.policyProbs[i], 0.0f) << i;
      sum += out.policyProbs[i];
    } else {
      ASSERT_EQ(out.policyProbs[i], -1.0f) << i;
    }
  }
  EXPECT_NEAR(sum, 1.0f, 1e-4);
  EXPECT_EQ(out.posLen, posLen);
}

// Blocks the server thread inside a batch until released, counting and recording batch sizes.
struct BatchGate {
  std::mutex mutex;
  std::condition_variable cond;
  bool open = true;
  int numBatches = 0;
  std::vector<int> batchSizes;

  void close() {
    std::lock_guard<std::mutex> lock(mutex);
    open = false;
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
    cond.notify_all();
  }
  void onBatch(int numRows) {
    std::unique_lock<std::mutex> lock(mutex);
    numBatches++;
    batchSizes.push_back(numRows);
    while(!open)
      cond.wait(lock);
  }
  std::function<void(int)> hook() {
    return [this](int numRows) { onBatch(numRows); };
  }
  int batches() {
    std::lock_guard<std::mutex> lock(mutex);
    return numBatches;
  }
};

// One server thread, held inside its first batch until the gate is released.
void spawnHeld(NNEvaluator& nnEval, BatchGate& gate, Logger& logger) {
  gate.close();
  nnEval.setServerBatchHook(gate.hook());
  spawn(nnEval, logger, 1);
}

// A thread per client, each running body with its own index.
std::vector<std::thread> startClients(int numClients, const std::function<void(int)>& body) {
  std::vector<std::thread> clients;
  for(int t = 0; t < numClients; t++)
    clients.emplace_back(body, t);
  return clients;
}

void joinAll(std::vector<std::thread>& threads) {
  for(std::thread& t : threads)
    t.join();
}

// Long enough for a thread that has announced itself to reach its wait inside evaluate.
void letThreadsSettle() { std::this_thread::sleep_for(std::chrono::milliseconds(200)); }

// Returns once every client has announced itself and had time to reach its wait.
void waitUntilWaiting(const std::atomic<int>& started, int numClients) {
  while(started.load() < numClients)
    std::this_thread::yield();
  letThreadsSettle();
}

// How long clients and idle servers spin before they block: not at all, as shipped, and longer than any
// wait of these tests, so that every hand-off is tried with the other side asleep and with it spinning.
struct SpinCase {
  const char* name;
  bool shipped;
  std::chrono::nanoseconds spin;
};
const SpinCase SPIN_CASES[] = {
    {"blocking at once", false, std::chrono::nanoseconds(0)},
    {"shipped spin", true, std::chrono::nanoseconds(0)},
    {"spinning through every wait", false, std::chrono::seconds(1)},
};

void applySpin(NNEvaluator& nnEval, const SpinCase& spinCase) {
  if(!spinCase.shipped) nnEval.setSpinBeforeBlocking(spinCase.spin);
}

// Every legal move of makePosition(0, size) and pass: a mixed-up answer shows in the count.
int legalMovesInPolicy(const NNOutput& out) {
  int legal = 0;
  for(int i = 0; i < NNPos::MAX_NN_POLICY_SIZE; i++)
    if(out.policyProbs[i] >= 0.0f) legal++;
  return legal;
}

}  // namespace

TEST_F(NNEvaluatorTest, ConstructorChecksInOrder) {
  auto make = [](int maxBatchSize, int maxConcurrentEvals, int posLen, int cachePow) {
    NNEvaluator nnEval("m", "/dev/null", 0, maxBatchSize, maxConcurrentEvals, posLen, false, false, cachePow,
                       2, true, false, 1.0f);
  };
  auto messageOf = [&](int maxBatchSize, int maxConcurrentEvals, int posLen, int cachePow) -> std::string {
    try {
      make(maxBatchSize, maxConcurrentEvals, posLen, cachePow);
    } catch(const StringError& e) {
      return e.what();
    }
    return "";
  };
  EXPECT_EQ(messageOf(1, 1, 38, 4), "Maximum supported nnEval board size is 37");
  EXPECT_EQ(messageOf(1, 1, 37, 4), "");
  EXPECT_EQ(messageOf(1, 0, 19, 4), "maxConcurrentEvals is negative: 0");
  EXPECT_EQ(messageOf(0, 1, 19, 4), "maxBatchSize is negative: 0");
  EXPECT_EQ(messageOf(-3, 0, 19, 4), "maxConcurrentEvals is negative: 0");
  EXPECT_EQ(messageOf(4, 4, 19, 64), "NNCacheTable: Invalid sizePowerOfTwo: 64");
  EXPECT_EQ(messageOf(4, 4, 19, -1), "");  // no cache at all
}

TEST_F(NNEvaluatorTest, ModelFileErrorsNameTheFile) {
  auto messageOf = [](const std::string& file) -> std::string {
    try {
      NNEvaluator nnEval("m", file, 0, 1, 1, 19, false, false, 4, 2, false, false, 1.0f);
    } catch(const StringError& e) {
      return e.what();
    }
    return "";
  };
  EXPECT_EQ(messageOf("/nonexistent/model.txt.gz"),
            "Error parsing model file /nonexistent/model.txt.gz: File does not exist or could not be opened");
  std::string notAModel = std::string(TORVEL_SOURCE_DIR) + "/CMakeLists.txt";
  EXPECT_EQ(messageOf(notAModel).rfind("Error parsing model file " + notAModel + ": ", 0), 0u);
}

TEST_F(NNEvaluatorTest, SpawnChecksAndStopWithoutThreads) {
  Logger logger;
  auto nnEval = makeRandomEvaluator();
  nnEval->stopServerThreads();  // no threads: returns at once
  EXPECT_THROW(
      {
        try {
          nnEval->spawnServerThreads(2, false, "s", 0, logger, {0}, false, false);
        } catch(const StringError& e) {
          EXPECT_STREQ(e.what(), "cudaGpuIdxByServerThread.size() != numThreads");
          throw;
        }
      },
      StringError);
  spawn(*nnEval, logger, 1);
  try {
    spawn(*nnEval, logger, 1);
    FAIL() << "second spawn accepted";
  } catch(const StringError& e) {
    EXPECT_STREQ(e.what(), "NNEvaluator::spawnServerThreads called when threads were already running!");
  }
  nnEval->stopServerThreads();
  spawn(*nnEval, logger, 1);  // spawning again after a stop is allowed
  Position p = makePosition(0);
  NNResultBuf buf;
  nnEval->evaluate(p.board, p.hist, p.pla, 0.5, buf, nullptr, false, false);
  EXPECT_TRUE(buf.hasResult);
}

TEST_F(NNEvaluatorTest, BoardSizeChecks) {
  Logger logger;
  EvalConfig c;
  c.posLen = 9;
  auto nnEval = makeRandomEvaluator(c);
  c.requireExactPosLen = true;
  auto exactEval = makeRandomEvaluator(c);
  spawn(*nnEval, logger, 1);
  spawn(*exactEval, logger, 1);
  NNResultBuf buf;
  Position big = makePosition(0, 19);
  Position small = makePosition(0, 7);
  try {
    nnEval->evaluate(big.board, big.hist, big.pla, 0.5, buf, nullptr, false, false);
    FAIL();
  } catch(const StringError& e) {
    EXPECT_STREQ(
        e.what(),
        "NNEvaluator was configured with posLen = 9 but was asked to evaluate board with larger x or y size");
  }
  try {
    exactEval->evaluate(small.board, small.hist, small.pla, 0.5, buf, nullptr, false, false);
    FAIL();
  } catch(const StringError& e) {
    EXPECT_STREQ(
        e.what(),
        "NNEvaluator was configured with posLen = 9 and requireExactPosLen, but was asked to evaluate "
        "board with different x or y size");
  }
  // Without requireExactPosLen a smaller board is evaluated, with the off-board positions illegal and
  // their ownership 0.
  nnEval->evaluate(small.board, small.hist, small.pla, 0.5, buf, nullptr, false, true);
  ASSERT_TRUE(buf.hasResult);
  expectFinishedPolicy(*buf.result, small, 9);
  ASSERT_NE(buf.result->whiteOwnerMap, nullptr);
  for(int y = 0; y < 9; y++) {
    for(int x = 0; x < 9; x++) {
      float v = buf.result->whiteOwnerMap[x + y * 9];
      if(x >= 7 || y >= 7)
        EXPECT_EQ(v, 0.0f);
      else
        EXPECT_TRUE(v > -1.0f && v < 1.0f);
    }
  }
}

// Many clients through two servers: every answer is a finished output of the client's own position, and
// the same position is answered from the cache with the very same result.
TEST_F(NNEvaluatorTest, ManyClientsThroughTwoServersWithCache) {
  Logger logger;
  EvalConfig c;
  c.maxConcurrentEvals = 16;
  // Large enough that none of the 320 positions share a slot (the hashes are fixed), so no client's entry
  // is replaced by another's between its two lookups.
  c.cacheSizePowerOfTwo = 20;
  auto nnEval = makeRandomEvaluator(c);
  BatchGate gate;
  nnEval->setServerBatchHook(gate.hook());
  spawn(*nnEval, logger, 2);

  const int numClients = 16;
  const int evalsPerClient = 20;
  std::atomic<int> failures(0);
  std::vector<std::thread> clients = startClients(numClients, [&](int t) {
    NNResultBuf buf;
    for(int i = 0; i < evalsPerClient; i++) {
      Position p = makePosition(t * evalsPerClient + i, 19);
      nnEval->evaluate(p.board, p.hist, p.pla, 0.5, buf, nullptr, false, i % 2 == 0);
      if(!buf.hasResult || buf.result == nullptr) {
        failures++;
        continue;
      }
      const NNOutput& out = *buf.result;
      expectFinishedPolicy(out, p, 19);
      float total = out.whiteWinProb + out.whiteLossProb + out.whiteNoResultProb;
      if(std::abs(total - 1.0f) > 1e-4f) failures++;
      if((out.whiteOwnerMap != nullptr) != (i % 2 == 0)) failures++;
      std::shared_ptr<NNOutput> first = buf.result;
      nnEval->evaluate(p.board, p.hist, p.pla, 0.5, buf, nullptr, false, false);
      if(buf.result != first) failures++;  // a cache hit shares the stored result
    }
  });
  joinAll(clients);
  EXPECT_EQ(failures.load(), 0);
  // One batch per evaluation at most; the cache hits never reached a server.
  EXPECT_LE(gate.batches(), numClients * evalsPerClient);
  int rows = 0;
  for(int n : gate.batchSizes) {
    EXPECT_GE(n, 1);
    EXPECT_LE(n, c.maxBatchSize);
    rows += n;
  }
  EXPECT_EQ(rows, numClients * evalsPerClient);
  // Random outputs do not count as network rows.
  EXPECT_EQ(nnEval->numRowsProcessed(), 0u);
}

// With the server held inside a batch, the waiting requests pile up and are then served as full batches.
TEST_F(NNEvaluatorTest, BatchesFillUpToTheMaximum) {
  for(int maxBatchSize : {1, 3, 8}) {
    Logger logger;
    EvalConfig c;
    c.maxBatchSize = maxBatchSize;
    c.maxConcurrentEvals = 32;
    auto nnEval = makeRandomEvaluator(c);
    BatchGate gate;
    spawnHeld(*nnEval, gate, logger);

    const int numClients = 1 + 2 * maxBatchSize;
    std::atomic<int> started(0);
    std::vector<std::thread> clients;
    for(int t = 0; t < numClients; t++) {
      clients.emplace_back([&, t]() {
        NNResultBuf buf;
        Position p = makePosition(t);
        started++;
        nnEval->evaluate(p.board, p.hist, p.pla, 0.5, buf, nullptr, true, false);
        EXPECT_TRUE(buf.hasResult);
      });
      // The first request alone makes the first batch; wait until the server holds it.
      if(t == 0) {
        while(gate.batches() == 0)
          std::this_thread::yield();
      }
    }
    waitUntilWaiting(started, numClients);
    gate.release();
    joinAll(clients);
    ASSERT_EQ(gate.batchSizes.size(), 3u) << maxBatchSize;
    EXPECT_EQ(gate.batchSizes[0], 1);
    EXPECT_EQ(gate.batchSizes[1], maxBatchSize);
    EXPECT_EQ(gate.batchSizes[2], maxBatchSize);
  }
}

// A ring of 4 batches of 1 holds 3 waiting requests; more clients than that wait for room instead of
// overwriting requests the server has not taken.
TEST_F(NNEvaluatorTest, QueueNeverLapsTheServers) {
  Logger logger;
  EvalConfig c;
  c.maxBatchSize = 1;
  c.maxConcurrentEvals = 1;
  auto nnEval = makeRandomEvaluator(c);
  BatchGate gate;
  spawnHeld(*nnEval, gate, logger);

  const int numClients = 12;
  std::atomic<int> started(0);
  std::atomic<int> done(0);
  std::atomic<int> failures(0);
  std::vector<std::thread> clients = startClients(numClients, [&](int t) {
    NNResultBuf buf;
    // Board sizes differ per client, so a mixed-up answer shows in the policy.
    Position p = makePosition(0, 5 + t);
    started++;
    nnEval->evaluate(p.board, p.hist, p.pla, 0.5, buf, nullptr, true, false);
    if(!buf.hasResult) failures++;
    if(legalMovesInPolicy(*buf.result) != p.board.x_size * p.board.y_size) failures++;
    done++;
  });
  waitUntilWaiting(started, numClients);
  EXPECT_EQ(done.load(), 0);
  gate.release();
  joinAll(clients);
  EXPECT_EQ(done.load(), numClients);
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(gate.batches(), numClients);
}

// A failing server thread answers every request waiting on it with the error, and later requests fail at
// once, so no client waits forever.
TEST_F(NNEvaluatorTest, ServerFailureReachesEveryWaitingClient) {
  for(const SpinCase& spinCase : SPIN_CASES) {
    SCOPED_TRACE(spinCase.name);
    Logger logger;
    auto nnEval = makeRandomEvaluator();
    applySpin(*nnEval, spinCase);
    std::atomic<int> batchCount(0);
    nnEval->setServerBatchHook([&](int) {
      if(batchCount.fetch_add(1) == 5) throw StringError("injected backend failure");
    });
    spawn(*nnEval, logger, 2);

    const int numClients = 16;
    // Each client asks until it is refused. The other server goes on answering while the failure is
    // being recorded, so a client may get many answers first; a bound this large is only reached by a
    // client that is never refused.
    const int maxEvalsPerClient = 100000;
    std::atomic<int> errors(0);
    std::atomic<int> wrongMessages(0);
    std::vector<std::thread> clients = startClients(numClients, [&](int t) {
      NNResultBuf buf;
      for(int i = 0; i < maxEvalsPerClient; i++) {
        Position p = makePosition(t + i);
        try {
          nnEval->evaluate(p.board, p.hist, p.pla, 0.5, buf, nullptr, true, false);
        } catch(const StringError& e) {
          errors++;
          if(std::string(e.what()) != "NNEvaluator: server thread failed: injected backend failure")
            wrongMessages++;
          return;
        }
      }
    });
    joinAll(clients);
    EXPECT_EQ(errors.load(), numClients);
    EXPECT_EQ(wrongMessages.load(), 0);

    // Stopping clears the failure; fresh servers answer again.
    nnEval->stopServerThreads();
    nnEval->setServerBatchHook(nullptr);
    spawn(*nnEval, logger, 1);
    NNResultBuf buf;
    Position p = makePosition(3);
    nnEval->evaluate(p.board, p.hist, p.pla, 0.5, buf, nullptr, true, false);
    EXPECT_TRUE(buf.hasResult);
  }
}

TEST_F(NNEvaluatorTest, StoppingReleasesQueuedRequests) {
  for(const SpinCase& spinCase : SPIN_CASES) {
    SCOPED_TRACE(spinCase.name);
    Logger logger;
    EvalConfig c;
    c.maxBatchSize = 2;
    auto nnEval = makeRandomEvaluator(c);
    applySpin(*nnEval, spinCase);
    BatchGate gate;
    spawnHeld(*nnEval, gate, logger);

    const int numClients = 7;
    std::atomic<int> started(0);
    std::atomic<int> answered(0);
    std::atomic<int> released(0);
    std::vector<std::thread> clients = startClients(numClients, [&](int t) {
      NNResultBuf buf;
      Position p = makePosition(t);
      started++;
      try {
        nnEval->evaluate(p.board, p.hist, p.pla, 0.5, buf, nullptr, true, false);
        answered++;
      } catch(const StringError&) {
        released++;
      }
    });
    waitUntilWaiting(started, numClients);
    // The server finishes the batch it holds, then stops; the rest are answered with an error.
    std::thread stopper([&]() { nnEval->stopServerThreads(); });
    letThreadsSettle();
    gate.release();
    stopper.join();
    joinAll(clients);
    // Servers drain what is queued before they stop; whatever they leave is answered with an error.
    EXPECT_GE(answered.load(), 1);
    EXPECT_EQ(answered.load() + released.load(), numClients);
  }
}

TEST_F(NNEvaluatorTest, DestroyingReleasesRequestsThatNoServerTakes) {
  for(const SpinCase& spinCase : SPIN_CASES) {
    SCOPED_TRACE(spinCase.name);
    auto owner = makeRandomEvaluator();
    NNEvaluator* nnEval = owner.get();
    applySpin(*nnEval, spinCase);
    const int numClients = 4;
    std::atomic<int> started(0);
    std::atomic<int> released(0);
    std::vector<std::thread> clients = startClients(numClients, [&](int t) {
      NNResultBuf buf;
      Position p = makePosition(t);
      started++;
      try {
        nnEval->evaluate(p.board, p.hist, p.pla, 0.5, buf, nullptr, false, false);
      } catch(const StringError& e) {
        EXPECT_STREQ(e.what(), "NNEvaluator: server threads stopped before the request was served");
        released++;
      }
    });
    waitUntilWaiting(started, numClients);
    owner.reset();
    joinAll(clients);
    EXPECT_EQ(released.load(), numClients);
  }
}

// Many clients through several servers, with room in the ring and with clients waiting for room: every
// wait ends with the client's own answer. Half the evaluations use a buffer destroyed as soon as evaluate
// returns, so a server touching a buffer after posting its answer shows under the sanitizers.
TEST_F(NNEvaluatorTest, EveryWaitEndsWithItsOwnAnswer) {
  struct RingCase {
    int maxBatchSize;
    int maxConcurrentEvals;
  };
  for(const SpinCase& spinCase : SPIN_CASES) {
    for(RingCase ring : {RingCase{4, 12}, RingCase{1, 1}}) {
      SCOPED_TRACE(std::string(spinCase.name) + ", maxBatchSize " + std::to_string(ring.maxBatchSize));
      Logger logger;
      EvalConfig c;
      c.maxBatchSize = ring.maxBatchSize;
      c.maxConcurrentEvals = ring.maxConcurrentEvals;
      auto nnEval = makeRandomEvaluator(c);
      applySpin(*nnEval, spinCase);
      spawn(*nnEval, logger, 3);

      const int numClients = 12;
      const int evalsPerClient = 40;
      std::atomic<int> wrongAnswers(0);
      std::vector<std::thread> clients = startClients(numClients, [&](int t) {
        Position p = makePosition(0, 5 + t);
        NNResultBuf kept;
        for(int i = 0; i < evalsPerClient; i++) {
          std::unique_ptr<NNResultBuf> fresh;
          NNResultBuf* buf = &kept;
          if(i % 2 == 1) {
            fresh = std::make_unique<NNResultBuf>();
            buf = fresh.get();
          }
          nnEval->evaluate(p.board, p.hist, p.pla, 0.5, *buf, nullptr, true, false);
          if(!buf->hasResult || legalMovesInPolicy(*buf->result) != p.board.x_size * p.board.y_size)
            wrongAnswers++;
        }
      });
      joinAll(clients);
      EXPECT_EQ(wrongAnswers.load(), 0);
    }
  }
}

// Random outputs depend only on the seed, the thread index and the sequence of requests served.
TEST_F(NNEvaluatorTest, RandomOutputsRepeatFromTheSeed) {
  auto run = [](const std::string& seed) {
    Logger logger;
    auto nnEval = makeRandomEvaluator();
    spawn(*nnEval, logger, 1, seed);
    std::vector<float> values;
    NNResultBuf buf;
    for(int i = 0; i < 5; i++) {
      Position p = makePosition(i, 7 + i);
      nnEval->evaluate(p.board, p.hist, p.pla, 0.5, buf, nullptr, true, i == 2);
      values.push_back(buf.result->whiteWinProb);
      values.push_back(buf.result->whiteScoreMean);
      values.push_back(buf.result->policyProbs[3]);
    }
    return values;
  };
  EXPECT_EQ(run("seed A"), run("seed A"));
  EXPECT_NE(run("seed A"), run("seed B"));
}

// skipCache always runs the net and still stores; a hit without a wanted owner map runs again for the map
// only and keeps the cached policy and values.
TEST_F(NNEvaluatorTest, SkipCacheAndOwnerMapRerun) {
  Logger logger;
  auto nnEval = makeRandomEvaluator();
  BatchGate gate;
  nnEval->setServerBatchHook(gate.hook());
  spawn(*nnEval, logger, 1);
  Position p = makePosition(4);
  NNResultBuf buf;

  nnEval->evaluate(p.board, p.hist, p.pla, 0.5, buf, nullptr, false, false);
  std::shared_ptr<NNOutput> first = buf.result;
  EXPECT_EQ(gate.batches(), 1);
  nnEval->evaluate(p.board, p.hist, p.pla, 0.5, buf, nullptr, true, false);
  std::shared_ptr<NNOutput> second = buf.result;
  EXPECT_EQ(gate.batches(), 2);
  EXPECT_NE(first, second);
  nnEval->evaluate(p.board, p.hist, p.pla, 0.5, buf, nullptr, false, false);
  EXPECT_EQ(buf.result, second);
  EXPECT_EQ(gate.batches(), 2);

  nnEval->evaluate(p.board, p.hist, p.pla, 0.5, buf, nullptr, false, true);
  EXPECT_EQ(gate.batches(), 3);
  ASSERT_NE(buf.result->whiteOwnerMap, nullptr);
  EXPECT_EQ(buf.result->whiteWinProb, second->whiteWinProb);
  EXPECT_EQ(buf.result->whiteScoreMeanSq, second->whiteScoreMeanSq);
  for(int i = 0; i < NNPos::MAX_NN_POLICY_SIZE; i++)
    ASSERT_EQ(buf.result->policyProbs[i], second->policyProbs[i]);
  std::shared_ptr<NNOutput> withMap = buf.result;
  nnEval->evaluate(p.board, p.hist, p.pla, 0.5, buf, nullptr, false, true);
  EXPECT_EQ(buf.result, withMap);
  EXPECT_EQ(gate.batches(), 3);

  nnEval->clearCache();
  nnEval->evaluate(p.board, p.hist, p.pla, 0.5, buf, nullptr, false, false);
  EXPECT_EQ(gate.batches(), 4);
}

TEST_F(NNEvaluatorTest, StatsAndNames) {
  auto nnEval = makeRandomEvaluator();
  EXPECT_EQ(nnEval->getModelName(), "random");
  EXPECT_EQ(nnEval->getModelFileName(), "/dev/null");
  EXPECT_EQ(nnEval->getPosLen(), 19);
  EXPECT_EQ(nnEval->getMaxBatchSize(), 8);
  EXPECT_EQ(nnEval->numRowsProcessed(), 0u);
  EXPECT_EQ(nnEval->numBatchesProcessed(), 0u);
  EXPECT_TRUE(std::isnan(nnEval->meanBatchSize()));
  nnEval->clearStats();
  EXPECT_EQ(nnEval->numBatchesProcessed(), 0u);
}
