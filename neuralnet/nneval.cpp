/*
 * Gathers evaluation requests from many client threads into a ring of batches and answers them
 * from server threads, which run the network or draw random outputs. A client's queueRequest
 * stores a pointer to its buffer in the batch being filled; a server swaps that whole pointer
 * array for its own empty one, computes the rows and hands each buffer back through answerState.
 * The ring indexes, fillCount and failure state are shared under queueMutex, while one answer
 * travels only through its own buffer. Servers must be spawned before requests can be answered;
 * when they stop or one fails, the requests left in the ring are drained and answered with errors.
 */
#include "neuralnet/nneval.h"

#include <algorithm>

#include "core/errors.h"
#include "core/global.h"
#include "core/spinwait.h"
#include "neuralnet/modelversion.h"

namespace {
// About one row of random outputs: a client whose server is awake gets its answer while spinning, and an
// idle server catches a client's next request. Beside a network batch of milliseconds it costs little.
constexpr int64_t DEFAULT_SPIN_NANOS = 20000;
}  // namespace

// Starts as ANSWER_POSTED because no request is out yet. The null row pointers tell evaluate to
// allocate the rows on first use.
NNResultBuf::NNResultBuf()
    : answerState(ANSWER_POSTED),
      hasResult(false),
      includeOwnerMap(false),
      boardXSize(0),
      boardYSize(0),
      spatialRowLen(0),
      globalRowLen(0),
      spatialRow(nullptr),
      globalRow(nullptr),
      result(),
      zeroPolicyWarned(false),
      hasError(false),
      errorMessage() {}

NNResultBuf::~NNResultBuf() {
  delete[] spatialRow;
  delete[] globalRow;
}

NNServerBatch::NNServerBatch(const NNEvaluator& nnEval, const LoadedModel* loadedModel)
    : inputBuffers(nullptr), resultBufs(nullptr) {
  // As wide as a ring batch, because serve swaps this array with one from the ring. The slots
  // start null since takeQueuedRequests reads null as an empty slot.
  resultBufs = new NNResultBuf*[nnEval.maxBatchSize];
  std::fill(resultBufs, resultBufs + nnEval.maxBatchSize, nullptr);
  if(loadedModel != nullptr) {
    // When a constructor throws, the destructor does not run, so the array is freed here by hand.
    try {
      inputBuffers = createInputBuffers(loadedModel, nnEval.maxBatchSize, nnEval.posLen);
    } catch(...) {
      delete[] resultBufs;
      throw;
    }
  }
}

// After swaps the array held here may be one that the evaluator allocated. Ownership follows the
// pointer, so each side deletes whichever array it holds at the end.
NNServerBatch::~NNServerBatch() {
  freeInputBuffers(inputBuffers);
  delete[] resultBufs;
}

