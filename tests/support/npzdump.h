#ifndef TESTS_SUPPORT_NPZDUMP_H_
#define TESTS_SUPPORT_NPZDUMP_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// An .npz archive as NumPy itself reads it: tests/support/dump_npz.py run under the system python3.
namespace NpzDump {

struct Array {
  std::string dtype;  // NumPy's dtype.str, e.g. "<f4"
  std::vector<int64_t> shape;
  std::vector<double> values;  // C order; booleans as 0/1
};

struct Archive {
  bool ok = false;
  std::string error;                    // the reader's standard error and exit code when not ok
  std::vector<std::string> names;       // in archive order
  std::map<std::string, Array> arrays;  // uint8 arrays asked to be unpacked also appear as "<name>:bits"
};

// Whether python3 with NumPy is there to read archives at all.
bool available();

Archive read(const std::string& path, const std::vector<std::string>& unpack = {});

}  // namespace NpzDump

#endif  // TESTS_SUPPORT_NPZDUMP_H_
