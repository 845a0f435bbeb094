/*
 * Drains a queue of finished games into training rows and, when a stream is given, SGF lines. Each
 * game gets two independent attempts, rows first and SGF second, so a failure in one does not stop
 * the other. A null item ends the loop, after which both writers flush what they still hold.
 */
#include "commands/selfplaywrite.h"

#include <exception>
#include <string>

#include "commands/sgfsfile.h"
#include "core/global.h"
#include "play/finishedgamedata.h"

int64_t selfplayWriteGames(ThreadSafeQueue& queue, int maxDataQueueSize, double validationProp, Rand& rand,
                           TrainingDataWriter& tdataWriter, TrainingDataWriter& vdataWriter,
                           std::ostream* sgfOut, Logger& logger) {
  int64_t numFailedGames = 0;
  bool sgfFailureReported = false;
  while(true) {
    const uint64_t size = queue.size();
    // Integer division: with a maximum of 5 the threshold is 2, so the warning starts at 3 queued
    // games.
    if(size > static_cast<uint64_t>(maxDataQueueSize / 2))
      logger.write(
          Global::strprintf("WARNING: Struggling to keep up writing data, %d games enqueued out of %d max",
                            static_cast<int>(size), maxDataQueueSize));

    FinishedGameData* game = queue.waitPop();
    if(game == nullptr) break;

    bool failed = false;
    const bool isValidation = validationProp > rand.nextDouble();
    try {
      if(isValidation)
        vdataWriter.writeGame(*game);
      else
        tdataWriter.writeGame(*game);
    } catch(const std::exception& e) {
      failed = true;
      logger.write(std::string("ERROR: could not write the ") + (isValidation ? "validation" : "training") +
                   " rows of a game of " + game->bName +
                   ", its other rows and the other games are kept: " + e.what());
    }

    if(sgfOut != nullptr) {
      try {
        writeSgfsRecord(*sgfOut, *game, true);
        // By default a stream reports a failed write through its state, not by throwing, so the
        // state is tested after each record.
        if(!sgfOut->good()) {
          failed = true;
          if(!sgfFailureReported)
            logger.write("ERROR: could not write the SGF file of " + game->bName +
                         ", games will be missing from it");
          sgfFailureReported = true;
        }
      } catch(const std::exception& e) {
        failed = true;
        logger.write(std::string("ERROR: could not write a game of ") + game->bName + " as SGF: " + e.what());
      }
    }
    // A game that fails both ways still counts once.
    if(failed) numFailedGames++;
    delete game;
  }

  for(TrainingDataWriter* writer : {&tdataWriter, &vdataWriter}) {
    try {
      // Each writer has its own try, so a failed training flush still lets the validation writer
      // flush.
      writer->flushPending();
    } catch(const std::exception& e) {
      logger.write(std::string("ERROR: could not write the last training data file: ") + e.what());
    }
  }
  return numFailedGames;
}
