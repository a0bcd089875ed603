/*
 * Reads the options of the import command into one ImportCommand and works out the folder names
 * its sources and destination stand for. parseImportCommand has two phases: a loop fills the
 * record and stops at the first bad argument, then the record is checked as a whole. A source
 * counts as cloud or local by its text alone, through isCloudSource, and splitCloudSource relies
 * on a yes from it. The last element of a source names its folder on the platform, so it must be
 * non-blank and unique.
 */
#include "app/import_command.h"

#include <cctype>
#include <set>

#include "core/path_text.h"
#include "core/text.h"
#include "sources/local_walk.h"

namespace ozmir::app {

bool isImportCommand(const std::vector<std::string>& args) { return !args.empty() && args.front() == "import"; }

// A one-letter prefix is taken as a drive, so "a:Docs" is local while "ab:Docs" is cloud. A slash
// before the colon also rules a remote out, so "/srv/a:b" stays a local path.
bool isCloudSource(std::string_view source) {
  auto colon = source.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  // "C:\Data" and "C:/Data" are drives, not a remote named "C".
  if (colon == 1 && std::isalpha(static_cast<unsigned char>(source[0]))) return false;
  for (char c : source.substr(0, colon))
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ' ')) return false;
  return true;
}

// Needs a source with a colon: without one, colon + 1 wraps to 0 and both halves hold the whole
// text. Only the first colon splits, and slashes at either end go, so "dropbox:/a:b/" gives
// {"dropbox", "a:b"}.
std::pair<std::string, std::string> splitCloudSource(std::string_view source) {
  auto colon = source.find(':');
  std::string path(source.substr(colon + 1));
  while (!path.empty() && path.back() == '/') path.pop_back();
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  return {std::string(source.substr(0, colon)), path};
}

std::string sourceLastElement(std::string_view source) {
  if (!isCloudSource(source)) return sources::localRootName(source);
  auto [remote, path] = splitCloudSource(source);
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Blank parts are dropped, so "/Root//Sub/" gives {"Root", "Sub"}; the parts that stay are not
// trimmed.
std::vector<std::string> destinationParts(std::string_view dest) {
  std::vector<std::string> parts;
  for (auto& p : splitText(dest, '/'))
    if (!trimSpace(p).empty()) parts.push_back(p);
  return parts;
}

Result<ImportCommand> parseImportCommand(const std::vector<std::string>& args) {
  ImportCommand c;
  // Takes i by reference and moves it onto the value, so the loop does not read that value as an
  // option. In "--dest --report r.csv" the value of --dest counts as missing; a value starting
  // with a single dash is accepted.
  auto value = [&](size_t& i, std::string_view option) -> Result<std::string> {
    if (i + 1 >= args.size() || args[i + 1].empty() || args[i + 1].starts_with("--"))
      return failf("{} needs a value", option);
    return args[++i];
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") c.help = true;
    else if (a == "--source") c.sources.push_back(OZ_TRY(value(i, a)));
    else if (a == "--dest") {
      // A non-empty dest proves an earlier --dest, because value() refuses empty values.
      if (!c.dest.empty()) return fail("--dest is given twice");
      c.dest = OZ_TRY(value(i, a));
    } else if (a == "--report") {
      if (!c.report.empty()) return fail("--report is given twice");
      c.report = OZ_TRY(value(i, a));
    } else if (a == "--incremental") c.incremental = true;
    else if (a == "--check-names") c.checkNames = true;
    else if (a.starts_with("-")) return failf("unknown option {}", quote(a));
    else return failf("unexpected argument {}", quote(a));
  }
  // Help needs no source or destination, so it returns before those checks; a bad argument
  // anywhere on the line has already failed above.
  if (c.help) return c;
  if (c.sources.empty()) return fail("no --source given");
  if (c.dest.empty()) return fail("no --dest given");
  if (destinationParts(c.dest).empty()) return failf("--dest {} names no folder", quote(c.dest));
  // "dropbox:A/Docs" and "box:B/Docs" both give "Docs": the second insert finds the name taken and
  // the command is refused.
  std::set<std::string> names;
  for (const auto& s : c.sources) {
    std::string name = sourceLastElement(s);
    if (trimSpace(name).empty())
      return failf("--source {} names no folder: choose a folder, not a whole drive or account", quote(s));
    if (!names.insert(name).second)
      return failf("two sources are both named {}: they would land in one folder of the platform", quote(name));
  }
  return c;
}

// The exit statuses in this text repeat the values of ImportExit and must change with them.
std::string importCommandHelp() {
  return R"(Usage: ozmirimport import --source PATH [--source PATH ...] --dest "Root/Sub/Folder"
                        [--incremental] [--check-names] [--report FILE.csv]

Imports folders into the platform without the window, with the sign-in the
window stored (sign in once in the window first).

  --source PATH     a folder of this computer or of a file server, or a folder of a
                    connected cloud source as REMOTE:Folder (e.g. dropbox:Equipe);
                    repeat for several; each lands in a folder of its own name, so
                    two sources may not share their last element
  --dest PATH       the platform folder to import into, by its names from the root
                    (e.g. "Documents partagés/Projets"); it must exist
  --incremental     a selection already imported: copy only the files added or
                    changed since the last pass; files removed from the source are
                    reported, never deleted on the platform (a selection never
                    imported gets a whole first pass)
  --check-names     list the names the platform would refuse before copying
                    (those files are still tried, and reported as failed)
  --report FILE     write the CSV report (type;path;status;error_message) at the end
  --help            this text

Running the same command again after an interruption resumes it.
The command does not run while the OzmirImport window is open.

Exit status:
  0  complete: every file is on the platform
  1  error before anything was copied (bad arguments, no sign-in, unknown
     destination, not enough room, the window is open)
  2  finished, but some files did not arrive (see the report)
  3  interrupted (Ctrl+C); run the same command again to resume
)";
}

}  // namespace ozmir::app
