#pragma once
// Rclone: the backend object behind the rclone program. It owns the program
// and configuration paths, the platform token in memory, the tables of the
// rclone processes it started and the state of the transfers. Its methods are
// implemented by topic, one .cpp per topic (here and in sources/, transfer/,
// platform/, ntfs/); each topic adds its declarations as a section below.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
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
#include "rclone/rclone_item.h"

namespace ozmir::status {
class Service;
}

namespace ozmir::platform {
struct ArvelloCapacityCheck;
}

namespace ozmir::sources {
struct CatalogingStatus;
struct LocalTransferPrepResult;
}

namespace ozmir::transfer {
struct UnifiedProgress;
class StatusWriter;
struct TransferOptions;
struct CsvRow;
struct IndexDatabase;
struct IndexCleanupResult;
struct NtfsResumeState;
}

namespace ozmir::status {
struct FailedFile;
struct TransferStats;
}

namespace ozmir::catalogue {
struct Provider;
}

namespace ozmir::sources {
struct ConnectResult;
}

namespace ozmir::transfer {
struct LocalTransferStatusUpdate;
struct CheckIssue;
}

namespace ozmir::rclone {

// The platform values of the signed-in user, as the sign-in stores them.
struct ArvelloInfo {
  std::string ArvelloPlatform;      // platform host name
  std::string ArvelloToken;         // access token
  std::string ArvelloRefreshToken;  // refresh token
  Time ArvelloTokenExpiry;          // when the access token expires
  int64_t ArvelloExpiresIn = 0;     // its lifetime in seconds
};

// Steps that belong to other topics and are plugged in at start-up; until
// then they do nothing.
struct RcloneHooks {
  // Rebuilds the legacy Google Drive remote as the combine layout; true when
  // it changed the file.
  std::function<Result<bool>()> migrateGoogleDriveLayout;
  // Stores a provider's token from rclone's output (display name, kind, output).
  std::function<Status(const std::string&, const std::string&, const std::string&)> saveProviderToken;
  // Provider repairs run right after a connection created the remote; each
  // only logs its problems and never fails the connection.
  std::function<void()> enforceDropboxRootNamespace;
  std::function<void()> enforceOneDriveDrive;
  std::function<void()> enforceSharePointDriveType;
  std::function<void()> enforceGoogleDriveCombine;
};

struct WipeSignal;

class Rclone {
public:
  // ---- construction and context (rclone.cpp) ----
  Rclone(std::string rclonePath, std::filesystem::path configPath);
  Rclone(const Rclone&) = delete;
  Rclone& operator=(const Rclone&) = delete;

  void SetSyncer(status::Service* syncer);
  void SetContext(std::shared_ptr<ShellContext> ctx);
  // The window-shell context; null before start-up handed it over.
  std::shared_ptr<ShellContext> context() const;
  // The transfer status service; null before SetSyncer.
  status::Service* syncer() const;

  // ---- command builder (command.cpp) ----
  // An rclone command, not started: "--config" and the configuration path,
  // then `args`; the environment ends with the
  // OAuth port entry. Logs the command line with secrets masked.
  os::Command newCmd(const std::vector<std::string>& args) const;
  // "--transfers" N "--checkers" M, as the settings were at construction.
  std::vector<std::string> rcloneConcurrencyArgs() const;

  // ---- process tables (process_table.cpp) ----
  // Copy processes, killed at shut-down. A command that did not start is
  // neither added nor removed.
  void trackProcess(const os::Command& cmd);
  void untrackProcess(const os::Command& cmd);
  void KillAllRcloneProcesses();
  // Shut-down: stops the background workers (window raising, a running full
  // wipe finishes its statement) and waits for them; later ones do not start.
  void StopBackgroundWork();
  // rclone sign-in processes (config create), kept apart from the copies:
  // only these are ended before a new sign-in or on cancel.
  void trackAuthProcess(const os::Command& cmd);
  void untrackAuthProcess(const os::Command& cmd);
  void killOldAuthServers();
  void CancelExternalProviderOAuth();

  // ---- destination probe (destination_probe.cpp) ----
  // Whether a copy into `dest` may skip checking what is there already
  // (the destination is missing or empty).
  bool checkDestinationEmpty(const Cancel& cancel, const std::string& dest);

