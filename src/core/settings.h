#pragma once
// Tuning settings: settings.json in the data directory and AV_ environment
// variables, read once at start-up and read-only afterwards.
#include <filesystem>
#include <string>
#include <string_view>

namespace ozmir::core {

// The record of settings.json; zero or empty means "not given".
struct AppSettings {
  int RcloneTransfers = 0;      // "rclone_transfers"
  int RcloneCheckers = 0;       // "rclone_checkers"
  std::string RcloneLogLevel;   // "rclone_log_level"
  int FolderDelay = 0;          // "folder_delay"
  int MaxConcurrency = 0;       // "max_concurrency"
  int HydrationRetries = 0;     // "hydration_retries"
};

inline constexpr int kDefaultRcloneTransfers = 16;
inline constexpr int kDefaultRcloneCheckers = 12;
inline constexpr const char* kDefaultRcloneLogLevel = "INFO";
inline constexpr int kDefaultFolderDelay = 15;
inline constexpr int kDefaultMaxConcurrency = 128;
inline constexpr int kDefaultHydrationRetries = 2;
inline constexpr const char* kDefaultGraphApiUrl = "https://graph.microsoft.com/v1.0";
inline constexpr const char* kDefaultDropboxApiUrl = "https://api.dropboxapi.com";

// Every resolved setting of the process.
struct Settings {
  std::string msClientId;             // AV_MS_CLIENT_ID
  std::string msTenantId;             // AV_MS_TENANT_ID
  std::string msClientSecret;         // AV_MS_CLIENT_SECRET
  std::string rcloneAuthServerPort;   // AV_RCLONE_AUTH_SERVER_PORT
  bool autoUpdateEnabled = true;      // AV_AUTO_UPDATE_ENABLED
  bool autoUpdateForce = false;       // AV_AUTO_UPDATE_FORCE
  std::string autoUpdateUrl;          // AV_AUTO_UPDATE_URL
  std::string autoUpdateArtifactHint; // AV_AUTO_UPDATE_ARTIFACT_HINT
  bool gdriveSharedDrives = true;     // AV_GDRIVE_SHARED_DRIVES
  int rcloneTransfers = kDefaultRcloneTransfers;    // AV_RCLONE_TRANSFERS / "rclone_transfers"
  int rcloneCheckers = kDefaultRcloneCheckers;      // AV_RCLONE_CHECKERS / "rclone_checkers"
  int folderDelay = kDefaultFolderDelay;            // AV_RCLONE_FOLDER_DELAY / "folder_delay"
  int maxConcurrency = kDefaultMaxConcurrency;      // AV_RCLONE_MAX_CONCURRENCY / "max_concurrency"
  int hydrationRetries = kDefaultHydrationRetries;  // AV_RCLONE_HYDRATION_RETRIES / "hydration_retries"
  std::string rcloneLogLevel = kDefaultRcloneLogLevel;  // AV_RCLONE_LOG_LEVEL / "rclone_log_level"
  std::string caBundle;               // AV_CA_BUNDLE: PEM bundle used instead of the system's
  std::string graphApiUrl = kDefaultGraphApiUrl;      // AV_GRAPH_API_URL: Microsoft Graph v1.0 base
  std::string dropboxApiUrl = kDefaultDropboxApiUrl;  // AV_DROPBOX_API_URL: Dropbox API base
  // AV_PROXY: the proxy of the platform requests and of rclone, before the
  // system's and the environment's ("http://user:password@host:port",
  // "host:port"); "direct" for none at all. Empty: not set.
  std::string proxy;
};

// The trimmed variable, or `def` when it is unset or blank.
std::string envOrDefault(std::string_view name, std::string_view def);
// 1/true/yes/on and 0/false/no/off, any case and surrounding blanks; else `def`.
bool envOrDefaultBool(std::string_view name, bool def);
// A positive decimal variable wins, then a settings value of at least 1, then `def`.
int envOrSettingsInt(std::string_view name, int settingsValue, int def);

// Reads settings.json from `dir`: writes the default file when none can be
// read, rewrites an incomplete one, and returns all-zero settings for a file
// that does not parse. Never fails.
AppSettings loadAppSettings(const std::filesystem::path& dir);
void ensureSettingsComplete(const std::filesystem::path& path, std::string_view raw, const AppSettings& parsed);
// The text of the default settings file.
std::string defaultSettingsFileText();

// Resolves every setting in the start-up order: text and boolean variables,
// then the settings file of `dataDir` (the program's data directory), then
// the integers and the log level.
Settings resolveSettings(const std::filesystem::path& dataDir);

// The process-wide settings, resolved on first use (from the data directory
// of the environment) unless the start-up set them.
const Settings& settings();
// Replaces the process-wide settings (start-up, and tests).
void setSettings(Settings s);

}  // namespace ozmir::core
