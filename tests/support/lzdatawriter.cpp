/*
 * Saves the scenario as JSON beside the output, lets a Python script turn it into the training
 * file, and throws if the script fails.
 */
#include "tests/support/lzdatawriter.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "tests/support/childprocess.h"

void LZDataWriter::write(const std::string& scenarioJson, const std::string& outPath) {
  const std::string scenarioPath = outPath + ".scenario.json";
  {
    // The enclosing scope closes the stream, so the text is complete before the script reads it.
    std::ofstream out(scenarioPath);
    out << scenarioJson;
    if(!out) throw std::runtime_error("could not write " + scenarioPath);
  }
  const std::string script = std::string(TORVEL_SOURCE_DIR) + "/tests/support/write_lz_data.py";
  ChildProcess::Result r = ChildProcess::runProgram({"/usr/bin/python3", script, scenarioPath, outPath});
  std::remove(scenarioPath.c_str());
  if(r.exitCode != 0) throw std::runtime_error("write_lz_data.py failed: " + r.err);
}
