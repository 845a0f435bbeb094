#ifndef SEARCH_SEARCH_H_
#define SEARCH_SEARCH_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/logger.h"
#include "core/mutexpool.h"
#include "core/rand.h"
#include "game/board.h"
#include "game/boardhistory.h"
#include "game/kohashlookup.h"
#include "game/rules.h"
#include "neuralnet/nneval.h"
#include "neuralnet/nnoutput.h"
#include "search/moveanalysis.h"
#include "search/nodestats.h"
#include "search/sampledfunctiontable.h"
#include "search/searchnode.h"
#include "search/searchparams.h"
#include "search/searchthread.h"
#include "search/searchvalues.h"
#include "search/timecontrols.h"
#include "search/treeprintoptions.h"

// A parallel Monte-Carlo tree search over one Go position. Values held in the tree are White's point of
// view. Root-changing operations and prepareSearch run only while no search thread runs; the reporting
// operations may run during a search and read the tree under its locks.
class Search {
 public:
  Player rootPla;
  Board rootBoard;
  BoardHistory rootHistory;
  bool rootPassLegal;
  Color* rootSafeArea;  // owned, Board::MAX_ARR_SIZE entries
  double recentScoreCenter;

  SearchParams searchParams;
  int64_t numSearchesBegun;
  std::string randSeed;

  KoHashLookup* rootKoHashLookup;                 // owned
  SampledFunctionTable* valueWeightDistribution;  // owned
  double lcbTableStdevs;
  std::vector<double> lcbTable;

  SearchNode* rootNode;  // owned, may be null
  MutexPool* mutexPool;  // owned

  NNEvaluator* nnEvaluator;  // not owned
  int32_t posLen;
  int32_t policySize;

  Rand nonSearchRand;

  Search(SearchParams params, NNEvaluator* nnEval, const std::string& randSeed);
  ~Search();
  Search(const Search&) = delete;
  Search& operator=(const Search&) = delete;

  // Root position. Each setter deletes the tree.
  void setPosition(Player pla, const Board& board, const BoardHistory& history);
  void setPlayerToMove(Player pla);
  void setRules(const Rules& rules, int encorePhase);
  void setRootPassLegal(bool b);
  void setParams(SearchParams params);
  void setEvaluator(NNEvaluator* nnEval);
  // Keeps the tree when the komi does not change.
  void updateKomi(float komi);
  void clearSearch();

  // Legality at the root, superko and encore prohibitions aside.
  bool isLegal(Loc loc, Player movePla) const;
  // Plays the move at the root, keeping its subtree. False, changing nothing, for an illegal move.
  bool makeMove(Loc loc, Player movePla);

  const Board& getRootBoard() const { return rootBoard; }
  const BoardHistory& getRootHist() const { return rootHistory; }
  Player getRootPla() const { return rootPla; }

  bool rootMoveAllowed(Loc loc) const;

  // Readies the root for a search: checks, root values, confidence table, root pruning, and an output for a
  // kept root that has none. Throws StringError.
  void prepareSearch(Logger* logger);

  // Search driver. Every form returns when all search threads have stopped. An error in any search thread
  // stops the others and is rethrown here.
  void searchToLimits(Logger* logger, std::atomic<bool>& shouldStopNow, std::vector<double>* recordUtilities,
                      bool pondering, const TimeControls& tc, double searchFactor);
  // The same, calling onRootPrepared once the root is ready and before the search threads start: readers
  // of the tree on other threads may start from then on.
  void searchToLimits(Logger* logger, std::atomic<bool>& shouldStopNow, std::vector<double>* recordUtilities,
                      bool pondering, const TimeControls& tc, double searchFactor,
                      const std::function<void()>& onRootPrepared);
  void searchToLimits(Logger* logger, std::atomic<bool>& shouldStopNow, std::vector<double>* recordUtilities,
                      bool pondering);
  void searchToLimits(Player movePla, Logger* logger, std::vector<double>* recordUtilities, bool pondering);
  void searchToLimits(Player movePla, Logger* logger, std::vector<double>* recordUtilities);
  Loc searchAndChooseMove(Player movePla, Logger* logger, std::vector<double>* recordUtilities,
                          bool pondering);
  Loc searchAndChooseMove(Player movePla, Logger* logger, std::vector<double>* recordUtilities);

  // Playouts
  void runPlayout(SearchThread& thread);
  void descendPlayout(SearchThread& thread, SearchNode& node, bool* posesWithChildBuf, bool isRoot,
                      int32_t virtualLossesToRemove);
  void selectChild(SearchThread& thread, SearchNode& node, int& childIndex, Loc& moveLoc,
                   bool* posesWithChildBuf, bool isRoot) const;
  // Reads the node's output: called with the node's pool mutex held.
  double firstPlayUrgencyValue(SearchNode& node, Player pla, bool isRoot, double policyProbMassVisited,
                               double& parentUtility) const;
  // The same from an output the caller took under the node's mutex, for callers that no longer hold it.
  double firstPlayUrgencyValue(SearchNode& node, const NNOutput& nnOutput, Player pla, bool isRoot,
                               double policyProbMassVisited, double& parentUtility) const;
  double explorationScore(const SearchNode& parent, SearchNode& child, double totalChildVisits,
                          double fpuValue, bool isRoot) const;
  double newMoveExplorationScore(const SearchNode& node, int pos, double totalChildVisits,
                                 double fpuValue) const;
  double puctValue(double policy, double totalChildVisits, double childVisits, double childUtility,
                   Player pla) const;
  void evaluateNode(SearchThread& thread, SearchNode& node, bool isRoot, bool skipCache,
                    int32_t virtualLossesToRemove, bool isReInit);
  void addLeafResult(SearchNode& node, double winValue, double noResultValue, double scoreMean,
                     double scoreMeanSq, int32_t virtualLossesToRemove, bool isTerminal);
  void updateNodeStats(SearchNode& node, SearchThread& thread, int64_t numVisitsToAdd,
                       int32_t virtualLossesToRemove, bool isRoot);
  void recomputeSubtreeStats(SearchNode& node, SearchThread& thread, bool isRoot);
  void valueWeights(int numChildren, const double* childSelfUtilities, const int64_t* childVisits,
                    std::vector<double>& out) const;

