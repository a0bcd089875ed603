#pragma once
// Service: the one place where the transfer status of catalogued folders and
// files changes, and where counts and statistics are read back. It holds the
// Repo and the counts of a bulk load in progress; every statement goes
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

// What a bulk writer has committed so far for a provider whose catalogue it
// fills from empty: every file 'seen', every folder 'pending'.
struct BulkLoadCounts {
  int64_t providerId = 0;
  int64_t files = 0;
  int64_t folders = 0;
};

class Service {
public:
  explicit Service(catalogue::Repo& repo) : repo_(repo) {}

  catalogue::Repo& Repo() const { return repo_; }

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

  // Failure spreading after a transfer.
  Status CascadeFailedFoldersToFiles(const Cancel& cancel, int64_t providerId);
  Status CascadeFailedFilesToFolders(const Cancel& cancel, int64_t providerId);
  Status CascadeFailedFoldersToDescendants(const Cancel& cancel, int64_t providerId);

  // One transaction for the whole batch: on an error nothing of it persists.
  Result<TransferStatusBatchResult> ApplyTransferStatusBatch(const Cancel& cancel, int64_t providerId,
                                                             const TransferStatusBatch& batch);

  Status ResetTransfer(const Cancel& cancel, int64_t providerId);
  Status WipeCatalogue(const Cancel& cancel, int64_t providerId);

  // Lists the source (outside any transaction), writes the listing in one
  // transaction, then stores the new cursor in `provider` and saves it.
  Status StartSync(const Cancel& cancel, catalogue::Provider& provider, const ListingFn& listing);
  // The write of StartSync for a listing its caller holds in its own form and
  // hands over chunk by chunk (one transaction all the same).
  Status WriteListing(const Cancel& cancel, catalogue::Provider& provider, std::string cursor,
                      const ListingChunks& next);

  // Reads.
  Result<int64_t> GetSeenCount(const Cancel& cancel, int64_t providerId);
  Result<int64_t> GetFileCount(const Cancel& cancel, int64_t providerId);
  Result<int64_t> GetProcessedFileCount(const Cancel& cancel, int64_t providerId);
  Result<int64_t> GetProcessedFolderCount(const Cancel& cancel, int64_t providerId);
  Result<TransferStats> GetTransferStats(const Cancel& cancel, int64_t providerId);
  Result<std::vector<FailedFile>> GetFailedFiles(const Cancel& cancel, int64_t providerId);
  Result<std::vector<std::string>> GetRootFolders(const Cancel& cancel, int64_t providerId);
  Result<std::vector<std::string>> GetRemainingFolders(const Cancel& cancel, int64_t providerId);

  // Turns failures that carry only a generic message back into successes.
  Status VerifyFailedFiles(const Cancel& cancel, int64_t providerId);

  // While set, the count reads of that provider (GetTransferStats, GetSeenCount,
  // GetFileCount, GetProcessed*Count) answer from these counts: a bulk writer
  // holds the connection for most of a long load, and the window's polls would
  // otherwise wait behind each of its transactions and then count a growing
  // table. The writer keeps them equal to what it has committed, so the
  // answers are those the catalogue would give; nullopt ends it.
  void SetBulkLoadCounts(std::optional<BulkLoadCounts> counts);

private:
  std::optional<BulkLoadCounts> bulkLoadOf(int64_t providerId) const;

  catalogue::Repo& repo_;
  mutable std::mutex bulkLoadMu_;  // guards bulkLoad_
  std::optional<BulkLoadCounts> bulkLoad_;
};

// Pure helpers.
std::string extractErrorCode(std::string_view message);
std::string auditCompact(std::string_view text);

}  // namespace ozmir::status
