// Text forms of colours, locations and whole positions, and their parsers.

#include <cstring>

#include "core/global.h"
#include "game/board.h"

namespace {

// Converts colours, points and whole positions to text and back. Points have two forms: a column
// letter with a row counted from the bottom, and a zero-based "(x,y)" pair counted from the top.
// tryParseLoc does the parsing of both and reports failure by its result; parseLoc and
// parseLocList turn that failure into an exception. print draws a board with optional move marks,
// and parseBoard builds one from rows of characters, placing the stones through setStone.
const char* const COLUMN_LETTERS = "ABCDEFGHJKLMNOPQRSTUVWXYZ";
// Wider boards have no letter for the last columns, so they fall back to coordinate pairs.
constexpr int MAX_LETTERED_LEN = 25;

}  // namespace

char Board::colorChar(Color c) {
  switch(c) {
    case C_EMPTY:
      return '.';
    case C_BLACK:
      return 'X';
    case C_WHITE:
      return 'O';
    // Any value other than empty, black or white prints as a wall.
    default:
      return '#';
  }
}

std::string Board::colorName(Color c) {
  switch(c) {
    case C_EMPTY:
      return "Empty";
    case C_BLACK:
      return "Black";
    case C_WHITE:
      return "White";
    default:
      return "Wall";
  }
}

std::string Board::locToString(Loc loc, int xSize, int ySize) {
  if(xSize <= MAX_LETTERED_LEN) {
    if(loc == PASS_LOC) return "pass";
    if(loc == NULL_LOC) return "null";
    int x = locX(loc, xSize);
    int y = locY(loc, xSize);
    // On a 19x19 board x = 3, y = 3 gives "D16": the fourth letter, and 19 - 3. Points left or
    // right of the board, or above it, fall through to the pair form.
    if(x >= 0 && x < xSize && y >= 0) return Global::strprintf("%c%d", COLUMN_LETTERS[x], ySize - y);
  }
  return locToCoordString(loc, xSize);
}

std::string Board::locToString(Loc loc, const Board& board) {
  return locToString(loc, board.x_size, board.y_size);
}

std::string Board::locToCoordString(Loc loc, int xSize) {
  if(loc == PASS_LOC) return "pass";
  if(loc == NULL_LOC) return "null";
  return Global::strprintf("(%d,%d)", locX(loc, xSize), locY(loc, xSize));
}

std::string Board::locToCoordString(Loc loc, const Board& board) {
  return locToCoordString(loc, board.x_size);
}

// Returns false for malformed or off-board text and leaves out untouched then. Surrounding spaces
// and letter case do not matter.
bool Board::tryParseLoc(const std::string& text, int xSize, int ySize, Loc& out) {
  std::string s = Global::trim(text);
  if(s.length() < 2) return false;
  if(Global::isEqualCaseInsensitive(s, "pass") || Global::isEqualCaseInsensitive(s, "pss")) {
    out = PASS_LOC;
    return true;
  }

  if(s[0] == '(') {
    if(s[s.length() - 1] != ')') return false;
    std::vector<std::string> pieces = Global::split(s.substr(1, s.length() - 2), ',');
    if(pieces.size() != 2) return false;
    int x;
    int y;
    if(!Global::tryStringToInt(pieces[0], x) || !Global::tryStringToInt(pieces[1], y)) return false;
    // The pair form has to be range-checked before locOf turns it into a single index.
    if(x < 0 || x >= xSize || y < 0 || y >= ySize) return false;
    out = locOf(x, y, xSize);
    return true;
  }

  int x;
  char c = s[0];
  if(c >= 'A' && c <= 'H')
    x = c - 'A';
  else if(c >= 'a' && c <= 'h')
    x = c - 'a';
  else if(c >= 'J' && c <= 'Z')
    x = c - 'A' - 1;
  else if(c >= 'j' && c <= 'z')
    x = c - 'a' - 1;
  else
    return false;

  int n;
  if(!Global::tryStringToInt(s.substr(1), n)) return false;
  // Computed wide so that an extreme row number cannot overflow.
  int64_t y = static_cast<int64_t>(ySize) - n;
  if(x >= xSize || y < 0 || y >= ySize) return false;
  out = locOf(x, static_cast<int>(y), xSize);
  return true;
}

bool Board::tryParseLoc(const std::string& text, const Board& board, Loc& out) {
  return tryParseLoc(text, board.x_size, board.y_size, out);
}

Loc Board::parseLoc(const std::string& text, int xSize, int ySize) {
  Loc loc;
  if(!tryParseLoc(text, xSize, ySize, loc)) throw StringError("Could not parse board location: " + text);
  return loc;
}

