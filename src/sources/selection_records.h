#pragma once
// The records of a cloud selection, held from the first listed entry until
// they are written together. A catalogue::File costs about 500 bytes in
// memory (ten strings, most on the heap); a large drive lists millions, so
// files are kept packed: their folder path stored once for all the files of
// that folder, their texts side by side in large blocks. Folders (about one
// entry in ten) stay plain records.
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalogue/records.h"

namespace ozmir::sources {

class SelectionRecords {
public:
  void addFolder(catalogue::Folder folder) { folders_.push_back(std::move(folder)); }
  // Every field but ID, Status and HashOK (a listed file has none yet).
  void addFile(const catalogue::File& file);

  int64_t folderCount() const { return static_cast<int64_t>(folders_.size()); }
  int64_t fileCount() const { return static_cast<int64_t>(files_.size()); }
  int64_t elementCount() const { return folderCount() + fileCount(); }

  // Hands the records out in the order they came, folders first, at most
  // `max` per call into the emptied vectors, letting go of the memory of
  // what it gave; false once all were given.
  bool next(std::vector<catalogue::Folder>& folders, std::vector<catalogue::File>& files, size_t max);

private:
  struct PackedFile {
    int64_t providerId;
    int64_t size;
    Time created, modified;
    uint32_t folder;            // index in folderPaths_
    uint32_t block, offset;     // where the texts start
    uint32_t nameLen, md5Len, sha1Len, mimeLen;
  };
  uint32_t folderIndex(const std::string& path);
  uint32_t store(std::initializer_list<std::string_view> texts, uint32_t& offset);

  std::vector<catalogue::Folder> folders_;
  std::deque<PackedFile> files_;  // no doubling of a vector's growth; handed out from the front
  std::deque<std::string> folderPaths_;  // a deque: its elements never move
  std::unordered_map<std::string_view, uint32_t> folderIndex_;  // views into folderPaths_
  std::vector<std::string> blocks_;
  size_t nextFolder_ = 0;
  uint32_t firstKeptBlock_ = 0;
};

}  // namespace ozmir::sources
