#pragma once
// Repo: the typed access layer over the catalogue. It owns the database
// handle and offers the statements several modules share. It has no state
// of its own and may be used from any thread; statements take the single
// connection in turn. Every database error is returned unchanged.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/db.h"
#include "catalogue/local_writer.h"
#include "catalogue/pass_records.h"
#include "catalogue/records.h"
#include "core/cancel.h"
#include "core/result.h"

namespace ozmir::catalogue {

class Repo {
public:
  explicit Repo(std::shared_ptr<Db> db) : db_(std::move(db)) {}

  Db& db() const { return *db_; }
  const std::shared_ptr<Db>& handle() const { return db_; }

  // Migrations for catalogues of earlier versions.
  Status MigrateFoldersStatusColumn(const Cancel& cancel);
  Status MigratePerformanceIndexes(const Cancel& cancel);

  // Providers. Look-ups that find nothing fail with ErrorKind::NoRows.
  Result<int64_t> UpsertProvider(const Cancel& cancel, const Provider& p);
  Result<Provider> ProviderByID(const Cancel& cancel, int64_t id);
  Result<Provider> ProviderByKind(const Cancel& cancel, std::string_view kind);
  Result<Provider> MostRecentFreshProvider(const Cancel& cancel, std::chrono::nanoseconds margin);
  Result<Provider> MostRecentResumableProvider(const Cancel& cancel);
  Status TouchProviderLastUsed(const Cancel& cancel, int64_t providerId);

  // Platform sign-in rows.
  Status UpsertConfig(const Cancel& cancel, const Config& c);
  Result<Config> FirstConfig(const Cancel& cancel);
  Status DeleteOldConfigs(const Cancel& cancel);

  // Cataloguing inside the caller's transaction; they ignore cancellation so
  // that a begun batch is written whole or rolled back by its caller.
  Result<Tx> BeginTx(const Cancel& cancel, TxOptions options = {});
  Status UpsertFolderTx(Tx& tx, const Folder& f);
  Status InsertFileSeenTx(Tx& tx, const File& f);

  Result<LocalCatalogueWriter> BeginLocalCatalogueWriter(const Cancel& cancel);

  // A listing staged piece by piece, then merged in one transaction
  // (repo_staging.cpp). The staging tables are temporary tables of the
  // connection: nothing of them outlives the program, so a crash leaves
  // nothing to clean and the catalogue as it was.
  Status BeginStaging(const Cancel& cancel);
  Status StageChunk(const Cancel& cancel, const std::vector<Folder>& folders, const std::vector<File>& files);
  // Moves the staged rows into the catalogue by the rules of UpsertFolderTx
  // and InsertFileSeenTx, folders first, each in the order staged. Fails
  // unless exactly the expected numbers of rows were staged.
  Status MergeStagedTx(Tx& tx, int64_t folders, int64_t files);
  void EndStaging();

  // A cataloguing that began and has not finished: its provider's rows are
  // only part of the chosen folders. Marked before the first rows are
  // written and cleared in the transaction of the last (the Tx form), so a
  // crash in between leaves the mark.
  Status MarkCataloguingUnfinished(const Cancel& cancel, int64_t providerId);
  Result<bool> CataloguingUnfinished(const Cancel& cancel, int64_t providerId);
  static Status ClearCataloguingUnfinishedTx(Tx& tx, int64_t providerId);

  // Resume look-ups.
  Result<std::vector<std::string>> RootsWithSeenStatus(const Cancel& cancel, int64_t providerId);
  // The top-most folders holding files still 'seen' or still 'pending'
  // themselves (an empty folder is created by a run too).
  Result<std::vector<std::string>> FoldersLeftToCopy(const Cancel& cancel, int64_t providerId);
  // Files still 'seen' plus folders still 'pending', plus the failed ones
  // whose failure may pass (the next run sends them again).
  Result<int64_t> CountLeftToCopy(const Cancel& cancel, int64_t providerId);
  // The parents named by the rows of a cloud selection, and its folders'
  // paths: what tells the chosen folders apart from the folders below them.
  Result<std::vector<std::string>> ItemParents(const Cancel& cancel, int64_t providerId);
  Result<std::vector<std::string>> FolderPaths(const Cancel& cancel, int64_t providerId);
  // Every file of the provider with what a comparison with its source
  // needs. `each` must not use the catalogue: the query holds its connection.
  struct FileState {
    std::string folder, name;
    int64_t size = 0;
    Time modified;
    std::string status;
  };
  Status ForEachFileState(const Cancel& cancel, int64_t providerId, const std::function<Status(FileState&&)>& each);

