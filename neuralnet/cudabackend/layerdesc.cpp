/*
 * Turns the tokens of a model file into layer records. A constructor that expects weights first
 * reads the counts, tests the stream and the ranges, and only then reads the floats those counts
 * announce. The weights go through one helper that rejects non-finite values and returns quietly
 * on a failed read, so the constructor tests the stream again before the record counts as
 * complete. Convolution filters are reordered in memory, while matrices, biases and batch norm
 * values keep their file order.
 */
#include "neuralnet/cudabackend/layerdesc.h"

#include <algorithm>

#include "core/errors.h"
#include "core/global.h"
#include "neuralnet/cudabackend/weightcheck.h"

using namespace ModelDescLimits;

namespace {

[[noreturn]] void failRecord(const std::string& name, const std::string& message) {
  throw StringError(name + message);
}

// Reads count floats in file order, each checked for being finite. The array grows with the data
// actually read, so a count that the file does not back never becomes one big allocation. Stops early
// when the stream fails; the caller reports that.
void readFloats(ModelTokenReader& in, const std::string& name, int64_t count, std::vector<float>& out) {
  out.clear();
  // Reserves at most 65536 floats, 256 KB, ahead of the data; a count of a million starts there
  // and grows by push_back.
  out.reserve(static_cast<size_t>(std::min<int64_t>(count, 1 << 16)));
  for(int64_t k = 0; k < count; k++) {
    float f;
    // On this return out is shorter than count, so callers must test in.fail() before relying on
    // its size.
    if(!in.readFloat(f)) return;
    checkWeightFinite(f, name);
    out.push_back(f);
  }
}

// The product of the counts, or -1 once it exceeds the weight bound.
int64_t boundedProduct(std::initializer_list<int> counts) {
  int64_t product = 1;
  for(int c : counts) {
    // Cannot overflow: the product is at most 2^27 before each step and callers limit a factor to
    // 2^16, so it stays within 2^43. Callers also make sure that the counts are positive, so a
    // product past the bound can never shrink back under it.
    product *= c;
    if(product > MAX_LAYER_WEIGHTS) return -1;
  }
  return product;
}

}  // namespace

ConvLayerDesc::ConvLayerDesc(ModelTokenReader& in) {
  in.readName(name);
  in.readInt(convYSize);
  in.readInt(convXSize);
  in.readInt(inChannels);
  in.readInt(outChannels);
  in.readInt(dilationY);
  in.readInt(dilationX);
  // One test covers all the reads above. It has to precede the range checks, which would otherwise
  // judge values that were never read.
  if(in.fail()) failRecord(name, ": convlayer failed to parse sizes and channels and dilations");
  if(convXSize <= 0 || convYSize <= 0) failRecord(name, ": convolution filter sizes must be positive");
  if(inChannels <= 0 || outChannels <= 0)
    failRecord(name, ": number of in and out channels must be positive");
  if(dilationX <= 0 || dilationY <= 0) failRecord(name, ": dilation factors must be positive");
  // An odd filter has a centre cell, so equal padding on both sides can keep the board size.
  if(convXSize % 2 == 0 || convYSize % 2 == 0)
    failRecord(name, ": convolution filter sizes must be odd, found even sizes");
  if(convXSize > MAX_FILTER_SIZE || convYSize > MAX_FILTER_SIZE)
    failRecord(name, Global::strprintf(": convolution filter sizes must be at most %d", MAX_FILTER_SIZE));
  if(inChannels > MAX_CHANNELS || outChannels > MAX_CHANNELS)
    failRecord(name, Global::strprintf(": number of in and out channels must be at most %d", MAX_CHANNELS));
  if(dilationX > MAX_DILATION || dilationY > MAX_DILATION)
    failRecord(name, Global::strprintf(": dilation factors must be at most %d", MAX_DILATION));
  // A 3x3 filter from 256 to 256 channels gives 589824 weights and passes. A 255x255 filter
  // already has 65025 cells, so 65536 input channels alone push it over the bound and return -1.
  int64_t numWeights = boundedProduct({convYSize, convXSize, inChannels, outChannels});
  if(numWeights < 0)
    failRecord(name,
               Global::strprintf(": convlayer has more than %lld weights", (long long)MAX_LAYER_WEIGHTS));

  // The file runs filter row, filter column, input channel, output channel (fastest).
  std::vector<float> fileOrder;
  readFloats(in, name, numWeights, fileOrder);
  if(in.fail()) failRecord(name, ": convlayer failed to expected number of float weights");
  weights.resize(static_cast<size_t>(numWeights));
  size_t k = 0;
  // The loops follow the file order, so k simply counts up while idx jumps. For a 3x3 filter with
  // 2 inputs and 4 outputs, the weight y=1, x=2, i=1, o=3 is at 47 in the file and goes to
  // ((3*2+1)*3+1)*3+2 = 68.
  for(int y = 0; y < convYSize; y++) {
    for(int x = 0; x < convXSize; x++) {
      for(int i = 0; i < inChannels; i++) {
        for(int o = 0; o < outChannels; o++) {
          size_t idx = ((static_cast<size_t>(o) * inChannels + i) * convYSize + y) * convXSize + x;
          weights[idx] = fileOrder[k++];
        }
      }
    }
  }
}

