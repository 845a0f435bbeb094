// One playout: selection by PUCT with first-play urgency and virtual losses, leaf evaluation, backup.
#include <cmath>
#include <cstring>
#include <sstream>

#include "core/global.h"
#include "neuralnet/nnpos.h"
#include "neuralnet/scorevalue.h"
#include "search/search.h"
#include "search/treelock.h"

namespace {
// Utilities are kept from white's view; multiplying by this gives the view of pla, where larger is
// better.
double playerSign(Player pla) { return pla == P_WHITE ? 1.0 : -1.0; }
}  // namespace

// Serves as the utility of a certain win, and negated of a certain loss, for virtual losses and
// first-play urgency.
double Search::maxUtility() const {
  return searchParams.winLossUtilityFactor + searchParams.staticScoreUtilityFactor +
         searchParams.dynamicScoreUtilityFactor;
}

int Search::posOf(Loc loc) const { return NNPos::locToPos(loc, rootBoard.x_size, posLen); }

double Search::stdevFromMoments(double mean, double meanSq) {
  double variance = meanSq - mean * mean;
  // Rounding can push the difference slightly below zero when the samples are nearly equal, and
  // the square root would then be NaN.
  if(variance <= 0.0) return 0.0;
  return std::sqrt(variance);
}

// Win minus loss is rebuilt from two values, since loss = 1 - win - noResult. With win 0.6 and
// noResult 0.1, loss is 0.3 and the first factor is 1.2 - 1 + 0.1 = 0.3.
double Search::resultUtility(double winValue, double noResultValue) const {
  return (2.0 * winValue - 1.0 + noResultValue) * searchParams.winLossUtilityFactor +
         noResultValue * searchParams.noResultUtilityForWhite;
}

// Agrees with resultUtility when the three probabilities sum to 1, but reads the loss directly.
double Search::resultUtilityOfNN(const NNOutput& o) const {
  return ((double)o.whiteWinProb - (double)o.whiteLossProb) * searchParams.winLossUtilityFactor +
         (double)o.whiteNoResultProb * searchParams.noResultUtilityForWhite;
}

// Takes weighted sums and divides them here, so weight must not be zero. A single sample is passed
// with weight 1.
double Search::scoreUtility(double scoreMeanSum, double scoreMeanSqSum, double weight) const {
  double mean = scoreMeanSum / weight;
  double stdev = stdevFromMoments(mean, scoreMeanSqSum / weight);
  double staticValue = ScoreValueMath::lookupExpectedScoreValue(mean, stdev, 0.0, 2.0, rootBoard);
  double dynamicValue = 0.0;
  if(searchParams.dynamicScoreUtilityFactor != 0)
    dynamicValue = ScoreValueMath::lookupExpectedScoreValue(mean, stdev, recentScoreCenter, 1.0, rootBoard);
  return staticValue * searchParams.staticScoreUtilityFactor +
         dynamicValue * searchParams.dynamicScoreUtilityFactor;
}

// How much scoreUtility would change if the mean score moved by delta with the same spread. It
// lets a score bonus be added to an averaged utility without rebuilding that average.
double Search::scoreUtilityDifference(double scoreMeanSum, double scoreMeanSqSum, double weight,
                                      double delta) const {
  double mean = scoreMeanSum / weight;
  double stdev = stdevFromMoments(mean, scoreMeanSqSum / weight);
  double staticDiff = ScoreValueMath::lookupExpectedScoreValue(mean + delta, stdev, 0.0, 2.0, rootBoard) -
                      ScoreValueMath::lookupExpectedScoreValue(mean, stdev, 0.0, 2.0, rootBoard);
  double dynamicDiff = 0.0;
  if(searchParams.dynamicScoreUtilityFactor != 0)
    dynamicDiff =
        ScoreValueMath::lookupExpectedScoreValue(mean + delta, stdev, recentScoreCenter, 1.0, rootBoard) -
        ScoreValueMath::lookupExpectedScoreValue(mean, stdev, recentScoreCenter, 1.0, rootBoard);
  return dynamicDiff * searchParams.dynamicScoreUtilityFactor +
         staticDiff * searchParams.staticScoreUtilityFactor;
}