  // Upkeep. Drops and recreates every catalogue table (the providers and
  // the sign-in stay); `onStep` hears of each statement and its time.
  Status DropAllCatalogues(const std::function<void(std::string_view, std::chrono::milliseconds)>& onStep);
  // Every file and folder of a provider as the import report lists them, by
  // path, read on a connection of its own and handed over one at a time.
  Status ForEachExportRow(int64_t providerId, const std::function<Status(const ExportRow&)>& each);
  // (path, status) of every folder, by path.
  Result<std::vector<std::pair<std::string, std::string>>> FolderStatuses(const Cancel& cancel, int64_t providerId);
  Status UpsertLocalRoot(const Cancel& cancel, int64_t providerId, std::string_view rootName,
                         std::string_view rootUri);
  Result<std::vector<LocalRoot>> ListLocalRoots(const Cancel& cancel, int64_t providerId);

  // Import passes (repo_passes.cpp). A provider's passes go with its
  // catalogue when it is wiped.
  Result<int64_t> BeginPass(const Cancel& cancel, int64_t providerId, std::string_view kind);
  // Ends the pass: `failed` of its files did not arrive.
  Status FinishPass(const Cancel& cancel, int64_t passId, int64_t failed, bool complete);
  // The provider's latest pass; ErrorKind::NoRows when it has none.
  Result<Pass> LastPass(const Cancel& cancel, int64_t providerId);
  // The provider of the latest pass of any source; ErrorKind::NoRows when
  // nothing was imported yet.
  Result<int64_t> ProviderOfLastPass(const Cancel& cancel);
  // Writes the changes into the catalogue (added and changed files back to
  // 'seen', added folders 'pending', removed rows deleted) and records each
  // path and the counts on the pass, in one transaction.
  Status ApplyPassChanges(const Cancel& cancel, int64_t passId, int64_t providerId, const SourceChanges& changes);
  // An incremental pass of a staged cloud listing (repo_staged_pass.cpp):
  // begins the pass, compares the staging with the catalogue inside the
  // chosen folders (catalogue paths, "" for the whole source), records each
  // change and merges the staging as MergeStagedTx does. Returns the pass.
  Result<int64_t> ApplyStagedPassTx(Tx& tx, int64_t providerId, const std::vector<std::string>& roots,
                                    int64_t folders, int64_t files);
  // The pass's paths with their change, and each file's status now.
  struct PassChangeRow {
    PassChange change;
    std::string status, errorMessage;
  };
  Result<std::vector<PassChangeRow>> PassChanges(const Cancel& cancel, int64_t passId);

  // Pass-through for modules with statements of their own.
  template <typename... T, typename... A>
  Result<RowValue<T...>> QueryRowContext(const Cancel& cancel, std::string_view sql, const A&... args) {
    OZ_CHECK(cancel.check());
    return db_->queryRow<T...>(sql, args...);
  }
  template <typename... A>
  Result<Rows> QueryContext(const Cancel& cancel, std::string_view sql, const A&... args) {
    OZ_CHECK(cancel.check());
    return db_->rows(sql, args...);
  }
  template <typename... A>
  Result<ExecResult> Exec(const Cancel& cancel, std::string_view sql, const A&... args) {
    OZ_CHECK(cancel.check());
    return db_->exec(sql, args...);
  }

private:
  std::shared_ptr<Db> db_;
};

// Pure: the top-most of the given folder paths (none inside another kept
// one), in byte order.
std::vector<std::string> topMostFolders(std::vector<std::string> folders);

}  // namespace ozmir::catalogue
