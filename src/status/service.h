#pragma once
// Service: the one place where the transfer status of catalogued folders and
// files changes, and where counts and statistics are read back. It holds the
// Repo and the counts published during a long write; every statement goes
// through the single catalogue connection. Every operation checks its Cancel
// before it runs a statement.
//
// Path forms: folder and file paths may arrive with "/" or "\"; the catalogue
// stores "/" and the matching rules below tolerate both.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/records.h"
#include "catalogue/repo.h"
#include "core/cancel.h"
#include "core/result.h"
#include "status/records.h"

namespace ozmir::status {

// What a source listing returns to StartSync.
struct Listing {
  std::string Cursor;
  std::vector<catalogue::Folder> Folders;
  std::vector<catalogue::File> Files;
};
using ListingFn = std::function<Result<Listing>(const Cancel&, std::string_view lastCursor)>;
// Fills the emptied vectors with the next records of a listing already held
// by the caller, folders before files; false once there are no more.
using ListingChunks = std::function<bool(std::vector<catalogue::Folder>& folders, std::vector<catalogue::File>& files)>;

// What the count reads answer for one provider (GetTransferStats,
// GetSeenCount, GetFileCount, GetProcessed*Count), when published.
struct ProviderCounts {
  int64_t providerId = 0;
  TransferStats stats;
  int64_t seen = 0, processedFiles = 0, processedFolders = 0;

  // A provider filled from empty by a bulk writer that has committed this
  // much: every file 'seen', every folder 'pending'.
  static ProviderCounts ofEmptyLoad(int64_t providerId, int64_t files, int64_t folders);
};

class Service {
public:
  explicit Service(catalogue::Repo& repo) : repo_(repo) {}

  // Single items. A report that matches no row is logged as a warning and
  // is not an error.
  Status MarkCopied(const Cancel& cancel, int64_t providerId, std::string_view folder, std::string_view name,
                    int64_t size, std::string_view md5, std::string_view sha1);
  Status MarkFailed(const Cancel& cancel, int64_t providerId, std::string_view filePath,
                    std::string_view errorMessage);
  Status MarkFolderCreated(const Cancel& cancel, int64_t providerId, std::string_view path);
  Status MarkFolderFailed(const Cancel& cancel, int64_t providerId, std::string_view path,
                          std::string_view errorMessage);

  // Whole provider.
  Status MarkAllSeenAsCopied(const Cancel& cancel, int64_t providerId);
  Status MarkAllPendingFoldersAsCreated(const Cancel& cancel, int64_t providerId);

  // One chosen folder ('' for the whole source) whose run ended without
  // error: what rclone did not mention was there already.
  Status MarkSeenAsCopiedUnder(const Cancel& cancel, int64_t providerId, std::string_view root);
  Status MarkPendingFoldersCreatedUnder(const Cancel& cancel, int64_t providerId, std::string_view root);
  // A copied file proves its folder and every folder above it exist on the
  // platform, whatever became of the run that copied it.
  Status MarkFoldersOfCopiedFilesCreated(const Cancel& cancel, int64_t providerId);

  // A chosen folder the platform could not create (its own name refused,
  // say), whether or not it has a row: it fails with `errorMessage`, and
  // every folder and unsent file below it with it. One transaction.
  Status FailEverythingUnder(const Cancel& cancel, int64_t providerId, std::string_view root,
                             std::string_view errorMessage);

  // Failure spreading after a transfer.
  Status CascadeFailedFoldersToFiles(const Cancel& cancel, int64_t providerId);
  Status CascadeFailedFilesToFolders(const Cancel& cancel, int64_t providerId);
  Status CascadeFailedFoldersToDescendants(const Cancel& cancel, int64_t providerId);

  // One transaction for the whole batch: on an error nothing of it persists.
  Result<TransferStatusBatchResult> ApplyTransferStatusBatch(const Cancel& cancel, int64_t providerId,
                                                             const TransferStatusBatch& batch);

  Status ResetTransfer(const Cancel& cancel, int64_t providerId);
  // The failed files and folders whose failure may pass go back to 'seen'
  // and 'pending', so that the next run sends them again; refused names
  // and files gone from the source stay failed. One transaction; returns
  // how many rows changed.
  Result<int64_t> ReopenRetryableFailures(const Cancel& cancel, int64_t providerId);
  Status WipeCatalogue(const Cancel& cancel, int64_t providerId);

  // Lists the source (outside any transaction), writes the listing in one
  // transaction, then stores the new cursor in `provider` and saves it.
  Status StartSync(const Cancel& cancel, catalogue::Provider& provider, const ListingFn& listing);
  // The write of StartSync for a listing its caller holds in its own form and
  // hands over chunk by chunk (one transaction all the same).
  Status WriteListing(const Cancel& cancel, catalogue::Provider& provider, std::string cursor,
                      const ListingChunks& next);
  // The same write for a listing staged with Repo::BeginStaging and
  // StageChunk: `folders` and `files` are the numbers staged.
  Status WriteStagedListing(const Cancel& cancel, catalogue::Provider& provider, std::string cursor,
                            int64_t folders, int64_t files);
  // The same write as an incremental pass of the chosen folders `roots`
  // (Repo::ApplyStagedPassTx): returns the pass.
  Result<int64_t> WriteStagedPass(const Cancel& cancel, catalogue::Provider& provider,
                                  const std::vector<std::string>& roots, int64_t folders, int64_t files);

