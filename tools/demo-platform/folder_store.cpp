/*
 * Maps the folders on disk to numeric ids that survive restarts, and answers listings, counts and
 * sizes by looking at the disk each time. open() must finish before anything else is called, as it
 * fixes the storage path and loads the saved ids. Scans hand the directories they find to
 * idsFor(), which gives new ones an id and saves the map through persist(). idsMu_ guards the two
 * maps and the next id, and mapFileMu_ the file. Entries of deleted folders stay, so an id isn't
 * given to another folder.
 */
#include "folder_store.h"

#include <algorithm>
#include <fstream>

#include <nlohmann/json.hpp>
#include <sys/stat.h>

namespace ozmir::demo {
namespace fs = std::filesystem;

FolderStore::FolderStore(const fs::path& dataDir)
    : storage_(fs::absolute(dataDir) / "storage"), mapFile_(fs::absolute(dataDir) / "folders.json") {}

Status FolderStore::open(const std::vector<std::string>& roots) {
  std::error_code ec;
  fs::create_directories(storage_, ec);
  if (ec) return failf("cannot make {}: {}", storage_.string(), ec.message());
  // Paths serve as map keys by their text, so storage needs one spelling; a second one, say
  // through a symlink, would give the same folder another id.
  storage_ = fs::canonical(storage_, ec);
  if (ec) return failf("cannot resolve {}: {}", storage_.string(), ec.message());
  for (const auto& name : roots) {
    // Keeps each root a direct child of storage.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
      return failf("invalid root name {}", name);
    fs::create_directories(storage_ / name, ec);
    if (ec) return failf("cannot make root {}: {}", name, ec.message());
  }

  if (std::ifstream in(mapFile_); in) {
    auto j = nlohmann::json::parse(in, nullptr, false);
    if (!j.is_object()) return failf("{} is not a JSON object", mapFile_.string());
    std::lock_guard lock(idsMu_);
    for (const auto& [key, value] : j.items()) {
      int64_t id = 0;
      try {
        id = std::stoll(key);
      } catch (...) {
        return failf("{}: {} is not a folder id", mapFile_.string(), key);
      }
      if (!value.is_string() || id <= 0) return failf("{}: bad entry {}", mapFile_.string(), key);
      byId_[id] = value.get<std::string>();
      byPath_[value.get<std::string>()] = id;
      // Keeps new ids above all loaded ones: after loading 3 and 7, the next id is at least 8.
      nextId_ = std::max(nextId_, id + 1);
    }
  }

  // Everything already on disk gets its id now, in a stable order.
  std::vector<fs::path> all;
  for (auto it = fs::recursive_directory_iterator(storage_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory() && !it->is_symlink()) all.push_back(it->path());
  }
  // Paths sort parent before child, so when "a", "a/b" and "b" are all new they get three
  // consecutive ids in that order, whatever order the disk returned.
  std::sort(all.begin(), all.end());
  idsFor(all);
  // idsFor() ignores a failed write, so this call is what makes open() report a map file that
  // can't be saved.
  return persist();
}

// symlink_status doesn't follow links, so symlinks are neither folders nor files here and are left
// out. A file whose size can't be read is listed with 0, and a directory that can't be opened
// gives an empty result.
FolderStore::Scan FolderStore::scanDir(const fs::path& dir) {
  Scan s;
  std::error_code ec;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    auto st = it->symlink_status();
    if (fs::is_directory(st)) {
      s.dirs.push_back(it->path());
    } else if (fs::is_regular_file(st)) {
      std::error_code sizeErr;
      auto size = it->file_size(sizeErr);
      s.files.push_back({it->path().filename().string(), sizeErr ? 0 : size});
    }
  }
  std::sort(s.dirs.begin(), s.dirs.end());
  std::sort(s.files.begin(), s.files.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return s;
}

// The result runs parallel to `dirs`. With nextId_ at 5, a known folder with id 2 followed by a
// new one gives {2, 5}, and nextId_ becomes 6.
std::vector<int64_t> FolderStore::idsFor(const std::vector<fs::path>& dirs) {
  std::vector<int64_t> ids;
  bool added = false;
  {
    std::lock_guard lock(idsMu_);
    for (const auto& d : dirs) {
      auto [it, isNew] = byPath_.try_emplace(d.string(), nextId_);
      if (isNew) {
        byId_[nextId_++] = d;
        added = true;
      }
      ids.push_back(it->second);
    }
  }
  // Must run after the lock above is released, because persist() takes idsMu_ itself and the mutex
  // isn't recursive.
  if (added) (void)persist();  // the listing still answers; the next new folder retries the write
  return ids;
}

// Returns a copy, so the path can be used after the lock is gone. A known id doesn't prove that
// the folder still exists; callers check the disk.
std::optional<fs::path> FolderStore::dirOf(int64_t id) const {
  std::lock_guard lock(idsMu_);
  auto it = byId_.find(id);
  if (it == byId_.end()) return std::nullopt;
  return it->second;
}

// 0 means the folder has no id; real ids are positive.
int64_t FolderStore::idOf(const fs::path& dir) const {
  std::lock_guard lock(idsMu_);
  auto it = byPath_.find(dir.string());
  return it == byPath_.end() ? 0 : it->second;
}

bool FolderStore::exists(int64_t id) const {
  auto dir = dirOf(id);
  std::error_code ec;
  return dir && fs::is_directory(*dir, ec);
}

Status FolderStore::persist() {
  // Held from copying the map to the rename, so an older copy can't replace a newer file and two
  // writers don't share the temporary file. The lock order is mapFileMu_, then idsMu_.
  std::lock_guard fileLock(mapFileMu_);
  nlohmann::json j = nlohmann::json::object();
  {
    std::lock_guard lock(idsMu_);
    for (const auto& [id, dir] : byId_) j[std::to_string(id)] = dir.string();
  }
  fs::path tmp = mapFile_;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << j.dump(2) << "\n";
    if (!out.flush()) return failf("cannot write {}", tmp.string());
  }
  ::chmod(tmp.c_str(), 0600);
  std::error_code ec;
  fs::rename(tmp, mapFile_, ec);
  if (ec) return failf("cannot replace {}: {}", mapFile_.string(), ec.message());
  return {};
}

