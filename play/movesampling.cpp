/*
 * Draws moves from a network's policy or uniformly from the legal moves, with the randomness taken
 * from the caller's generator. The policy draws walk the policy by index, turn each index into a
 * board location and keep moves and weights in two parallel vectors, so the index drawn from the
 * weights also picks the move. The fork draw mixes both kinds. Only the opening move runs the
 * network itself; the others take a finished output or just the position.
 */
#include "play/movesampling.h"

#include <vector>

#include "core/errors.h"
#include "neuralnet/nnpos.h"
#include "search/search.h"

Loc Play::sampleMoveFromPolicy(const NNOutput& nnOutput, const Board& board, const BoardHistory& hist,
                               Player pla, Rand& rand, double temperature, bool allowPass, Loc banned) {
  std::vector<Loc> locs;
  std::vector<double> policies;
  for(int pos = 0; pos < NNPos::MAX_NN_POLICY_SIZE; pos++) {
    Loc loc = NNPos::posToLoc(pos, board.x_size, board.y_size, nnOutput.posLen);
    if(loc == Board::NULL_LOC) continue;
    if(loc == Board::PASS_LOC && !allowPass) continue;
    if(loc == banned) continue;
    // Written as a negation so that a NaN policy is dropped along with zero and negative values.
    if(!(nnOutput.policyProbs[pos] > 0)) continue;
    if(!hist.isLegal(board, loc, pla)) continue;
    locs.push_back(loc);
    policies.push_back(nnOutput.policyProbs[pos]);
  }
  if(locs.empty()) return Board::NULL_LOC;
  int idx =
      Search::pickIndexByTemperature(rand, policies.data(), static_cast<int>(policies.size()), temperature);
  return locs[idx];
}

namespace {
void legalMoves(const Board& board, const BoardHistory& hist, Player pla, Loc banned, std::vector<Loc>& out) {
  // Walks every index of the board array and lets the legality test decide. Passing NULL_LOC as
  // banned is how sampleLegalMoves asks for no ban.
  for(int loc = 0; loc < Board::MAX_ARR_SIZE; loc++) {
    if(loc == banned) continue;
    if(hist.isLegal(board, static_cast<Loc>(loc), pla)) out.push_back(static_cast<Loc>(loc));
  }
}
}  // namespace

Loc Play::sampleLegalMove(const Board& board, const BoardHistory& hist, Player pla, Rand& rand, Loc banned) {
  std::vector<Loc> locs;
  legalMoves(board, hist, pla, banned, locs);
  if(locs.empty()) return Board::NULL_LOC;
  return locs[rand.nextUInt(static_cast<uint32_t>(locs.size()))];
}

int Play::sampleLegalMoves(const Board& board, const BoardHistory& hist, Player pla, Rand& rand, Loc* locs,
                           int n) {
  std::vector<Loc> legal;
  legalMoves(board, hist, pla, Board::NULL_LOC, legal);
  if(legal.empty()) return 0;
  // Draws are made with replacement, so a move may appear more than once and n may exceed the
  // number of legal moves.
  for(int i = 0; i < n; i++)
    locs[i] = legal[rand.nextUInt(static_cast<uint32_t>(legal.size()))];
  return n;
}

Loc Play::sampleForkMove(const NNOutput& nnOutput, const Board& board, const BoardHistory& hist, Player pla,
                         Rand& rand, Loc banned) {
  // One draw picks the method: 70% temperature 1, 25% temperature 2, 5% uniform, so 0.8 gives
  // temperature 2. A policy draw without candidates returns NULL_LOC and does not fall back to the
  // uniform one.
  double u = rand.nextDouble();
  if(u < 0.7) return sampleMoveFromPolicy(nnOutput, board, hist, pla, rand, 1.0, true, banned);
  if(u < 0.95) return sampleMoveFromPolicy(nnOutput, board, hist, pla, rand, 2.0, true, banned);
  return sampleLegalMove(board, hist, pla, rand, banned);
}

Loc Play::getGameInitializationMove(Search* botB, Search* botW, const Board& board, const BoardHistory& hist,
                                    Player pla, NNResultBuf& buf, Rand& rand) {
  Search* bot = pla == P_BLACK ? botB : botW;
  bot->nnEvaluator->evaluate(board, hist, pla, bot->searchParams.drawEquivalentWinsForWhite, buf, nullptr,
                             false, false);
  std::shared_ptr<NNOutput> nnOutput = buf.result;

  std::vector<Loc> locs;
  std::vector<double> playSelectionValues;
  const int policySize = NNPos::getPolicySize(nnOutput->posLen);
  for(int pos = 0; pos < policySize; pos++) {
    Loc loc = NNPos::posToLoc(pos, board.x_size, board.y_size, nnOutput->posLen);
    if(loc == Board::NULL_LOC) continue;
    if(!(nnOutput->policyProbs[pos] > 0)) continue;
    if(!hist.isLegal(board, loc, pla)) continue;
    locs.push_back(loc);
    playSelectionValues.push_back(nnOutput->policyProbs[pos]);
  }
  if(playSelectionValues.size() <= 0)
    throw StringError("getGameInitializationMove: playSelectionValues.size() <= 0");

  // Rarely uniform, so that openings the network never plays still occur.
  const int n = static_cast<int>(playSelectionValues.size());
  int idx;
  // A chance of 1 in 5000. The uniform draw still covers only the candidates gathered above.
  if(rand.nextDouble() < 0.0002)
    idx = static_cast<int>(rand.nextUInt(static_cast<uint32_t>(n)));
  else
    idx = Search::chooseIndexByWeight(rand, playSelectionValues.data(), n);
  return locs[idx];
}
