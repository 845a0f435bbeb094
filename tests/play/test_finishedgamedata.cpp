/*
 * Pins down the default state of a finished game's record and the exact text of its debug print,
 * first without turns and then with the per-turn data filled in. Expected text is assembled from
 * literal lines around whatever BoardHistory prints for the same position, so a change in the
 * board's own format does not break these tests. The last test also hands over heap-allocated
 * parts and deletes the record, which runs its cleanup.
 */
#include "play/finishedgamedata.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

class FinishedGameDataTest : public testing::Test {
 protected:
  void SetUp() override { Board::initHash(); }
};

// Prints the history on its own, to be spliced into the expected text of a whole record.
std::string debugPrintOf(const BoardHistory& hist, const Board& board) {
  std::ostringstream out;
  hist.debugPrint(out, board);
  return out.str();
}

std::string printed(const FinishedGameData& data) {
  std::ostringstream out;
  data.printDebug(out);
  return out.str();
}

}  // namespace

TEST_F(FinishedGameDataTest, StartsEmpty) {
  FinishedGameData data;
  EXPECT_EQ(data.bName, "");
  EXPECT_EQ(data.bIdx, 0);
  EXPECT_EQ(data.wIdx, 0);
  EXPECT_EQ(data.startBoard.x_size, 19);
  EXPECT_EQ(data.startBoard.y_size, 19);
  EXPECT_TRUE(data.startBoard.isEmpty());
  EXPECT_EQ(data.startPla, P_BLACK);
  EXPECT_EQ(data.gameHash, Hash128());
  EXPECT_EQ(data.drawEquivalentWinsForWhite, 0.0);
  EXPECT_FALSE(data.hitTurnLimit);
  EXPECT_EQ(data.numExtraBlack, 0);
  EXPECT_EQ(data.mode, 0);
  EXPECT_EQ(data.modeMeta1, 0);
  EXPECT_EQ(data.modeMeta2, 0);
  EXPECT_FALSE(data.hasFullData);
  // -1 marks that no data size has been chosen, in line with hasFullData being false.
  EXPECT_EQ(data.posLen, -1);
  EXPECT_TRUE(data.targetWeightByTurn.empty());
  EXPECT_TRUE(data.policyTargetsByTurn.empty());
  EXPECT_TRUE(data.whiteValueTargetsByTurn.empty());
  EXPECT_EQ(data.finalOwnership, nullptr);
  EXPECT_TRUE(data.sidePositions.empty());
  EXPECT_TRUE(data.changedNeuralNets.empty());

  ValueTargets targets;
  EXPECT_EQ(targets.win, 0.0f);
  EXPECT_EQ(targets.score, 0.0f);
  EXPECT_FALSE(targets.hasMctsUtility);
  EXPECT_EQ(targets.mctsUtility256, 0.0f);

  Board board(5, 5);
  BoardHistory hist(board, P_WHITE, Rules(), 0);
  // The 3 is the number of net changes so far and comes back in numNetChangesWhenRecorded. The
  // other fields start at their defaults, with a full weight of 1.
  SidePosition side(board, hist, P_WHITE, 3);
  EXPECT_EQ(side.pla, P_WHITE);
  EXPECT_EQ(side.unreducedNumVisits, 0);
  EXPECT_TRUE(side.policyTarget.empty());
  EXPECT_EQ(side.whiteValueTargets.win, 0.0f);
  EXPECT_EQ(side.targetWeight, 1.0f);
  EXPECT_EQ(side.numNetChangesWhenRecorded, 3);
  EXPECT_EQ(side.board.x_size, 5);
  EXPECT_EQ(side.hist.initialPla, P_WHITE);
}

TEST_F(FinishedGameDataTest, PrintsARecordWithoutTurns) {
  FinishedGameData data;
  // Empty names still leave the space after their label. Without full data the print stops after
  // posLen and one blank line.
  EXPECT_EQ(printed(data),
            "bName \n"
            "wName \n"
            "bIdx 0\n"
            "wIdx 0\n"
            "startPla X\n"
            "start\n" +
                debugPrintOf(data.startHist, data.startBoard) + "end\n" +
                debugPrintOf(data.endHist, data.endHist.recentBoard(0)) +
                "gameHash 00000000000000000000000000000000\n"
                "hitTurnLimit 0\n"
                "numExtraBlack 0\n"
                "mode 0\n"
                "modeMeta1 0\n"
                "modeMeta2 0\n"
                "hasFullData 0\n"
                "posLen -1\n"
                "\n");
}