Result<FolderListing> FolderStore::listDir(int64_t id, const fs::path& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return fail("folder not found", ErrorKind::NoRows);
  Scan s = scanDir(dir);
  std::vector<int64_t> ids = idsFor(s.dirs);
  FolderListing l;
  l.id = id;
  l.name = dir.filename().string();
  // Folders directly under storage report parent 0, since storage itself isn't a folder that
  // clients can see.
  l.parentId = dir.parent_path() == storage_ ? 0 : idOf(dir.parent_path());
  // Depends on idsFor() keeping the order of s.dirs.
  for (size_t i = 0; i < s.dirs.size(); ++i) l.folders.push_back({ids[i], s.dirs[i].filename().string()});
  l.files = std::move(s.files);
  return l;
}

Result<std::vector<FolderListing>> FolderStore::roots() {
  Scan top = scanDir(storage_);
  std::vector<int64_t> ids = idsFor(top.dirs);
  std::vector<FolderListing> out;
  for (size_t i = 0; i < top.dirs.size(); ++i) {
    auto l = listDir(ids[i], top.dirs[i]);
    if (l) out.push_back(std::move(*l));  // a root removed meanwhile is left out
  }
  return out;
}

Result<FolderListing> FolderStore::list(int64_t id) {
  auto dir = dirOf(id);
  if (!dir) return fail("folder not found", ErrorKind::NoRows);
  return listDir(id, *dir);
}

// Counts the whole subtree but not the folder itself: one subfolder holding two files gives 1
// folder and 2 files.
Result<FolderCounts> FolderStore::count(int64_t id) {
  auto dir = dirOf(id);
  std::error_code ec;
  if (!dir || !fs::is_directory(*dir, ec)) return fail("folder not found", ErrorKind::NoRows);
  FolderCounts c;
  std::vector<fs::path> dirs;
  for (auto it = fs::recursive_directory_iterator(*dir, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    auto st = it->symlink_status();
    if (fs::is_directory(st)) {
      ++c.folders;
      dirs.push_back(it->path());
    } else if (fs::is_regular_file(st)) {
      ++c.files;
      std::error_code sizeErr;
      auto size = it->file_size(sizeErr);
      if (!sizeErr) c.bytes += size;
    }
  }
  // Sorted before ids are given, as in open(), so new folders get theirs in path order and not in
  // disk order.
  std::sort(dirs.begin(), dirs.end());
  idsFor(dirs);
  return c;
}

// Adds up regular files without giving ids, so it changes nothing. A file whose size can't be read
// is skipped, and an error while walking ends the sum at what was reached.
uint64_t FolderStore::totalBytes() const {
  uint64_t total = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(storage_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (fs::is_regular_file(it->symlink_status())) {
      std::error_code sizeErr;
      auto size = it->file_size(sizeErr);
      if (!sizeErr) total += size;
    }
  }
  return total;
}

}  // namespace ozmir::demo