double Search::utilityOfNN(const NNOutput& o) const {
  return resultUtilityOfNN(o) + scoreUtility(o.whiteScoreMean, o.whiteScoreMeanSq, 1.0);
}

// The thread must stand at the root position on entry. The descent plays moves on the thread's
// board without undoing them, so the root state is copied back for the next playout. One buffer
// serves the whole descent because selectChild clears it at every level and nothing reads it after
// the recursive call.
void Search::runPlayout(SearchThread& thread) {
  bool posesWithChildBuf[NNPos::MAX_NN_POLICY_SIZE];
  descendPlayout(thread, *rootNode, posesWithChildBuf, true, 0);
  thread.board = rootBoard;
  thread.history = rootHistory;
  thread.pla = rootPla;
}

// Ends at a finished game or at a node without output; otherwise it picks a child, recurses, and
// refreshes this node's statistics on the way back up. virtualLossesToRemove is what the caller
// put on this node, and it comes off together with the new result. The root has none.
void Search::descendPlayout(SearchThread& thread, SearchNode& node, bool* posesWithChildBuf, bool isRoot,
                            int32_t virtualLossesToRemove) {
  // The root is exempt, so a search can still run from a position whose game has ended.
  if(!isRoot && thread.history.isGameFinished) {
    const double drawEquiv = searchParams.drawEquivalentWinsForWhite;
    if(thread.history.isNoResult) {
      // A win value of 0 with noResult 1 makes the win-loss term (0 - 1 + 1) = 0, leaving just
      // noResultUtilityForWhite.
      addLeafResult(node, 0.0, 1.0, 0.0, 0.0, virtualLossesToRemove, true);
    } else {
      double winValue = ScoreValueMath::winValueOfWinner(thread.history.winner, drawEquiv);
      double score = thread.history.finalWhiteMinusBlackScore;
      double scoreMean = ScoreValueMath::drawAdjustedScore(score, drawEquiv, thread.history);
      double scoreMeanSq = ScoreValueMath::drawAdjustedScoreSq(score, drawEquiv, thread.history);
      addLeafResult(node, winValue, 0.0, scoreMean, scoreMeanSq, virtualLossesToRemove, true);
    }
    return;
  }

  // Held through the evaluation, so a second thread reaching the same new node waits and then
  // finds the output instead of evaluating it again.
  TreeLock lock(nodeMutex(node));
  // The first visit stops here: evaluateNode records the sample itself, so updateNodeStats is not
  // run for this node, only for its ancestors.
  if(node.nnOutput == nullptr) {
    evaluateNode(thread, node, isRoot, false, virtualLossesToRemove, false);
    return;
  }
  // A root kept from an earlier search was evaluated as an inner node: without ownership and without the
  // root's policy adjustments.
  if(isRoot && node.nnOutput->whiteOwnerMap == nullptr) evaluateNode(thread, node, true, false, 0, true);

  int childIndex;
  Loc moveLoc;
  selectChild(thread, node, childIndex, moveLoc, posesWithChildBuf, isRoot);
  // An illegal choice means the stored output does not fit this position. It is evaluated again
  // past the cache, as a re-initialization, so no extra visit is counted and the virtual losses
  // stay on until the playout ends.
  if(childIndex >= 0 && !thread.history.isLegal(thread.board, moveLoc, thread.pla)) {
    evaluateNode(thread, node, isRoot, true, 0, true);
    if(thread.logStream != nullptr)
      (*thread.logStream) << "WARNING: Chosen move not legal so regenerated nn output, nnhash="
                          << node.nnOutput->nnHash << std::endl;
    selectChild(thread, node, childIndex, moveLoc, posesWithChildBuf, isRoot);
    // Playing it anyway would corrupt the thread's board and the tree below.
    if(childIndex >= 0 && !thread.history.isLegal(thread.board, moveLoc, thread.pla))
      throw StringError("Search error: chosen move " + Board::locToString(moveLoc, thread.board) +
                        " is still not legal after regenerating nn output");
  }
  // Happens when no candidate beats the starting value of -1e50, for instance when the unvisited
  // moves on offer all have negative policy.
  if(childIndex < 0) throw StringError("Search error: No move with sane selection value - can't even pass?");

  const int32_t numVirtualLosses = searchParams.numVirtualLossesPerThread;
  SearchNode* child;
  // selectChild returns numChildren as the index to ask for a new child. The index is still
  // current because the mutex has been held since.
  if(childIndex == node.numChildren) {
    node.ensureCapacityFor(childIndex);
    // The new node depends only on the player to move, so the move itself is played after unlocking.
    Player movePla = thread.pla;
    // The constructor copies thread.pla into nextPla, so the turn must pass before the node is
    // created. The mover is kept in movePla for applyMove.
    thread.pla = getOpp(movePla);
    child = new SearchNode(*this, thread, moveLoc);
    node.children[childIndex] = child;
    node.numChildren++;
    // Added before unlocking, so the next thread to select here already sees this child as busy
    // and is steered elsewhere.
    child->addVirtualLosses(numVirtualLosses);
    lock.unlock();
    thread.history.applyMove(thread.board, moveLoc, movePla, rootKoHashLookup);
  } else {
    // The pointer is read under the lock because another thread may replace the array while adding
    // a child. The child itself does not move, so the pointer stays good after unlocking.
    child = node.children[childIndex];
    child->addVirtualLosses(numVirtualLosses);
    lock.unlock();
    // applyMove needs the player who makes the move, so the turn passes afterwards.
    thread.history.applyMove(thread.board, moveLoc, thread.pla, rootKoHashLookup);
    thread.pla = getOpp(thread.pla);
  }

  // Hands down exactly the amount added above, so the child's count returns to what it was once
  // this playout is recorded.
  descendPlayout(thread, *child, posesWithChildBuf, false, numVirtualLosses);
  // Must follow the recursion, since it rebuilds this node from its children's statistics,
  // including the result just added.
  updateNodeStats(node, thread, 1, virtualLossesToRemove, isRoot);
}

