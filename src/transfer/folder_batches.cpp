#include "transfer/folder_batches.h"

#include <mutex>
#include <semaphore>
#include <thread>
#include <unordered_set>

#include <fmt/format.h>

#include "catalogue/repo.h"
#include "core/logger.h"
#include "core/path_text.h"
#include "core/settings.h"
#include "core/text.h"
#include "rclone/rclone.h"
#include "transfer/engine.h"
#include "transfer/importer.h"
#include "sources/remote_listing.h"
#include "status/audit.h"
#include "status/service.h"
#include "transfer/remote_copy.h"
#include "transfer/transfer_roots.h"

namespace ozmir::transfer {

namespace {
constexpr std::size_t kMarkBatch = 1024;

struct RootOutcome {
  bool done = false;
  RemoteRunReport report;
};

const Error& innermost(const Error& e) {
  const Error* at = &e;
  while (at->cause()) at = at->cause();
  return *at;
}

// The catalogue settled after the copies; every failure is only logged.
void finalise(status::Service& svc, int64_t id, const std::vector<std::string>& roots,
              const std::vector<RootOutcome>& outcomes, bool writerFailed) {
  const Cancel none = Cancel::none();
  if (auto st = svc.CascadeFailedFoldersToFiles(none, id); !st)
    OZ_LOG("[CopyFoldersConcurrently] \u26a0\ufe0f Warning: cascade folder failures failed: {}", st.error());

  OZ_LOG("[CopyFoldersConcurrently] \U0001F50D Marking remaining 'seen' files as 'copied'...");
  Status marked;
  if (writerFailed) {
    // Reports were dropped: which files arrived is unknown, so all stay
    // unsent and a resume checks them again.
    OZ_LOG("[CopyFoldersConcurrently] \u26a0\ufe0f Warning: status writer failed; unreported files stay 'seen'");
  } else {
    for (std::size_t i = 0; i < roots.size(); ++i) {
      if (!outcomes[i].done || !outcomes[i].report.status) continue;  // failed runs keep theirs for a resume
      auto n = markUnreportedFilesCopied(svc, id, roots[i], outcomes[i].report.unsettled);
      if (!n && marked) marked = std::unexpected(n.error());
    }
  }
  if (!marked) OZ_LOG("[CopyFoldersConcurrently] \u26a0\ufe0f Warning: MarkAllSeenAsCopied failed: {}", marked.error());
  else OZ_LOG("[CopyFoldersConcurrently] \u2705 Seen files cleanup done");

  if (auto st = svc.CascadeFailedFilesToFolders(none, id); !st)
    OZ_LOG("[CopyFoldersConcurrently] \u26a0\ufe0f Warning: cascade file failures to folders failed: {}", st.error());
  if (auto st = svc.CascadeFailedFoldersToDescendants(none, id); !st)
    OZ_LOG("[CopyFoldersConcurrently] \u26a0\ufe0f Warning: cascade ancestor failures failed: {}", st.error());
  OZ_LOG("[CopyFoldersConcurrently] \U0001F50D Starting final cleanup for remaining 'pending' folders...");
  // Only a run that ended well, or a file that arrived below it, shows that
  // a folder exists on the platform; the rest stay 'pending' for a resume.
  Status created;
  if (!writerFailed) {
    for (std::size_t i = 0; i < roots.size(); ++i) {
      if (!outcomes[i].done || !outcomes[i].report.status) continue;
      if (auto st = svc.MarkPendingFoldersCreatedUnder(none, id, roots[i]); !st && created) created = st;
    }
  }
  if (auto st = svc.MarkFoldersOfCopiedFilesCreated(none, id); !st && created) created = st;
  if (!created)
    OZ_LOG("[CopyFoldersConcurrently] \u26a0\ufe0f Warning: folder cleanup failed: {}", created.error());
  else
    OZ_LOG("[CopyFoldersConcurrently] \u2705 Folder cleanup completed - folders of finished runs marked as 'created'");
}
}  // namespace

Result<int64_t> markUnreportedFilesCopied(status::Service& catalogue, int64_t providerID, const std::string& root,
                                          const std::vector<std::string>& unsettled) {
  const Cancel none = Cancel::none();
  std::unordered_set<std::string> keep(unsettled.begin(), unsettled.end());
  std::vector<status::TransferStatusCopiedFile> files;
  for (auto& f : OZ_TRY(catalogue.GetSeenFilesUnder(none, providerID, root, true))) {
    std::string slash = toSlash(f.folder);
    std::string full = slash.empty() || slash == "." ? f.name : slash + "/" + f.name;
    if (!keep.contains(full)) files.push_back({.FolderRemote = std::move(f.folder), .Name = std::move(f.name), .Size = -1});
  }
  int64_t changed = 0;
  for (std::size_t at = 0; at < files.size(); at += kMarkBatch) {
    status::TransferStatusBatch batch;
    batch.CopiedFiles.assign(files.begin() + at, files.begin() + std::min(files.size(), at + kMarkBatch));
    auto r = OZ_TRY(catalogue.ApplyTransferStatusBatch(none, providerID, batch));
    changed += r.CopiedRows;
  }
  if (changed > 0)
    OZ_AUDIT("file status=copied provider={} bulk=seen->copied root={} rows={}", providerID, quote(root), changed);
  return changed;
}

Status runFolderBatch(Importer& im, const Cancel& cancel, const catalogue::Provider& provider,
                      const std::vector<std::string>& roots, const std::string& dest, const DestinationOf& destinationOf) {
  status::Service& svc = im.catalogue();
  const int64_t id = provider.ID;

  int parallel = std::max(1, core::settings().rcloneTransfers);
  std::unordered_set<std::string> names;
  for (const auto& root : roots) {
    std::string name = transferDestName(destinationOf(root));
    if (!names.insert(name).second && parallel > 1) {
      OZ_LOG("[CopyFoldersConcurrently] Duplicate destination name {} detected; serializing folder copy jobs to avoid "
             "duplicate destination folders",
             quote(name));
      parallel = 1;
    }
  }

  auto writer = im.engine().startTransferStatusWriter(cancel, id, "remote-transfer");
  std::vector<RootOutcome> outcomes(roots.size());
  std::vector<Error> errors;
  std::mutex errorsMu;  // guards errors
  {
    std::counting_semaphore<> slots(parallel);
    std::vector<std::jthread> workers;
    for (std::size_t i = 0; i < roots.size(); ++i) {
      const std::string sourcePath = provider.Kind + ":" + trimSlashes(roots[i]);
      const std::string where = destinationOf(roots[i]);
      const std::string destPath = dest + ":" + where;
      slots.acquire();
      workers.emplace_back([&, i, sourcePath, destPath] {
        auto report = runRemoteCopy(im, cancel, id, sourcePath, destPath, &writer->queue());
        if (!report.status) {
          std::lock_guard lock(errorsMu);
          errors.push_back(Error::wrap(fmt::format("{} \u2192 {}", sourcePath, destPath), report.status.error()));
        }
        outcomes[i] = {true, std::move(report)};
        slots.release();
      });
    }
  }
  bool writerFailed = false;
  if (auto st = writer->close(); !st) {
    writerFailed = true;
    OZ_LOG("[CopyFoldersConcurrently] batched DB writer encountered an error earlier: {}", st.error());
  }

  for (const auto& e : errors) OZ_LOG("[CopyFoldersConcurrently] \u274c Folder transfer failed: {}", e);
  if (!errors.empty())
    OZ_LOG("[CopyFoldersConcurrently] \u26a0\ufe0f Transfer had errors. Root cause: {}", innermost(errors.front()));

  finalise(svc, id, roots, outcomes, writerFailed);

  if (!errors.empty() && errors.size() == roots.size()) {
    OZ_LOG("[CopyFoldersConcurrently] \u274c All {} folders failed", roots.size());
    return wrapErr("all folder transfers failed", errors.front());
  }
  if (!errors.empty())
    OZ_LOG("[CopyFoldersConcurrently] \u26a0\ufe0f {} out of {} folders failed", errors.size(), roots.size());
  return {};
}

}  // namespace ozmir::transfer

