/*
 * Generates model descriptions from a shape and a seed, writes them out as text, parses them again
 * and checks that nothing was lost. Two descriptions are compared by writing both and comparing
 * the texts, which covers whatever the writer puts out. The file tests take the same text through
 * loadModelFile, plain or gzip-compressed, in a temporary directory of their own, and check the
 * errors for absent, empty or damaged files. The last test runs the generator program in a child
 * process and expects the very bytes that the writer gives in this process.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/errors.h"
#include "neuralnet/cudabackend/loadedmodel.h"
#include "neuralnet/modelversion.h"
#include "neuralnet/nninterface.h"
#include "tests/neuralnet/modeldesctestutil.h"
#include "tests/support/childprocess.h"
#include "tests/support/modelwriter.h"

using namespace ModelDescTestUtil;
using ModelWriter::BNFlags;
using std::string;

namespace {

// Gives each test its own temporary directory and removes it afterwards. rmdir only removes an
// empty directory, so a test must get the name of every file it creates from path(), which
// registers it for removal.
class ModelFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the name has to be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/torvel_modelfile_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
  }
  void TearDown() override {
    // The files go first, since the directory must be empty for rmdir. A registered name that was
    // never written only makes remove return an error, which is ignored.
    for(const string& f : files)
      std::remove(f.c_str());
    rmdir(dir.c_str());
  }
  // Returns a copy, so the name a test holds stays valid when later calls make the vector grow.
  string path(const string& name) {
    files.push_back(dir + "/" + name);
    return files.back();
  }
  // The stream is flushed and closed when it goes out of scope, so the file can be loaded as soon
  // as this returns. Binary mode keeps compressed bytes unchanged.
  static void writeBytes(const string& file, const string& bytes) {
    std::ofstream out(file, std::ios::binary);
    out << bytes;
  }
  static string readBytes(const string& file) {
    std::ifstream in(file, std::ios::binary);
    return string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Returns the text of the StringError, or "<loaded>" if the load succeeds; the model is then
  // freed at once, so an unexpected success does not leak it.
  static string loadError(const string& file) {
    try {
      freeLoadedModel(loadModelFile(file, 0));
    } catch(const StringError& e) {
      return e.what();
    }
    return "<loaded>";
  }

  string dir;
  std::vector<string> files;
};

TEST(ModelDescRoundTrip, GeneratedModelsOfEveryVersionAndBlockKindParseBackExactly) {
  const char* mixes[] = {"o", "d", "g", "odg", "gdoog"};
  const BNFlags flags[] = {BNFlags::RANDOM, BNFlags::SCALE_AND_BIAS, BNFlags::BIAS_ONLY, BNFlags::SCALE_ONLY,
                           BNFlags::NONE};
  // Covers 6 versions x 5 block mixes x 5 batch norm settings, 150 models in all, each named by
  // the trace if a check fails.
  for(int version = 1; version <= 6; version++) {
    for(const char* mix : mixes) {
      for(BNFlags bn : flags) {
        SCOPED_TRACE("version " + std::to_string(version) + " blocks " + mix + " bn " +
                     std::to_string(int(bn)));
        ModelDesc m = smallModel(version, mix, bn);
        const string text = ModelWriter::modelText(m);
        ModelDesc parsed = parseText(text);
        EXPECT_EQ(ModelWriter::modelText(parsed), text);

        // Equal texts alone would not reveal a mistake that the writer and the parser share, so
        // the fields that depend on the version are also checked against values worked out here.
        EXPECT_EQ(parsed.version, version);
        EXPECT_EQ(parsed.xSize, version <= 2 ? 37 : 0);
        EXPECT_EQ(parsed.ySize, version <= 2 ? 37 : 0);
        EXPECT_EQ(parsed.numInputChannels, NNModelVersion::getNumSpatialFeatures(version));
        EXPECT_EQ(parsed.numInputGlobalChannels, NNModelVersion::getNumGlobalFeatures(version));
        EXPECT_EQ(parsed.numValueChannels, version <= 2 ? 1 : 3);
        // Versions 1 and 2 have no score value output, version 3 has one channel, and versions 4
        // to 6 have two.
        EXPECT_EQ(parsed.numScoreValueChannels, version <= 2 ? 0 : version == 3 ? 1 : 2);
        EXPECT_EQ(parsed.numOwnershipChannels, version <= 2 ? 0 : 1);
        EXPECT_EQ(parsed.trunk.version, version);
        EXPECT_EQ(parsed.policyHead.version, version);
        EXPECT_EQ(parsed.valueHead.version, version);
        // The layers that versions 1 and 2 do not have must come back empty, with zero channels or
        // no weights, rather than unset.
        if(version <= 2) {
          EXPECT_EQ(parsed.trunk.initialMatMul.inChannels, 0);
          EXPECT_TRUE(parsed.trunk.initialMatMul.weights.empty());
          EXPECT_EQ(parsed.valueHead.sv3Mul.outChannels, 0);
          EXPECT_TRUE(parsed.valueHead.vOwnershipConv.weights.empty());
        }
        // This has to be a fatal check: the loop below indexes mix by the number of parsed blocks
        // and would run past its end if there were too many.
        ASSERT_EQ(parsed.trunk.blocks.size(), string(mix).size());
        for(size_t b = 0; b < parsed.trunk.blocks.size(); b++) {
          const TrunkBlockDesc& entry = parsed.trunk.blocks[b];
          int expectedKind = mix[b] == 'o'   ? ORDINARY_BLOCK_KIND
                             : mix[b] == 'd' ? DILATED_BLOCK_KIND
                                             : GLOBAL_POOLING_BLOCK_KIND;
          EXPECT_EQ(entry.kind, expectedKind);
          // Of the three accessors, only the one matching the kind may return a block; the other
          // two give null. Code that picks a branch by testing these pointers relies on that.
          EXPECT_EQ(entry.ordinary() != nullptr, expectedKind == ORDINARY_BLOCK_KIND);
          EXPECT_EQ(entry.dilated() != nullptr, expectedKind == DILATED_BLOCK_KIND);
          EXPECT_EQ(entry.gpool() != nullptr, expectedKind == GLOBAL_POOLING_BLOCK_KIND);
          if(entry.gpool() != nullptr) {
            EXPECT_EQ(entry.gpool()->version, version);
          }
          if(entry.dilated() != nullptr) {
            EXPECT_EQ(entry.dilated()->dilatedConv.dilationX, 2);
          }
        }
      }
    }
  }
}

// Nothing is stored for scale or bias here, so the parser must supply the neutral values itself: a
// scale of 1 and a bias of 0 for each channel.
TEST(ModelDescRoundTrip, BatchNormsWithoutStoredBiasShiftNothing) {
  ModelDesc m = parseText(ModelWriter::modelText(smallModel(6, "odg", BNFlags::NONE)));
  for(const BNLayerDesc* b :
      {&m.trunk.trunkTipBN, &m.policyHead.g1BN, &m.policyHead.p1BN, &m.valueHead.v1BN}) {
    SCOPED_TRACE(b->name);
    EXPECT_FALSE(b->hasBias);
    EXPECT_EQ(b->bias, std::vector<float>(b->numChannels, 0.0f));
    EXPECT_EQ(b->scale, std::vector<float>(b->numChannels, 1.0f));
  }
}

// Equal shapes and seeds must give equal bytes, compressed ones included, because the generator
// test at the end compares whole files made in two different processes.
TEST(ModelDescRoundTrip, TheWriterIsDeterministicAndTheSeedMatters) {
  ModelWriter::RandomModelShape shape = smallShape(5, "odgo");
  const string a = ModelWriter::modelText(ModelWriter::randomModelDesc(shape));
  EXPECT_EQ(ModelWriter::modelText(ModelWriter::randomModelDesc(shape)), a);
  EXPECT_EQ(ModelWriter::gzipCompress(a), ModelWriter::gzipCompress(a));
  shape.seed += "x";
  EXPECT_NE(ModelWriter::modelText(ModelWriter::randomModelDesc(shape)), a);
}

TEST(ModelDescRoundTrip, GeneratedWeightsAreModestAndVariancesPositive) {
  ModelWriter::RandomModelShape shape;
  shape.blocks = "odgodg";
  ModelDesc m = ModelWriter::randomModelDesc(shape);
  const ResidualBlockDesc* b = m.trunk.blocks[0].ordinary();
  ASSERT_NE(b, nullptr);
  double sumSq = 0;
  for(float w : b->regularConv.weights)
    sumSq += double(w) * w;
  // The mean of the squares equals the variance only if the weights centre on zero, which is
  // assumed here.
  double var = sumSq / b->regularConv.weights.size();
  // He scaling: 2 / fan-in, fan-in = 32 channels x 3 x 3.
  EXPECT_NEAR(var, 2.0 / (32 * 9), 0.2 * 2.0 / (32 * 9));
  for(const TrunkBlockDesc& e : m.trunk.blocks) {
    const BNLayerDesc& mid = e.ordinary()  ? e.ordinary()->midBN
                             : e.dilated() ? e.dilated()->midBN
                                           : e.gpool()->midBN;
    for(float v : mid.variance)
      EXPECT_GE(v, 0.5f);
  }
}

TEST(ModelDescRoundTrip, BadShapesAreRefusedByTheWriter) {
  ModelWriter::RandomModelShape shape;
  shape.blocks = "oxg";
  EXPECT_THROW(ModelWriter::randomModelDesc(shape), StringError);
  shape.blocks = "";
  EXPECT_THROW(ModelWriter::randomModelDesc(shape), StringError);
  // Starts again from the defaults so that each shape has just one fault. With the empty block
  // list kept, the next check would throw whatever the version was.
  shape = ModelWriter::RandomModelShape();
  shape.version = 7;
  EXPECT_THROW(ModelWriter::randomModelDesc(shape), StringError);
  shape = ModelWriter::RandomModelShape();
  shape.gpoolChannels = 0;
  EXPECT_THROW(ModelWriter::randomModelDesc(shape), StringError);
}

TEST_F(ModelFileTest, GzipAndPlainFilesLoadTheSameDescription) {
  for(int version : {2, 3, 6}) {
    SCOPED_TRACE(version);
    ModelDesc m = smallModel(version, "godg");
    const string text = ModelWriter::modelText(m);
    const string plain = path("model" + std::to_string(version) + ".txt");
    const string gz = path("model" + std::to_string(version) + ".txt.gz");
    ModelWriter::writeModelFile(plain, m, false);
    ModelWriter::writeModelFile(gz, m, true);
    EXPECT_EQ(readBytes(plain), text);
    // Makes sure the second file really is compressed; otherwise the two loads would take the same
    // path and show nothing.
    EXPECT_NE(readBytes(gz), text);

    LoadedModel* a = loadModelFile(plain, 0);
    // The second argument differs between the two loads, 0 and 7, and the descriptions must still
    // be equal.
    LoadedModel* b = loadModelFile(gz, 7);
    EXPECT_EQ(getModelVersion(a), version);
    EXPECT_EQ(getModelVersion(b), version);
    EXPECT_EQ(ModelWriter::modelText(a->modelDesc), text);
    EXPECT_EQ(ModelWriter::modelText(b->modelDesc), text);
    freeLoadedModel(a);
    freeLoadedModel(b);
  }
  // Freeing a null model is allowed and does nothing that would fail the test.
  freeLoadedModel(nullptr);
}

TEST_F(ModelFileTest, TokensAfterTheValueHeadAreIgnored) {
  const string text = ModelWriter::modelText(smallModel(4));
  const string file = path("trailing.txt");
  // The added tokens include a nan, which would be refused as a weight. The load succeeds because
  // reading stops with the value head.
  writeBytes(file, text + "trailing tokens 1 2 3 nan\n");
  LoadedModel* m = loadModelFile(file, 0);
  EXPECT_EQ(ModelWriter::modelText(m->modelDesc), text);
  freeLoadedModel(m);
  // The same with no line break at the very end.
  writeBytes(file, text.substr(0, text.size() - 1));
  m = loadModelFile(file, 0);
  EXPECT_EQ(ModelWriter::modelText(m->modelDesc), text);
  freeLoadedModel(m);
}

TEST_F(ModelFileTest, LoadErrorsNameTheFile) {
  // Built from dir and not with path(), since this file is never created and needs no removal.
  const string missing = dir + "/missing.txt";
  EXPECT_EQ(loadError(missing),
            "Error parsing model file " + missing + ": File does not exist or could not be opened");
  const string empty = path("empty.txt");
  writeBytes(empty, "");
  // The doubled colon is expected: the model's name comes before the message, and here it was read
  // as an empty string.
  EXPECT_EQ(loadError(empty),
            "Error parsing model file " + empty + ": : model failed to parse name or version");
  const string emptyGz = path("empty.txt.gz");
  writeBytes(emptyGz, ModelWriter::gzipCompress(""));
  EXPECT_EQ(loadError(emptyGz),
            "Error parsing model file " + emptyGz + ": : model failed to parse name or version");
  const string v7 = path("v7.txt");
  writeBytes(v7, "net7 7 22 14\n");
  EXPECT_EQ(loadError(v7), "Error parsing model file " + v7 + ": net7: model found unsupported version 7");

  // Damaged compressed data and a directory in place of a file are errors too, never a crash.
  string gz = ModelWriter::gzipCompress(ModelWriter::modelText(smallModel(6)));
  gz.resize(gz.size() / 2);
  const string cut = path("cut.txt.gz");
  writeBytes(cut, gz);
  // rfind with position 0 tests whether the message starts with this prefix. Only the prefix is
  // fixed for damaged input; the rest of the message is free to vary.
  EXPECT_EQ(loadError(cut).rfind("Error parsing model file " + cut + ": ", 0), 0u) << loadError(cut);
  EXPECT_EQ(loadError(dir).rfind("Error parsing model file " + dir + ": ", 0), 0u) << loadError(dir);
}

TEST_F(ModelFileTest, GenmodelWritesWhatTheWriterWrites) {
  // Each field set here has its option in the argument list below, and the two must be kept in
  // step, or the child writes a different model and the byte comparison fails.
  ModelWriter::RandomModelShape shape;
  shape.name = "genmodel-test";
  shape.seed = "cli seed";
  shape.version = 3;
  shape.blocks = "ogd";
  shape.trunkChannels = 6;
  shape.regularChannels = 4;
  shape.dilatedChannels = 2;
  shape.gpoolChannels = 3;
  shape.p1Channels = 3;
  shape.g1Channels = 2;
  shape.v1Channels = 2;
  shape.v2Channels = 5;
  shape.initialConvSize = 3;
  shape.bnFlags = BNFlags::BIAS_ONLY;
  const string expected = ModelWriter::modelText(ModelWriter::randomModelDesc(shape));
  for(bool gzip : {false, true}) {
    const string out = path(gzip ? "cli.txt.gz" : "cli.txt");
    std::vector<string> args = {TORVEL_GENMODEL_BINARY,
                                "-output",
                                out,
                                "-name",
                                "genmodel-test",
                                "-seed",
                                "cli seed",
                                "-modelVersion",
                                "3",
                                "-blocks",
                                "ogd",
                                "-trunkChannels",
                                "6",
                                "-regularChannels",
                                "4",
                                "-dilatedChannels",
                                "2",
                                "-gpoolChannels",
                                "3",
                                "-p1Channels",
                                "3",
                                "-g1Channels",
                                "2",
                                "-v1Channels",
                                "2",
                                "-v2Channels",
                                "5",
                                "-initialConvSize",
                                "3",
                                "-bnFlags",
                                "bias"};
    if(gzip) args.push_back("-gzip");
    // execv wants an array of char pointers that ends in null. The pointers lead into the strings
    // of args, so args must be complete, with -gzip already added, before they are collected, and
    // must not change afterwards.
    std::vector<char*> argv;
    for(string& s : args)
      argv.push_back(s.data());
    argv.push_back(nullptr);
    ChildProcess::Result r = ChildProcess::run([&argv]() { execv(argv[0], argv.data()); });
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readBytes(out), gzip ? ModelWriter::gzipCompress(expected) : expected);
  }
  // The o is a valid block letter and the q is not, so the program has to refuse the list as a
  // whole, with exit code 1 and a message.
  std::vector<string> bad = {TORVEL_GENMODEL_BINARY, "-output", path("bad.txt"), "-blocks", "oq"};
  std::vector<char*> argv;
  for(string& s : bad)
    argv.push_back(s.data());
  argv.push_back(nullptr);
  ChildProcess::Result r = ChildProcess::run([&argv]() { execv(argv[0], argv.data()); });
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("unknown block letter"), string::npos) << r.err;
}

}  // namespace
