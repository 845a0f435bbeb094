/*
 * Prepares the start of a demo game: it draws a board size and, on 19x19 boards in 60% of cases,
 * plays out an opening line turned by a random symmetry. Fixed moves come from the book table,
 * while free slots are filled by sampling from the network's policy. The line's eight images are
 * shuffled once, and before each move the first image that still fits the stones played is chosen,
 * so the orientation may change as long as several images agree. Board, history and bot position
 * are updated together after each stone, and the komi is balanced at the end.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "core/errors.h"
#include "game/rules.h"
#include "neuralnet/nneval.h"
#include "play/komibalance.h"
#include "play/movesampling.h"
#include "tools/demoplay.h"

namespace {

constexpr int BOOK_SIZE = 19;

// Points as "x,y" (column from the left, row from the top, from 0), F for a free slot; Black first,
// colours alternating. Repeated lines are drawn that much more often.
const char* const BOOK[DemoOpening::NUM_LINES] = {
    "3,3 F 15,3 F 9,3",
    "3,3 F 16,3 F 10,2",
    "3,3 F 16,3 F 10,2",
    "3,3 F 16,3 F 10,3",
    "3,3 F 16,3 F 11,2",
    "3,3 15,15 16,3 F 16,13 13,16 15,9",
    "3,3 15,15 16,3 F 16,13 13,16 15,9",
    "3,3 15,15 15,2 F 16,13 13,16 16,8",
    "3,3 15,15 15,2 F 16,13 13,16 16,8",
    "3,3 15,15 15,2 F 16,13 13,16 16,7",
    "15,2 15,15 F F 16,13 13,16 16,7",
    "15,3 15,15 F F 16,13 13,16 15,9",
    "3,3 15,16 16,3 F 15,14 14,3",
    "2,2 F 16,2",
    "2,3 F 4,2",
    "2,3 F 4,3",
    "4,4",
    "2,4",
    "3,4",
    "2,2",
    "3,2 2,5",
    "9,9",
    "1,1",
    "16,15 3,16 15,2 14,16 F 16,4 15,14",
    "16,13 3,15 13,2 F 9,16",
    "15,15 3,15 F F 5,16 7,16",
    "15,15 3,15 F F 5,16 8,15",
    "15,15 3,15 F F 2,13 2,11",
    "15,15 3,15 F F 2,13 3,10",
    "15,15 3,16 F F 2,14 4,15 2,10",
    "15,15 3,16 F F 2,14 2,12",
    "15,15 3,16 F F 2,14 3,11",
    "15,15 3,16 F F 3,14",
    "15,15 3,16 F F 3,14 2,12",
    "15,15 3,16 F F 3,14 3,11",
    "3,3 F 15,2 F 16,4 9,2",
    "4,3 F 16,3 F 10,3",
    "4,4 F 16,4 F 10,4",
    "9,9 F 9,15 F 9,3 F 8,12 F 10,6",
    "9,8 F 8,11 F 10,5",
    "3,2 3,4 16,3 14,3 15,16 15,14",
    "12,14 F 14,6 F 4,12 F 6,4",
    "9,9 9,10 10,10 10,9",
    "9,8 F 9,10",
};

// Inverts Board::locOf for a 19x19 board, where a location is (x + 1) + 20 * (y + 1). Point 3,15
// is 4 + 320 = 324, and 324 % 20 - 1 = 3 while 324 / 20 - 1 = 15. Not valid for other board sizes,
// nor for the null and pass locations.
int locX(Loc loc) { return loc % (BOOK_SIZE + 1) - 1; }
int locY(Loc loc) { return loc / (BOOK_SIZE + 1) - 1; }

bool isPoint(Loc loc) { return loc != Board::NULL_LOC && loc != Board::PASS_LOC; }

bool nearAny(Loc loc, const std::vector<Loc>& locs) {
  for(Loc other : locs) {
    if(DemoOpening::isNear(loc, other)) return true;
  }
  return false;
}

void showMove(Search* search, const BoardHistory& hist, std::ostream& out) {
  const std::vector<double> none;
  demoPlayPrintStatus(out, search, hist, none, none, none);
}

}  // namespace

const int DemoOpening::BOARD_SIZES[NUM_BOARD_SIZES] = {19, 13, 9, 15, 11, 10, 12, 14, 16};
// Parallel to BOARD_SIZES and summing to 282, so 19x19 comes up in about 85% of games (240 / 282)
// and a book opening in about half of them.
const int DemoOpening::BOARD_SIZE_WEIGHTS[NUM_BOARD_SIZES] = {240, 18, 12, 6, 2, 1, 1, 1, 1};

std::vector<Move> DemoOpening::bookLine(int i) {
  if(i < 0 || i >= NUM_LINES) throw StringError("DemoOpening::bookLine - no such line");
  std::vector<Move> line;
  std::istringstream in(BOOK[i]);
  std::string token;
  Player pla = P_BLACK;
  while(in >> token) {
    Loc loc = Board::NULL_LOC;
    if(token != "F") {
      // Splits a token such as "15,3" at the comma into column 15 and row 3. The parts are not
      // validated, so the table must hold only well-formed points or F.
      size_t comma = token.find(',');
      loc = Board::locOf(std::atoi(token.substr(0, comma).c_str()),
                         std::atoi(token.substr(comma + 1).c_str()), BOOK_SIZE);
    }
    // Free slots take a place in the line too, so the colours keep alternating: in "3,3 F 15,3"
    // both stones are Black's and the slot between them is White's.
    line.push_back(Move(loc, pla));
    pla = getOpp(pla);
  }
  return line;
}

Move DemoOpening::symmetryImage(Move move, int k) {
  if(!isPoint(move.loc)) return move;
  int x = locX(move.loc);
  int y = locY(move.loc);
  // The mirrors have to come before the swap. For k = 5, point 15,2 is first mirrored to 3,2 and
  // then swapped to 2,3.
  if(k & 1) x = BOOK_SIZE - 1 - x;
  if(k & 2) y = BOOK_SIZE - 1 - y;
  if(k & 4) std::swap(x, y);
  return Move(Board::locOf(x, y, BOOK_SIZE), move.pla);
}

bool DemoOpening::isNear(Loc a, Loc b) {
  if(!isPoint(a) || !isPoint(b)) return false;
  // Covers the point itself and its eight neighbours, diagonals included.
  return std::abs(locX(a) - locX(b)) <= 1 && std::abs(locY(a) - locY(b)) <= 1;
}

bool DemoOpening::isCompatible(const std::vector<Move>& image, const std::vector<Loc>& played,
                               const std::vector<Loc>& bookPlayed, const std::vector<Loc>& freePlayed) {
  for(size_t j = 0; j < played.size(); j++) {
    // An image shorter than the moves already played cannot describe them.
    if(j >= image.size()) return false;
    // A symmetry leaves free slots in place, so the images of one line have them at the same
    // indices. The move at such an index was the network's choice, and it only has to keep clear
    // of the book stones.
    if(image[j].loc == Board::NULL_LOC) {
      if(nearAny(played[j], bookPlayed)) return false;
    } else if(image[j].loc != played[j]) {
      return false;
    }
  }
  const size_t t = played.size();
  // The image's next book move is tested in advance against the network's stones, so that a
  // crowded image is rejected before its move is played.
  if(image.size() > t && isPoint(image[t].loc) && nearAny(image[t].loc, freePlayed)) return false;
  return true;
}

bool demoPlaySetupGame(Board& board, BoardHistory& hist, Player& pla, Rand& gameRand, AsyncBot* bot,
                       Logger& logger, std::ostream& out, const DemoPause& pause) {
  using namespace DemoOpening;
  const int size = BOARD_SIZES[gameRand.nextUInt(BOARD_SIZE_WEIGHTS, NUM_BOARD_SIZES)];
  const Rules rules = Rules::makeTrompTaylor();
  board = Board(size, size);
  pla = P_BLACK;
  hist.clear(board, pla, rules, 0);
  bot->setPosition(pla, board, hist);

  if(size == BOOK_SIZE && gameRand.nextDouble() < 0.6) {
    const std::vector<Move> line = bookLine(static_cast<int>(gameRand.nextUInt(NUM_LINES)));
    std::vector<std::vector<Move>> images(8);
    for(int k = 0; k < 8; k++) {
      for(const Move& m : line)
        images[k].push_back(symmetryImage(m, k));
    }
    // Fisher-Yates shuffle: position j is swapped with a random one from 0 to j, which makes each
    // order of the eight images equally likely.
    for(int j = 7; j >= 1; j--)
      std::swap(images[j], images[gameRand.nextUInt(static_cast<uint32_t>(j + 1))]);

    std::vector<Loc> played;
    std::vector<Loc> bookPlayed;
    std::vector<Loc> freePlayed;
    NNResultBuf buf;
    while(true) {
      const std::vector<Move>* image = nullptr;
      // Chosen anew for each move. After a first stone on 3,3, the image mirrored along that
      // diagonal fits equally well, and it can take over when a network move crowds the current
      // one.
      for(const std::vector<Move>& candidate : images) {
        if(isCompatible(candidate, played, bookPlayed, freePlayed)) {
          image = &candidate;
          break;
        }
      }
      // The opening ends when the line is used up or no image fits any longer. The stones already
      // placed stay on the board.
      if(image == nullptr || played.size() >= image->size()) break;

      const Move next = (*image)[played.size()];
      const bool isFree = next.loc == Board::NULL_LOC;
      Loc loc = next.loc;
      if(isFree) {
        Search* search = bot->getSearch();
        search->nnEvaluator->evaluate(board, hist, pla, search->searchParams.drawEquivalentWinsForWhite, buf,
                                      nullptr, false, false);
        loc =
            Play::sampleMoveFromPolicy(*buf.result, board, hist, pla, gameRand, 0.8, false, Board::NULL_LOC);
      }
      // An illegal move ends the opening before board, history or bot have been touched.
      if(!hist.isLegal(board, loc, next.pla)) break;

      // Because the history is cleared after each stone, its move list stays empty. The status
      // lines therefore report no moves played, and the move count used for resignation starts
      // after the opening.
      hist.applyMove(board, loc, next.pla, nullptr);
      pla = getOpp(next.pla);
      // The opening stones become the game's initial position.
      hist.clear(board, pla, rules, 0);
      bot->setPosition(pla, board, hist);

      played.push_back(loc);
      (isFree ? freePlayed : bookPlayed).push_back(loc);
      bot->clearSearch();
      showMove(bot->getSearch(), hist, out);
      if(!pause(1.0)) return false;
    }

    Play::balanceKomi(bot->getSearch(), board, hist, pla, 20, logger);
    // Adds Gaussian noise and rounds to the nearest half point: 6.8 becomes round(13.6) / 2 = 7.0.
    const float jittered = hist.rules.komi + static_cast<float>(gameRand.nextGaussian());
    hist.changeKomi(static_cast<float>(std::round(2.0 * jittered) / 2.0));
    bot->setPosition(pla, board, hist);
  }

  bot->clearSearch();
  showMove(bot->getSearch(), hist, out);
  return pause(2.0);
}
