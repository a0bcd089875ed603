// The local source as the front-end sees it: its provider row, the
// preparation that catalogues the chosen folders, and the quick count.
#include <filesystem>

#include "catalogue/repo.h"
#include "core/logger.h"
#include "core/providers.h"
#include "core/text.h"
#include "rclone/rclone.h"
#include "sources/cataloging_status.h"
#include "sources/file_uri.h"
#include "sources/local_prep_result.h"
#include "sources/local_walk.h"
#include "status/service.h"

namespace ozmir::rclone {

namespace fs = std::filesystem;

namespace {
constexpr const char* kNoSyncer = "syncer service not initialized - call SetSyncer first";

// A chosen path must be an existing folder: checked before the catalogue
// is touched, so a typo does not wipe the previous preparation.
Status checkChosenFolder(const std::string& path) {
  std::error_code ec;
  auto st = fs::status(path, ec);
  if (ec || !fs::exists(st)) return failf("local folder {} does not exist", quote(path));
  if (!fs::is_directory(st)) return failf("local path {} is not a folder", quote(path));
  return {};
}
}  // namespace

Result<int64_t> Rclone::EnsureLocalProvider() {
  auto* svc = syncer();
  if (!svc) return fail(kNoSyncer);
  catalogue::Provider p;
  p.Name = "Local Computer";
  p.Kind = std::string(core::kLocalProviderKind);
  auto id = svc->Repo().UpsertProvider(Cancel::none(), p);
  if (!id) {
    auto found = svc->Repo().ProviderByKind(Cancel::none(), core::kLocalProviderKind);
    if (!found || found->ID == 0) return std::unexpected(id.error());
    id = found->ID;
  }
  std::lock_guard lock(mu);
  localProviderID = *id;
  return *id;
}

Result<sources::LocalTransferPrepResult> Rclone::PrepareLocalTransfer(const std::vector<std::string>& paths) {
  auto* svc = syncer();
  if (!svc) return fail(kNoSyncer);
  for (const auto& p : paths)
    if (!trimSpace(p).empty()) OZ_CHECK(checkChosenFolder(p));
  OZ_CHECK(sources::checkDistinctRootNames(paths));
  waitForWipeDone();

  const int64_t pid = OZ_TRY(EnsureLocalProvider());
  OZ_CHECK(svc->WipeCatalogue(Cancel::none(), pid));
  for (const auto& p : paths) {
    if (trimSpace(p).empty()) continue;
    auto uri = sources::fileURIFromPath(p);
    if (!uri) return std::unexpected(Error::wrap("failed to build the URI of " + quote(p), uri.error()));
    OZ_CHECK(svc->Repo().Exec(Cancel::none(),
                              "INSERT INTO local_roots (provider_id, root_name, root_uri) VALUES (?, ?, ?) "
                              "ON CONFLICT(provider_id, root_name) DO UPDATE SET root_uri = excluded.root_uri;",
                              pid, sources::localRootName(p), *uri));
  }
  auto counts = OZ_TRY(sources::indexLocalSelection(Cancel::none(), svc, sources::catalogingStatus(), pid, paths));
  {
    std::lock_guard lock(mu);
    sourceCount = counts.files;
    sourceFolderCount = counts.folders;
  }
  return sources::LocalTransferPrepResult{.providerID = pid,
                                          .totalFiles = counts.files,
                                          .totalFolders = counts.folders,
                                          .totalElements = counts.files + counts.folders};
}

Result<int64_t> Rclone::CountLocalFiles(const std::vector<std::string>& paths) {
  int64_t files = 0, folders = 0;
  for (const auto& p : paths) {
    if (p.empty()) continue;
    OZ_LOG("[CountLocalFiles] Counting files and folders in: {}", p);
    std::error_code ec;
    auto st = fs::symlink_status(p, ec);
    if (!ec && fs::is_directory(st)) {
      folders++;
      for (fs::recursive_directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec)) folders++;
        else files++;
      }
    } else if (!ec) {
      files++;
    }
    if (ec) {
      OZ_LOG("[CountLocalFiles] Error walking {}: {}", p, ec.message());
      return failf("failed to count files in {}: {}", p, ec.message());
    }
  }
  OZ_LOG("[CountLocalFiles] Total files to transfer: {}, total folders: {}", files, folders);
  std::lock_guard lock(mu);
  sourceCount = files;
  sourceFolderCount = folders;
  return files;
}

}  // namespace ozmir::rclone
