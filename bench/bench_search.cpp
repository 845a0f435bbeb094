// Search speed with random network outputs: playouts per second on an empty and on a mid-game 19 by 19
// board at 1, 2, 4 and 8 search threads, the 8-to-1 thread speed-up measured in one run (also with every
// thread blocking at once instead of spinning briefly first, and beside one busy loop per core), and the
// memory a tree takes per node.

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <unordered_set>
#include <vector>

#include "core/logger.h"
#include "core/rand.h"
#include "core/timer.h"
#include "game/boardhistory.h"
#include "neuralnet/nneval.h"
#include "neuralnet/scorevalue.h"
#include "search/search.h"
#include "search/treelock.h"

namespace {

constexpr int64_t VISITS_PER_SEARCH = 6000;
constexpr int NUM_SERVER_THREADS = 2;

struct Position {
  Board board;
  BoardHistory hist;
  Player pla;
};

Position makePosition(bool midGame) {
  Board board(19, 19);
  Position pos{board, BoardHistory(board, P_BLACK, Rules::makeTrompTaylor(), 0), P_BLACK};
  if(!midGame) return pos;
  Rand rand("bench search mid-game");
  for(int moveIdx = 0; moveIdx < 120;) {
    Loc loc = Board::locOf(static_cast<int>(rand.nextUInt(19)), static_cast<int>(rand.nextUInt(19)), 19);
    if(!pos.hist.isLegal(pos.board, loc, pos.pla)) continue;
    pos.hist.applyMove(pos.board, loc, pos.pla, nullptr);
    pos.pla = getOpp(pos.pla);
    moveIdx++;
  }
  return pos;
}

struct Fixture {
  Logger logger;
  std::unique_ptr<NNEvaluator> nnEval;
  Position positions[2];
  std::chrono::nanoseconds evalSpin;
  std::chrono::nanoseconds treeLockSpin;