// The caller holds the node's mutex, as nnOutput is replaced. With isReInit the output is swapped
// without recording a sample, and virtualLossesToRemove is then ignored; without it, the
// evaluation also becomes the node's first sample.
void Search::evaluateNode(SearchThread& thread, SearchNode& node, bool isRoot, bool skipCache,
                          int32_t virtualLossesToRemove, bool isReInit) {
  nnEvaluator->evaluate(thread.board, thread.history, thread.pla, searchParams.drawEquivalentWinsForWhite,
                        thread.nnResultBuf, thread.logger, skipCache, isRoot);
  node.nnOutput = std::move(thread.nnResultBuf.result);
  maybeAddPolicyNoise(thread, node, isRoot);
  if(!isReInit) {
    const NNOutput& o = *node.nnOutput;
    addLeafResult(node, o.whiteWinProb, o.whiteNoResultProb, o.whiteScoreMean, o.whiteScoreMeanSq,
                  virtualLossesToRemove, false);
  }
}

// Needs the node's mutex and a non-null output. Sets childIndex to an existing child, to
// numChildren for a move not yet in the tree, or to -1 when nothing can be chosen.
void Search::selectChild(SearchThread& thread, SearchNode& node, int& childIndex, Loc& moveLoc,
                         bool* posesWithChildBuf, bool isRoot) const {
  childIndex = -1;
  moveLoc = Board::NULL_LOC;
  const NNOutput& nnOutput = *node.nnOutput;

  double totalChildVisits = 0.0;
  double policyProbMassVisited = 0.0;
  // A separate pass, because the scores below need the total visits of the children and the policy
  // mass already tried.
  for(int i = 0; i < node.numChildren; i++) {
    SearchNode* child = node.children[i];
    totalChildVisits += static_cast<double>(child->copyStats().visits);
    policyProbMassVisited += nnOutput.policyProbs[posOf(child->prevMoveLoc)];
  }

  double parentUtility;
  double fpuValue = firstPlayUrgencyValue(node, thread.pla, isRoot, policyProbMassVisited, parentUtility);

  // The buffer still holds the marks of the level above.
  std::memset(posesWithChildBuf, 0, sizeof(bool) * policySize);
  // puctValue gives -1e50 to a negative policy, and the comparisons are strict, so such a move is
  // never chosen.
  double best = -1e50;
  for(int i = 0; i < node.numChildren; i++) {
    SearchNode* child = node.children[i];
    double v = explorationScore(node, *child, totalChildVisits, fpuValue, isRoot);
    // Among equal scores the earliest created child wins.
    if(v > best) {
      best = v;
      childIndex = i;
      moveLoc = child->prevMoveLoc;
    }
    posesWithChildBuf[posOf(child->prevMoveLoc)] = true;
  }

  const int xSize = thread.board.x_size;
  const int ySize = thread.board.y_size;
  if(searchParams.cpuctExploration > 0) {
    // Every new move has the same utility and no visits, so its value grows with its policy alone: only the
    // allowed move of the largest policy (the first of equal ones) can be chosen. This keeps the loop under
    // the node's mutex short.
    int bestPos = -1;
    // An entry of -1 or less never passes the test. Any other negative one may become bestPos but
    // then scores -1e50 and loses.
    float bestPolicy = -1.0f;
    const float* policyProbs = nnOutput.policyProbs;
    for(int pos = 0; pos < policySize; pos++) {
      if(posesWithChildBuf[pos] || !(policyProbs[pos] > bestPolicy)) continue;
      Loc loc = NNPos::posToLoc(pos, xSize, ySize, posLen);
      // The network's grid can be larger than the board, so some positions map to no point.
      if(loc == Board::NULL_LOC) continue;
      if(isRoot && !rootMoveAllowed(loc)) continue;
      bestPos = pos;
      bestPolicy = policyProbs[pos];
    }
    if(bestPos >= 0) {
      double v = newMoveExplorationScore(node, bestPos, totalChildVisits, fpuValue);
      if(v > best) {
        childIndex = node.numChildren;
        moveLoc = NNPos::posToLoc(bestPos, xSize, ySize, posLen);
      }
    }
    return;
  }
  // With zero exploration the new moves of non-negative policy all score the same, so the first
  // allowed one in position order wins, and only if it beats the existing children.
  for(int pos = 0; pos < policySize; pos++) {
    if(posesWithChildBuf[pos]) continue;
    Loc loc = NNPos::posToLoc(pos, xSize, ySize, posLen);
    if(loc == Board::NULL_LOC) continue;
    if(isRoot && !rootMoveAllowed(loc)) continue;
    double v = newMoveExplorationScore(node, pos, totalChildVisits, fpuValue);
    if(v > best) {
      best = v;
      childIndex = node.numChildren;
      moveLoc = loc;
    }
  }
}

