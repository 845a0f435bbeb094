// Model files that parse but whose network the backend cannot build: every command that loads a network at
// start-up refuses them there, with the reason, instead of starting and failing at its first evaluation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/makedir.h"
#include "tests/support/childprocess.h"
#include "tests/support/matchnets.h"
#include "tests/support/modelwriter.h"
#include "tests/support/scopedenv.h"
#include "tests/support/tempdir.h"
#include "tests/support/textfile.h"

namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

ModelDesc smallDesc(int version) { return ModelWriter::randomModelDesc(ModelWriter::quickShape(version)); }

// A version 6 network whose version line says 5: it parses, but its inputs are not those of version 5.
void writeRelabelledModel(const std::string& path) {
  std::string text = ModelWriter::modelText(smallDesc(6));
  size_t lineStart = text.find('\n') + 1;
  ASSERT_EQ(text.substr(lineStart, 2), "6\n");
  text[lineStart] = '5';
  std::ofstream(path, std::ios::binary) << text;
}

// Versions 1 and 2 state their board size, 37 here, which no buffer of these commands has.
void writeStatedSizeModel(const std::string& path) { ModelWriter::writeModelFile(path, smallDesc(2), false); }

struct ModelCase {
  std::string what;
  std::function<void(const std::string&)> write;
  std::string reason;
};

const std::vector<ModelCase>& modelCases() {
  static const std::vector<ModelCase> cases = {
      {"version 6 relabelled 5", writeRelabelledModel,
       "Neural net numInputChannels (13) was not the expected number based on version (22)"},
      {"version 2 stating 37x37", writeStatedSizeModel, "For V2 models and lower posLen ("},
  };
  return cases;
}

class UnbuildableModelTest : public testing::Test {
 protected:
  TempDir tmp{"torvel_unbuildable"};

  // Real networks on the CPU layer, whose OpenMP teams ThreadSanitizer cannot see into.
  ScopedEnv oneThread{"OMP_NUM_THREADS", "1"};

  std::string writeFile(const std::string& name, const std::string& text) {
    std::string path = tmp.path() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  std::string gtpConfig(const std::string& extra) {
    return writeFile("gtp.cfg", TextFile::read(std::string(TORVEL_SOURCE_DIR) + "/configs/gtp_test.cfg") +
                                    "\ndebugSkipNeuralNet = false\nlogFile = " + tmp.path() + "/gtp.log\n" +
                                    extra);
  }
};

}  // namespace

TEST_F(UnbuildableModelTest, EveryCommandRefusesItAtStartUp) {
  struct Command {
    std::string name;
    // The arguments for a run with this model file, having written whatever else the command needs.
    std::function<std::vector<std::string>(const std::string& model)> args;
    // What the command may have run before it refused: nothing on standard output for gtp.
    bool expectNoOutput;
  };
  const std::vector<Command> commands = {
      {"gtp",
       [&](const std::string& model) {
         return std::vector<std::string>{"gtp", "-config", gtpConfig(""), "-model", model};
       },
       true},
      {"evalsgf",
       [&](const std::string& model) {
         std::string sgf = writeFile("game.sgf", "(;FF[4]GM[1]SZ[9]KM[7.5];B[ee];W[cc])");
         return std::vector<std::string>{"evalsgf", "-config", gtpConfig("maxBoardSizeForNNBuffer = 9\n"),
                                         "-model",  model,     "-move-num",
                                         "2",       sgf};
       },
       false},
      {"demoplay",
       [&](const std::string& model) {
         return std::vector<std::string>{
             "demoplay",
             "-config",
             gtpConfig("resignScoreThreshold = -10\nmaxBoardSizeForNNBuffer = 19\n"),
             "-model",
             model,
             "-log-file",
             tmp.path() + "/demo.log"};
       },
       false},
      {"match",
       [&](const std::string& model) {
         std::string cfg = writeFile(
             "match.cfg", MatchNets::fastConfig("numBots = 1\nbotName0 = a\nnnModelFile0 = " + model +
                                                "\nnumGamesTotal = 2\n"));
         return std::vector<std::string>{"match", "-config-file", cfg, "-log-file",
                                         tmp.path() + "/match.log"};
       },
       false},
      {"gatekeeper",
       [&](const std::string& model) {
         for(const char* d : {"test", "test/cand", "accepted", "rejected"})
           Global::makeDir(tmp.path() + "/" + std::string(d));
         std::ofstream(tmp.path() + "/test/cand/model.txt", std::ios::binary) << TextFile::read(model);
         std::string cfg = writeFile("gatekeeper.cfg", MatchNets::fastConfig("numGamesPerGating = 2\n"));
         return std::vector<std::string>{
             "gatekeeper",           "-config-file",          cfg,
             "-test-models-dir",     tmp.path() + "/test",    "-sgf-output-dir",
             tmp.path() + "/sgf",    "-accepted-models-dir",  tmp.path() + "/accepted",
             "-rejected-models-dir", tmp.path() + "/rejected"};
       },
       false},
  };

  for(const ModelCase& m : modelCases()) {
    const std::string model = tmp.path() + "/model.txt";
    m.write(model);
    for(const Command& c : commands) {
      SCOPED_TRACE(c.name + ", " + m.what);
      // Whatever a command might answer or play, it would only start doing so after its network was built.
      ChildProcess::Result r = ChildProcess::runTorvel(c.args(model), "name\ngenmove b\nquit\n");
      EXPECT_EQ(r.exitCode, 1) << r.err;
      EXPECT_TRUE(contains(r.err, "Error: NNEvaluator: could not build the network of model file " +
                                      (c.name == "gatekeeper" ? tmp.path() + "/test/cand/model.txt" : model) +
                                      ": " + m.reason))
          << r.err;
      if(c.expectNoOutput) {
        EXPECT_EQ(r.out, "");
      }
      for(const char* log : {"/gtp.log", "/demo.log", "/match.log"})
        EXPECT_FALSE(contains(TextFile::read(tmp.path() + log), "Game loop thread")) << log;
    }
  }

  // The sandbox builds its network on its own thread and says so at once.
  const std::string model = tmp.path() + "/relabelled.txt";
  writeRelabelledModel(model);
  ChildProcess::Result r = ChildProcess::runTorvel({"sandbox", "-model", model});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(contains(r.err, "Error: " + modelCases()[0].reason)) << r.err;
  EXPECT_FALSE(contains(r.out, "Done"));
}
