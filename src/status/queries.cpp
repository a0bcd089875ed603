#include "core/path_text.h"
#include "status/service.h"

namespace ozmir::status {

namespace {
Result<int64_t> count(const Cancel& cancel, catalogue::Db& db, std::string_view sql, int64_t providerId) {
  OZ_CHECK(cancel.check());
  return db.queryRow<int64_t>(sql, providerId);
}

constexpr std::string_view kFiles = "SELECT COUNT(*) FROM files WHERE provider_id = ?";
constexpr std::string_view kFolders = "SELECT COUNT(*) FROM folders WHERE provider_id = ?";
}  // namespace

void Service::SetBulkLoadCounts(std::optional<BulkLoadCounts> counts) {
  std::lock_guard lock(bulkLoadMu_);
  bulkLoad_ = counts;
}

std::optional<BulkLoadCounts> Service::bulkLoadOf(int64_t providerId) const {
  std::lock_guard lock(bulkLoadMu_);
  if (bulkLoad_ && bulkLoad_->providerId == providerId) return bulkLoad_;
  return std::nullopt;
}

Result<int64_t> Service::GetSeenCount(const Cancel& cancel, int64_t providerId) {
  if (auto bulk = bulkLoadOf(providerId)) return bulk->files;
  return count(cancel, repo_.db(), "SELECT COUNT(*) FROM files WHERE provider_id = ? AND status = 'seen'", providerId);
}

Result<int64_t> Service::GetFileCount(const Cancel& cancel, int64_t providerId) {
  if (auto bulk = bulkLoadOf(providerId)) return bulk->files;
  return count(cancel, repo_.db(), kFiles, providerId);
}

Result<int64_t> Service::GetProcessedFileCount(const Cancel& cancel, int64_t providerId) {
  if (bulkLoadOf(providerId)) return 0;
  return count(cancel, repo_.db(), "SELECT COUNT(*) FROM files WHERE provider_id = ? AND status <> 'seen'",
               providerId);
}

Result<int64_t> Service::GetProcessedFolderCount(const Cancel& cancel, int64_t providerId) {
  if (bulkLoadOf(providerId)) return 0;
  return count(cancel, repo_.db(), "SELECT COUNT(*) FROM folders WHERE provider_id = ? AND status <> 'pending'",
               providerId);
}

Result<TransferStats> Service::GetTransferStats(const Cancel& cancel, int64_t providerId) {
  TransferStats s;
  if (auto bulk = bulkLoadOf(providerId)) {
    OZ_CHECK(cancel.check());
    s.TotalFiles = bulk->files;
    s.TotalFolders = bulk->folders;
    s.TotalElements = s.TotalFiles + s.TotalFolders;
    return s;
  }
  auto& db = repo_.db();
  s.TotalFiles = OZ_TRY(count(cancel, db, kFiles, providerId));
  s.TotalFolders = OZ_TRY(count(cancel, db, kFolders, providerId));
  s.TotalElements = s.TotalFiles + s.TotalFolders;
  const int64_t copied = OZ_TRY(
      count(cancel, db, "SELECT COUNT(*) FROM files WHERE provider_id = ? AND status = 'copied'", providerId));
  s.CreatedFolders = OZ_TRY(
      count(cancel, db, "SELECT COUNT(*) FROM folders WHERE provider_id = ? AND status = 'created'", providerId));
  s.Successful = copied + s.CreatedFolders;
  const int64_t failedFiles = OZ_TRY(
      count(cancel, db, "SELECT COUNT(*) FROM files WHERE provider_id = ? AND status = 'failed'", providerId));
  const int64_t failedFolders = OZ_TRY(
      count(cancel, db, "SELECT COUNT(*) FROM folders WHERE provider_id = ? AND status = 'failed'", providerId));
  s.Failed = failedFiles + failedFolders;
  s.SuccessRate = s.TotalElements > 0 ? s.Successful * 100 / s.TotalElements : 0;
  return s;
}

Result<std::vector<FailedFile>> Service::GetFailedFiles(const Cancel& cancel, int64_t providerId) {
  OZ_CHECK(cancel.check());
  std::vector<FailedFile> out;
  OZ_CHECK(repo_.db().query(
      "SELECT CASE WHEN folder_remote IS NULL OR folder_remote = '' THEN name "
      "ELSE folder_remote || '/' || name END AS path, name, "
      "COALESCE(error_message, 'Transfer failed'), COALESCE(error_code, 'UNKNOWN') "
      "FROM files WHERE provider_id = ?1 AND status = 'failed' "
      "UNION ALL "
      "SELECT path, '', COALESCE(error_message, 'Transfer failed'), COALESCE(error_code, 'UNKNOWN') "
      "FROM folders WHERE provider_id = ?1 AND status = 'failed' "
      "ORDER BY path",
      providerId, [&](const catalogue::Row& row) -> Status {
        FailedFile f;
        OZ_CHECK(row.scan(f.Path, f.Name, f.Error, f.ErrorCode));
        if (f.Name.empty()) f.Name = lastElement(toSlash(f.Path));
        out.push_back(std::move(f));
        return {};
      }));
  return out;
}

Result<std::vector<std::string>> Service::GetRootFolders(const Cancel& cancel, int64_t providerId) {
  OZ_CHECK(cancel.check());
  std::vector<std::string> out;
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

Result<std::vector<std::string>> Service::GetRemainingFolders(const Cancel& cancel, int64_t providerId) {
  OZ_CHECK(cancel.check());
  std::vector<std::string> out;
  OZ_CHECK(repo_.db().query("SELECT path FROM folders WHERE provider_id = ? AND status = 'pending'", providerId,
                            [&](const catalogue::Row& row) -> Status {
                              out.push_back(OZ_TRY(row.get<std::string>(0)));
                              return {};
                            }));
  return out;
}

}  // namespace ozmir::status
