/*
 * Reads Leela Zero training records from a gzipped text file and rebuilds a playable history from
 * each. forEachSample collects the lines of a record and hands them to a callback, which can call
 * parse to decode them. parse turns the stone rows into board positions, works out the move
 * between each neighbouring pair, and replays these moves from the oldest position. Moves that do
 * not fit raise IOError, while malformed text raises StringError, so a caller can treat the two
 * differently.
 */
#include "tools/lzsample.h"

#include <cstdlib>
#include <iostream>

#include "core/errors.h"
#include "core/global.h"
#include "core/gzipinput.h"
#include "game/rules.h"

namespace {

constexpr int LZ_SIZE = 19;
// 361 points; in the policy, the index after the last point, 361, stands for a pass.
constexpr int LZ_POINTS = LZ_SIZE * LZ_SIZE;
constexpr int STONE_LINES = 2 * LZSample::NUM_HISTORY;

// One line without its line feed and a trailing carriage return; false when the input had no more.
bool readLine(std::istream& in, std::string& line) {
  // getline fails only when it extracts nothing, so a last line without a line feed still counts.
  if(!std::getline(in, line)) {
    line.clear();
    return false;
  }
  if(!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// The colour of every point of one stored position, by point index x + 19 * y.
struct LZPosition {
  Color colors[LZ_POINTS];
};

// Accepts lower-case digits only; an upper-case one throws like any other character.
int hexDigitValue(char c) {
  if(c >= '0' && c <= '9') return c - '0';
  if(c >= 'a' && c <= 'f') return c - 'a' + 10;
  throw StringError(std::string("Expected hexadecimal char parsing LZ data row, got: ") + c);
}

// The points whose bit is set in one stone row.
void decodeStoneRow(const std::string& row, bool* isSet) {
  // Each hex digit covers four points, highest bit first: an 'a' (1010) as the second digit sets
  // points 4 and 6. The 90 digits cover 360 points, and the last character holds the remaining
  // one. The row's length must have been checked before.
  for(int i = 0; i < LZSample::STONE_ROW_LEN - 1; i++) {
    int value = hexDigitValue(row[i]);
    for(int b = 0; b < 4; b++)
      isSet[4 * i + b] = (value & (8 >> b)) != 0;
  }
  char last = row[LZSample::STONE_ROW_LEN - 1];
  if(last != '0' && last != '1') throw StringError("Last char of LZ data 91-char stones is not 0 or 1");
  isSet[LZ_POINTS - 1] = last == '1';
}

void decodePosition(const std::string& ownRow, const std::string& oppRow, Player pla, LZPosition& pos) {
  if(ownRow.size() != LZSample::STONE_ROW_LEN || oppRow.size() != LZSample::STONE_ROW_LEN)
    throw StringError("LZ data row stones are not 91 characters long (hex-encoded 361 bits)");
  bool own[LZ_POINTS];
  bool opp[LZ_POINTS];
  decodeStoneRow(ownRow, own);
  decodeStoneRow(oppRow, opp);
  // The rows are relative to the side to move, so pla turns them into colours. If both rows claim
  // a point, the own row wins.
  for(int p = 0; p < LZ_POINTS; p++)
    pos.colors[p] = own[p] ? pla : opp[p] ? getOpp(pla) : C_EMPTY;
}

Loc locOfPoint(int p) { return Board::locOf(p % LZ_SIZE, p / LZ_SIZE, LZ_SIZE); }

void printPositions(std::ostream& out, const LZPosition* positions) {
  for(int k = 0; k < LZSample::NUM_HISTORY; k++) {
    for(int y = 0; y < LZ_SIZE; y++) {
      for(int x = 0; x < LZ_SIZE; x++) {
        Color c = positions[k].colors[x + y * LZ_SIZE];
        out << (c == C_BLACK ? 'X' : c == C_WHITE ? 'O' : '.');
      }
      out << "\n";
    }
    out << "\n";
  }
}

// The move of pla that turned position k+1 into position k: a stone that appeared, else the first empty
// neighbour of a stone that vanished (a suicide), else a pass when nothing changed.
Loc inferMove(const LZPosition* positions, int k, Player pla) {
  const LZPosition& newer = positions[k];
  const LZPosition& older = positions[k + 1];
  for(int p = 0; p < LZ_POINTS; p++) {
    // Only stones of the mover's colour are compared, so opposing stones captured by the move do
    // not disturb the search.
    if(newer.colors[p] == pla && older.colors[p] != pla) return locOfPoint(p);
  }
  for(int p = 0; p < LZ_POINTS; p++) {
    // The mover's stones vanish only by suicide, and the vanished group's last liberty was the
    // point played. A stone without an empty neighbour is passed over in favour of the next
    // vanished one.
    if(!(older.colors[p] == pla && newer.colors[p] != pla)) continue;
    const int x = p % LZ_SIZE;
    const int y = p / LZ_SIZE;
    const int dx[4] = {0, -1, 1, 0};
    const int dy[4] = {-1, 0, 0, 1};
    for(int d = 0; d < 4; d++) {
      int nx = x + dx[d];
      int ny = y + dy[d];
      if(nx < 0 || nx >= LZ_SIZE || ny < 0 || ny >= LZ_SIZE) continue;
      if(older.colors[nx + ny * LZ_SIZE] == C_EMPTY) return locOfPoint(nx + ny * LZ_SIZE);
    }
  }
  for(int p = 0; p < LZ_POINTS; p++) {
    // Reached when no move was found. Any remaining difference, such as opposing stones gone
    // without a new stone, cannot come from one move, so the positions are printed and the record
    // is rejected.
    if(newer.colors[p] != older.colors[p]) {
      printPositions(std::cout, positions);
      std::cout << "Problem getting to index " << k << " from " << (k + 1) << std::endl;
      throw IOError("Bad leela zero board consistency");
    }
  }
  return Board::PASS_LOC;
}

}  // namespace

LZSample::LZSample()
    : board(LZ_SIZE, LZ_SIZE),
      ownStoneRows(NUM_HISTORY),
      oppStoneRows(NUM_HISTORY),
      sideToMoveLine(),
      policyLine(),
      resultLine() {}

void LZSample::forEachSample(const std::string& fileName, const Callback& f) {
  GzipIfstream in(fileName);
  if(!in.good()) throw IOError("Could not open LZ data file: " + fileName);

  // One object is refilled for each record, so a callback must copy whatever it wants to keep.
  LZSample sample;
  int idx = 0;
  while(true) {
    int linesRead = 0;
    // The condition stops the loop at the first missing line. The next loop then does not start
    // either, because its count no longer matches.
    for(int i = 0; i < NUM_HISTORY && linesRead == i; i++)
      linesRead += readLine(in, sample.ownStoneRows[i]) ? 1 : 0;
    for(int i = 0; i < NUM_HISTORY && linesRead == NUM_HISTORY + i; i++)
      linesRead += readLine(in, sample.oppStoneRows[i]) ? 1 : 0;
    // Nothing more, or a record that stops among its stone lines: the writer was cut off there.
    if(linesRead < STONE_LINES) return;

    // Past the stone lines a missing line would otherwise be read as an empty one.
    std::string* const tail[3] = {&sample.sideToMoveLine, &sample.policyLine, &sample.resultLine};
    for(int i = 0; i < 3; i++) {
      if(!readLine(in, *tail[i]))
        throw StringError("LZ data file " + fileName + ": record " + Global::intToString(idx) +
                          " is cut short after " + Global::intToString(STONE_LINES + i) + " of its " +
                          Global::intToString(LINES_PER_RECORD) + " lines");
      // Checked before the policy line is read, so a file whose lines are out of step fails here.
      if(i == 0 && sample.sideToMoveLine.size() != 1)
        throw StringError(
            "Expected single-char line for LZ data row indicating side to move, got line of length: " +
            Global::uint64ToString(sample.sideToMoveLine.size()));
    }
    f(sample, fileName, idx);
    idx++;
  }
}

void LZSample::parse(const LZSample& sample, Board& board, BoardHistory& hist, std::vector<Move>& moves,
                     float* policyTarget, Player& nextPla, Player& winner) {
  moves.resize(NUM_HISTORY);

  Player pla;
  if(sample.sideToMoveLine.size() >= 1 && sample.sideToMoveLine[0] == '0')
    pla = P_BLACK;
  else if(sample.sideToMoveLine.size() >= 1 && sample.sideToMoveLine[0] == '1')
    pla = P_WHITE;
  else
    throw StringError("Could not parse player in LZ data row");
  const Player opp = getOpp(pla);

  LZPosition positions[NUM_HISTORY];
  for(int k = 0; k < NUM_HISTORY; k++)
    decodePosition(sample.ownStoneRows[k], sample.oppStoneRows[k], pla, positions[k]);

  // Position k+1 -> k was played by the opponent for even k, so the oldest move is the opponent's.
  for(int k = 0; k < NUM_HISTORY - 1; k++) {
    Player mover = k % 2 == 0 ? opp : pla;
    // Positions run from newest to oldest but moves from oldest to newest, hence the reversed
    // index: k = 0 fills the second-last entry. The last entry is left for the policy's move.
    moves[NUM_HISTORY - 2 - k] = Move(inferMove(positions, k, mover), mover);
  }

  // sample.board is the empty 19x19 board from the constructor. Only the oldest position is set up
  // stone by stone; the later ones arise from playing the moves, which gives the history its
  // captures and move list.
  board = sample.board;
  const LZPosition& oldest = positions[NUM_HISTORY - 1];
  for(int p = 0; p < LZ_POINTS; p++) {
    if(oldest.colors[p] != C_EMPTY) board.setStone(locOfPoint(p), oldest.colors[p]);
  }
  hist.clear(board, opp, Rules::makeTrompTaylor(), 0);

  for(int i = 0; i < NUM_HISTORY - 1; i++) {
    // An implied move can match the stones and still be illegal to play, so it is tested before
    // being applied.
    if(!board.isLegal(moves[i].loc, moves[i].pla, true)) throw IOError("Leela zero illegal implied move");
    hist.applyMove(board, moves[i].loc, moves[i].pla, nullptr);
  }

  const char* text = sample.policyLine.c_str();
  for(int i = 0; i < NUM_POLICY; i++) {
    char* end = nullptr;
    // strtod moves end past the number it read. When no number is left, it returns 0 and end stays
    // put, so the missing values become 0.
    policyTarget[i] = static_cast<float>(std::strtod(text, &end));
    text = end;
  }
  int best = 0;
  float bestProb = 0.0f;
  for(int i = 0; i < NUM_POLICY; i++) {
    // The strict comparison keeps the first of equal values, and index 0 remains if no value is
    // positive.
    if(policyTarget[i] > bestProb) {
      bestProb = policyTarget[i];
      best = i;
    }
  }
  // The policy's favourite is only recorded in moves. It is not applied, so board and hist stop at
  // the position where pla is to move.
  moves[NUM_HISTORY - 1] = Move(best == LZ_POINTS ? Board::PASS_LOC : locOfPoint(best), pla);

  // The result is given from the view of the side to move: with White to move, "-1" means that
  // Black won.
  if(sample.resultLine == "1")
    winner = pla;
  else if(sample.resultLine == "-1")
    winner = opp;
  else
    throw StringError("LZ data row result is not 1 or -1");

  nextPla = pla;
}
