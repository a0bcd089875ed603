/*
 * Finds the differences between the chosen local folders and a provider's catalogue rows by
 * subtraction. The catalogued files and folders are loaded into two containers, and one walk over
 * all the roots strikes out what it meets while recording what is new or different. Whatever is
 * left at the end is reported as removed. An error or a cancellation gives up the whole
 * comparison, because after half a walk the unvisited files would look removed.
 */
#include "sources/local_changes.h"

#include <unordered_map>
#include <unordered_set>

#include "catalogue/item_status.h"
#include "catalogue/repo.h"
#include "core/logger.h"
#include "core/path_utf8.h"
#include "core/text.h"
#include "os/directory_listing.h"
#include "sources/local_walk.h"

namespace ozmir::sources {
namespace fs = std::filesystem;

// Size and time are tested before the status, so a failed file that was also edited is Changed,
// not Retried. Times are compared for inequality, so an older one counts too: 10 bytes in both
// places but an earlier date on disk gives Changed.
FileChange classifyFile(const CataloguedFile* known, int64_t size, Time modified) {
  if (!known) return FileChange::Added;
  if (known->size != size || known->modified != modified) return FileChange::Changed;
  if (known->status == "failed") return FileChange::Retried;
  return FileChange::Same;
}

namespace {

// The NUL cannot occur in a file name, so it keeps the two parts apart: without it, "ab" + "c" and
// "a" + "bc" would share a key. finish() splits the key at the same character.
std::string fileKey(std::string_view folder, std::string_view name) {
  std::string k(folder);
  k += '\0';
  k += name;
  return k;
}

// One object serves all the roots, and finish() comes once after the last of them, as it moves the
// result out.
class ChangeWalk {
public:
  ChangeWalk(const Cancel& cancel, int64_t providerId, std::unordered_map<std::string, CataloguedFile> files,
             std::unordered_set<std::string> folders)
      : cancel_(cancel), providerId_(providerId), files_(std::move(files)), folders_(std::move(folders)) {}

  Status root(const ChosenFolder& r) {
    // A root is not an entry of any listing, so it has no time of its own here; this one is used
    // only if the root is new to the catalogue.
    Time now = Time::now();
    folder(r.name, "", now);
    return walk(core::pathFromUtf8(r.localPath).lexically_normal(), r.name);
  }

  catalogue::SourceChanges finish() {
    for (auto& [key, f] : files_) {
      auto zero = key.find('\0');
      out_.removedFiles.emplace_back(key.substr(0, zero), key.substr(zero + 1));
    }
    for (auto& path : folders_) out_.removedFolders.push_back(path);
    return std::move(out_);
  }

private:
  void folder(const std::string& path, const std::string& parent, Time t) {
    // A known folder is only struck out: a different modification time on it is not reported. Each
    // path must be met once, since a second meeting would find it gone and record it as added.
    if (folders_.erase(path)) return;
    catalogue::Folder f{.ProviderID = providerId_, .RemoteID = path, .Path = path, .CreatedTime = t, .ModifiedTime = t};
    if (!parent.empty()) f.ParentRemote = parent;
    out_.addedFolders.push_back(std::move(f));
  }

  // As the first cataloguing walks: links and special files are left out.
  Status walk(const fs::path& dir, const std::string& catPath) {
    OZ_CHECK(cancel_.check());
    auto entries = OZ_TRY(os::listDirectory(dir));
    for (const auto& e : entries) {
      std::string child = catPath + "/" + e.name;
      Time t = Time::fromUnix(e.mtimeSeconds, e.mtimeNanos);
      if (e.type == os::EntryType::Directory) {
        folder(child, catPath, t);
        // The folder itself was recorded just before, so a new parent precedes its children in
        // addedFolders.
        OZ_CHECK(walk(dir / core::pathFromUtf8(e.name), child));
      } else if (e.type == os::EntryType::Regular) {
        auto it = files_.find(fileKey(catPath, e.name));
        const CataloguedFile* known = it == files_.end() ? nullptr : &it->second;
        catalogue::File f{.ProviderID = providerId_, .FolderRemote = catPath, .Name = e.name, .Size = e.size,
                          .MimeType = localMimeType(e.name), .CreatedTime = t, .ModifiedTime = t};
        switch (classifyFile(known, e.size, t)) {
          case FileChange::Added: out_.addedFiles.push_back(std::move(f)); break;
          case FileChange::Changed: out_.changedFiles.push_back(std::move(f)); break;
          case FileChange::Retried: out_.retriedFiles.push_back(std::move(f)); break;
          case FileChange::Same: break;
        }
        // Done for Same files too, or they would be reported as removed. It must follow the
        // switch, because `known` points into this map.
        if (it != files_.end()) files_.erase(it);
      }
    }
    return {};
  }

  const Cancel& cancel_;
  int64_t providerId_;
  std::unordered_map<std::string, CataloguedFile> files_;  // not met yet in the walk
  std::unordered_set<std::string> folders_;                // not met yet in the walk
  catalogue::SourceChanges out_;
};

}  // namespace

Result<catalogue::SourceChanges> findLocalChanges(const Cancel& cancel, catalogue::Repo& repo, int64_t providerId,
                                                  const std::vector<ChosenFolder>& roots) {
  std::unordered_map<std::string, CataloguedFile> files;
  OZ_CHECK(repo.ForEachFileState(cancel, providerId, [&](catalogue::Repo::FileState&& f) -> Status {
    files.emplace(fileKey(f.folder, f.name), CataloguedFile{f.size, f.modified, std::move(f.status)});
    return {};
  }));
  auto paths = OZ_TRY(repo.FolderPaths(cancel, providerId));
  std::unordered_set<std::string> folders(std::make_move_iterator(paths.begin()), std::make_move_iterator(paths.end()));
  OZ_LOG("[incremental] comparing {} catalogued file(s) and {} folder(s) with the source", files.size(),
         folders.size());
  ChangeWalk walk(cancel, providerId, std::move(files), std::move(folders));
  for (const auto& r : roots) {
    // A chosen folder that is gone would read as everything removed: that
    // is an error, not a change.
    std::error_code ec;
    if (!fs::is_directory(core::pathFromUtf8(r.localPath), ec))
      return failf("local folder {} does not exist", quote(r.localPath));
    OZ_CHECK(walk.root(r));
  }
  // Only now, with all roots walked, does a leftover row mean removal; rows under a folder that is
  // no longer among the roots are leftovers as well.
  auto c = walk.finish();
  OZ_LOG("[incremental] found {} added, {} changed, {} to retry, {} removed file(s); {} added, {} removed folder(s)",
         c.addedFiles.size(), c.changedFiles.size(), c.retriedFiles.size(), c.removedFiles.size(),
         c.addedFolders.size(), c.removedFolders.size());
  return c;
}

}  // namespace ozmir::sources
