/*
 * Turns finished games into training rows and stores them as .npz files, or as text when a debug
 * stream is given. Each game is replayed from its start to recover the position of each recorded
 * turn, and its side positions follow. Rows collect in one shared buffer, which is flushed when
 * full; flushPending also writes out a partly filled one. A file is written under a temporary name
 * and then published under a random one. A failed file is counted and reported, not thrown, so
 * later games can still be written.
 */
#include "play/trainingdatawriter.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "core/errors.h"
#include "core/global.h"

namespace {
// A taken name is drawn anew this many times before the data is left under its temporary name.
constexpr int MAX_NAME_ATTEMPTS = 8;
}  // namespace

TrainingDataWriter::TrainingDataWriter(const std::string& outDir, std::ostream* dbgOut, int iVersion,
                                       int maxRowsPerFile, double firstFileMinRandProp, int dataPosLen,
                                       int onlyWriteEvery, const std::string& randSeed)
    : outputDir(outDir),
      inputsVersion(iVersion),
      rand(randSeed),
      writeBuffers(nullptr),
      debugOut(dbgOut),
      // Every row test divides by the stride; a stride below 1 means every row.
      textRowStride(onlyWriteEvery < 1 ? 1 : onlyWriteEvery),
      rowCount(0),
      isFirstFile(true),
      firstFileMaxRows(maxRowsPerFile),
      logger(nullptr),
      failedFileCount(0) {
  // The feature counts size the buffer's rows, so they have to agree with the inputs version; an
  // unknown version throws before anything is allocated.
  int numBinaryFeatures;
  int numGlobalFeatures;
  if(inputsVersion == 3 || inputsVersion == 4) {
    numBinaryFeatures = 22;
    numGlobalFeatures = 14;
  } else if(inputsVersion == 5) {
    numBinaryFeatures = 13;
    numGlobalFeatures = 12;
  } else {
    throw StringError("TrainingDataWriter: Unsupported inputs version: " +
                      Global::intToString(inputsVersion));
  }

  writeBuffers = new TrainingWriteBuffers(inputsVersion, maxRowsPerFile, numBinaryFeatures, numGlobalFeatures,
                                          dataPosLen);

  if(!(firstFileMinRandProp >= 0.0 && firstFileMinRandProp <= 1.0)) {
    // The destructor does not run when this constructor throws, so the buffer is freed by hand.
    delete writeBuffers;
    throw StringError("TrainingDataWriter: firstFileMinRandProp not in [0,1]: " +
                      Global::doubleToString(firstFileMinRandProp));
  }
  // Shortens the first file to a random size between the given proportion and the full one. With
  // 1000 rows, proportion 0.5 and a draw of 0.5, the change is -250 and the limit 750. A
  // proportion of 1 draws nothing and keeps the full size.
  if(firstFileMinRandProp < 1.0) {
    double d = rand.nextDouble();
    firstFileMaxRows = maxRowsPerFile + static_cast<int>(d * (firstFileMinRandProp - 1.0) * maxRowsPerFile);
  }
}

TrainingDataWriter::TrainingDataWriter(const std::string& outDir, int iVersion, int maxRowsPerFile,
                                       double firstFileMinRandProp, int dataPosLen,
                                       const std::string& randSeed)
    : TrainingDataWriter(outDir, nullptr, iVersion, maxRowsPerFile, firstFileMinRandProp, dataPosLen, 1,
                         randSeed) {}

TrainingDataWriter::TrainingDataWriter(std::ostream* dbgOut, int iVersion, int maxRowsPerFile,
                                       double firstFileMinRandProp, int dataPosLen, int onlyWriteEvery,
                                       const std::string& randSeed)
    : TrainingDataWriter(std::string(), dbgOut, iVersion, maxRowsPerFile, firstFileMinRandProp, dataPosLen,
                         onlyWriteEvery, randSeed) {}

// Rows still in the buffer are not written here; flushPending has to be called first to keep them.
TrainingDataWriter::~TrainingDataWriter() { delete writeBuffers; }

void TrainingDataWriter::setLogger(Logger* l) { logger = l; }

