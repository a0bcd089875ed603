#pragma once
// Importer: the copies into the platform — the local import and its resume,
// the cloud folder batches and their resume, the name check (dry run) —
// each run through the rclone runner under the caller's cancellation, its
// log turned into catalogue changes and live counters.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "core/cancel.h"
#include "core/channel.h"
#include "core/result.h"
#include "transfer/transfer_tuning.h"
#include "transfer/verify_copy.h"

namespace ozmir::rclone {
class Rclone;
}
namespace ozmir::status {
class Service;
}
namespace ozmir::sources {
class Cataloguer;
}
namespace ozmir::catalogue {
class Repo;
struct Provider;
}

namespace ozmir::transfer {

class Engine;
class RightsStep;
struct CheckIssue;
struct LocalTransferStatusUpdate;
struct TransferOptions;

class Importer {
public:
  // `dataDir` holds the lists and files a copy writes beside the catalogue.
  Importer(rclone::Rclone& rclone, catalogue::Repo& repo, status::Service& catalogue, Engine& engine,
           sources::Cataloguer& sources, TransferTuning tuning, std::filesystem::path dataDir);
  Importer(const Importer&) = delete;
  Importer& operator=(const Importer&) = delete;

  rclone::Rclone& rclone() { return rc_; }
  catalogue::Repo& repo() { return repo_; }
  status::Service& catalogue() { return svc_; }
  Engine& engine() { return engine_; }
  sources::Cataloguer& sources() { return sources_; }
  const std::filesystem::path& dataDir() const { return dataDir_; }
  const TransferTuning& tuning() const { return tuning_; }
  // The NTFS rights step, plugged in once at start-up (before any call).
  void setRightsStep(RightsStep* step) { rights_ = step; }

  // ---- local import and its resume (local_copy.cpp, local_resume.cpp) ----
  Status CopyLocalToArvello(const Cancel& cancel, const std::vector<std::string>& paths, const std::string& dest);
  Status CopyLocalToArvelloWithNTFS(const Cancel& cancel, const std::vector<std::string>& paths,
                                    const std::string& dest, bool copyNtfsRights);
  Status CopyLocalToArvelloWithOptions(const Cancel& cancel, const std::vector<std::string>& paths,
                                       const std::string& dest, const TransferOptions& options);
  Status CopyQueuedLocalFiles(const Cancel& cancel, int64_t providerID, const std::string& dest);
  // One local folder into `dest`; `folderPath` is its catalogue path. Without
  // a queue every change is written at once. `destinationEmpty` is the probe
  // of `dest` when it was started ahead (startDestinationProbe); without it
  // the copy starts its own.
  // `selection` replaces --create-empty-src-dirs with the arguments that
  // choose what to copy.
  Status copyLocalPathToDestWithDB(const Cancel& cancel, int64_t providerID, const std::string& localPath,
                                   const std::string& dest, Channel<LocalTransferStatusUpdate>* queue,
                                   const std::string& folderPath, std::future<bool> destinationEmpty = {},
                                   const std::vector<std::string>& selection = {});
  // One chosen folder of a local resume: its catalogue name, local folder
  // and place on the platform.
  struct ResumeRoot {
    std::string folder, localPath, destination;
  };
  // What is left of one chosen folder: its unsent files in one run, the
  // folders no file creates in a second, an empty chosen folder by mkdir.
  Status resumeLocalRoot(const Cancel& cancel, int64_t providerID, const ResumeRoot& root,
                         Channel<LocalTransferStatusUpdate>* queue, std::future<bool> destinationEmpty);
  // The destination probe on a thread of its own.
  std::future<bool> startDestinationProbe(const Cancel& cancel, const std::string& dest);
  // How long the destination probe may list before the copy checks anyway.
  std::chrono::milliseconds destinationProbeLimit{8000};  // tests lengthen it
  // The resume of any provider from its catalogue; cloud providers go to
  // copyQueuedCloudFiles.
  Status CopyQueuedFiles(const Cancel& cancel, int64_t providerID, const std::string& dest, int concurrency);

  // ---- cloud copies, folder batches, name check (remote_copy.cpp,
  //      folder_batches.cpp, queued_cloud.cpp, dry_run.cpp) ----
  Status CopyBetweenRemotes(const Cancel& cancel, int64_t providerID, const std::string& source,
                            const std::string& dest);
  Status CopyFoldersConcurrently(const Cancel& cancel, const std::string& source, const std::vector<std::string>& roots,
                                 const std::string& dest, int concurrency);
  // The resume of a cloud provider: the folders that still hold unsent files.
  Status copyQueuedCloudFiles(const Cancel& cancel, const catalogue::Provider& provider, const std::string& dest);
  Result<std::vector<CheckIssue>> DryRunCheckFolders(const Cancel& cancel, const std::string& source,
                                                     const std::vector<std::string>& roots, const std::string& dest,
                                                     int concurrency);
  Result<std::vector<CheckIssue>> dryRunCheckBetweenRemotes(const Cancel& cancel, const std::string& source,
                                                            const std::string& dest);

  // ---- copy verification (verify_copy.cpp) ----
  // `src` is "remote:path"; the provider is the one of that remote's kind.
  Result<VerifyStats> VerifyCopy(const Cancel& cancel, const std::string& src, const std::string& dst, bool checksum);
  Result<VerifyStats> VerifyCopyInternal(const Cancel& cancel, int64_t providerID, const std::string& src,
                                         const std::string& dst, bool checksum);

private:
  // Whether `dest` is missing or empty (rclone/destination_probe.h).
  bool probeDestination(const Cancel& cancel, const std::string& dest);

  rclone::Rclone& rc_;
  catalogue::Repo& repo_;
  status::Service& svc_;
  Engine& engine_;
  sources::Cataloguer& sources_;
  RightsStep* rights_ = nullptr;
  const TransferTuning tuning_;
  const std::filesystem::path dataDir_;
};

}  // namespace ozmir::transfer
