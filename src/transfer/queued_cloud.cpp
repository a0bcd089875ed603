// The resume of an interrupted cloud import: the top-most folders that still
// hold unsent files are copied again, each into the place its first copy
// went to.
#include "transfer/queued_cloud.h"

#include <set>

#include "catalogue/repo.h"
#include "core/logger.h"
#include "core/path_text.h"
#include "rclone/rclone.h"
#include "sources/remote_listing.h"
#include "status/service.h"
#include "transfer/folder_batches.h"
#include "transfer/transfer_roots.h"

namespace ozmir::transfer {

std::vector<std::string> chosenRootsOf(const std::vector<std::string>& itemParents,
                                       const std::vector<std::string>& folderPaths) {
  std::set<std::string> folders;
  for (const auto& f : folderPaths) folders.insert(toSlash(f));
  std::set<std::string> roots;
  for (const auto& p : itemParents) {
    std::string s = toSlash(p);
    if (s == "." || s.empty()) roots.insert("");
    else if (!folders.contains(s)) roots.insert(s);
  }
  return {roots.begin(), roots.end()};
}

std::string resumeDestination(const std::string& resumeFolder, const std::vector<std::string>& chosenRoots) {
  std::string f = toSlash(resumeFolder);
  if (f == ".") f.clear();
  const std::string* best = nullptr;
  for (const auto& c : chosenRoots) {
    bool inside = c.empty() || f == c || f.starts_with(c + "/");
    if (inside && (!best || c.size() > best->size())) best = &c;
  }
  if (!best) return transferDestName(f);
  if (best->empty()) return f;
  std::string name = transferDestName(*best);
  return f == *best ? name : name + f.substr(best->size());
}

}  // namespace ozmir::transfer

namespace ozmir::rclone {

namespace {
Result<std::vector<std::string>> column(status::Service& svc, std::string_view sql, int64_t id) {
  std::vector<std::string> out;
  OZ_CHECK(svc.Repo().db().query(sql, id, [&](const catalogue::Row& row) -> Status {
    out.push_back(OZ_TRY(row.get<std::string>(0)));
    return {};
  }));
  return out;
}
}  // namespace

Status Rclone::copyQueuedCloudFiles(const catalogue::Provider& provider, const std::string& dest) {
  status::Service* svc = syncer();
  if (!svc) return fail("syncer service not initialized - call SetSyncer first");
  OZ_CHECK(sources::checkRemoteName(provider.Kind));
  OZ_CHECK(sources::checkRemoteName(dest));
  // Folders below which a file arrived exist; the 'pending' ones left (empty
  // folders above all) need a run as much as unsent files do.
  if (auto st = svc->MarkFoldersOfCopiedFilesCreated(Cancel::none(), provider.ID); !st)
    OZ_LOG("[CopyQueuedFiles] \u26a0\ufe0f marking the folders of copied files failed: {}", st.error());
  auto folders = OZ_TRY(svc->Repo().FoldersLeftToCopy(Cancel::none(), provider.ID));
  if (folders.empty()) return {};
  for (auto& f : folders)
    if (f == ".") f.clear();  // top-level files of a whole-source import

  auto parents = OZ_TRY(column(*svc,
                               "SELECT DISTINCT COALESCE(parent_remote, '') FROM folders WHERE provider_id = ?1 UNION "
                               "SELECT DISTINCT COALESCE(folder_remote, '') FROM files WHERE provider_id = ?1",
                               provider.ID));
  auto paths = OZ_TRY(column(*svc, "SELECT path FROM folders WHERE provider_id = ?", provider.ID));
  auto chosen = transfer::chosenRootsOf(parents, paths);
  OZ_LOG("[CopyQueuedFiles] resuming {} from {} folder(s): {}", provider.Kind, folders.size(),
         sources::logList(folders));
  auto roots = transfer::normalizeTransferRoots(folders);
  return transfer::runFolderBatch(*this, provider, roots, dest, [chosen](const std::string& root) {
    return transfer::resumeDestination(root, chosen);
  });
}

}  // namespace ozmir::rclone