void TrainingDataWriter::report(const std::string& message) {
  if(logger != nullptr)
    logger->write(message);
  else
    std::cerr << message << std::endl;
}

bool TrainingDataWriter::shouldAddCandidateRow() const {
  // The stride thins out text output only: with a stride of 3, rows 0, 3 and 6 are kept. File
  // output takes every row.
  return debugOut == nullptr || rowCount % textRowStride == 0;
}

void TrainingDataWriter::writeFileIfFull() {
  // Runs after each added row, so the buffer has room again before the next one. The shorter first
  // limit applies until the first flush.
  if(writeBuffers->curRows >= writeBuffers->maxRows ||
     (isFirstFile && writeBuffers->curRows >= firstFileMaxRows))
    flushPending();
}

void TrainingDataWriter::flushPending() {
  // An empty buffer produces no file and does not use up the first file's shorter limit.
  if(writeBuffers->curRows <= 0) return;
  isFirstFile = false;
  if(debugOut != nullptr) {
    writeBuffers->writeAsText(*debugOut);
    writeBuffers->clear();
    return;
  }
  writeFile();
}

void TrainingDataWriter::writeFile() {
  // The .npz name appears only once the content has been written in full under the .tmp name.
  const std::string name = outputDir + "/" + Global::uint64ToHexString(rand.nextUInt64()) + ".npz";
  const std::string tmpName = name + ".tmp";
  const int numRows = writeBuffers->curRows;
  try {
    writeBuffers->writeNpz(tmpName);
  } catch(const StringError& e) {
    // Rows kept after a failure would leave no room for the next ones: only this file's rows are lost.
    writeBuffers->clear();
    std::remove(tmpName.c_str());
    failedFileCount++;
    report("TrainingDataWriter: could not write training data file " + tmpName + ", lost its " +
           Global::intToString(numRows) + " rows: " + e.what());
    return;
  }
  // The rows are on disk by now, so the buffer can be reused even if publishing fails. Such a
  // failure is counted too, though the data remains in the temporary file.
  writeBuffers->clear();
  if(!publish(tmpName, name)) failedFileCount++;
}

bool TrainingDataWriter::publish(const std::string& tmpName, std::string name) {
  for(int attempt = 0; attempt < MAX_NAME_ATTEMPTS; attempt++) {
    // A hard link never replaces an existing file, unlike rename.
    if(link(tmpName.c_str(), name.c_str()) == 0) {
      // The data already has its final name at this point, so a leftover temporary name is only
      // reported and the result is still success.
      if(unlink(tmpName.c_str()) != 0)
        report("TrainingDataWriter: wrote " + name + " but could not remove " + tmpName + ": " +
               std::strerror(errno));
      return true;
    }
    // Saved at once, because later library calls may overwrite errno.
    int err = errno;
    if(err == EEXIST) {
      std::string taken = name;
      name = outputDir + "/" + Global::uint64ToHexString(rand.nextUInt64()) + ".npz";
      report("TrainingDataWriter: training data file " + taken + " already exists, writing " + name +
             " instead");
      continue;
    }
    // File systems without hard links: rename, but only onto a name that is free.
    if(access(name.c_str(), F_OK) == 0) {
      std::string taken = name;
      name = outputDir + "/" + Global::uint64ToHexString(rand.nextUInt64()) + ".npz";
      report("TrainingDataWriter: training data file " + taken + " already exists, writing " + name +
             " instead");
      continue;
    }
    if(std::rename(tmpName.c_str(), name.c_str()) == 0) return true;
    report("TrainingDataWriter: could not move " + tmpName + " to " + name +
           ", its data stays there: " + std::strerror(errno));
    return false;
  }
  report("TrainingDataWriter: found no free name for " + tmpName + ", its data stays there");
  return false;
}

