#include <optional>

#include "catalogue/item_status.h"
#include "core/logger.h"
#include "status/service.h"

namespace ozmir::status {

namespace {
constexpr std::string_view kNoMessage = "No error message";

// A failure that says only that rclone failed, or nothing at all, comes from
// a retry whose file in fact arrived.
bool isGeneric(std::string_view message) {
  return message == kNoMessage || message.find("rclone copy failed") != std::string_view::npos ||
         message.find("rclone failed") != std::string_view::npos;
}

struct FailedRow {
  std::optional<std::string> folder;  // NULL for files catalogued without one
  std::string name;
  std::string message;
  std::optional<int64_t> size;
};
}  // namespace

Result<int64_t> Service::VerifyFailedFiles(const Cancel& cancel, int64_t providerId,
                                           const PlatformFileSize& onPlatform) {
  OZ_CHECK(cancel.check());
  auto& db = repo_.db();
  // All rows are read before anything changes: the result set holds the
  // catalogue connection until it is closed.
  std::vector<FailedRow> failed;
  {
    auto rows = db.rows(
        "SELECT folder_remote, name, COALESCE(error_message, 'No error message'), size FROM files "
        "WHERE provider_id = ? AND status = " OZ_FILE_FAILED,
        providerId);
    if (!rows) return wrapErr("failed to query failed files", rows.error());
    while (rows->next()) {
      FailedRow r;
      if (auto st = rows->row().scan(r.folder, r.name, r.message, r.size); !st) {
        OZ_LOG("[VerifyFailedFiles] ERROR scanning row: {}", st.error());
        continue;
      }
      failed.push_back(std::move(r));
    }
    if (!rows->status()) return wrapErr("error iterating failed files", rows->status().error());
  }

  int64_t corrected = 0;
  for (const auto& f : failed) {
    const std::string folder = f.folder.value_or("");
    OZ_LOG("[VerifyFailedFiles] Processing failed file: {}/{} (error: {})", folder, f.name, f.message);
    if (!isGeneric(f.message)) {
      OZ_LOG("[VerifyFailedFiles] Keeping file with specific error as failed: {}/{} (error: {})", folder, f.name,
             f.message);
      continue;
    }
    // A generic message says nothing about the file: only the platform can.
    auto found = onPlatform ? onPlatform(folder, f.name) : std::nullopt;
    if (!found || !f.size || *found != *f.size) {
      OZ_LOG("[VerifyFailedFiles] Keeping {}/{} as failed: {} on the platform", folder, f.name,
             found ? "another size" : "not found");
      continue;
    }
    // "Corrected: " || NULL stays NULL, so a missing message stays missing.
    Status st = cancel.check();
    if (st)
      st = catalogue::statusOf(db.exec("UPDATE files SET status = " OZ_FILE_COPIED ", hash_ok = 1, error_message = 'Corrected: ' || error_message "
                   "WHERE provider_id = ? AND folder_remote IS ? AND name = ?",
                                         providerId, f.folder, f.name));
    if (!st) {
      OZ_LOG("[VerifyFailedFiles] ERROR updating file status: {}", st.error());
      continue;
    }
    OZ_LOG("[VerifyFailedFiles] SUCCESS: Corrected {}/{} from failed to copied (found on the platform)", folder, f.name);
    ++corrected;
  }
  OZ_LOG("[VerifyFailedFiles] Verified {} failed files, corrected {} retry-related failures", failed.size(), corrected);
  return corrected;
}

}  // namespace ozmir::status
