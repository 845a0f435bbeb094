// Move choice, analysis records, principal variations, ownership and node values.
#include <algorithm>
#include <cmath>

#include "neuralnet/nnpos.h"
#include "neuralnet/scorevalue.h"
#include "search/search.h"
#include "search/treelock.h"

// Turns the statistics of the search tree into a move to play and into reports on the position. A
// node's child visits become selection weights, pruned at the root and corrected by lower
// confidence bounds where the parameters ask for it; move choice, analysis records and principal
// variations all start from those weights. The weighing itself takes no lock, so its callers hold
// the node's pool mutex around it. Weights are zeroed, not erased, which keeps entry i matched to
// child i. Ownership and node values bypass the weights and come from network outputs and summed
// statistics.
bool Search::playSelectionValues(SearchNode& node, std::vector<Loc>& locs, std::vector<double>& values,
                                 double scaleMaxToAtLeast, bool allowDirectPolicyMoves, bool alwaysComputeLcb,
                                 std::vector<double>& lcbBuf, std::vector<double>& radiusBuf) const {
  locs.clear();
  values.clear();
  const int numChildren = node.numChildren;
  double totalChildVisits = 0.0;
  int mostVisitedIdx = -1;
  double maxVisits = -1e30;
  for(int i = 0; i < numChildren; i++) {
    SearchNode* child = node.children[i];
    double visits = static_cast<double>(child->copyStats().visits);
    locs.push_back(child->prevMoveLoc);
    values.push_back(visits);
    totalChildVisits += visits;
    if(visits > maxVisits) {
      maxVisits = visits;
      mostVisitedIdx = i;
    }
  }

  // At the root a child's visits may be cut back before they count as weight. The most visited
  // child sets the score to compare with and keeps its own visits.
  if(&node == rootNode && numChildren > 0 && searchParams.rootDesiredPerChildVisitsCoeff > 0) {
    SearchNode& best = *node.children[mostVisitedIdx];
    double bestScore = explorationScore(node, best, totalChildVisits, -10.0, false);
    for(int i = 0; i < numChildren; i++) {
      if(i == mostVisitedIdx) continue;
      values[i] = prunedChildVisits(node, *node.children[i], totalChildVisits, bestScore);
    }
  }

  if(numChildren > 0 && (alwaysComputeLcb || searchParams.useLcbForSelection)) {
    lcbBuf.assign(numChildren, 0.0);
    radiusBuf.assign(numChildren, 0.0);
    for(int i = 0; i < numChildren; i++)
      lcbAndRadius(node, *node.children[i], lcbBuf[i], radiusBuf[i]);
    int bestLcbIdx = -1;
    double bestLcb = -1e10;
    for(int i = 0; i < numChildren; i++) {
      // A child competes on its bound only with enough weight left after pruning, measured against
      // the unpruned maximum. With maxVisits 100 and a proportion of 0.15 it needs 15; with
      // maxVisits 10 the floor of 3 decides.
      if(values[i] >= 3 && values[i] >= maxVisits * searchParams.minVisitPropForLCB && lcbBuf[i] > bestLcb) {
        bestLcb = lcbBuf[i];
        bestLcbIdx = i;
      }
    }
    // The child with the best bound is raised according to how far each rival's bound falls short.
    // A rival with 100 visits, radius 0.1 and gap 0.1 asks for 100 * 0.2 / 0.12, about 167. The
    // rivals keep their weights, and the best child never drops below its own.
    if(searchParams.useLcbForSelection && bestLcbIdx >= 0) {
      double v = values[bestLcbIdx];
      for(int i = 0; i < numChildren; i++) {
        if(i == bestLcbIdx) continue;
        double gap = lcbBuf[bestLcbIdx] - lcbBuf[i];
        v = std::max(v, values[i] * (radiusBuf[i] + gap) / (radiusBuf[i] + 0.2 * gap));
      }
      values[bestLcbIdx] = v;
    }
  }

  // A root without children has no visits to weigh, so its policy stands in. This is limited to
  // the root because positions are mapped and checked for legality on the root board.
  if(numChildren == 0 && allowDirectPolicyMoves && &node == rootNode && node.nnOutput != nullptr) {
    for(int pos = 0; pos < policySize; pos++) {
      Loc loc = NNPos::posToLoc(pos, rootBoard.x_size, rootBoard.y_size, posLen);
      if(loc == Board::NULL_LOC) continue;
      double policy = node.nnOutput->policyProbs[pos];
      if(policy >= 0 && rootHistory.isLegal(rootBoard, loc, rootPla) && rootMoveAllowed(loc)) {
        locs.push_back(loc);
        values.push_back(policy);
      }
    }
  }

  if(values.empty()) return false;
  double maxValue = 0.0;
  for(double v : values)
    maxValue = std::max(maxValue, v);
  if(maxValue <= 1e-50) return false;

  // Both settings are capped at 1/64 of the maximum, so the largest entry stays positive for the
  // division below. A setting of 1 applies in full to a maximum of 640, where the cap is 10, but a
  // policy maximum of 0.32 loses only 0.005.
  double subtract = std::min(searchParams.chosenMoveSubtract, maxValue / 64.0);
  double prune = std::min(searchParams.chosenMovePrune, maxValue / 64.0);
  for(double& v : values) {
    if(v < prune) {
      v = 0.0;
    } else {
      v -= subtract;
      if(v <= 0) v = 0.0;
    }
  }
  maxValue -= subtract;
  if(scaleMaxToAtLeast > maxValue) {
    for(double& v : values)
      v *= scaleMaxToAtLeast / maxValue;
  }
  return true;
}

