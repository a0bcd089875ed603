// The local source as the front-end sees it: its provider row, the
// preparation that catalogues the chosen folders, and the quick count.
#include <filesystem>

#include "catalogue/repo.h"
#include "core/logger.h"
#include "core/path_utf8.h"
#include "core/providers.h"
#include "core/text.h"
#include "sources/cataloguer.h"
#include "sources/file_uri.h"
#include "sources/local_prep_result.h"
#include "sources/local_walk.h"
#include "status/service.h"

namespace ozmir::sources {

namespace fs = std::filesystem;

namespace {
// A chosen path must be an existing folder: checked before the catalogue
// is touched, so a typo does not wipe the previous preparation.
Status checkChosenFolder(const std::string& path) {
  // With the error code, a path that cannot be read gives a failed Status instead of an exception,
  // under the same message as a missing one. fs::status follows links, so a link to a folder
  // passes.
  std::error_code ec;
  auto st = fs::status(core::pathFromUtf8(path), ec);
  if (ec || !fs::exists(st)) return failf("local folder {} does not exist", quote(path));
  if (!fs::is_directory(st)) return failf("local path {} is not a folder", quote(path));
  return {};
}
}  // namespace

// Also remembers the id for localProviderID(), so a caller need not store it.
Result<int64_t> Cataloguer::EnsureLocalProvider(const Cancel& cancel) {
  catalogue::Provider p;
  p.Name = "Local Computer";
  p.Kind = std::string(core::kLocalProviderKind);
  auto id = repo_.UpsertProvider(cancel, p);
  if (!id) {
    // When the upsert fails, an existing row of the local kind will do. If there is none either,
    // the error returned is the upsert's, not that of the lookup.
    auto found = repo_.ProviderByKind(cancel, core::kLocalProviderKind);
    if (!found || found->ID == 0) return std::unexpected(id.error());
    id = found->ID;
  }
  setLocalProviderID(*id);
  return *id;
}

Result<LocalTransferPrepResult> Cataloguer::PrepareLocalTransfer(const Cancel& cancel,
                                                                 const std::vector<std::string>& paths) {
  // Blank paths are skipped in this loop and in the one that stores the roots, so neither a check
  // nor a root row is made for them.
  for (const auto& p : paths)
    if (!trimSpace(p).empty()) OZ_CHECK(checkChosenFolder(p));
  OZ_CHECK(checkDistinctRootNames(paths));
  waitForWipeDone();

  const int64_t pid = OZ_TRY(EnsureLocalProvider(cancel));
  // Comes after the checks on the whole selection and before the new roots are stored, so the rows
  // of the previous selection do not mix with this one.
  OZ_CHECK(svc_.WipeCatalogue(cancel, pid));
  for (const auto& p : paths) {
    if (trimSpace(p).empty()) continue;
    auto uri = fileURIFromPath(p);
    if (!uri) return std::unexpected(Error::wrap("failed to build the URI of " + quote(p), uri.error()));
    OZ_CHECK(repo_.UpsertLocalRoot(cancel, pid, localRootName(p), *uri));
  }
  auto counts = OZ_TRY(indexLocalSelection(cancel, repo_, &svc_, status_, pid, paths));
  {
    // The lock covers just the store, not the long walk before it, so readers of the provider id
    // are not held up meanwhile.
    std::lock_guard lock(sourceMu_);
    totals_ = {counts.files, counts.folders};
  }
  return LocalTransferPrepResult{.providerID = pid,
                                          .totalFiles = counts.files,
                                          .totalFolders = counts.folders,
                                          .totalElements = counts.files + counts.folders};
}

// Returns the number of files alone; the folders go into totals_ and the log. A root holding one
// subfolder with two files counts as 2 files and 2 folders, the root included.
Result<int64_t> Cataloguer::CountLocalFiles(const Cancel& cancel, const std::vector<std::string>& paths) {
  int64_t files = 0, folders = 0;
  for (const auto& p : paths) {
    if (p.empty()) continue;
    OZ_CHECK(cancel.check());
    OZ_LOG("[CountLocalFiles] Counting files and folders in: {}", p);
    std::error_code ec;
    const fs::path root = core::pathFromUtf8(p);
    // The link itself is examined, not its target, so a chosen link to a folder counts as one file
    // and is not walked.
    auto st = fs::symlink_status(root, ec);
    if (!ec && fs::is_directory(st)) {
      folders++;
      for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        // A share of a million files takes minutes to walk.
        OZ_CHECK(cancel.check());
        // Whatever is not a real folder counts as a file, links and special files included. The
        // iterator does not enter linked folders by default, so a link cycle cannot trap the walk.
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
  // Reached only when every path was counted: a failure or a cancellation leaves the earlier
  // totals in place.
  std::lock_guard lock(sourceMu_);
  totals_ = {files, folders};
  return files;
}

int64_t Cataloguer::localProviderID() const {
  std::lock_guard lock(sourceMu_);
  return localProviderID_;
}

void Cataloguer::setLocalProviderID(int64_t id) {
  std::lock_guard lock(sourceMu_);
  localProviderID_ = id;
}

}  // namespace ozmir::sources
