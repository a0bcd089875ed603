#pragma once
// The rclone stand-in used in tests and demos, installed as `rclone` beside
// the program. rclone has no backend for the platform, so the shim
//  - reads the [arvello] section of the configuration given by --config
//    (or RCLONE_CONFIG), looks its `root` folder id up in the folder map, and
//    runs the real rclone with RCLONE_CONFIG_ARVELLO_TYPE=alias and
//    RCLONE_CONFIG_ARVELLO_REMOTE=<that folder's directory>;
//  - refuses, as the platform does, names the platform rejects when a copy
//    goes into arvello: (see refusalReason), reporting each refused item in
//    rclone's log forms and leaving it out of the copy;
//  - while OZ_SHIM_REFUSE_UPLOADS names a file that exists, answers every
//    upload into arvello: with a 503, as a platform that stops accepting
//    uploads for a while does (nothing is copied);
//  - answers "config create" itself (see answerConfigCreate);
//  - answers "backend drives" (Google's shared drives) with the file named
//    by OZ_SHIM_GDRIVE_DRIVES when that is set;
//  - with OZ_SHIM_CLOUD_DIRS (a file), runs rclone on a copy of the
//    configuration whose cloud sections are aliases of local folders (see
//    withCloudDirs);
//  - passes every other command through unchanged (exec: same output, same
//    exit status).
//
// Folder map: the JSON object {"<folder id>": "<absolute directory>"} in the
// file named by OZ_SHIM_FOLDER_MAP (the demo platform keeps it as
// DATA/folders.json). The real rclone: OZ_REAL_RCLONE, else the first
// `rclone` on PATH that is not the shim itself.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace ozmir::shim {

// ---- command line ----
struct ParsedArgs {
  std::string configPath;                // --config / --config=..., empty when absent
  std::vector<std::string> positionals;  // command and its operands
  bool jsonLog = false;                  // --use-json-log
};
ParsedArgs parseArgs(const std::vector<std::string>& args);

// ---- configuration and folder map ----
// The `root` of the [arvello] section, or nothing without such a section.
std::optional<std::string> arvelloRoot(std::string_view configText);
Result<std::map<std::string, std::string>> parseFolderMap(std::string_view json);

// ---- files, paths and the environment ----
// A file's whole content ("" when it cannot be read); the path is UTF-8.
std::string readWhole(const std::string& utf8Path);
// An environment variable as UTF-8, "" when unset.
std::string envText(const char* name);
// A directory of the folder map as this system names it (under wine, the
// Linux demo platform's "/…" folders are on drive Z:).
std::string folderMapDir(const std::string& dir);
// A local path as the file calls take it: on Windows the extended form, so
// that trees deeper than 260 characters can be read.
std::filesystem::path longForm(const std::filesystem::path& p);

// ---- names the platform refuses ----
// Why the platform refuses this name, or nothing. Rules: more than 200
// characters; a space at its start or end; one of \ : * ? " < > |.
std::optional<std::string> refusalReason(std::string_view name);

struct Refusal {
  std::string path;  // relative to the copy's source, "/"-separated
  std::string name;  // the refused element
  bool isDir = false;
  std::string reason;
};

// Refused files and folders of a local source tree (nothing is listed below
// a refused folder: the platform never gets to create it).
std::vector<Refusal> scanLocalTree(const std::string& root);
// The same from `rclone lsjson -R` output.
Result<std::vector<Refusal>> scanListing(std::string_view lsjson);

// The platform's message for a refused item: "[File] arvello: invalid name
// "x": <reason>" (or [Folder]).
std::string refusalMessage(const Refusal& r);
// One log line as rclone writes it: a JSON record at level "error", or the
// text form "YYYY/MM/DD HH:MM:SS ERROR : path: message". Files read
// "Failed to copy: " before the platform's message, as rclone reports them.
std::string refusalLogLine(const Refusal& r, bool json);
// rclone filter rules ("- /path" lines) that leave the refused items out.
std::string filterRules(const std::vector<Refusal>& refused);
// A path as a rclone filter pattern matching just that path.
std::string escapeFilterPath(std::string_view path);

// ---- cloud services as local folders ----
// The configuration with every section named in the map replaced by an
// alias of a local folder. Map: {"<section>": {"key": "<key>", "dirs":
// {"<value of that key>": "<absolute directory>"}}}; an empty value names
// the folder of a section without the key.
Result<std::string> withCloudDirs(std::string_view configText, std::string_view mapJSON);

// ---- sign-in of a cloud source ----
// "config create name type key value ...": writes the section with a token
// line into the configuration (replacing one of that name) and prints it,
// as rclone does after the browser sign-in. OZ_SHIM_OAUTH_WAIT makes it wait
// until it is ended (a user still in the browser); OZ_SHIM_OAUTH_FAIL makes
// it fail with that text. OZ_SHIM_MS_DRIVE ("<id> <type>") is the drive a
// OneDrive-type remote gets, as rclone picks the account's own drive.
int answerConfigCreate(const ParsedArgs& parsed);
// The configuration text without the section `name`.
std::string withoutSection(std::string_view configText, std::string_view name);

}  // namespace ozmir::shim