Loc Board::parseLoc(const std::string& text, const Board& board) {
  return parseLoc(text, board.x_size, board.y_size);
}

// Repeated spaces are skipped, and blank text gives an empty list. One bad entry throws, so no
// partial list is returned.
std::vector<Loc> Board::parseLocList(const std::string& text, const Board& board) {
  std::vector<Loc> locs;
  for(const std::string& piece : Global::split(Global::trim(text), ' ')) {
    if(Global::trim(piece).empty()) continue;
    locs.push_back(parseLoc(piece, board));
  }
  return locs;
}

void Board::print(std::ostream& out, const Board& board, Loc highlightLoc, const std::vector<Move>* moves) {
  if(moves != nullptr) out << "MoveNum: " << moves->size() << " ";
  out << "HASH: " << board.pos_hash << "\n";

  const int xSize = board.x_size;
  const int ySize = board.y_size;
  const bool showCoords = xSize <= MAX_LETTERED_LEN && ySize <= MAX_LETTERED_LEN;
  if(showCoords) {
    out << "   ";
    for(int x = 0; x < xSize; x++) {
      out << COLUMN_LETTERS[x];
      if(x < xSize - 1) out << ' ';
    }
    out << "\n";
  }

  const size_t numMoves = moves == nullptr ? 0 : moves->size();
  // Marks at most the last three moves, the newest as 3: with 10 moves, indexes 7, 8 and 9 print
  // as 1, 2 and 3. A single move prints as 3.
  const size_t firstMarked = numMoves >= 3 ? numMoves - 3 : 0;
  for(int y = 0; y < ySize; y++) {
    if(showCoords) out << Global::strprintf("%2d ", ySize - y);
    for(int x = 0; x < xSize; x++) {
      Loc loc = locOf(x, y, xSize);
      char c = colorChar(board.colors[loc]);
      // A highlighted point that holds a stone keeps its stone character.
      if(board.colors[loc] == C_EMPTY && loc == highlightLoc) c = '@';
      out << c;

      bool printedDigit = false;
      for(size_t i = firstMarked; i < numMoves; i++) {
        if((*moves)[i].loc == loc) {
          // The digit takes the place of the space after the point, so the columns stay aligned.
          out << static_cast<char>('3' - (numMoves - 1 - i));
          printedDigit = true;
          // If two marked moves share a point, the older one is shown.
          break;
        }
      }
      if(x < xSize - 1 && !printedDigit) out << ' ';
    }
    out << "\n";
  }
  out << "\n";
}

std::ostream& operator<<(std::ostream& out, const Board& board) {
  Board::print(out, board);
  return out;
}

// Throws StringError on a wrong row count, a wrong row length or an unknown character.
Board Board::parseBoard(int xSize, int ySize, const std::string& text) {
  Board board(xSize, ySize);
  std::vector<std::string> lines = Global::split(Global::trim(text), '\n');

  // A header of column letters is recognised by the one extra line together with a leading "A".
  if(static_cast<int>(lines.size()) == ySize + 1 && Global::isPrefix(lines[0], "A"))
    lines.erase(lines.begin());
  if(static_cast<int>(lines.size()) != ySize)
    throw StringError("Board::parseBoard - string has different number of board rows than ySize");

  for(int y = 0; y < ySize; y++) {
    std::string line = Global::trim(lines[y]);
    // Drops a row label such as the 19 in "19 . X O".
    size_t digits = 0;
    while(digits < line.length() && Global::isDigit(line[digits]))
      digits++;
    line = Global::trim(line.substr(digits));

    int stride;
    // For xSize 9, a row of 9 characters is packed and one of 17 has a separator between points,
    // so point x sits at index 2 * x. The separators are not examined.
    if(static_cast<int>(line.length()) == xSize)
      stride = 1;
    else if(static_cast<int>(line.length()) == 2 * xSize - 1)
      stride = 2;
    else
      throw StringError("Board::parseBoard - line length not compatible with xSize");

    for(int x = 0; x < xSize; x++) {
      char c = line[x * stride];
      Loc loc = locOf(x, y, xSize);
      if(c == '.' || c == ',' || c == '*' || c == ' ' || c == '`') continue;
      // Stones are placed in reading order with captures applied, so a group drawn without
      // liberties is not simply copied.
      if(c == 'x' || c == 'X')
        board.setStone(loc, C_BLACK);
      else if(c == 'o' || c == 'O')
        board.setStone(loc, C_WHITE);
      else
        throw StringError(std::string("Board::parseBoard - could not parse board character: ") + c);
    }
  }
  return board;
}