  // ---- platform remote and tokens in rclone.conf (arvello_remote.cpp, config_tokens.cpp) ----
  void SetArvelloInfo(const std::string& platform, const std::string& accessToken,
                      const std::string& refreshToken, int64_t expiresIn, Time expiry);
  ArvelloInfo arvelloInfo() const;
  // The platform token as rclone reads it from the [arvello] section.
  std::string arvelloRcloneToken() const;
  Status UpdateArvelloTokenInConfig();
  Status ConfigureArvelloRemote(const std::string& baseURL, const std::string& rootID);
  Status injectTokenIntoConfig(const std::string& kind, const std::string& tokenJSON);
  Status persistToken(const std::string& kind, const std::string& output);

  // ---- platform API (platform/rclone_platform.cpp; link oz_platform) ----
  // The platform's REST service as the front-end calls it; the work is done
  // by the functions of platform/platform_api.h. Calls end with the window.
  Result<bool> IsCurrentUserAdmin();
  Result<platform::ArvelloCapacityCheck> CheckArvelloRemainingCapacity(int64_t providerID,
                                                                       const std::string& destFolderID);
  // An empty id lists the roots.
  Result<std::vector<RcloneItem>> ListArvelloFolders(const std::string& parentFolderID);
  Result<int64_t> CountArvelloFiles(const std::string& folderID);
  // Files under destRoot.
  Result<int64_t> GetDestCount();
  void SetDestRoot(const std::string& folderID);
  // The root key of the [arvello] section of rclone.conf.
  Result<std::string> getArvelloRootIDFromConfig() const;
  // The id of `folderName` below the folder a destination remote
  // ("arvello:<id>/<name>/...") points at.
  Result<std::string> ResolveArvelloFolderID(const std::string& destRemote, const std::string& folderName);

  // ---- cataloguing status read-outs (sources/cataloging_status.cpp; link oz_sources) ----
  sources::CatalogingStatus GetCatalogingStatus();
  // ready, total files, processed roots, total roots.
  std::tuple<bool, int64_t, int64_t, int64_t> GetCatalogingProgress();
  bool IsCatalogingReady();

  // ---- transfer progress and status writer (transfer/progress_rclone.cpp,
  //      transfer/unified_progress_rclone.cpp; link oz_transfer) ----
  void ResetTransferProgress();
  // providerID > 0 with its transfer running: live counters; -1: live
  // counters only; otherwise the catalogue.
  Result<transfer::UnifiedProgress> GetUnifiedProgress(int64_t providerID);
  // copied files, failed count, created folders, current file.
  std::tuple<int64_t, int64_t, int64_t, std::string> GetRealTimeProgress();
  void SeedTransferProgressFromDatabase(const Cancel& cancel, int64_t providerID);
  bool recordSuccessfulFileProgress(std::string_view key, std::string_view display);
  bool recordCreatedFolderProgress(std::string_view path);
  void setTransferActive(int64_t providerID, bool active);
  bool isTransferActive(int64_t providerID);
  bool anyTransferActive();
  void seedTransferTotals(int64_t files, int64_t folders);
  void seedTransferTotalsFromStats(const Cancel& cancel, int64_t providerID);
  // One per transfer run; producers put into ->queue(), the owner calls
  // ->close() after the last producer ended.
  std::unique_ptr<transfer::StatusWriter> startTransferStatusWriter(const Cancel& cancel, int64_t providerID,
                                                                    const std::string& label);

  // ---- cloud sources: provider table and connections (sources/external_providers.cpp,
  //      sources/connect_providers.cpp; link oz_sources) ----
  std::vector<std::string> ExternalProviders();
  std::vector<std::string> ListExternalProviders();
  // Display name -> kind; a JSON object with the display names in order.
  std::map<std::string, std::string> ExternalProviderMap();
  Result<std::string> GetProviderBackendName(const std::string& displayName);
  // Lets rclone run the service's browser sign-in and create its remote;
  // the combined rclone output on success.
  Result<std::string> ConnectExternalProvider(const std::string& kind);
  Result<std::string> ConnectGoogleDrive();
  Result<std::string> ConnectOneDrive();
  Result<std::string> ConnectSharePoint();
  Result<std::string> ConnectBox();
  Result<std::string> ConnectDropbox();
  Result<sources::ConnectResult> ConnectAndIndexProvider(const Cancel& cancel, const std::string& displayName,
                                                         status::Service* syncer);
  Result<sources::ConnectResult> ConnectAndIndex(const std::string& displayName);
  std::chrono::seconds connectLimit{300};  // how long a sign-in may wait for the browser