namespace ozmir::transfer {

Status Importer::CopyFoldersConcurrently(const Cancel& cancel, const std::string& source, const std::vector<std::string>& roots,
                                       const std::string& dest, int /*concurrency: rclone_transfers decides*/) {
  OZ_CHECK(sources::checkRemoteName(dest));
  auto provider = svc_.Repo().ProviderByKind(cancel, source);
  if (!provider) return wrapErr(fmt::format("unknown provider {}", quote(source)), provider.error());

  engine_.seedTransferTotalsFromStats(cancel, provider->ID);
  ActiveTransferMark active(engine_, provider->ID);

  std::vector<std::string> chosen = roots;
  if (chosen.size() == 1 && chosen[0].empty()) {
    OZ_LOG("[CopyFoldersConcurrently] Empty root detected - getting actual root folders from database");
    auto top = svc_.GetRootFolders(cancel, provider->ID);
    if (!top) {
      OZ_LOG("[CopyFoldersConcurrently] Failed to get root folders: {}", top.error());
      OZ_LOG("[CopyFoldersConcurrently] Falling back to copying entire drive");
    } else if (!top->empty()) {
      OZ_LOG("[CopyFoldersConcurrently] Found {} root folders: {}", top->size(), sources::logList(*top));
      chosen = *top;
    }
  }
  auto normalized = normalizeTransferRoots(chosen);
  if (normalized.empty()) return {};
  return runFolderBatch(*this, cancel, *provider, normalized, dest,
                                  [](const std::string& root) { return transferDestName(root); });
}

}  // namespace ozmir::transfer