void TrainingDataWriter::writeGame(const FinishedGameData& data) {
  // The end history contains the start history's moves as well. With 10 moves at the start and 60
  // at the end there are 50 recorded turns, numbered 10 to 59, while the per-turn vectors are
  // indexed from 0 to 49.
  const int numStartMoves = static_cast<int>(data.startHist.moveHistory.size());
  const int numTurns = static_cast<int>(data.endHist.moveHistory.size()) - numStartMoves;
  // The loop below indexes both vectors by turn without further checks, so short ones are refused
  // before any row is added. Longer ones are accepted and their surplus ignored.
  if(numTurns < 0 || static_cast<int>(data.targetWeightByTurn.size()) < numTurns ||
     static_cast<int>(data.policyTargetsByTurn.size()) < numTurns)
    throw StringError(
        "TrainingDataWriter: game record has " + Global::intToString(numTurns) + " recorded turns but " +
        Global::intToString(static_cast<int>(data.targetWeightByTurn.size())) + " weights and " +
        Global::intToString(static_cast<int>(data.policyTargetsByTurn.size())) + " policy targets");

  Board board(data.startBoard);
  BoardHistory hist(data.startHist);
  Player nextPlayer = data.startPla;

  for(int turnIdx = 0; turnIdx < numTurns; turnIdx++) {
    const int turnNumber = numStartMoves + turnIdx;
    const float targetWeight = data.targetWeightByTurn[turnIdx];
    const TurnPolicyTargets& turnTargets = data.policyTargetsByTurn[turnIdx];
    // The last recorded turn has no following policy target and passes null.
    const std::vector<PolicyTargetEntry>* nextPolicyTarget =
        turnIdx + 1 < numTurns ? data.policyTargetsByTurn[turnIdx + 1].policyTargets : nullptr;

    // Counts the network changes that came after this turn, relying on the list being in turn
    // order. With changes at turns 20 and 50, turn 10 gives 2, turn 30 gives 1 and turn 60 gives
    // 0.
    int numNeuralNetsBehindLatest = 0;
    for(size_t i = 0; i < data.changedNeuralNets.size(); i++) {
      if(data.changedNeuralNets[i]->turnNumber > turnNumber) {
        numNeuralNetsBehindLatest = static_cast<int>(data.changedNeuralNets.size() - i);
        break;
      }
    }

    // A NaN weight counts as nonzero, so it reaches the data where it can be seen.
    if(targetWeight != 0.0f) {
      if(shouldAddCandidateRow()) {
        writeBuffers->addRow(board, hist, nextPlayer, turnNumber, targetWeight,
                             turnTargets.unreducedNumVisits, turnTargets.policyTargets, nextPolicyTarget,
                             data.whiteValueTargetsByTurn, turnIdx, data.finalOwnership, false,
                             numNeuralNetsBehindLatest, data, rand);
        writeFileIfFull();
      }
      // Skipped rows count as well; otherwise the stride test would stay false forever after the
      // first skip. Turns of zero weight do not count.
      rowCount++;
    }

    // Replayed even for turns that gave no row, since later positions depend on it. It comes after
    // addRow, so a row shows the position before its move.
    const Move& move = data.endHist.moveHistory[turnNumber];
    hist.applyMove(board, move.loc, move.pla, nullptr);
    nextPlayer = getOpp(nextPlayer);
  }

  for(const SidePosition* sp : data.sidePositions) {
    if(sp->targetWeight == 0.0f) continue;
    if(shouldAddCandidateRow()) {
      // A side position has just its own value targets, so they are wrapped in a list of one and
      // read at index 0. It passes no next policy target and no final ownership.
      std::vector<ValueTargets> whiteValueTargets{sp->whiteValueTargets};
      // Changes made after the position was searched: with 3 in the game and 1 when recorded, it
      // is 2 behind.
      const int numNeuralNetsBehindLatest =
          static_cast<int>(data.changedNeuralNets.size()) - sp->numNetChangesWhenRecorded;
      writeBuffers->addRow(sp->board, sp->hist, sp->pla, static_cast<int>(sp->hist.moveHistory.size()),
                           sp->targetWeight, sp->unreducedNumVisits, &sp->policyTarget, nullptr,
                           whiteValueTargets, 0, nullptr, true, numNeuralNetsBehindLatest, data, rand);
      writeFileIfFull();
    }
    rowCount++;
  }
}
