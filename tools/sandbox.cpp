// The sandbox subcommand: the network backend driven by hand, without an evaluator or a search, on one
// fixed 9x9 position, printing the network's raw outputs for a developer to look at.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "commands/commandframe.h"
#include "commands/commandmains.h"
#include "core/errors.h"
#include "core/global.h"
#include "core/logger.h"
#include "game/board.h"
#include "game/boardhistory.h"
#include "game/rules.h"
#include "neuralnet/modelversion.h"
#include "neuralnet/nninputs.h"
#include "neuralnet/nninterface.h"
#include "neuralnet/nnoutput.h"

using std::string;

namespace {

// Capacity given alike to the handle and the buffers; NUM_ROWS has to stay within it.
constexpr int MAX_BATCH_SIZE = 128;
// Side of the network's grid, wider than the 9x9 board, so a printed map has more cells than the
// board has points: 196 against 81.
constexpr int POS_LEN = 14;
constexpr int NUM_ROWS = 5;

// unique_ptr calls its deleter only for a non-null pointer, so these three need no check of their
// own.
struct ModelFree {
  void operator()(LoadedModel* m) const { freeLoadedModel(m); }
};
struct HandleFree {
  void operator()(LocalGpuHandle* h) const { freeLocalGpuHandle(h); }
};
struct BuffersFree {
  void operator()(InputBuffers* b) const { freeInputBuffers(b); }
};

// Loads the model, encodes one position into several rows, evaluates them as one batch and prints
// each row's output. Errors leave as exceptions, and the unique_ptrs then release whatever was
// acquired, in reverse order.
int runSandbox(const string& modelFile, const string& logFile) {
  Logger logger;
  logger.setLogToStdout(true);
  if(!logFile.empty()) logger.addFile(logFile);

  initializeBackend("", -1);
  std::unique_ptr<LoadedModel, ModelFree> loadedModel(loadModelFile(modelFile, 0));
  // The rows are encoded as inputs version 3; a model that reads rows of another shape would be handed
  // rows that do not fit its buffers.
  const int modelVersion = getModelVersion(loadedModel.get());
  if(NNModelVersion::getNumSpatialFeatures(modelVersion) != NNInputs::NUM_SPATIAL_FEATURES_V3 ||
     NNModelVersion::getNumGlobalFeatures(modelVersion) != NNInputs::NUM_GLOBAL_FEATURES_V3)
    throw StringError("sandbox: the model's inputs differ from inputs version 3 (model version " +
                      Global::intToString(modelVersion) + ")");

  std::unique_ptr<LocalGpuHandle, HandleFree> gpuHandle(
      createLocalGpuHandle(loadedModel.get(), &logger, MAX_BATCH_SIZE, POS_LEN, false, true, 0, true, true));
  std::unique_ptr<InputBuffers, BuffersFree> inputBuffers(
      createInputBuffers(loadedModel.get(), MAX_BATCH_SIZE, POS_LEN));
  // All three flags are off, so the position is evaluated as it stands; they have to be set before
  // getOutput runs.
  bool* symmetryFlags = symmetryFlagsPtr(inputBuffers.get());
  symmetryFlags[0] = false;
  symmetryFlags[1] = false;
  symmetryFlags[2] = false;

  Rules rules;
  Board board = Board::parseBoard(9, 9, R"(
...x.....
.........
.........
.........
.........
..o......
.........
....x....
.x.....o.
)");
  const Player nextPla = P_WHITE;
  BoardHistory hist(board, nextPla, rules, 0);

  // Each row of the batch gets the same position, so the printed outputs can be compared with one
  // another.
  for(int row = 0; row < NUM_ROWS; row++)
    NNInputs::encodeRowV3(board, hist, nextPla, 0.5, POS_LEN, true, spatialRowPtr(inputBuffers.get(), row),
                          globalRowPtr(inputBuffers.get(), row));

  // owned keeps the results alive, while outputs holds borrowed pointers in the same row order for
  // getOutput; those pointers dangle once owned is cleared.
  std::vector<std::unique_ptr<NNOutput>> owned;
  std::vector<NNOutput*> outputs;
  for(int row = 0; row < NUM_ROWS; row++) {
    owned.push_back(std::make_unique<NNOutput>());
    owned.back()->posLen = POS_LEN;
    outputs.push_back(owned.back().get());
  }
  getOutput(gpuHandle.get(), inputBuffers.get(), NUM_ROWS, outputs);

  // The policy is stored row by row with a stride of POS_LEN: x=3, y=2 is entry 3 + 2*14 = 31. The
  // pass probability follows the 196 grid cells, at index 196.
  for(const NNOutput* output : outputs) {
    for(int y = 0; y < POS_LEN; y++) {
      for(int x = 0; x < POS_LEN; x++)
        std::cout << Global::strprintf("%7.4f ", output->policyProbs[x + y * POS_LEN]);
      std::cout << std::endl;
    }
    std::cout << Global::strprintf("%6.4f ", output->policyProbs[POS_LEN * POS_LEN]) << std::endl;
    std::cout << output->whiteWinProb << std::endl;
    std::cout << output->whiteLossProb << std::endl;
    std::cout << output->whiteNoResultProb << std::endl;
  }

  // Buffers and handle go before the model they were created from, and all of them before Done is
  // printed.
  owned.clear();
  inputBuffers.reset();
  gpuHandle.reset();
  loadedModel.reset();
  std::cout << "Done" << std::endl;
  return 0;
}

}  // namespace

int sandboxMain(int argc, const char* const* argv) {
  Board::initHash();

  string modelFile;
  string logFile;
  // The values are copied out because the argument objects end with this try block.
  try {
    CommandFrame::CommandLine cmd("Print the raw outputs of a network on a fixed 9x9 position");
    TCLAP::ValueArg<string> modelFileArg("", "model", "Neural net model file to use", true, string(), "FILE");
    TCLAP::ValueArg<string> logFileArg(
        "", "log-file", "Log file to append to (default: standard output only)", false, string(), "FILE");
    cmd.add(modelFileArg);
    cmd.add(logFileArg);
    cmd.parse(argc, argv);
    modelFile = modelFileArg.getValue();
    logFile = logFileArg.getValue();
  } catch(const TCLAP::ArgException& e) {
    return CommandFrame::reportArgException(e);
  }

  // Failures after parsing, the input version mismatch included, become a message and exit code 1.
  try {
    return runSandbox(modelFile, logFile);
  } catch(const std::exception& e) {
    std::cerr << "Error: " << e.what() << std::endl;
    return 1;
  }
}
