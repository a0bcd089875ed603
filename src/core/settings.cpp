#include "core/settings.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/base_dir.h"
#include "core/build_settings.h"
#include "core/text.h"
#include "host/host.h"

namespace ozmir::core {
namespace fs = std::filesystem;
using ordered_json = nlohmann::ordered_json;

namespace {

constexpr const char* kSettingsFile = "settings.json";

std::string rawEnv(std::string_view name) {
  auto v = host::envVar(name);
  return v ? trimSpace(*v) : std::string();
}

std::optional<std::string> readWhole(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return ss.str();
}

// Settings are readable by everyone, writable by the owner; failures are
// ignored because the defaults still apply.
void writeSettingsFile(const fs::path& p, const std::string& text) {
  {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    if (!out) return;
    out << text;
  }
  host::allowEveryoneToRead(p);
}

ordered_json toJson(const AppSettings& s) {
  ordered_json j;
  j["rclone_transfers"] = s.RcloneTransfers;
  j["rclone_checkers"] = s.RcloneCheckers;
  j["rclone_log_level"] = s.RcloneLogLevel;
  j["folder_delay"] = s.FolderDelay;
  j["max_concurrency"] = s.MaxConcurrency;
  j["hydration_retries"] = s.HydrationRetries;
  return j;
}

constexpr const char* kKeys[] = {"rclone_transfers", "rclone_checkers", "rclone_log_level",
                                 "folder_delay",     "max_concurrency", "hydration_retries"};

// Strict: a value of the wrong type makes the whole file unusable; null and
// absent keys leave the field at zero.
std::optional<AppSettings> parseSettings(std::string_view raw) {
  ordered_json j = ordered_json::parse(raw, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  AppSettings s;
  if (j.is_null()) return s;
  if (!j.is_object()) return std::nullopt;
  auto intField = [&](const char* key, int& out) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return true;
    if (!it->is_number_integer()) return false;
    auto v = it->get<int64_t>();
    if (v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int>(v);
    return true;
  };
  if (!intField("rclone_transfers", s.RcloneTransfers) || !intField("rclone_checkers", s.RcloneCheckers) ||
      !intField("folder_delay", s.FolderDelay) || !intField("max_concurrency", s.MaxConcurrency) ||
      !intField("hydration_retries", s.HydrationRetries))
    return std::nullopt;
  if (auto it = j.find("rclone_log_level"); it != j.end() && !it->is_null()) {
    if (!it->is_string()) return std::nullopt;
    s.RcloneLogLevel = it->get<std::string>();
  }
  return s;
}

std::mutex settingsMu;  // guards processSettings
std::optional<Settings> processSettings;

}  // namespace

std::string envOrDefault(std::string_view name, std::string_view def) {
  std::string v = rawEnv(name);
  return v.empty() ? std::string(def) : v;
}

bool envOrDefaultBool(std::string_view name, bool def) {
  std::string v = toLowerAscii(rawEnv(name));
  if (v == "1" || v == "true" || v == "yes" || v == "on") return true;
  if (v == "0" || v == "false" || v == "no" || v == "off") return false;
  return def;
}

int envOrSettingsInt(std::string_view name, int settingsValue, int def) {
  std::string v = rawEnv(name);
  int parsed = 0;
  auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), parsed);
  if (!v.empty() && ec == std::errc() && ptr == v.data() + v.size() && parsed > 0) return parsed;
  if (settingsValue >= 1) return settingsValue;
  return def;
}

std::string defaultSettingsFileText() {
  AppSettings d{kDefaultRcloneTransfers, kDefaultRcloneCheckers, kDefaultRcloneLogLevel,
                kDefaultFolderDelay,     kDefaultMaxConcurrency, kDefaultHydrationRetries};
  return toJson(d).dump(2) + "\n";
}

