#ifndef TOOLS_TESTS_H_
#define TOOLS_TESTS_H_

#include <ostream>
#include <sstream>
#include <string>

#include "game/board.h"
#include "game/boardhistory.h"

struct TimeControls;
class Logger;
class NNEvaluator;
class Search;

// Built-in test suites. Each prints its title, checks its results against embedded expected texts and
// invariants, and ends the process with exit code 1 at the first failure.
namespace Tests {

// Same colour at every location (walls included) and the same capture counts; hashes, ko point and chain
// records are not compared.
bool boardsSeemEqual(const Board& b1, const Board& b2);

// tools/testboardbasic.cpp
void runBoardIOTests();
void runBoardBasicTests();
void runBoardUndoTests();
void runBoardStressTests();

// tools/testboardarea.cpp
void runBoardAreaTests();

// tools/testrules*.cpp
void runRulesTests();

// tools/testnninputs.cpp
void runNNInputsV2Tests();
void runNNInputsV3V4V5Tests();
// One spatial plane as a grid beside the board rows, the digits 5 (last) to 1 marking the last five moves.
void printSpatialPlane(std::ostream& out, int inputsVersion, const Board& board, const BoardHistory& hist,
                       int posLen, bool inputsUseNHWC, const float* row, int channel);
void printGlobalInput(std::ostream& out, int inputsVersion, const float* rowGlobal, int index);
// Versions 3 to 5: the plane and global counts and two new rows, owned by the caller (delete[]).
void allocateRows(int inputsVersion, int posLen, int& numSpatial, int& numGlobal, float*& rowBin,
                  float*& rowGlobal);
void fillRows(int inputsVersion, Hash128& hash, const Board& board, const BoardHistory& hist, Player nextPla,
              double drawEquivalentWinsForWhite, int posLen, bool inputsUseNHWC, float* rowBin, float* rowGlobal);
// The stream's text; the stream is left empty with a clear state.
std::string takeText(std::stringstream& out);

// tools/testsearch.cpp
void runNeuralnetlessSearchTests();
// "testSearchSeed" followed by a process-wide counter, from 0.
std::string nextTestSeed();
// A new evaluator with one running server thread; the caller deletes it.
NNEvaluator* buildTestEvaluator(const std::string& modelFile, Logger& logger, const std::string& seed,
                                int posLen, int defaultSymmetry, bool inputsNHWC, bool cudaNHWC, bool useFP16,
                                bool debugSkipNeuralNet, double nnPolicyTemperature);
// chooseMoveLoc 10000 times, one line per move chosen, most often first.
void printChoiceCounts(Search& search, const Board& board);
bool hasSuicideRootMoves(const Search& search);
bool hasPassAliveRootMoves(const Search& search);

// tools/testtrainingwrite.cpp
void runTrainingWriteTests();
void runSelfplayInitTests(const std::string& modelFile);

// tools/testtimecontrols.cpp
void runTimeControlsTests();
void printBudget(std::ostream& out, const char* label, const TimeControls& tc, const Board& board,
                 const BoardHistory& hist, double lagBuffer);
void printBudgetsForBoards(std::ostream& out, const TimeControls& tc, double lagBuffer);

// tools/testscoreutility.cpp
void runScoreAndUtilityTests();
void printScoreStats(std::ostream& out, const Board& board, const BoardHistory& hist);
void runSearchTests(const std::string& modelFile, bool inputsNHWC, bool cudaNHWC, int symmetry, bool useFP16);
void runSearchTestsV3(const std::string& modelFile, bool inputsNHWC, bool cudaNHWC, int symmetry,
                      bool useFP16);

}  // namespace Tests

#endif  // TOOLS_TESTS_H_
