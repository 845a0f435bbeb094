// The NN input suites: positions from game records and diagrams, encoded with every inputs version and
// printed plane by plane beside the board. Most cases encode twice, in NHWC and in NCHW order, and require
// the two printed texts to be identical.
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/test.h"
#include "game/board.h"
#include "game/boardhistory.h"
#include "game/rules.h"
#include "game/sgf.h"
#include "neuralnet/nninputs.h"
#include "tools/testassert.h"
#include "tools/tests.h"

namespace {

// A 19x19 game of 159 moves, komi 7.5, without size, rules, set-up stones or passes.
const char* const BASIC_GAME =
    "(;FF[4]KM[7.5];B[mf];W[kg];B[jf];W[li];B[le];W[ji];B[lk];W[jk];B[mk];W[mm];B[jj];W[nn];B[nk];W[mc];B"
    "[fp];W[fg];B[ml];W[ja];B[de];W[fe];B[so];W[qp];B[aa];W[pr];B[rr];W[np];B[no];W[qq];B[pq];W[qs];B[qo]"
    ";W[eo];B[oo];W[hr];B[ro];W[pp];B[gj];W[rn];B[il];W[ih];B[eh];W[in];B[cf];W[af];B[oh];W[ce];B[mi];W[d"
    "c];B[df];W[cd];B[dd];W[fj];B[gk];W[ik];B[sr];W[ki];B[ps];W[lj];B[ss];W[sq];B[qb];W[rs];B[qc];W[kq];B"
    "[re];W[go];B[fm];W[gp];B[do];W[gm];B[cm];W[cq];B[ao];W[gl];B[lm];W[cr];B[kk];W[jm];B[kl];W[ho];B[fq]"
    ";W[hp];B[hf];W[ff];B[hn];W[dg];B[hh];W[fi];B[hj];W[hk];B[pj];W[ql];B[sm];W[db];B[sk];W[eb];B[ks];W[r"
    "l];B[sl];W[cb];B[bd];W[ns];B[ls];W[jq];B[bf];W[os];B[hq];W[is];B[hs];W[nr];B[kr];W[lp];B[fs];W[op];B"
    "[gs];W[mn];B[mr];W[qr];B[ln];W[lo];B[kn];W[jp];B[mp];W[jn];B[rj];W[lr];B[pl];W[sh];B[qk];W[dj];B[pm]"
    ";W[qg];B[dq];W[dh];B[bm];W[ef];B[er];W[ee];B[eg];W[hl];B[iq];W[ed];B[io];W[jl];B[lf];W[me];B[ip];W[n"
    "d];B[lb];W[nb];B[jb];W[as];B[hb];W[rb];B[jc];W[ha];B[qa];W[fb];B[sb])";

// W[sj] and the later B[si] each capture two stones, which is why si, sh and sk are played again.
// The final B[gg] takes the single white stone at fg and is left with fg as its one liberty, so
// the encoded position ends on a fresh ko.
const char* const KO_GAME =
    "(;FF[4]KM[0.5];B[rj];W[ri];B[si];W[rh];B[sh];W[sg];B[rk];W[sk];B[sl];W[sj];B[eg];W[fg];B[ff];W[gf];B[fh]"
    ";"
    "W[gh];B[gg];W[hg];B[si];W[fg];B[sh];W[sk];B[gg])";

// Three black stones are set up, so White moves first. The record fights one ko: W[fe] takes ee,
// the second B[ee] takes de, and the final W[de] takes ee back.
const char* const HANDICAP_7X7_GAME =
    "(;GM[1]FF[4]CA[UTF-8]ST[2]RU[Japanese]SZ[7]HA[3]KM[-4.50]PW[White]PB[Black]AB[fb][bf][ff];W[ed];B[ee];"
    "W[de];B[dd];W[ef];B[df];W[fe];B[ce];W[dc];B[ee];W[eg];B[fd];W[de])";

// Counted from 0, moves 0 and 1 are passes, as are 26 and 27, and the last move is 33. The encore
// section selects moves by these indices, so inserting or removing a move shifts what it prints.
const char* const ENCORE_6X6_GAME =
    "(;GM[1]FF[4]SZ[6]KM[0.00];B[];W[];B[ab];W[bb];B[ba];W[ca];B[ec];W[ed];B[fd];W[fe];B[fb];W[dc];B[db];"
    "W[ae];B[ea];W[bf];B[be];W[ad];B[cf];W[dd];B[af];W[aa];B[];W[fc];B[bd];W[eb];B[];W[];B[ec];W[bf];B[ac];"
    "W[eb];B[af];W[eb])";

// A 13x13 game between two networks; White passes at moves 125 and 133 and from 143 on, Black at 140 and
// at the last move.
const char* const GAME_13X13 =
    "(;FF[4]GM[1]SZ[13]PB[netA]PW[netB]HA[0]KM[7.5]RU[koPOSITIONALscoreAREAsui0]RE[B+11.5];B[gm];W[fm];B["
    "ca];W[fd];B[ee];W[cd];B[bc];W[ad];B[ge];W[if];B[ce];W[ih];B[cg];W[cf];B[ac];W[ci];B[ae];W[aa];B[kf];"
    "W[ch];B[jd];W[bl];B[eg];W[hf];B[ld];W[je];B[kb];W[ba];B[gf];W[ea];B[gd];W[gb];B[he];W[jf];B[lg];W[jg"
    "];B[fc];W[hh];B[kg];W[gi];B[hj];W[di];B[ii];W[gj];B[bh];W[fg];B[ek];W[fj];B[ah];W[ag];B[lk];W[ck];B["
    "kh];W[el];B[ai];W[bg];B[mj];W[be];B[aj];W[ak];B[bi];W[dd];B[ej];W[al];B[jl];W[hl];B[kl];W[lj];B[ik];"
    "W[mh];B[ga];W[ll];B[jj];W[ka];B[ic];W[ja];B[hi];W[gh];B[lc];W[hg];B[mc];W[mb];B[jb];W[hc];B[hb];W[dl"
    "];B[ki];W[fb];B[mg];W[fa];B[me];W[ke];B[id];W[da];B[db];W[kd];B[bb];W[hd];B[le];W[lb];B[ab];W[jc];B["
    "ma];W[bd];B[ba];W[ha];B[af];W[cb];B[ec];W[ed];B[bk];W[de];B[bj];W[cc];B[dg];W[eh];B[cl];W[df];B[gg];"
    "W[bf];B[fe];W[kj];B[af];W[dc];B[jk];W[];B[lm];W[li];B[mk];W[mm];B[lh];W[ji];B[lf];W[];B[jh];W[em];B["
    "ie];W[fk];B[kc];W[dm];B[];W[hk];B[cm];W[];B[kk];W[];B[km];W[];B[gk];W[];B[ml];W[];B[im];W[];B[il];W["
    "];B[hm];W[];B[fl];W[];B[dj];W[];B[cj];W[];B[])";

const char* const RULER = "-----------------------------------------------------------------";

// A position together with the full move list of its record. The list is complete even when no
// move has been applied, so a caller can replay it on board and hist itself.
struct Position {
  Board board;
  BoardHistory hist;
  Player nextPla;
  std::vector<Move> moves;
};

// The record's start position; with applyAll, every move applied without a legality check.
Position setUpRecord(const char* sgf, const Rules& defaultRules, bool applyAll) {
  // The record is owned here and freed on return. Everything a caller needs is therefore moved
  // into p first, the move list included.
  std::unique_ptr<SgfRecord> record(SgfRecord::fromString(sgf));
  Position p;
  record->setupStartPosition(defaultRules, p.board, p.nextPla, p.hist);
  p.moves = record->moves;
  if(applyAll) {
    for(const Move& move : p.moves) {
      p.hist.applyMove(p.board, move.loc, move.pla, nullptr);
      // The side to move follows from who moved last, not from the move number, so it is also
      // right for a record that starts with White. With no moves applied, the player given by
      // setupStartPosition stands.
      p.nextPla = getOpp(move.pla);
    }
  }
  return p;
}

// The number of planes of a version. It is also the distance between two neighbouring positions in
// an NHWC row, so allocation and printing must both take it from here.
int numSpatialOf(int inputsVersion) {
  if(inputsVersion == 2) return NNInputs::NUM_SPATIAL_FEATURES_V2;
  if(inputsVersion == 3) return NNInputs::NUM_SPATIAL_FEATURES_V3;
  if(inputsVersion == 4) return NNInputs::NUM_SPATIAL_FEATURES_V4;
  if(inputsVersion == 5) return NNInputs::NUM_SPATIAL_FEATURES_V5;
  testAssert(false);
}

// Begins at version 3 because the V2 encoder fills only a spatial row.
int numGlobalOf(int inputsVersion) {
  if(inputsVersion == 3) return NNInputs::NUM_GLOBAL_FEATURES_V3;
  if(inputsVersion == 4) return NNInputs::NUM_GLOBAL_FEATURES_V4;
  if(inputsVersion == 5) return NNInputs::NUM_GLOBAL_FEATURES_V5;
  testAssert(false);
}

// Only the listed planes reach the text, so a layout comparison covers just those. rowGlobal is
// read only with allGlobals set, which lets version 2 pass nullptr.
void printVersionRows(std::ostream& out, int version, const Position& p, int posLen, bool useNHWC,
                      const float* rowBin, const float* rowGlobal, const std::vector<int>& planes,
                      bool allGlobals) {
  for(int c : planes)
    Tests::printSpatialPlane(out, version, p.board, p.hist, posLen, useNHWC, rowBin, c);
  if(allGlobals) {
    for(int g = 0; g < numGlobalOf(version); g++)
      Tests::printGlobalInput(out, version, rowGlobal, g);
  }
}

std::vector<int> allPlanes(int version) {
  std::vector<int> planes;
  for(int c = 0; c < numSpatialOf(version); c++)
    planes.push_back(c);
  return planes;
}

// Encodes in NHWC and then NCHW order, prints both and requires the texts to be equal; prints the first.
void compareLayoutsV2(const char* name, const Position& p, int posLen, const std::vector<int>& planes,
                      std::stringstream& out) {
  // Sized for the largest board, so a smaller posLen uses only the front of it. Both layouts are
  // encoded into this one buffer, and values left over from the first pass can show up as a
  // difference in the second text.
  std::vector<float> row(NNInputs::NUM_SPATIAL_FEATURES_V2 * NNPos::MAX_BOARD_LEN * NNPos::MAX_BOARD_LEN);
  std::string texts[2];
  for(int layout = 0; layout < 2; layout++) {
    const bool useNHWC = layout == 0;
    // Neither the position nor this call depends on the layout, so the hash line is the same in
    // both texts.
    Hash128 hash = NNInputs::positionHashV2(p.board, p.hist, p.nextPla);
    NNInputs::encodeRowV2(p.board, p.hist, p.nextPla, posLen, useNHWC, row.data());
    out << hash << std::endl;
    printVersionRows(out, 2, p, posLen, useNHWC, row.data(), nullptr, planes, false);
    // Emptying the stream here keeps the NHWC text out of the NCHW one.
    texts[layout] = Tests::takeText(out);
  }
  Tests::expectText(name, texts[0], texts[1]);
  std::cout << texts[0] << std::endl;
}

// The same comparison as compareLayoutsV2 for versions 3 to 5, with the draw value passed to the
// encoder and all global values printed after the planes.
void compareLayouts(const char* name, int version, const Position& p, double draw, int posLen,
                    const std::vector<int>& planes, std::stringstream& out) {
  int numSpatial, numGlobal;
  float* rowBin;
  float* rowGlobal;
  Tests::allocateRows(version, posLen, numSpatial, numGlobal, rowBin, rowGlobal);
  std::string texts[2];
  for(int layout = 0; layout < 2; layout++) {
    const bool useNHWC = layout == 0;
    Hash128 hash;
    Tests::fillRows(version, hash, p.board, p.hist, p.nextPla, draw, posLen, useNHWC, rowBin, rowGlobal);
    out << hash << std::endl;
    printVersionRows(out, version, p, posLen, useNHWC, rowBin, rowGlobal, planes, true);
    texts[layout] = Tests::takeText(out);
  }
  // The texts are complete copies by now, so the rows that allocateRows handed over can be
  // released before the comparison.
  delete[] rowBin;
  delete[] rowGlobal;
  Tests::expectText(name, texts[0], texts[1]);
  std::cout << texts[0] << std::endl;
}

// The ruler above the very first title is printed by runNNInputsV3V4V5Tests itself, hence the
// flag.
void printSection(const char* title, bool first) {
  if(!first) std::cout << RULER << std::endl;
  std::cout << title << std::endl;
  std::cout << RULER << std::endl;
}

void printVersion(int version) { std::cout << "VERSION " << version << std::endl; }

}  // namespace

