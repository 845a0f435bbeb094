/*
 * Turns a game history into one line of SGF text. The game writer fills a local stream with the
 * header properties, the set-up stones and then one node per move, and hands the finished text
 * over in a single write. Points are turned into letters by the location writer, names and
 * comments pass through the escaper, and komi and scores go through a formatter that checks its
 * own text by reading it back.
 */
#include "game/sgfwriter.h"

#include <cmath>
#include <locale>
#include <sstream>

#include "core/global.h"
#include "game/assertedunreachable.h"
#include "play/finishedgamedata.h"

namespace {

constexpr int MAX_WRITABLE_SIZE = 25;
// Indexed by the zero-based column or row, so 0 is 'a' and 18 is 's'. With at most 25 lines the
// last letter is not reached.
const char* const SGF_LETTERS = "abcdefghijklmnopqrstuvwxyz";

// The shortest text that reads back as exactly x, without an exponent (SGF numbers have none): 7.5 stays
// "7.5" and 6 "6", while 100000.5 is not cut to the stream's six digits.
std::string exactFloatText(float x) {
  std::string text;
  // Nine significant digits are enough to tell any two floats apart. 100000.5 prints as 100000 at
  // six digits, which reads back as another number, and is settled at seven.
  for(int precision = 6; precision <= 9; precision++) {
    std::ostringstream s;
    s.imbue(std::locale::classic());
    s.precision(precision);
    s << x;
    text = s.str();
    float back;
    if(Global::tryStringToFloat(text, back) && back == x) break;
  }
  // At six digits 2000000 prints as 2e+06. The fixed form 2000000.0 loses its ".0" and becomes
  // 2000000. NaN and infinity have no plain digits and stay as they are.
  if(text.find('e') != std::string::npos && std::isfinite(x)) {
    // Large whole and half numbers (komi, scores) in plain digits.
    std::string fixed = Global::strprintf("%.1f", static_cast<double>(x));
    if(Global::isSuffix(fixed, ".0")) fixed.resize(fixed.size() - 2);
    float back;
    // Replaced only if the plain form reads back as the same float, so a change of form never
    // changes the value.
    if(Global::tryStringToFloat(fixed, back) && back == x) text = fixed;
  }
  return text;
}

// Writes one property with a value per stone, such as AB[dd][pp]. The key goes out with the first
// stone found, so a colour without stones leaves no empty property.
void writeStones(std::ostream& out, const Board& board, Color color, const char* key) {
  bool any = false;
  for(int y = 0; y < board.y_size; y++) {
    for(int x = 0; x < board.x_size; x++) {
      Loc loc = Board::locOf(x, y, board.x_size);
      if(board.colors[loc] != color) continue;
      if(!any) out << key;
      any = true;
      out << "[";
      SgfWriter::writeLoc(out, loc, board.x_size);
      out << "]";
    }
  }
}

}  // namespace

std::string SgfWriter::escapeText(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for(char c : text) {
    // The backslash goes in front within the same pass, so an added backslash is not itself
    // escaped again. A "\r\n" pair becomes two spaces.
    if(c == '\\' || c == ']') escaped += '\\';
    escaped += (c == '\n' || c == '\r') ? ' ' : c;
  }
  return escaped;
}

void SgfWriter::writeLoc(std::ostream& out, Loc loc, int xSize) {
  // Tested before the pass check, so even a pass throws on a board wider than 25.
  if(xSize > MAX_WRITABLE_SIZE)
    throw StringError("Writing coordinates for SGF files for board sizes >= 26 is not implemented");
  // The caller has already written the opening bracket, so a pass in a game comes out as an empty
  // value, B[] or W[].
  if(loc == Board::NULL_LOC || loc == Board::PASS_LOC) return;
  int x = Board::locX(loc, xSize);
  int y = Board::locY(loc, xSize);
  // The height is not known here; rows get the same limit as columns.
  if(x < 0 || x >= xSize || y < 0 || y >= MAX_WRITABLE_SIZE)
    throw StringError("Writing coordinates for SGF files for board sizes >= 26 is not implemented");
  // Column first, then row: x 3 and y 15 give "dp".
  out << SGF_LETTERS[x] << SGF_LETTERS[y];
}