double Search::firstPlayUrgencyValue(SearchNode& node, Player pla, bool isRoot, double policyProbMassVisited,
                                     double& parentUtility) const {
  return firstPlayUrgencyValue(node, *node.nnOutput, pla, isRoot, policyProbMassVisited, parentUtility);
}

// The utility assumed for a move without visits, from white's view: the parent's utility made
// worse for the mover as more policy mass is tried. With reductionMax 0.2 and mass 0.25 the
// reduction is 0.2 * 0.5 = 0.1, so a parent at 0.3 gives 0.2 for white and 0.4 for black. lossProp
// then moves it toward a full loss: 0.1 with a maximum of 1.3 turns 0.2 into 0.2 - 1.5 * 0.1 =
// 0.05.
double Search::firstPlayUrgencyValue(SearchNode& node, const NNOutput& nnOutput, Player pla, bool isRoot,
                                     double policyProbMassVisited, double& parentUtility) const {
  NodeStats s = node.copyStats();
  // Without any weight there is no average to take, so the network's own estimate stands in.
  if(searchParams.fpuUseParentAverage && s.weightSum > 0)
    parentUtility = s.utilitySum / s.weightSum;
  else
    parentUtility = utilityOfNN(nnOutput);
  double reductionMax = isRoot ? searchParams.rootFpuReductionMax : searchParams.fpuReductionMax;
  double lossProp = isRoot ? searchParams.rootFpuLossProp : searchParams.fpuLossProp;
  double reduction = reductionMax * std::sqrt(policyProbMassVisited);
  double maxU = maxUtility();
  if(pla == P_WHITE) {
    double v = parentUtility - reduction;
    return v + (-maxU - v) * lossProp;
  }
  double v = parentUtility + reduction;
  return v + (maxU - v) * lossProp;
}

