#pragma once
// Rclone: the object behind the page's rclone-side methods. It owns the
// program and configuration paths with rclone.conf's lock, the runner every
// rclone process starts through, the destination root and the cloud
// connections; it reads the platform token from the shared session when it
// writes the platform remote. Its methods are implemented by topic, one .cpp
// per topic (here, in platform/ and in sources/).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/cancel.h"
#include "core/channel.h"
#include "core/result.h"
#include "core/shell_context.h"
#include "core/time_text.h"
#include "core/worker_group.h"
#include "os/process.h"
#include "session/session.h"
#include "rclone/rclone_item.h"
#include "rclone/runner.h"

namespace ozmir::rclone {

// Steps that belong to other topics and are plugged in at start-up; until
// then they do nothing.
struct RcloneHooks {
  // Rebuilds the legacy Google Drive remote as the combine layout; true when
  // it changed the file.
  std::function<Result<bool>()> migrateGoogleDriveLayout;
  // Stores a provider's token from rclone's output (display name, kind, output).
  std::function<Status(const std::string&, const std::string&, const std::string&)> saveProviderToken;
  // Provider repairs run right after a connection created the remote, under
  // the connection's cancellation; each only logs its problems and never
  // fails the connection.
  std::function<void(const Cancel&)> enforceDropboxRootNamespace;
  std::function<void(const Cancel&)> enforceOneDriveDrive;
  std::function<void(const Cancel&)> enforceSharePointDriveType;
  std::function<void(const Cancel&)> enforceGoogleDriveCombine;
};

class ConfigFile;

class Rclone {
  // First: configFileMu below is its lock.
  std::unique_ptr<ConfigFile> config_;

public:
  // ---- construction and context (rclone.cpp) ----
  // The session is the program's platform sign-in, shared with the sign-in
  // code that writes it.
  Rclone(std::string rclonePath, std::filesystem::path configPath,
         std::shared_ptr<session::Session> session = std::make_shared<session::Session>());
  ~Rclone();
  Rclone(const Rclone&) = delete;
  Rclone& operator=(const Rclone&) = delete;

  // rclone.conf, its one owner.
  ConfigFile& config() const { return *config_; }

  void SetContext(std::shared_ptr<ShellContext> ctx);
  // The window-shell context, for the window's own operations (raising it,
  // events to the page); null before start-up handed it over. Operations
  // take their cancellation from their caller, not from here.
  std::shared_ptr<ShellContext> context() const;

  // ---- rclone processes (runner.cpp, process_table.cpp) ----
  // Every rclone process of this program starts through the runner.
  Runner& runner() { return runner_; }
  // Shut-down: stops the background workers (window raising) and waits for
  // them; later ones do not start.
  void StopBackgroundWork();
  // Runs fn on a background worker of this object; false after shut-down.
  bool startBackground(std::function<void(std::stop_token)> fn);
  // Ends the rclone sign-in processes: before a new sign-in or on cancel.
  void killOldAuthServers();
  void CancelExternalProviderOAuth();

  // ---- platform remote and tokens in rclone.conf (arvello_remote.cpp, config_tokens.cpp) ----
  session::Session& session() const { return *session_; }
  std::shared_ptr<session::Session> sharedSession() const { return session_; }
  // The platform token as rclone reads it from the [arvello] section.
  std::string arvelloRcloneToken() const;
  Status UpdateArvelloTokenInConfig();
  Status ConfigureArvelloRemote(const std::string& baseURL, const std::string& rootID);
  Status injectTokenIntoConfig(const std::string& kind, const std::string& tokenJSON);
  Status persistToken(const std::string& kind, const std::string& output);

  // ---- platform API (platform/rclone_platform.cpp; link oz_platform) ----
  // The platform's REST service as the front-end calls it; the work is done
  // by the functions of platform/platform_api.h.
  Result<bool> IsCurrentUserAdmin(const Cancel& cancel);
  // An empty id lists the roots.
  Result<std::vector<RcloneItem>> ListArvelloFolders(const Cancel& cancel, const std::string& parentFolderID);
  Result<int64_t> CountArvelloFiles(const Cancel& cancel, const std::string& folderID);
  // Files under destRoot.
  Result<int64_t> GetDestCount(const Cancel& cancel);
  void SetDestRoot(const std::string& folderID);
  // The root key of the [arvello] section of rclone.conf.
  Result<std::string> getArvelloRootIDFromConfig() const;
  // The id of `folderName` below the folder a destination remote
  // ("arvello:<id>/<name>/...") points at.
  Result<std::string> ResolveArvelloFolderID(const Cancel& cancel, const std::string& destRemote,
                                             const std::string& folderName);

  // ---- cloud connections (sources/connect_providers.cpp; link oz_sources) ----
  // Lets rclone run the service's browser sign-in and create its remote;
  // the combined rclone output on success. `cancel` also ends the repairs
  // that follow.
  Result<std::string> ConnectExternalProvider(const Cancel& cancel, const std::string& kind);
  Result<std::string> ConnectGoogleDrive(const Cancel& cancel);
  Result<std::string> ConnectOneDrive(const Cancel& cancel);
  Result<std::string> ConnectSharePoint(const Cancel& cancel);
  Result<std::string> ConnectBox(const Cancel& cancel);
  Result<std::string> ConnectDropbox(const Cancel& cancel);
  std::chrono::seconds connectLimit{300};  // how long a sign-in may wait for the browser

  // ---- fields ----
  const std::string RclonePath;                // path or bare name of the rclone program
  const std::filesystem::path ConfigPath;      // rclone.conf
  RcloneHooks hooks;                           // set once at start-up
  // The lock of config(), for the edits that do not go through it yet.
  std::mutex& configFileMu;

  // The platform folder the destination count starts from.
  std::string destRoot() const;
  void setDestRoot(std::string_view folderID);

private:
  mutable std::mutex ctxMu_;  // guards ctx_
  std::shared_ptr<ShellContext> ctx_;

  mutable std::mutex destRootMu_;  // guards destRoot_
  std::string destRoot_;

  const std::shared_ptr<session::Session> session_;

  Runner runner_;
  WorkerGroup background_;  // last: joined before the fields its workers use go
};

// Builds the Rclone of the running program: rclone beside the executable
// (else the bare name, found on PATH when a command starts) and rclone.conf
// in the data directory.
Result<std::shared_ptr<Rclone>> NewRclone();

}  // namespace ozmir::rclone