  // Utilities, White's point of view.
  double resultUtility(double winValue, double noResultValue) const;
  double resultUtilityOfNN(const NNOutput& nnOutput) const;
  double scoreUtility(double scoreMeanSum, double scoreMeanSqSum, double weight) const;
  double scoreUtilityDifference(double scoreMeanSum, double scoreMeanSqSum, double weight,
                                double delta) const;
  double utilityOfNN(const NNOutput& nnOutput) const;
  static double stdevFromMoments(double mean, double meanSq);
  int posOf(Loc loc) const;
  double maxUtility() const;

  // Root policy adjustments.
  void maybeAddPolicyNoise(SearchThread& thread, SearchNode& node, bool isRoot) const;
  // Called with the parent's pool mutex held.
  double endingScoreBonus(const SearchNode& parent, const SearchNode& child) const;
  double prunedChildVisits(const SearchNode& parent, SearchNode& child, double totalChildVisits,
                           double bestChildScore) const;
  void printRootEndingBonus(std::ostream& out);

  // Move choice and analysis.
  bool playSelectionValues(SearchNode& node, std::vector<Loc>& locs, std::vector<double>& values,
                           double scaleMaxToAtLeast, bool allowDirectPolicyMoves, bool alwaysComputeLcb,
                           std::vector<double>& lcbBuf, std::vector<double>& radiusBuf) const;
  bool computePlayWeights(SearchNode& node, std::vector<Loc>& locs, std::vector<double>& values,
                          double scaleMaxToAtLeast, bool allowDirectPolicyMoves) const;
  bool computePlayWeights(std::vector<Loc>& locs, std::vector<double>& values,
                          double scaleMaxToAtLeast) const;
  Loc chooseMoveLoc();
  static int pickIndexByTemperature(Rand& rand, const double* values, int n, double temperature);
  static int chooseIndexByWeight(Rand& rand, const double* values, int n);
  void lcbAndRadius(const SearchNode& parent, SearchNode& child, double& lcb, double& radius) const;

  void collectAnalysis(std::vector<MoveAnalysis>& buf, int minMovesToTryToGet, bool includeWeightFactors,
                       int maxPVDepth) const;
  void collectAnalysis(SearchNode& node, std::vector<MoveAnalysis>& buf, int minMovesToTryToGet,
                       bool includeWeightFactors, int maxPVDepth) const;
  void analyzeChild(MoveAnalysis& out, SearchNode* child, Loc move, double policy, double fpuValue,
                    double parentUtility, double parentWinLossValue, double parentScoreMean,
                    double parentScoreStdev, int maxPVDepth) const;
  void appendPV(std::vector<Loc>& pv, std::vector<Loc>& locs, std::vector<double>& values, SearchNode* node,
                int maxDepth) const;

  std::vector<double> averageOwnership(int64_t minVisits) const;
  double accumulateOwnership(std::vector<double>& acc, int64_t minVisits, SearchNode* node) const;

  bool getNodeValues(SearchNode& node, SearchValues& values) const;
  bool getRootValues(SearchValues& values) const;
  SearchValues rootValuesChecked() const;
  int64_t getRootVisits() const;
  int64_t numRootVisits() const;
  double rootUtility() const;

  // Printing.
  void printTree(std::ostream& out, SearchNode* node, const TreePrintOptions& options) const;
  void printSubtree(std::ostream& out, SearchNode* node, const TreePrintOptions& options, std::string& prefix,
                    int64_t topVisits, int depth, const MoveAnalysis& record) const;
  void printPV(std::ostream& out, SearchNode* node, int maxDepth) const;
  void printLocs(std::ostream& out, const std::vector<Loc>& locs) const;
  void printOwnership(std::ostream& out) const;
  void printPolicy(std::ostream& out) const;

 private:
  void computeRootValues(Logger* logger);
  // After a failed search: the playouts that were cut short left their virtual losses behind.
  void clearVirtualLosses(SearchNode& node);
  void refreshLcbTable();
  std::mutex& nodeMutex(const SearchNode& node) const { return mutexPool->getMutex(node.lockIdx); }
  // The node's output, a reference taken under its pool mutex.
  std::shared_ptr<NNOutput> nodeOutput(const SearchNode& node) const;
  // The node's children, copied under its pool mutex.
  std::vector<SearchNode*> nodeChildren(const SearchNode& node) const;
};

#endif  // SEARCH_SEARCH_H_
