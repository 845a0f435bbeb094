#ifndef PLAY_TRAININGDATAWRITER_H_
#define PLAY_TRAININGDATAWRITER_H_

#include <cstdint>
#include <ostream>
#include <string>

#include "core/logger.h"
#include "core/rand.h"
#include "play/finishedgamedata.h"
#include "play/trainingwritebuffers.h"

// Turns finished games into .npz training files in one directory, or, for tests and inspection, prints the
// rows as text. Each file is written under a temporary name and then moved to a random name of 16
// hexadecimal digits; the first file of a writer is cut short at a random size. Used by one thread at a time.
//
// A file that cannot be written is reported (to the logger when one is set, else to standard error) and
// only its rows are lost; writing goes on with the next file. A finished name is never written over.
class TrainingDataWriter {
 public:
  TrainingDataWriter(const std::string& outputDir, std::ostream* debugOut, int inputsVersion,
                     int maxRowsPerFile, double firstFileMinRandProp, int dataPosLen, int onlyWriteEvery,
                     const std::string& randSeed);
  // Files in outputDir.
  TrainingDataWriter(const std::string& outputDir, int inputsVersion, int maxRowsPerFile,
                     double firstFileMinRandProp, int dataPosLen, const std::string& randSeed);
  // Rows as text to debugOut, only every onlyWriteEvery-th candidate row.
  TrainingDataWriter(std::ostream* debugOut, int inputsVersion, int maxRowsPerFile,
                     double firstFileMinRandProp, int dataPosLen, int onlyWriteEvery,
                     const std::string& randSeed);
  // Rows not yet written are lost: call flushPending first.
  ~TrainingDataWriter();

  TrainingDataWriter(const TrainingDataWriter&) = delete;
  TrainingDataWriter& operator=(const TrainingDataWriter&) = delete;

  // Where failed writes are reported; not owned. Null reports to standard error.
  void setLogger(Logger* logger);

  // Adds a row for every recorded turn and side position of the game that carries weight, writing a file
  // whenever the buffers fill. Does not take the game. Raises StringError for a record whose per-turn lists
  // are shorter than its moves, before adding any of its rows, and for a board larger than the data's
  // posLen (rows of the game before it stay).
  void writeGame(const FinishedGameData& data);
  // Writes the rows collected so far, if any.
  void flushPending();

  // Files whose writing failed so far.
  int64_t numFailedFiles() const { return failedFileCount; }

 private:
  std::string outputDir;
  int inputsVersion;
  Rand rand;
  TrainingWriteBuffers* writeBuffers;
  std::ostream* debugOut;
  int textRowStride;
  int64_t rowCount;
  bool isFirstFile;
  int firstFileMaxRows;
  Logger* logger;
  int64_t failedFileCount;

  void writeFileIfFull();
  bool shouldAddCandidateRow() const;
  void writeFile();
  // Moves the finished temporary file to a free name; returns false, reporting, when it cannot.
  bool publish(const std::string& tmpName, std::string name);
  void report(const std::string& message);
};

#endif  // PLAY_TRAININGDATAWRITER_H_
