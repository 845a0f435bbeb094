// The selfplay command run as a user runs it: the built binary on a models directory, networks dropped in
// while it plays, stopped by signals, its output read back with NumPy and our SGF reader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "game/sgf.h"
#include "neuralnet/nninterface.h"
#include "tests/support/childprocess.h"
#include "tests/support/modelwriter.h"
#include "tests/support/tempdir.h"

extern char** environ;

namespace {

using std::string;
using std::vector;

// Generous: the sanitizer builds play many times slower.
constexpr double WAIT_SECONDS = 90.0;

string readAll(const string& path) {
  std::ifstream in(path, std::ios::binary);
  return string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool contains(const string& text, const string& part) { return text.find(part) != string::npos; }

bool endsWith(const string& s, const string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool isDir(const string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The small network of these tests, as a file.
void writeSmallModel(const string& path, const string& seed) {
  ModelWriter::RandomModelShape shape;
  shape.name = "small";
  shape.seed = seed;
  shape.blocks = "og";
  shape.trunkChannels = 16;
  shape.regularChannels = 12;
  shape.dilatedChannels = 4;
  ModelWriter::writeModelFile(path, ModelWriter::randomModelDesc(shape), false);
}

// Whether this program evaluates real networks; until a backend is built in, the networks of these tests
// answer with random outputs.
bool realBackendLinked() {
  static int linked = -1;
  if(linked >= 0) return linked == 1;
  TempDir tmp("selfplay_probe");
  const string file = tmp.path() + "/model.txt";
  writeSmallModel(file, "probe");
  LoadedModel* model = loadModelFile(file, 0);
  try {
    LocalGpuHandle* handle = createLocalGpuHandle(model, nullptr, 1, 9, false, true, 0, false, false);
    freeLocalGpuHandle(handle);
    linked = 1;
  } catch(const StringError&) {
    linked = 0;
  }
  freeLoadedModel(model);
  return linked == 1;
}

// A network directory made elsewhere and moved in whole, the way a trainer publishes one.
// Directory times count in whole seconds, so each network gets its own.
void publishNet(const string& stagingDir, const string& modelsDir, const string& name, const string& seed,
                time_t dirTime) {
  const string staged = stagingDir + "/" + name;
  ASSERT_EQ(mkdir(staged.c_str(), 0755), 0);
  writeSmallModel(staged + "/model.txt", seed);
  struct utimbuf times = {dirTime, dirTime};
  ASSERT_EQ(utime(staged.c_str(), &times), 0);
  ASSERT_EQ(std::rename(staged.c_str(), (modelsDir + "/" + name).c_str()), 0);
}

string configText(const string& extra, bool modelFilesAsLabels) {
  string cfg = readAll(string(TORVEL_SOURCE_DIR) + "/configs/selfplay_example.cfg");
  cfg +=
      "\n# Small and fast for the tests.\n"
      "logToStdout = false\n"
      "numGameThreads = 3\n"
      "numGamesTotal = 1000000\n"
      "logGamesEvery = 1000\n"
      "maxMovesPerGame = 50\n"
      "bSizes = 9\n"
      "bSizeRelProbs = 1\n"
      "dataPosLen = 9\n"
      "maxBoardSizeForNNBuffer = 9\n"
      "maxRowsPerTrainFile = 40\n"
      "maxRowsPerValFile = 40\n"
      "validationProp = 0.3\n"
      "maxVisits = 8\n"
      "cheapSearchVisits = 4\n"
      "reducedVisitsMin = 4\n"
      "recordTreeThreshold = 6\n"
      "nnCacheSizePowerOfTwo = 12\n"
      "nnMutexPoolSizePowerOfTwo = 8\n"
      "nnMaxBatchSize = 8\n"
      "modelPollIntervalSeconds = 0.2\n";
  // Without a backend the model files of these tests are only labels.
  if(modelFilesAsLabels && !realBackendLinked()) cfg += "debugSkipNeuralNet = true\n";
  return cfg + extra;
}

class SelfplayRun {
 public:
  // With modelFilesAsLabels and no backend, networks answer with random outputs and their files are not read.
  explicit SelfplayRun(const string& extraConfig = "", bool modelFilesAsLabels = true) : tmp("selfplay_e2e") {
    modelsDir = tmp.path() + "/models";
    outputDir = tmp.path() + "/out";
    stagingDir = tmp.path() + "/staging";
    mkdir(modelsDir.c_str(), 0755);
    mkdir(stagingDir.c_str(), 0755);
    std::ofstream(tmp.path() + "/selfplay.cfg") << configText(extraConfig, modelFilesAsLabels);
  }
  ~SelfplayRun() {
    if(pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

  vector<string> args() const {
    return {"selfplay",
            "-config-file",
            tmp.path() + "/selfplay.cfg",
            "-inputs-version",
            "5",
            "-models-dir",
            modelsDir,
            "-output-dir",
            outputDir};
  }

  void start() {
    vector<string> argv = args();
    argv.insert(argv.begin(), TORVEL_BINARY);
    vector<char*> cargv;
    for(string& a : argv)
      cargv.push_back(&a[0]);
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (tmp.path() + "/stdout").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (tmp.path() + "/stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_EQ(posix_spawn(&pid, TORVEL_BINARY, &actions, nullptr, cargv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
  }

  // The exit code, or -signal when a signal ended it.
  int stop(int signal) {
    kill(pid, signal);
    return waitForExit();
  }
  int waitForExit() {
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    if(WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? -WTERMSIG(status) : -1000;
  }

  string log() const {
    if(!isDir(outputDir)) return "";
    for(const string& name : TempDir::listOf(outputDir))
      if(name.compare(0, 3, "log") == 0 && endsWith(name, ".log")) return readAll(outputDir + "/" + name);
    return "";
  }
  string stderrText() const { return readAll(tmp.path() + "/stderr"); }

  // Complete SGF lines of a network's games so far.
  int numGames(const string& net) const {
    int n = 0;
    const string dir = outputDir + "/" + net + "/sgfs";
    if(!isDir(dir)) return 0;
    for(const string& name : TempDir::listOf(dir)) {
      string text = readAll(dir + "/" + name);
      for(char c : text)
        if(c == '\n') n++;
    }
    return n;
  }

  // Waits until the condition holds; false after WAIT_SECONDS or when the process has ended.
  bool waitFor(const std::function<bool()>& condition) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(WAIT_SECONDS);
    while(std::chrono::steady_clock::now() < deadline) {
      if(condition()) return true;
      if(pid > 0 && waitpid(pid, nullptr, WNOHANG) != 0) return condition();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  TempDir tmp;
  string modelsDir;
  string outputDir;
  string stagingDir;
  pid_t pid = -1;
};

struct OutputCheck {
  int numNpz = 0;
  int64_t numRows = 0;
  int numTmp = 0;
  int numSgfLines = 0;
};

// Every .npz under the final name reads with NumPy as seven arrays of one row count; every SGF line reads
// back with our reader.
OutputCheck checkOutput(const string& outputDir) {
  OutputCheck check;
  vector<string> npzFiles;
  for(const string& net : TempDir::listOf(outputDir)) {
    const string netDir = outputDir + "/" + net;
    if(!isDir(netDir)) continue;
    for(const string& sub : {string("tdata"), string("vdata")}) {
      if(!isDir(netDir + "/" + sub)) continue;
      for(const string& name : TempDir::listOf(netDir + "/" + sub)) {
        const string path = netDir + "/" + sub + "/" + name;
        if(endsWith(name, ".npz")) {
          EXPECT_EQ(name.size(), 20u) << path;
          npzFiles.push_back(path);
        } else {
          check.numTmp++;
        }
      }
    }
    for(const string& name : TempDir::listOf(netDir + "/sgfs")) {
      const string path = netDir + "/sgfs/" + name;
      std::istringstream lines(readAll(path));
      string line;
      while(std::getline(lines, line)) {
        try {
          std::unique_ptr<SgfTree> tree(SgfTree::fromString(line));
          EXPECT_EQ(tree->getBoardSize(), 9);
          std::unique_ptr<SgfRecord> record(new SgfRecord(*tree));
          EXPECT_EQ(record->boardSize, 9);
        } catch(const StringError& e) {
          ADD_FAILURE() << path << ": " << e.what();
        }
        check.numSgfLines++;
      }
    }
  }
  // One NumPy process for all archives: each must load whole as seven arrays of one row count.
  if(!npzFiles.empty()) {
    vector<string> argv = {"/usr/bin/python3", "-c",
                           "import sys\n"
                           "import numpy as np\n"
                           "rows = 0\n"
                           "for f in sys.argv[1:]:\n"
                           "    with np.load(f, allow_pickle=False) as d:\n"
                           "        n = {d[k].shape[0] for k in d.files}\n"
                           "        assert len(d.files) == 7 and len(n) == 1 and min(n) > 0, f\n"
                           "        rows += n.pop()\n"
                           "print(rows)\n"};
    argv.insert(argv.end(), npzFiles.begin(), npzFiles.end());
    ChildProcess::Result result = ChildProcess::runProgram(argv);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    if(result.exitCode == 0) check.numRows = std::stoll(result.out);
    check.numNpz = static_cast<int>(npzFiles.size());
  }
  return check;
}

vector<string> logLines(const string& log) {
  vector<string> lines;
  std::istringstream in(log);
  string line;
  while(std::getline(in, line)) {
    // Drop the time stamp.
    size_t pos = line.find(": ");
    lines.push_back(pos == string::npos ? line : line.substr(pos + 2));
  }
  return lines;
}

TEST(SelfplayEndToEnd, PlaysPicksUpANewNetworkAndStopsCleanlyOnSigterm) {
  SelfplayRun run;
  publishNet(run.stagingDir, run.modelsDir, "netA", "a", 1600000000);
  run.start();
  ASSERT_TRUE(run.waitFor([&] { return run.numGames("netA") >= 2; })) << run.log() << run.stderrText();

  publishNet(run.stagingDir, run.modelsDir, "netB", "b", 1600000100);
  ASSERT_TRUE(run.waitFor([&] {
    string log = run.log();
    return contains(log, "Data write loop cleaned up and terminating for netA") && run.numGames("netB") >= 2;
  })) << run.log()
      << run.stderrText();

  EXPECT_EQ(run.stop(SIGTERM), 0) << run.stderrText();
  const string log = run.log();
  vector<string> lines = logLines(log);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "Exited cleanly after signal");
  EXPECT_EQ(lines[lines.size() - 1], "All cleaned up, quitting");
  EXPECT_TRUE(contains(log, "Model loading loop thread loaded new neural net netB"));
  EXPECT_TRUE(contains(log, "Data write loop cleaned up and terminating for netB"));
  EXPECT_FALSE(contains(log, "ERROR"));

  OutputCheck check = checkOutput(run.outputDir);
  EXPECT_GT(check.numNpz, 0);
  EXPECT_GT(check.numRows, 0);
  EXPECT_EQ(check.numTmp, 0);
  EXPECT_EQ(check.numSgfLines, run.numGames("netA") + run.numGames("netB"));
  // Each network keeps a copy of the configuration it played with.
  for(const char* net : {"netA", "netB"}) {
    int numCfg = 0;
    for(const string& name : TempDir::listOf(run.outputDir + "/" + net))
      if(endsWith(name, ".cfg")) numCfg++;
    EXPECT_EQ(numCfg, 1) << net;
  }
}

TEST(SelfplayEndToEnd, SigintStopsTheRandomNetworkOfAnEmptyModelsDirectory) {
  SelfplayRun run;
  run.start();
  ASSERT_TRUE(run.waitFor([&] { return run.numGames("random") >= 1; })) << run.log() << run.stderrText();
  EXPECT_EQ(run.stop(SIGINT), 0) << run.stderrText();
  vector<string> lines = logLines(run.log());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "Exited cleanly after signal");
  EXPECT_EQ(lines[lines.size() - 1], "All cleaned up, quitting");
  EXPECT_TRUE(contains(run.log(), "Loaded latest neural net random from: /dev/null"));
  OutputCheck check = checkOutput(run.outputDir);
  EXPECT_EQ(check.numTmp, 0);
  EXPECT_GE(check.numSgfLines, 1);
}

TEST(SelfplayEndToEnd, SigkillAtAnyMomentLeavesOnlyCompleteFilesUnderFinalNames) {
  // Files every few rows and the kill at several moments, so that some land in the middle of writing.
  SelfplayRun run("maxRowsPerTrainFile = 3\nmaxRowsPerValFile = 3\nfirstFileRandMinProp = 1.0\n");
  // Each run is killed a little while after it has written a file of its own, while it goes on writing.
  auto numFinishedNpz = [&] {
    int n = 0;
    for(const string& sub : {string("/random/tdata"), string("/random/vdata")})
      if(isDir(run.outputDir + sub))
        for(const string& name : TempDir::listOf(run.outputDir + sub))
          if(endsWith(name, ".npz")) n++;
    return n;
  };
  for(int delayMs : {0, 30, 90, 200, 450}) {
    const int numBefore = numFinishedNpz();
    run.start();
    ASSERT_TRUE(run.waitFor([&] { return numFinishedNpz() > numBefore; })) << run.stderrText();
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    EXPECT_EQ(run.stop(SIGKILL), -SIGKILL);
  }
  OutputCheck check = checkOutput(run.outputDir);
  EXPECT_GE(check.numNpz, 5);
}

TEST(SelfplayEndToEnd, ADamagedNetworkIsSkippedAndTheCurrentOneKeepsPlaying) {
  // Model files must be read for damage to show; without a backend the network that plays is the random one.
  SelfplayRun run("", false);
  run.start();
  ASSERT_TRUE(run.waitFor([&] { return run.numGames("random") >= 1; })) << run.log() << run.stderrText();

  // Half of a model file: what a poll meets while the network is still being copied in.
  const string staged = run.stagingDir + "/netHalf";
  ASSERT_EQ(mkdir(staged.c_str(), 0755), 0);
  writeSmallModel(staged + "/full.txt", "half");
  string text = readAll(staged + "/full.txt");
  std::ofstream(staged + "/model.txt") << text.substr(0, text.size() / 2);
  std::remove((staged + "/full.txt").c_str());
  ASSERT_EQ(std::rename(staged.c_str(), (run.modelsDir + "/netHalf").c_str()), 0);

  ASSERT_TRUE(run.waitFor([&] {
    return contains(run.log(), "ERROR: could not load the newest neural net in " + run.modelsDir +
                                   ", still using random");
  })) << run.log();
  const int gamesAtError = run.numGames("random");
  ASSERT_TRUE(run.waitFor([&] { return run.numGames("random") >= gamesAtError + 2; })) << run.log();
  // It keeps trying at every poll.
  ASSERT_TRUE(run.waitFor([&] {
    string log = run.log();
    size_t first = log.find("ERROR: could not load the newest neural net");
    return first != string::npos &&
           log.find("ERROR: could not load the newest neural net", first + 1) != string::npos;
  }));

  // Once the file is complete, the next poll loads it.
  if(realBackendLinked()) {
    writeSmallModel(run.modelsDir + "/netHalf/model.txt", "half");
    ASSERT_TRUE(run.waitFor([&] { return run.numGames("netHalf") >= 1; })) << run.log();
  }
  EXPECT_EQ(run.stop(SIGTERM), 0) << run.stderrText();
  EXPECT_TRUE(endsWith(run.log(), "All cleaned up, quitting\n"));
  if(!realBackendLinked()) {
    EXPECT_FALSE(isDir(run.outputDir + "/netHalf"));
  }
  EXPECT_EQ(checkOutput(run.outputDir).numTmp, 0);
}

// A network that parses but cannot be built (a version 6 network labelled 5) is skipped like a damaged one.
TEST(SelfplayEndToEnd, ANetworkThatCannotBeBuiltIsSkippedLikeADamagedOne) {
  if(!realBackendLinked()) GTEST_SKIP() << "networks are only built with a backend";
  SelfplayRun run("", false);
  run.start();
  ASSERT_TRUE(run.waitFor([&] { return run.numGames("random") >= 1; })) << run.log() << run.stderrText();

  const string staged = run.stagingDir + "/netRelabelled";
  ASSERT_EQ(mkdir(staged.c_str(), 0755), 0);
  writeSmallModel(staged + "/model.txt", "relabelled");
  string text = readAll(staged + "/model.txt");
  const size_t versionAt = text.find('\n') + 1;
  ASSERT_EQ(text.substr(versionAt, 2), "6\n");
  text[versionAt] = '5';
  std::ofstream(staged + "/model.txt") << text;
  ASSERT_EQ(std::rename(staged.c_str(), (run.modelsDir + "/netRelabelled").c_str()), 0);

  ASSERT_TRUE(run.waitFor([&] {
    return contains(run.log(), "ERROR: could not load the newest neural net in " + run.modelsDir +
                                   ", still using random") &&
           contains(run.log(),
                    "could not build the network of model file " + run.modelsDir + "/netRelabelled/");
  })) << run.log();
  const int gamesAtError = run.numGames("random");
  ASSERT_TRUE(run.waitFor([&] { return run.numGames("random") >= gamesAtError + 2; })) << run.log();

  // Mended in place, it is loaded at a later poll.
  writeSmallModel(run.modelsDir + "/netRelabelled/model.txt", "relabelled");
  ASSERT_TRUE(run.waitFor([&] { return run.numGames("netRelabelled") >= 1; })) << run.log();
  EXPECT_EQ(run.stop(SIGTERM), 0) << run.stderrText();
  EXPECT_FALSE(contains(run.log(), "Game loop thread 0 failed")) << run.log();
  EXPECT_TRUE(endsWith(run.log(), "All cleaned up, quitting\n"));
}

TEST(SelfplayEndToEnd, AFailingTrainingDirectoryKeepsValidationRowsAndEveryGame) {
  // Each game goes to validation with probability 0.5: with 16 games, both kinds of file are all but certain.
  SelfplayRun run("numGamesTotal = 16\nvalidationProp = 0.5\n");
  // A plain file where the training directory goes: nothing can be written in it, not even by root.
  mkdir(run.outputDir.c_str(), 0755);
  mkdir((run.outputDir + "/random").c_str(), 0755);
  std::ofstream(run.outputDir + "/random/tdata") << "in the way";
  run.start();
  EXPECT_EQ(run.waitForExit(), 0) << run.stderrText();
  const string log = run.log();
  EXPECT_TRUE(contains(log, "could not write training data file " + run.outputDir + "/random/tdata/")) << log;
  EXPECT_EQ(run.numGames("random"), 16);
  OutputCheck check = checkOutput(run.outputDir);
  EXPECT_GT(check.numNpz, 0);  // the validation files
  EXPECT_TRUE(endsWith(log, "All cleaned up, quitting\n"));
}

TEST(SelfplayEndToEnd, AFullDiskKeepsOnlyWholeRecordsAndCompleteDataFiles) {
  // Every file the command writes stops at 4000 bytes: an SGF record takes about 1500 here and a full data
  // file far more, while the log of one game thread still has room.
  SelfplayRun run(
      "numGamesTotal = 8\nnumGameThreads = 1\nmaxRowsPerTrainFile = 100\nmaxRowsPerValFile = 100\n");
  ChildProcess::Result result = ChildProcess::runTorvelWithFileSizeLimit(run.args(), 4000);
  EXPECT_EQ(result.exitCode, 0) << result.err << run.log();
  const string log = run.log();
  EXPECT_TRUE(contains(log, "ERROR: could not write the SGF file of random, games will be missing from it"))
      << log;
  EXPECT_TRUE(contains(log, "TrainingDataWriter: could not write training data file ")) << log;
  EXPECT_TRUE(endsWith(log, "All cleaned up, quitting\n")) << log;

  const string sgfsDir = run.outputDir + "/random/sgfs";
  ASSERT_EQ(TempDir::listOf(sgfsDir).size(), 1u);
  const string sgfs = readAll(sgfsDir + "/" + TempDir::listOf(sgfsDir)[0]);
  ASSERT_FALSE(sgfs.empty());
  EXPECT_EQ(sgfs.back(), '\n') << sgfs;
  OutputCheck check = checkOutput(run.outputDir);
  EXPECT_EQ(check.numTmp, 0);
  EXPECT_GT(check.numSgfLines, 0);
  EXPECT_LT(check.numSgfLines, 8);
}

// Start-up refusals: each ends with a clear message before any game thread starts.
TEST(SelfplayEndToEnd, StartUpRefusals) {
  struct Case {
    string what;
    string extraConfig;
    std::function<void(SelfplayRun&)> prepare;
    string expectedError;
  };
  vector<Case> cases = {
      {"newest network without model file", "",
       [](SelfplayRun& run) {
         publishNet(run.stagingDir, run.modelsDir, "older", "o", 1600000000);
         mkdir((run.modelsDir + "/newer").c_str(), 0755);
       },
       "Error: No neural net to start self-play with: the newest subdirectory of "},
      {"board larger than the data", "bSizes = 9,13\nbSizeRelProbs = 1,1\n", nullptr,
       "Error: GameInitializer: board size 13 in bSizes is larger than the training data's posLen 9"},
      {"two search parameter sets", "numBots = 2\n", nullptr,
       "Error: Can only specify one set of search parameters for self-play"},
      {"newest network cannot be built", "",
       [](SelfplayRun& run) {
         publishNet(run.stagingDir, run.modelsDir, "relabelled", "r", 1600000000);
         const string file = run.modelsDir + "/relabelled/model.txt";
         string text = readAll(file);
         text[text.find('\n') + 1] = '5';
         std::ofstream(file) << text;
       },
       "Error: NNEvaluator: could not build the network of model file "},
  };
  for(const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SelfplayRun run(c.extraConfig);
    if(c.prepare) c.prepare(run);
    ChildProcess::Result result = ChildProcess::runTorvel(run.args());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(contains(result.err, c.expectedError)) << result.err;
    EXPECT_FALSE(contains(run.log(), "Game loop thread")) << run.log();
  }
  // Empty directory options.
  SelfplayRun run;
  vector<string> args = run.args();
  args[6] = "";
  ChildProcess::Result result = ChildProcess::runTorvel(args);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(contains(result.err, "Error: Empty directory specified for models-dir")) << result.err;
}

}  // namespace
