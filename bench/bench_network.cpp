// The network on the backend: evaluations per second through NNEvaluator with many search threads, and the
// forward pass alone by batch size, its effective GFLOP/s (direct-convolution operation count) printed
// beside the FMA peak measured in the same run.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifdef TORVEL_USE_CPU_LAYER
#include <omp.h>

#include "neuralnet/cudabackend/cpulayer/cpulayer.h"
#endif

#include "bench/fmapeak.h"
#include "core/logger.h"
#include "game/board.h"
#include "game/boardhistory.h"
#include "game/rules.h"
#include "neuralnet/cudabackend/loadedmodel.h"
#include "neuralnet/nneval.h"
#include "neuralnet/nninterface.h"
#include "tests/support/modelwriter.h"

namespace {

ModelWriter::RandomModelShape benchShape(int numBlocks, int channels) {
  ModelWriter::RandomModelShape shape;
  shape.version = 6;
  // Every fifth block pools globally, as in the usual networks of these sizes.
  shape.blocks.clear();
  for(int i = 0; i < numBlocks; i++)
    shape.blocks += (i % 5 == 2) ? 'g' : 'o';
  shape.trunkChannels = channels;
  shape.regularChannels = channels * 3 / 4;
  shape.dilatedChannels = channels - shape.regularChannels;
  shape.gpoolChannels = channels / 4;
  shape.p1Channels = 32;
  shape.g1Channels = 32;
  shape.v1Channels = 32;
  shape.v2Channels = 64;
  shape.initialConvSize = 5;
  shape.seed = "bench " + std::to_string(numBlocks) + "x" + std::to_string(channels);
  return shape;
}

// Multiply-adds of every convolution and matrix product of one position, counted as 2 operations each.
double flopsPerPosition(const ModelDesc& d, int xySize) {
  auto conv = [&](const ConvLayerDesc& c) {
    return 2.0 * xySize * c.inChannels * c.outChannels * c.convYSize * c.convXSize;
  };
  auto mul = [](const MatMulLayerDesc& m) { return 2.0 * m.inChannels * m.outChannels; };
  double flops = conv(d.trunk.initialConv) + mul(d.trunk.initialMatMul);
  for(const TrunkBlockDesc& b : d.trunk.blocks) {
    if(const ResidualBlockDesc* o = b.ordinary()) flops += conv(o->regularConv) + conv(o->finalConv);
    if(const DilatedResidualBlockDesc* dl = b.dilated())
      flops += conv(dl->regularConv) + conv(dl->dilatedConv) + conv(dl->finalConv);
    if(const GPoolResidualBlockDesc* g = b.gpool())
      flops += conv(g->regularConv) + conv(g->gpoolConv) + conv(g->finalConv) + mul(g->gpoolToBiasMul);
  }
  const PolicyHeadDesc& p = d.policyHead;
  flops += conv(p.p1Conv) + conv(p.g1Conv) + conv(p.p2Conv) + mul(p.gpoolToBiasMul) + mul(p.gpoolToPassMul);
  const ValueHeadDesc& v = d.valueHead;
  flops += conv(v.v1Conv) + conv(v.vOwnershipConv) + mul(v.v2Mul) + mul(v.v3Mul) + mul(v.sv3Mul);
  return flops;
}

// The threads one handle computes on while this many handles exist: its share of the usable cores in the
// CPU layer, else one feeding thread of the GPU.
int computeThreads(int handles) {
#ifdef TORVEL_USE_CPU_LAYER
  return std::max(1, std::min(CpuLayer::usableCores(), omp_get_max_threads()) / std::max(1, handles));
#else
  (void)handles;
  return 1;
#endif
}

// Caps the CPU layer's teams on the calling thread within a scope (0: no cap beyond the usable cores).
class ThreadCap {
 public:
  explicit ThreadCap(int threads) {
#ifdef TORVEL_USE_CPU_LAYER
    previous = omp_get_max_threads();
    if(threads > 0) omp_set_num_threads(threads);
#else
    (void)threads;
#endif
  }
  ~ThreadCap() {
#ifdef TORVEL_USE_CPU_LAYER
    omp_set_num_threads(previous);
#endif
  }

