#pragma once
// The platform's folders are directories under DATA/storage/: each
// top-level directory is a root. Every directory seen gets a stable integer
// id, kept in DATA/folders.json as {"<id>": "<absolute directory>"} and
// rewritten whole (write then rename) whenever a new folder is seen. The
// rclone shim reads that file to find the directory behind a folder id.
// Directories made behind the platform's back (by rclone through the shim)
// get their ids when their parent is listed or counted.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/result.h"

namespace ozmir::demo {

struct FolderRef {
  int64_t id = 0;
  std::string name;
};

struct FileRef {
  std::string name;
  uint64_t size = 0;
};

struct FolderListing {
  int64_t id = 0;
  int64_t parentId = 0;  // 0 for a root
  std::string name;
  std::vector<FolderRef> folders;  // by name
  std::vector<FileRef> files;      // by name
};

struct FolderCounts {
  uint64_t files = 0;
  uint64_t folders = 0;
  uint64_t bytes = 0;
};

class FolderStore {
public:
  explicit FolderStore(const std::filesystem::path& dataDir);

  // Makes storage/ and the named roots, loads folders.json, gives ids to
  // everything already on disk and writes the map.
  Status open(const std::vector<std::string>& roots);

  // The roots, each with its direct sub-folders.
  Result<std::vector<FolderListing>> roots();
  // One folder with its direct sub-folders and files; NoRows when the id is
  // unknown or its directory is gone.
  Result<FolderListing> list(int64_t id);
  // Files, folders and bytes below the folder, at any depth.
  Result<FolderCounts> count(int64_t id);
  // Bytes of everything in storage.
  uint64_t totalBytes() const;
  bool exists(int64_t id) const;

  const std::filesystem::path& storageDir() const { return storage_; }
  const std::filesystem::path& mapFile() const { return mapFile_; }

private:
  struct Scan {
    std::vector<std::filesystem::path> dirs;
    std::vector<FileRef> files;
  };
  static Scan scanDir(const std::filesystem::path& dir);
  // Ids for the directories (new ones numbered in the given order); writes
  // the map when any was new.
  std::vector<int64_t> idsFor(const std::vector<std::filesystem::path>& dirs);
  std::optional<std::filesystem::path> dirOf(int64_t id) const;
  int64_t idOf(const std::filesystem::path& dir) const;  // 0 when unknown
  Status persist();
  Result<FolderListing> listDir(int64_t id, const std::filesystem::path& dir);

  std::filesystem::path storage_, mapFile_;

  mutable std::mutex idsMu_;  // guards byId_, byPath_, nextId_
  std::map<int64_t, std::filesystem::path> byId_;
  std::unordered_map<std::string, int64_t> byPath_;
  int64_t nextId_ = 1;

  std::mutex mapFileMu_;  // orders the rewrites of folders.json
};

}  // namespace ozmir::demo
