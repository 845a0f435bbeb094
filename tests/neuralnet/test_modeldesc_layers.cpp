/*
 * Feeds short token streams to ModelTokenReader and, through it, to the layer description
 * constructors, then compares the parsed fields or the exact error text. The first tests pin down
 * the reader itself, since the layers build on its rules for numbers, flags and names. The later
 * ones check how convolution and matrix weights are laid out, which defaults a batch norm fills
 * in, and which message a bad record gives. Two helpers serve that part: one builds a layer from a
 * string, the other turns a thrown StringError into its message, so that one loop can compare a
 * whole table of failures.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "core/errors.h"
#include "neuralnet/cudabackend/layerdesc.h"
#include "neuralnet/cudabackend/modeltokens.h"
#include "neuralnet/cudabackend/weightcheck.h"

using std::string;

namespace {

// Builds one layer from the start of the text and ignores whatever follows it. The stream and the
// reader end with this call, so a test that wants to see what a layer left unread must make its
// own reader, as the batch norm test does.
template <typename Layer>
Layer parseLayer(const string& text) {
  std::istringstream in(text);
  ModelTokenReader tokens(in);
  return Layer(tokens);
}

// Returns the message of the StringError thrown while parsing, or the marker "<parsed>" if nothing
// was thrown, so that an unexpected success shows up as a plain string mismatch. An exception of
// another type passes through and fails the test.
template <typename Layer>
string layerError(const string& text) {
  try {
    parseLayer<Layer>(text);
  } catch(const StringError& e) {
    return e.what();
  }
  return "<parsed>";
}

// The last token begins with a valid 12 but has letters left over. The read must fail as a whole
// instead of returning 12 and leaving abc for the next call.
TEST(ModelTokens, NumbersMustFillTheirWholeToken) {
  std::istringstream in("12 -7 +3 12abc");
  ModelTokenReader t(in);
  int x = -1;
  EXPECT_TRUE(t.readInt(x));
  EXPECT_EQ(x, 12);
  EXPECT_TRUE(t.readInt(x));
  EXPECT_EQ(x, -7);
  EXPECT_TRUE(t.readInt(x));
  EXPECT_EQ(x, 3);
  EXPECT_FALSE(t.readInt(x));
  EXPECT_TRUE(t.fail());
  // Once failed, everything fails.
  string name = "unchanged";
  // A failed readName still writes to its argument: the old text gives way to an empty string.
  EXPECT_FALSE(t.readName(name));
  EXPECT_EQ(name, "");
}

// Reads each token once as an int and once as a float, with a new stream and reader for each
// attempt, because a failed read would make later reads on the same reader fail too.
TEST(ModelTokens, TokenForms) {
  struct Case {
    const char* token;
    bool intOk;
    int intValue;
    bool floatOk;
    float floatValue;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // The value columns are compared only where the matching Ok column is true. The lowest int is
  // spelled -2147483647 - 1 because 2147483648 alone does not fit an int. An exponent must be
  // weighed together with the digits before it: the 60-digit number with e-10 is still about
  // 1.2e49, far over the float maximum of about 3.4e38, so it becomes an infinity although its
  // exponent is negative.
  const Case cases[] = {
      {"0", true, 0, true, 0.0f},
      {"-0", true, 0, true, -0.0f},
      {"2147483647", true, 2147483647, true, 2147483647.0f},
      {"-2147483648", true, -2147483647 - 1, true, -2147483648.0f},
      {"2147483648", false, 0, true, 2147483648.0f},
      {"99999999999999999999", false, 0, true, 1e20f},
      {"1.5", false, 0, true, 1.5f},
      {"+1.5", false, 0, true, 1.5f},
      {".5", false, 0, true, 0.5f},
      {"1.", false, 0, true, 1.0f},
      {"-2.5e-3", false, 0, true, -2.5e-3f},
      {"1E2", false, 0, true, 100.0f},
      // Beyond the float range: an infinity for the weight check; below it: zero.
      {"1e39", false, 0, true, inf},
      {"-3.5e300", false, 0, true, -inf},
      {"1e999999", false, 0, true, inf},
      {"1e-50", false, 0, true, 0.0f},
      {"-1e-999999", false, 0, true, -0.0f},
      {"0.0000000000000000000000000000000000000000000000000000001e-400", false, 0, true, 0.0f},
      {"123456789012345678901234567890123456789012345678901234567890e-10", false, 0, true, inf},
      {"inf", false, 0, true, inf},
      {"-infinity", false, 0, true, -inf},
      {"1e", false, 0, false, 0.0f},
      {"e5", false, 0, false, 0.0f},
      {"1.5.5", false, 0, false, 0.0f},
      {"--1", false, 0, false, 0.0f},
      {"+-1", false, 0, false, 0.0f},
      {"+", false, 0, false, 0.0f},
      {"-", false, 0, false, 0.0f},
      {"0x10", false, 0, false, 0.0f},
      {"1,5", false, 0, false, 0.0f},
  };
  for(const Case& c : cases) {
    SCOPED_TRACE(c.token);
    {
      std::istringstream in(c.token);
      ModelTokenReader t(in);
      int x = 77;
      EXPECT_EQ(t.readInt(x), c.intOk);
      if(c.intOk) {
        EXPECT_EQ(x, c.intValue);
      }
    }
    {
      std::istringstream in(c.token);
      ModelTokenReader t(in);
      float f = 77.0f;
      EXPECT_EQ(t.readFloat(f), c.floatOk);
      if(c.floatOk) {
        EXPECT_EQ(f, c.floatValue);
        // -0.0f == 0.0f is true, so the comparison above cannot tell the two zeros apart. The sign
        // bit can, which matters for "-0" and for the negative number that underflows to zero.
        EXPECT_EQ(std::signbit(f), std::signbit(c.floatValue));
      }
    }
  }
  // NaN stands outside the table because it compares unequal even to itself, so the table's
  // EXPECT_EQ would reject a correct result. The reader accepts it; refusing it is left to
  // checkWeightFinite.
  std::istringstream in("nan");
  ModelTokenReader t(in);
  float f = 0;
  EXPECT_TRUE(t.readFloat(f));
  EXPECT_TRUE(std::isnan(f));
}

TEST(ModelTokens, FlagsAreZeroOrOne) {
  std::istringstream in("0 1 2");
  ModelTokenReader t(in);
  // Starting from true makes the first check meaningful: reading 0 has to overwrite it with false.
  bool b = true;
  EXPECT_TRUE(t.readFlag(b));
  EXPECT_FALSE(b);
  EXPECT_TRUE(t.readFlag(b));
  EXPECT_TRUE(b);
  EXPECT_FALSE(t.readFlag(b));
}

TEST(ModelTokens, AnyWhitespaceSeparatesAndOverlongTokensFail) {
  std::istringstream in(" \t\r\nname\v\f42\n");
  ModelTokenReader t(in);
  string name;
  int x = 0;
  EXPECT_TRUE(t.readName(name));
  EXPECT_EQ(name, "name");
  EXPECT_TRUE(t.readInt(x));
  EXPECT_EQ(x, 42);
  // Only the line break is left, so there is no further token and the read fails instead of giving
  // an empty name.
  EXPECT_FALSE(t.readName(name));

  // The limit is inclusive: a token of exactly MAX_TOKEN_LEN characters is read, and one character
  // more makes it fail.
  std::istringstream longIn(string(ModelTokenReader::MAX_TOKEN_LEN + 1, 'a'));
  ModelTokenReader longT(longIn);
  EXPECT_FALSE(longT.readName(name));
  std::istringstream okIn(string(ModelTokenReader::MAX_TOKEN_LEN, 'a'));
  ModelTokenReader okT(okIn);
  EXPECT_TRUE(okT.readName(name));
}

TEST(WeightCheck, NanAndInfinitiesAreRefused) {
  EXPECT_NO_THROW(checkWeightFinite(0.0f, "conv1"));
  // The largest finite float is the edge of the accepted range; only infinities and NaN lie beyond
  // the check.
  EXPECT_NO_THROW(checkWeightFinite(std::numeric_limits<float>::max(), "conv1"));
  for(float f : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                 std::numeric_limits<float>::quiet_NaN()}) {
    try {
      checkWeightFinite(f, "conv1");
      // Reached only if nothing was thrown. FAIL also returns from the test, so the remaining
      // values are then not tried.
      FAIL();
    } catch(const StringError& e) {
      EXPECT_STREQ(e.what(), "conv1: Nan or infinite neural net weight or parameter");
    }
  }
}

TEST(ConvLayerDesc, WeightsAreStoredOutputChannelFirstAndFilterColumnFastest) {
  // 1 row, 3 columns, 2 inputs, 2 outputs: the file lists (x, i) lines of the two outputs' weights.
  // Weight (o, i, y=0, x) is written as 100*o + 10*i + x.
  std::ostringstream text;
  text << "c 1 3 2 2 1 1\n";
  // The output channel runs fastest in the text, then the input channel, then x. The first lines
  // are therefore "0 100", "10 110" and "1 101".
  for(int x = 0; x < 3; x++)
    for(int i = 0; i < 2; i++)
      text << (0 + 10 * i + x) << " " << (100 + 10 * i + x) << "\n";
  ConvLayerDesc c = parseLayer<ConvLayerDesc>(text.str());
  EXPECT_EQ(c.name, "c");
  EXPECT_EQ(c.convYSize, 1);
  EXPECT_EQ(c.convXSize, 3);
  ASSERT_EQ(c.weights.size(), 12u);
  // The constructor has to reorder what it reads. Weight o=1, i=0, x=2 has the value 102 and is
  // number 9 in the text, counting from 0, but belongs at (1 * 2 + 0) * 3 + 2 = 8 in the array. If
  // the file order were kept, these checks would fail.
  for(int o = 0; o < 2; o++)
    for(int i = 0; i < 2; i++)
      for(int x = 0; x < 3; x++)
        EXPECT_EQ(c.weights[(o * 2 + i) * 3 + x], 100 * o + 10 * i + x);
}

// Dilation spreads the filter without adding weights: 3 x 3 with one channel in and out takes nine
// weights at dilation 2 as well. The word after them shows that a following token does not disturb
// the layer.
TEST(ConvLayerDesc, OddSizesAndDilationsAreAccepted) {
  ConvLayerDesc one = parseLayer<ConvLayerDesc>("a 1 1 1 1 1 1 0.5");
  EXPECT_EQ(one.weights.size(), 1u);
  string nine;
  for(int k = 0; k < 9; k++)
    nine += " 1";
  ConvLayerDesc dil = parseLayer<ConvLayerDesc>("b 3 3 1 1 2 2" + nine + " next");
  EXPECT_EQ(dil.dilationY, 2);
  EXPECT_EQ(dil.dilationX, 2);
  EXPECT_EQ(dil.weights.size(), 9u);
}

// Unlike convolution weights, these are not reordered. With 2 inputs and 3 outputs, the weight
// from input 1 to output 2 is at 1 * 3 + 2 = 5, just where the text has its 12.
TEST(MatMulLayerDesc, WeightsKeepTheFileOrderInputOuter) {
  MatMulLayerDesc m = parseLayer<MatMulLayerDesc>("m 2 3\n0 1 2\n10 11 12\n");
  ASSERT_EQ(m.weights.size(), 6u);
  for(int i = 0; i < 2; i++)
    for(int j = 0; j < 3; j++)
      EXPECT_EQ(m.weights[i * 3 + j], 10 * i + j);
}

// The values come as means, variances, then scales if flagged, then biases if flagged. With both
// flags set, 3 4 are the scales and 5 6 the biases; with only the second flag, the biases follow
// the variances directly.
TEST(BNLayerDesc, AbsentScalesAreOneAndAbsentBiasesAreZero) {
  struct Case {
    const char* text;
    bool hasScale, hasBias;
    float scale0, bias0;
  };
  // The token after each record is the next record's: the reader takes no more than its flags ask.
  const Case cases[] = {
      {"bn 2 0.001 0 0  0.1 0.2  1.5 2.5  next", false, false, 1.0f, 0.0f},
      {"bn 2 0.001 1 0  0.1 0.2  1.5 2.5  3 4  next", true, false, 3.0f, 0.0f},
      {"bn 2 0.001 0 1  0.1 0.2  1.5 2.5  5 6  next", false, true, 1.0f, 5.0f},
      {"bn 2 0.001 1 1  0.1 0.2  1.5 2.5  3 4  5 6  next", true, true, 3.0f, 5.0f},
  };
  for(const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::istringstream in(c.text);
    ModelTokenReader t(in);
    BNLayerDesc b(t);
    EXPECT_EQ(b.hasScale, c.hasScale);
    EXPECT_EQ(b.hasBias, c.hasBias);
    ASSERT_EQ(b.mean.size(), 2u);
    ASSERT_EQ(b.variance.size(), 2u);
    // Both arrays have one entry per channel even when the flags say that nothing was stored, so
    // code that applies the layer can index them without looking at hasScale or hasBias.
    ASSERT_EQ(b.scale.size(), 2u);
    ASSERT_EQ(b.bias.size(), 2u);
    EXPECT_EQ(b.mean[1], 0.2f);
    EXPECT_EQ(b.variance[0], 1.5f);
    EXPECT_EQ(b.scale[0], c.scale0);
    EXPECT_EQ(b.scale[1], c.hasScale ? 4.0f : 1.0f);
    EXPECT_EQ(b.bias[0], c.bias0);
    EXPECT_EQ(b.bias[1], c.hasBias ? 6.0f : 0.0f);
    EXPECT_FLOAT_EQ(b.epsilon, 0.001f);
    string next;
    EXPECT_TRUE(t.readName(next));
    EXPECT_EQ(next, "next");
  }
}

TEST(LayerDescs, EveryFailureHasItsMessage) {
  struct Case {
    int kind;  // 0 conv, 1 batch norm, 2 matmul, 3 matbias
    string text;
    string expected;
  };
  // Many rows fix the order of the checks as well as their wording. Two channel counts of
  // 2147483647 are refused by the channel limit, before any product of them matters. With 255 x
  // 255 x 65536 x 65536 each size is within its own limit, so only the total of about 2.8e14
  // weights is refused. An epsilon of -inf fails the test against zero, while nan and inf get past
  // it and are caught as not finite. Empty text gives an empty name, hence the message that begins
  // with a colon.
  const Case cases[] = {
      {0, "c 3 3 2 x 1 1", "c: convlayer failed to parse sizes and channels and dilations"},
      {0, "c 3 3 2 2 1", "c: convlayer failed to parse sizes and channels and dilations"},
      {0, "", ": convlayer failed to parse sizes and channels and dilations"},
      {0, "c 0 3 2 2 1 1", "c: convolution filter sizes must be positive"},
      {0, "c 3 -1 2 2 1 1", "c: convolution filter sizes must be positive"},
      {0, "c 3 3 0 2 1 1", "c: number of in and out channels must be positive"},
      {0, "c 3 3 2 0 1 1", "c: number of in and out channels must be positive"},
      {0, "c 3 3 2 2 0 1", "c: dilation factors must be positive"},
      {0, "c 3 3 2 2 1 -4", "c: dilation factors must be positive"},
      {0, "c 2 3 1 1 1 1", "c: convolution filter sizes must be odd, found even sizes"},
      {0, "c 3 4 1 1 1 1", "c: convolution filter sizes must be odd, found even sizes"},
      {0, "c 1 1 2 2 1 1 0.5 0.5 0.5", "c: convlayer failed to expected number of float weights"},
      {0, "c 1 1 2 2 1 1 0.5 0.5 0.5 zz", "c: convlayer failed to expected number of float weights"},
      {0, "c 1 1 1 2 1 1 0.5 nan", "c: Nan or infinite neural net weight or parameter"},
      {0, "c 1 1 1 2 1 1 -inf 0.5", "c: Nan or infinite neural net weight or parameter"},
      {0, "c 1 1 1 2 1 1 0.5 1e39", "c: Nan or infinite neural net weight or parameter"},
      {0, "c 257 1 1 1 1 1", "c: convolution filter sizes must be at most 255"},
      {0, "c 1 1 65537 1 1 1", "c: number of in and out channels must be at most 65536"},
      {0, "c 1 1 1 1 256 1", "c: dilation factors must be at most 255"},
      {0, "c 1 1 2147483647 2147483647 1 1", "c: number of in and out channels must be at most 65536"},
      {0, "c 255 255 65536 65536 1 1", "c: convlayer has more than 134217728 weights"},
      {1, "b x", "b: bnlayer failed to parse num channels and epsilon and hasScale and hasBias"},
      {1, "b 2 0.001 1 2", "b: bnlayer failed to parse num channels and epsilon and hasScale and hasBias"},
      {1, "b 2 0.001 1", "b: bnlayer failed to parse num channels and epsilon and hasScale and hasBias"},
      {1, "b 0 0.001 1 1", "b: numChannels (0) < 1"},
      {1, "b -3 0.001 1 1", "b: numChannels (-3) < 1"},
      {1, "b 2 0 1 1", "b: epsilon (0) <= 0"},
      {1, "b 2 -0.00001 1 1", "b: epsilon (-1e-05) <= 0"},
      {1, "b 2 -inf 1 1", "b: epsilon (-inf) <= 0"},
      {1, "b 2 nan 0 0 0 0 1 1", "b: Nan or infinite neural net weight or parameter"},
      {1, "b 2 inf 0 0 0 0 1 1", "b: Nan or infinite neural net weight or parameter"},
      {1, "b 65537 0.001 0 0", "b: numChannels (65537) > 65536"},
      {1, "b 2 0.001 0 0 0 0 1",
       "b: bnlayer failed to parse expected number of batch norm mean, variance, bias, scale values"},
      {1, "b 2 0.001 1 1 0 0 1 1 1 1 0",
       "b: bnlayer failed to parse expected number of batch norm mean, variance, bias, scale values"},
      {1, "b 2 0.001 0 0 0 nan 1 1", "b: Nan or infinite neural net weight or parameter"},
      {1, "b 2 0.001 0 1 0 0 1 1 0 inf", "b: Nan or infinite neural net weight or parameter"},
      {2, "m 2", "m: matmullayer failed to parse num channels"},
      {2, "m 2 1.5", "m: matmullayer failed to parse num channels"},
      {2, "m 0 2", "m: number of in and out channels must be positive"},
      {2, "m 2 -2", "m: number of in and out channels must be positive"},
      {2, "m 65537 1", "m: number of in and out channels must be at most 65536"},
      {2, "m 65536 65536", "m: matmullayer has more than 134217728 weights"},
      {2, "m 2 2 1 2 3", "m: matmullayer failed to parse expected number of matmul weights"},
      {2, "m 1 2 1 -1e39", "m: Nan or infinite neural net weight or parameter"},
      {3, "v", "v: matbiaslayer failed to parse num channels"},
      {3, "v 0", "v: number of channels must be positive"},
      {3, "v 65537", "v: number of channels must be at most 65536"},
      {3, "v 3 1 2", "v: matbiaslayer failed to parse expected number of matbias weights"},
      {3, "v 2 1 nan", "v: Nan or infinite neural net weight or parameter"},
  };
  for(const Case& c : cases) {
    SCOPED_TRACE(c.text);
    string got = c.kind == 0   ? layerError<ConvLayerDesc>(c.text)
                 : c.kind == 1 ? layerError<BNLayerDesc>(c.text)
                 : c.kind == 2 ? layerError<MatMulLayerDesc>(c.text)
                               : layerError<MatBiasLayerDesc>(c.text);
    EXPECT_EQ(got, c.expected);
  }
}

// 65536 x 2048 is exactly 134217728, the largest count that the "more than" limit still lets
// through. The size checks therefore pass, and it is the reading of the weights that has to fail.
TEST(LayerDescs, ClaimedCountsBeyondTheDataFailWithoutTakingTheirMemory) {
  // 65536 x 2048 weights claimed, 3 given: the reader fails when the data ends, having grown its array
  // only with what it read.
  EXPECT_EQ(layerError<ConvLayerDesc>("c 1 1 65536 2048 1 1 1 2 3"),
            "c: convlayer failed to expected number of float weights");
  EXPECT_EQ(layerError<MatMulLayerDesc>("m 65536 2048 1 2 3"),
            "m: matmullayer failed to parse expected number of matmul weights");
}

}  // namespace
