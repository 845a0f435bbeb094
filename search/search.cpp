/*
 * Keeps the root position together with the tree grown from it, and prepares both for the next
 * search. The setters drop the tree when they change what its values were computed from, while
 * makeMove keeps the played child's subtree. prepareSearch then refreshes the root evaluation and
 * safe area, filters the kept children with rootMoveAllowed and updates their stored statistics,
 * or builds a fresh root. The setters and makeMove take no lock, so they must not run during a
 * search.
 */
#include "search/search.h"

#include "core/fancymath.h"
#include "core/global.h"
#include "neuralnet/nnpos.h"
#include "search/treelock.h"

Search::Search(SearchParams params, NNEvaluator* nnEval, const std::string& seed)
    : rootPla(P_BLACK),
      rootBoard(19, 19),
      rootHistory(),
      rootPassLegal(true),
      rootSafeArea(nullptr),
      recentScoreCenter(0.0),
      searchParams(params),
      numSearchesBegun(0),
      randSeed(seed),
      rootKoHashLookup(nullptr),
      valueWeightDistribution(nullptr),
      lcbTableStdevs(0.0),
      lcbTable(),
      rootNode(nullptr),
      mutexPool(nullptr),
      nnEvaluator(nnEval),
      posLen(nnEval != nullptr ? nnEval->getPosLen() : NNPos::MAX_BOARD_LEN),
      policySize(NNPos::getPolicySize(posLen)),
      nonSearchRand(seed + "$nonSearchRand") {
  // Checked before the allocations below: a throw from a constructor skips the destructor, so they
  // would leak.
  if(params.mutexPoolSize <= 0)
    throw StringError("Search: mutexPoolSize must be positive: " + Global::intToString(params.mutexPoolSize));
  rootKoHashLookup = new KoHashLookup();
  rootSafeArea = new Color[Board::MAX_ARR_SIZE];
  for(int i = 0; i < Board::MAX_ARR_SIZE; i++)
    rootSafeArea[i] = C_EMPTY;
  valueWeightDistribution =
      new SampledFunctionTable([](double x) { return FancyMath::tdistpdf(x, 3); },
                               [](double x) { return FancyMath::tdistcdf(x, 3); }, -50.0, 50.0, 2000);
  // Sized once: setParams replaces searchParams but leaves this pool as it is.
  mutexPool = new MutexPool(static_cast<uint32_t>(params.mutexPoolSize));
  rootHistory.clear(rootBoard, rootPla, Rules(), 0);
  rootKoHashLookup->rebuild(rootHistory);
}

Search::~Search() {
  delete[] rootSafeArea;
  delete rootKoHashLookup;
  delete valueWeightDistribution;
  delete rootNode;
  delete mutexPool;
}

void Search::clearSearch() {
  delete rootNode;
  rootNode = nullptr;
}

void Search::setPosition(Player pla, const Board& board, const BoardHistory& history) {
  clearSearch();
  rootPla = pla;
  rootBoard = board;
  rootHistory = history;
  rootKoHashLookup->rebuild(rootHistory);
}

void Search::setPlayerToMove(Player pla) {
  clearSearch();
  rootPla = pla;
  rootBoard.clearKoLoc();
  // Copied out first, because clear is about to reset the history that holds them.
  Rules rules = rootHistory.rules;
  int encorePhase = rootHistory.encorePhase;
  rootHistory.clear(rootBoard, rootPla, rules, encorePhase);
  rootKoHashLookup->rebuild(rootHistory);
}

void Search::setRules(const Rules& rules, int encorePhase) {
  clearSearch();
  rootBoard.clearKoLoc();
  rootHistory.clear(rootBoard, rootPla, rules, encorePhase);
  rootKoHashLookup->rebuild(rootHistory);
}

void Search::setRootPassLegal(bool b) {
  clearSearch();
  rootPassLegal = b;
}

void Search::setParams(SearchParams params) {
  clearSearch();
  searchParams = params;
}

void Search::setEvaluator(NNEvaluator* nnEval) {
  clearSearch();
  nnEvaluator = nnEval;
  // Unlike the constructor, this needs a non-null evaluator. policySize is derived from posLen, so
  // the two change together.
  posLen = nnEval->getPosLen();
  policySize = NNPos::getPolicySize(posLen);
}

