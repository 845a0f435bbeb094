// Board speed: random legal playouts (moves per second on one thread) and the cost of copying a board.

#include <benchmark/benchmark.h>

#include <vector>

#include "core/rand.h"
#include "game/board.h"

namespace {

// A point whose orthogonal neighbours are all the player's stones or walls: filling it only hurts the
// player, and skipping it lets random playouts end.
bool isOwnEye(const Board& board, Loc loc, Player pla) {
  for(int i = 0; i < 4; i++) {
    Color c = board.colors[loc + board.adj_offsets[i]];
    if(c != pla && c != C_WALL) return false;
  }
  return true;
}

// A random legal move that fills no own eye: a few random empty points are tried, then it passes.
Loc chooseRandomMove(const Board& board, Rand& rand, Player pla) {
  int numEmpty = board.empty_list.size();
  for(int tries = 0; tries < 16 && numEmpty > 0; tries++) {
    Loc loc = board.empty_list[static_cast<int32_t>(rand.nextUInt(static_cast<uint32_t>(numEmpty)))];
    if(board.isLegal(loc, pla, false) && !isOwnEye(board, loc, pla)) return loc;
  }
  return Board::PASS_LOC;
}

// Plays random legal moves until both players pass; returns the number of moves (passes included).
int64_t randomPlayout(Board& board, Rand& rand) {
  Player pla = P_BLACK;
  int consecutivePasses = 0;
  int64_t numMoves = 0;
  const int maxMoves = board.x_size * board.y_size * 3;
  while(consecutivePasses < 2 && numMoves < maxMoves) {
    Loc move = chooseRandomMove(board, rand, pla);
    board.playUnchecked(move, pla);
    consecutivePasses = move == Board::PASS_LOC ? consecutivePasses + 1 : 0;
    numMoves++;
    pla = getOpp(pla);
  }
  return numMoves;
}

void BM_RandomPlayout(benchmark::State& state) {
  Board::initHash();
  const int size = static_cast<int>(state.range(0));
  const Board empty(size, size);
  Rand rand("bench random playout");
  int64_t totalMoves = 0;
  for(auto _ : state) {
    Board board = empty;
    totalMoves += randomPlayout(board, rand);
    benchmark::DoNotOptimize(board.pos_hash);
  }
  state.SetItemsProcessed(totalMoves);
  state.counters["moves/playout"] =
      benchmark::Counter(static_cast<double>(totalMoves) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_RandomPlayout)->Arg(9)->Arg(19);

// The same playouts through playWithUndo, then undone move by move.
void BM_RandomPlayoutWithUndo(benchmark::State& state) {
  Board::initHash();
  const int size = static_cast<int>(state.range(0));
  Board board(size, size);
  Rand rand("bench random playout with undo");
  std::vector<Board::UndoRecord> records;
  int64_t totalMoves = 0;
  for(auto _ : state) {
    records.clear();
    Player pla = P_BLACK;
    int consecutivePasses = 0;
    while(consecutivePasses < 2 && static_cast<int>(records.size()) < size * size * 3) {
      Loc move = chooseRandomMove(board, rand, pla);
      records.push_back(board.playWithUndo(move, pla));
      consecutivePasses = move == Board::PASS_LOC ? consecutivePasses + 1 : 0;
      pla = getOpp(pla);
    }
    for(size_t i = records.size(); i-- > 0;)
      board.undo(records[i]);
    totalMoves += static_cast<int64_t>(records.size());
    benchmark::DoNotOptimize(board.pos_hash);
  }
  state.SetItemsProcessed(totalMoves);
}
BENCHMARK(BM_RandomPlayoutWithUndo)->Arg(9)->Arg(19);

void BM_BoardCopy(benchmark::State& state) {
  Board::initHash();
  const int size = static_cast<int>(state.range(0));
  Board source(size, size);
  Rand rand("bench board copy");
  for(int i = 0; i < size * size / 2; i++) {
    Loc loc =
        source
            .empty_list[static_cast<int32_t>(rand.nextUInt(static_cast<uint32_t>(source.empty_list.size())))];
    source.tryPlayMove(loc, i % 2 == 0 ? P_BLACK : P_WHITE, false);
  }
  for(auto _ : state) {
    Board copy = source;
    benchmark::DoNotOptimize(&copy);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(sizeof(Board)));
}
BENCHMARK(BM_BoardCopy)->Arg(9)->Arg(19);

}  // namespace