void ensureSettingsComplete(const fs::path& path, std::string_view raw, const AppSettings& parsed) {
  ordered_json j = ordered_json::parse(raw, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return;
  bool complete = true;
  for (const char* k : kKeys) complete = complete && j.contains(k);
  if (complete) return;
  AppSettings full{
      parsed.RcloneTransfers >= 1 ? parsed.RcloneTransfers : kDefaultRcloneTransfers,
      parsed.RcloneCheckers >= 1 ? parsed.RcloneCheckers : kDefaultRcloneCheckers,
      !parsed.RcloneLogLevel.empty() ? parsed.RcloneLogLevel : std::string(kDefaultRcloneLogLevel),
      parsed.FolderDelay >= 1 ? parsed.FolderDelay : kDefaultFolderDelay,
      parsed.MaxConcurrency >= 1 ? parsed.MaxConcurrency : kDefaultMaxConcurrency,
      parsed.HydrationRetries >= 1 ? parsed.HydrationRetries : kDefaultHydrationRetries,
  };
  writeSettingsFile(path, toJson(full).dump(2) + "\n");
}

AppSettings loadAppSettings(const fs::path& dir) {
  fs::path path = dir / kSettingsFile;
  auto raw = readWhole(path);
  if (!raw) {
    writeSettingsFile(path, defaultSettingsFileText());
    return {};
  }
  auto parsed = parseSettings(*raw);
  if (!parsed) return {};
  ensureSettingsComplete(path, *raw, *parsed);
  return *parsed;
}

Settings resolveSettings(const std::filesystem::path& dataDir) {
  Settings s;
  s.msClientId = envOrDefault("AV_MS_CLIENT_ID", build::kDefaultMsClientId);
  s.msTenantId = envOrDefault("AV_MS_TENANT_ID", "common");
  s.msClientSecret = envOrDefault("AV_MS_CLIENT_SECRET", "");
  s.rcloneAuthServerPort = envOrDefault("AV_RCLONE_AUTH_SERVER_PORT", "53682");
  s.autoUpdateEnabled = envOrDefaultBool("AV_AUTO_UPDATE_ENABLED", true);
  s.autoUpdateForce = envOrDefaultBool("AV_AUTO_UPDATE_FORCE", false);
  s.autoUpdateUrl = envOrDefault("AV_AUTO_UPDATE_URL", build::kDefaultAutoUpdateUrl);
  s.autoUpdateArtifactHint = envOrDefault("AV_AUTO_UPDATE_ARTIFACT_HINT", "import");
  s.gdriveSharedDrives = envOrDefaultBool("AV_GDRIVE_SHARED_DRIVES", true);
  s.caBundle = envOrDefault("AV_CA_BUNDLE", "");
  s.graphApiUrl = envOrDefault("AV_GRAPH_API_URL", kDefaultGraphApiUrl);
  s.dropboxApiUrl = envOrDefault("AV_DROPBOX_API_URL", kDefaultDropboxApiUrl);
  s.proxy = envOrDefault("AV_PROXY", "");

  AppSettings file = loadAppSettings(dataDir);
  s.rcloneTransfers = envOrSettingsInt("AV_RCLONE_TRANSFERS", file.RcloneTransfers, kDefaultRcloneTransfers);
  s.rcloneCheckers = envOrSettingsInt("AV_RCLONE_CHECKERS", file.RcloneCheckers, kDefaultRcloneCheckers);
  s.folderDelay = envOrSettingsInt("AV_RCLONE_FOLDER_DELAY", file.FolderDelay, kDefaultFolderDelay);
  s.maxConcurrency = envOrSettingsInt("AV_RCLONE_MAX_CONCURRENCY", file.MaxConcurrency, kDefaultMaxConcurrency);
  s.hydrationRetries =
      envOrSettingsInt("AV_RCLONE_HYDRATION_RETRIES", file.HydrationRetries, kDefaultHydrationRetries);
  s.rcloneLogLevel = file.RcloneLogLevel.empty() ? std::string(kDefaultRcloneLogLevel) : file.RcloneLogLevel;
  s.rcloneLogLevel = envOrDefault("AV_RCLONE_LOG_LEVEL", s.rcloneLogLevel);
  return s;
}

const Settings& settings() {
  std::lock_guard lock(settingsMu);
  if (!processSettings) processSettings = resolveSettings(resolveDataDir(dataRoot()));
  return *processSettings;
}

void setSettings(Settings s) {
  std::lock_guard lock(settingsMu);
  processSettings = std::move(s);
}

}  // namespace ozmir::core
