// Self-play throughput: the whole selfplay command, run in this process on the example configuration,
// for a fixed number of games on 9x9 and on 19x19 boards, with 1 and with 8 game threads. Reports
// training rows written per second, games per hour, and the 8-thread speed-up over 1 thread measured in
// the same run.
//
// The network answers with random outputs (an empty models directory), so the figures measure the search,
// the game loop and the data path, not a network's forward pass.

#include <benchmark/benchmark.h>
#include <zip.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "commands/commandmains.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
  double seconds = 0.0;
  int64_t numGames = 0;
  int64_t numRows = 0;
};

// The row count of an archive, from the shape in the header of one of its arrays.
int64_t rowsInNpz(const std::string& path) {
  int err = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if(archive == nullptr) return 0;
  int64_t rows = 0;
  zip_file_t* file = zip_fopen(archive, "globalInputNC", 0);
  if(file != nullptr) {
    char header[256] = {0};
    zip_int64_t n = zip_fread(file, header, sizeof(header) - 1);
    if(n > 0) {
      std::string text(header, static_cast<size_t>(n));
      size_t pos = text.find("'shape'");
      if(pos != std::string::npos) pos = text.find('(', pos);
      if(pos != std::string::npos) rows = std::atoll(text.c_str() + pos + 1);
    }
    zip_fclose(file);
  }
  zip_discard(archive);
  return rows;
}

RunResult runSelfplay(int boardSize, int numGameThreads, int numGames) {
  const fs::path dir = fs::temp_directory_path() / ("torvel_bench_selfplay_" + std::to_string(boardSize) +
                                                    "_" + std::to_string(numGameThreads));
  fs::remove_all(dir);
  fs::create_directories(dir / "models");

  std::ifstream example(std::string(TORVEL_SOURCE_DIR) + "/configs/selfplay_example.cfg");
  std::stringstream cfg;
  cfg << example.rdbuf();
  cfg << "\nlogToStdout = false\n"
      << "bSizes = " << boardSize << "\nbSizeRelProbs = 1\n"
      << "dataPosLen = " << boardSize << "\nmaxBoardSizeForNNBuffer = " << boardSize << "\n"
      << "numGameThreads = " << numGameThreads << "\n"
      << "numGamesTotal = " << numGames << "\n"
      << "logGamesEvery = 100000\n";
  std::ofstream(dir / "selfplay.cfg") << cfg.str();

  const std::string cfgPath = (dir / "selfplay.cfg").string();
  const std::string modelsDir = (dir / "models").string();
  const std::string outputDir = (dir / "out").string();
  std::vector<const char*> argv = {"selfplay",    "-config-file",    cfgPath.c_str(), "-inputs-version", "5",
                                   "-models-dir", modelsDir.c_str(), "-output-dir",   outputDir.c_str()};

  // The command prints one line to standard output; keep the benchmark table clean.
  std::streambuf* saved = std::cout.rdbuf();
  std::ostringstream sink;
  std::cout.rdbuf(sink.rdbuf());
  auto start = std::chrono::steady_clock::now();
  int rc = selfplayMain(static_cast<int>(argv.size()), argv.data());
  auto end = std::chrono::steady_clock::now();
  std::cout.rdbuf(saved);

  RunResult result;
  result.seconds = std::chrono::duration<double>(end - start).count();
  if(rc != 0) return result;
  for(const auto& entry : fs::recursive_directory_iterator(outputDir)) {
    const std::string path = entry.path().string();
    if(entry.path().extension() == ".npz") result.numRows += rowsInNpz(path);
    if(entry.path().extension() == ".sgfs") {
      std::ifstream in(path);
      std::string line;
      while(std::getline(in, line))
        result.numGames++;
    }
  }
  fs::remove_all(dir);
  return result;
}

std::map<int, double> gamesPerHourOneThread;

void BM_Selfplay(benchmark::State& state) {
  const int boardSize = static_cast<int>(state.range(0));
  const int numGameThreads = static_cast<int>(state.range(1));
  // Enough games that every thread plays several.
  const int numGames = (boardSize <= 9 ? 4 : 1) * numGameThreads;
  RunResult total;
  for(auto _ : state) {
    RunResult r = runSelfplay(boardSize, numGameThreads, numGames);
    if(r.numGames == 0) {
      state.SkipWithError("selfplay failed or wrote no game");
      return;
    }
    state.SetIterationTime(r.seconds);
    total.seconds += r.seconds;
    total.numGames += r.numGames;
    total.numRows += r.numRows;
  }
  const double gamesPerHour = total.numGames / total.seconds * 3600.0;
  state.counters["games_per_hour"] = gamesPerHour;
  state.counters["rows_per_second"] = total.numRows / total.seconds;
  state.counters["rows_per_game"] = static_cast<double>(total.numRows) / total.numGames;
  if(numGameThreads == 1) {
    gamesPerHourOneThread[boardSize] = gamesPerHour;
  } else if(gamesPerHourOneThread.count(boardSize) > 0) {
    state.counters["speedup_over_1_thread"] = gamesPerHour / gamesPerHourOneThread[boardSize];
  }
  state.SetLabel("random network outputs");
}

BENCHMARK(BM_Selfplay)
    ->ArgNames({"board", "gameThreads"})
    ->Args({9, 1})
    ->Args({9, 8})
    ->Args({19, 1})
    ->Args({19, 8})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