// The temperature is kept as its reciprocal, so 2.0 is stored as 0.5. A negative
// nnCacheSizePowerOfTwo leaves nnCacheTable null, and evaluate then neither looks up nor stores
// results.
NNEvaluator::NNEvaluator(const std::string& mName, const std::string& mFileName, int modelFileIdx,
                         int maxBatchSz, int maxConcurrentEvals, int pLen, bool rExactPosLen, bool iUseNHWC,
                         int nnCacheSizePowerOfTwo, int nnMutexPoolSizePowerOfTwo, bool skipNeuralNet,
                         bool alwaysOwnerMap, float nnPolicyTemperature)
    : modelName(mName),
      modelFileName(mFileName),
      posLen(pLen),
      requireExactPosLen(rExactPosLen),
      policySize(NNPos::getPolicySize(pLen)),
      inputsUseNHWC(iUseNHWC),
      loadedModel(nullptr),
      nnCacheTable(nullptr),
      debugSkipNeuralNet(skipNeuralNet),
      alwaysIncludeOwnerMap(alwaysOwnerMap),
      invPolicyTemperature(static_cast<float>(1.0 / nnPolicyTemperature)),
      diagnosticLog(nullptr),
      modelVersion(-1),
      inputsVersion(-1),
      serverThreads(),
      isKilled(false),
      serverFailed(false),
      serverFailureMessage(),
      serverFailureReason(),
      numServersStarting(0),
      maxBatchSize(maxBatchSz),
      numQueuedBatches(0),
      queueMask(0),
      rowsProcessed(0),
      batchesProcessed(0),
      queuedBatches(nullptr),
      fillCount(0),
      writeBatchIdx(0),
      readBatchIdx(0),
      serverBatchHook(),
      numClientsWaitingForSpace(0),
      spinNanos(DEFAULT_SPIN_NANOS),
      numRequestsInRing(0),
      serverSpinning(false) {
  if(posLen > NNPos::MAX_BOARD_LEN)
    throw StringError("Maximum supported nnEval board size is " + Global::intToString(NNPos::MAX_BOARD_LEN));
  if(maxConcurrentEvals <= 0)
    throw StringError("maxConcurrentEvals is negative: " + Global::intToString(maxConcurrentEvals));
  if(maxBatchSize <= 0) throw StringError("maxBatchSize is negative: " + Global::intToString(maxBatchSize));
  // The write position must never reach batches the servers have not taken; queueRequest blocks before it
  // would.
  const int minBatches = maxConcurrentEvals / maxBatchSize + 3;
  // A power of two lets an index wrap with a mask. For 100 concurrent evaluations and batches of
  // 16, minBatches is 6 + 3 = 9, so the ring gets 16 batches and queueMask is 15; index 15 then
  // advances to (15 + 1) & 15 = 0.
  numQueuedBatches = 1;
  while(numQueuedBatches < minBatches)
    numQueuedBatches *= 2;
  queueMask = numQueuedBatches - 1;

  // A throw from here on would skip the destructor, so the cache table and the model are released
  // in the handler before the exception goes on.
  try {
    if(nnCacheSizePowerOfTwo >= 0)
      nnCacheTable = new NNCacheTable(nnCacheSizePowerOfTwo, nnMutexPoolSizePowerOfTwo);
    if(!debugSkipNeuralNet) {
      loadedModel = loadModelFile(modelFileName, modelFileIdx);
      modelVersion = getModelVersion(loadedModel);
    } else {
      // A version is needed even without a model, because evaluate chooses its position hash by
      // the inputsVersion derived from it.
      modelVersion = 5;
    }
    inputsVersion = NNModelVersion::getInputsVersion(modelVersion);
  } catch(...) {
    freeLoadedModel(loadedModel);
    delete nnCacheTable;
    throw;
  }

  queuedBatches = new NNResultBuf**[numQueuedBatches];
  for(int i = 0; i < numQueuedBatches; i++) {
    queuedBatches[i] = new NNResultBuf*[maxBatchSize];
    std::fill(queuedBatches[i], queuedBatches[i] + maxBatchSize, nullptr);
  }
}

// The threads are joined first, since they use the ring and the model until they exit.
NNEvaluator::~NNEvaluator() {
  stopServerThreads();
  for(int i = 0; i < numQueuedBatches; i++)
    delete[] queuedBatches[i];
  delete[] queuedBatches;
  freeLoadedModel(loadedModel);
  delete nnCacheTable;
}

std::string NNEvaluator::getModelName() const { return modelName; }
std::string NNEvaluator::getModelFileName() const { return modelFileName; }
int NNEvaluator::getPosLen() const { return posLen; }
int NNEvaluator::getMaxBatchSize() const { return maxBatchSize; }

uint64_t NNEvaluator::numRowsProcessed() const { return rowsProcessed.load(std::memory_order_relaxed); }
uint64_t NNEvaluator::numBatchesProcessed() const { return batchesProcessed.load(std::memory_order_relaxed); }
// Batches of random outputs are not counted. Before the first counted batch this is 0.0 / 0.0,
// which gives NaN.
double NNEvaluator::meanBatchSize() const {
  return static_cast<double>(numRowsProcessed()) / static_cast<double>(numBatchesProcessed());
}
void NNEvaluator::clearStats() {
  rowsProcessed.exchange(0);
  batchesProcessed.exchange(0);
}
void NNEvaluator::clearCache() {
  if(nnCacheTable != nullptr) nnCacheTable->clear();
}