bool Search::computePlayWeights(SearchNode& node, std::vector<Loc>& locs, std::vector<double>& values,
                                double scaleMaxToAtLeast, bool allowDirectPolicyMoves) const {
  std::vector<double> lcbBuf;
  std::vector<double> radiusBuf;
  lcbBuf.reserve(NNPos::MAX_NN_POLICY_SIZE);
  radiusBuf.reserve(NNPos::MAX_NN_POLICY_SIZE);
  TreeLock lock(nodeMutex(node));
  return playSelectionValues(node, locs, values, scaleMaxToAtLeast, allowDirectPolicyMoves, false, lcbBuf,
                             radiusBuf);
}

bool Search::computePlayWeights(std::vector<Loc>& locs, std::vector<double>& values,
                                double scaleMaxToAtLeast) const {
  if(rootNode == nullptr) {
    locs.clear();
    values.clear();
    return false;
  }
  return computePlayWeights(*rootNode, locs, values, scaleMaxToAtLeast, true);
}

Loc Search::chooseMoveLoc() {
  if(rootNode == nullptr) return Board::NULL_LOC;
  std::vector<Loc> locs;
  std::vector<double> values;
  if(!computePlayWeights(locs, values, 0.0)) return Board::NULL_LOC;
  double numMoves = static_cast<double>(rootHistory.moveHistory.size());
  // The temperature decays from the early value to the final one, with a halflife scaled by board
  // size. A halflife of 19 leaves half the difference after 19 moves on a 19 by 19 board, and
  // after 9 moves on a 9 by 9 board.
  double temperature =
      searchParams.chosenMoveTemperature +
      (searchParams.chosenMoveTemperatureEarly - searchParams.chosenMoveTemperature) *
          std::pow(0.5, numMoves / searchParams.chosenMoveTemperatureHalflife * 19.0 /
                            std::sqrt(static_cast<double>(rootBoard.x_size * rootBoard.y_size)));
  int idx =
      pickIndexByTemperature(nonSearchRand, values.data(), static_cast<int>(values.size()), temperature);
  return locs[idx];
}

