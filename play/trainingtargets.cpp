/*
 * Copies a search node's move weights and value estimates into the compact types of the game
 * record, narrowing doubles to int16 and float.
 */
#include "play/trainingtargets.h"

#include <cmath>

#include "search/search.h"

// Appends without clearing policyTarget. A largest weight of 60000 gives factor 0.5, so a weight
// of 45000 is stored as 22500; when the largest is within 30000 the weights are only rounded.
void Play::collectPolicyTarget(std::vector<PolicyTargetEntry>& policyTarget, const Search* bot,
                               SearchNode* node, std::vector<Loc>& locsBuf,
                               std::vector<double>& playSelectionValuesBuf) {
  locsBuf.clear();
  playSelectionValuesBuf.clear();
  bot->computePlayWeights(*node, locsBuf, playSelectionValuesBuf, 10.0, false);

  double maxValue = 0.0;
  for(double v : playSelectionValuesBuf)
    if(v > maxValue) maxValue = v;
  // Entries are stored as int16.
  const double factor = maxValue > 30000.0 ? 30000.0 / maxValue : 1.0;
  for(size_t i = 0; i < locsBuf.size(); i++)
    policyTarget.push_back(
        PolicyTargetEntry(locsBuf[i], static_cast<int16_t>(std::round(factor * playSelectionValuesBuf[i]))));
}

void Play::collectValueTargets(ValueTargets& buf, const Search* bot, SearchNode* node,
                               const std::vector<double>* recordUtilities) {
  SearchValues values;
  // When getNodeValues returns false, these four fields keep what buf already held.
  if(bot->getNodeValues(*node, values)) {
    buf.win = static_cast<float>(values.winValue);
    buf.loss = static_cast<float>(values.lossValue);
    buf.noResult = static_cast<float>(values.noResultValue);
    buf.score = static_cast<float>(values.expectedScore);
  }
  // Entry i is the utility after i + 1 playouts, so the list must hold at least 256 entries.
  if(recordUtilities != nullptr) {
    const std::vector<double>& u = *recordUtilities;
    buf.hasMctsUtility = true;
    buf.mctsUtility1 = static_cast<float>(u[0]);
    buf.mctsUtility4 = static_cast<float>(u[3]);
    buf.mctsUtility16 = static_cast<float>(u[15]);
    buf.mctsUtility64 = static_cast<float>(u[63]);
    buf.mctsUtility256 = static_cast<float>(u[255]);
  } else {
    buf.hasMctsUtility = false;
    buf.mctsUtility1 = buf.mctsUtility4 = buf.mctsUtility16 = buf.mctsUtility64 = buf.mctsUtility256 = 0.0f;
  }
}
