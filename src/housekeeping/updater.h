#pragma once
// Automatic update: find a newer installer on the update server, download it
// into the data directory and start it.
#include <filesystem>
#include <functional>
#include <string>

#include "core/cancel.h"
#include "core/result.h"
#include "core/settings.h"
#include "housekeeping/update_manifest.h"
#include "platform/http_client.h"

namespace ozmir::housekeeping {

// What the updater reads from the settings and the system; tests replace it.
struct UpdaterEnvironment {
  bool enabled = true;
  bool force = false;
  std::string baseUrl;
  std::string artifactHint;
  std::filesystem::path programDir;
  std::string localAppData;
  std::string osVersionHint;
  std::filesystem::path updatesDir;
  std::chrono::milliseconds manifestTimeout{20000};
  std::chrono::milliseconds downloadTimeout{30 * 60 * 1000};
  std::function<Status(const std::filesystem::path&)> launchInstaller;
};

// From the start-up's settings and the operating system; the installers go
// to "updates" in `dataDir`, the program's data folder.
UpdaterEnvironment defaultUpdaterEnvironment(const core::Settings& settings, const std::filesystem::path& dataDir);

// An installer is tens of mebibytes; one larger than this is refused.
inline constexpr std::size_t kInstallerLimit = 256u << 20;

class Updater {
public:
  Updater(UpdaterEnvironment env, const platform::HttpClient& http) : env_(std::move(env)), http_(http) {}

  // True when an installer was started and the caller must quit.
  Result<bool> CheckAndStartAutoUpdate(const std::string& currentVersion, const std::string& platform);

  Result<UpdateManifest> fetchUpdateManifest(const Cancel& cancel, const std::string& currentVersion,
                                             const std::string& platform);
  Result<UpdateManifest> fetchUpdateManifestCandidate(const Cancel& cancel, const std::string& url);
  bool isLikelyInstalledWindowsApp() const;
  Result<std::filesystem::path> ensureUpdateInstaller(const UpdateManifest& m);
  Status downloadFile(const Cancel& cancel, const std::string& url, const std::filesystem::path& path);

private:
  UpdaterEnvironment env_;
  const platform::HttpClient& http_;
};

Result<std::string> fileMD5(const std::filesystem::path& path);

}  // namespace ozmir::housekeeping