// Weighs each value as (value / maximum) to the power 1 / temperature. At temperature 0.5, values
// 100 and 50 get weights 1 and 0.25, so the first has an 80 percent share.
int Search::pickIndexByTemperature(Rand& rand, const double* values, int n, double temperature) {
  double maxValue = 0.0;
  for(int i = 0; i < n; i++)
    maxValue = std::max(maxValue, values[i]);
  if(temperature <= 0.0001) {
    int best = 0;
    for(int i = 1; i < n; i++)
      if(values[i] > values[best]) best = i;
    return best;
  }
  // One entry per value: a 37 by 37 board has 1370 of them with the pass.
  std::vector<double> weights(n > 0 ? n : 1, 0.0);
  double logMax = std::log(maxValue);
  double sum = 0.0;
  for(int i = 0; i < n; i++) {
    // Logarithms relative to the maximum keep the exponent at or below zero, so exp cannot
    // overflow. Zero values skip the logarithm and get no weight.
    weights[i] = values[i] <= 0 ? 0.0 : std::exp((std::log(values[i]) - logMax) / temperature);
    sum += weights[i];
  }
  double r = rand.nextDouble() * sum;
  double running = 0.0;
  for(int i = 0; i < n; i++) {
    running += weights[i];
    if(running > r) return i;
  }
  return n - 1;
}

// Draws in direct proportion to the values, which must not be negative: 1 and 3 get shares of 25
// and 75 percent.
int Search::chooseIndexByWeight(Rand& rand, const double* values, int n) {
  double sum = 0.0;
  for(int i = 0; i < n; i++)
    sum += values[i];
  double r = rand.nextDouble() * sum;
  double running = 0.0;
  for(int i = 0; i < n; i++) {
    running += values[i];
    if(running > r) return i;
  }
  return n - 1;
}

// Bounds the child's utility from below for the player to move at the parent. The parent's pool
// mutex must be held, as endingScoreBonus requires.
void Search::lcbAndRadius(const SearchNode& parent, SearchNode& child, double& lcb, double& radius) const {
  NodeStats s = child.copyStats();
  radius = 2.0 * maxUtility();
  lcb = -2.0 * maxUtility();
  if(s.weightSum <= 0) return;
  // The effective sample size tells how many equally weighted visits the sum is worth. Weights 1,
  // 1 and 2 give 16 / 6, about 2.67, which rounds to 3 and just passes the minimum.
  double ess = s.weightSum * s.weightSum / s.weightSqSum;
  int64_t essInt = static_cast<int64_t>(std::round(ess));
  if(essInt < 3) return;
  double mean = s.utilitySum / s.weightSum;
  double self = mean + scoreUtilityDifference(s.scoreMeanSum, s.scoreMeanSqSum, s.weightSum,
                                              endingScoreBonus(parent, child));
  // Tree values are White's view, so they are negated for Black before the radius is subtracted.
  // Negating afterwards would give an upper bound instead.
  if(parent.nextPla == P_BLACK) self = -self;
  double z = lcbTable[std::min<int64_t>(essInt - 3, 511)];
  // The floor covers rounding that makes the variance zero or negative. A variance of 0.04, a
  // sample size of 16 and a z of 2 give a radius of 0.1.
  double variance = std::max(s.utilitySqSum / s.weightSum - mean * mean, 1e-8);
  radius = z * std::sqrt(variance / ess);
  lcb = self - radius;
}

void Search::collectAnalysis(std::vector<MoveAnalysis>& buf, int minMovesToTryToGet,
                             bool includeWeightFactors, int maxPVDepth) const {
  buf.clear();
  if(rootNode == nullptr) return;
  collectAnalysis(*rootNode, buf, minMovesToTryToGet, includeWeightFactors, maxPVDepth);
}

