#ifndef TOOLS_DEMOPLAY_H_
#define TOOLS_DEMOPLAY_H_

#include <functional>
#include <ostream>
#include <vector>

#include "core/logger.h"
#include "core/rand.h"
#include "game/board.h"
#include "game/boardhistory.h"
#include "search/asyncbot.h"
#include "search/search.h"

// The pieces of the demoplay command, which plays endless games of one bot against itself and streams
// its state as one status line at a time for a display program.

// Waits that long; false when the demo is asked to stop, and then the caller returns at once.
typedef std::function<bool(double seconds)> DemoPause;

// One status line for the search's root: board, result so far, candidate moves, ownership and the
// game's evaluation history (White's view), flushed.
void demoPlayPrintStatus(std::ostream& out, Search* search, const BoardHistory& hist,
                         const std::vector<double>& winLossHistory, const std::vector<double>& scoreHistory,
                         const std::vector<double>& scoreStdevHistory);
void demoPlayPrintStatus(Search* search, const BoardHistory& hist, const std::vector<double>& winLossHistory,
                         const std::vector<double>& scoreHistory,
                         const std::vector<double>& scoreStdevHistory);

// Replaces board, history and player with a new game's start: a drawn board size and, on 19x19, often a
// randomly turned line of the opening book with the komi balanced and jittered. Every opening move is
// shown with a status line on out. Sets the bot's position. False when a pause said stop.
bool demoPlaySetupGame(Board& board, BoardHistory& hist, Player& pla, Rand& gameRand, AsyncBot* bot,
                       Logger& logger, std::ostream& out, const DemoPause& pause);

namespace DemoOpening {

constexpr int NUM_LINES = 44;
constexpr int NUM_BOARD_SIZES = 9;
extern const int BOARD_SIZES[NUM_BOARD_SIZES];
extern const int BOARD_SIZE_WEIGHTS[NUM_BOARD_SIZES];

// Line i of the book on the 19x19 board; a free slot (the network's choice) is Board::NULL_LOC.
std::vector<Move> bookLine(int i);
// The move's point under symmetry k (bit 0 mirrors x, bit 1 mirrors y, bit 2 then swaps them); free
// slots and passes stay.
Move symmetryImage(Move move, int k);
// Both are points of the 19x19 board within one step in x and in y.
bool isNear(Loc a, Loc b);
// Whether the image can go on from the moves played so far without its book moves crowding the
// network's free moves or the other way round.
bool isCompatible(const std::vector<Move>& image, const std::vector<Loc>& played,
                  const std::vector<Loc>& bookPlayed, const std::vector<Loc>& freePlayed);

}  // namespace DemoOpening

#endif  // TOOLS_DEMOPLAY_H_
