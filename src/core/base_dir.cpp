#include "core/base_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <optional>

#include "core/text.h"

namespace ozmir::core {
namespace fs = std::filesystem;

namespace {
std::mutex baseDirMu;  // guards resolvedBaseDir
std::optional<fs::path> resolvedBaseDir;

fs::path homeDir() {
  std::string home = trimSpace(std::getenv("HOME") ? std::getenv("HOME") : "");
  if (!home.empty()) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return fs::current_path();
}
}  // namespace

fs::path dataRoot() {
  if (const char* appdata = std::getenv("APPDATA"); appdata && *appdata) return appdata;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return xdg;
  return homeDir() / ".local" / "share";
}

fs::path resolveDataDir(const fs::path& root) {
  fs::path current = root / kAppDirName;
  fs::path legacy = root / kLegacyAppDirName;
  fs::path chosen = current;
  std::error_code ec;
  if (!fs::exists(current, ec) && fs::exists(legacy, ec)) {
    fs::rename(legacy, current, ec);
    if (ec) chosen = legacy;
  }
  // A failure here shows up when the first file is written.
  fs::create_directories(chosen, ec);
  fs::permissions(chosen, fs::perms::owner_all, fs::perm_options::replace, ec);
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
