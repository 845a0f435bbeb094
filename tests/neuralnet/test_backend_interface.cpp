// The backend's operations as the evaluator calls them: device checks, logging, the checks of the network
// against its board and inputs, buffer sizes, and the freeing of null objects.
#include <gtest/gtest.h>

#include <cuda_fp16.h>

#include <cstring>
#include <sstream>
#include <string>

#include "core/errors.h"
#include "core/logger.h"
#include "neuralnet/cudabackend/cpulayer/cpulayer.h"
#include "neuralnet/cudabackend/cudabuffers.h"
#include "neuralnet/cudabackend/loadedmodel.h"
#include "neuralnet/nninterface.h"
#include "tests/support/modelwriter.h"

namespace {

// A model small enough to build many times. Tests adjust the returned shape before generating a
// model from it.
ModelWriter::RandomModelShape tinyShape(int version, const std::string& blocks = "og") {
  ModelWriter::RandomModelShape shape;
  shape.version = version;
  shape.blocks = blocks;
  shape.trunkChannels = 8;
  shape.regularChannels = 4;
  shape.dilatedChannels = 4;
  shape.gpoolChannels = 4;
  shape.p1Channels = 4;
  shape.g1Channels = 4;
  shape.v1Channels = 4;
  shape.v2Channels = 4;
  return shape;
}

// Tries to build a handle and returns the StringError's message, or an empty string if the build
// succeeds. The description is moved from despite the const reference, so callers pass a non-const
// object and don't use it afterwards.
std::string buildError(const ModelDesc& desc, int posLen) {
  LoadedModel model(ModelDesc(std::move(const_cast<ModelDesc&>(desc))));
  try {
    LocalGpuHandle* handle = createLocalGpuHandle(&model, nullptr, 2, posLen, false, false, 0, false, false);
    freeLocalGpuHandle(handle);
  } catch(const StringError& e) {
    return e.what();
  }
  return "";
}

// The device specs are state shared by the whole process. Resetting them in a destructor keeps a
// changed spec from reaching later tests, even when a failed assertion leaves the test early.
class DeviceSpecGuard {
 public:
  ~DeviceSpecGuard() { CpuLayer::resetDevices(); }
};

}  // namespace

TEST(BackendInterface, HalfPrecisionNeedsComputeCapability53AfterTheGpuLine) {
  // Declared first and so destroyed last, after the model and the logger.
  DeviceSpecGuard guard;
  LoadedModel model(ModelWriter::randomModelDesc(tinyShape(5)));
  std::ostringstream logText;
  Logger logger;
  logger.setLogToStdout(false);
  logger.setLogTime(false);
  logger.addOStream(logText);

  // Compute capability 5.2, one minor step below the limit.
  CpuLayer::setDeviceSpec(0, CpuLayer::DeviceSpec{"Test Device", 123456789, 5, 2});
  try {
    createLocalGpuHandle(&model, &logger, 4, 9, false, false, 0, true, false);
    FAIL() << "expected a refusal";
  } catch(const StringError& e) {
    EXPECT_STREQ(e.what(), "Cuda device versions below 5.3 do not support cudaUseFP16=true");
  }
  // Both log lines are looked for after the refusal, so they must have been written before the
  // exception was thrown.
  EXPECT_NE(logText.str().find(
                "Cuda backend: Found GPU Test Device memory 123456789 compute capability major 5 minor 2"),
            std::string::npos)
      << logText.str();
  EXPECT_NE(logText.str().find("Cuda backend: Model version 5"), std::string::npos);

  // Single precision is fine on the old device, half precision on 5.3.
  freeLocalGpuHandle(createLocalGpuHandle(&model, &logger, 4, 9, false, false, 0, false, false));
  // 5.3 itself is accepted, so the limit is inclusive.
  CpuLayer::setComputeCapability(0, 5, 3);
  LocalGpuHandle* handle = createLocalGpuHandle(&model, &logger, 4, 9, false, false, 0, true, false);
  EXPECT_TRUE(handle->usingFP16);
  freeLocalGpuHandle(handle);
  // The minor number 9 is above 3, but major 4 is below 5. A check that looked at the minor number
  // alone would let this device through.
  CpuLayer::setComputeCapability(0, 4, 9);
  EXPECT_THROW(createLocalGpuHandle(&model, nullptr, 4, 9, false, false, 0, true, false), StringError);
}

TEST(BackendInterface, ANullLoggerWritesNothingAndStillBuildsTheHandle) {
  LoadedModel model(ModelWriter::randomModelDesc(tinyShape(6)));
  LocalGpuHandle* handle = createLocalGpuHandle(&model, nullptr, 1, 19, true, true, 0, false, true);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->posLen, 19);
  // 19 * 19 = 361 points plus one entry for the pass.
  EXPECT_EQ(handle->policySize, 362);
  EXPECT_TRUE(handle->requireExactPosLen);
  // With one batch size every descriptor array and algorithm array has one entry.
  EXPECT_EQ(handle->model->trunk->trunkDescriptor->size(), 1);
  EXPECT_EQ(handle->model->inputDescriptor->size(), 1);
  freeLocalGpuHandle(handle);
}