void NNEvaluator::setDiagnosticLog(Logger* log) { diagnosticLog = log; }

void NNEvaluator::setServerBatchHook(std::function<void(int)> hook) { serverBatchHook = std::move(hook); }

// Takes effect from the next wait on; a client or server that is already spinning keeps the budget
// it read.
void NNEvaluator::setSpinBeforeBlocking(std::chrono::nanoseconds budget) {
  spinNanos.store(budget.count(), std::memory_order_relaxed);
}
std::chrono::nanoseconds NNEvaluator::getSpinBeforeBlocking() const {
  return std::chrono::nanoseconds(spinNanos.load(std::memory_order_relaxed));
}

void NNEvaluator::spawnServerThreads(int numThreads, bool doRandomize, const std::string& randSeed,
                                     int defaultSymmetry, Logger& logger,
                                     const std::vector<int>& cudaGpuIdxByServerThread, bool cudaUseFP16,
                                     bool cudaUseNHWC) {
  if(!serverThreads.empty())
    throw StringError("NNEvaluator::spawnServerThreads called when threads were already running!");
  if(static_cast<int>(cudaGpuIdxByServerThread.size()) != numThreads)
    throw StringError("cudaGpuIdxByServerThread.size() != numThreads");
  {
    // Set before the first thread exists, because a fast server may call markServerStarted while
    // later ones are still being created.
    std::lock_guard<std::mutex> lock(queueMutex);
    numServersStarting = numThreads;
  }
  for(int threadIdx = 0; threadIdx < numThreads; threadIdx++) {
    int gpuIdx = cudaGpuIdxByServerThread[threadIdx];
    serverThreads.push_back(new std::thread(&NNEvaluator::serverThreadMain, this, threadIdx, doRandomize,
                                            randSeed, defaultSymmetry, &logger, gpuIdx, cudaUseFP16,
                                            cudaUseNHWC));
  }

  // The network is built on each server thread, on that thread's device; a model the backend cannot build
  // (a version that does not match its inputs, a board size it cannot take) shows only there.
  bool failed;
  // Copied under the lock because stopServerThreads clears the stored reason before the exception
  // text is built.
  std::string reason;
  {
    std::unique_lock<std::mutex> lock(queueMutex);
    // A server that fails never counts itself down, so waiting for 0 alone would hang;
    // serverFailed ends the wait too.
    serversStartedCond.wait(lock, [this] { return numServersStarting <= 0 || serverFailed; });
    failed = serverFailed;
    reason = serverFailureReason;
  }
  if(failed) {
    // Joins the servers that did start and resets the failure state, so the caller may try to
    // spawn again.
    stopServerThreads();
    throw StringError("NNEvaluator: could not build the network of model file " + modelFileName + ": " +
                      reason);
  }
}

void NNEvaluator::markServerStarted() {
  {
    std::lock_guard<std::mutex> lock(queueMutex);
    numServersStarting--;
  }
  serversStartedCond.notify_all();
}

// Sets the stop flag, wakes the sleepers, joins the threads, and only then empties the ring and
// resets the state for a later spawn.
void NNEvaluator::stopServerThreads() {
  {
    // Under the lock, a server cannot check isKilled, find it false and then miss the notification
    // before it sleeps.
    std::lock_guard<std::mutex> lock(queueMutex);
    isKilled = true;
  }
  batchReadyCond.notify_all();
  queueSpaceCond.notify_all();
  // Joined without queueMutex, because servers need that mutex to see the flag and leave.
  for(std::thread* thread : serverThreads) {
    thread->join();
    delete thread;
  }
  serverThreads.clear();

  // No server will take what is left in the ring; its requesters would otherwise wait forever.
  std::vector<NNResultBuf*> unserved;
  {
    std::lock_guard<std::mutex> lock(queueMutex);
    takeQueuedRequests(unserved);
    isKilled = false;
    numServersStarting = 0;
    serverFailed = false;
    serverFailureMessage.clear();
    serverFailureReason.clear();
  }
  for(NNResultBuf* buf : unserved)
    postError(buf, "NNEvaluator: server threads stopped before the request was served");
}