void Search::collectAnalysis(SearchNode& node, std::vector<MoveAnalysis>& buf, int minMovesToTryToGet,
                             bool includeWeightFactors, int maxPVDepth) const {
  buf.clear();
  std::vector<SearchNode*> children;
  std::vector<Loc> locs;
  std::vector<double> values;
  std::vector<double> lcbBuf;
  std::vector<double> radiusBuf;
  std::shared_ptr<NNOutput> nnOutput;
  {
    // Children, output and weights are taken under one lock so that they describe the same set of
    // children; one added later by a running search is not reported. playSelectionValues is called
    // directly because computePlayWeights would lock the same mutex again.
    TreeLock lock(nodeMutex(node));
    children.assign(node.children, node.children + node.numChildren);
    nnOutput = node.nnOutput;
    if(children.empty() || nnOutput == nullptr) return;
    if(!playSelectionValues(node, locs, values, 1.0, false, true, lcbBuf, radiusBuf)) return;
  }

  const float* policyProbs = nnOutput->policyProbs;
  double policyProbMassVisited = 0.0;
  for(SearchNode* child : children)
    policyProbMassVisited += policyProbs[posOf(child->prevMoveLoc)];

  NodeStats s = node.copyStats();
  double parentScoreMean = s.scoreMeanSum / s.weightSum;
  double parentScoreStdev = stdevFromMoments(parentScoreMean, s.scoreMeanSqSum / s.weightSum);
  // Losses are what wins and no-results leave over. A weight of 10 with 6 won and 1 without result
  // leaves 3 lost, which gives 0.3.
  double parentWinLossValue =
      (s.winValueSum - (s.weightSum - s.winValueSum - s.noResultValueSum)) / s.weightSum;

  double parentUtility;
  double fpuValue =
      firstPlayUrgencyValue(node, *nnOutput, rootPla, true, policyProbMassVisited, parentUtility);

  for(size_t i = 0; i < children.size(); i++) {
    SearchNode* child = children[i];
    MoveAnalysis record;
    analyzeChild(record, child, child->prevMoveLoc, policyProbs[posOf(child->prevMoveLoc)], fpuValue,
                 parentUtility, parentWinLossValue, parentScoreMean, parentScoreStdev, maxPVDepth);
    record.playSelectionValue = values[i];
    record.lcb = lcbBuf[i];
    record.radius = radiusBuf[i];
    buf.push_back(record);
  }

  // This must come before policy-only moves are added and before sorting, while buf still holds
  // just the children in order. The sign turns White's utilities into those of the player to move.
  if(includeWeightFactors) {
    std::vector<double> selfUtilities;
    std::vector<int64_t> visits;
    double sign = node.nextPla == P_WHITE ? 1.0 : -1.0;
    for(const MoveAnalysis& record : buf) {
      selfUtilities.push_back(record.utility * sign);
      visits.push_back(record.numVisits);
    }
    std::vector<double> weights;
    valueWeights(static_cast<int>(buf.size()), selfUtilities.data(), visits.data(), weights);
    for(size_t i = 0; i < buf.size(); i++)
      buf[i].weightFactor = weights[i];
  }

  // Each pass scans the policy for the best move not yet in buf, earlier additions included. Equal
  // priors go to the later position, and a negative best prior ends the filling early.
  int numToAdd = minMovesToTryToGet - static_cast<int>(children.size());
  for(int added = 0; added < numToAdd; added++) {
    int bestPos = -1;
    double bestPolicy = -1e30;
    for(int pos = 0; pos < policySize; pos++) {
      Loc loc = NNPos::posToLoc(pos, rootBoard.x_size, rootBoard.y_size, posLen);
      if(loc == Board::NULL_LOC) continue;
      bool present = false;
      for(const MoveAnalysis& record : buf) {
        if(record.move == loc) {
          present = true;
          break;
        }
      }
      if(present) continue;
      if(policyProbs[pos] >= bestPolicy) {
        bestPolicy = policyProbs[pos];
        bestPos = pos;
      }
    }
    if(bestPos < 0 || bestPolicy < 0) break;
    MoveAnalysis record;
    analyzeChild(record, nullptr, NNPos::posToLoc(bestPos, rootBoard.x_size, rootBoard.y_size, posLen),
                 bestPolicy, fpuValue, parentUtility, parentWinLossValue, parentScoreMean, parentScoreStdev,
                 maxPVDepth);
    buf.push_back(record);
  }

  std::stable_sort(buf.begin(), buf.end(), MoveAnalysis::sortsBefore);
  for(size_t i = 0; i < buf.size(); i++)
    buf[i].order = static_cast<int32_t>(i);
}

