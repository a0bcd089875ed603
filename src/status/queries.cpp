/*
 * Answers how far a provider's transfer has come, by counting and listing its rows in files and
 * folders by status. Several counts look first at figures published in memory under publishedMu_
 * and go to the catalogue when none are held for that provider; the byte sums, listings and
 * remaining counts read the catalogue directly. The published figures are gathered by readCounts
 * on writeListingWith's transaction before the listing is written, so a poll need not wait for the
 * connection that transaction holds. Both routes share the same SQL and helpers, so they count by
 * the same rules.
 */
#include "catalogue/item_status.h"
#include "core/path_text.h"
#include "status/service.h"

namespace ozmir::status {

namespace {
// Exec is either the database or an open transaction, so one helper serves the getters and
// readCounts alike. The SQL must yield a single integer and take the provider id as its one bound
// value.
template <typename Exec>
Result<int64_t> count(const Cancel& cancel, Exec& ex, std::string_view sql, int64_t providerId) {
  OZ_CHECK(cancel.check());
  return ex.template queryRow<int64_t>(sql, providerId);
}

constexpr std::string_view kFiles = "SELECT COUNT(*) FROM files WHERE provider_id = ?";
constexpr std::string_view kFolders = "SELECT COUNT(*) FROM folders WHERE provider_id = ?";
constexpr std::string_view kSeen = "SELECT COUNT(*) FROM files WHERE provider_id = ? AND status = " OZ_FILE_SEEN;
// Processed means any status other than seen, so a failed file counts here as well as a copied
// one.
constexpr std::string_view kProcessedFiles = "SELECT COUNT(*) FROM files WHERE provider_id = ? AND status <> " OZ_FILE_SEEN;
constexpr std::string_view kProcessedFolders =
    "SELECT COUNT(*) FROM folders WHERE provider_id = ? AND status <> " OZ_FOLDER_PENDING;

// Runs one statement per figure through count, so cancellation is heard between them, and the
// first error ends the whole reading with no partial result.
template <typename Exec>
Result<TransferStats> readStats(const Cancel& cancel, Exec& ex, int64_t providerId) {
  TransferStats s;
  s.TotalFiles = OZ_TRY(count(cancel, ex, kFiles, providerId));
  s.TotalFolders = OZ_TRY(count(cancel, ex, kFolders, providerId));
  s.TotalElements = s.TotalFiles + s.TotalFolders;
  const int64_t copied = OZ_TRY(
      count(cancel, ex, "SELECT COUNT(*) FROM files WHERE provider_id = ? AND status = " OZ_FILE_COPIED, providerId));
  s.CreatedFolders = OZ_TRY(
      count(cancel, ex, "SELECT COUNT(*) FROM folders WHERE provider_id = ? AND status = " OZ_FOLDER_CREATED, providerId));
  // Created folders count as successes beside copied files, and are also reported on their own.
  s.Successful = copied + s.CreatedFolders;
  const int64_t failedFiles = OZ_TRY(
      count(cancel, ex, "SELECT COUNT(*) FROM files WHERE provider_id = ? AND status = " OZ_FILE_FAILED, providerId));
  const int64_t failedFolders = OZ_TRY(
      count(cancel, ex, "SELECT COUNT(*) FROM folders WHERE provider_id = ? AND status = " OZ_FOLDER_FAILED, providerId));
  s.Failed = failedFiles + failedFolders;
  // With no failures the query is skipped and Retryable keeps its 0. The numbered ?1 lets one
  // bound id serve both subqueries. COALESCE is needed because NULL NOT IN (...) is NULL in SQL,
  // which would drop a failure recorded without a code. ReopenRetryableFailures selects by the
  // same condition, so the two must change together.
  if (s.Failed > 0)
    s.Retryable = OZ_TRY(count(cancel, ex,
                               "SELECT (SELECT COUNT(*) FROM files WHERE provider_id = ?1 AND status = " OZ_FILE_FAILED
                               " AND COALESCE(error_code, '') NOT IN " OZ_FINAL_FAILURE_CODES ") + "
                               "(SELECT COUNT(*) FROM folders WHERE provider_id = ?1 AND status = " OZ_FOLDER_FAILED
                               " AND COALESCE(error_code, '') NOT IN " OZ_FINAL_FAILURE_CODES ")",
                               providerId));
  s.NotImported = OZ_TRY(count(cancel, ex, "SELECT COUNT(*) FROM not_imported WHERE provider_id = ?", providerId));
  // Multiplied before dividing, since integer division would otherwise give 0 for anything short
  // of complete: 2 of 3 is 200 / 3 = 66. An empty catalogue gives 0 rather than a division by
  // zero. NotImported is not part of the total, so it does not lower the rate.
  s.SuccessRate = s.TotalElements > 0 ? s.Successful * 100 / s.TotalElements : 0;
  return s;
}
}  // namespace

// Builds the figures without a query for a load in which nothing has been handled yet: every file
// is seen, and the processed, successful and failed counts stay 0. With 10 files and 3 folders,
// seen is 10 and TotalElements is 13.
ProviderCounts ProviderCounts::ofEmptyLoad(int64_t providerId, int64_t files, int64_t folders) {
  ProviderCounts c{.providerId = providerId, .seen = files};
  c.stats.TotalFiles = files;
  c.stats.TotalFolders = folders;
  c.stats.TotalElements = files + folders;
  return c;
}

// Reads through the caller's transaction, which already holds the connection. It must run before
// that transaction writes, or the figures would include rows not yet committed.
Result<ProviderCounts> Service::readCounts(const Cancel& cancel, catalogue::Tx& tx, int64_t providerId) {
  ProviderCounts c{.providerId = providerId};
  c.stats = OZ_TRY(readStats(cancel, tx, providerId));
  c.seen = OZ_TRY(count(cancel, tx, kSeen, providerId));
  c.processedFiles = OZ_TRY(count(cancel, tx, kProcessedFiles, providerId));
  c.processedFolders = OZ_TRY(count(cancel, tx, kProcessedFolders, providerId));
  return c;
}

// Replaces the whole set at once, so readers never see a mix of old and new figures. Only one
// provider's set is held at a time, and passing nullopt withdraws it, sending the getters back to
// the catalogue.
void Service::PublishCounts(std::optional<ProviderCounts> counts) {
  std::lock_guard lock(publishedMu_);
  published_ = counts;
}

// Returns a copy made under the lock, so the caller can use it after the set has been replaced or
// withdrawn. A set held for another provider counts as none.
std::optional<ProviderCounts> Service::publishedFor(int64_t providerId) const {
  std::lock_guard lock(publishedMu_);
  if (published_ && published_->providerId == providerId) return published_;
  return std::nullopt;
}

// A published figure is returned without checking for cancellation; only the catalogue route
// checks it.
Result<int64_t> Service::GetSeenCount(const Cancel& cancel, int64_t providerId) {
  if (auto p = publishedFor(providerId)) return p->seen;
  return count(cancel, repo_.db(), kSeen, providerId);
}

Result<int64_t> Service::GetRemainingBytes(const Cancel& cancel, int64_t providerId) {
  OZ_CHECK(cancel.check());
  // SUM over no rows is NULL, so COALESCE turns a provider with nothing left to send into 0 bytes.
  return repo_.db().queryRow<int64_t>("SELECT COALESCE(SUM(size), 0) FROM files WHERE provider_id = ? AND status = " OZ_FILE_SEEN,
                                      providerId);
}

// Count and bytes come from one statement, so they describe the same set of rows even while
// statuses are changing.
Result<Service::Unsent> Service::GetUnsent(const Cancel& cancel, int64_t providerId) {
  OZ_CHECK(cancel.check());
  auto row = repo_.db().queryRow<int64_t, int64_t>(
      "SELECT COUNT(*), COALESCE(SUM(size), 0) FROM files WHERE provider_id = ? AND status = " OZ_FILE_SEEN, providerId);
  if (!row) return std::unexpected(row.error());
  return Unsent{std::get<0>(*row), std::get<1>(*row)};
}

Result<Service::Standing> Service::GetStanding(const Cancel& cancel, int64_t providerId) {
  OZ_CHECK(cancel.check());
  // Each comparison yields 1 or 0, so summing it counts the rows in that status and one pass over
  // the table gives all four figures. COUNT(*) is 0 for no rows but SUM is NULL, hence COALESCE on
  // the sums alone.
  auto files = repo_.db().queryRow<int64_t, int64_t, int64_t, int64_t>(
      "SELECT COUNT(*), COALESCE(SUM(status = " OZ_FILE_COPIED "), 0), COALESCE(SUM(status = " OZ_FILE_FAILED
      "), 0), COALESCE(SUM(status = " OZ_FILE_SEEN "), 0) FROM files WHERE provider_id = ?",
      providerId);
  if (!files) return std::unexpected(files.error());
  OZ_CHECK(cancel.check());
  auto folders = repo_.db().queryRow<int64_t, int64_t>(
      "SELECT COALESCE(SUM(status = " OZ_FOLDER_FAILED "), 0), COALESCE(SUM(status = " OZ_FOLDER_PENDING "), 0) "
      "FROM folders WHERE provider_id = ?",
      providerId);
  if (!folders) return std::unexpected(folders.error());
  auto [total, copied, failed, unsent] = *files;
  // Filled by position: the order here must follow both the columns selected above and the fields
  // of Standing. All are int64_t, so a swap would compile unnoticed.
  return Standing{total, copied, failed, unsent, std::get<0>(*folders), std::get<1>(*folders)};
}

Result<int64_t> Service::GetPendingFolderCount(const Cancel& cancel, int64_t providerId) {
  return count(cancel, repo_.db(), "SELECT COUNT(*) FROM folders WHERE provider_id = ? AND status = " OZ_FOLDER_PENDING,
               providerId);
}

Result<std::vector<Service::SeenFile>> Service::GetSeenFilesUnder(const Cancel& cancel, int64_t providerId,
                                                                  std::string_view root, bool backslashesAsSlashes) {
  std::vector<SeenFile> files;
  // Every row is read before anything is written: the result set holds the
  // only connection.
  OZ_CHECK(ForEachSeenFileUnder(cancel, providerId, root, backslashesAsSlashes, [&](const SeenFile& f) -> Status {
    files.push_back(f);
    return {};
  }));
  return files;
}

// Hands over rows one by one while the result set still holds the connection, so the callback must
// not use the catalogue. A caller that needs to write takes GetSeenFilesUnder instead, at the cost
// of holding the whole list in memory.
Status Service::ForEachSeenFileUnder(const Cancel& cancel, int64_t providerId, std::string_view root,
                                     bool backslashesAsSlashes, const std::function<Status(const SeenFile&)>& each) {
  OZ_CHECK(cancel.check());
  // The replacement affects only the comparison with root: a folder stored as a\b is matched as
  // a/b but still handed over as a\b.
  const std::string folder =
      backslashesAsSlashes ? "REPLACE(COALESCE(folder_remote, ''), '\\', '/')" : "COALESCE(folder_remote, '')";
  // One record is reused for every row, so the callback must copy whatever it keeps beyond its own
  // call.
  SeenFile f;
  return repo_.db().query(
      "SELECT COALESCE(folder_remote, ''), name, size FROM files WHERE provider_id = ?1 AND status = " OZ_FILE_SEEN " AND " +
          underRoot(folder),
      providerId, root, [&](const catalogue::Row& r) -> Status {
        OZ_CHECK(r.scan(f.folder, f.name, f.size));
        return each(f);
      });
}

Result<std::vector<std::string>> Service::GetPendingFoldersUnder(const Cancel& cancel, int64_t providerId,
                                                                 std::string_view root) {
  OZ_CHECK(cancel.check());
  std::vector<std::string> paths;
  OZ_CHECK(repo_.db().query("SELECT path FROM folders WHERE provider_id = ?1 AND status = " OZ_FOLDER_PENDING " AND " +
                                underRoot("path"),
                            providerId, root, [&](const catalogue::Row& r) -> Status {
                              paths.push_back(OZ_TRY(r.get<std::string>(0)));
                              return {};
                            }));
  return paths;
}

// Adds four counts under root: seen files, pending folders, and failed files and failed folders
// whose failure may pass. The statuses exclude one another, so no row is counted twice: 3 seen
// files, 1 pending folder and 2 such failures give 6. Failures with a final code are left out, as
// they would keep the count above zero for good.
Result<int64_t> Service::CountUnsettledUnder(const Cancel& cancel, int64_t providerId, std::string_view root) {
  OZ_CHECK(cancel.check());
  return repo_.db().queryRow<int64_t>(
      "SELECT (SELECT COUNT(*) FROM files WHERE provider_id = ?1 AND status = " OZ_FILE_SEEN " AND " +
          underRoot("COALESCE(folder_remote, '')") +
          ") + (SELECT COUNT(*) FROM folders WHERE provider_id = ?1 AND status = " OZ_FOLDER_PENDING " AND " + underRoot("path") +
          ") + (SELECT COUNT(*) FROM files WHERE provider_id = ?1 AND status = " OZ_FILE_FAILED
          " AND COALESCE(error_code, '') NOT IN " OZ_FINAL_FAILURE_CODES " AND " + underRoot("COALESCE(folder_remote, '')") +
          ") + (SELECT COUNT(*) FROM folders WHERE provider_id = ?1 AND status = " OZ_FOLDER_FAILED
          " AND COALESCE(error_code, '') NOT IN " OZ_FINAL_FAILURE_CODES " AND " + underRoot("path") + ")",
      providerId, root);
}

// The query sets no order, so callers cannot rely on parents coming before their children.
Result<std::vector<std::string>> Service::GetCreatedFolderPaths(const Cancel& cancel, int64_t providerId) {
  OZ_CHECK(cancel.check());
  std::vector<std::string> paths;
  OZ_CHECK(repo_.db().query("SELECT path FROM folders WHERE provider_id = ? AND status = " OZ_FOLDER_CREATED, providerId,
                            [&](const catalogue::Row& row) -> Status {
                              paths.push_back(OZ_TRY(row.get<std::string>(0)));
                              return {};
                            }));
  return paths;
}

Result<int64_t> Service::GetFileCount(const Cancel& cancel, int64_t providerId) {
  if (auto p = publishedFor(providerId)) return p->stats.TotalFiles;
  return count(cancel, repo_.db(), kFiles, providerId);
}

Result<int64_t> Service::GetProcessedFileCount(const Cancel& cancel, int64_t providerId) {
  if (auto p = publishedFor(providerId)) return p->processedFiles;
  return count(cancel, repo_.db(), kProcessedFiles, providerId);
}

Result<int64_t> Service::GetProcessedFolderCount(const Cancel& cancel, int64_t providerId) {
  if (auto p = publishedFor(providerId)) return p->processedFolders;
  return count(cancel, repo_.db(), kProcessedFolders, providerId);
}

Result<TransferStats> Service::GetTransferStats(const Cancel& cancel, int64_t providerId) {
  if (auto p = publishedFor(providerId)) return p->stats;
  return readStats(cancel, repo_.db(), providerId);
}

Result<std::vector<FailedFile>> Service::GetFailedFiles(const Cancel& cancel, int64_t providerId) {
  OZ_CHECK(cancel.check());
  std::vector<FailedFile> out;
  // Files and folders are joined into one list, sorted by path across both. A file in a/b named
  // c.txt gets the path a/b/c.txt, while one without a folder is listed by its name alone. Folder
  // rows carry an empty name, filled in below.
  OZ_CHECK(repo_.db().query(
      "SELECT CASE WHEN folder_remote IS NULL OR folder_remote = '' THEN name "
      "ELSE folder_remote || '/' || name END AS path, name, "
      "COALESCE(error_message, 'Transfer failed'), COALESCE(error_code, 'UNKNOWN') "
      "FROM files WHERE provider_id = ?1 AND status = " OZ_FILE_FAILED " "
      "UNION ALL "
      "SELECT path, '', COALESCE(error_message, 'Transfer failed'), COALESCE(error_code, 'UNKNOWN') "
      "FROM folders WHERE provider_id = ?1 AND status = " OZ_FOLDER_FAILED " "
      "ORDER BY path",
      providerId, [&](const catalogue::Row& row) -> Status {
        FailedFile f;
        OZ_CHECK(row.scan(f.Path, f.Name, f.Error, f.ErrorCode));
        if (f.Name.empty()) f.Name = lastElement(toSlash(f.Path));
        // A row without a code was read as UNKNOWN, which failureCanPass lets through, so it is
        // shown as retryable. This flag comes from the list in failureCanPass while the Retryable
        // total comes from OZ_FINAL_FAILURE_CODES; the two must name the same codes for the
        // figures to agree.
        f.Retryable = failureCanPass(f.ErrorCode);
        out.push_back(std::move(f));
        return {};
      }));
  return out;
}

Result<std::vector<std::string>> Service::GetRootFolders(const Cancel& cancel, int64_t providerId) {
  OZ_CHECK(cancel.check());
  std::vector<std::string> out;
  // Takes the part of the path before its first slash: for Photos/2020, instr gives 7 and substr
  // keeps 6 characters, Photos. A path without a slash is kept whole, and one that starts with a
  // slash yields an empty root, which is filtered out. DISTINCT folds rows that share a root into
  // one.
  OZ_CHECK(repo_.db().query(
      "SELECT DISTINCT CASE WHEN instr(path, '/') > 0 THEN substr(path, 1, instr(path, '/') - 1) ELSE path END "
      "AS root FROM folders WHERE provider_id = ? AND (parent_remote IS NULL OR parent_remote = '') "
      "AND root <> '' ORDER BY root",
      providerId, [&](const catalogue::Row& row) -> Status {
        out.push_back(OZ_TRY(row.get<std::string>(0)));
        return {};
      }));
  return out;
}

// Same status test as GetPendingFoldersUnder, but over the whole provider instead of one root, and
// likewise in no set order.
Result<std::vector<std::string>> Service::GetRemainingFolders(const Cancel& cancel, int64_t providerId) {
  OZ_CHECK(cancel.check());
  std::vector<std::string> out;
  OZ_CHECK(repo_.db().query("SELECT path FROM folders WHERE provider_id = ? AND status = " OZ_FOLDER_PENDING, providerId,
                            [&](const catalogue::Row& row) -> Status {
                              out.push_back(OZ_TRY(row.get<std::string>(0)));
                              return {};
                            }));
  return out;
}

}  // namespace ozmir::status