// Reads the child's statistics and virtual losses under one lock, so they belong to the same
// moment. A child still awaiting its first result is scored with fpuValue.
double Search::explorationScore(const SearchNode& parent, SearchNode& child, double totalChildVisits,
                                double fpuValue, bool isRoot) const {
  double policy = parent.nnOutput->policyProbs[posOf(child.prevMoveLoc)];
  int32_t childVirtualLosses;
  NodeStats s = child.copyStats(childVirtualLosses);

  double childUtility = fpuValue;
  if(s.visits > 0) {
    childUtility = s.utilitySum / s.weightSum;
    double bonus = endingScoreBonus(parent, child);
    if(bonus != 0)
      childUtility += scoreUtilityDifference(s.scoreMeanSum, s.scoreMeanSqSum, s.weightSum, bonus);
  }
  double childVisits = static_cast<double>(s.visits);
  // Virtual losses count as extra visits that the mover lost. With 6 visits at 0.3, 3 virtual
  // losses and a loss of -1.3 for white, the utility becomes 0.3 + 3/9 * (-1.6) = -0.23, and the
  // larger visit count also shrinks the exploration term.
  if(childVirtualLosses > 0) {
    childVisits = static_cast<double>(s.visits + childVirtualLosses);
    double lossUtility = parent.nextPla == P_WHITE ? -maxUtility() : maxUtility();
    childUtility += childVirtualLosses / childVisits * (lossUtility - childUtility);
  }
  // Other threads may have added visits to this child since the total was summed, so the total is
  // kept at least as large as the child's own count.
  if(totalChildVisits < static_cast<double>(s.visits)) totalChildVisits = static_cast<double>(s.visits);

  // Forces a minimum of visits on root children in line with their policy. With 400 total visits,
  // policy 0.125 and coefficient 2, the root of 100 is 10, so the child is picked first while it
  // has fewer than 10, virtual losses included.
  if(isRoot && searchParams.rootDesiredPerChildVisitsCoeff > 0) {
    if(std::sqrt(totalChildVisits * policy * searchParams.rootDesiredPerChildVisitsCoeff) > childVisits)
      return 1e20;
  }
  return puctValue(policy, totalChildVisits, childVisits, childUtility, parent.nextPla);
}

double Search::newMoveExplorationScore(const SearchNode& node, int pos, double totalChildVisits,
                                       double fpuValue) const {
  return puctValue(node.nnOutput->policyProbs[pos], totalChildVisits, 0.0, fpuValue, node.nextPla);
}

// Mean utility for the mover plus an exploration term that grows with policy and falls with the
// child's visits. With factor 1, policy 0.2, 100 total visits and 3 on the child, that term is
// about 0.2 * 10 / 4 = 0.5. The added 0.01 keeps it above zero before any child has visits, so
// policy can decide the first choice.
double Search::puctValue(double policy, double totalChildVisits, double childVisits, double childUtility,
                         Player pla) const {
  if(policy < 0) return -1e50;
  return playerSign(pla) * childUtility +
         searchParams.cpuctExploration * policy * std::sqrt(totalChildVisits + 0.01) / (childVisits + 1.0);
}

// Adds one sample to the running sums, unlike updateNodeStats, which replaces them. A finished
// game can be reached many times, and each arrival counts again. The utility is computed before
// locking to keep the spin lock short.
void Search::addLeafResult(SearchNode& node, double winValue, double noResultValue, double scoreMean,
                           double scoreMeanSq, int32_t virtualLossesToRemove, bool isTerminal) {
  double utility = resultUtility(winValue, noResultValue) + scoreUtility(scoreMean, scoreMeanSq, 1.0);
  node.lockStats();
  NodeStats& s = node.stats;
  s.visits += 1;
  s.winValueSum += winValue;
  s.noResultValueSum += noResultValue;
  s.scoreMeanSum += scoreMean;
  s.scoreMeanSqSum += scoreMeanSq;
  s.utilitySum += utility;
  s.utilitySqSum += utility * utility;
  s.weightSum += 1.0;
  // Repeats of an exact result add hardly any squared weight. The usual effective sample size,
  // weightSum squared over weightSqSum, is then 100 / 0.01 = 10000 after ten such visits, against
  // 10 for ordinary samples.
  s.weightSqSum += isTerminal ? 0.001 : 1.0;
  node.virtualLosses -= virtualLossesToRemove;
  node.unlockStats();
}