void Search::updateKomi(float komi) {
  // An unchanged komi keeps the tree; a real change drops it but keeps the move history.
  if(komi == rootHistory.rules.komi) return;
  clearSearch();
  rootHistory.changeKomi(komi);
}

bool Search::isLegal(Loc loc, Player movePla) const {
  bool multiStoneSuicideLegal = rootHistory.rules.multiStoneSuicideLegal;
  if(movePla == rootPla) {
    if(rootHistory.encorePhase >= 1)
      return rootBoard.isLegalApartFromKo(loc, movePla, multiStoneSuicideLegal);
    return rootBoard.isLegal(loc, movePla, multiStoneSuicideLegal);
  }
  // The ko point binds the side to move, and makeMove clears it too when it switches sides, so the
  // other player is tested on a copy without it.
  Board copy(rootBoard);
  copy.clearKoLoc();
  return copy.isLegal(loc, movePla, multiStoneSuicideLegal);
}

bool Search::makeMove(Loc loc, Player movePla) {
  if(!isLegal(loc, movePla)) return false;
  if(movePla != rootPla) setPlayerToMove(movePla);

  if(rootNode != nullptr) {
    SearchNode* kept = nullptr;
    for(int i = 0; i < rootNode->numChildren; i++) {
      if(rootNode->children[i]->prevMoveLoc == loc) {
        kept = rootNode->children[i];
        break;
      }
    }
    if(kept != nullptr) {
      // The subtree is moved into a new node before the old root is deleted, so it survives while
      // the unplayed siblings go. NULL_LOC then marks it as a root, like the one prepareSearch
      // builds.
      SearchNode* newRoot = new SearchNode(std::move(*kept));
      newRoot->prevMoveLoc = Board::NULL_LOC;
      delete rootNode;
      rootNode = newRoot;
    } else {
      clearSearch();
    }
  }

  // The move is applied with the lookup built for the position before it; only afterwards is the
  // lookup rebuilt to take the move in.
  rootHistory.applyMove(rootBoard, loc, rootPla, rootKoHashLookup);
  rootPla = getOpp(rootPla);
  rootKoHashLookup->rebuild(rootHistory);
  return true;
}

bool Search::rootMoveAllowed(Loc loc) const {
  if(!rootPassLegal && loc == Board::PASS_LOC) return false;
  if(!searchParams.rootPruneUselessMoves) return true;
  const std::vector<Move>& moves = rootHistory.moveHistory;
  int n = static_cast<int>(moves.size());
  if(loc == Board::PASS_LOC || n < 7) return true;
  Player opp = getOpp(rootPla);
  // Looks at the opponent's last four turns, 1, 3, 5 and 7 moves back, which is why a history
  // shorter than 7 allows everything. Only if all four were passes are points in either side's
  // safe area refused.
  for(int back = 1; back <= 7; back += 2) {
    const Move& m = moves[n - back];
    if(m.loc != Board::PASS_LOC || m.pla != opp) return true;
  }
  if(rootSafeArea[loc] == C_BLACK || rootSafeArea[loc] == C_WHITE) return false;
  return true;
}

std::shared_ptr<NNOutput> Search::nodeOutput(const SearchNode& node) const {
  TreeLock lock(nodeMutex(node));
  return node.nnOutput;
}

// Returns a copy of the pointers, so callers can walk them without the node's mutex. The nodes
// themselves are not kept alive: clearSearch or makeMove can delete them.
std::vector<SearchNode*> Search::nodeChildren(const SearchNode& node) const {
  TreeLock lock(nodeMutex(node));
  return std::vector<SearchNode*>(node.children, node.children + node.numChildren);
}

void Search::computeRootValues(Logger* logger) {
  rootBoard.computeArea(rootSafeArea, false, false, false, rootHistory.rules.multiStoneSuicideLegal);
  Board board(rootBoard);
  NNResultBuf buf;
  nnEvaluator->evaluate(board, rootHistory, rootPla, searchParams.drawEquivalentWinsForWhite, buf, logger,
                        false, true);
  recentScoreCenter = buf.result->whiteScoreMean;
}

