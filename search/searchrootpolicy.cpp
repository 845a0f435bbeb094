// Root policy adjustments: temperature, Dirichlet noise, the ending bonus and forced-visit removal.
#include <cmath>
#include <vector>

#include "core/global.h"
#include "search/search.h"
#include "search/treelock.h"

// Works in two steps on the root's policy: first temperature, then noise. The order matters, since
// tempering afterwards would reshape the noise as well. Negative entries mark moves that are not
// available, and both steps leave them as they are.
void Search::maybeAddPolicyNoise(SearchThread& thread, SearchNode& node, bool isRoot) const {
  if(!isRoot) return;
  if(!searchParams.rootNoiseEnabled && searchParams.rootPolicyTemperature == 1.0) return;

  // The evaluator's cache and other readers share the original: change a copy of our own.
  std::shared_ptr<NNOutput> copy = std::make_shared<NNOutput>(*node.nnOutput);
  float* policy = copy->policyProbs;

  if(searchParams.rootPolicyTemperature != 1.0) {
    // Raises each positive entry to the power 1/temperature. Dividing by the largest entry first
    // keeps that one at exactly 1, so a low temperature cannot underflow the whole policy to zero.
    // With temperature 2, entries 0.64 and 0.16 become 1 and 0.5, then 0.667 and 0.333 after
    // normalising.
    double maxValue = 0.0;
    for(int i = 0; i < policySize; i++)
      if(policy[i] > maxValue) maxValue = policy[i];
    double logMax = std::log(maxValue);
    double invTemp = 1.0 / searchParams.rootPolicyTemperature;
    double sum = 0.0;
    for(int i = 0; i < policySize; i++) {
      if(policy[i] > 0) {
        double p = std::exp((std::log((double)policy[i]) - logMax) * invTemp);
        policy[i] = static_cast<float>(p);
        sum += policy[i];
      }
    }
    if(sum > 0) {
      for(int i = 0; i < policySize; i++)
        if(policy[i] >= 0) policy[i] = static_cast<float>(policy[i] / sum);
    }
  }

  if(searchParams.rootNoiseEnabled) {
    int numLegal = 0;
    for(int i = 0; i < policySize; i++)
      if(policy[i] >= 0) numLegal++;
    if(numLegal <= 0)
      throw StringError("maybeAddPolicyNoise: No move with nonnegative policy value - can't even pass?");
    // The total concentration is split evenly over the available moves, zero-policy ones included:
    // a total of 10 over 250 moves gives 0.04 each.
    double alpha = searchParams.rootDirichletNoiseTotalConcentration / numLegal;
    std::vector<double> draws(policySize, 0.0);
    double drawSum = 0.0;
    for(int i = 0; i < policySize; i++) {
      if(policy[i] >= 0) {
        draws[i] = thread.rand.nextGamma(alpha);
        drawSum += draws[i];
      }
    }
    // Gamma draws divided by their sum form a Dirichlet sample. As its shares add up to 1,
    // blending keeps the sum of a normalised policy. With weight 0.25, policy 0.4 and share 0.1
    // give 0.3 + 0.025 = 0.325.
    double weight = searchParams.rootDirichletNoiseWeight;
    for(int i = 0; i < policySize; i++) {
      if(policy[i] >= 0)
        policy[i] = static_cast<float>((1.0 - weight) * policy[i] + weight * (draws[i] / drawSum));
    }
  }
  node.nnOutput = copy;
}

