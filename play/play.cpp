#include "play/play.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/global.h"
#include "neuralnet/nneval.h"
#include "neuralnet/nnpos.h"
#include "search/search.h"

double Play::searchFactorFor(double threshold, double factor, const SearchParams& params,
                             const std::vector<double>& recentWinLossValues, Player pla) {
  const double top = params.winLossUtilityFactor;
  if(recentWinLossValues.size() < 3 || !(top - threshold > 1e-10)) return 1.0;
  const size_t n = recentWinLossValues.size();
  double margin;
  if(pla == P_BLACK) {
    double worst = -top;
    for(size_t i = n - 3; i < n; i++)
      worst = std::max(worst, recentWinLossValues[i]);
    margin = -threshold - worst;
  } else {
    double worst = top;
    for(size_t i = n - 3; i < n; i++)
      worst = std::min(worst, recentWinLossValues[i]);
    margin = worst - threshold;
  }
  if(margin > 0) return 1.0 + margin / (top - threshold) * (factor - 1.0);
  return 1.0;
}

namespace {

// Half-integer komi within the board's area.
float clampKomi(float komi, const Board& board) {
  const float area = static_cast<float>(board.x_size * board.y_size);
  if(komi > area) komi = area;
  if(komi < -area) komi = -area;
  return static_cast<float>(std::round(2.0 * komi) / 2.0);
}

// A legal, positive-policy move other than pass drawn from the policy at the temperature, or NULL_LOC.
Loc sampleMoveFromPolicy(const NNOutput& output, const Board& board, const BoardHistory& hist, Player pla,
                         Rand& rand, double temperature) {
  std::vector<Loc> locs;
  std::vector<double> policies;
  for(int pos = 0; pos < NNPos::MAX_NN_POLICY_SIZE; pos++) {
    Loc loc = NNPos::posToLoc(pos, board.x_size, board.y_size, output.posLen);
    if(loc == Board::NULL_LOC || loc == Board::PASS_LOC) continue;
    if(output.policyProbs[pos] <= 0) continue;
    if(!hist.isLegal(board, loc, pla)) continue;
    locs.push_back(loc);
    policies.push_back(output.policyProbs[pos]);
  }
  if(locs.empty()) return Board::NULL_LOC;
  int idx =
      Search::pickIndexByTemperature(rand, policies.data(), static_cast<int>(policies.size()), temperature);
  return locs[idx];
}

}  // namespace

void Play::placeExtraBlackStones(Search* bot, Logger& logger, const HandicapAndKomi& extraBlackAndKomi,
                                 Board& board, BoardHistory& hist, double temperature, Rand& gameRand,
                                 bool adjustKomi, int numVisitsForKomi) {
  (void)numVisitsForKomi;
  // Komi balancing belongs to self-play and is not offered here yet.
  if(adjustKomi) throw StringError("Play::placeExtraBlackStones: komi adjustment is not supported");
  hist.changeKomi(clampKomi(extraBlackAndKomi.komiBase, board));

  NNResultBuf buf;
  for(int i = 0; i < extraBlackAndKomi.extraBlack; i++) {
    bot->nnEvaluator->evaluate(board, hist, P_BLACK, bot->searchParams.drawEquivalentWinsForWhite, buf,
                               nullptr, false, false);
    std::shared_ptr<NNOutput> output = buf.result;
    Loc loc = sampleMoveFromPolicy(*output, board, hist, P_BLACK, gameRand, temperature);
    if(loc == Board::NULL_LOC) break;
    hist.applyMove(board, loc, P_BLACK, nullptr);
    hist.clear(board, P_BLACK, hist.rules, 0);
  }
  (void)logger;
  bot->setPosition(P_BLACK, board, hist);
}
