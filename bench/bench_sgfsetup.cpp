#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/global.h"
#include "game/kohashlookup.h"
#include "game/sgf.h"
#include "game/sgfwriter.h"

namespace {

// A long game of random moves under positional superko on a small board: captures and refills keep every
// point in play, so each move's superko check looks at the whole history.
std::string longGameSgf(int size, int numMoves) {
  Board board(size, size);
  BoardHistory hist(board, P_BLACK, Rules(Rules::POSITIONAL, Rules::AREA, false, 7.5f), 0);
  KoHashLookup lookup;
  std::mt19937 rand(5);
  std::ostringstream sgf;
  sgf << "(;FF[4]SZ[" << size << "]KM[7.5]RU[koPOSITIONALscoreAREAsui0]";
  Player pla = P_BLACK;
  for(int i = 0; i < numMoves && !hist.isGameFinished; i++) {
    std::vector<Loc> legal;
    for(int y = 0; y < size; y++)
      for(int x = 0; x < size; x++) {
        Loc loc = Board::locOf(x, y, size);
        if(hist.isLegal(board, loc, pla)) legal.push_back(loc);
      }
    Loc loc = legal.empty() ? Board::PASS_LOC : legal[rand() % legal.size()];
    lookup.extend(hist);
    hist.applyMove(board, loc, pla, &lookup);
    sgf << (pla == P_BLACK ? ";B[" : ";W[");
    SgfWriter::writeLoc(sgf, loc, size);
    sgf << "]";
    pla = getOpp(pla);
  }
  sgf << ")";
  return sgf.str();
}

double secondsToSetUp(const SgfRecord& rec, int turns) {
  Board board;
  Player pla;
  BoardHistory hist;
  auto t0 = std::chrono::steady_clock::now();
  rec.setupPositionAtTurn(Rules(), board, pla, hist, turns);
  benchmark::DoNotOptimize(board.pos_hash);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Setting up a record eight times as long should take about eight times as long (a quadratic set-up would
// take 64 times): timeRatio is measured on the same record in the same run.
void BM_SgfSetupLongSuperkoRecord(benchmark::State& state) {
  Board::initHash();
  const int numMoves = static_cast<int>(state.range(0));
  std::unique_ptr<SgfRecord> rec(SgfRecord::fromString(longGameSgf(9, numMoves)));
  const int full = static_cast<int>(rec->moves.size());
  double shortTime = 0;
  double longTime = 0;
  for(auto _ : state) {
    shortTime += secondsToSetUp(*rec, full / 8);
    longTime += secondsToSetUp(*rec, full);
  }
  state.counters["moves"] = full;
  state.counters["timeRatio"] = longTime / shortTime;
  state.counters["usPerMove"] = longTime / state.iterations() / full * 1e6;
}
BENCHMARK(BM_SgfSetupLongSuperkoRecord)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace
