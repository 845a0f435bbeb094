#ifndef NEURALNET_NNEVAL_H_
#define NEURALNET_NNEVAL_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/hash.h"
#include "core/logger.h"
#include "core/rand.h"
#include "game/board.h"
#include "game/boardhistory.h"
#include "neuralnet/nncache.h"
#include "neuralnet/nninputs.h"
#include "neuralnet/nninterface.h"
#include "neuralnet/nnoutput.h"

class NNEvaluator;

// One client thread's evaluation buffer, reused for every evaluation of that thread. While a request is
// out, the input rows, hasResult, result and the error fields belong to the server; it hands them back
// through answerState, and takes resultMutex only to wake a client that sleeps on resultReadyCond.
struct NNResultBuf {
  std::condition_variable resultReadyCond;
  std::mutex resultMutex;
  // ANSWER_PENDING while the request is out and its client has not gone to sleep, ANSWER_CLIENT_SLEEPS
  // once it has (set under resultMutex), ANSWER_POSTED when the answer is in. Once the server has posted,
  // it touches the buffer no more: the client may return and destroy it.
  std::atomic<int32_t> answerState;
  bool hasResult;
  bool includeOwnerMap;
  int32_t boardXSize;
  int32_t boardYSize;
  int32_t spatialRowLen;
  int32_t globalRowLen;
  float* spatialRow;  // owned, made on first use
  float* globalRow;   // owned, made on first use
  std::shared_ptr<NNOutput> result;
  bool zeroPolicyWarned;

  // Posted instead of a result when the request can never be answered (a server thread failed, or the
  // evaluator stopped with the request still queued); evaluate then throws StringError with the message.
  bool hasError;
  std::string errorMessage;

  static constexpr int32_t ANSWER_PENDING = 0;
  static constexpr int32_t ANSWER_CLIENT_SLEEPS = 1;
  static constexpr int32_t ANSWER_POSTED = 2;

  NNResultBuf();
  ~NNResultBuf();
  NNResultBuf(const NNResultBuf&) = delete;
  NNResultBuf& operator=(const NNResultBuf&) = delete;
};

// One server thread's batch: its input buffers and the request pointers of the batch it is serving.
struct NNServerBatch {
  InputBuffers* inputBuffers;  // owned, null when no model is loaded
  NNResultBuf** resultBufs;    // owned array of maxBatchSize

  NNServerBatch(const NNEvaluator& nnEval, const LoadedModel* loadedModel);
  ~NNServerBatch();
  NNServerBatch(const NNServerBatch&) = delete;
  NNServerBatch& operator=(const NNServerBatch&) = delete;
};

// The thread-safe evaluation service for one model: many client threads call evaluate, their requests are
// batched in a ring and served by server threads through the backend, and finished results are cached.
//
// Lock order: a client may hold a search-tree mutex when it calls evaluate; inside, the cache slot's mutex,
// queueMutex and the request's resultMutex are each taken alone, never nested. Server threads take
// queueMutex and resultMutex, never together.
class NNEvaluator {
 public:
  NNEvaluator(const std::string& modelName, const std::string& modelFileName, int modelFileIdx,
              int maxBatchSize, int maxConcurrentEvals, int posLen, bool requireExactPosLen,
              bool inputsUseNHWC, int nnCacheSizePowerOfTwo, int nnMutexPoolSizePowerOfTwo,
              bool debugSkipNeuralNet, bool alwaysIncludeOwnerMap, float nnPolicyTemperature);
  // Stops the server threads (answering any request still queued with an error), then frees everything.
  ~NNEvaluator();

  NNEvaluator(const NNEvaluator&) = delete;
  NNEvaluator& operator=(const NNEvaluator&) = delete;

  std::string getModelName() const;
  std::string getModelFileName() const;
  int getPosLen() const;
  int getMaxBatchSize() const;

  uint64_t numRowsProcessed() const;
  uint64_t numBatchesProcessed() const;
  double meanBatchSize() const;
  void clearStats();
  void clearCache();

  // Without doRandomize every batch uses the low three bits of defaultSymmetry. Returns once every server
  // thread has built its network; if one could not, stops them all and throws StringError with the reason,
  // so that a model the backend cannot build fails where the evaluator is made, not at the first request.
  void spawnServerThreads(int numThreads, bool doRandomize, const std::string& randSeed, int defaultSymmetry,
                          Logger& logger, const std::vector<int>& cudaGpuIdxByServerThread, bool cudaUseFP16,
                          bool cudaUseNHWC);
  // Joins the server threads; requests still queued are answered with an error. Spawning again later is
  // allowed.
  void stopServerThreads();

  // Blocks until buf.result holds the finished result. Throws StringError for a board that does not fit,
  // for not-finite network outputs, and when the request cannot be answered (server failure, stopping).
  void evaluate(const Board& board, const BoardHistory& history, Player nextPlayer,
                double drawEquivalentWinsForWhite, NNResultBuf& buf, Logger* logger, bool skipCache,
                bool includeOwnerMap);

  // Where evaluate reports a not-finite network output before it throws: this log, or standard output when
  // null (the default). A command whose standard output is a protocol stream gives its log. Set before
  // evaluating.
  void setDiagnosticLog(Logger* log);

  // Test seam: called on the server thread with the row count before each batch is computed (also with
  // random outputs); an exception thrown here is handled like a backend failure. Set before spawning.
  void setServerBatchHook(std::function<void(int)> hook);

  // Test and benchmark seam: how long a client waiting for its answer, and an idle server waiting for
  // requests, spin before they block. 0 blocks at once.
  void setSpinBeforeBlocking(std::chrono::nanoseconds budget);
  std::chrono::nanoseconds getSpinBeforeBlocking() const;

  // The body of server thread threadIdx; public for the thread launcher only. Never throws: a failure is
  // posted to every request that waits on this evaluator.
  void serverThreadMain(int threadIdx, bool doRandomize, const std::string& randSeed, int defaultSymmetry,
                        Logger* logger, int gpuIdxForThisThread, bool cudaUseFP16, bool cudaUseNHWC);
  void serve(NNServerBatch& serverBatch, Logger* logger, Rand& rand, int gpuIdxForThisThread,
             bool doRandomize, int defaultSymmetry, bool cudaUseFP16, bool cudaUseNHWC);

 private:
  std::string modelName;
  std::string modelFileName;
  int32_t posLen;
  bool requireExactPosLen;
  int32_t policySize;
  bool inputsUseNHWC;
  LoadedModel* loadedModel;
  NNCacheTable* nnCacheTable;
  bool debugSkipNeuralNet;
  bool alwaysIncludeOwnerMap;
  float invPolicyTemperature;
  Logger* diagnosticLog;
  int32_t modelVersion;
  int32_t inputsVersion;

  std::vector<std::thread*> serverThreads;
  std::condition_variable batchReadyCond;
  // Clients whose request would overfill the ring wait here until a server takes a batch.
  std::condition_variable queueSpaceCond;
  std::mutex queueMutex;
  // Written under queueMutex; read without it by a spinning server, which stops spinning when it is set.
  std::atomic<bool> isKilled;
  // Set once a server thread failed; every request queued then or later is answered with this error.
  bool serverFailed;
  std::string serverFailureMessage;
  std::string serverFailureReason;
  // Server threads still building their network; spawnServerThreads waits on serversStartedCond for 0.
  int32_t numServersStarting;
  std::condition_variable serversStartedCond;

  int32_t maxBatchSize;
  int32_t numQueuedBatches;
  int32_t queueMask;
  std::atomic<uint64_t> rowsProcessed;
  std::atomic<uint64_t> batchesProcessed;
  NNResultBuf*** queuedBatches;
  int32_t fillCount;
  int32_t writeBatchIdx;
  int32_t readBatchIdx;

  std::function<void(int)> serverBatchHook;

  friend struct NNServerBatch;

  // Clients waiting on queueSpaceCond, so that servers signal only when someone waits.
  int32_t numClientsWaitingForSpace;

  std::atomic<int64_t> spinNanos;
  // Requests in the ring, changed under queueMutex and read without it by a spinning server.
  std::atomic<int32_t> numRequestsInRing;
  // At most one idle server spins; while one does, clients wake no sleeping server. A server clears this
  // before it locks queueMutex to look at the ring again, so a client that saw it set will be seen.
  std::atomic<bool> serverSpinning;

  void queueRequest(NNResultBuf& buf);
  // Static: once the request is queued, the evaluator may be stopped and destroyed before the answer
  // (an error then) comes.
  static void waitForAnswer(NNResultBuf& buf, std::chrono::nanoseconds spinBudget);
  static void postAnswer(NNResultBuf* buf);
  bool ringIsFullForAppend() const;
  void takeQueuedRequests(std::vector<NNResultBuf*>& taken);
  static void postError(NNResultBuf* buf, const std::string& message);
  void postRandomOutputs(NNServerBatch& serverBatch, int numRows, Rand& rand);
  void postNetworkOutputs(NNServerBatch& serverBatch, int numRows, LocalGpuHandle* gpuHandle, Rand& rand,
                          bool doRandomize, int defaultSymmetry);
  void failServer(NNServerBatch* serverBatch, int numRowsInHand, Logger* logger, const std::string& message);
  void markServerStarted();
};

#endif  // NEURALNET_NNEVAL_H_
