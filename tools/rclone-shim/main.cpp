// rclone stand-in for tests and demos; see shim.h.
#include <algorithm>
#include <cstdio>
#include <random>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/path_utf8.h"
#include "core/text.h"
#include "os/console.h"
#include "os/process.h"
#include "shim.h"

namespace {
using namespace ozmir;
namespace fs = std::filesystem;

constexpr int kUncategorised = 1;  // rclone 1.60's status for failed transfers
constexpr int kDirNotFound = 3;

using shim::readWhole;
std::string env(const char* name) { return shim::envText(name); }

int die(int code, const std::string& text) {
  std::cerr << "rclone-shim: " << text << std::endl;
  return code;
}

// "remote:path" (or ":backend:path") rather than a local path.
bool isRemotePath(std::string_view p) {
  // A colon counts only when no slash comes before it: "gdrive:a/b" is remote, "dir/a:b" is local.
  std::size_t colon = p.find(':');
  return colon != std::string_view::npos && p.substr(0, colon).find('/') == std::string_view::npos;
}

const std::vector<std::string> kCopyCommands = {"copy", "sync", "move", "copyto", "moveto"};

// Reports the refused items, then runs the real rclone as a child with a filter that leaves them
// out. It cannot replace the process as main does, because the filter file must be removed and the
// exit status adjusted once the copy has ended.
int runWithRefusals(const std::string& real, const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
                    const shim::ParsedArgs& parsed, const std::vector<shim::Refusal>& refused) {
  for (const auto& r : refused) std::cerr << shim::refusalLogLine(r, parsed.jsonLog) << '\n';
  // The child inherits this stderr, so the refusals go out before it starts writing.
  std::cerr.flush();

  fs::path filter = fs::temp_directory_path() /
                    ("oz-shim-filter-" + std::to_string(std::random_device{}()) + ".txt");
  {
    std::ofstream out(filter, std::ios::binary | std::ios::trunc);
    out << shim::filterRules(refused);
    if (!out) return die(kUncategorised, "cannot write " + core::pathToUtf8(filter));
  }
  // The filter goes in front of the caller's arguments, because after a "--" among them it would
  // be read as an operand.
  std::vector<std::string> childArgs{"--filter-from", core::pathToUtf8(filter)};
  childArgs.insert(childArgs.end(), args.begin(), args.end());
  os::Command cmd{.spec = {.program = real, .args = childArgs, .extraEnv = extraEnv, .output = os::Output::Inherit}};
  auto status = cmd.start();
  // Stays empty when the child did not start or could not be waited for.
  std::optional<os::ExitStatus> exit;
  if (status) {
    if (auto st = cmd.process->wait()) exit = *st;
  }
  std::error_code ec;
  fs::remove(filter, ec);
  if (!status) return die(kUncategorised, status.error().message());
  // The child's own failure takes precedence: exit code 3 is passed on as 3, while an unknown or
  // non-positive code becomes 1.
  if (!exit || !exit->success()) return exit && exit->code > 0 ? exit->code : kUncategorised;

  std::string summary = "Failed to copy with " + std::to_string(refused.size()) +
                        " errors: last error was: the platform refused " + std::to_string(refused.size()) + " name(s)";
  if (parsed.jsonLog)
    std::cerr << R"({"level":"error","msg":")" << summary << R"(","source":"arvello/names.go:1"})" << '\n';
  else
    std::cerr << summary << '\n';
  // The rest was copied, yet the run counts as failed, because each refused item stands for a
  // failed transfer.
  return kUncategorised;
}

// The platform answering every upload with 503 while OZ_SHIM_REFUSE_UPLOADS
// names a file that exists: rclone's dry run finds what the copy would
// send, and each of those files is reported as rclone reports a failed
// upload. Nothing reaches the storage folder.
int refuseUploads(const std::string& real, const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
  std::vector<std::string> dry{"--dry-run"};
  dry.insert(dry.end(), args.begin(), args.end());
  os::Command cmd{.spec = {.program = real, .args = dry, .extraEnv = extraEnv}};
  // The output is captured instead of inherited, since the dry run's log is only raw material for
  // the records below.
  auto run = os::runToEnd(cmd);
  if (!run.status) return die(kUncategorised, run.status.error().message());
  int refused = 0;
  for (const auto& line : splitText(run.out + run.err, '\n')) {
    auto j = nlohmann::json::parse(line, nullptr, false);
    // Only JSON log records can match; plain text lines parse to a discarded value and are passed
    // over.
    if (!j.is_object() || !j.value("msg", std::string()).starts_with("Skipped copy as --dry-run")) continue;
    nlohmann::ordered_json e;
    e["level"] = "error";
    e["msg"] = "Failed to copy: HTTP error 503 (503 Service Unavailable) returned body: "
               "\"the platform is not accepting uploads for now\"";
    e["object"] = j.value("object", std::string());
    e["objectType"] = "*local.Object";
    e["source"] = "operations/copy.go:1";
    // A file name that is not valid UTF-8 gets replacement characters here; the default handler
    // would throw.
    std::cerr << e.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    refused++;
  }
  std::cerr << R"({"level":"error","msg":"Failed to copy with )" << refused
            << R"( errors: last error was: HTTP error 503","source":"cmd/cmd.go:1"})" << std::endl;
  // A copy that had nothing to send succeeds even while uploads are refused.
  return refused > 0 ? kUncategorised : 0;
}