 private:
  int previous = 1;
};

// The forward pass alone on one handle: batch rows of 19x19 positions through getOutput, on the given
// number of threads (0: the handle's share of the usable cores, all of them for one handle). The handle is
// built under the cap, so its convolutions are prepared for that team.
void BM_ForwardPass(benchmark::State& state) {
  const int numBlocks = (int)state.range(0);
  const int channels = (int)state.range(1);
  const int batch = (int)state.range(2);
  ThreadCap cap((int)state.range(3));
  LoadedModel model(ModelWriter::randomModelDesc(benchShape(numBlocks, channels)));
  LocalGpuHandle* handle = createLocalGpuHandle(&model, nullptr, batch, 19, true, true, 0, false, true);
  InputBuffers* buffers = createInputBuffers(&model, batch, 19);
  for(int row = 0; row < batch; row++) {
    float* spatial = spatialRowPtr(buffers, row);
    for(int i = 0; i < 361 * model.modelDesc.numInputChannels; i++)
      spatial[i] = (i % model.modelDesc.numInputChannels == 0 || (i * 7919 + row) % 5 == 0) ? 1.0f : 0.0f;
    float* global = globalRowPtr(buffers, row);
    for(int i = 0; i < model.modelDesc.numInputGlobalChannels; i++)
      global[i] = 0.0f;
  }
  bool* flags = symmetryFlagsPtr(buffers);
  flags[0] = flags[1] = flags[2] = false;
  std::vector<std::unique_ptr<NNOutput>> owned;
  std::vector<NNOutput*> outputs;
  for(int i = 0; i < batch; i++) {
    owned.push_back(std::make_unique<NNOutput>());
    outputs.push_back(owned.back().get());
  }
  getOutput(handle, buffers, batch, outputs);

  const auto start = std::chrono::steady_clock::now();
  for(auto _ : state)
    getOutput(handle, buffers, batch, outputs);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double gflops = flopsPerPosition(model.modelDesc, 361) * batch * state.iterations() / seconds / 1e9;
  const double peak = fmaPeakGflops(computeThreads(1));
  state.counters["threads"] = computeThreads(1);
  state.counters["positions/s"] = batch * state.iterations() / seconds;
  state.counters["GFLOPs"] = gflops;
  state.counters["peakGFLOPs"] = peak;
  state.counters["ofPeak"] = gflops / peak;
  freeInputBuffers(buffers);
  freeLocalGpuHandle(handle);
}
// Batch 8 of the 15x192 network also on 1, 8 and 15 threads: the rate against the peak of as many cores.
BENCHMARK(BM_ForwardPass)
    ->ArgNames({"blocks", "channels", "batch", "threads"})
    ->ArgsProduct({{6}, {96}, {1, 8, 16, 32}, {0}})
    ->ArgsProduct({{10}, {128}, {1, 8, 16, 32}, {0}})
    ->ArgsProduct({{15}, {192}, {1, 16, 32}, {0}})
    ->ArgsProduct({{15}, {192}, {8}, {1, 8, 15}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Search-like load: each thread evaluates its own stream of distinct positions (no cache hits) through
// one evaluator whose server batches them.
void BM_NNEvaluatorThroughput(benchmark::State& state) {
  const int numBlocks = (int)state.range(0);
  const int channels = (int)state.range(1);
  const int numThreads = (int)state.range(2);
  const int numServers = (int)state.range(3);
  Board::initHash();
  std::string file =
      "/tmp/torvel_bench_" + std::to_string(numBlocks) + "x" + std::to_string(channels) + ".txt";
  ModelWriter::writeModelFile(file, ModelWriter::randomModelDesc(benchShape(numBlocks, channels)), false);
  Logger logger;
  const int maxBatchSize = std::max(1, numThreads / numServers);
  NNEvaluator nnEval("bench", file, 0, maxBatchSize, numThreads * 2 + 16, 19, true, true, 16, 8, false, false,
                     1.0f);
  nnEval.spawnServerThreads(numServers, false, "bench", 0, logger, std::vector<int>(numServers, 0), false,
                            true);

  const int evalsPerThread = std::max(4, 64 / numThreads);
  std::atomic<int> batchesDone(0);
  for(auto _ : state) {
    std::vector<std::thread> threads;
    for(int t = 0; t < numThreads; t++)
      threads.emplace_back([&, t]() {
        NNResultBuf buf;
        Board board(19, 19);
        BoardHistory hist(board, P_BLACK, Rules::makeTrompTaylor(), 0);
        Player pla = P_BLACK;
        for(int i = 0; i < evalsPerThread; i++) {
          int point = (t * 97 + i * 31) % 361;
          Loc loc = Board::locOf(point % 19, point / 19, 19);
          if(hist.isLegal(board, loc, pla)) {
            hist.applyMove(board, loc, pla, nullptr);
            pla = getOpp(pla);
          }
          nnEval.evaluate(board, hist, pla, 0.5, buf, nullptr, true, false);
        }
      });
    for(std::thread& th : threads)
      th.join();
    batchesDone++;
  }
  state.SetItemsProcessed((int64_t)state.iterations() * numThreads * evalsPerThread);
  state.counters["evals/s"] = benchmark::Counter((double)state.iterations() * numThreads * evalsPerThread,
                                                 benchmark::Counter::kIsRate);
  state.counters["meanBatch"] = nnEval.meanBatchSize();
  state.counters["computeThreads"] = computeThreads(numServers);
  std::remove(file.c_str());
}
// One server thread batching every search thread's requests on all cores; and several server threads each
// computing its own batches on its share of the cores.
BENCHMARK(BM_NNEvaluatorThroughput)
    ->ArgNames({"blocks", "channels", "searchThreads", "servers"})
    ->ArgsProduct({{6}, {96}, {1, 8, 16}, {1}})
    ->ArgsProduct({{10}, {128}, {1, 8, 16}, {1}})
    ->ArgsProduct({{15}, {192}, {1, 8, 16}, {1}})
    ->ArgsProduct({{6}, {96}, {8, 16}, {8}})
    ->ArgsProduct({{10}, {128}, {8, 16}, {8}})
    ->ArgsProduct({{15}, {192}, {8, 16}, {8}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
