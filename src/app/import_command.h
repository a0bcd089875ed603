#pragma once
// The unattended import command: `ozmirimport import --source … --dest …`,
// read from the command line into one record. Reading is pure; whether a
// source exists or the destination is on the platform is checked later.
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace ozmir::app {

// Exit statuses of the command, as documented in its help.
enum class ImportExit : int {
  Complete = 0,     // every file is on the platform
  NotStarted = 1,   // an error before anything was copied
  FilesFailed = 2,  // finished, with files that did not arrive
  Interrupted = 3,  // stopped (Ctrl+C); the same command resumes
};

struct ImportCommand {
  std::vector<std::string> sources;  // local folders, or "remote:Folder" of a connected cloud source
  std::string dest;                  // "Root/Sub/Folder" on the platform
  bool incremental = false;
  bool checkNames = false;
  std::string report;  // CSV file; empty: none
  bool help = false;
};

// Whether the arguments after the program name ask for the command.
bool isImportCommand(const std::vector<std::string>& args);

// The arguments after "import". Every fault of the command line itself is
// an error here: unknown options, missing values, no source or destination,
// two sources with the same last element, a destination that is not a path.
Result<ImportCommand> parseImportCommand(const std::vector<std::string>& args);

// A cloud source is "remote:path" with a remote name of letters, digits, '_',
// '-', '.' or ' ' (rclone's), and not a Windows drive letter ("C:\…").
bool isCloudSource(std::string_view source);
// "dropbox:Equipe/Projets" -> {"dropbox", "Equipe/Projets"}.
std::pair<std::string, std::string> splitCloudSource(std::string_view source);
// The name the source's folder gets on the platform: its last element.
std::string sourceLastElement(std::string_view source);

// The platform path split into its folder names ("Root/Sub" -> {"Root", "Sub"}).
std::vector<std::string> destinationParts(std::string_view dest);

// The text of --help.
std::string importCommandHelp();

}  // namespace ozmir::app