// Prints one plane as posLen rows of numbers, with the matching board row to the right of each.
// The row must have been encoded with the same version, posLen and layout as given here, since all
// three enter the index.
void Tests::printSpatialPlane(std::ostream& out, int inputsVersion, const Board& board,
                              const BoardHistory& hist, int posLen, bool inputsUseNHWC, const float* row,
                              int channel) {
  const int numSpatial = numSpatialOf(inputsVersion);
  // Digits for the last five moves, 5 for the last; a point played twice keeps the older digit.
  std::vector<int> digitAt(Board::MAX_ARR_SIZE, 0);
  const int n = static_cast<int>(hist.moveHistory.size());
  // Runs from the newest move to the oldest and stops early on a short history: with three moves
  // they get 5, 4 and 3. Later writes win, which is why the older digit survives on a repeated
  // point.
  for(int k = 0; k < 5 && n - 1 - k >= 0; k++) {
    Loc loc = hist.moveHistory[n - 1 - k].loc;
    // A pass has no point on the board, but it still uses up its digit.
    if(loc != Board::PASS_LOC && loc != Board::NULL_LOC) digitAt[loc] = 5 - k;
  }
  out << "Channel: " << channel << std::endl;
  for(int y = 0; y < posLen; y++) {
    for(int x = 0; x < posLen; x++) {
      const int pos = NNPos::xyToPos(x, y, posLen);
      // NHWC keeps all channels of one position together, NCHW keeps whole planes together. For
      // posLen 7, channel 6 at position 10 is element 6 + numSpatial * 10 in the first and 10 + 49
      // * 6 = 304 in the second.
      const float v = inputsUseNHWC ? row[channel + numSpatial * pos] : row[pos + posLen * posLen * channel];
      if(x > 0) out << " ";
      out << v;
    }
    // With posLen above the board size, as for 7x7 in 9x9, the last rows hold numbers only.
    if(y < board.y_size) {
      out << "  ";
      for(int x = 0; x < board.x_size; x++) {
        // A board location is computed from the board's own width and is not interchangeable with
        // pos, which uses posLen.
        const Loc loc = Board::locOf(x, y, board.x_size);
        out << Board::colorChar(board.colors[loc]);
        // A digit takes the place of the separating space, so the columns stay aligned. The last
        // column gets no trailing space.
        if(digitAt[loc] > 0)
          out << digitAt[loc];
        else if(x < board.x_size - 1)
          out << " ";
      }
    }
    out << std::endl;
  }
  out << std::endl;
}

