/*
 * Runs a Python script as a child process and parses the text it prints into arrays. The output is
 * taken as pairs of lines, a header with name, dtype and shape followed by the values in order. A
 * failed exit returns early, with ok still false and the error filled in.
 */
#include "tests/support/npzdump.h"

#include <sstream>

#include "core/global.h"
#include "tests/support/childprocess.h"

namespace {
const char* const PYTHON = "/usr/bin/python3";

std::string scriptPath() { return std::string(TORVEL_SOURCE_DIR) + "/tests/support/dump_npz.py"; }

std::vector<double> parseValues(const std::string& line) {
  std::vector<double> values;
  std::istringstream in(line);
  std::string token;
  while(in >> token)
    values.push_back(Global::stringToDouble(token));
  return values;
}
}  // namespace

bool NpzDump::available() {
  ChildProcess::Result r = ChildProcess::runProgram({PYTHON, "-c", "import numpy"});
  return r.exitCode == 0;
}

NpzDump::Archive NpzDump::read(const std::string& path, const std::vector<std::string>& unpack) {
  std::vector<std::string> argv{PYTHON, scriptPath()};
  for(const std::string& name : unpack) {
    argv.push_back("--unpack");
    argv.push_back(name);
  }
  argv.push_back(path);
  ChildProcess::Result r = ChildProcess::runProgram(argv);

  Archive archive;
  if(r.exitCode != 0) {
    archive.error = "exit code " + Global::intToString(r.exitCode) + ": " + r.err;
    return archive;
  }
  std::vector<std::string> lines = Global::split(r.out, '\n');
  for(size_t i = 0; i < lines.size(); i += 2) {
    std::vector<std::string> head = Global::splitWhitespace(lines[i]);
    Array a;
    std::string name = head.at(0);
    if(Global::isSuffix(name, ":bits")) {
      // A ":bits" entry starts as a copy of its base array, which must therefore have been printed
      // earlier, as at() throws otherwise. The last axis counts bits instead of bytes, so shape
      // 2,3 becomes 2,24.
      a = archive.arrays.at(name.substr(0, name.size() - 5));
      a.dtype = "bits";
      a.shape.back() *= 8;
    } else {
      a.dtype = head.at(1);
      // A header of two fields leaves the shape empty, as for a scalar.
      if(head.size() > 2)
        for(const std::string& d : Global::split(head[2], ','))
          a.shape.push_back(Global::stringToInt64(d));
      archive.names.push_back(name);
    }
    a.values = parseValues(i + 1 < lines.size() ? lines[i + 1] : "");
    archive.arrays[name] = a;
  }
  archive.ok = true;
  return archive;
}
