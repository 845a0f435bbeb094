#ifndef COMMANDS_CANDIDATEMATCH_H_
#define COMMANDS_CANDIDATEMATCH_H_

#include <atomic>
#include <ostream>
#include <string>

#include "commands/threadsafequeue.h"
#include "core/configparser.h"
#include "core/logger.h"
#include "play/matchpairer.h"

class NNEvaluator;

// One gatekeeper match between a candidate network and the newest accepted one: both evaluators, a pairer of
// two bots (0 the accepted network, 1 the candidate) counting numGamesPerGating games, the queue of finished
// games from the game threads to the tallying thread, and the running score.
struct CandidateMatch {
  std::string acceptedModelName;
  std::string testModelName;
  NNEvaluator* acceptedNNEval;  // owned
  NNEvaluator* testNNEval;      // owned
  MatchPairer* matchPairer;     // owned
  std::string testModelDir;     // the candidate's directory, which the verdict moves

  ThreadSafeQueue finishedGameQueue;

  // Guarded by the gatekeeper's candidateMutex.
  int numGameThreads;
  bool noMoreGames;

  double drawEquivalentWinsForWhite;
  double noResultUtilityForWhite;

  // Written by the tallying thread only; read by others once the tally has ended.
  int numGamesTallied;
  double acceptedScore;
  double testScore;

  std::ostream* sgfOut;  // owned, may be null

  // The match is decided: running games stop at their next turn and no game starts.
  std::atomic<bool> terminated;

  // Takes ownership of both evaluators and the stream. Reads the search parameters (exactly one set) and
  // the pairer's keys.
  CandidateMatch(ConfigParser& cfg, const std::string& acceptedName, const std::string& testName,
                 const std::string& testDir, NNEvaluator* acceptedEval, NNEvaluator* testEval,
                 std::ostream* sgfStream);
  ~CandidateMatch();
  CandidateMatch(const CandidateMatch&) = delete;
  CandidateMatch& operator=(const CandidateMatch&) = delete;

  // Both with candidateMutex held. The end item goes into the queue exactly once: when no more games will
  // start and the last registered game thread is gone.
  void markNoMoreGames();
  void unregisterGameThread();
};

// Pops the match's games until the end item, scores each for the network that played it, writes it as one
// SGF line and deletes it, and sets terminated as soon as the remaining games can no longer change the
// verdict. Closes the SGF stream at the end.
void gatekeeperTallyGames(CandidateMatch& match, Logger& logger);

#endif  // COMMANDS_CANDIDATEMATCH_H_
