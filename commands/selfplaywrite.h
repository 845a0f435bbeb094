#ifndef COMMANDS_SELFPLAYWRITE_H_
#define COMMANDS_SELFPLAYWRITE_H_

#include <cstdint>
#include <ostream>

#include "commands/threadsafequeue.h"
#include "core/logger.h"
#include "core/rand.h"
#include "play/trainingdatawriter.h"

// The writing side of one self-play network: pops games until the end item, sends each game's rows to the
// validation writer with probability validationProp and to the training writer otherwise, appends it as
// one SGF line to sgfOut when given (an SgfsFile, so that a failing disk leaves only whole lines), deletes
// it, and finally flushes both writers.
//
// A game that cannot be written is reported and skipped, so that one bad record or failing file never
// costs the games queued behind it or the rows of the other writer. Returns the number of games that could
// not be written in full.
int64_t selfplayWriteGames(ThreadSafeQueue& queue, int maxDataQueueSize, double validationProp, Rand& rand,
                           TrainingDataWriter& tdataWriter, TrainingDataWriter& vdataWriter,
                           std::ostream* sgfOut, Logger& logger);

#endif  // COMMANDS_SELFPLAYWRITE_H_