// The version only guards against a call for version 2, which has no global row. The printed label
// is the same word as for planes, but here the value follows on the same line.
void Tests::printGlobalInput(std::ostream& out, int inputsVersion, const float* rowGlobal, int index) {
  testAssert(inputsVersion >= 3 && inputsVersion <= 5);
  out << "Channel: " << index << ": " << rowGlobal[index] << std::endl;
}

// Both arrays belong to the caller, who must release them with delete[]. They come uninitialised
// and are sized for exactly this version and posLen, so fillRows has to run with the same two
// values before anything is read.
void Tests::allocateRows(int inputsVersion, int posLen, int& numSpatial, int& numGlobal, float*& rowBin,
                         float*& rowGlobal) {
  numSpatial = numSpatialOf(inputsVersion);
  numGlobal = numGlobalOf(inputsVersion);
  rowBin = new float[numSpatial * posLen * posLen];
  rowGlobal = new float[numGlobal];
}

// Pairs the hash with the encoder of the same version, for versions 3 to 5. The draw value goes
// into both, and hash is purely an output.
void Tests::fillRows(int inputsVersion, Hash128& hash, const Board& board, const BoardHistory& hist,
                     Player nextPla, double drawEquivalentWinsForWhite, int posLen, bool inputsUseNHWC,
                     float* rowBin, float* rowGlobal) {
  const double d = drawEquivalentWinsForWhite;
  if(inputsVersion == 3) {
    hash = NNInputs::positionHashV3(board, hist, nextPla, d);
    NNInputs::encodeRowV3(board, hist, nextPla, d, posLen, inputsUseNHWC, rowBin, rowGlobal);
  } else if(inputsVersion == 4) {
    hash = NNInputs::positionHashV4(board, hist, nextPla, d);
    NNInputs::encodeRowV4(board, hist, nextPla, d, posLen, inputsUseNHWC, rowBin, rowGlobal);
  } else if(inputsVersion == 5) {
    hash = NNInputs::positionHashV5(board, hist, nextPla, d);
    NNInputs::encodeRowV5(board, hist, nextPla, d, posLen, inputsUseNHWC, rowBin, rowGlobal);
  } else {
    testAssert(false);
  }
}