BNLayerDesc::BNLayerDesc(ModelTokenReader& in) {
  in.readName(name);
  in.readInt(numChannels);
  in.readFloat(epsilon);
  in.readFlag(hasScale);
  in.readFlag(hasBias);
  if(in.fail())
    failRecord(name, ": bnlayer failed to parse num channels and epsilon and hasScale and hasBias");
  if(numChannels < 1) failRecord(name, ": numChannels (" + Global::intToString(numChannels) + ") < 1");
  if(epsilon <= 0) failRecord(name, ": epsilon (" + Global::floatToString(epsilon) + ") <= 0");
  // A NaN passes the sign test above and would turn every output of the layer into NaN.
  checkWeightFinite(epsilon, name);
  if(numChannels > MAX_CHANNELS)
    failRecord(name, ": numChannels (" + Global::intToString(numChannels) + ") > " +
                         Global::intToString(MAX_CHANNELS));

  readFloats(in, name, numChannels, mean);
  readFloats(in, name, numChannels, variance);
  // A missing scale takes no tokens in the file. Filling in ones keeps the vector at numChannels
  // entries whatever the flag says.
  if(hasScale)
    readFloats(in, name, numChannels, scale);
  else
    scale.assign(static_cast<size_t>(numChannels), 1.0f);
  // Without stored biases the layer shifts nothing.
  if(hasBias)
    readFloats(in, name, numChannels, bias);
  else
    bias.assign(static_cast<size_t>(numChannels), 0.0f);
  if(in.fail())
    failRecord(name,
               ": bnlayer failed to parse expected number of batch norm mean, variance, bias, scale values");
}

// Does not test the stream itself; a failure here surfaces at the next fail() test, in a following
// record or in the enclosing parser.
ActivationLayerDesc::ActivationLayerDesc(ModelTokenReader& in) { in.readName(name); }

MatMulLayerDesc::MatMulLayerDesc(ModelTokenReader& in) {
  in.readName(name);
  in.readInt(inChannels);
  in.readInt(outChannels);
  if(in.fail()) failRecord(name, ": matmullayer failed to parse num channels");
  if(inChannels <= 0 || outChannels <= 0)
    failRecord(name, ": number of in and out channels must be positive");
  if(inChannels > MAX_CHANNELS || outChannels > MAX_CHANNELS)
    failRecord(name, Global::strprintf(": number of in and out channels must be at most %d", MAX_CHANNELS));
  int64_t numWeights = boundedProduct({inChannels, outChannels});
  if(numWeights < 0)
    failRecord(name,
               Global::strprintf(": matmullayer has more than %lld weights", (long long)MAX_LAYER_WEIGHTS));
  // The file already runs input by input with the output fastest, which is the layout kept in
  // memory, so no reordering is needed.
  readFloats(in, name, numWeights, weights);
  if(in.fail()) failRecord(name, ": matmullayer failed to parse expected number of matmul weights");
}

MatBiasLayerDesc::MatBiasLayerDesc(ModelTokenReader& in) {
  in.readName(name);
  in.readInt(numChannels);
  if(in.fail()) failRecord(name, ": matbiaslayer failed to parse num channels");
  if(numChannels <= 0) failRecord(name, ": number of channels must be positive");
  if(numChannels > MAX_CHANNELS)
    failRecord(name, Global::strprintf(": number of channels must be at most %d", MAX_CHANNELS));
  readFloats(in, name, numChannels, weights);
  if(in.fail()) failRecord(name, ": matbiaslayer failed to parse expected number of matbias weights");
}