void Search::analyzeChild(MoveAnalysis& out, SearchNode* child, Loc move, double policy, double fpuValue,
                          double parentUtility, double parentWinLossValue, double parentScoreMean,
                          double parentScoreStdev, int maxPVDepth) const {
  NodeStats s;
  if(child != nullptr) s = child->copyStats();
  out = MoveAnalysis();
  out.move = move;
  out.numVisits = s.visits;
  if(s.weightSum <= 1e-30) {
    // Without results of its own, the move takes the first-play value and the parent's score. The
    // second moment is rebuilt from mean and deviation: 3 and 4 give 9 + 16 = 25.
    out.utility = fpuValue;
    out.scoreUtility = scoreUtility(
        parentScoreMean, parentScoreMean * parentScoreMean + parentScoreStdev * parentScoreStdev, 1.0);
    out.resultUtility = fpuValue - out.scoreUtility;
    // Shifts the parent's win-loss value by the change in utility. A first-play value of 0.1,
    // parent utility of 0.3 and parent win-loss of 0.4 give 0.2.
    out.winLossValue =
        searchParams.winLossUtilityFactor == 1.0 ? fpuValue - parentUtility + parentWinLossValue : 0.0;
    out.scoreMean = parentScoreMean;
    out.scoreStdev = parentScoreStdev;
    out.ess = 0.0;
  } else {
    double w = s.weightSum;
    out.utility = s.utilitySum / w;
    out.resultUtility = resultUtility(s.winValueSum / w, s.noResultValueSum / w);
    out.scoreUtility = out.utility - out.resultUtility;
    out.winLossValue = (s.winValueSum - (w - s.winValueSum - s.noResultValueSum)) / w;
    out.scoreMean = s.scoreMeanSum / w;
    out.scoreStdev = stdevFromMoments(out.scoreMean, s.scoreMeanSqSum / w);
    out.ess = w * w / s.weightSqSum;
  }
  out.policyPrior = policy;
  out.order = 0;
  out.pv.clear();
  out.pv.push_back(move);
  std::vector<Loc> locs;
  std::vector<double> values;
  appendPV(out.pv, locs, values, child, maxPVDepth);
  out.node = child;
}

// Follows the highest weight from node to node, adding at most maxDepth moves to those already in
// pv. A node without children ends the line, since the policy fallback is off. locs and values are
// scratch buffers.
void Search::appendPV(std::vector<Loc>& pv, std::vector<Loc>& locs, std::vector<double>& values,
                      SearchNode* node, int maxDepth) const {
  for(int depth = 0; depth < maxDepth && node != nullptr; depth++) {
    if(!computePlayWeights(*node, locs, values, 1.0, false)) return;
    size_t bestIdx = 0;
    for(size_t i = 1; i < values.size(); i++)
      if(values[i] > values[bestIdx]) bestIdx = i;
    Loc move = locs[bestIdx];
    if(move == Board::NULL_LOC) return;
    SearchNode* next = nullptr;
    {
      // computePlayWeights has released its lock by now, so the mutex is taken again and the child
      // is found by its move.
      TreeLock lock(nodeMutex(*node));
      for(int i = 0; i < node->numChildren; i++) {
        if(node->children[i]->prevMoveLoc == move) {
          next = node->children[i];
          break;
        }
      }
    }
    pv.push_back(move);
    node = next;
  }
}