// Rebuilds the node's averages from its children plus its own evaluation, and only the visit count
// is incremental. Weights can therefore shift between children as their values change, which
// adding samples one by one could not do. The thread's buffers must have room for every child.
void Search::updateNodeStats(SearchNode& node, SearchThread& thread, int64_t numVisitsToAdd,
                             int32_t virtualLossesToRemove, bool isRoot) {
  int numKept = 0;
  int64_t maxChildVisits = 0;
  int64_t totalChildVisits = 0;
  std::shared_ptr<NNOutput> nnOutput;
  {
    // Covers just the copying, since the child array may be replaced by other threads. The shared
    // pointer keeps the output alive should the node get a new one meanwhile.
    TreeLock lock(nodeMutex(node));
    nnOutput = node.nnOutput;
    for(int i = 0; i < node.numChildren; i++) {
      NodeStats s = node.children[i]->copyStats();
      // A child created by a playout still under way has zero weight, and the divisions below
      // would fail. Kept children are packed, so k is not the child's index.
      if(s.visits <= 0) continue;
      int k = numKept++;
      thread.weightSumsBuf[k] = s.weightSum;
      thread.weightSqSumsBuf[k] = s.weightSqSum;
      thread.winValuesBuf[k] = s.winValueSum / s.weightSum;
      thread.noResultValuesBuf[k] = s.noResultValueSum / s.weightSum;
      thread.scoreMeansBuf[k] = s.scoreMeanSum / s.weightSum;
      thread.scoreMeanSqsBuf[k] = s.scoreMeanSqSum / s.weightSum;
      thread.utilitySumsBuf[k] = s.utilitySum;
      thread.utilitySqSumsBuf[k] = s.utilitySqSum;
      // From the mover's view, so that valueWeights favours what is good for the player choosing
      // here.
      thread.selfUtilitiesBuf[k] = playerSign(node.nextPla) * s.utilitySum / s.weightSum;
      thread.visitsBuf[k] = s.visits;
      if(s.visits > maxChildVisits) maxChildVisits = s.visits;
      totalChildVisits += s.visits;
    }
  }

  if(searchParams.valueWeightExponent > 0)
    valueWeights(numKept, thread.selfUtilitiesBuf.data(), thread.visitsBuf.data(), thread.valueWeightsBuf);

  double subtract = 0.0;
  double prune = 0.0;
  // Noise makes the root try moves it would not otherwise, and these settings reduce their pull on
  // the average. The cap of 1/64 of the top child's visits protects small searches: with
  // chosenMovePrune 4 and a top child of 128 visits, prune is 2 and only one-visit children drop
  // out.
  if(isRoot && searchParams.rootNoiseEnabled) {
    subtract = std::min(searchParams.chosenMoveSubtract, maxChildVisits / 64.0);
    prune = std::min(searchParams.chosenMovePrune, maxChildVisits / 64.0);
  }

  double totalWeight = 0.0, win = 0.0, noResult = 0.0, scoreMean = 0.0, scoreMeanSq = 0.0;
  double utility = 0.0, utilitySq = 0.0, weightSq = 0.0;
  for(int k = 0; k < numKept; k++) {
    double w = static_cast<double>(thread.visitsBuf[k]);
    if(w < prune) continue;
    w -= subtract;
    if(w < 0) continue;
    if(searchParams.visitsExponent != 1.0) w = std::pow(w, searchParams.visitsExponent);
    if(searchParams.valueWeightExponent > 0)
      w *= std::pow(thread.valueWeightsBuf[k], searchParams.valueWeightExponent);
    // Rescales a child's sums from its own weight to w. A child of weight 8 with utilitySum 4 and
    // w = 4 has r = 0.5 and adds 2, which is w times its mean of 0.5. Squared weights scale by r
    // twice.
    double r = w / thread.weightSumsBuf[k];
    totalWeight += w;
    win += w * thread.winValuesBuf[k];
    noResult += w * thread.noResultValuesBuf[k];
    scoreMean += w * thread.scoreMeansBuf[k];
    scoreMeanSq += w * thread.scoreMeanSqsBuf[k];
    utility += r * thread.utilitySumsBuf[k];
    utilitySq += r * thread.utilitySqSumsBuf[k];
    weightSq += r * r * thread.weightSqSumsBuf[k];
  }

  // The node's own evaluation counts about as much as an average child visit: if 100 visits were
  // reduced to a weight of 50, it gets 0.5. The floor keeps weightSum above zero even when the
  // children carry no weight.
  double ownWeight = 1.0;
  if(searchParams.scaleParentWeight) {
    if(totalChildVisits > 0)
      ownWeight = std::max(0.0001, totalWeight / static_cast<double>(totalChildVisits));
    else
      ownWeight = std::max(0.0001, totalWeight);
  }
  double ownWin = 0.0, ownNoResult = 0.0, ownScoreMean = 0.0, ownScoreMeanSq = 0.0, ownUtility = 0.0;
  if(nnOutput != nullptr) {
    ownWin = nnOutput->whiteWinProb;
    ownNoResult = nnOutput->whiteNoResultProb;
    ownScoreMean = nnOutput->whiteScoreMean;
    ownScoreMeanSq = nnOutput->whiteScoreMeanSq;
    ownUtility = resultUtility(ownWin, ownNoResult) + scoreUtility(ownScoreMean, ownScoreMeanSq, 1.0);
  } else {
    // A finished game has no output; its statistics are its own samples.
    ownWeight = 0.0;
  }

  node.lockStats();
  NodeStats& s = node.stats;
  // Added rather than recomputed, so visits from threads finishing at the same time are not lost.
  s.visits += numVisitsToAdd;
  // With neither an output nor a visited child there is nothing to rebuild from, and the existing
  // sums stay.
  if(nnOutput != nullptr || numKept > 0) {
    s.winValueSum = win + ownWin * ownWeight;
    s.noResultValueSum = noResult + ownNoResult * ownWeight;
    s.scoreMeanSum = scoreMean + ownScoreMean * ownWeight;
    s.scoreMeanSqSum = scoreMeanSq + ownScoreMeanSq * ownWeight;
    s.utilitySum = utility + ownUtility * ownWeight;
    s.utilitySqSum = utilitySq + ownUtility * ownUtility * ownWeight;
    s.weightSum = totalWeight + ownWeight;
    s.weightSqSum = weightSq + ownWeight * ownWeight;
  }
  node.virtualLosses -= virtualLossesToRemove;
  node.unlockStats();
}

