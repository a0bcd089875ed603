// The resume of an interrupted cloud import: the top-most folders that still
// hold unsent files are copied again, each into the place its first copy
// went to.
#include "transfer/queued_cloud.h"

#include <set>

#include "catalogue/repo.h"
#include "core/logger.h"
#include "core/path_text.h"
#include "transfer/importer.h"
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

namespace ozmir::transfer {

Status Importer::copyQueuedCloudFiles(const Cancel& cancel, const catalogue::Provider& provider,
                                      const std::string& dest) {
  OZ_CHECK(sources::checkRemoteName(provider.Kind));
  OZ_CHECK(sources::checkRemoteName(dest));
  // Folders below which a file arrived exist; the 'pending' ones left (empty
  // folders above all) need a run as much as unsent files do.
  if (auto st = svc_.MarkFoldersOfCopiedFilesCreated(cancel, provider.ID); !st)
    OZ_LOG("[CopyQueuedFiles] \u26a0\ufe0f marking the folders of copied files failed: {}", st.error());
  auto folders = OZ_TRY(repo_.FoldersLeftToCopy(cancel, provider.ID));
  if (folders.empty()) return {};
  for (auto& f : folders)
    if (f == ".") f.clear();  // top-level files of a whole-source import

  auto parents = OZ_TRY(repo_.ItemParents(cancel, provider.ID));
  auto paths = OZ_TRY(repo_.FolderPaths(cancel, provider.ID));
  auto chosen = transfer::chosenRootsOf(parents, paths);
  OZ_LOG("[CopyQueuedFiles] resuming {} from {} folder(s): {}", provider.Kind, folders.size(),
         sources::logList(folders));
  auto roots = transfer::normalizeTransferRoots(folders);
  return runFolderBatch(*this, cancel, provider, roots, dest, [chosen](const std::string& root) {
    return resumeDestination(root, chosen);
  });
}

}  // namespace ozmir::transfer
