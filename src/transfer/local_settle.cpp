#include "transfer/local_settle.h"

#include <algorithm>

#include "catalogue/repo.h"
#include "core/logger.h"
#include "status/audit.h"
#include "status/service.h"
#include "transfer/status_writer.h"

namespace ozmir::transfer {

namespace {

template <typename F>
void step(F&& f, std::string_view failureLog) {
  if (auto st = f(); !st) OZ_LOG("{}: {}", failureLog, st.error());
}

// The 'seen' files and 'pending' folders of one root, as one batch.
Result<status::TransferStatusBatch> unsettledOfRoot(status::Service& svc, int64_t pid, const std::string& root) {
  status::TransferStatusBatch batch;
  auto& db = svc.Repo().db();
  OZ_CHECK(db.query("SELECT folder_remote, name FROM files WHERE provider_id = ?1 AND status = 'seen' AND "
                    "(folder_remote = ?2 OR substr(folder_remote, 1, length(?2) + 1) = ?2 || '/')",
                    pid, root, [&](const catalogue::Row& r) -> Status {
                      status::TransferStatusCopiedFile f;
                      OZ_CHECK(r.scan(f.FolderRemote, f.Name));
                      batch.CopiedFiles.push_back(std::move(f));
                      return {};
                    }));
  OZ_CHECK(db.query("SELECT path FROM folders WHERE provider_id = ?1 AND status = 'pending' AND "
                    "(path = ?2 OR substr(path, 1, length(?2) + 1) = ?2 || '/')",
                    pid, root, [&](const catalogue::Row& r) -> Status {
                      std::string p;
                      OZ_CHECK(r.scan(p));
                      batch.CreatedFolders.push_back(std::move(p));
                      return {};
                    }));
  return batch;
}

// A copied file proves that its folder and every folder above it exist on
// the platform, even when the run that copied it ended with an error (one
// refused name is enough for that): those folders are created.
Status markFoldersOfCopiedFilesCreated(status::Service& svc, int64_t pid) {
  auto changed = svc.Repo().db().exec(
      "UPDATE folders SET status = 'created' WHERE provider_id = ?1 AND status = 'pending' AND EXISTS ("
      "SELECT 1 FROM files f WHERE f.provider_id = ?1 AND f.status = 'copied' AND "
      "(f.folder_remote = folders.path OR "
      "(f.folder_remote >= folders.path || '/' AND f.folder_remote < folders.path || '0')))",
      pid);
  if (!changed) return std::unexpected(changed.error());
  if (changed->rowsAffected > 0)
    OZ_AUDIT("folder status=created provider={} cascade=copied-files->folders rows={}", pid, changed->rowsAffected);
  return {};
}

}  // namespace

void finaliseLocalTransfer(status::Service& svc, int64_t pid, const std::string& tag) {
  const Cancel none;
  step([&] { return svc.CascadeFailedFoldersToFiles(none, pid); }, tag + " \u26A0\uFE0F CascadeFailedFoldersToFiles failed");
  step([&] { return svc.MarkAllSeenAsCopied(none, pid); }, tag + " \u26A0\uFE0F MarkAllSeenAsCopied failed");
  step([&] { return svc.CascadeFailedFilesToFolders(none, pid); }, tag + " \u26A0\uFE0F CascadeFailedFilesToFolders failed");
  step([&] { return svc.CascadeFailedFoldersToDescendants(none, pid); },
       tag + " \u26A0\uFE0F CascadeFailedFoldersToDescendants failed");
  step([&] { return svc.MarkAllPendingFoldersAsCreated(none, pid); }, tag + " \u26A0\uFE0F folder cleanup failed");
}

void finaliseLocalResume(status::Service& svc, int64_t pid) {
  const Cancel none;
  const std::string tag = "[local-resume] \u26A0\uFE0F ";
  step([&] { return svc.VerifyFailedFiles(none, pid); }, tag + "VerifyFailedFiles failed");
  step([&] { return svc.CascadeFailedFoldersToFiles(none, pid); }, tag + "CascadeFailedFoldersToFiles failed");
  step([&] { return svc.MarkAllSeenAsCopied(none, pid); }, tag + "MarkAllSeenAsCopied failed");
  step([&] { return svc.CascadeFailedFilesToFolders(none, pid); }, tag + "CascadeFailedFilesToFolders failed");
  step([&] { return svc.CascadeFailedFoldersToDescendants(none, pid); }, tag + "CascadeFailedFoldersToDescendants failed");
  step([&] { return svc.MarkAllPendingFoldersAsCreated(none, pid); }, tag + "MarkAllPendingFoldersAsCreated failed");
}

void settleAfterFailedRoot(status::Service& svc, int64_t pid, const std::vector<std::string>& completed,
                           const std::vector<std::string>& unfinished) {
  const Cancel none;
  OZ_LOG("[rclone] settling the catalogue after a failed root: {} root(s) complete, {} left for a resume",
         completed.size(), unfinished.size());
  step([&] { return svc.CascadeFailedFoldersToFiles(none, pid); },
       "[rclone] \u26A0\uFE0F CascadeFailedFoldersToFiles failed");
  for (const auto& root : completed) {
    // Two chosen folders of the same name share their catalogue paths: if
    // one of them did not finish, neither is taken as complete.
    if (std::find(unfinished.begin(), unfinished.end(), root) != unfinished.end()) continue;
    auto batch = unsettledOfRoot(svc, pid, root);
    if (!batch) {
      OZ_LOG("[rclone] \u26A0\uFE0F settling root {} failed: {}", root, batch.error());
      continue;
    }
    for (size_t at = 0; at < batch->CopiedFiles.size() || at < batch->CreatedFolders.size(); at += kStatusFlushAt) {
      status::TransferStatusBatch part;
      auto slice = [&](const auto& from, auto& to) {
        for (size_t i = at; i < std::min(from.size(), at + kStatusFlushAt); i++) to.push_back(from[i]);
      };
      slice(batch->CopiedFiles, part.CopiedFiles);
      slice(batch->CreatedFolders, part.CreatedFolders);
      if (auto r = svc.ApplyTransferStatusBatch(none, pid, part); !r)
        OZ_LOG("[rclone] \u26A0\uFE0F settling root {} failed: {}", root, r.error());
    }
  }
  step([&] { return svc.CascadeFailedFilesToFolders(none, pid); },
       "[rclone] \u26A0\uFE0F CascadeFailedFilesToFolders failed");
  step([&] { return svc.CascadeFailedFoldersToDescendants(none, pid); },
       "[rclone] \u26A0\uFE0F CascadeFailedFoldersToDescendants failed");
  step([&] { return markFoldersOfCopiedFilesCreated(svc, pid); },
       "[rclone] \u26A0\uFE0F marking the folders of copied files failed");
}

}  // namespace ozmir::transfer