  Fixture() : logger(), nnEval(), positions{makePosition(false), makePosition(true)} {
    // Two server threads keep up with the random outputs of eight search threads while batching their
    // requests, as one GPU would.
    nnEval = std::make_unique<NNEvaluator>("random", "/dev/null", 0, 16, 1024, 19, false, false, 18, 12, true,
                                           false, 1.0f);
    nnEval->spawnServerThreads(NUM_SERVER_THREADS, false, "bench search", 0, logger,
                               std::vector<int>(NUM_SERVER_THREADS, 0), false, false);
    evalSpin = nnEval->getSpinBeforeBlocking();
    treeLockSpin = TreeLock::getSpinBeforeBlocking();
  }
  // The shipped spins before blocking, or none: every wait blocks at once.
  void setSpinning(bool spin) {
    nnEval->setSpinBeforeBlocking(spin ? evalSpin : std::chrono::nanoseconds(0));
    TreeLock::setSpinBeforeBlocking(spin ? treeLockSpin : std::chrono::nanoseconds(0));
  }
  static Fixture& get() {
    Board::initHash();
    ScoreValueMath::buildExpectedValueTable();
    static Fixture fixture;
    return fixture;
  }
};

// One search from an empty tree and an empty cache; returns playouts per second.
double timedSearch(Fixture& f, const Position& pos, int numThreads, int64_t* numNodes = nullptr,
                   double* bytesPerNode = nullptr) {
  f.nnEval->clearCache();
  SearchParams params;
  params.maxVisits = VISITS_PER_SEARCH;
  params.numSearchThreads = numThreads;
  Search search(params, f.nnEval.get(), "bench search");
  search.setPosition(pos.pla, pos.board, pos.hist);
  search.prepareSearch(nullptr);  // the root's own evaluation is not a playout
  Timer timer;
  search.searchToLimits(pos.pla, nullptr, nullptr);
  double seconds = timer.getSeconds();
  int64_t playouts = search.getRootVisits();

  if(numNodes != nullptr) {
    // Nodes, their children arrays, and each distinct network output the tree holds.
    std::vector<SearchNode*> stack{search.rootNode};
    std::unordered_set<const NNOutput*> outputs;
    int64_t nodes = 0;
    double bytes = 0;
    while(!stack.empty()) {
      SearchNode* node = stack.back();
      stack.pop_back();
      nodes++;
      bytes += sizeof(SearchNode) + node->childrenCapacity * sizeof(SearchNode*);
      if(node->nnOutput != nullptr && outputs.insert(node->nnOutput.get()).second) {
        bytes += sizeof(NNOutput);
        if(node->nnOutput->whiteOwnerMap != nullptr) bytes += sizeof(float) * 19 * 19;
      }
      for(int i = 0; i < node->numChildren; i++)
        stack.push_back(node->children[i]);
    }
    *numNodes = nodes;
    *bytesPerNode = bytes / nodes;
  }
  return seconds > 0 ? playouts / seconds : 0.0;
}

void BM_SearchPlayouts(benchmark::State& state) {
  Fixture& f = Fixture::get();
  const Position& pos = f.positions[state.range(0)];
  const int numThreads = static_cast<int>(state.range(1));
  double totalRate = 0.0;
  int64_t numNodes = 0;
  double bytesPerNode = 0.0;
  for(auto _ : state)
    totalRate += timedSearch(f, pos, numThreads, &numNodes, &bytesPerNode);
  state.counters["playouts/s"] = benchmark::Counter(totalRate / static_cast<double>(state.iterations()));
  state.counters["nodes"] = benchmark::Counter(static_cast<double>(numNodes));
  state.counters["bytes/node"] = benchmark::Counter(bytesPerNode);
  state.counters["sizeof(SearchNode)"] = benchmark::Counter(sizeof(SearchNode));
  state.SetLabel(state.range(0) == 0 ? "empty 19x19" : "mid-game 19x19");
}
BENCHMARK(BM_SearchPlayouts)
    ->ArgsProduct({{0, 1}, {1, 2, 4, 8}})
    ->ArgNames({"midgame", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// 1 and 8 threads alternately in one run, so that both see the same machine load; with the shipped spins
// before blocking and with none.
void BM_SearchThreadScaling(benchmark::State& state) {
  Fixture& f = Fixture::get();
  const Position& pos = f.positions[state.range(0)];
  const bool spin = state.range(1) != 0;
  f.setSpinning(spin);
  double rate1 = 0.0;
  double rate8 = 0.0;
  for(auto _ : state) {
    rate1 += timedSearch(f, pos, 1);
    rate8 += timedSearch(f, pos, 8);
  }
  f.setSpinning(true);
  double n = static_cast<double>(state.iterations());
  state.counters["playouts/s 1 thread"] = benchmark::Counter(rate1 / n);
  state.counters["playouts/s 8 threads"] = benchmark::Counter(rate8 / n);
  state.counters["ratio 8/1"] = benchmark::Counter(rate8 / rate1);
  state.SetLabel(std::string(state.range(0) == 0 ? "empty 19x19" : "mid-game 19x19") +
                 (spin ? "" : ", blocking at once"));
}
BENCHMARK(BM_SearchThreadScaling)
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->ArgNames({"midgame", "spin"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// One busy loop pinned to each core this process may use, as on a user's machine running other
// programs.
class BusyLoops {
 public:
  BusyLoops() : stop(false) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if(sched_getaffinity(0, sizeof(allowed), &allowed) != 0) return;
    for(int cpu = 0; cpu < CPU_SETSIZE; cpu++) {
      if(!CPU_ISSET(cpu, &allowed)) continue;
      threads.emplace_back([this]() {
        uint64_t x = 1;
        while(!stop.load(std::memory_order_relaxed))
          x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        benchmark::DoNotOptimize(x);
      });
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpu, &one);
      pthread_setaffinity_np(threads.back().native_handle(), sizeof(one), &one);
    }
  }
  ~BusyLoops() {
    stop.store(true);
    for(std::thread& t : threads)
      t.join();
  }
  int count() const { return static_cast<int>(threads.size()); }

 private:
  std::atomic<bool> stop;
  std::vector<std::thread> threads;
};

// Beside one busy loop per core, spinning before blocking must not cost much against blocking at once:
// spins and blocking alternate in one run, at 1 and at 8 search threads.
void BM_SearchBusyMachine(benchmark::State& state) {
  Fixture& f = Fixture::get();
  const Position& pos = f.positions[1];
  BusyLoops busy;
  double spin1 = 0.0, spin8 = 0.0, block1 = 0.0, block8 = 0.0;
  for(auto _ : state) {
    f.setSpinning(true);
    spin1 += timedSearch(f, pos, 1);
    spin8 += timedSearch(f, pos, 8);
    f.setSpinning(false);
    block1 += timedSearch(f, pos, 1);
    block8 += timedSearch(f, pos, 8);
  }
  f.setSpinning(true);
  double n = static_cast<double>(state.iterations());
  state.counters["busy loops"] = benchmark::Counter(busy.count());
  state.counters["playouts/s 8 threads"] = benchmark::Counter(spin8 / n);
  state.counters["playouts/s 8 threads blocking"] = benchmark::Counter(block8 / n);
  state.counters["spin/blocking 8 threads"] = benchmark::Counter(spin8 / block8);
  state.counters["spin/blocking 1 thread"] = benchmark::Counter(spin1 / block1);
  state.counters["ratio 8/1"] = benchmark::Counter(spin8 / spin1);
  state.SetLabel("mid-game 19x19");
}
BENCHMARK(BM_SearchBusyMachine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
