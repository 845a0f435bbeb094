// Evaluator overhead with random outputs (queueing, batching, waking and finishing, without a network), the
// cost of encoding input rows on a ladder-heavy board, and the start-up cost of the score-value table.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "core/logger.h"
#include "game/board.h"
#include "game/boardhistory.h"
#include "game/rules.h"
#include "neuralnet/nneval.h"
#include "neuralnet/nninputs.h"
#include "neuralnet/scorevalue.h"

namespace {

struct Position {
  Board board;
  BoardHistory hist;
};

// Each client its own position, so that with the cache on only repeats of a client's own position hit.
Position clientPosition(int idx) {
  Position p{Board(19, 19), BoardHistory()};
  p.hist.clear(p.board, P_BLACK, Rules::makeTrompTaylor(), 0);
  p.hist.applyMove(p.board, Board::locOf(idx % 19, idx / 19, 19), P_BLACK, nullptr);
  return p;
}

// Evaluations per second of numClients threads through one evaluator with two server threads; without
// spin, every wait blocks at once.
double evalsPerSecond(int numClients, int evalsPerClient, bool skipCache, bool spin = true) {
  Board::initHash();
  Logger logger;
  NNEvaluator nnEval("random", "/dev/null", 0, 16, numClients * 2 + 16, 19, false, false, 16, 6, true, false,
                     1.0f);
  if(!spin) nnEval.setSpinBeforeBlocking(std::chrono::nanoseconds(0));
  nnEval.spawnServerThreads(2, false, "bench", 0, logger, {0, 0}, false, false);
  std::vector<std::thread> clients;
  auto start = std::chrono::steady_clock::now();
  for(int t = 0; t < numClients; t++) {
    clients.emplace_back([&, t]() {
      Position p = clientPosition(t);
      NNResultBuf buf;
      for(int i = 0; i < evalsPerClient; i++)
        nnEval.evaluate(p.board, p.hist, P_WHITE, 0.5, buf, nullptr, skipCache, false);
    });
  }
  for(std::thread& t : clients)
    t.join();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return numClients * static_cast<double>(evalsPerClient) / seconds;
}

void BM_EvaluateRandomOutputs(benchmark::State& state) {
  const int numClients = static_cast<int>(state.range(0));
  const bool skipCache = state.range(1) != 0;
  const int evalsPerClient = 2000;
  double rate = 0;
  for(auto _ : state)
    rate = evalsPerSecond(numClients, evalsPerClient, skipCache);
  state.counters["evals_per_s"] = rate;
  state.counters["us_per_eval"] = 1e6 / rate;
  // Measured again in this run: the throughput of one client beside this many, and of this many clients
  // when every wait blocks at once instead of spinning briefly first.
  state.counters["vs_1_client"] = rate / evalsPerSecond(1, evalsPerClient, skipCache);
  state.counters["us_per_eval_blocking"] = 1e6 / evalsPerSecond(numClients, evalsPerClient, skipCache, false);
}
BENCHMARK(BM_EvaluateRandomOutputs)
    ->ArgsProduct({{1, 4, 16}, {1, 0}})
    ->ArgNames({"clients", "skipCache"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Two-liberty white stones that black can chase, tiled over the board: every one is a long ladder read.
Position ladderHeavyPosition() {
  Board::initHash();
  Position p{Board(19, 19), BoardHistory()};
  for(int ty = 0; ty + 1 < 19; ty += 4) {
    for(int tx = 0; tx + 1 < 19; tx += 4) {
      p.board.setStone(Board::locOf(tx + 1, ty + 1, 19), C_WHITE);
      p.board.setStone(Board::locOf(tx + 1, ty, 19), C_BLACK);
      p.board.setStone(Board::locOf(tx, ty + 1, 19), C_BLACK);
    }
  }
  p.hist.clear(p.board, P_BLACK, Rules::makeTrompTaylor(), 0);
  return p;
}

void BM_EncodeRowLadderHeavy(benchmark::State& state) {
  const int version = static_cast<int>(state.range(0));
  Position p = ladderHeavyPosition();
  int laddered = 0;
  NNInputs::forEachLadderChain(p.board, 19, [&](Loc, int, const std::vector<Loc>&) { laddered++; });
  std::vector<float> row(22 * 19 * 19), global(14);
  for(auto _ : state) {
    if(version == 3)
      NNInputs::encodeRowV3(p.board, p.hist, P_BLACK, 0.5, 19, true, row.data(), global.data());
    else if(version == 4)
      NNInputs::encodeRowV4(p.board, p.hist, P_BLACK, 0.5, 19, true, row.data(), global.data());
    else
      NNInputs::encodeRowV5(p.board, p.hist, P_BLACK, 0.5, 19, true, row.data(), global.data());
    benchmark::DoNotOptimize(row.data());
  }
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["laddered_stones"] = laddered;
  // Beside version 5, which has no ladder or area planes, timed in this run.
  const int reps = 2000;
  auto start = std::chrono::steady_clock::now();
  for(int i = 0; i < reps; i++) {
    NNInputs::encodeRowV5(p.board, p.hist, P_BLACK, 0.5, 19, true, row.data(), global.data());
    benchmark::DoNotOptimize(row.data());
  }
  double v5Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / reps;
  state.counters["v5_rows_per_s"] = 1.0 / v5Seconds;
}
BENCHMARK(BM_EncodeRowLadderHeavy)->Arg(3)->Arg(4)->Arg(5)->ArgName("version")->Unit(benchmark::kMicrosecond);

// Built once per process; the first call pays for it. Reported beside the cost of one lookup.
void BM_ScoreValueTableBuild(benchmark::State& state) {
  Board::initHash();
  double seconds = 0;
  for(auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    ScoreValueMath::buildExpectedValueTable();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  Board board(19, 19);
  const int numLookups = 1000000;
  double sum = 0;
  auto start = std::chrono::steady_clock::now();
  for(int i = 0; i < numLookups; i++)
    sum += ScoreValueMath::lookupExpectedScoreValue((i % 200) - 100.0, (i % 37) * 0.5, 0, 2, board);
  double lookupSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  benchmark::DoNotOptimize(sum);
  state.counters["build_s"] = seconds;
  state.counters["lookup_ns"] = lookupSeconds / numLookups * 1e9;
  state.counters["build_in_lookups"] = seconds / (lookupSeconds / numLookups);
}
BENCHMARK(BM_ScoreValueTableBuild)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
