#ifndef TESTS_SUPPORT_REFERENCENET_H_
#define TESTS_SUPPORT_REFERENCENET_H_

#include <vector>

#include "neuralnet/cudabackend/modeldesc.h"

// An independent forward pass of a model description in double precision, written straight from the
// definitions of the layers, blocks and heads: the yardstick of the device network in the tests. Direct
// loops, no shared code with the backend.
namespace ReferenceNet {

struct Output {
  // xSize*ySize move logits in the orientation of the input, then the pass logit.
  std::vector<double> policy;
  std::vector<double> value;
  // Empty below version 3.
  std::vector<double> scoreValue;
  std::vector<double> ownership;
};

// One position: spatial holds numInputChannels planes of ySize rows of xSize (channel-first), global the
// global inputs (none below version 3). The symmetry's bit 0 reverses rows, bit 1 columns, bit 2
// transposes (flips first); the network sees the transformed input and its board outputs are mapped
// back. From version 3 on, channel 0 is the board mask: every batch norm zeroes the points off the board
// (unless exactBoard, where the network is told every point is on the board) and pooling averages over
// the board points; below version 3 pooling averages over the whole plane.
Output evaluate(const ModelDesc& desc, int xSize, int ySize, const std::vector<float>& spatial,
                const std::vector<float>& global, int symmetry, bool exactBoard);

}  // namespace ReferenceNet

#endif  // TESTS_SUPPORT_REFERENCENET_H_