TEST_F(FinishedGameDataTest, PrintsTurnsOwnershipAndSidePositions) {
  // Allocated on the heap so that the delete at the end destroys the record within the test.
  FinishedGameData* data = new FinishedGameData();
  data->bName = "black-bot";
  data->wName = "white-bot";
  data->bIdx = 1;
  data->wIdx = 2;
  data->startBoard = Board(3, 3);
  data->startHist = BoardHistory(data->startBoard, P_WHITE, Rules(), 0);
  data->startPla = P_WHITE;
  Board endBoard = data->startBoard;
  data->endHist = data->startHist;
  // applyMove changes both the history and endBoard, so endBoard must start as a copy of the
  // starting board and take the same moves.
  data->endHist.applyMove(endBoard, Board::locOf(1, 1, 3), P_WHITE, nullptr);
  data->endHist.applyMove(endBoard, Board::PASS_LOC, P_BLACK, nullptr);
  // The second word is printed first, so these two come out as 0000000000000ABC followed by
  // 0000000000000001.
  data->gameHash = Hash128(0x1ULL, 0xABCULL);
  data->hitTurnLimit = true;
  data->numExtraBlack = 2;
  data->mode = 1;
  data->modeMeta1 = 2;
  data->modeMeta2 = 1;
  data->hasFullData = true;
  data->posLen = 4;
  data->targetWeightByTurn = {1.0f, 0.5f};
  // The record takes over this vector. Locations print as a column letter and a row counted from
  // the bottom: on a 3-high board (0, 0) is A3, and (2, 1) is C2.
  data->policyTargetsByTurn.push_back(
      TurnPolicyTargets(new std::vector<PolicyTargetEntry>{PolicyTargetEntry(Board::locOf(0, 0, 3), 100),
                                                           PolicyTargetEntry(Board::locOf(2, 1, 3), 30000),
                                                           PolicyTargetEntry(Board::PASS_LOC, 200)},
                        150));
  // A turn may have no policy vector. Its line then shows the visit count alone.
  data->policyTargetsByTurn.push_back(TurnPolicyTargets(nullptr, 7));
  ValueTargets first;
  first.win = 0.25f;
  first.loss = 0.75f;
  first.score = -1.5f;
  ValueTargets final;
  final.win = 1.0f;
  final.score = 4.0f;
  // Three entries for two turns: one for each position that was played from and one for the final
  // result. The score is the fourth number of each printed line.
  data->whiteValueTargetsByTurn = {first, first, final};
  // Laid out on a 4-wide square; the fourth column is outside the board and never printed.
  const int8_t ownership[16] = {1, -1, 0, 99, 0, 1, 1, 99, -1, -1, 0, 99, 99, 99, 99, 99};
  // Rows are posLen apart, not board-width apart, so (x, y) is at y * 4 + x. The middle of the
  // board, (1, 1), is index 5 and holds 1. The 99s would show up in the output if the print used
  // the wrong stride or ran past the board.
  data->finalOwnership = new int8_t[16];
  for(int i = 0; i < 16; i++)
    data->finalOwnership[i] = ownership[i];
  data->sidePositions.push_back(new SidePosition(endBoard, data->endHist, P_WHITE, 0));
  // Has no line in the expected text below; it is here for the cleanup.
  data->changedNeuralNets.push_back(new NetSwitchRecord("net2", 1));

  EXPECT_EQ(printed(*data),
            "bName black-bot\n"
            "wName white-bot\n"
            "bIdx 1\n"
            "wIdx 2\n"
            "startPla O\n"
            "start\n" +
                debugPrintOf(data->startHist, data->startBoard) + "end\n" +
                debugPrintOf(data->endHist, endBoard) +
                "gameHash 0000000000000ABC0000000000000001\n"
                "hitTurnLimit 1\n"
                "numExtraBlack 2\n"
                "mode 1\n"
                "modeMeta1 2\n"
                "modeMeta2 1\n"
                "hasFullData 1\n"
                "posLen 4\n"
                "targetWeightByTurn 0 1targetWeightByTurn 1 0.5\n"
                "policyTargetsByTurn 0 unreducedNumVisits 150 A3 100 C2 30000 pass 200 \n"
                "policyTargetsByTurn 1 unreducedNumVisits 7 \n"
                "whiteValueTargetsByTurn 0 0.25 0.75 0 -1.5 \n"
                "whiteValueTargetsByTurn 1 0.25 0.75 0 -1.5 \n"
                "whiteValueTargetsByTurn 2 1 0 0 4 \n"
                "    1   -1    0\n"
                "    0    1    1\n"
                "   -1   -1    0\n"
                "Side position 0\n" +
                debugPrintOf(data->endHist, endBoard));
  // Frees the policy vectors that exist, the map, the side position and the switch record.
  delete data;
}