// Returns score points from White's view, zero unless parent is the root. The bonus is worked out
// for the player to move at the root and its sign is flipped at the end when that is Black.
double Search::endingScoreBonus(const SearchNode& parent, const SearchNode& child) const {
  if(&parent != rootNode || child.prevMoveLoc == Board::NULL_LOC) return 0.0;
  if(parent.nnOutput == nullptr || parent.nnOutput->whiteOwnerMap == nullptr) return 0.0;
  const double bonusPoints = searchParams.rootEndingBonusPoints;
  if(bonusPoints == 0) return 0.0;

  bool areaLike = rootHistory.rules.scoringRule == Rules::AREA ||
                  (rootHistory.rules.scoringRule == Rules::TERRITORY && rootHistory.encorePhase >= 2);
  double bonus = 0.0;
  Loc loc = child.prevMoveLoc;
  if(loc == Board::PASS_LOC) {
    if(!areaLike) bonus = -bonusPoints * 2.0 / 3.0;
  } else if(rootBoard.ko_loc == Board::NULL_LOC) {
    // Ownership is turned to the mover's view. The penalty grows linearly from 0 at 0.95 to the
    // full bonusPoints at 1, so it has no jump at the threshold: 0.5 points and ownership 0.98
    // give -0.3.
    double own = parent.nnOutput->whiteOwnerMap[posOf(loc)];
    if(rootPla == P_BLACK) own = -own;
    if(own <= -0.95) {
      bonus = -((-0.95 - own) / 0.05) * bonusPoints;
    } else if(own >= 0.95 && !rootBoard.touchesPlayer(loc, getOpp(rootPla)) &&
              !rootBoard.isNonPassAliveSelfConnection(loc, rootPla, rootSafeArea)) {
      bonus = -((own - 0.95) / 0.05) * bonusPoints;
    }
  }
  return rootPla == P_WHITE ? bonus : -bonus;
}

// Returns how many visits the child keeps; its statistics are not changed. The parent must already
// have its nnOutput.
double Search::prunedChildVisits(const SearchNode& parent, SearchNode& child, double totalChildVisits,
                                 double bestChildScore) const {
  double policy = parent.nnOutput->policyProbs[posOf(child.prevMoveLoc)];
  NodeStats s = child.copyStats();
  if(s.weightSum <= 0) return static_cast<double>(s.visits);
  double utility = s.utilitySum / s.weightSum;
  double bonus = endingScoreBonus(parent, child);
  if(bonus != 0) utility += scoreUtilityDifference(s.scoreMeanSum, s.scoreMeanSqSum, s.weightSum, bonus);
  // Upper limit on the visits removed: 800 total visits, policy 0.02 and coefficient 2 give
  // sqrt(32) = 5.66, so at most 6.
  double maxReduction =
      std::ceil(std::sqrt(totalChildVisits * policy * searchParams.rootDesiredPerChildVisitsCoeff));
  int64_t v = s.visits;
  // A visit goes only while the child, with one visit fewer, would still score below
  // bestChildScore.
  for(int i = 0; i < maxReduction && v > 0; i++) {
    if(puctValue(policy, totalChildVisits, static_cast<double>(v - 1), utility, parent.nextPla) <
       bestChildScore)
      v--;
    else
      break;
  }
  return static_cast<double>(v);
}

void Search::printRootEndingBonus(std::ostream& out) {
  if(rootNode == nullptr) return;
  // Held for the whole loop, so nothing called in it may take another TreeLock: that throws
  // StringError.
  TreeLock lock(nodeMutex(*rootNode));
  if(rootNode->nnOutput == nullptr || rootNode->nnOutput->whiteOwnerMap == nullptr) return;
  for(int i = 0; i < rootNode->numChildren; i++) {
    SearchNode& child = *rootNode->children[i];
    NodeStats s = child.copyStats();
    double utilityNoBonus = s.weightSum > 0 ? s.utilitySum / s.weightSum : 0.0;
    double bonus = endingScoreBonus(*rootNode, child);
    double utilityWithBonus = utilityNoBonus;
    if(bonus != 0 && s.weightSum > 0)
      utilityWithBonus += scoreUtilityDifference(s.scoreMeanSum, s.scoreMeanSqSum, s.weightSum, bonus);
    out << Board::locToString(child.prevMoveLoc, rootBoard) << " "
        << Global::strprintf("visits %d utilityNoBonus %.2fc utilityWithBonus %.2fc endingScoreBonus %.2f",
                             static_cast<int>(s.visits), utilityNoBonus * 100, utilityWithBonus * 100, bonus)
        << "\n";
  }
}
