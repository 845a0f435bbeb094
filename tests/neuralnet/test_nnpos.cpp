/*
 * Checks the arithmetic between board points and cells of a posLen by posLen grid, and the table
 * from model version to inputs version and feature counts. The grid may be larger than the board,
 * so cells beyond the board must come back as NULL_LOC.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/errors.h"
#include "neuralnet/modelversion.h"
#include "neuralnet/nnpos.h"

TEST(NNPosTest, LocationsAndPositions) {
  // The sizes are 37 * 37 + 1 and 19 * 19 + 1, the last entry being pass. A null location lands
  // beyond it, at 19 * 20 = 380, so it can't be mistaken for a move.
  EXPECT_EQ(NNPos::MAX_NN_POLICY_SIZE, 1370);
  EXPECT_EQ(NNPos::getPolicySize(19), 362);
  EXPECT_EQ(NNPos::locToPos(Board::PASS_LOC, 19, 19), 361);
  EXPECT_EQ(NNPos::locToPos(Board::NULL_LOC, 19, 19), 380);
  EXPECT_EQ(NNPos::posToLoc(361, 19, 19, 19), Board::PASS_LOC);
  // The stride is the grid's, not the board's: 8 * 19 + 8 = 160.
  EXPECT_EQ(NNPos::locToPos(Board::locOf(8, 8, 9), 9, 19), 160);
  for(int pos = 0; pos < 361; pos++) {
    int x = pos % 19, y = pos / 19;
    Loc loc = NNPos::posToLoc(pos, 9, 9, 19);
    if(x >= 9 || y >= 9)
      EXPECT_EQ(loc, Board::NULL_LOC) << pos;
    else
      EXPECT_EQ(NNPos::locToPos(loc, 9, 19), pos);
  }
  // Non-square boards.
  EXPECT_EQ(NNPos::posToLoc(NNPos::xyToPos(6, 2, 8), 7, 3, 8), Board::locOf(6, 2, 7));
  EXPECT_EQ(NNPos::posToLoc(NNPos::xyToPos(2, 3, 8), 7, 3, 8), Board::NULL_LOC);
}

TEST(NNModelVersionTest, VersionTable) {
  const int inputs[] = {1, 1, 2, 3, 3, 4, 5};
  const int spatial[] = {19, 19, 17, 22, 22, 22, 13};
  const int global[] = {0, 0, 0, 14, 14, 14, 12};
  for(int v = 0; v <= 6; v++) {
    EXPECT_EQ(NNModelVersion::getInputsVersion(v), inputs[v]);
    EXPECT_EQ(NNModelVersion::getNumSpatialFeatures(v), spatial[v]);
    EXPECT_EQ(NNModelVersion::getNumGlobalFeatures(v), global[v]);
  }
  // A row is the channel count times a 37 by 37 grid: 19 * 1369 = 26011 and 17 * 1369 = 23273.
  EXPECT_EQ(NNModelVersion::getRowSize(0), 26011);
  EXPECT_EQ(NNModelVersion::getRowSize(1), 26011);
  EXPECT_EQ(NNModelVersion::getRowSize(2), 23273);
  for(int bad : {7, -1}) {
    for(auto f : {NNModelVersion::getInputsVersion, NNModelVersion::getNumSpatialFeatures,
                  NNModelVersion::getNumGlobalFeatures}) {
      try {
        f(bad);
        // Reached only if the call returns, so a version accepted by mistake fails the test.
        ADD_FAILURE();
      } catch(const StringError& e) {
        EXPECT_EQ(
            std::string(e.what()),
            "NNModelVersion: Model version not currently implemented or supported: " + std::to_string(bad));
      }
    }
  }
  try {
    NNModelVersion::getRowSize(3);
    ADD_FAILURE();
  } catch(const StringError& e) {
    EXPECT_STREQ(e.what(), "NNModelVersion::getRowSize - row size not meaningful for version >= 3");
  }
  EXPECT_THROW(NNModelVersion::getRowSize(-4), StringError);
}
