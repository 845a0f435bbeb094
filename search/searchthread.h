#ifndef SEARCH_SEARCHTHREAD_H_
#define SEARCH_SEARCHTHREAD_H_

#include <cstdint>
#include <ostream>
#include <vector>

#include "core/logger.h"
#include "core/rand.h"
#include "game/board.h"
#include "game/boardhistory.h"
#include "neuralnet/nneval.h"

class Search;

// The state of one thread during one search: its own copy of the root position, changed while it
// descends and restored after every playout, its generator, its evaluation buffer and scratch space.
struct SearchThread {
  int32_t threadIdx;  // 0 the calling thread, 1.. started threads, -1 the preparation

  Player pla;
  Board board;
  // A copy of the root history: it keeps the root's history id, so the root's KoHashLookup stays trusted.
  BoardHistory history;

  Rand rand;
  NNResultBuf nnResultBuf;

  std::ostream* logStream;  // owned, null without a logger
  Logger* logger;

  std::vector<double> valueWeightsBuf;
  std::vector<double> weightSumsBuf;
  std::vector<double> weightSqSumsBuf;
  std::vector<double> winValuesBuf;
  std::vector<double> noResultValuesBuf;
  std::vector<double> scoreMeansBuf;
  std::vector<double> scoreMeanSqsBuf;
  std::vector<double> utilitySumsBuf;
  std::vector<double> utilitySqSumsBuf;
  std::vector<double> selfUtilitiesBuf;
  std::vector<int64_t> visitsBuf;

  SearchThread(int threadIdx, const Search& search, Logger* logger);
  ~SearchThread();

  SearchThread(const SearchThread&) = delete;
  SearchThread& operator=(const SearchThread&) = delete;
};

#endif  // SEARCH_SEARCHTHREAD_H_