std::string Tests::takeText(std::stringstream& out) {
  std::string text = out.str();
  // Replacing the text leaves formatting alone, so a precision set once at the start of a suite
  // holds for all its cases.
  out.str("");
  out.clear();
  return text;
}

void Tests::runNNInputsV2Tests() {
  std::cout << "Running NN inputs V2 tests" << std::endl;
  std::stringstream out;
  // Three significant digits, not three decimals: 0.12345 prints as 0.123. Differences between the
  // layouts below that size stay invisible to the text comparison.
  out.precision(3);
  const Rules rules = Rules::makeTrompTaylor();
  // Restricts the ko game to two planes, so a mismatch in any other plane would not be noticed by
  // that case.
  std::vector<int> koAndKomi = {6, 16};
  compareLayoutsV2("NN Inputs V2 Basic", setUpRecord(BASIC_GAME, rules, true), 19, allPlanes(2), out);
  compareLayoutsV2("NN Inputs V2 Ko and Komi", setUpRecord(KO_GAME, rules, true), 19, koAndKomi, out);
  compareLayoutsV2("NN Inputs V2 7x7", setUpRecord(HANDICAP_7X7_GAME, rules, true), 7, allPlanes(2), out);
  // The same position with posLen 9: each plane has 81 entries, of which 32 lie off the 7x7 board.
  compareLayoutsV2("NN Inputs V2 7x7 embedded in 9x9", setUpRecord(HANDICAP_7X7_GAME, rules, true), 9,
                   allPlanes(2), out);
}