// True when one more request would complete the batch and move writeBatchIdx onto readBatchIdx,
// which would make a full ring look empty. With batches of 4 and queueMask 7, fillCount 3, write 6
// and read 7 is full, since (6 + 1) & 7 is 7; with fillCount 2 there is still room.
bool NNEvaluator::ringIsFullForAppend() const {
  return fillCount == maxBatchSize - 1 && ((writeBatchIdx + 1) & queueMask) == readBatchIdx;
}

// Blocks while the ring is full and throws if the servers failed or are stopping. A server is
// woken only by the first request in an empty ring, since an awake server keeps taking batches
// until the ring is empty.
void NNEvaluator::queueRequest(NNResultBuf& buf) {
  // Must come before the request is visible: stored later, it could overwrite an answer already
  // posted. Relaxed order is enough because queueMutex publishes it to the server.
  buf.answerState.store(NNResultBuf::ANSWER_PENDING, std::memory_order_relaxed);
  std::unique_lock<std::mutex> lock(queueMutex);
  while(true) {
    // Checked again after each wake, since the wait may have ended through a failure or a stop
    // rather than through free space.
    if(serverFailed) throw StringError(serverFailureMessage);
    if(isKilled) throw StringError("NNEvaluator: evaluation requested while the server threads are stopping");
    if(!ringIsFullForAppend()) break;
    numClientsWaitingForSpace++;
    queueSpaceCond.wait(lock);
    numClientsWaitingForSpace--;
  }
  queuedBatches[writeBatchIdx][fillCount] = &buf;
  fillCount++;
  numRequestsInRing.fetch_add(1, std::memory_order_relaxed);
  // A spinning server takes the request without being woken. Notified under the lock: once the request
  // is queued and the lock released, the evaluator may be stopped and destroyed.
  if(fillCount == 1 && readBatchIdx == writeBatchIdx && !serverSpinning.load()) batchReadyCond.notify_one();
  // A full batch is closed by moving the writer on, so readBatchIdx == writeBatchIdx means that no
  // complete batch is waiting.
  if(fillCount >= maxBatchSize) {
    fillCount = 0;
    writeBatchIdx = (writeBatchIdx + 1) & queueMask;
  }
}

// Spins first, then announces under resultMutex that it will sleep. A server that sees the
// announcement needs the same mutex to post, and gets it only once the client is inside wait, so
// the wakeup cannot be lost.
void NNEvaluator::waitForAnswer(NNResultBuf& buf, std::chrono::nanoseconds spinBudget) {
  // The acquire load pairs with the release in postAnswer, so the result and error fields are
  // visible once this is true.
  auto posted = [&buf]() {
    return buf.answerState.load(std::memory_order_acquire) == NNResultBuf::ANSWER_POSTED;
  };
  if(SpinWait::spinUntil(posted, spinBudget)) return;
  std::unique_lock<std::mutex> lock(buf.resultMutex);
  int32_t expected = NNResultBuf::ANSWER_PENDING;
  // Failing means the server posted meanwhile without a lock and is done with the buffer.
  if(!buf.answerState.compare_exchange_strong(expected, NNResultBuf::ANSWER_CLIENT_SLEEPS,
                                              std::memory_order_acq_rel))
    return;
  while(!posted())
    buf.resultReadyCond.wait(lock);
}

// The result or error fields must be complete before this call. If the client is still spinning,
// the exchange alone delivers the answer and no lock is taken.
void NNEvaluator::postAnswer(NNResultBuf* buf) {
  int32_t expected = NNResultBuf::ANSWER_PENDING;
  if(buf->answerState.compare_exchange_strong(expected, NNResultBuf::ANSWER_POSTED,
                                              std::memory_order_acq_rel))
    return;
  // The client sleeps, or is about to under resultMutex: post and wake it under the lock, since once the
  // lock is released the client may return and destroy the buffer.
  std::lock_guard<std::mutex> lock(buf->resultMutex);
  buf->answerState.store(NNResultBuf::ANSWER_POSTED, std::memory_order_release);
  buf->resultReadyCond.notify_all();
}