void Search::refreshLcbTable() {
  // A positive, unchanged lcbStdevs keeps the table. Entry i is computed for i + 3, so entry 0 is
  // for 3 and entry 511 for 514.
  if(lcbTableStdevs > 0 && lcbTableStdevs == searchParams.lcbStdevs && !lcbTable.empty()) return;
  lcbTableStdevs = searchParams.lcbStdevs;
  lcbTable.clear();
  for(int i = 0; i < 512; i++)
    lcbTable.push_back(FancyMath::normToTApprox(searchParams.lcbStdevs, i + 3));
}

void Search::prepareSearch(Logger* logger) {
  if(posLen < rootBoard.x_size || posLen < rootBoard.y_size)
    throw StringError("Search got from NNEval posLen = " + Global::intToString(posLen) +
                      " but was asked to search board with larger x or y size");
  rootBoard.checkConsistency();
  numSearchesBegun++;
  // Must precede the filtering below, since rootMoveAllowed reads the rootSafeArea filled here.
  computeRootValues(logger);
  refreshLcbTable();
  if(!rootPassLegal && searchParams.rootPruneUselessMoves)
    throw StringError(
        "Both rootPassLegal=false and searchParams.rootPruneUselessMoves=true are specified, this could "
        "leave the "
        "bot without legal moves!");

  SearchThread thread(-1, *this, nullptr);
  if(rootNode != nullptr) {
    if(rootNode->numChildren > 0) {
      int numKept = 0;
      int64_t keptVisits = 0;
      for(int i = 0; i < rootNode->numChildren; i++) {
        SearchNode* child = rootNode->children[i];
        if(rootMoveAllowed(child->prevMoveLoc)) {
          // Compacts in place: numKept never passes i, so no unread pointer is overwritten.
          rootNode->children[numKept++] = child;
          keptVisits += child->copyStats().visits;
        } else {
          delete child;
        }
      }
      bool anyDeleted = numKept < rootNode->numChildren;
      // Slots past the kept ones still hold deleted children or second copies of moved ones;
      // nulling them leaves one pointer per living child.
      for(int i = numKept; i < rootNode->numChildren; i++)
        rootNode->children[i] = nullptr;
      rootNode->numChildren = static_cast<uint16_t>(numKept);
      if(anyDeleted) {
        rootNode->lockStats();
        // The extra 1 is the root's own visit: keeping children with 40 and 25 visits gives 66,
        // whatever the dropped ones had.
        rootNode->stats.visits = keptVisits + 1;
        rootNode->unlockStats();
        updateNodeStats(*rootNode, thread, 0, 0, true);
      }
    }
    // A finished game below the old root was never evaluated; as the root it must have values even when no
    // playout runs.
    {
      TreeLock lock(nodeMutex(*rootNode));
      if(rootNode->nnOutput == nullptr) evaluateNode(thread, *rootNode, true, false, 0, true);
    }
    // A kept tree carries utilities computed during an earlier search. Refreshing them walks the
    // whole tree, so it is done only when the dynamic factor is in use.
    if(searchParams.dynamicScoreUtilityFactor != 0) recomputeSubtreeStats(*rootNode, thread, true);
  } else {
    rootNode = new SearchNode(*this, thread, Board::NULL_LOC);
  }
}

void Search::recomputeSubtreeStats(SearchNode& node, SearchThread& thread, bool isRoot) {
  std::vector<SearchNode*> children = nodeChildren(node);
  // Children go first, so that updateNodeStats finds refreshed values below the node.
  for(SearchNode* child : children)
    recomputeSubtreeStats(*child, thread, false);
  if(!children.empty()) {
    updateNodeStats(node, thread, 0, 0, isRoot);
    return;
  }
  node.lockStats();
  NodeStats& s = node.stats;
  // A leaf without weight has no average to compute and keeps its sums.
  if(s.weightSum > 0) {
    // Rebuilds the utility from the stored sums, without a new evaluation. With winValueSum 3,
    // weightSum 4, no no-result value and a win-loss factor of 1, the result part is (6 - 4) / 4 =
    // 0.5; a score utility of 0.1 makes avg 0.6, utilitySum 2.4 and utilitySqSum 1.44.
    double avg = s.resultUtilitySum(searchParams.winLossUtilityFactor, searchParams.noResultUtilityForWhite) /
                     s.weightSum +
                 scoreUtility(s.scoreMeanSum, s.scoreMeanSqSum, s.weightSum);
    s.utilitySum = avg * s.weightSum;
    s.utilitySqSum = avg * avg * s.weightSum;
  }
  node.unlockStats();
}
