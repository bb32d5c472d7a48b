// The server's command line: what it asks for, read before anything is
// started or written.
#pragma once

#include <string>
#include <vector>

namespace orv {

struct CommandLine {
  enum class Action {
    kRun,    // start the server in programFolder
    kUsage,  // print the usage and exit 0
    kError,  // print the error and the usage and exit 2
  };
  Action action = Action::kRun;
  // As given, or empty for the working directory.
  std::string programFolder;
  // What is wrong with the command line, in words.
  std::string error;
};

// Reads the arguments after the program's name.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The usage text, with the name the program was started by.
std::string UsageText(const std::string& programName);

}  // namespace orv
