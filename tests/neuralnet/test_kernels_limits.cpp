// Launch shapes and size limits of the kernel wrappers: the shapes the wrappers choose, the sizes they
// refuse with their own message, and the launches the runtime itself rejects.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "neuralnet/cudabackend/cudahelpers.h"
#include "neuralnet/cudabackend/cudalaunchshapes.h"
#include "neuralnet/cudabackend/launchlimits.h"
#include "tests/neuralnet/devicearrays.h"

using namespace TestDevice;

namespace {

// One expected launch shape. grid and block are indexed x, y, z, and what is printed with each
// failing comparison, so a mismatch can be traced to its row of the table.
struct ShapeCase {
  const char* what;
  LaunchShape shape;
  int grid[3];
  int block[3];
};

// Compares with EXPECT rather than ASSERT, so one wrong case reports all its differing dimensions
// and the loop that calls it still reaches the cases after it.
void expectShape(const ShapeCase& c) {
  EXPECT_EQ(c.shape.gridX, c.grid[0]) << c.what;
  EXPECT_EQ(c.shape.gridY, c.grid[1]) << c.what;
  EXPECT_EQ(c.shape.gridZ, c.grid[2]) << c.what;
  EXPECT_EQ(c.shape.blockX, c.block[0]) << c.what;
  EXPECT_EQ(c.shape.blockY, c.block[1]) << c.what;
  EXPECT_EQ(c.shape.blockZ, c.block[2]) << c.what;
}

// Returns the text of the runtime_error that f throws, or an empty string when f returns normally,
// so "" serves as the expected value for an accepted size. Exceptions of another type are not
// caught here and fail the test through the framework.
std::string messageOf(const std::function<void()>& f) {
  try {
    f();
  } catch(const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

}  // namespace

// The expected numbers follow from two choices. A row of up to 512 elements stays in one block,
// which packs 512 / length whole rows; a longer row is cut into blocks of 256 threads. The counts
// of blocks are rounded up.
TEST(KernelLaunchShapes, RowRulePacksShortRowsAndSplitsLongOnes) {
  using namespace CudaLaunchShapes;
  // For 81 points a block holds 512 / 81 = 6 planes, so 100000 planes need 16667 blocks. For 64
  // channels a block holds 8 rows, so 361 points need 46. The concat case rounds A and B
  // separately: 600 takes two blocks of 512 and 3 takes one more, three in all.
  const ShapeCase cases[] = {
      {"600 channels: 256 threads, 3 blocks wide", addCBiasInplaceNC(7, 600), {3, 7, 1}, {256, 1, 1}},
      {"a 361-point plane fills one block", applyCScaleBiasNCHW(4, 10, 361), {1, 10, 4}, {361, 1, 1}},
      {"81 points: six planes a block", channel0ExtractNCHW(100000, 81), {1, 16667, 1}, {81, 6, 1}},
      {"512 points exactly", rowRule(512, 3, 2), {1, 3, 2}, {512, 1, 1}},
      {"513 points", rowRule(513, 3, 2), {3, 3, 2}, {256, 1, 1}},
      {"one point: 512 rows a block", rowRule(1, 1025, 1), {1, 3, 1}, {1, 512, 1}},
      {"NHWC scale: channels along x", applyCScaleBiasNHWC(2, 361, 64), {1, 46, 2}, {64, 8, 1}},
      {"copies: 512 a block", copyHalf(1025), {3, 1, 1}, {512, 1, 1}},
      {"concat: blocks for A then B", channelConcat(600, 3), {3, 1, 1}, {512, 1, 1}},
      {"NCHW transpose tiles", nchwTranspose(19, 40, 6, 4), {1, 2, 6}, {32, 16, 1}},
  };
  for(const ShapeCase& c : cases)
    expectShape(c);
  // The tile is stored with one extra column: 32 * 33 elements of 4 bytes are 4224 bytes, and of 2
  // bytes 2112.
  EXPECT_EQ(nchwTranspose(19, 19, 1, 4).staticSharedBytes, 4224u);
  EXPECT_EQ(nchwTranspose(19, 19, 1, 2).staticSharedBytes, 2112u);
}

TEST(KernelLaunchShapes, PoolingShapesAndSharedMemory) {
  using namespace CudaLaunchShapes;
  // In the NCHW cases the block width is the largest power of two not above the number of points,
  // capped at 512, and the height fills the block to 512 threads: 361 points give 256 x 2 and 81
  // give 64 x 8. In the NHWC cases with 32 and 128 channels the channels are divided between two
  // blocks, and a single channel gets one column of 512 threads.
  const ShapeCase cases[] = {
      {"NCHW 19x19", poolNCHW("p", 2, 64, 361, true), {1, 32, 2}, {256, 2, 1}},
      {"NCHW 9x9", poolNCHW("p", 2, 64, 81, true), {1, 8, 2}, {64, 8, 1}},
      {"NCHW 37x37", poolNCHW("p", 1, 3, 1369, false), {1, 3, 1}, {512, 1, 1}},
      {"NCHW single point", poolNCHW("p", 1, 3, 1, false), {1, 1, 1}, {1, 512, 1}},
      {"NHWC 32 channels", poolNHWC("p", 3, 361, 32, true), {2, 1, 3}, {16, 32, 1}},
      {"NHWC 128 channels", poolNHWC("p", 3, 361, 128, true), {2, 1, 3}, {64, 8, 1}},
      {"NHWC one channel", poolNHWC("p", 3, 361, 1, false), {1, 1, 3}, {1, 512, 1}},
  };
  for(const ShapeCase& c : cases)
    expectShape(c);
  // Both shapes have 512 threads. One float a thread for the sums takes 2048 bytes; adding the
  // maxima doubles that, and the maxima then start at element 512, right behind the sums.
  LaunchShape sumOnly = poolNCHW("p", 1, 1, 361, false);
  LaunchShape withMax = poolNHWC("p", 1, 361, 32, true);
  EXPECT_EQ(sumOnly.sharedBytes, 2048u);
  EXPECT_EQ(withMax.sharedBytes, 4096u);
  EXPECT_EQ(poolMaxArrayOffset(withMax), 512);
}

TEST(KernelLaunchShapes, NHWCTransposeTilesFitTheSharedMemoryOfEveryDevice) {
  using namespace CudaLaunchShapes;
  // tile and rowStep are the expected block width and height; the block depth is expected to equal
  // cSize.
  struct Case {
    int cSize;
    size_t eltBytes;
    int tile, rowStep;
  };
  // 12 to 16 float channels in a 32-point tile would need 50688 to 67584 bytes; those take a 16-point tile.
  const Case cases[] = {{1, 4, 32, 16}, {8, 4, 32, 2},  {11, 4, 32, 1}, {12, 4, 16, 1}, {13, 4, 16, 1},
                        {16, 4, 16, 1}, {13, 2, 32, 1}, {22, 4, 16, 1}, {64, 4, 8, 1},  {64, 2, 8, 1}};
  // Eleven float channels still fit the 32-point tile: 32 * 33 * 11 * 4 = 46464 bytes. The element
  // size matters as well as the channel count: 13 channels of 2 bytes keep the large tile, 13 of 4
  // bytes do not.
  for(const Case& c : cases) {
    LaunchShape s = nhwcTranspose(19, 19, c.cSize, 4, c.eltBytes);
    EXPECT_EQ(s.blockX, c.tile) << "cSize " << c.cSize << " bytes " << c.eltBytes;
    EXPECT_EQ(s.blockY, c.rowStep) << "cSize " << c.cSize;
    EXPECT_EQ(s.blockZ, c.cSize);
    // One column more than the tile is wide, for each channel: 64 float channels in an 8-point
    // tile take 8 * 9 * 64 * 4 = 18432 bytes.
    EXPECT_EQ(s.sharedBytes, (size_t)c.tile * (c.tile + 1) * c.cSize * c.eltBytes);
    EXPECT_LE(s.sharedBytes, LaunchLimits::MAX_SHARED_BYTES_PER_BLOCK) << "cSize " << c.cSize;
    // The byte limit alone does not prove that a shape launches, so the whole shape, grid and
    // block included, also goes through the launch check.
    EXPECT_EQ(LaunchLimits::launchError(s.grid(), s.block(), s.sharedBytes), cudaSuccess)
        << "cSize " << c.cSize;
  }
}

TEST(KernelLimits, WrappersRefuseSizesWithTheirOwnMessage) {
  // Nothing is allocated: every one of these throws before it launches.
  float* f = nullptr;
  // The typed null pointers select the float or the half version of each wrapper, which a bare
  // nullptr could not do.
  half* h = nullptr;
  const float* cf = nullptr;
  // Each pair holds a call and the exact message it must produce. The dimensions that are not
  // under test are kept small, often 1, so the message can only come from the one that is too
  // large. The 300 in the bias case keeps one row to a block, which makes the 65537 rows the
  // height of the grid.
  const std::pair<std::function<void()>, const char*> cases[] = {
      // One 361-point plane a block: a grid 100000 high.
      {[&] { customCudaChannel0ExtractNCHW(cf, f, 100000, 22, 361); },
       "customCudaChannel0ExtractNCHW: nSize too large given hwSize"},
      // 256 positions of 22 channels on 19 rows, flipping columns: 107008 planes.
      {[&] { customCudaMirrorNCHW(cf, f, 256, 22, 19, 19, false, true); },
       "customCudaMirror: batchSize too large"},
      {[&] { customCudaMirror(cf, f, 65536, 1, 1); }, "customCudaMirror: batchSize too large"},
      {[&] { customCudaMirror(cf, f, 1, 65536, 300); }, "customCudaMirror: mSize too large"},
      {[&] { customCudaNCHWTranspose(cf, f, 19, 19, 65537); }, "customCudaNCHWTranspose: ncSize too large"},
      {[&] { customCudaNHWCTranspose(h, h, 19, 19, 65, 1); }, "customCudaNHWCTranspose: cSize too large"},
      {[&] { customCudaAddCBiasInplaceNC(f, cf, 65537, 300); },
       "customCudaAddCBiasInplaceNC: nSize too large given cSize"},
      {[&] { customCudaAddNCBiasInplaceNCHW(f, cf, 65537, 1, 1); },
       "customCudaAddNCBiasInplaceNCHW: nSize too large"},
      {[&] { customCudaAddNCBiasInplaceNCHW(f, cf, 1, 65537, 1); },
       "customCudaAddNCBiasInplaceNCHW: cSize too large"},
      {[&] { customCudaAddNCBiasInplaceNHWC(h, h, 65537, 1, 1); },
       "customCudaAddNCBiasInplaceNHWC: nSize too large"},
      {[&] { customCudaAddNCBiasInplaceNHWC(h, h, 1, 65537, 1); },
       "customCudaAddNCBiasInplaceNHWC: xySize too large"},
      {[&] { customCudaApplyCScaleBiasNCHW(cf, f, cf, cf, nullptr, 65537, 1, 1, true); },
       "customCudaApplyCScaleBiasNCHW: nSize too large"},
      {[&] { customCudaApplyCScaleBiasNCHW(h, h, h, h, h, 1, 65537, 1, true); },
       "customCudaApplyCScaleBiasNCHW: cSize too large"},
      {[&] { customCudaApplyCScaleBiasNHWC(cf, f, cf, cf, nullptr, 65537, 1, 1, false); },
       "customCudaApplyCScaleBiasNHWC: nSize too large"},
      {[&] { customCudaApplyCScaleBiasNHWC(cf, f, cf, cf, nullptr, 1, 65537, 1, false); },
       "customCudaApplyCScaleBiasNHWC: xySize too large"},
      {[&] { customCudaPoolRowsSumNCHW(cf, f, 65537, 1, 1, 1.0f); },
       "customCudaPoolRowsSumNCHW: nSize too large"},
      {[&] { customCudaPoolRowsSumNHWC(cf, f, 1, 1, 65537, 1.0f); },
       "customCudaPoolRowsSumNHWC: cSize too large"},
      {[&] { customCudaPoolRowsGPoolNHWC(h, h, 1, 1, 65537, cf); },
       "customCudaPoolRowsGPoolNHWC: cSize too large"},
      {[&] { customCudaPoolRowsSumAndMaxPositiveNCHW(h, h, 65537, 1, 1, 1.0f); },
       "customCudaPoolRowsSumAndMaxPositiveNCHW: nSize too large"},
      {[&] { customCudaValueHeadPoolNCHW(cf, f, 65537, 1, 1, cf); },
       "customCudaValueHeadPoolNCHW: nSize too large"},
      // The NHWC pooling tests the channel count, not the points.
      {[&] { customCudaValueHeadPoolNHWC(cf, f, 1, 1, 65537, cf); },
       "customCudaValueHeadPoolNHWC: cSize too large"},
  };
  // A call that throws nothing yields "" and fails here. The left side is a std::string, so the
  // texts are compared and not the pointers.
  for(const auto& c : cases)
    EXPECT_EQ(messageOf(c.first), c.second);
  // A launch rejected by the runtime would have left its error behind; success here shows that no
  // call got that far and failed.
  EXPECT_EQ(takeLastError(), cudaSuccess);
}

// These calls go to the shape functions directly. They throw the wrappers' messages themselves, so
// the borders can be tested without buffers.
TEST(KernelLimits, MirrorAndExtractionRefuseExactlyTheGridsTheRuntimeRejects) {
  using namespace CudaLaunchShapes;
  // Grid heights and depths of 65535 launch, 65536 do not.
  EXPECT_EQ(messageOf([] { mirror(65535, 1, 1); }), "");
  EXPECT_EQ(messageOf([] { mirror(65536, 1, 1); }), "customCudaMirror: batchSize too large");
  // With 300 elements behind each step of the mirrored axis, the length of that axis becomes a
  // grid dimension and meets the 65535 limit.
  EXPECT_EQ(messageOf([] { mirror(1, 65535, 300); }), "");
  EXPECT_EQ(messageOf([] { mirror(1, 65536, 300); }), "customCudaMirror: mSize too large");
  // Short rows pack into few blocks: a long mirrored axis of single elements is no problem.
  EXPECT_EQ(messageOf([] { mirror(1, 100000, 1); }), "");
  // A plane of 361 points fills a block, so the number of planes is the grid height itself.
  EXPECT_EQ(messageOf([] { channel0ExtractNCHW(65535, 361); }), "");
  EXPECT_EQ(messageOf([] { channel0ExtractNCHW(65536, 361); }),
            "customCudaChannel0ExtractNCHW: nSize too large given hwSize");
  // Six planes of 81 points share a block, so 6 * 65535 = 393210 planes fill exactly 65535 blocks.
  // One plane more needs block 65536 and is refused.
  EXPECT_EQ(messageOf([] { channel0ExtractNCHW(6 * 65535, 81); }), "");
  EXPECT_EQ(messageOf([] { channel0ExtractNCHW(6 * 65535 + 1, 81); }),
            "customCudaChannel0ExtractNCHW: nSize too large given hwSize");

  // And the largest accepted batch really runs: 65535 single-element planes, mirrored.
  std::vector<float> values = randomFloats(65535, 41);
  DeviceArray<float> in(values), out(values.size());
  customCudaMirror(in.ptr, out.ptr, 65535, 1, 1);
  EXPECT_EQ(takeLastError(), cudaSuccess);
  // Reversing an axis of length 1 changes nothing, so the output must equal the input exactly.
  EXPECT_EQ(out.download(), values);
  // Flipping rows only keeps the planes whole: 256 positions of 22 channels.
  std::vector<float> planes = randomFloats((size_t)256 * 22 * 19 * 19, 42);
  DeviceArray<float> pin(planes), pout(planes.size());
  // With rows flipped the mirrored units are 256 * 22 = 5632 planes, well inside the limit;
  // flipping columns would make every row of every plane a unit of its own, 107008 of them.
  customCudaMirrorNCHW(pin.ptr, pout.ptr, 256, 22, 19, 19, true, false);
  EXPECT_EQ(takeLastError(), cudaSuccess);
  // The first point of row 0 lands at the start of row 18, the last row of the same plane.
  EXPECT_EQ(pout.download()[18 * 19], planes[0]);
}

// The wrapper refuses sizes from 65537 on, while the runtime's grid depth ends at 65535. A batch
// of 65536 lies between the two, so the failure shows only in the error state and no exception is
// thrown.
TEST(KernelLimits, ALaunchTheRuntimeRejectsLeavesItsErrorAndComputesNothing) {
  // A depth of 65536 batch elements passes the wrapper's own test but not the runtime's grid limit.
  std::vector<float> values(65536, 1.0f);
  DeviceArray<float> buf(values), bias(std::vector<float>{5.0f});
  customCudaAddNCBiasInplaceNCHW(buf.ptr, bias.ptr, 65536, 1, 1);
  EXPECT_EQ(cudaPeekAtLastError(), cudaErrorInvalidConfiguration);
  // Peeking left the error in place; taking it returns it and clears it, which the next line
  // confirms. Left uncleared, it would surface in whatever checks the error state next.
  EXPECT_EQ(takeLastError(), cudaErrorInvalidConfiguration);
  EXPECT_EQ(takeLastError(), cudaSuccess);
  // Had the kernel run, the elements would be 6 and not 1.
  EXPECT_EQ(buf.download(), values);
}