  // ---- cloud listings, source counts and remote cataloguing (sources/remote_listing.cpp,
  //      sources/remote_cataloguing.cpp; link oz_sources) ----
  Result<std::vector<RcloneItem>> ListRemoteFolderShallow(const std::string& remote, const std::string& path);
  Result<std::vector<RcloneItem>> ListRemoteFolder(const std::string& remote, const std::string& path);
  Result<std::vector<RcloneItem>> ListRemoteFiles(const std::string& remote, const std::string& path);
  Status SetSourceRoots(const std::string& remote, const std::vector<std::string>& roots);
  int64_t GetSourceCount();
  int64_t GetSourceFolderCount();
  void SetSourceCount(int64_t n);
  void ResetSourceCount();
  Status IndexChosenFolders(const std::vector<std::string>& paths);
  Status IndexSelection(const Cancel& cancel, status::Service& syncer, catalogue::Provider& provider,
                        const std::vector<std::string>& paths);

  // ---- cloud-to-platform copies, folder batches, dry runs (transfer/remote_copy.cpp,
  //      transfer/folder_batches.cpp, transfer/queued_cloud.cpp, transfer/dry_run.cpp; link oz_transfer) ----
  Status CopyBetweenRemotes(const Cancel& cancel, int64_t providerID, const std::string& source,
                            const std::string& dest);
  // With a queue every status change goes through the status writer;
  // without, it is written at once.
  Status copyBetweenRemotesWithStatusWriter(const Cancel& cancel, int64_t providerID, const std::string& source,
                                            const std::string& dest,
                                            Channel<transfer::LocalTransferStatusUpdate>* queue);
  Status CopyFoldersConcurrently(const std::string& source, const std::vector<std::string>& roots,
                                 const std::string& dest, int concurrency);
  // The resume of a cloud provider: the folders that still hold unsent files.
  Status copyQueuedCloudFiles(const catalogue::Provider& provider, const std::string& dest);
  Result<std::vector<transfer::CheckIssue>> DryRunCheckFolders(const std::string& source,
                                                               const std::vector<std::string>& roots,
                                                               const std::string& dest, int concurrency);
  Result<std::vector<transfer::CheckIssue>> dryRunCheckBetweenRemotes(const Cancel& cancel, const std::string& source,
                                                                      const std::string& dest);

  // ---- local cataloguing and the wipe signal (sources/local_provider.cpp,
  //      sources/wipe_signal.cpp; link oz_sources) ----
  Result<int64_t> EnsureLocalProvider();
  Result<sources::LocalTransferPrepResult> PrepareLocalTransfer(const std::vector<std::string>& paths);
  Result<int64_t> CountLocalFiles(const std::vector<std::string>& paths);
  // Cataloguing waits here while a full wipe runs in the background.
  void waitForWipeDone();
  std::shared_ptr<WipeSignal> beginWipeSignal();
  void endWipeSignal(const std::shared_ptr<WipeSignal>& signal);
  std::mutex wipeMu;                     // guards wipeDone
  std::shared_ptr<WipeSignal> wipeDone;  // set while a full wipe runs

  // ---- local import, resume and queued copies (transfer/local_copy.cpp,
  //      transfer/local_resume.cpp; link oz_transfer) ----
  Status CopyLocalToArvello(const std::vector<std::string>& paths, const std::string& dest);
  Status CopyLocalToArvelloWithNTFS(const std::vector<std::string>& paths, const std::string& dest,
                                    bool copyNtfsRights);
  Status CopyLocalToArvelloWithOptions(const std::vector<std::string>& paths, const std::string& dest,
                                       const transfer::TransferOptions& options);
  Status CopyQueuedLocalFiles(const Cancel& cancel, int64_t providerID, const std::string& dest);
  // One local folder into `dest`; `folderPath` is its catalogue path. Without
  // a queue every change is written at once. `destinationEmpty` is the probe
  // of `dest` when it was started ahead (startDestinationProbe); without it
  // the copy starts its own.
  Status copyLocalPathToDestWithDB(const Cancel& cancel, int64_t providerID, const std::string& localPath,
                                   const std::string& dest, Channel<transfer::LocalTransferStatusUpdate>* queue,
                                   const std::string& folderPath, std::future<bool> destinationEmpty = {});
  // checkDestinationEmpty on a thread of its own.
  std::future<bool> startDestinationProbe(const std::string& dest);
  // The resume of any provider from its catalogue; cloud providers go to
  // copyQueuedCloudFiles.
  Status CopyQueuedFiles(int64_t providerID, const std::string& dest, int concurrency);

