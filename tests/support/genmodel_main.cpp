// torvel_genmodel: writes a model file with seeded random weights, for tests and the bundled default model.
#include <iostream>

#include "commands/commandframe.h"
#include "core/errors.h"
#include "tests/support/modelwriter.h"

// Turns the command line into a RandomModelShape, builds the network from it and writes the file.
// The options are declared, registered with cmd, parsed together and only then copied into the
// shape. Returns 0 on success, 1 for a StringError while building or writing, and the result of
// reportArgException for bad arguments.
int main(int argc, char* argv[]) {
  // Its initial field values serve as the defaults of most options below, so a changed default in
  // the shape changes this tool too.
  ModelWriter::RandomModelShape shape;
  std::string output;
  bool gzip = false;
  try {
    CommandFrame::CommandLine cmd("Write a model file with seeded random weights");
    // The empty first string leaves the option without a one-letter flag, and true makes it the
    // one option that must be given.
    TCLAP::ValueArg<std::string> outputArg("", "output", "Model file to write", true, "", "FILE");
    TCLAP::SwitchArg gzipArg("", "gzip", "Compress the file with gzip");
    TCLAP::ValueArg<std::string> seedArg("", "seed", "Seed text of the weights", false, shape.seed, "TEXT");
    TCLAP::ValueArg<std::string> nameArg("", "name", "Model name", false, shape.name, "NAME");
    TCLAP::ValueArg<int> versionArg("", "modelVersion", "Model version, 1 to 6", false, shape.version, "N");
    TCLAP::ValueArg<std::string> blocksArg(
        "", "blocks", "One letter per trunk block: o ordinary, d dilated, g global pooling", false,
        shape.blocks, "LETTERS");
    TCLAP::ValueArg<int> xSizeArg("", "xSize", "Board width stated by version 1 and 2 files", false,
                                  shape.xSize, "N");
    TCLAP::ValueArg<int> ySizeArg("", "ySize", "Board height stated by version 1 and 2 files", false,
                                  shape.ySize, "N");
    // -1 stands for "not given": randomModelDesc replaces a negative count by the version's own
    // number, while an explicit 0 is kept and refused there.
    TCLAP::ValueArg<int> inputArg("", "inputChannels", "Spatial input channels (default: the version's)",
                                  false, -1, "N");
    TCLAP::ValueArg<int> inputGlobalArg("", "inputGlobalChannels",
                                        "Global input channels (default: the version's)", false, -1, "N");
    TCLAP::ValueArg<int> trunkArg("", "trunkChannels", "Trunk channels", false, shape.trunkChannels, "N");
    // When left at -1 this becomes regular plus dilated channels, for example 12 + 4 = 16. An
    // explicit value sets the inner width of ordinary blocks only; the other kinds work theirs out
    // from their own channel counts.
    TCLAP::ValueArg<int> midArg("", "midChannels", "Mid channels (default: regular + dilated)", false, -1,
                                "N");
    TCLAP::ValueArg<int> regularArg("", "regularChannels", "Regular channels", false, shape.regularChannels,
                                    "N");
    TCLAP::ValueArg<int> dilatedArg("", "dilatedChannels", "Dilated channels", false, shape.dilatedChannels,
                                    "N");
    TCLAP::ValueArg<int> gpoolArg("", "gpoolChannels", "Global pooling channels", false, shape.gpoolChannels,
                                  "N");
    TCLAP::ValueArg<int> p1Arg("", "p1Channels", "Policy head p1 channels", false, shape.p1Channels, "N");
    TCLAP::ValueArg<int> g1Arg("", "g1Channels", "Policy head g1 channels", false, shape.g1Channels, "N");
    TCLAP::ValueArg<int> v1Arg("", "v1Channels", "Value head v1 channels", false, shape.v1Channels, "N");
    TCLAP::ValueArg<int> v2Arg("", "v2Channels", "Value head v2 channels", false, shape.v2Channels, "N");
    TCLAP::ValueArg<int> initialConvArg("", "initialConvSize", "Filter size of the first convolution", false,
                                        shape.initialConvSize, "N");
    TCLAP::ValueArg<int> convArg("", "convSize", "Filter size of the block convolutions", false,
                                 shape.convSize, "N");
    TCLAP::ValueArg<int> dilationArg("", "dilation", "Dilation of the dilated convolutions", false,
                                     shape.dilation, "N");
    std::vector<std::string> bnModes = {"random", "both", "bias", "scale", "none"};
    TCLAP::ValuesConstraint<std::string> bnConstraint(bnModes);
    // bnArg is given the address of the constraint, which therefore has to live until parsing is
    // over.
    TCLAP::ValueArg<std::string> bnArg("", "bnFlags", "Stored batch-norm scales and biases", false, "random",
                                       &bnConstraint);
    // An option that is declared but not added here would be unknown to the parser.
    cmd.add(outputArg);
    cmd.add(gzipArg);
    cmd.add(seedArg);
    cmd.add(nameArg);
    cmd.add(versionArg);
    cmd.add(blocksArg);
    cmd.add(xSizeArg);
    cmd.add(ySizeArg);
    cmd.add(inputArg);
    cmd.add(inputGlobalArg);
    cmd.add(trunkArg);
    cmd.add(midArg);
    cmd.add(regularArg);
    cmd.add(dilatedArg);
    cmd.add(gpoolArg);
    cmd.add(p1Arg);
    cmd.add(g1Arg);
    cmd.add(v1Arg);
    cmd.add(v2Arg);
    cmd.add(initialConvArg);
    cmd.add(convArg);
    cmd.add(dilationArg);
    cmd.add(bnArg);
    // The getValue calls have to come after this; before it they would give only the defaults.
    cmd.parse(argc, argv);

    output = outputArg.getValue();
    gzip = gzipArg.getValue();
    shape.seed = seedArg.getValue();
    shape.name = nameArg.getValue();
    shape.version = versionArg.getValue();
    shape.blocks = blocksArg.getValue();
    shape.xSize = xSizeArg.getValue();
    shape.ySize = ySizeArg.getValue();
    shape.numInputChannels = inputArg.getValue();
    shape.numInputGlobalChannels = inputGlobalArg.getValue();
    shape.trunkChannels = trunkArg.getValue();
    shape.midChannels = midArg.getValue();
    shape.regularChannels = regularArg.getValue();
    shape.dilatedChannels = dilatedArg.getValue();
    shape.gpoolChannels = gpoolArg.getValue();
    shape.p1Channels = p1Arg.getValue();
    shape.g1Channels = g1Arg.getValue();
    shape.v1Channels = v1Arg.getValue();
    shape.v2Channels = v2Arg.getValue();
    shape.initialConvSize = initialConvArg.getValue();
    shape.convSize = convArg.getValue();
    shape.dilation = dilationArg.getValue();
    const std::string& bn = bnArg.getValue();
    // The constraint has let through only the five listed words, so the last case is reached for
    // "random" alone.
    shape.bnFlags = bn == "both"    ? ModelWriter::BNFlags::SCALE_AND_BIAS
                   : bn == "bias"  ? ModelWriter::BNFlags::BIAS_ONLY
                   : bn == "scale" ? ModelWriter::BNFlags::SCALE_ONLY
                   : bn == "none"  ? ModelWriter::BNFlags::NONE
                                   : ModelWriter::BNFlags::RANDOM;
  } catch(const TCLAP::ArgException& e) {
    return CommandFrame::reportArgException(e);
  }

  try {
    // Ranges are checked here and not by the parser: a modelVersion of 9 parses well, then ends in
    // exit code 1. The description is complete before the output is opened, so a refused shape
    // leaves an existing file as it was.
    ModelDesc desc = ModelWriter::randomModelDesc(shape);
    ModelWriter::writeModelFile(output, desc, gzip);
  } catch(const StringError& e) {
    std::cerr << "Error: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
