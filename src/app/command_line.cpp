/*
 * Turns the argument list into one record and supplies the texts for --help and --version. Parsing
 * only fills fields; printing or opening anything is left to the caller.
 */
#include "app/command_line.h"

#include "app/deep_link.h"
#include "core/build_settings.h"
#include "core/text.h"

namespace ozmir::app {

Result<CommandLine> parseCommandLine(const std::vector<std::string>& args) {
  CommandLine cl;
  std::vector<std::string> rest;
  for (const auto& a : args) {
    // Known options are matched before the test for a leading dash, which would refuse them. An
    // unknown option fails the whole parse, even after --help.
    if (a == "--headless") cl.headless = true;
    else if (a == "--help" || a == "-h" || a == "/?") cl.help = true;
    else if (a == "--version") cl.version = true;
    else if (a.starts_with("-")) return failf("unknown option {}", quote(a));
    else rest.push_back(a);
  }
  // Only the first other argument is looked at, and only a deep link is used.
  if (!rest.empty() && isDeepLinkArgument(rest.front())) cl.deepLink = rest.front();
  return cl;
}

std::string programHelp() {
  return R"(Usage: ozmirimport [--headless]
       ozmirimport import --source PATH [--source PATH ...] --dest "Root/Sub/Folder" [options]
       ozmirimport --help | --version

Imports folders and files from this computer, a file server or a cloud storage
into the platform, and accounts for every file.

  (no option)     opens the window: sign in, choose what to import, follow it
  --headless      runs without a window and prints the address of the page to
                  open in a browser
  import          imports without the window, with the sign-in the window stored;
                  'ozmirimport import --help' tells more
  --help          prints this help
  --version       prints the program's version
)";
}

// The version is trimmed so that whitespace around the build's value cannot split the line; the
// output ends with the one newline added here.
std::string programVersion() { return std::string("ozmirimport ") + trimSpace(build::kProductVersion) + "\n"; }

}  // namespace ozmir::app