void Tests::runNNInputsV3V4V5Tests() {
  std::cout << "Running NN inputs V3V4V5 tests" << std::endl;
  std::stringstream out;
  out.precision(5);
  const Rules tt = Rules::makeTrompTaylor();
  std::cout << RULER << std::endl;

  // draw differs between the sections so that the encoders see several values. onlyKoPlane cuts
  // the output to plane 6 but leaves the global values in.
  struct RecordSection {
    const char* name;
    const char* sgf;
    double draw;
    int posLen;
    bool onlyKoPlane;
  };
  const RecordSection recordSections[] = {
      {"NN Inputs V3V4V5 Basic", BASIC_GAME, 0.2, 19, false},
      {"NN Inputs V3V4V5 Ko", KO_GAME, 0.3, 19, true},
      {"NN Inputs V3 7x7", HANDICAP_7X7_GAME, 0.5, 7, false},
      {"NN Inputs V3 7x7 embedded in 9x9", HANDICAP_7X7_GAME, 0.8, 9, false},
  };
  bool first = true;
  for(const RecordSection& section : recordSections) {
    printSection(section.name, first);
    first = false;
    // Set up once per section and shared by the three versions, which take it as const.
    Position p = setUpRecord(section.sgf, tt, true);
    for(int version = 3; version <= 5; version++) {
      printVersion(version);
      std::vector<int> planes = section.onlyKoPlane ? std::vector<int>{6} : allPlanes(version);
      compareLayouts(section.name, version, p, section.draw, section.posLen, planes, out);
    }
  }

  printSection("NN Inputs V3 Area Komi", false);
  // Each version prints three sets of global values for one fixed board: Black to move at komi 2,
  // White to move at komi 2, then Black to move at komi 1. The two planes are printed only for the
  // first of these.
  for(int version = 3; version <= 4; version++) {
    printVersion(version);
    Board board =
        Board::parseBoard(7, 7, "\n.xo.oo.\nxxo.xox\nooooooo\nxxx..xx\n..xoox.\n..xxxxx\n..xo.ox\n");
    Rules rules = Rules::makeTrompTaylor();
    rules.komi = 2.0f;
    BoardHistory hist(board, P_BLACK, rules, 0);
    int numSpatial, numGlobal;
    float* rowBin;
    float* rowGlobal;
    Tests::allocateRows(version, 7, numSpatial, numGlobal, rowBin, rowGlobal);
    Hash128 hash;
    Tests::fillRows(version, hash, board, hist, P_BLACK, 0.3, 7, true, rowBin, rowGlobal);
    Tests::printSpatialPlane(out, version, board, hist, 7, true, rowBin, 18);
    Tests::printSpatialPlane(out, version, board, hist, 7, true, rowBin, 19);
    for(int g = 0; g < numGlobal; g++)
      Tests::printGlobalInput(out, version, rowGlobal, g);
    hist.clear(board, P_WHITE, rules, 0);
    Tests::fillRows(version, hash, board, hist, P_WHITE, 0.3, 7, true, rowBin, rowGlobal);
    for(int g = 0; g < numGlobal; g++)
      Tests::printGlobalInput(out, version, rowGlobal, g);
    rules.komi = 1.0f;
    // Hands the new komi to the history and makes Black the player to move again before the next
    // encoding.
    hist.clear(board, P_BLACK, rules, 0);
    Tests::fillRows(version, hash, board, hist, P_BLACK, 0.3, 7, true, rowBin, rowGlobal);
    for(int g = 0; g < numGlobal; g++)
      Tests::printGlobalInput(out, version, rowGlobal, g);
    delete[] rowBin;
    delete[] rowGlobal;
    std::cout << Tests::takeText(out) << std::endl;
  }

  printSection("NN Inputs V3 Rules", false);
  std::vector<Rules> ruleSets;
  // Builds 24 rule sets, 12 for each scoring rule. For j = 5 this gives positional ko, true and
  // komi 3.5. Odd j sets the flag and also yields a half-point komi, so those two always vary
  // together.
  for(int scoring : {Rules::AREA, Rules::TERRITORY}) {
    for(int j = 0; j < 12; j++) {
      int koRule = j < 4 ? Rules::SIMPLE : j < 8 ? Rules::POSITIONAL : Rules::SITUATIONAL;
      ruleSets.push_back(Rules(koRule, scoring, j % 2 == 1, 1.0f + 0.5f * j));
    }
  }
  for(int size : {7, 6}) {
    Board board(size, size);
    for(int version = 3; version <= 5; version++) {
      printVersion(version);
      int numSpatial, numGlobal;
      float* rowBin;
      float* rowGlobal;
      Tests::allocateRows(version, size, numSpatial, numGlobal, rowBin, rowGlobal);
      // One output line per global feature and one column per rule set, in ruleSets order.
      // Everything is encoded again for each feature, which keeps the table simple at the price of
      // repeated work.
      for(int g = 0; g < numGlobal; g++) {
        for(const Rules& rules : ruleSets) {
          BoardHistory hist(board, P_BLACK, rules, 0);
          Hash128 hash;
          Tests::fillRows(version, hash, board, hist, P_BLACK, 0.47, size, true, rowBin, rowGlobal);
          out << rowGlobal[g] << " ";
        }
        out << std::endl;
      }
      delete[] rowBin;
      delete[] rowGlobal;
      std::cout << Tests::takeText(out) << std::endl;
    }
  }

  printSection("NN Inputs V3 Ko Prohib and pass hist and whitebonus and encorestart", false);
  for(int version = 3; version <= 4; version++) {
    printVersion(version);
    // Nothing is applied yet, because each move has to pass the legality check and some positions
    // are printed on the way.
    Position p = setUpRecord(ENCORE_6X6_GAME, Rules(Rules::SIMPLE, Rules::TERRITORY, false, 0.0f), false);
    // References into p, so applying a move changes p itself. p starts afresh for each version.
    Board& board = p.board;
    BoardHistory& hist = p.hist;
    const std::vector<Move>& moves = p.moves;
    int numSpatial, numGlobal;
    float* rowBin;
    float* rowGlobal;
    Tests::allocateRows(version, 6, numSpatial, numGlobal, rowBin, rowGlobal);
    for(size_t i = 0; i < moves.size(); i++) {
      // clang-format off
      testAssert(hist.isLegal(board,moves[i].loc,moves[i].pla));
      // clang-format on
      hist.applyMove(board, moves[i].loc, moves[i].pla, nullptr);
      const Player pla = getOpp(moves[i].pla);
      // Prints moves 24 to 26 and 30 to 33. The moves between them are still checked and applied.
      if(!(i == 24 || i == 25 || i == 26 || i >= 30)) continue;
      out << "Move " << i << std::endl;
      // A legality map for the side to move: six groups of six digits, top row first, 1 for a
      // legal point.
      for(int y = 0; y < 6; y++) {
        for(int x = 0; x < 6; x++)
          out << (hist.isLegal(board, Board::locOf(x, y, 6), pla) ? 1 : 0);
        out << " ";
      }
      out << std::endl;
      Hash128 hash;
      Tests::fillRows(version, hash, board, hist, pla, 0.0, 6, true, rowBin, rowGlobal);
      out << "Pass Hist Channels: ";
      for(int g = 0; g < 5; g++)
        out << rowGlobal[g] << " ";
      out << std::endl;
      // The factor undoes a scaling for reading: a stored 0.5 prints as 7.5.
      out << "Selfkomi channel times 15: " << rowGlobal[5] * 15 << std::endl;
      out << "EncorePhase channel 10,11: " << rowGlobal[10] << " " << rowGlobal[11] << std::endl;
      out << "PassWouldEndPhase channel 12: " << rowGlobal[12] << std::endl;
      // These plane numbers, like the global indices above, are fixed for both versions in the
      // loop, so the labels hold only while versions 3 and 4 agree on them.
      for(int c : {7, 8, 20, 21})
        Tests::printSpatialPlane(out, version, board, hist, 6, true, rowBin, c);
    }
    delete[] rowBin;
    delete[] rowGlobal;
    std::cout << Tests::takeText(out) << std::endl;
  }

  printSection("NN Inputs V3 some other test positions", false);
  for(int version = 3; version <= 4; version++) {
    printVersion(version);
    Position p = setUpRecord(GAME_13X13, Rules(), false);
    Board& board = p.board;
    BoardHistory& hist = p.hist;
    const std::vector<Move>& moves = p.moves;
    int numSpatial, numGlobal;
    float* rowBin;
    float* rowGlobal;
    Tests::allocateRows(version, 13, numSpatial, numGlobal, rowBin, rowGlobal);
    for(size_t i = 0; i < moves.size(); i++) {
      // clang-format off
      testAssert(hist.isLegal(board,moves[i].loc,moves[i].pla));
      // clang-format on
      hist.applyMove(board, moves[i].loc, moves[i].pla, nullptr);
      // Index 163 is White's pass after B[cj], so Black is to move in the encoded position.
      // Black's closing pass, index 164, is still checked and applied afterwards.
      if(i != 163) continue;
      out << "Move " << i << std::endl;
      Hash128 hash;
      Tests::fillRows(version, hash, board, hist, getOpp(moves[i].pla), 0.0, 13, true, rowBin, rowGlobal);
      Tests::printSpatialPlane(out, version, board, hist, 13, true, rowBin, 18);
      Tests::printSpatialPlane(out, version, board, hist, 13, true, rowBin, 19);
    }
    delete[] rowBin;
    delete[] rowGlobal;
    std::cout << Tests::takeText(out) << std::endl;
  }
}