  // ---- catalogue reset, wipe, export, index cache, rights resume file
  //      (transfer/catalogue_maintenance.cpp, transfer/index_cache.cpp; link oz_transfer) ----
  Status ResetTransfer(int64_t providerID);
  Result<int64_t> GetSeenCount(int64_t providerID);
  Result<std::vector<std::string>> GetRemainingFolders(int64_t providerID);
  Result<int64_t> GetFileCount(int64_t providerID);
  Result<std::vector<status::FailedFile>> GetFailedFiles(int64_t providerID);
  Result<status::TransferStats> GetTransferStats(int64_t providerID);
  Result<int64_t> GetRemainingElementsCount(int64_t providerID);
  Status DebugFolders(int64_t providerID);
  Status WipeCatalogue(int64_t providerID);
  // Returns at once; cataloguing waits until the wipe is done.
  Status WipeAllCatalogues();
  // Runs fn on a background worker of this object; false after shut-down.
  bool startBackground(std::function<void(std::stop_token)> fn);
  Status doWipeAllCatalogues();
  Result<std::vector<transfer::CsvRow>> GetAllFilesForCSV(int64_t providerID);
  Result<std::vector<transfer::IndexDatabase>> ListArvelloIndexDatabases();
  Result<transfer::IndexCleanupResult> DeleteArvelloIndexDatabases();
  Result<std::optional<transfer::NtfsResumeState>> GetNtfsResumeState();
  Status SaveNtfsResumeState(const transfer::NtfsResumeState& state);
  Status ClearNtfsResumeState();

  // ---- fields ----
  const std::string RclonePath;                // path or bare name of the rclone program
  const std::filesystem::path ConfigPath;      // rclone.conf
  RcloneHooks hooks;                           // set once at start-up
  // Guards rclone.conf: every read-modify-write of the file holds it, so
  // that no edit writes back what another one has just changed.
  std::mutex configFileMu;
  std::chrono::milliseconds destinationProbeLimit{8000};  // tests shorten it

  std::mutex mu;  // guards the fields below up to the atomics
  std::string currentSourceRemote;
  int64_t localProviderID = 0;
  int64_t activeTransferID = 0;
  bool transferActive = false;
  int64_t sourceCount = 0;
  int64_t sourceFolderCount = 0;
  std::string destRoot;
  std::map<int, std::shared_ptr<os::Process>> processes;      // copy processes by id
  std::map<int, std::shared_ptr<os::Process>> authProcesses;  // sign-in processes by id
  int64_t rateLastSuccessful = 0;
  std::chrono::steady_clock::time_point rateLastTime;
  int64_t rateLogSuccessful = 0;
  std::chrono::steady_clock::time_point rateLogTime;
  std::chrono::steady_clock::time_point transferStartTime;

  std::atomic<int64_t> rateLimitCount{0};  // HTTP 429 events of the current transfer

private:
  mutable std::mutex ctxMu_;  // guards ctx_ and syncer_
  std::shared_ptr<ShellContext> ctx_;
  status::Service* syncer_ = nullptr;

  mutable std::mutex platformMu_;  // guards platform_
  ArvelloInfo platform_;

  int transfers_;  // settings read once at construction
  int checkers_;

  WorkerGroup background_;  // last: joined before the fields its workers use go
};

// Builds the Rclone of the running program: rclone beside the executable
// (else the bare name, found on PATH when a command starts) and rclone.conf
// in the data directory.
Result<std::shared_ptr<Rclone>> NewRclone();

// The status service set by the last SetSyncer, for the catalogue queries
// made through Rclone; null before.
status::Service* currentStatusService();

}  // namespace ozmir::rclone
