#include "core/base_dir.h"

#include <mutex>
#include <optional>

#include "os/host.h"

namespace ozmir::core {
namespace fs = std::filesystem;

namespace {
std::mutex baseDirMu;  // guards resolvedBaseDir
std::optional<fs::path> resolvedBaseDir;
}  // namespace

fs::path dataRoot() { return os::host::applicationDataRoot(); }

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
  os::host::restrictToOwner(chosen);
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