// The real rclone: OZ_REAL_RCLONE, else "rclone-real" beside the shim (the
// Windows demo layout), else the first rclone on PATH that is not the shim.
Result<std::string> realRclone() {
  // The override is returned without a check, so a wrong path shows only when the program is
  // started.
  if (std::string real = env("OZ_REAL_RCLONE"); !real.empty()) return real;
  auto self = os::executablePath();
  if (self) {
    fs::path beside = self->parent_path() / core::pathFromUtf8(os::executableName("rclone-real"));
    std::error_code ec;
    if (fs::is_regular_file(beside, ec)) return core::pathToUtf8(beside);
  }
  // The shim is itself installed as rclone, so its own path goes along to be left out of the
  // search; finding itself would start it again and again.
  auto found = os::findOnPath("rclone", self ? *self : fs::path());
  if (!found) return fail("the real rclone is not on PATH (or set OZ_REAL_RCLONE)");
  return core::pathToUtf8(*found);
}

}  // namespace

// Commands the shim answers itself return first, before a real rclone is needed. After that the
// order matters: the configuration may be swapped for a copy with cloud aliases, the arvello root
// is read from the result, and the copy checks use the alias environment built from that root.
// What is left goes to the real rclone.
int main(int argc, char** argv) {
  std::vector<std::string> args = os::commandArguments(argc, argv);
  auto parsed = shim::parseArgs(args);
  if (parsed.positionals.size() >= 2 && parsed.positionals[0] == "config" && parsed.positionals[1] == "create")
    return shim::answerConfigCreate(parsed);
  // Google's shared drives cannot be listed offline: the answer is the file
  // OZ_SHIM_GDRIVE_DRIVES names, printed as rclone prints the list.
  if (std::string drives = env("OZ_SHIM_GDRIVE_DRIVES"); !drives.empty() && parsed.positionals.size() >= 2 &&
      parsed.positionals[0] == "backend" && parsed.positionals[1] == "drives") {
    if (!fs::exists(core::pathFromUtf8(drives))) return die(kUncategorised, "no shared drive list at " + drives);
    std::cout << readWhole(drives) << std::flush;
    return 0;
  }

  auto found = realRclone();
  if (!found) return die(kUncategorised, found.error().message());
  const std::string real = *found;

  // The flag wins over the environment variable. With neither, the path stays empty, and both the
  // cloud map and the root lookup are skipped.
  std::string configPath = parsed.configPath.empty() ? env("RCLONE_CONFIG") : parsed.configPath;
  if (std::string cloudMap = env("OZ_SHIM_CLOUD_DIRS"); !cloudMap.empty() && !configPath.empty()) {
    auto local = shim::withCloudDirs(readWhole(configPath), readWhole(cloudMap));
    if (!local) return die(kUncategorised, local.error().message());
    // One copy per content, written whole before it is used: runs started
    // at once may share it.
    std::string copy = configPath + ".cloud-" + std::to_string(std::hash<std::string>{}(*local));
    // The random suffix keeps runs that start together from writing to the same temporary file.
    std::string tmp = copy + "." + std::to_string(std::random_device{}());
    {
      std::ofstream out(core::pathFromUtf8(tmp), std::ios::binary | std::ios::trunc);
      out << *local;
      if (!out) return die(kUncategorised, "cannot write " + tmp);
    }
    // The stream was closed at the end of the block above, so the file is complete when it takes
    // its final name.
    fs::rename(core::pathFromUtf8(tmp), core::pathFromUtf8(copy));
    bool replaced = false;
    // Both spellings of the flag are redirected, at each place they occur. The loop stops at "--",
    // since later arguments are operands even if they look like the flag.
    for (std::size_t i = 0; i < args.size() && args[i] != "--"; ++i) {
      if (args[i] == "--config" && i + 1 < args.size()) {
        args[++i] = copy;
        replaced = true;
      } else if (args[i].starts_with("--config=")) {
        args[i] = "--config=" + copy;
        replaced = true;
      }
    }
    // No flag was found, so the path came from RCLONE_CONFIG; the new flag goes first to stay
    // ahead of any "--".
    if (!replaced) args.insert(args.begin(), {"--config", copy});
    configPath = copy;
  }
  // No value means there is no [arvello] section and no alias is set up; an empty string means a
  // section without a root, which is still looked up in the map.
  std::optional<std::string> root;
  if (!configPath.empty()) root = shim::arvelloRoot(readWhole(configPath));

  bool usesArvello = false;
  for (const auto& p : parsed.positionals) usesArvello = usesArvello || p.starts_with("arvello:");

  std::vector<std::string> extraEnv;
  if (root) {
    std::string mapFile = env("OZ_SHIM_FOLDER_MAP");
    auto map = shim::parseFolderMap(mapFile.empty() ? "" : readWhole(mapFile));
    // The default iterator only fills the variable when the map failed to load; map is tested
    // before dir is compared.
    auto dir = map ? map->find(*root) : decltype(map->end()){};
    if (map && dir != map->end()) {
      // rclone takes RCLONE_CONFIG_<remote>_<key> variables ahead of the configuration file, so
      // arvello: becomes an alias without an edit to that file.
      extraEnv = {"RCLONE_CONFIG_ARVELLO_TYPE=alias", "RCLONE_CONFIG_ARVELLO_REMOTE=" + shim::folderMapDir(dir->second)};
    } else if (usesArvello) {
      // An unmapped root matters only when an operand names arvello:, so other commands carry on.
      // With no map file set, the text parsed above was empty, and that error is added in
      // brackets.
      return die(kDirNotFound, "directory not found: no folder " + quote(*root) + " in the folder map " +
                                   quote(mapFile) + (map ? "" : " (" + map.error().message() + ")"));
    }
  }

  const auto& pos = parsed.positionals;
  // The operands are command, source and destination, so a copy out of arvello: is not checked.
  bool copyIntoPlatform = pos.size() >= 3 && pos[2].starts_with("arvello:") &&
                          std::find(kCopyCommands.begin(), kCopyCommands.end(), pos[0]) != kCopyCommands.end();
  if (std::string marker = env("OZ_SHIM_REFUSE_UPLOADS");
      copyIntoPlatform && !marker.empty() && fs::exists(core::pathFromUtf8(marker)))
    return refuseUploads(real, args, extraEnv);
  if (copyIntoPlatform) {
    // The destination's own folders first: a refused one stops the copy.
    std::string destPath;
    // The 8 skips "arvello:". For "arvello:a//b" the empty part is dropped, and destPath grows
    // from "a" to "a/b".
    for (const auto& part : splitText(std::string_view(pos[2]).substr(8), '/')) {
      if (part.empty()) continue;
      destPath = destPath.empty() ? part : destPath + "/" + part;
      if (auto why = shim::refusalReason(part)) {
        // rclone names the destination by its file system, as the
        // platform's backend prints it.
        std::cerr << shim::refusalLogLine({"Arvello root '" + destPath + "'", part, true, *why}, parsed.jsonLog)
                  << std::endl;
        return kUncategorised;
      }
    }
    std::vector<shim::Refusal> refused;
    // Only rclone can list a remote source, so it is asked for a recursive listing; a local tree
    // is walked directly.
    if (isRemotePath(pos[1])) {
      os::Command list{.spec = {.program = real,
                                .args = {"--config", configPath, "lsjson", "-R", "--", pos[1]},
                                .extraEnv = extraEnv}};
      auto run = os::runToEnd(list);
      // If the listing fails or cannot be parsed, refused stays empty and the real rclone runs
      // with the caller's arguments.
      if (run.asStatus()) {
        if (auto r = shim::scanListing(run.out)) refused = std::move(*r);
      }
    } else {
      refused = shim::scanLocalTree(pos[1]);
    }
    if (!refused.empty()) return runWithRefusals(real, args, extraEnv, parsed, refused);
  }

  // On success this does not return, as the real rclone takes over the process; the line after it
  // handles failure only.
  auto st = os::execReplace(real, args, extraEnv);
  return die(kUncategorised, st.error().message());
}