// The tests run from special to general: no result, then resignation, then the score. The score is
// White's minus Black's, so it is negated for a Black win: -6.5 becomes B+6.5.
void SgfWriter::writeResult(std::ostream& out, const BoardHistory& hist) {
  if(!hist.isGameFinished) return;
  std::ostringstream result;
  result.imbue(std::locale::classic());
  if(hist.isNoResult)
    result << "Void";
  else if(hist.isResignation && hist.winner == P_BLACK)
    result << "B+R";
  else if(hist.isResignation && hist.winner == P_WHITE)
    result << "W+R";
  else if(hist.winner == P_BLACK)
    result << "B+" << exactFloatText(-hist.finalWhiteMinusBlackScore);
  else if(hist.winner == P_WHITE)
    result << "W+" << exactFloatText(hist.finalWhiteMinusBlackScore);
  else if(hist.winner == C_EMPTY)
    result << "0";
  else
    throw asserted_unreachable();
  out << "RE[" << escapeText(result.str()) << "]";
}

void SgfWriter::writeGame(std::ostream& outFinal, const std::string& bName, const std::string& wName,
                          const Rules& rules, const BoardHistory& hist, const FinishedGameData* gameData) {
  std::ostringstream out;
  // A new stream takes the global locale, which could put grouping marks into the numbers.
  out.imbue(std::locale::classic());

  const Board& initialBoard = hist.initialBoard;
  int xSize = initialBoard.x_size;
  int ySize = initialBoard.y_size;

  out << "(;FF[4]GM[1]";
  // A square board gives SZ[19], a board 13 wide and 9 high gives SZ[13:9].
  if(xSize == ySize)
    out << "SZ[" << xSize << "]";
  else
    out << "SZ[" << xSize << ":" << ySize << "]";
  out << "PB[" << escapeText(bName) << "]";
  out << "PW[" << escapeText(wName) << "]";

  int numBlack = 0;
  int numWhite = 0;
  for(int y = 0; y < ySize; y++) {
    for(int x = 0; x < xSize; x++) {
      Color color = initialBoard.colors[Board::locOf(x, y, xSize)];
      numBlack += (color == C_BLACK ? 1 : 0);
      numWhite += (color == C_WHITE ? 1 : 0);
    }
  }
  // Black stones count as a handicap only when no white stone is set up: four black stones alone
  // give HA[4], and one white stone among them gives HA[0].
  out << "HA[" << (numWhite == 0 ? numBlack : 0) << "]";
  // Komi and rules come from the rules argument, not from the history.
  out << "KM[" << exactFloatText(rules.komi) << "]";
  out << "RU[ko" << Rules::koRuleName(rules.koRule) << "score" << Rules::scoringRuleName(rules.scoringRule)
      << "sui" << (rules.multiStoneSuicideLegal ? 1 : 0) << "]";
  writeResult(out, hist);

  writeStones(out, initialBoard, C_BLACK, "AB");
  writeStones(out, initialBoard, C_WHITE, "AW");

  size_t startTurnIdx = 0;
  if(gameData != nullptr) {
    // Moves up to this index were played before the recorded part began and have no value targets.
    startTurnIdx = gameData->startHist.moveHistory.size();
    std::ostringstream comment;
    comment.imbue(std::locale::classic());
    comment << "startTurnIdx=" << startTurnIdx << ","
            << "mode=" << gameData->mode << ","
            << "modeM1=" << gameData->modeMeta1 << ","
            << "modeM2=" << gameData->modeMeta2;
    for(const NetSwitchRecord* record : gameData->changedNeuralNets)
      comment << ",newNeuralNetTurn" << record->turnNumber << "=" << record->name;
    // Written before the first move's semicolon, so this comment belongs to the root node.
    out << "C[" << escapeText(comment.str()) << "]";
  }

  for(size_t i = 0; i < hist.moveHistory.size(); i++) {
    const Move& move = hist.moveHistory[i];
    out << (move.pla == P_BLACK ? ";B[" : ";W[");
    writeLoc(out, move.loc, xSize);
    out << "]";
    if(gameData != nullptr && i >= startTurnIdx) {
      // Targets are counted from the start turn: with a start index of 10, move 12 takes entry 2.
      size_t k = i - startTurnIdx;
      // A record whose targets stop short (a game cut off early) simply has fewer comments.
      if(k < gameData->whiteValueTargetsByTurn.size()) {
        const ValueTargets& targets = gameData->whiteValueTargetsByTurn[k];
        out << "C["
            << Global::strprintf("%.2f %.2f %.2f %.1f", targets.win, targets.loss, targets.noResult,
                                 targets.score)
            << "]";
      }
    }
  }
  out << ")";

  outFinal << out.str();
}
