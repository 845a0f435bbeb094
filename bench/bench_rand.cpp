/*
 * Times single draws from Rand, its seeding from text and SHA-256 hashing, with each generator
 * built from a fixed text before the timing loop so that construction stays out of the draw
 * timings.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "core/rand.h"
#include "core/sha2.h"

namespace {

void BM_RandNextUInt(benchmark::State& state) {
  Rand rand("bench");
  for(auto _ : state)
    benchmark::DoNotOptimize(rand.nextUInt());
}
BENCHMARK(BM_RandNextUInt);

void BM_RandNextUIntBounded(benchmark::State& state) {
  Rand rand("bench");
  for(auto _ : state)
    benchmark::DoNotOptimize(rand.nextUInt(361));
}
BENCHMARK(BM_RandNextUIntBounded);

void BM_RandNextDouble(benchmark::State& state) {
  Rand rand("bench");
  for(auto _ : state)
    benchmark::DoNotOptimize(rand.nextDouble());
}
BENCHMARK(BM_RandNextDouble);

void BM_RandNextGaussian(benchmark::State& state) {
  Rand rand("bench");
  for(auto _ : state)
    benchmark::DoNotOptimize(rand.nextGaussian());
}
BENCHMARK(BM_RandNextGaussian);

// Dirichlet noise at the root draws one gamma variate per legal move, typically with a small shape.
void BM_RandNextGamma(benchmark::State& state) {
  Rand rand("bench");
  // Benchmark arguments are integers, so the shape comes in hundredths: 3 gives 0.03, 100 gives 1
  // and 400 gives 4.
  const double shape = state.range(0) / 100.0;
  for(auto _ : state)
    benchmark::DoNotOptimize(rand.nextGamma(shape));
}
BENCHMARK(BM_RandNextGamma)->Arg(3)->Arg(100)->Arg(400);

void BM_RandSeedFromText(benchmark::State& state) {
  Rand rand("bench");
  // Makes each iteration seed from a different text; building that string is part of the measured
  // time.
  int i = 0;
  for(auto _ : state)
    rand.init("seed" + std::to_string(i++));
}
BENCHMARK(BM_RandSeedFromText);

void BM_Sha256(benchmark::State& state) {
  // Filled with a non-zero character, since the hash call gets a C string and no length.
  const std::string msg(static_cast<size_t>(state.range(0)), 'x');
  uint64_t out[4];
  for(auto _ : state) {
    SHA2::hash256Words64(msg.c_str(), out);
    benchmark::DoNotOptimize(out[0]);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Sha256)->Arg(64)->Arg(4096);

}  // namespace