// The caller holds queueMutex. Complete batches go first, then the partial one: with queueMask 7,
// read 6 and write 1, it empties batches 6, 7 and 0, then the first fillCount slots of batch 1.
// Afterwards the indexes are equal and the ring is empty.
void NNEvaluator::takeQueuedRequests(std::vector<NNResultBuf*>& taken) {
  while(readBatchIdx != writeBatchIdx) {
    NNResultBuf** batch = queuedBatches[readBatchIdx];
    for(int i = 0; i < maxBatchSize; i++) {
      if(batch[i] != nullptr) taken.push_back(batch[i]);
      batch[i] = nullptr;
    }
    readBatchIdx = (readBatchIdx + 1) & queueMask;
  }
  NNResultBuf** batch = queuedBatches[writeBatchIdx];
  for(int i = 0; i < fillCount; i++) {
    taken.push_back(batch[i]);
    batch[i] = nullptr;
  }
  fillCount = 0;
  numRequestsInRing.store(0, std::memory_order_relaxed);
}

// The fields are written before posting, because the buffer may be gone afterwards.
void NNEvaluator::postError(NNResultBuf* buf, const std::string& message) {
  buf->hasError = true;
  buf->errorMessage = message;
  postAnswer(buf);
}

// Call it without queueMutex held, as it takes it. The plain reason is kept beside the prefixed
// message because spawnServerThreads builds its own text around it.
void NNEvaluator::failServer(NNServerBatch* serverBatch, int numRowsInHand, Logger* logger,
                             const std::string& reason) {
  const std::string message = "NNEvaluator: server thread failed: " + reason;
  if(logger != nullptr) logger->write(message);
  std::vector<NNResultBuf*> failed;
  if(serverBatch != nullptr) {
    for(int i = 0; i < numRowsInHand; i++) {
      // Slots of rows already answered are null and must be skipped, as their buffers may no
      // longer exist. If getOutput throws on a batch of 8, all 8 slots are still set and all 8
      // clients get the error.
      if(serverBatch->resultBufs[i] != nullptr) failed.push_back(serverBatch->resultBufs[i]);
      serverBatch->resultBufs[i] = nullptr;
    }
  }
  {
    std::lock_guard<std::mutex> lock(queueMutex);
    // The first failure is kept; a later one does not replace its message.
    if(!serverFailed) {
      serverFailed = true;
      serverFailureMessage = message;
      serverFailureReason = reason;
    }
    // Drained under the same lock that sets serverFailed, so no request can slip into the ring
    // between the two steps.
    takeQueuedRequests(failed);
  }
  queueSpaceCond.notify_all();
  serversStartedCond.notify_all();
  for(NNResultBuf* buf : failed)
    postError(buf, message);
}

void NNEvaluator::serverThreadMain(int threadIdx, bool doRandomize, const std::string& randSeed,
                                   int defaultSymmetry, Logger* logger, int gpuIdxForThisThread,
                                   bool cudaUseFP16, bool cudaUseNHWC) {
  // An exception that left a thread's function would end the whole process, so everything is
  // caught here.
  try {
    NNServerBatch serverBatch(*this, loadedModel);
    // The index gives each thread its own random stream: seed "abc" on thread 2 becomes
    // "abc:NNEvalServerThread:2".
    Rand rand(randSeed + ":NNEvalServerThread:" + Global::intToString(threadIdx));
    serve(serverBatch, logger, rand, gpuIdxForThisThread, doRandomize, defaultSymmetry, cudaUseFP16,
          cudaUseNHWC);
  } catch(const std::exception& e) {
    // The batch is already destroyed in this handler, so no rows are passed; serve reports
    // failures of rows in hand itself.
    failServer(nullptr, 0, logger, e.what());
  } catch(...) {
    failServer(nullptr, 0, logger, "unknown exception");
  }
}