std::vector<double> Search::averageOwnership(int64_t minVisits) const {
  std::vector<double> acc(static_cast<size_t>(posLen) * posLen, 0.0);
  double total = accumulateOwnership(acc, minVisits, rootNode);
  if(total > 0) {
    for(double& a : acc)
      a /= total;
  }
  return acc;
}

// Adds the subtree's ownership to acc and returns the weight added, which averageOwnership divides
// by. A subtree below minVisits returns 0, leaving its share to its parent's map; the root is
// exempt from that minimum.
double Search::accumulateOwnership(std::vector<double>& acc, int64_t minVisits, SearchNode* node) const {
  if(node == nullptr) return 0.0;
  int64_t visits = node->copyStats().visits;
  if(node != rootNode && visits < minVisits) return 0.0;
  std::shared_ptr<NNOutput> nnOutput;
  std::vector<SearchNode*> children;
  {
    TreeLock lock(nodeMutex(*node));
    if(node->nnOutput == nullptr) return 0.0;
    nnOutput = node->nnOutput;
    children.assign(node->children, node->children + node->numChildren);
  }
  double c = 0.0;
  for(SearchNode* child : children)
    c += accumulateOwnership(acc, minVisits, child);
  // A node evaluated without ownership adds nothing of its own; its counted descendants still do.
  if(nnOutput->whiteOwnerMap == nullptr) return c;
  // The node's own map gets what the counted children leave over: with 10 visits and children
  // returning 6, it weighs 4. During a running search the children may overtake the visits read
  // earlier, and the map then weighs 1.
  double weight = c < visits ? static_cast<double>(visits) : c + 1.0;
  const int n = posLen * posLen;
  for(int i = 0; i < n; i++)
    acc[i] += nnOutput->whiteOwnerMap[i] * (weight - c);
  return weight;
}

bool Search::getNodeValues(SearchNode& node, SearchValues& values) const {
  if(nodeOutput(node) == nullptr) return false;
  NodeStats s = node.copyStats();
  double w = s.weightSum;
  double winValue = s.winValueSum / w;
  double lossValue = (w - s.winValueSum - s.noResultValueSum) / w;
  double noResultValue = s.noResultValueSum / w;
  values.expectedScore = s.scoreMeanSum / w;
  values.expectedScoreStdev = stdevFromMoments(values.expectedScore, s.scoreMeanSqSum / w);
  values.staticScoreValue = ScoreValueMath::lookupExpectedScoreValue(
      values.expectedScore, values.expectedScoreStdev, 0.0, 2.0, rootBoard);
  values.dynamicScoreValue = ScoreValueMath::lookupExpectedScoreValue(
      values.expectedScore, values.expectedScoreStdev, recentScoreCenter, 1.0, rootBoard);
  // Rounding can push the derived loss slightly below zero, so each part is clamped, and dividing
  // by the sum makes them add up to 1 again.
  winValue = std::max(0.0, winValue);
  lossValue = std::max(0.0, lossValue);
  noResultValue = std::max(0.0, noResultValue);
  double sum = winValue + lossValue + noResultValue;
  values.winValue = winValue / sum;
  values.lossValue = lossValue / sum;
  values.noResultValue = noResultValue / sum;
  values.winLossValue = std::min(1.0, std::max(-1.0, values.winValue - values.lossValue));
  return true;
}

bool Search::getRootValues(SearchValues& values) const {
  if(rootNode == nullptr) return false;
  return getNodeValues(*rootNode, values);
}

SearchValues Search::rootValuesChecked() const {
  SearchValues values;
  if(!getRootValues(values)) throw StringError("Bug? Bot search returned no root values");
  return values;
}

int64_t Search::getRootVisits() const {
  if(rootNode == nullptr) return 0;
  return rootNode->copyStats().visits;
}

int64_t Search::numRootVisits() const { return rootNode->copyStats().visits; }

// Needs a root that already has weight, since the sum is divided by it.
double Search::rootUtility() const {
  NodeStats s = rootNode->copyStats();
  return s.utilitySum / s.weightSum;
}