TEST(BackendInterface, AnInvalidDeviceIsReportedAsACudaError) {
  LoadedModel model(ModelWriter::randomModelDesc(tinyShape(6)));
  try {
    // The seventh argument is the device index, and no device 7 exists here.
    createLocalGpuHandle(&model, nullptr, 1, 9, false, false, 7, false, false);
    FAIL() << "expected an error";
  } catch(const StringError& e) {
    std::string msg = e.what();
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(msg.rfind("CUDA Error, for createLocalGpuHandle file ", 0), 0u) << msg;
    // The message quotes the source text of the failing call, so renaming that variable changes
    // the message and fails this test.
    EXPECT_NE(msg.find("func cudaSetDevice(cudaDeviceIdxForThisThread)"), std::string::npos) << msg;
  }
  // The failed call stays this thread's last error, as on a GPU.
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevice);
}

TEST(BackendInterface, NetworkChecksOfBoardSizeAndInputs) {
  // An inputChannels of -1 leaves the count to the model generator, which picks the one that fits
  // the version. An expected empty string means that the handle builds. In the row with posLen 19
  // and xSize 19 the two sizes match, so it gets past the first check and reaches the one against
  // 37.
  struct {
    int version;
    int posLen;
    int inputChannels;
    int xSize;
    const char* expected;
  } cases[] = {
      {2, 19, -1, 37, "For V2 models and lower posLen (19) must match xSize (37)"},
      {1, 19, -1, 37, "For V2 models and lower posLen (19) must match xSize (37)"},
      {2, 19, -1, 19, "For V2 models and lower xSize (19) must be NNPos::MAX_BOARD_LEN (37)"},
      {3, 38, -1, 37, "posLen (38) is greater than NNPos::MAX_BOARD_LEN (37)"},
      {6, 19, 22, 37, "Neural net numInputChannels (22) was not the expected number based on version (13)"},
      {4, 19, 13, 37, "Neural net numInputChannels (13) was not the expected number based on version (22)"},
      {6, 37, -1, 37, ""},
      {3, 5, -1, 37, ""},
  };
  for(const auto& c : cases) {
    ModelWriter::RandomModelShape shape = tinyShape(c.version);
    shape.numInputChannels = c.inputChannels;
    shape.xSize = c.xSize;
    // Both sides get the same size here; the block after the loop changes ySize alone.
    shape.ySize = c.xSize;
    ModelDesc desc = ModelWriter::randomModelDesc(shape);
    EXPECT_EQ(buildError(desc, c.posLen), c.expected) << "version " << c.version << " posLen " << c.posLen;
  }
  {
    ModelWriter::RandomModelShape shape = tinyShape(2);
    // xSize keeps its default and matches posLen 37, which leaves ySize as the only wrong size.
    shape.ySize = 19;
    ModelDesc desc = ModelWriter::randomModelDesc(shape);
    EXPECT_EQ(buildError(desc, 37), "For V2 models and lower ySize (19) must be NNPos::MAX_BOARD_LEN (37)");
  }
  {
    ModelWriter::RandomModelShape shape = tinyShape(6);
    // The spatial channels keep their default, so the check of the global inputs is the one that
    // fails.
    shape.numInputGlobalChannels = 14;
    ModelDesc desc = ModelWriter::randomModelDesc(shape);
    EXPECT_EQ(buildError(desc, 9),
              "Neural net numInputGlobalChannels (14) was not the expected number based on version (12)");
  }
}

