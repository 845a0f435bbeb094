// The lzcost subcommand: how many visits went into each file of Leela Zero training data.
#include "tools/lzcost.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "commands/commandframe.h"
#include "commands/commandmains.h"
#include "core/errors.h"
#include "core/global.h"
#include "core/rand.h"
#include "game/board.h"
#include "game/boardhistory.h"
#include "neuralnet/scorevalue.h"
#include "tools/lzsample.h"

using std::string;
using std::vector;

namespace {
// Serves two purposes: probabilities below it are ignored, and a remainder below it counts as
// zero. A move with a single visit out of more than 20000 falls under it.
constexpr double MIN_COUNTED_PROB = 5e-5;
constexpr int NUM_SMALLEST = 6;
}  // namespace

// Euclid's algorithm on floating-point values. For 0.02 and 0.03 the remainders are 0.01 and then
// about 0, which gives 0.01. The divisor a must be positive; the loop keeps it so, because it goes
// on only with remainders of at least 5e-5.
double LZCost::approxGcd(double a, double b) {
  double r = b - std::floor(b / a) * a;
  // A value rounded to just under a multiple is handled by one more turn: 0.02999 against 0.01
  // leaves 0.00999, then 0.01 against that leaves 0.00001, and the result is 0.00999.
  while(r >= MIN_COUNTED_PROB) {
    b = a;
    a = r;
    r = b - std::floor(b / a) * a;
  }
  return a;
}

double LZCost::visitEstimate(const float* policy, int n) {
  double smallest[NUM_SMALLEST];
  // Slots left unfilled stay at 1.0. That does no harm, since 1 is itself a whole multiple of 1/n.
  // A lone probability of 0.25 gives 4 visits, and a record with no counted probability gives 1.
  std::fill(smallest, smallest + NUM_SMALLEST, 1.0);
  for(int i = 0; i < n; i++) {
    double p = policy[i];
    if(p < MIN_COUNTED_PROB || p >= smallest[NUM_SMALLEST - 1]) continue;
    int j = NUM_SMALLEST - 1;
    // Insertion into the ascending list, dropping its largest entry. With 0.01, 0.03 and four
    // times 1.0 in the list, 0.02 moves 0.03 up one place and lands second.
    while(j > 0 && smallest[j - 1] > p) {
      smallest[j] = smallest[j - 1];
      j--;
    }
    smallest[j] = p;
  }
  double g = approxGcd(smallest[0], smallest[1]);
  for(int j = 1; j < NUM_SMALLEST; j++)
    g = approxGcd(g, smallest[j]);
  return 1.0 / g;
}

double LZCost::largestProb(const float* policy, int n) {
  double best = 0.0;
  for(int i = 0; i < n; i++) {
    // Values clearly above 1 are passed over entirely rather than clamped.
    if(policy[i] <= 1.0000001 && policy[i] > best) best = policy[i];
  }
  return best;
}

void LZCost::processFile(const string& path, std::ostream& out, std::ostream& results) {
  // These buffers are reused from record to record, and parse refills them each time.
  Board board;
  BoardHistory hist;
  vector<Move> moves;
  float policy[LZSample::NUM_POLICY];
  int64_t samplesCounted = 0;
  double maxVisits = 0.0;
  double visitsTotal = 0.0;
  double maxProbTotal = 0.0;

  auto onSample = [&](const LZSample& sample, const string& fileName, int idx) {
    Player nextPla;
    Player winner;
    // Only an IOError, a record whose moves do not fit together, is skipped, and it enters neither
    // the totals nor the count. Other exceptions leave through forEachSample and end the command.
    try {
      LZSample::parse(sample, board, hist, moves, policy, nextPla, winner);
    } catch(const IOError& e) {
      out << "Error reading: " << fileName << " sample " << idx << ": " << e.what() << std::endl;
      return;
    }
    double visits = visitEstimate(policy, LZSample::NUM_POLICY);
    maxVisits = std::max(maxVisits, visits);
    visitsTotal += visits;
    maxProbTotal += largestProb(policy, LZSample::NUM_POLICY);
    samplesCounted++;
  };
  LZSample::forEachSample(path, onSample);

  // A file without a counted record gives 0/0 means, which print as the stream prints NaN.
  const double count = static_cast<double>(samplesCounted);
  string line = path + "," + Global::doubleToString(maxVisits) + "," +
                Global::doubleToString(visitsTotal / count) + "," + Global::int64ToString(samplesCounted) +
                "," + Global::doubleToString(maxProbTotal / count);
  // The same line goes to both streams. std::endl flushes it, so results already written survive a
  // later failure.
  out << line << std::endl;
  results << line << std::endl;
}

int lzCostMain(int argc, const char* const* argv) {
  Board::initHash();
  ScoreValueMath::buildExpectedValueTable();

  std::cerr << "Command: ";
  for(int i = 0; i < argc; i++)
    std::cerr << argv[i] << " ";
  std::cerr << std::endl;

  vector<string> lzDirs;
  double sampleProb;
  string outFile;
  try {
    CommandFrame::CommandLine cmd("Sgf->HDF5 data writer");
    TCLAP::MultiArg<string> lzdirArg("", "lzdir", "Directory of leela zero gzipped data files", false, "DIR");
    TCLAP::ValueArg<double> sampleProbArg("", "sampleprob", "Probability to sample a file", true, 0.0,
                                          "PROB");
    TCLAP::ValueArg<string> outArg("", "out", "File to write results", true, string(), "FILE");
    cmd.add(lzdirArg);
    cmd.add(sampleProbArg);
    cmd.add(outArg);
    cmd.parse(argc, argv);
    lzDirs = lzdirArg.getValue();
    sampleProb = sampleProbArg.getValue();
    outFile = outArg.getValue();
  } catch(const TCLAP::ArgException& e) {
    return CommandFrame::reportArgException(e);
  }

  // A malformed record or an unreadable file ends the command with its message; the lines written so far
  // stay in the results file.
  try {
    vector<string> files;
    // Without a directory on the command line the file list stays empty, and the results file is
    // created without lines.
    for(const string& dir : lzDirs)
      Global::collectFiles(
          dir, [](const string& name) { return Global::isSuffix(name, ".gz"); }, files);
    std::cerr << "Found " << files.size() << " leela zero gz files!" << std::endl;
    // Sorting makes the order of the results independent of the order in which the directories
    // list their files.
    std::sort(files.begin(), files.end());

    Rand rand;
    std::ofstream results(outFile, std::ios::out | std::ios::trunc);
    if(!results.is_open()) {
      std::cerr << "Error: could not open results file for writing: " << outFile << std::endl;
      return 1;
    }
    for(const string& path : files) {
      // Each file is drawn on its own. A probability of 0 takes none, and 1 takes every file
      // because nextDouble stays below 1.
      if(sampleProb > rand.nextDouble()) LZCost::processFile(path, std::cout, results);
    }
    results.close();
    std::cerr << "Done" << std::endl;
    return 0;
  } catch(const std::exception& e) {
    std::cerr << "Error: " << e.what() << std::endl;
    return 1;
  }
}
