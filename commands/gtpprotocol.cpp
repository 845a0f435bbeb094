/*
 * Turns raw controller text into commands and results back into text. A line goes through
 * cleanLine and then parseCommandLine, which relies on the trimming done there; the id it finds is
 * what frameReply puts back into the answer. The analysis functions read the argument list of a
 * parsed command and print search records as one line. The functions share no state, so they can
 * be called in any order.
 */
#include "commands/gtpprotocol.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>

#include "core/global.h"

std::string GtpProtocol::cleanLine(const std::string& raw) {
  std::string s;
  s.reserve(raw.size());
  for(char c : raw) {
    unsigned char u = static_cast<unsigned char>(c);
    // Bytes from 128 up are dropped, so non-ASCII text vanishes from the line.
    if((u >= 32 && u <= 126) || c == '\t') s += c;
  }
  size_t hashPos = s.find('#');
  // Cutting before the trim makes a line that holds only a comment come out empty, which
  // parseCommandLine reports as IGNORED.
  if(hashPos != std::string::npos) s.resize(hashPos);
  for(char& c : s)
    if(c == '\t') c = ' ';
  return Global::trim(s);
}

GtpProtocol::CommandLine GtpProtocol::parseCommandLine(const std::string& cleaned) {
  CommandLine line;
  if(cleaned.empty()) return line;

  std::string rest = cleaned;
  size_t digitsEnd = 0;
  while(digitsEnd < rest.size() && Global::isDigit(rest[digitsEnd]))
    digitsEnd++;
  // No blank is needed after the id: "12 play b D4" and "12play b D4" both give id 12 and the
  // command "play".
  if(digitsEnd > 0) {
    try {
      line.id = Global::parseDigits(rest, 0, static_cast<int>(digitsEnd));
    } catch(const StringError& e) {
      // hasId stays false here, and the reply quotes the digits as they were sent.
      line.kind = CommandLine::BAD_ID;
      line.errorReply =
          "? GTP id '" + rest.substr(0, digitsEnd) + "' could not be parsed: " + e.what() + "\n\n";
      return line;
    }
    line.hasId = true;
    rest = Global::trim(rest.substr(digitsEnd));
  }
  if(rest.empty()) {
    line.kind = CommandLine::EMPTY_COMMAND;
    line.errorReply = "? empty command\n\n";
    return line;
  }
  std::vector<std::string> pieces = Global::splitWhitespace(rest);
  line.kind = CommandLine::COMMAND;
  // There is a first piece because rest is not empty and has no blanks at its ends: cleanLine
  // trimmed it, or the trim after the id did.
  line.command = pieces[0];
  line.args.assign(pieces.begin() + 1, pieces.end());
  return line;
}

std::string GtpProtocol::frameReply(bool hasId, int id, bool isError, const std::string& text,
                                    bool endReply) {
  // A blank line inside the text (an error message of several lines) would end the reply early.
  std::string body;
  body.reserve(text.size());
  for(char c : text) {
    // Carriage returns go first, so that "a\r\n\r\nb" is seen as two line ends in a row and
    // becomes "a\nb".
    if(c == '\r') continue;
    if(c == '\n' && (body.empty() || body.back() == '\n')) continue;
    body += c;
  }
  while(!body.empty() && body.back() == '\n')
    body.pop_back();
  std::string out = isError ? "?" : "=";
  if(hasId) out += Global::intToString(id);
  out += " " + body + "\n";
  if(endReply) out += "\n";
  return out;
}

// On an unknown word pla is left as it was.
bool GtpProtocol::parseGtpColor(const std::string& word, Player& pla) {
  std::string s = Global::toLower(word);
  if(s == "black" || s == "b") {
    pla = P_BLACK;
    return true;
  }
  if(s == "white" || s == "w") {
    pla = P_WHITE;
    return true;
  }
  return false;
}

// Works on a local copy and assigns out at the very end, so a false return leaves the caller's
// value untouched.
bool GtpProtocol::parseAnalyzeArgs(const std::vector<std::string>& args, AnalyzeArgs& out) {
  AnalyzeArgs parsed;
  size_t i = 0;
  Player pla;
  if(i < args.size() && parseGtpColor(args[i], pla)) {
    parsed.pla = pla;
    i++;
  }
  double interval;
  if(i < args.size() && Global::tryStringToDouble(args[i], interval) && !std::isnan(interval)) {
    parsed.intervalCentiseconds = interval;
    // An out-of-range number stays in place and fails below as an unknown word.
    if(interval >= 0 && interval < 1e20) i++;
  }
  while(i < args.size()) {
    const std::string& key = args[i];
    if(key == "interval") {
      if(i + 1 >= args.size()) return false;
      double value;
      // NaN needs its own test, since it compares false with both limits and would pass them.
      if(!Global::tryStringToDouble(args[i + 1], value) || std::isnan(value) || value < 0 || value >= 1e20)
        return false;
      parsed.intervalCentiseconds = value;
      i += 2;
    } else if(key == "minmoves") {
      if(i + 1 >= args.size()) return false;
      int value;
      if(!Global::tryStringToInt(args[i + 1], value) || value < 0 || value > 999999999) return false;
      parsed.minMoves = value;
      i += 2;
    } else if(key == "avoid" || key == "allow") {
      // The keyword and its three words must all be there: with i at 0, at least four arguments.
      if(i + 3 >= args.size()) return false;
      i += 4;
    } else {
      return false;
    }
  }
  out = parsed;
  return true;
}

std::string GtpProtocol::analysisLine(const std::vector<MoveAnalysis>& records, const Board& board,
                                      Player pla, bool lzFormat) {
  std::ostringstream out;
  // Keeps the point as decimal sign and digits ungrouped, whatever the global locale is.
  out.imbue(std::locale::classic());
  for(size_t i = 0; i < records.size(); i++) {
    const MoveAnalysis& data = records[i];
    // A move without visits carries first-play-urgency values, which may lie beyond the scale; GUIs would
    // show them as negative or over-100% winrates.
    double winrate = pla == P_WHITE ? (1.0 + data.winLossValue) / 2.0 : (1.0 - data.winLossValue) / 2.0;
    // The value before clamping is from pla's side: a winLossValue of 0.2 gives 0.6 for White and
    // 0.4 for Black.
    winrate = std::min(1.0, std::max(0.0, winrate));
    if(i > 0) out << " ";
    out << "info move " << Board::locToString(data.move, board) << " visits " << data.numVisits;
    if(lzFormat) {
      // A winrate of 0.52341 is printed as 5234.
      out << " winrate " << std::round(winrate * 10000.0) << " prior "
          << std::round(data.policyPrior * 10000.0);
    } else {
      out << " utility " << data.utility << " winrate " << winrate << " scoreMean " << data.scoreMean
          << " scoreStdev " << data.scoreStdev << " prior " << data.policyPrior;
    }
    out << " order " << data.order << " pv";
    for(Loc loc : data.pv)
      out << " " << Board::locToString(loc, board);
  }
  out << "\n";
  return out.str();
}
