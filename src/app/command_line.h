#pragma once
// The program's own command line (the window, --headless, --help,
// --version), read into one record; `import` has its own (import_command.h).
#include <string>
#include <vector>

#include "core/result.h"

namespace ozmir::app {

struct CommandLine {
  bool headless = false;
  bool help = false;
  bool version = false;
  std::string deepLink;  // the av-import:// link the program was started with
};

// The arguments after the program's name. An option it does not know is an
// error; any other argument that is no deep link is left alone, as the
// system may hand the program more than it asked for.
Result<CommandLine> parseCommandLine(const std::vector<std::string>& args);

// What --help prints.
std::string programHelp();

// What --version prints: the version the update check compares.
std::string programVersion();

}  // namespace ozmir::app