  // Reads.
  Result<int64_t> GetSeenCount(const Cancel& cancel, int64_t providerId);
  // The bytes of the files not sent yet.
  Result<int64_t> GetRemainingBytes(const Cancel& cancel, int64_t providerId);
  // The files not sent yet and their bytes, in one read of the catalogue
  // (never the counts published during a write).
  struct Unsent {
    int64_t files = 0, bytes = 0;
  };
  Result<Unsent> GetUnsent(const Cancel& cancel, int64_t providerId);
  // Where every file and folder of the provider stands, for a summary that
  // adds up to the whole selection.
  struct Standing {
    int64_t files = 0, copied = 0, failed = 0, unsent = 0;
    int64_t foldersFailed = 0, foldersPending = 0;
  };
  Result<Standing> GetStanding(const Cancel& cancel, int64_t providerId);
  Result<int64_t> GetPendingFolderCount(const Cancel& cancel, int64_t providerId);
  // Below one folder ('' for the whole source): the files not sent yet,
  // the folders not known to exist, and how many of both. A folder is
  // compared as stored, or with its backslashes read as slashes.
  struct SeenFile {
    std::string folder, name;
    std::optional<int64_t> size;
  };
  Result<std::vector<SeenFile>> GetSeenFilesUnder(const Cancel& cancel, int64_t providerId, std::string_view root,
                                                  bool backslashesAsSlashes = false);
  // The same, one file at a time, for selections too large to hold. `each`
  // must not use the catalogue: the query holds its connection.
  Status ForEachSeenFileUnder(const Cancel& cancel, int64_t providerId, std::string_view root,
                              bool backslashesAsSlashes, const std::function<Status(const SeenFile&)>& each);
  Result<std::vector<std::string>> GetPendingFoldersUnder(const Cancel& cancel, int64_t providerId,
                                                          std::string_view root);
  // What is left to send below the folder: files 'seen', folders
  // 'pending', and the failed ones whose failure may pass.
  Result<int64_t> CountUnsettledUnder(const Cancel& cancel, int64_t providerId, std::string_view root);
  // The paths of the folders known to exist on the platform.
  Result<std::vector<std::string>> GetCreatedFolderPaths(const Cancel& cancel, int64_t providerId);
  Result<int64_t> GetFileCount(const Cancel& cancel, int64_t providerId);
  Result<int64_t> GetProcessedFileCount(const Cancel& cancel, int64_t providerId);
  Result<int64_t> GetProcessedFolderCount(const Cancel& cancel, int64_t providerId);
  Result<TransferStats> GetTransferStats(const Cancel& cancel, int64_t providerId);
  Result<std::vector<FailedFile>> GetFailedFiles(const Cancel& cancel, int64_t providerId);
  Result<std::vector<std::string>> GetRootFolders(const Cancel& cancel, int64_t providerId);
  Result<std::vector<std::string>> GetRemainingFolders(const Cancel& cancel, int64_t providerId);

  // Turns failures that carry only a generic message back into successes,
  // for the files found on the platform with the size of their source.
  // Returns how many changed.
  using PlatformFileSize = std::function<std::optional<int64_t>(std::string_view folder, std::string_view name)>;
  Result<int64_t> VerifyFailedFiles(const Cancel& cancel, int64_t providerId, const PlatformFileSize& onPlatform);

  // While set, the count reads of that provider answer from these counts
  // instead of the catalogue. A long write holds the only connection: the
  // window's polls would wait behind it (seconds) and then count tables of a
  // million rows. Whoever publishes keeps them equal to what the catalogue
  // holds committed, so the answers are those it would give; nullopt ends it.
  void PublishCounts(std::optional<ProviderCounts> counts);

private:
  std::optional<ProviderCounts> publishedFor(int64_t providerId) const;
  // The counts as `tx` sees them.
  Result<ProviderCounts> readCounts(const Cancel& cancel, catalogue::Tx& tx, int64_t providerId);
  // One transaction: `write`, then the cataloguing mark cleared; the counts
  // published meanwhile.
  Status writeListingWith(const Cancel& cancel, catalogue::Provider& provider, std::string cursor,
                          const std::function<Status(catalogue::Tx&)>& write);

  catalogue::Repo& repo_;
  mutable std::mutex publishedMu_;  // guards published_
  std::optional<ProviderCounts> published_;
};

// Counts published for as long as it lives (see Service::PublishCounts);
// update() replaces them.
class PublishedCounts {
public:
  PublishedCounts(Service& svc, ProviderCounts counts) : svc_(svc) { svc_.PublishCounts(std::move(counts)); }
  ~PublishedCounts() { svc_.PublishCounts(std::nullopt); }
  PublishedCounts(const PublishedCounts&) = delete;
  PublishedCounts& operator=(const PublishedCounts&) = delete;
  void update(ProviderCounts counts) { svc_.PublishCounts(std::move(counts)); }
  void withdraw() { svc_.PublishCounts(std::nullopt); }

private:
  Service& svc_;
};

// Pure helpers.
std::string extractErrorCode(std::string_view message);
// Whether a failure with this code may pass, so that a later run retries it
// (the SQL form is OZ_FINAL_FAILURE_CODES).
bool failureCanPass(std::string_view errorCode);
// The SQL condition "`column` is the root given as ?2 or a path below it"
// ('' stands for the whole source).
std::string underRoot(std::string_view column);
std::string auditCompact(std::string_view text);

}  // namespace ozmir::status