void NNEvaluator::serve(NNServerBatch& serverBatch, Logger* logger, Rand& rand, int gpuIdxForThisThread,
                        bool doRandomize, int defaultSymmetry, bool cudaUseFP16, bool cudaUseNHWC) {
  LocalGpuHandle* gpuHandle = nullptr;
  try {
    if(loadedModel != nullptr)
      gpuHandle = createLocalGpuHandle(loadedModel, logger, maxBatchSize, posLen, requireExactPosLen,
                                       inputsUseNHWC, gpuIdxForThisThread, cudaUseFP16, cudaUseNHWC);
  } catch(const std::exception& e) {
    failServer(&serverBatch, 0, logger, e.what());
    return;
  }
  // Reached only after the device handle is built, which is what spawnServerThreads waits for.
  markServerStarted();

  while(true) {
    int numRows;
    {
      std::unique_lock<std::mutex> lock(queueMutex);
      bool killed = false;
      bool hasSpun = false;
      while(fillCount <= 0 && readBatchIdx == writeBatchIdx) {
        // Looked at only when the ring is empty, so a busy server goes on serving queued batches
        // after a stop is requested.
        if(isKilled) {
          killed = true;
          break;
        }
        // Once per idle spell, and one server at a time, look at the ring a few microseconds longer
        // before sleeping: the next request often comes that soon.
        if(!hasSpun && !serverSpinning.exchange(true)) {
          hasSpun = true;
          // Clients need the mutex to queue, so it is released while spinning.
          lock.unlock();
          SpinWait::spinUntil(
              [this]() { return numRequestsInRing.load(std::memory_order_relaxed) > 0 || isKilled.load(); },
              getSpinBeforeBlocking());
          serverSpinning.store(false);
          lock.lock();
          // Looks at the ring again before sleeping: a client that saw serverSpinning set has
          // queued without notifying.
          continue;
        }
        batchReadyCond.wait(lock);
        if(isKilled) {
          killed = true;
          break;
        }
      }
      if(killed) break;

      // Takes the batch in constant time and leaves an array of nulls in the ring. This relies on
      // each served row having cleared its slot.
      std::swap(queuedBatches[readBatchIdx], serverBatch.resultBufs);
      // Equal indexes mean the batch is still being filled: it is taken as it is and the writer
      // moves on. With 3 of 16 slots filled at index 5, numRows is 3 and both indexes become 6.
      // Otherwise the batch is complete and the writer stays.
      if(readBatchIdx == writeBatchIdx) {
        numRows = fillCount;
        fillCount = 0;
        writeBatchIdx = (writeBatchIdx + 1) & queueMask;
      } else {
        numRows = maxBatchSize;
      }
      numRequestsInRing.fetch_sub(numRows, std::memory_order_relaxed);
      readBatchIdx = (readBatchIdx + 1) & queueMask;
      if(numClientsWaitingForSpace > 0) queueSpaceCond.notify_all();
    }

    try {
      // Runs inside the try and without queueMutex, so a throwing hook fails the batch without
      // blocking clients.
      if(serverBatchHook) serverBatchHook(numRows);
      if(debugSkipNeuralNet)
        postRandomOutputs(serverBatch, numRows, rand);
      else
        postNetworkOutputs(serverBatch, numRows, gpuHandle, rand, doRandomize, defaultSymmetry);
    } catch(const std::exception& e) {
      // The failed server leaves the loop for good, but still frees its device handle below.
      failServer(&serverBatch, numRows, logger, e.what());
      break;
    } catch(...) {
      failServer(&serverBatch, numRows, logger, "unknown exception");
      break;
    }
  }
  freeLocalGpuHandle(gpuHandle);
}

