#include "core/errors.h"
#include "neuralnet/nninputs.h"

void NNInputs::forEachLadderChain(const Board&, int,
                                  const std::function<void(Loc, int, const std::vector<Loc>&)>&) {
  throw StringError("NNInputs: encoders not built yet");
}
void NNInputs::encodeRowV1(const Board&, const BoardHistory&, Player, int, bool, float*) {
  throw StringError("NNInputs: encoders not built yet");
}
void NNInputs::encodeRowV2(const Board&, const BoardHistory&, Player, int, bool, float*) {
  throw StringError("NNInputs: encoders not built yet");
}
void NNInputs::encodeRowV3(const Board&, const BoardHistory&, Player, double, int, bool, float*, float*) {
  throw StringError("NNInputs: encoders not built yet");
}
void NNInputs::encodeRowV4(const Board&, const BoardHistory&, Player, double, int, bool, float*, float*) {
  throw StringError("NNInputs: encoders not built yet");
}
void NNInputs::encodeRowV5(const Board&, const BoardHistory&, Player, double, int, bool, float*, float*) {
  throw StringError("NNInputs: encoders not built yet");
}
