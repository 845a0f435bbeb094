#ifndef COMMANDS_COMMANDFRAME_H_
#define COMMANDS_COMMANDFRAME_H_

// Long option names take a single dash (-config, -help). The build defines this for every file; the
// fallback keeps a stray include consistent with the rest of the program.
#ifndef TCLAP_NAMESTARTSTRING
#define TCLAP_NAMESTARTSTRING "-"
#endif
#include <tclap/CmdLine.h>

#include <string>

namespace CommandFrame {

// The option parser shared by every command main: blank-separated values, version "1.0", and the
// library's own -help/-h and -version switches and parse-error handling.
class CommandLine : public TCLAP::CmdLine {
 public:
  explicit CommandLine(const std::string& description) : TCLAP::CmdLine(description, ' ', "1.0", true) {}
};

// Reports an option error raised outside the library's own parsing ("Error: <text> for argument <id>")
// on standard error and returns the exit status for it.
int reportArgException(const TCLAP::ArgException& e);

}  // namespace CommandFrame

#endif  // COMMANDS_COMMANDFRAME_H_