TEST(BackendInterface, BuffersAreSizedForTheLargestBatchInTheWorkingPrecision) {
  ModelWriter::RandomModelShape shape = tinyShape(5, "oo");
  shape.trunkChannels = 128;
  shape.regularChannels = 8;
  shape.dilatedChannels = 8;
  LoadedModel model(ModelWriter::randomModelDesc(shape));
  for(bool fp16 : {false, true}) {
    // Measured after the model exists, so the difference is what the handle itself allocates.
    size_t before = CpuLayer::allocatedBytes(0);
    LocalGpuHandle* handle = createLocalGpuHandle(&model, nullptr, 16, 19, false, false, 0, fp16, false);
    EXPECT_GT(CpuLayer::allocatedBytes(0), before);
    const Buffers& b = *handle->buffers;
    // 22 channels * batch 16 * 361 points = 127072 values, which take 254144 bytes in half and
    // 508288 in float.
    EXPECT_EQ(b.inputBufBytes, (fp16 ? 2u : 4u) * 22 * 16 * 361);
    // This size stays in float whichever precision the network runs in.
    EXPECT_EQ(b.inputBufBytesFloat, 4u * 22 * 16 * 361);
    // A trunk without dilated blocks still gets its dilated buffer.
    EXPECT_NE(b.dilatedOutBuf, nullptr);
    // 128 channels * 16 * 361 = 739328 values, or 1478656 bytes in half and 2957312 in float. The
    // next line asks for one byte more and must be refused, which pins the size exactly.
    EXPECT_TRUE(CpuLayer::isDeviceMemory(b.trunkBuf, fp16 ? 1478656 : 2957312));
    EXPECT_FALSE(CpuLayer::isDeviceMemory(b.trunkBuf, fp16 ? 1478657 : 2957313));
    if(fp16) {
      // Comparing the raw bits avoids any conversion; 0x3C00 is 1.0 in half precision.
      uint16_t zeroBits, oneBits;
      std::memcpy(&zeroBits, b.zeroBuf, 2);
      std::memcpy(&oneBits, b.oneBuf, 2);
      EXPECT_EQ(zeroBits, 0x0000);
      EXPECT_EQ(oneBits, 0x3C00);
    } else {
      EXPECT_EQ(*(const float*)b.zeroBuf, 0.0f);
      EXPECT_EQ(*(const float*)b.oneBuf, 1.0f);
    }
    EXPECT_NE(b.scoreValueBuf, nullptr);
    EXPECT_NE(b.ownershipBuf, nullptr);
    freeLocalGpuHandle(handle);
    // Everything the handle allocated is released.
    EXPECT_EQ(CpuLayer::allocatedBytes(0), before);
  }
}

TEST(BackendInterface, OldVersionsHaveNoScoreOrOwnershipBuffers) {
  LoadedModel model(ModelWriter::randomModelDesc(tinyShape(2)));
  size_t before = CpuLayer::allocatedBytes(0);
  LocalGpuHandle* handle = createLocalGpuHandle(&model, nullptr, 2, 37, false, false, 0, false, false);
  // Null marks a part that this model version lacks, so code that uses these buffers and layers
  // has to test for it.
  EXPECT_EQ(handle->buffers->scoreValueBuf, nullptr);
  EXPECT_EQ(handle->buffers->ownershipBuf, nullptr);
  EXPECT_EQ(handle->buffers->ownershipScratchBuf, nullptr);
  EXPECT_EQ(handle->model->valueHead->sv3Mul, nullptr);
  EXPECT_EQ(handle->model->valueHead->vOwnershipOutDescriptor, nullptr);
  EXPECT_EQ(handle->model->trunk->initialMatMul, nullptr);
  freeLocalGpuHandle(handle);
  EXPECT_EQ(CpuLayer::allocatedBytes(0), before);

  InputBuffers* buffers = createInputBuffers(&model, 3, 37);
  EXPECT_EQ(buffers->scoreValueResults, nullptr);
  EXPECT_EQ(buffers->ownershipResults, nullptr);
  EXPECT_EQ(buffers->singleInputElts, 37u * 37u * 17u);
  EXPECT_EQ(buffers->singleInputGlobalElts, 0u);
  // Rows lie one after another and the offset counts elements, not bytes: row 2 starts after 2 *
  // 23273 values.
  EXPECT_EQ(spatialRowPtr(buffers, 2), buffers->userInputBuffer + 2 * 37 * 37 * 17);
  freeInputBuffers(buffers);
}

TEST(BackendInterface, InputBuffersOfLaterVersionsFollowPosLen) {
  LoadedModel model(ModelWriter::randomModelDesc(tinyShape(6)));
  InputBuffers* buffers = createInputBuffers(&model, 4, 11);
  // From here the sizes follow the posLen of 11 given above, not the largest board: 11 * 11 = 121
  // points with 13 channels each.
  EXPECT_EQ(buffers->singleInputElts, 121u * 13u);
  EXPECT_EQ(buffers->singleInputGlobalElts, 12u);
  // 121 points and the pass make 122 policy values of 4 bytes, 488 bytes in all.
  EXPECT_EQ(buffers->singlePolicyResultBytes, 4u * 122u);
  // At 4 bytes a value, this is three values per row, and the score result below is two.
  EXPECT_EQ(buffers->singleValueResultBytes, 12u);
  EXPECT_EQ(buffers->singleScoreValueResultBytes, 8u);
  EXPECT_EQ(buffers->singleOwnershipResultBytes, 4u * 121u);
  // Each row has 12 global inputs, so row 3 starts at element 36.
  EXPECT_EQ(globalRowPtr(buffers, 3), buffers->userInputGlobalBuffer + 36);
  EXPECT_EQ(symmetryFlagsPtr(buffers), buffers->symmetriesBuffer);
  freeInputBuffers(buffers);
}

// Has no expectations and passes when every call returns. Callers can therefore free a handle,
// buffers or a model that was never created without a check of their own.
TEST(BackendInterface, FreeingNullDoesNothing) {
  freeLocalGpuHandle(nullptr);
  freeInputBuffers(nullptr);
  freeLoadedModel(nullptr);
  initializeBackend("", 0.3);
}
