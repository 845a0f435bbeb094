#ifndef PLAY_PLAYERSPEC_H_
#define PLAY_PLAYERSPEC_H_

#include <cstdint>
#include <string>

#include "search/searchparams.h"

class NNEvaluator;

// One side of a game: the bot, its evaluator (not owned) and a copy of its search settings.
struct PlayerSpec {
  int32_t botIdx;
  std::string botName;
  NNEvaluator* nnEval;
  SearchParams baseParams;

  PlayerSpec() : botIdx(0), botName(), nnEval(nullptr), baseParams() {}
  PlayerSpec(int32_t idx, const std::string& name, NNEvaluator* eval, const SearchParams& params)
      : botIdx(idx), botName(name), nnEval(eval), baseParams(params) {}
};

#endif  // PLAY_PLAYERSPEC_H_
