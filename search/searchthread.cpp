/*
 * Sets up and tears down the state one thread needs for a search. The constructor copies the root
 * position and history from the Search, seeds the generator from a string that identifies thread
 * and search, and allocates the scratch buffers up front.
 */
#include "search/searchthread.h"

#include <sstream>

#include "core/global.h"
#include "neuralnet/nnpos.h"
#include "search/search.h"

namespace {
// Equal inputs give an equal seed, and the thread index sets threads apart. The separators keep
// neighbouring numbers from running together: index 2, 10 moves and search 3 end up around the
// hash as "2$...$10$3".
std::string threadSeed(int threadIdx, const Search& search) {
  std::ostringstream hash;
  hash << search.rootBoard.pos_hash;
  return search.randSeed + "$searchThread$" + Global::intToString(threadIdx) + "$" + hash.str() + "$" +
         Global::int64ToString(static_cast<int64_t>(search.rootHistory.moveHistory.size())) + "$" +
         Global::int64ToString(search.numSearchesBegun);
}
}  // namespace

SearchThread::SearchThread(int idx, const Search& search, Logger* lg)
    : threadIdx(idx),
      pla(search.rootPla),
      board(search.rootBoard),
      history(search.rootHistory),
      rand(threadSeed(idx, search)),
      nnResultBuf(),
      logStream(nullptr),
      logger(lg),
      valueWeightsBuf(),
      weightSumsBuf(NNPos::MAX_NN_POLICY_SIZE),
      weightSqSumsBuf(NNPos::MAX_NN_POLICY_SIZE),
      winValuesBuf(NNPos::MAX_NN_POLICY_SIZE),
      noResultValuesBuf(NNPos::MAX_NN_POLICY_SIZE),
      scoreMeansBuf(NNPos::MAX_NN_POLICY_SIZE),
      scoreMeanSqsBuf(NNPos::MAX_NN_POLICY_SIZE),
      utilitySumsBuf(NNPos::MAX_NN_POLICY_SIZE),
      utilitySqSumsBuf(NNPos::MAX_NN_POLICY_SIZE),
      selfUtilitiesBuf(NNPos::MAX_NN_POLICY_SIZE),
      visitsBuf(NNPos::MAX_NN_POLICY_SIZE) {
  // Unlike the other buffers, which start at full length, this one starts empty with its capacity
  // reserved.
  valueWeightsBuf.reserve(NNPos::MAX_NN_POLICY_SIZE);
  if(logger != nullptr) logStream = logger->createOStream();
}

SearchThread::~SearchThread() { delete logStream; }
