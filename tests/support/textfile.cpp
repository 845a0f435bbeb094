/*
 * Copies a file's raw bytes into a string through stream buffers.
 */
#include "tests/support/textfile.h"

#include <fstream>
#include <sstream>

std::string TextFile::read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