// Fills out with one weight per child, summing to 1, higher for children whose utility lies above
// the visit-weighted average. The caller passes only children with visits, so visitSum is not
// zero.
void Search::valueWeights(int numChildren, const double* childSelfUtilities, const int64_t* childVisits,
                          std::vector<double>& out) const {
  out.clear();
  if(numChildren <= 0) return;
  if(numChildren == 1) {
    out.push_back(1.0);
    return;
  }
  double visitSum = 0.0;
  double weightedUtilitySum = 0.0;
  for(int i = 0; i < numChildren; i++) {
    visitSum += static_cast<double>(childVisits[i]);
    weightedUtilitySum += static_cast<double>(childVisits[i]) * childSelfUtilities[i];
  }
  double average = weightedUtilitySum / visitSum;
  double total = 0.0;
  for(int i = 0; i < numChildren; i++) {
    double w = 0.0;
    if(childVisits[i] > 0) {
      // The assumed spread narrows as visits grow: about 0.41 at 16 visits and 0.20 at 256. The
      // same gap from the average thus counts for more in a well-searched child.
      double stdev = std::sqrt(1.0 / (1.5 * std::sqrt(static_cast<double>(childVisits[i]))) + 1e-8);
      // The small addend keeps a very poor child from dropping to exactly zero.
      w = valueWeightDistribution->getCdf((childSelfUtilities[i] - average) / stdev) + 0.0001;
    }
    out.push_back(w);
    total += w;
  }
  if(total > 0) {
    for(int i = 0; i < numChildren; i++)
      out[i] /= total;
  }
}
