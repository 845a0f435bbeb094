#ifndef TESTS_SUPPORT_LZDATAWRITER_H_
#define TESTS_SUPPORT_LZDATAWRITER_H_

#include <string>

// Leela Zero text-format training files written by an independent Python script
// (tests/support/write_lz_data.py, whose header documents the scenario's JSON).
namespace LZDataWriter {

// Writes the file for the scenario; throws std::runtime_error with the script's error output on failure.
void write(const std::string& scenarioJson, const std::string& outPath);

}  // namespace LZDataWriter

#endif  // TESTS_SUPPORT_LZDATAWRITER_H_