// Stands in for the network with raw values, which evaluate then finishes just as it does real
// ones.
void NNEvaluator::postRandomOutputs(NNServerBatch& serverBatch, int numRows, Rand& rand) {
  for(int row = 0; row < numRows; row++) {
    NNResultBuf* buf = serverBatch.resultBufs[row];
    serverBatch.resultBufs[row] = nullptr;
    std::shared_ptr<NNOutput> output = std::make_shared<NNOutput>();
    // Points off the board stay 0. A 9x9 board with posLen 19 gets 81 random point values and one
    // for the pass, each placed by posLen and not by the board size.
    std::fill(output->policyProbs, output->policyProbs + NNPos::MAX_NN_POLICY_SIZE, 0.0f);
    for(int y = 0; y < buf->boardYSize; y++) {
      for(int x = 0; x < buf->boardXSize; x++)
        output->policyProbs[NNPos::xyToPos(x, y, posLen)] = static_cast<float>(rand.nextGaussian());
    }
    output->policyProbs[NNPos::locToPos(Board::PASS_LOC, buf->boardXSize, posLen)] =
        static_cast<float>(rand.nextGaussian());
    output->posLen = posLen;
    if(buf->includeOwnerMap) {
      output->whiteOwnerMap = new float[posLen * posLen];
      std::fill(output->whiteOwnerMap, output->whiteOwnerMap + posLen * posLen, 0.0f);
      for(int y = 0; y < buf->boardYSize; y++) {
        for(int x = 0; x < buf->boardXSize; x++)
          output->whiteOwnerMap[NNPos::xyToPos(x, y, posLen)] = static_cast<float>(0.2 * rand.nextGaussian());
      }
    }
    output->whiteWinProb = static_cast<float>(0.2 * rand.nextGaussian() + 0.0);
    output->whiteLossProb = static_cast<float>(0.2 * rand.nextGaussian() + 0.0);
    output->whiteScoreMean = static_cast<float>(0.2 * rand.nextGaussian() + 0.0);
    output->whiteScoreMeanSq = static_cast<float>(0.2 * rand.nextGaussian() + 0.0);
    output->whiteNoResultProb = static_cast<float>(0.2 * rand.nextGaussian() + 0.0);
    buf->result = std::move(output);
    buf->hasResult = true;
    postAnswer(buf);
  }
}

// Copies the rows into the input buffers, runs the backend once and posts the answers. One
// symmetry applies to the whole batch.
void NNEvaluator::postNetworkOutputs(NNServerBatch& serverBatch, int numRows, LocalGpuHandle* gpuHandle,
                                     Rand& rand, bool doRandomize, int defaultSymmetry) {
  const int symmetry = doRandomize ? static_cast<int>(rand.nextUInt(8)) : defaultSymmetry;
  bool* symmetryFlags = symmetryFlagsPtr(serverBatch.inputBuffers);
  // The low three bits become three flags: symmetry 5 is binary 101 and sets flags 0 and 2.
  symmetryFlags[0] = (symmetry & 1) != 0;
  symmetryFlags[1] = (symmetry & 2) != 0;
  symmetryFlags[2] = (symmetry & 4) != 0;

  // Owns the outputs until they are handed over, so they are freed if getOutput throws; the
  // backend gets plain pointers to the same objects.
  std::vector<std::unique_ptr<NNOutput>> owned(numRows);
  std::vector<NNOutput*> outputs(numRows);
  // The same formula as in evaluate, which sized the client's row, so the copy stays within it.
  const int spatialLen = posLen * posLen * NNModelVersion::getNumSpatialFeatures(modelVersion);
  const int globalLen = NNModelVersion::getNumGlobalFeatures(modelVersion);
  for(int row = 0; row < numRows; row++) {
    const NNResultBuf* buf = serverBatch.resultBufs[row];
    owned[row].reset(new NNOutput());
    owned[row]->posLen = posLen;
    if(buf->includeOwnerMap) owned[row]->whiteOwnerMap = new float[posLen * posLen];
    outputs[row] = owned[row].get();
    std::copy(buf->spatialRow, buf->spatialRow + spatialLen, spatialRowPtr(serverBatch.inputBuffers, row));
    if(globalLen > 0)
      std::copy(buf->globalRow, buf->globalRow + globalLen, globalRowPtr(serverBatch.inputBuffers, row));
  }

  getOutput(gpuHandle, serverBatch.inputBuffers, numRows, outputs);
  // Counted before posting, so a client that has its answer also finds its row in the statistics.
  rowsProcessed.fetch_add(numRows);
  batchesProcessed.fetch_add(1);

  for(int row = 0; row < numRows; row++) {
    NNResultBuf* buf = serverBatch.resultBufs[row];
    // Cleared before posting, so that failServer cannot reach a buffer that its client may already
    // have destroyed.
    serverBatch.resultBufs[row] = nullptr;
    buf->result = std::shared_ptr<NNOutput>(owned[row].release());
    buf->hasResult = true;
    postAnswer(buf);
  }
}
