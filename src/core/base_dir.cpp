#include "core/base_dir.h"

#include <mutex>
#include <optional>

#include "host/host.h"

namespace ozmir::core {
namespace fs = std::filesystem;

namespace {
std::mutex baseDirMu;  // guards resolvedBaseDir
std::optional<fs::path> resolvedBaseDir;
}  // namespace

fs::path dataRoot() { return host::applicationDataRoot(); }

fs::path resolveDataDir(const fs::path& root) {
  fs::path current = root / kAppDirName;
  fs::path legacy = root / kLegacyAppDirName;
  fs::path chosen = current;
  std::error_code ec;
  bool fresh = false;
  if (!fs::exists(current, ec) && fs::exists(legacy, ec)) {
    fs::rename(legacy, current, ec);
    if (ec) chosen = legacy;
    else fresh = true;
  }
  // A failure here shows up when the first file is written.
  fresh = fs::create_directories(chosen, ec) || fresh;
  // Only when the folder is new to this name: Windows applies a folder's
  // new access list to every file below it, and the program starts often
  // (each sign-in's link, each scheduled import).
  if (fresh) host::restrictToOwner(chosen);
  return chosen;
}

fs::path BaseDir() {
  std::lock_guard lock(baseDirMu);
  if (!resolvedBaseDir) resolvedBaseDir = resolveDataDir(dataRoot());
  return *resolvedBaseDir;
}

void resetBaseDirForTesting() {
  std::lock_guard lock(baseDirMu);
  resolvedBaseDir.reset();
}

}  // namespace ozmir::core
